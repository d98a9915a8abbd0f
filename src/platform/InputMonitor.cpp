/*
 * Loads the monitor library at run time, starts its hooks on the X display and carries each mouse
 * or key report from the library's thread to the callback window on the GUI thread. A Session owns
 * the library handle, the running hook and a Relay that lives on the window's thread. The
 * library's callbacks post HookReportEvents to the Relay, which sends them on to the window. A key
 * report blocks the monitor thread on a shared Completion until the event is destroyed after
 * delivery, or until the session is cancelled. One process-wide MonitorState, guarded by its
 * mutex, holds the current session and the library override.
 */
#include "platform/InputMonitor.h"

#include "core/common/DebugTrace.h"
#include "inputmonitor/InputMonitorApi.h"
#include "platform/AppReg.h"
#include "platform/ProgramFolder.h"
#include "platform/x11/XErrorHandler.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QStyleHints>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <dlfcn.h>
#include <mutex>

namespace keyfort {

namespace {

// Tried beside the program first, then by bare name through the dynamic loader's own search order.
constexpr char DefaultLibraryName[] = "libkeyfort-inputmonitor.so";

} // namespace

// The wait of the monitor thread for one key report.
struct HookReportEvent::Completion
{
    std::mutex mutex;
    std::condition_variable done;
    // Read and written only under mutex; the waiting monitor thread wakes as soon as either one is
    // true.
    bool handled = false;
    bool cancelled = false;

    // Called with false from the event's destructor and with true from Session::cancel; setting
    // the flag and notifying under the lock means a waiter cannot miss it between its check and
    // its wait.
    void finish(bool cancel)
    {
        const std::lock_guard lock(mutex);
        (cancel ? cancelled : handled) = true;
        done.notify_all();
    }
};

HookReportEvent::HookReportEvent(int message, QPoint position)
    : QEvent(MouseType), m_message(message), m_position(position)
{}

HookReportEvent::HookReportEvent(int message, const KbdHookRecord& record,
                                 std::shared_ptr<Completion> completion)
    : QEvent(KeyType), m_message(message), m_record(record), m_completion(std::move(completion))
{}

HookReportEvent::~HookReportEvent()
{
    // Delivered or dropped (the window went away): either way the monitor goes on.
    if (m_completion)
        m_completion->finish(false);
}

namespace {

// Lives on the GUI thread and hands each report to the callback window there,
// so the monitor thread never touches the window itself.
class Relay : public QObject
{
public:
    explicit Relay(QObject* window) : m_window(window) {}

    // Both report types return true even when inactive or the window is gone, so a report is
    // swallowed rather than handed to QObject's default handling. sendEvent delivers
    // synchronously, so a key event is destroyed, releasing its waiter, only after the window has
    // handled it.
    bool event(QEvent* e) override
    {
        if (e->type() != HookReportEvent::MouseType && e->type() != HookReportEvent::KeyType)
            return QObject::event(e);
        if (m_active && m_window)
            QCoreApplication::sendEvent(m_window, e);
        return true;
    }

    // After this no report reaches the window, even one already posted.
    void deactivate() { m_active = false; }

private:
    QPointer<QObject> m_window;
    // Written by deactivate on the thread destroying the session and read in event() on the GUI
    // thread, hence atomic.
    std::atomic<bool> m_active{true};
};

class Session
{
public:
    Session(void* library, QObject* window) : m_library(library), m_relay(std::make_unique<Relay>(window))
    {
        // Posted reports are handled on the relay's thread, so it must share the window's thread;
        // with no window it stays on the creating thread.
        if (window)
            m_relay->moveToThread(window->thread());
        // A missing symbol leaves its pointer null, which makes start() fail.
        m_start = reinterpret_cast<KeyfortHookStartFn>(dlsym(library, KEYFORT_HOOK_START_SYMBOL));
        m_handle = reinterpret_cast<KeyfortHookHandleFn>(dlsym(library, KEYFORT_HOOK_HANDLE_SYMBOL));
        m_stop = reinterpret_cast<KeyfortHookStopFn>(dlsym(library, KEYFORT_HOOK_STOP_SYMBOL));
    }

