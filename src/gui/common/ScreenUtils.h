#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

namespace keyfort {

// Screen and window queries shared by the windows.

// The work area (desktop less panels) of the primary screen.
QRect GetWorkArea();
// The work area of the screen showing a point (the primary screen when none does).
QRect WorkAreaAt(const QPoint& point);
// A rectangle of that size centred in the work area (integer division).
QRect CenterRectInWorkArea(int width, int height);

// Vertical pixels per inch of the primary screen, read once.
int ScreenDpiY();
// points * ScreenDpiY / 72, rounded.
int PointsToPixels(int points);

bool IsShiftDown();
bool IsCtrlDown();
QPoint CursorPos();

// Puts a window of this program into or out of the stay-on-top band without
// moving or activating it.
void SetTopmost(QWidget* window, bool on);
// Restores, raises and asks the window manager to activate a window of this
// program; true when the request was made.
bool ForceForeground(QWidget* window);

} // namespace keyfort
