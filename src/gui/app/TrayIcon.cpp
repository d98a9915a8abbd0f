/*
 * Wraps a QSystemTrayIcon owned through a unique_ptr. The constructor sets its icon and tooltip,
 * turns activation reasons into leftClicked and rightClicked, and shows it; the destructor hides
 * it. Free functions create and delete the wrapper and pop up a menu to the left of the cursor.
 */
#include "gui/app/TrayIcon.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

namespace keyfort {

TrayIcon::TrayIcon(QWidget* window, const QIcon& icon, const QString& tip)
    : m_icon(std::make_unique<QSystemTrayIcon>())
{
    // A null icon falls back to the window's icon, but only when a window is given.
    m_icon->setIcon(icon.isNull() && window ? window->windowIcon() : icon);
    QString text = tip;
    if (text.isEmpty())
        text = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // For example, a 70-character tip keeps its first 63 characters.
    m_icon->setToolTip(text.left(63));
    connect(m_icon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Other reasons, such as a double or middle click, emit nothing.
                if (reason == QSystemTrayIcon::Trigger)
                    Q_EMIT leftClicked();
                else if (reason == QSystemTrayIcon::Context)
                    Q_EMIT rightClicked();
            });
    m_icon->show();
}

TrayIcon::~TrayIcon()
{
    m_icon->hide();
}

bool TrayIcon::Available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TrayIcon::Visible() const
{
    return m_icon->isVisible();
}

void TrayIcon::ShowMessage(const QString& title, const QString& text)
{
    // The message stays for 8000 ms, where the platform honours the timeout.
    constexpr int ShownMs = 8000;
    m_icon->showMessage(title, text, QSystemTrayIcon::Information, ShownMs);
}

QString TrayIcon::ToolTip() const
{
    return m_icon->toolTip();
}

std::unique_ptr<TrayIcon> TrayIconAdd(QWidget* window, const QIcon& icon, const QString& tip)
{
    return std::make_unique<TrayIcon>(window, icon, tip);
}

void TrayIconDelete(std::unique_ptr<TrayIcon>& tray)
{
    tray.reset();
}

void PopupAtCursor(QMenu* menu)
{
    const QPoint at = QCursor::pos();
    // Polishing first makes sizeHint reflect the style's margins before the width is used.
    menu->ensurePolished();
    const QSize size = menu->sizeHint();
    // Shifting left by the width puts the menu's right edge at the cursor. exec blocks until the
    // menu closes.
    menu->exec(QPoint(at.x() - size.width(), at.y()));
}

} // namespace keyfort
