/*
 * Reads screen geometry, dots per inch, keyboard modifiers and the cursor position through Qt, and
 * changes a window's stay-on-top and foreground state. Helpers that need a screen fall back to the
 * primary screen, and then to fixed values when no screen exists.
 */
#include "gui/common/ScreenUtils.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace keyfort {

QRect GetWorkArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no screen at all, a 1024 by 768 area at the origin stands in.
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

QRect WorkAreaAt(const QPoint& point)
{
    const QScreen* screen = QGuiApplication::screenAt(point);
    return screen ? screen->availableGeometry() : GetWorkArea();
}

QRect CenterRectInWorkArea(int width, int height)
{
    const QRect area = GetWorkArea();
    // Example: a 1920 by 1040 area at the origin and an 800 by 600 rectangle give left 560 and top
    // 220. A rectangle larger than the area gets a negative offset.
    return QRect(area.left() + (area.width() - width) / 2, area.top() + (area.height() - height) / 2, width,
                 height);
}

int ScreenDpiY()
{
    // The lambda runs once, on the first call, so later changes to the primary screen or its
    // scaling are not seen.
    static const int dpi = [] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? qRound(screen->logicalDotsPerInchY()) : 96;
    }();
    return dpi;
}

int PointsToPixels(int points)
{
    // Adding 36 (half of 72) rounds to the nearest pixel: 10 points at 96 dpi gives (960 + 36) /
    // 72 = 13. The 64-bit product keeps large point sizes from overflowing.
    return int((qint64(points) * ScreenDpiY() + 36) / 72);
}

bool IsShiftDown()
{
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

bool IsCtrlDown()
{
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

QPoint CursorPos()
{
    return QCursor::pos();
}

void SetTopmost(QWidget* window, bool on)
{
    // Returning when the flag already matches avoids re-creating the native window for nothing.
    if (!window || window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on)
        return;
    // Changing the flags re-creates the native window: keep its geometry and
    // visibility, and do not take the focus.
    const bool visible = window->isVisible();
    const QRect geometry = window->geometry();
    const bool noActivate = window->testAttribute(Qt::WA_ShowWithoutActivating);
    window->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible) {
        window->setGeometry(geometry);
        window->setAttribute(Qt::WA_ShowWithoutActivating, true);
        window->show();
        // The caller's own setting of the attribute is put back once the window is shown again.
        window->setAttribute(Qt::WA_ShowWithoutActivating, noActivate);
    }
}

bool ForceForeground(QWidget* window)
{
    if (!window)
        return false;
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
    // Activation completes asynchronously through the window manager.
    return window->isVisible();
}

} // namespace keyfort