    ~Session()
    {
        // cancel comes first so a monitor thread blocked in keyReport is released before the hook
        // is stopped; dlclose is last, after every call into the library.
        cancel();
        if (m_hook && m_stop)
            m_stop(m_hook);
        m_hook = nullptr;
        // The relay may be delivering the report whose handler removes the
        // hooks, so it goes later; it delivers nothing more.
        m_relay->deactivate();
        // release() hands the relay to Qt's deferred deletion on its own thread instead of
        // deleting it here.
        m_relay.release()->deleteLater();
        dlclose(m_library);
    }

    // Needs all three entry points and a DISPLAY value; the mask keeps only the mouse and keyboard
    // bits. Double-click limits default to 500 ms and 4 pixels and come from Qt's style hints when
    // a GUI application exists. setup.displayName points into display, which lives until m_start
    // has returned.
    bool start(int mask)
    {
        if (!m_start || !m_stop || !m_handle)
            return false;
        const QByteArray display = qgetenv("DISPLAY");
        if (display.isEmpty())
            return false;
        KeyfortHookSetup setup{};
        setup.apiVersion = KEYFORT_HOOK_API_VERSION;
        setup.displayName = display.constData();
        setup.mask = static_cast<unsigned>(mask) & (KEYFORT_HOOK_MOUSE | KEYFORT_HOOK_KEYBOARD);
        setup.doubleClickMs = 500;
        setup.doubleClickDistance = 4;
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            setup.doubleClickMs =
                static_cast<unsigned>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
            setup.doubleClickDistance = QGuiApplication::styleHints()->mouseDoubleClickDistance();
        }
        setup.mouse = &Session::mouseReport;
        setup.key = &Session::keyReport;
        setup.context = this;
        x11::InstallQuietErrorHandler();
        m_hook = m_start(&setup);
        return m_hook != nullptr;
    }

    // 0 while no hook is running.
    unsigned long handle(unsigned which) const { return m_hook ? m_handle(m_hook, which) : 0; }

private:
    // Runs on the library's thread; it only posts and never waits, so mouse reports may queue up
    // on the GUI thread.
    static void mouseReport(void* context, int message, int x, int y)
    {
        auto* self = static_cast<Session*>(context);
        QCoreApplication::postEvent(self->m_relay.get(), new HookReportEvent(message, QPoint(x, y)));
    }

    // The event gets its own copy of the record. The completion is registered as pending under
    // m_mutex, then the thread blocks until the event is destroyed or cancel() finishes it; a
    // finish that happened before the wait began is seen by the predicate. Once m_cancelled is set
    // no new key report is posted at all.
    static void keyReport(void* context, int message, const KeyfortKeyRecord* raw)
    {
        auto* self = static_cast<Session*>(context);
        const KbdHookRecord record{raw->vkCode, raw->scanCode, raw->flags, raw->time, raw->extraInfo};
        auto completion = std::make_shared<HookReportEvent::Completion>();
        {
            const std::lock_guard lock(self->m_mutex);
            if (self->m_cancelled)
                return;
            self->m_pending = completion;
        }
        QCoreApplication::postEvent(self->m_relay.get(), new HookReportEvent(message, record, completion));
        {
            std::unique_lock lock(completion->mutex);
            completion->done.wait(lock, [&] { return completion->handled || completion->cancelled; });
        }
        const std::lock_guard lock(self->m_mutex);
        // Cleared so a later cancel() has nothing left to finish.
        self->m_pending.reset();
    }

    // Frees the monitor thread from a wait for the GUI thread, which may be the
    // very thread that is removing the hooks.
    void cancel()
    {
        const std::lock_guard lock(m_mutex);
        m_cancelled = true;
        if (m_pending)
            m_pending->finish(true);
    }

