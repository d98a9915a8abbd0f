#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace keyfort {

// The program's icon in the desktop's tray (system tray / notification area).
// A left click and a right click are reported separately; the owner decides.
class TrayIcon : public QObject
{
    Q_OBJECT

public:
    TrayIcon(QWidget* window, const QIcon& icon, const QString& tip);
    ~TrayIcon() override;

    // Whether a tray host runs on the desktop now (the icon is only visible then).
    static bool Available();
    bool Visible() const;
    QString ToolTip() const;
    // A message shown by the icon for a few seconds.
    void ShowMessage(const QString& title, const QString& text);

Q_SIGNALS:
    void leftClicked();
    void rightClicked();

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

// Puts the icon into the tray: the window's icon when none is given, the
// program's file name as tip when none is given (at most 63 characters).
std::unique_ptr<TrayIcon> TrayIconAdd(QWidget* window, const QIcon& icon = {}, const QString& tip = {});
void TrayIconDelete(std::unique_ptr<TrayIcon>& tray);

// Opens the menu with its right edge at the mouse and waits until it closes.
void PopupAtCursor(QMenu* menu);

} // namespace keyfort
