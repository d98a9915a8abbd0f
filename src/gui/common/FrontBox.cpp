/*
 * Brings a window of this program in front of whichever program has the focus. It checks whether
 * the foreground window belongs to this process. KeepBoxInFront polls the active modal widget
 * every 50 ms and activates it again while it is behind.
 */
#include "gui/common/FrontBox.h"

#include "core/common/Utils.h"
#include "platform/DesktopWindows.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace keyfort {

namespace {

constexpr int ActivationWaitMs = 1000;
constexpr int KeepForMs = 2 * ActivationWaitMs;

bool OurWindowInFront()
{
    return WindowProcessId(ForegroundWindow()) == QCoreApplication::applicationPid();
}

} // namespace

void BringToFront(QWidget* window)
{
    const QPointer<QWidget> guard(window);
    window->show();
    window->raise();
    ActivateWindow(window->winId());
    for (int waited = 0; waited < ActivationWaitMs && guard && !OurWindowInFront(); waited += 10)
        Delay(10, 10);
}

KeepBoxInFront::KeepBoxInFront()
{
    m_timer.setInterval(50);
    m_for.start();
    connect(&m_timer, &QTimer::timeout, this, [this] {
        QWidget* box = QApplication::activeModalWidget();
        // The timer stops at the first tick that finds a visible box in front; ticks without a
        // visible modal box keep it polling until two seconds pass.
        if (m_for.elapsed() > KeepForMs)
            m_timer.stop();
        else if (box && box->isVisible() && !OurWindowInFront())
            ActivateWindow(box->winId());
        else if (box && box->isVisible())
            m_timer.stop();
    });
    m_timer.start();
}

} // namespace keyfort