    void* m_library;
    std::unique_ptr<Relay> m_relay;
    KeyfortHookStartFn m_start = nullptr;
    KeyfortHookHandleFn m_handle = nullptr;
    KeyfortHookStopFn m_stop = nullptr;
    void* m_hook = nullptr;
    std::mutex m_mutex;
    bool m_cancelled = false;
    std::shared_ptr<HookReportEvent::Completion> m_pending;
};

// The one session and the library override, reached only through state() and always under mutex.
struct MonitorState
{
    std::mutex mutex;
    std::unique_ptr<Session> session;
    QString libraryOverride;
};

MonitorState& state()
{
    static MonitorState s;
    return s;
}

// An override is used as given. Otherwise the library beside the program, and when that file does
// not exist the bare name, which dlopen looks up on its search path. RTLD_NOW resolves every
// symbol at load, so unresolved symbols make dlopen return null here.
void* loadLibrary(const QString& override)
{
    QString path = override;
    if (path.isEmpty()) {
        path = LibraryBesideProgram(QString::fromLatin1(DefaultLibraryName));
        if (!QFileInfo::exists(path))
            path = QString::fromLatin1(DefaultLibraryName); // the system's search order
    }
    return dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
}

} // namespace

bool InstallHooks(QObject* window, int mask, quint64 nativeWindow)
{
    // Called before taking s.mutex, since RemoveHooks locks it itself.
    RemoveHooks();
    MonitorState& s = state();
    const std::lock_guard lock(s.mutex);
    void* library = loadLibrary(s.libraryOverride);
    if (!library)
        return false;
    TraceLine(QByteArray("SetHook ") + QByteArray::number(mask));
    auto session = std::make_unique<Session>(library, window);
    // Returning here destroys the session, whose destructor closes the library.
    if (!session->start(mask))
        return false;
    // What a monitor in another process would need to find the program.
    try {
        // Written only after start succeeded, so the hook handles are live values; a throwing
        // write is traced and the hooks stay installed.
        AppRegistry().WriteStrings(
            QStringLiteral("Hook"),
            {{QStringLiteral("CallBackHWnd"), QString::number(nativeWindow)},
             {QStringLiteral("MouseCallBackMsg"), QString::number(WM_MOUSECALLBACK)},
             {QStringLiteral("KbdCallBackMsg"), QString::number(WM_KBDCALLBACK)},
             {QStringLiteral("MouseHHook"), QString::number(session->handle(KEYFORT_HOOK_MOUSE))},
             {QStringLiteral("KbdHHook"), QString::number(session->handle(KEYFORT_HOOK_KEYBOARD))}});
    } catch (const std::exception&) {
        TraceException("InstallHooks");
    }
    s.session = std::move(session);
    return true;
}

void RemoveHooks()
{
    // The session is taken out under the lock but destroyed after the lock is released, so its
    // cancel, stop and dlclose never run while holding s.mutex; HooksInstalled already answers
    // false meanwhile.
    std::unique_ptr<Session> session;
    {
        MonitorState& s = state();
        const std::lock_guard lock(s.mutex);
        session = std::move(s.session);
    }
    if (session) {
        TraceLine("UnHook");
        session.reset();
    }
}

bool HooksInstalled()
{
    MonitorState& s = state();
    const std::lock_guard lock(s.mutex);
    return s.session != nullptr;
}

void SetInputMonitorLibrary(const QString& path)
{
    MonitorState& s = state();
    const std::lock_guard lock(s.mutex);
    // Takes effect at the next InstallHooks; an empty path restores the default search.
    s.libraryOverride = path;
}

QString InputMonitorLibrary()
{
    MonitorState& s = state();
    const std::lock_guard lock(s.mutex);
    // Names the file beside the program even when that file is missing and loadLibrary would fall
    // back to the bare name.
    return s.libraryOverride.isEmpty() ? LibraryBesideProgram(QString::fromLatin1(DefaultLibraryName))
                                       : s.libraryOverride;
}

} // namespace keyfort
