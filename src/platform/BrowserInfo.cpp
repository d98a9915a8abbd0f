#include "platform/BrowserInfo.h"

#include "core/common/DebugTrace.h"
#include "platform/AppReg.h"
#include "platform/DesktopWindows.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QThread>
#include <deque>
#include <mutex>
#include <unistd.h>

namespace keyfort {
namespace {

const QString A11yBusService = QStringLiteral("org.a11y.Bus");
const QString A11yBusPath = QStringLiteral("/org/a11y/bus");
const QString AccessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString DocumentInterface = QStringLiteral("org.a11y.atspi.Document");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString RegistryService = QStringLiteral("org.a11y.atspi.Registry");
const QString RootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString A11yConnectionName = QStringLiteral("keyfort-accessibility");

// Role numbers and state bits of the AT-SPI interface.
constexpr uint RoleDocumentWeb = 95;
constexpr uint RolePasswordText = 40;
constexpr uint RoleText = 61;
constexpr uint RoleEntry = 79;
constexpr uint StateFocused = 1u << 12;
constexpr int MaxFieldNodes = 400;
constexpr uint StateActive = 1u << 1;
constexpr uint StateShowing = 1u << 25;
// Parts of a browser window that never hold the page: their children are not searched.
const QSet<uint> LeafRoles{29, 33, 34, 40, 43, 61, 62, 63, 79, 101, 116};
constexpr int MaxNodes = 1500;
constexpr int MaxCallMs = 400;

// One accessible object: the bus name of its application and its path.
struct ObjectRef
{
    QString service;
    QString path;
};

std::mutex g_switchLock;
bool g_switchedOn = false;

std::mutex g_readLock; // one reading at a time shares the connection and the caches
QString g_busAddress;
QSet<QString> g_kickedApplications;
// The page each browser window showed last, and when: while the browser goes
// from one page to the next no document is shown for a moment.
struct SeenPage
{
    BrowserPage page;
    QElapsedTimer when;
};
QHash<WindowId, SeenPage> g_lastPages;
constexpr int PageChangeGraceMs = 3000;

// Pages seen while the window title was still the browser's bare name, and since when.
QHash<QString, QElapsedTimer> g_untitledSince;
// A page keeps the browser's bare name for a title no longer than this once
// it has loaded; a page that keeps it longer has no title of its own.
constexpr int TitleGraceMs = 2000;

// The window title is the browser's name alone: the title of a page that has
// just loaded is not there yet.
bool IsBareBrowserName(const QString& title)
{
    for (const char* name : {"Chromium", "Google Chrome", "Mozilla Firefox", "Firefox"})
        if (title.trimmed().compare(QLatin1StringView(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

class Deadline
{
public:
    explicit Deadline(int ms) : m_ms(ms) { m_timer.start(); }
    int left() const { return std::max(0, m_ms - static_cast<int>(m_timer.elapsed())); }
    int call() const { return std::min(MaxCallMs, left()); }
    bool over() const { return left() <= 0; }

private:
    int m_ms;
    QElapsedTimer m_timer;
};

QDBusMessage Call(const QDBusConnection& bus, const QString& service, const QString& path,
                  const QString& interface, const QString& method, const QVariantList& arguments,
                  const Deadline& deadline)
{
    if (deadline.over())
        return QDBusMessage::createError(QDBusError::Timeout, QStringLiteral("deadline"));
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, deadline.call());
}

bool Ok(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
}

QVariant Property(const QDBusConnection& bus, const ObjectRef& object, const QString& interface,
                  const QString& name, const Deadline& deadline)
{
    const QDBusMessage reply = Call(bus, object.service, object.path, PropertiesInterface,
                                    QStringLiteral("Get"), {interface, name}, deadline);
    return Ok(reply) ? reply.arguments().first().value<QDBusVariant>().variant() : QVariant();
}

// The (bus name, path) pairs of an a(so) answer.
QList<ObjectRef> ObjectRefs(const QVariant& value)
{
    QList<ObjectRef> refs;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::ArrayType)
        return refs;
    argument.beginArray();
    while (!argument.atEnd()) {
        ObjectRef ref;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> ref.service >> path;
        argument.endStructure();
        ref.path = path.path();
        if (!ref.service.isEmpty() && ref.path != QLatin1StringView("/org/a11y/atspi/null"))
            refs.append(ref);
    }
    argument.endArray();
    return refs;
}

QList<ObjectRef> Children(const QDBusConnection& bus, const ObjectRef& object, const Deadline& deadline)
{
    const QDBusMessage reply = Call(bus, object.service, object.path, AccessibleInterface,
                                    QStringLiteral("GetChildren"), {}, deadline);
    return Ok(reply) ? ObjectRefs(reply.arguments().first()) : QList<ObjectRef>();
}

uint Role(const QDBusConnection& bus, const ObjectRef& object, const Deadline& deadline)
{
    const QDBusMessage reply =
        Call(bus, object.service, object.path, AccessibleInterface, QStringLiteral("GetRole"), {}, deadline);
    return Ok(reply) ? reply.arguments().first().toUInt() : 0;
}

uint StateBits(const QDBusConnection& bus, const ObjectRef& object, const Deadline& deadline)
{
    const QDBusMessage reply =
        Call(bus, object.service, object.path, AccessibleInterface, QStringLiteral("GetState"), {}, deadline);
    if (!Ok(reply))
        return 0;
    QList<uint> bits;
    reply.arguments().first().value<QDBusArgument>() >> bits;
    return bits.isEmpty() ? 0 : bits.first();
}

QMap<QString, QString> StringMap(const QDBusMessage& reply)
{
    QMap<QString, QString> map;
    if (Ok(reply))
        reply.arguments().first().value<QDBusArgument>() >> map;
    return map;
}

// The session bus's accessibility bus, connected; problem says why not.
std::optional<QDBusConnection> AccessibilityBus(const Deadline& deadline, QString& problem)
{
    const QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
        problem = QStringLiteral("there is no session D-Bus to reach the accessibility bus through");
        return std::nullopt;
    }
    const QDBusMessage reply = Call(session, A11yBusService, A11yBusPath, A11yBusService,
                                    QStringLiteral("GetAddress"), {}, deadline);
    if (!Ok(reply)) {
        problem =
            reply.errorName() == QLatin1StringView("org.freedesktop.DBus.Error.ServiceUnknown")
                ? QStringLiteral("the accessibility bus is missing (the package at-spi2-core provides it)")
                : QStringLiteral("the accessibility bus does not answer");
        return std::nullopt;
    }
    const QString address = reply.arguments().first().toString();
    if (address != g_busAddress) {
        QDBusConnection::disconnectFromBus(A11yConnectionName);
        g_kickedApplications.clear();
        g_busAddress = address;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(address, A11yConnectionName);
    if (!bus.isConnected()) {
        problem = QStringLiteral("the accessibility bus cannot be reached");
        QDBusConnection::disconnectFromBus(A11yConnectionName);
        g_busAddress.clear();
        return std::nullopt;
    }
    return bus;
}

// The accessible applications on the bus by process id.
QHash<qint64, ObjectRef> Applications(const QDBusConnection& bus, const Deadline& deadline)
{
    QHash<qint64, ObjectRef> byProcess;
    for (const ObjectRef& application : Children(bus, {RegistryService, RootPath}, deadline)) {
        const QDBusMessage reply =
            Call(bus, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"),
                 {application.service}, deadline);
        if (Ok(reply))
            byProcess.insert(reply.arguments().first().toLongLong(), application);
    }
    return byProcess;
}

// The address and title of the page shown below a browser window's frame: the
// first web document that is showing (the selected tab).
BrowserPage ShownDocument(const QDBusConnection& bus, const ObjectRef& frame, const Deadline& deadline,
                          ObjectRef* document = nullptr)
{
    std::deque<ObjectRef> queue{frame};
    int visited = 0;
    while (!queue.empty() && visited < MaxNodes && !deadline.over()) {
        const ObjectRef node = queue.front();
        queue.pop_front();
        ++visited;
        const uint role = visited == 1 ? 0 : Role(bus, node, deadline);
        if (role == RoleDocumentWeb) {
            if (!(StateBits(bus, node, deadline) & StateShowing))
                continue;
            const QMap<QString, QString> attributes =
                StringMap(Call(bus, node.service, node.path, DocumentInterface,
                               QStringLiteral("GetAttributes"), {}, deadline));
            // Chromium names the address "URI", Firefox "DocURL"; Chromium also
            // gives the page's own title, which the window title follows only later.
            BrowserPage page{
                attributes.value(QStringLiteral("URI"), attributes.value(QStringLiteral("DocURL"))),
                attributes.value(QStringLiteral("Title"))};
            if (!page.address.isEmpty()) {
                if (document)
                    *document = node;
                return page;
            }
            continue;
        }
        if (LeafRoles.contains(role))
            continue;
        for (const ObjectRef& child : Children(bus, node, deadline))
            queue.push_back(child);
    }
    return {};
}

// The kind of the input field that has the focus inside a page: the page
// declares password inputs with their own role.
FocusedField FocusedFieldOf(const QDBusConnection& bus, const ObjectRef& document, const Deadline& deadline)
{
    std::deque<ObjectRef> queue{document};
    int visited = 0;
    while (!queue.empty() && visited < MaxFieldNodes && !deadline.over()) {
        const ObjectRef node = queue.front();
        queue.pop_front();
        ++visited;
        const uint role = visited == 1 ? RoleDocumentWeb : Role(bus, node, deadline);
        if (role == RolePasswordText || role == RoleEntry || role == RoleText) {
            if (StateBits(bus, node, deadline) & StateFocused)
                return role == RolePasswordText ? FocusedField::Password : FocusedField::Text;
            continue;
        }
        if (visited > 1 && LeafRoles.contains(role))
            continue;
        for (const ObjectRef& child : Children(bus, node, deadline))
            queue.push_back(child);
    }
    return FocusedField::Unknown;
}

// Chromium fills its tree with the page only once an assistive technology asks
// for object attributes; one question per browser process is enough.
// True when it asked now.
bool AskForAttributes(const QDBusConnection& bus, const ObjectRef& application, const Deadline& deadline)
{
    if (g_kickedApplications.contains(application.service))
        return false;
    g_kickedApplications.insert(application.service);
    Call(bus, application.service, application.path, AccessibleInterface, QStringLiteral("GetAttributes"), {},
         deadline);
    return true;
}

// The page of the topmost browser window, or of `only` when it is given;
// with `field`, also the kind of its focused input field.
BrowserReading ReadBrowserWindow(int timeoutMs, WindowId only = 0, bool field = false)
{
    BrowserReading reading;
    const Deadline deadline(timeoutMs);
    if (!HasWindowSystem()) {
        reading.problem = QStringLiteral("no X display can be reached");
        return reading;
    }
    const std::lock_guard guard(g_readLock);
    const std::optional<QDBusConnection> bus = AccessibilityBus(deadline, reading.problem);
    if (!bus)
        return reading;
    const QHash<qint64, ObjectRef> applications = Applications(*bus, deadline);

    // The topmost window of another program that a browser on the bus shows.
    const qint64 self = ::getpid();
    QList<WindowId> windows{only ? only : ForegroundWindow()};
    if (!only)
        windows += TopLevelWindows();
    bool sawForeign = false;
    QSet<WindowId> seen;
    for (const WindowId window : std::as_const(windows)) {
        if (!window || seen.contains(window) || deadline.over())
            continue;
        seen.insert(window);
        const qint64 pid = WindowProcessId(window);
        if (pid <= 0 || pid == self)
            continue;
        const QString title = WindowTitle(window);
        if (title.isEmpty())
            continue;
        sawForeign = true;
        const auto application = applications.constFind(pid);
        if (application == applications.cend())
            continue;
        const bool justAsked = AskForAttributes(*bus, *application, deadline);
        // The frame of this window: the one with its title, else the active one.
        const QList<ObjectRef> frames = Children(*bus, *application, deadline);
        std::optional<ObjectRef> frame;
        for (const ObjectRef& candidate : frames) {
            if (Property(*bus, candidate, AccessibleInterface, QStringLiteral("Name"), deadline).toString() ==
                title) {
                frame = candidate;
                break;
            }
        }
        for (const ObjectRef& candidate : frames) {
            if (!frame && (StateBits(*bus, candidate, deadline) & StateActive))
                frame = candidate;
        }
        if (!frame)
            continue;
        ObjectRef document;
        BrowserPage page = ShownDocument(*bus, *frame, deadline, &document);
        if (page.address.isEmpty() && justAsked) {
            // The browser builds the page's part of the tree in a few tens of milliseconds.
            QThread::msleep(static_cast<unsigned long>(std::min(150, deadline.left())));
            page = ShownDocument(*bus, *frame, deadline, &document);
        }
        if (field && !page.address.isEmpty())
            reading.focusedField = FocusedFieldOf(*bus, document, deadline);
        if (page.address.isEmpty()) {
            const auto last = g_lastPages.constFind(window);
            if (last == g_lastPages.cend() || last->when.elapsed() > PageChangeGraceMs)
                continue;
            page = last->page;
        } else {
            if (g_lastPages.size() > 100)
                g_lastPages.clear();
            SeenPage& seen = g_lastPages[window];
            seen.page = page;
            seen.when.start();
        }
        if (page.title.isEmpty()) {
            page.title = CutBrowserTitleSuffix(title);
            if (IsBareBrowserName(page.title)) {
                if (g_untitledSince.size() > 100)
                    g_untitledSince.clear();
                QElapsedTimer& since = g_untitledSince[page.address];
                if (!since.isValid())
                    since.start();
                if (since.elapsed() < TitleGraceMs) {
                    reading.problem = QStringLiteral("the page is still loading");
                    reading.failed = true;
                    reading.pid = pid;
                    return reading;
                }
                page.title.clear();
            }
        }
        reading.page = std::move(page);
        reading.pid = pid;
        return reading;
    }
    if (deadline.over()) {
        reading.problem = QStringLiteral("the browser did not answer in time");
        reading.failed = true;
    } else if (!sawForeign)
        reading.problem = QStringLiteral("no browser window is open");
    else
        reading.problem = QStringLiteral(
            "no browser window on the accessibility bus shows a web page (a browser that was running before "
            "Learn mode was opened cannot be read: start it again, or use the Keyfort browser extension)");
    return reading;
}

void RememberSwitchedOn(bool on)
{
    try {
        TAppRegIniFile& settings = AppRegistry();
        const QString section = QLatin1String(AccessibilitySwitchSection);
        const QString value = QLatin1String(AccessibilitySwitchValue);
        if (on)
            settings.WriteBool(section, value, true);
        else if (settings.ValueExists(section, value))
            settings.DeleteKey(section, value);
    } catch (const std::exception&) {
        TraceException("RememberSwitchedOn");
    }
}

bool SetSwitch(bool on, int timeoutMs, bool* wasOn)
{
    const QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        return false;
    const Deadline deadline(timeoutMs);
    const ObjectRef bus{A11yBusService, A11yBusPath};
    if (wasOn) {
        const QVariant value =
            Property(session, bus, QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"), deadline);
        if (!value.isValid())
            return false;
        *wasOn = value.toBool();
        if (*wasOn)
            return true;
    }
    const QDBusMessage reply =
        Call(session, A11yBusService, A11yBusPath, PropertiesInterface, QStringLiteral("Set"),
             {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
              QVariant::fromValue(QDBusVariant(on))},
             deadline);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

BrowserReading QueryBrowserWindow(int timeoutMs)
{
    return ReadBrowserWindow(timeoutMs, 0, true);
}

BrowserReading QueryWindowPage(WindowId window, int timeoutMs)
{
    if (!window)
        return {};
    return ReadBrowserWindow(timeoutMs, window);
}

void AnnounceAssistiveTechnology(int timeoutMs)
{
    const std::lock_guard guard(g_switchLock);
    if (g_switchedOn)
        return;
    bool wasOn = true;
    if (SetSwitch(true, timeoutMs, &wasOn) && !wasOn) {
        g_switchedOn = true;
        // Remembered before anything can end this program, so the next start
        // puts the switch back if this one cannot.
        RememberSwitchedOn(true);
        TraceLine("accessibility bus: IsEnabled switched on for learning from the browser");
    }
}

void WithdrawAssistiveTechnology(int timeoutMs)
{
    const std::lock_guard guard(g_switchLock);
    if (!g_switchedOn)
        return;
    g_switchedOn = false;
    if (SetSwitch(false, timeoutMs, nullptr)) {
        RememberSwitchedOn(false);
        TraceLine("accessibility bus: IsEnabled switched back off");
    }
}

void RestoreAssistiveTechnology(int timeoutMs)
{
    const std::lock_guard guard(g_switchLock);
    if (g_switchedOn || !AppRegistry().ReadBool(QLatin1String(AccessibilitySwitchSection),
                                                QLatin1String(AccessibilitySwitchValue), false))
        return;
    if (SetSwitch(false, timeoutMs, nullptr)) {
        RememberSwitchedOn(false);
        TraceLine("accessibility bus: IsEnabled switched back off, left on by an earlier run");
    }
}

} // namespace keyfort
