#include "gui/common/FormPlacement.h"

#include "gui/common/ScreenUtils.h"
#include "platform/AppReg.h"

#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace keyfort {
namespace {

const QString XywhValue = QStringLiteral("XYWH");
const QString StateValue = QStringLiteral("WindowState");

bool IsSizeable(const QWidget* form)
{
    return form->minimumSize() != form->maximumSize() &&
           !form->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint);
}

int StateNumber(const QWidget* form)
{
    const Qt::WindowStates state = form->windowState();
    if (state.testFlag(Qt::WindowMinimized))
        return 1;
    if (state.testFlag(Qt::WindowMaximized) || state.testFlag(Qt::WindowFullScreen))
        return 2;
    return 0;
}

// The position that puts a window of that outer size inside the work area of its
// screen: not beyond the right and bottom edges, then not above or left of it.
QPoint InsideWorkArea(int left, int top, const QSize& outer)
{
    const QRect area = WorkAreaAt(QPoint(left + outer.width() / 2, top + outer.height() / 2));
    top = std::min(top, area.top() + area.height() - outer.height());
    left = std::min(left, area.left() + area.width() - outer.width());
    return QPoint(std::max(left, area.left()), std::max(top, area.top()));
}

void KeepInside(QWidget* form)
{
    const QPoint pos = InsideWorkArea(form->x(), form->y(), form->frameGeometry().size());
    if (pos == form->pos())
        return;
    if (QWindow* window = form->windowHandle(); window && form->isVisible())
        window->setFramePosition(pos);
    else
        form->move(pos);
}

// Before the window manager has framed a form its frame is unknown, and a form
// shown minimized is placed only when it is restored: each time the form appears
// in the normal state, check again while its frame becomes known.
class KeepInsideOnShow : public QObject
{
public:
    explicit KeepInsideOnShow(QWidget* form) : QObject(form), m_form(form)
    {
        setObjectName(QStringLiteral("KeepInsideOnShow"));
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, &KeepInsideOnShow::check);
        form->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        const bool appears = event->type() == QEvent::Show ||
                             (event->type() == QEvent::WindowStateChange && m_form->isVisible());
        if (appears) {
            m_rounds = 0;
            m_framedRounds = 0;
            m_timer.start();
        }
        return false;
    }

private:
    // The frame's extents can arrive late and in steps while the window manager
    // places the window, so the check goes on for half a second after the frame is
    // first seen (it moves only a window that is out); without a window manager the
    // frame never comes and the check ends after five seconds.
    void check()
    {
        const bool framed = m_form->frameGeometry().size() != m_form->size();
        const bool normal = m_form->windowState() == Qt::WindowNoState;
        if (framed && normal)
            KeepInside(m_form);
        if (framed && normal)
            ++m_framedRounds;
        if (m_framedRounds >= 25 || ++m_rounds >= 250)
            m_timer.stop();
    }

    QWidget* m_form;
    QTimer m_timer;
    int m_rounds = 0;
    int m_framedRounds = 0;
};

} // namespace

void KeepInsideWhenFramed(QWidget* form)
{
    if (form && !form->findChild<QObject*>(QStringLiteral("KeepInsideOnShow"), Qt::FindDirectChildrenOnly))
        new KeepInsideOnShow(form); // owned by the form
}

void RestoreFormPlacement(TAppRegIniFile& settings, QWidget* form, bool keepInside)
{
    if (!form)
        return;
    const QString section = form->objectName();
    if (settings.ValueExists(section, XywhValue)) {
        const QString current = QStringLiteral("%1,%2,%3,%4")
                                    .arg(form->y())
                                    .arg(form->x())
                                    .arg(form->width())
                                    .arg(form->height());
        const QStringList items = settings.ReadString(section, XywhValue, current).split(QLatin1Char(','));
        const auto item = [&items](int index, int def) {
            bool ok = false;
            const int n = items.value(index).trimmed().toInt(&ok);
            return ok ? n : def;
        };
        int top = item(0, form->y());
        int left = item(1, form->x());
        int width = form->width();
        int height = form->height();
        if (IsSizeable(form)) {
            const QSize minimum = form->layout() ? form->minimumSize().expandedTo(form->minimumSizeHint())
                                                 : form->minimumSize();
            width = std::max(item(2, width), minimum.width());
            height = std::max(item(3, height), minimum.height());
            width = std::min(width, form->maximumWidth());
            height = std::min(height, form->maximumHeight());
            form->resize(width, height);
        }
        if (keepInside) {
            // The frame's extra size is known only for a window already shown.
            const QSize frameExtra =
                form->isVisible() ? form->frameGeometry().size() - form->size() : QSize(0, 0);
            const QPoint pos = InsideWorkArea(left, top, QSize(width, height) + frameExtra);
            left = pos.x();
            top = pos.y();
        }
        form->move(left, top); // also turns off automatic placement
        if (keepInside)
            KeepInsideWhenFramed(form);
    }
    if (settings.ValueExists(section, StateValue)) {
        switch (settings.ReadInteger(section, StateValue, StateNumber(form))) {
        case 1:
            form->setWindowState((form->windowState() & ~Qt::WindowMaximized) | Qt::WindowMinimized);
            break;
        case 2:
            form->setWindowState((form->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
            break;
        case 0:
            form->setWindowState(form->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
            break;
        default:
            break;
        }
    }
}

void SaveFormPlacement(TAppRegIniFile& settings, QWidget* form)
{
    if (!form)
        return;
    const int state = StateNumber(form);
    TAppRegIniFile::Values values{qMakePair(StateValue, QString::number(state))};
    if (state == 0) {
        values.append(qMakePair(XywhValue, QStringLiteral("%1,%2,%3,%4")
                                               .arg(form->y())
                                               .arg(form->x())
                                               .arg(form->width())
                                               .arg(form->height())));
    }
    settings.WriteStrings(form->objectName(), values);
}

} // namespace keyfort
