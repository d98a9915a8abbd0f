#pragma once

// Kept apart from the Xlib headers, whose macros clash with Qt's.

namespace keyfort::x11 {

// Installs the process-wide Xlib error handler that ignores protocol errors (a
// window may vanish between two queries); idempotent.
void InstallQuietErrorHandler();

} // namespace keyfort::x11
