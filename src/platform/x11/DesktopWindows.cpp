/*
 * Answers questions about the X11 desktop: which window is in front, has the focus or lies under
 * the cursor, which process owns a window, and whether a window belongs to a launch target. Every
 * function takes its own XLock and returns 0, empty or false without a display. Children of the
 * root can be a manager's frames, so results pass through clientWindow to the window carrying
 * WM_STATE; IsWindowOfTarget ties a window's _NET_WM_PID to the process tree from Process.h.
 */
#include "platform/DesktopWindows.h"

#include "platform/Process.h"
#include "platform/x11/XConnection.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <initializer_list>
#include <unistd.h>

namespace keyfort {

namespace {

using x11::XLock;

// A request to the window manager about a window (EWMH client message to the root).
void sendManagerRequest(const XLock& x, Window window, const char* type, std::initializer_list<long> data)
{
    // EWMH requests to the window manager go to the root window with both substructure masks;
    // format 32 puts the values in data.l.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = x.atom(type);
    event.xclient.format = 32;
    int i = 0;
    for (const long value : data)
        event.xclient.data.l[i++] = value;
    XSendEvent(x.display(), x.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// The client window inside a manager's frame: the window carrying WM_STATE,
// searched breadth first below the frame.
Window clientWindow(const XLock& x, Window top)
{
    const Atom wmState = x.atom("WM_STATE");
    QList<Window> queue{top};
    // The search gives up after 64 windows and then answers 0.
    for (int visited = 0; !queue.isEmpty() && visited < 64; ++visited) {
        const Window w = queue.takeFirst();
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // A length of 0 reads nothing: only the type is asked for, and None there means the window
        // has no WM_STATE.
        if (XGetWindowProperty(x.display(), w, wmState, 0, 0, False, AnyPropertyType, &type, &format, &count,
                               &after, &data) == Success) {
            if (data)
                XFree(data);
            if (type != None)
                return w;
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(x.display(), w, &root, &parent, &children, &n) && children) {
            for (unsigned int i = 0; i < n; ++i)
                queue.append(children[i]);
            XFree(children);
        }
    }
    return 0;
}

// The top-level client window that contains a window.
Window topLevelOf(const XLock& x, Window w)
{
    const Window rootWindow = x.root();
    Window current = w;
    for (int depth = 0; current && depth < 64; ++depth) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(x.display(), current, &root, &parent, &children, &n))
            return 0;
        if (children)
            XFree(children);
        // A window whose parent is the root is the top-level one, often a manager's frame; the
        // client inside it is returned when found, else the window itself.
        if (parent == rootWindow || parent == 0) {
            const Window client = clientWindow(x, current);
            return client ? client : current;
        }
        current = parent;
    }
    return 0;
}

Window focusTopLevel(const XLock& x)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x.display(), &focus, &revert);
    // PointerRoot means focus follows the pointer; there and on the root no window holds the
    // focus.
    if (focus == None || focus == PointerRoot || focus == x.root())
        return 0;
    return topLevelOf(x, focus);
}

} // namespace

bool HasWindowSystem()
{
    return static_cast<bool>(XLock());
}

WindowId ForegroundWindow()
{
    const XLock x;
    if (!x)
        return 0;
    const auto active = x11::WindowListProperty(x.display(), x.root(), x.atom("_NET_ACTIVE_WINDOW"));
    // Falls back to the input focus when the manager publishes no active window or publishes 0.
    if (!active.empty() && active.front() != 0)
        return active.front();
    return focusTopLevel(x);
}

void SetWindowAbove(WindowId window, bool above)
{
    const XLock x;
    if (!x || window == 0)
        return;
    const auto send = [&](long action) { // 0 remove, 1 add; 1 = from an application
        sendManagerRequest(x, window, "_NET_WM_STATE", {action, long(x.atom("_NET_WM_STATE_ABOVE")), 0, 1});
    };
    // Leaving the band first makes entering it a change the manager acts on,
    // also when it still counts the window as above.
    send(0);
    if (above)
        send(1);
    // Xlib buffers requests; the flush sends them now without waiting for a reply.
    XFlush(x.display());
}

WindowId RawFocusWindow()
{
    const XLock x;
    if (!x)
        return 0;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x.display(), &focus, &revert);
    // Unlike FocusWindow, the focused window is returned as it is, which can be a child inside a
    // top-level window.
    return focus == None || focus == PointerRoot ? 0 : focus;
}

WindowId FocusWindow()
{
    const XLock x;
    return x ? focusTopLevel(x) : 0;
}

WindowId WindowUnderCursor()
{
    const XLock x;
    if (!x)
        return 0;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    // The child of the root under the pointer is a top-level window or frame; None when the
    // pointer is over the bare root.
    if (!XQueryPointer(x.display(), x.root(), &root, &child, &rootX, &rootY, &winX, &winY, &mask) ||
        child == None)
        return 0;
    const Window client = clientWindow(x, child);
    return client ? client : child;
}

