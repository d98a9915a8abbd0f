#pragma once

// What kind of desktop session the program runs in. On a Wayland desktop the
// program runs as an X11 client of XWayland where it can: the input monitor,
// the key synthesis and the window lookup speak X11, and they reach the
// XWayland programs; native Wayland windows (most browsers, the desktop's own
// programs) get no keys and report no clicks. Web logins work there through
// the browser extension.

namespace keyfort {

// The session is a Wayland desktop (WAYLAND_DISPLAY or XDG_SESSION_TYPE say so).
bool IsWaylandSession();

// Before the application object exists: on a Wayland desktop with XWayland,
// the X11 platform, unless the user chose a platform (QT_QPA_PLATFORM).
void PreferXWayland();

} // namespace keyfort
