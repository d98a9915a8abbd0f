#pragma once

// Questions about the windows of the desktop: the one in front, the one under
// the mouse, their processes, titles and owners. On X11 they are answered from
// the window manager's EWMH properties. Without a display every answer is "none".

#include "core/launch/FeedTarget.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <optional>

namespace keyfort {

// A top-level window: the X id of the client window (not the manager's frame); 0 = none.
using WindowId = quint64;

// True when an X display can be reached.
bool HasWindowSystem();

// The window in front: the manager's active window, else the top-level window
// that holds the keyboard focus.
WindowId ForegroundWindow();

// The top-level window that holds the keyboard focus (the focus may sit in a
// window the manager does not list as active).
WindowId FocusWindow();

// The window that holds the keyboard focus as the X server has it (perhaps a
// window inside a top-level one); 0 for none. One short question, cheap
// enough to ask before every key.
WindowId RawFocusWindow();

// The top-level window under the mouse pointer (a popup menu counts as one).
WindowId WindowUnderCursor();

// The pointer position in screen coordinates; empty without a display.
std::optional<QPoint> CursorPosition();

// The process that owns a window (_NET_WM_PID); 0 when unknown.
qint64 WindowProcessId(WindowId window);

// The title of a window (_NET_WM_NAME, else WM_NAME).
QString WindowTitle(WindowId window);

// Follows the owner chain (transient-for) of a window to its end.
WindowId WindowOwnerEnd(WindowId window);

// All top-level windows, from the top of the stacking order down, mapped or not.
QList<WindowId> TopLevelWindows();

// True when a window is in front and it belongs to another program than this
// process, and is not the desktop itself.
bool IsForeignForeground();

// True when the window belongs to the launch target: its process is the
// started one or descends from it, or, when the target's running program
// counts, any process of that program owns it. A window of this process
// (Keyfort's own) never does.
bool IsWindowOfTarget(WindowId window, const LaunchTarget& target);

// The keyboard focus is in a window of the target.
bool IsFocusInTarget(const LaunchTarget& target);

// Asks the window manager to activate (and so raise) a top-level window, as the
// user's own request (for a window of this program that must come in front).
bool ActivateWindow(WindowId window);

// Asks the window manager to put a mapped top-level window of this program into
// the band above ordinary windows, or out of it, and to stack it there anew. A
// window manager reads the state a window asks for only when it maps it; later
// changes must be asked for like this.
void SetWindowAbove(WindowId window, bool above);

// The desktop's default beep.
void DesktopBeep();

// The window under the mouse belongs to the target.
bool IsCursorOverTarget(const LaunchTarget& target);

} // namespace keyfort