std::optional<QPoint> CursorPosition()
{
    const XLock x;
    if (!x)
        return std::nullopt;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    // XQueryPointer fails when the pointer is on another screen than this root.
    if (!XQueryPointer(x.display(), x.root(), &root, &child, &rootX, &rootY, &winX, &winY, &mask))
        return std::nullopt;
    return QPoint(rootX, rootY);
}

qint64 WindowProcessId(WindowId window)
{
    const XLock x;
    unsigned long pid = 0;
    // The process id is what the client itself stored in _NET_WM_PID; a window without it gives 0.
    if (!x || !window || !x11::CardinalProperty(x.display(), window, x.atom("_NET_WM_PID"), pid))
        return 0;
    return static_cast<qint64>(pid);
}

QString WindowTitle(WindowId window)
{
    const XLock x;
    if (!x || !window)
        return {};
    const std::string name =
        x11::Utf8Property(x.display(), window, x.atom("_NET_WM_NAME"), x.atom("UTF8_STRING"));
    if (!name.empty())
        return QString::fromStdString(name);
    XTextProperty text{};
    QString result;
    if (XGetWMName(x.display(), window, &text) && text.value) {
        char** list = nullptr;
        int count = 0;
        // A result of Success or above means the conversion ran, a positive one counting
        // characters it could not convert; only the first string is used.
        if (Xutf8TextPropertyToTextList(x.display(), &text, &list, &count) >= Success && list) {
            if (count > 0)
                result = QString::fromUtf8(list[0]);
            XFreeStringList(list);
        }
        XFree(text.value);
    }
    return result;
}

WindowId WindowOwnerEnd(WindowId window)
{
    const XLock x;
    if (!x)
        return window;
    // The chain is short; the bound only guards against a cycle.
    for (int depth = 0; window && depth < 32; ++depth) {
        Window owner = 0;
        // Follows WM_TRANSIENT_FOR from a dialog to its owner: a dialog of a dialog of the main
        // window ends at the main window. The chain stops at the root or a window naming itself.
        if (!XGetTransientForHint(x.display(), window, &owner) || owner == 0 || owner == x.root() ||
            owner == window)
            break;
        window = owner;
    }
    return window;
}

QList<WindowId> TopLevelWindows()
{
    QList<WindowId> result;
    const XLock x;
    if (!x)
        return result;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(x.display(), x.root(), &root, &parent, &children, &n) || !children)
        return result;
    // XQueryTree lists bottom to top.
    for (unsigned int i = n; i-- > 0;) {
        // Frames become their client windows; a window without WM_STATE below it is listed as
        // itself.
        const Window client = clientWindow(x, children[i]);
        result.append(client ? client : children[i]);
    }
    XFree(children);
    return result;
}

bool IsForeignForeground()
{
    const WindowId front = ForegroundWindow();
    if (!front)
        return false;
    const WindowId end = WindowOwnerEnd(front);
    {
        const XLock x;
        if (!x)
            return false;
        const auto types = x11::WindowListProperty(x.display(), end, x.atom("_NET_WM_WINDOW_TYPE"));
        const Atom desktop = x.atom("_NET_WM_WINDOW_TYPE_DESKTOP");
        // The desktop's own window does not count as another program in front.
        for (const unsigned long type : types)
            if (type == desktop)
                return false;
    }
    // A window without _NET_WM_PID gives 0, which differs from this process, so it counts as
    // foreign.
    return WindowProcessId(end) != static_cast<qint64>(::getpid());
}

bool IsWindowOfTarget(WindowId window, const LaunchTarget& target)
{
    // With runWindow set, only that one window can belong to the target.
    if (!window || target.isEmpty() || (target.runWindow && window != target.runWindow))
        return false;
    const qint64 pid = WindowProcessId(window);
    // This program's own windows never count as the target's.
    if (pid <= 0 || pid == static_cast<qint64>(::getpid()))
        return false;
    // Checked first: a window of the started process or of any process descending from it.
    if (target.pid > 0 && IsInProcessTree(pid, target.pid, target.session, target.startTime))
        return true;
    // Any process of the program: a browser's helpers run the same program
    // file, and after process numbers wrap around the one with the windows is
    // neither the first nor the last.
    return target.runningProgram && ProcessRunsProgram(pid, target.program.trimmed());
}

bool IsFocusInTarget(const LaunchTarget& target)
{
    return IsWindowOfTarget(FocusWindow(), target);
}

bool IsCursorOverTarget(const LaunchTarget& target)
{
    return IsWindowOfTarget(WindowUnderCursor(), target);
}

void DesktopBeep()
{
    const XLock x;
    if (!x)
        return;
    // A percent of 0 rings at the bell's base volume.
    XBell(x.display(), 0);
    XFlush(x.display());
}

bool ActivateWindow(WindowId window)
{
    const XLock x;
    if (!x || !window)
        return false;
    // Asked as a pager would: the user's own request, which a window manager's
    // focus-stealing prevention lets through.
    sendManagerRequest(x, window, "_NET_ACTIVE_WINDOW", {2, CurrentTime});
    XFlush(x.display());
    // True means the request was sent; whether the manager activated the window is not known here.
    return true;
}

} // namespace keyfort
