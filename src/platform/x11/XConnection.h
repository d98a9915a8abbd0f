#pragma once

// The program's own Xlib connection for window queries and key synthesis, shared
// by all threads and used only under its lock. Tests and programs without an X
// display get no connection, and every caller treats that as "nothing there".

#include "platform/x11/XErrorHandler.h"

#include <X11/Xlib.h>
#include <mutex>
#include <string>
#include <vector>

namespace keyfort::x11 {

class XLock
{
public:
    // Locks the shared connection, opening it on first use; display() is null
    // when no X display can be reached.
    XLock();
    XLock(const XLock&) = delete;
    XLock& operator=(const XLock&) = delete;

    Display* display() const { return m_display; }
    explicit operator bool() const { return m_display != nullptr; }
    Window root() const;
    Atom atom(const char* name) const;

private:
    std::unique_lock<std::mutex> m_lock;
    Display* m_display = nullptr;
};

// Property readers; empty when the property is missing or of another format.
std::vector<unsigned long> WindowListProperty(Display* display, Window window, Atom property);
bool CardinalProperty(Display* display, Window window, Atom property, unsigned long& value);
std::string Utf8Property(Display* display, Window window, Atom property, Atom type);

} // namespace keyfort::x11
