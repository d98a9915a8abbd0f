#include "core/launch/KeyfortHooker.h"

#include "core/browser/SiteMatch.h"
#include "core/common/DebugTrace.h"
#include "core/launch/CredentialGroup.h"
#include "core/launch/KeyfortUtils.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>

namespace keyfort {
namespace {

constexpr qint64 BusyAfterRunMs = 1000;
constexpr qint64 BusyAfterContextMs = 500;
constexpr qint64 SecondPressWindowMs = 500;
constexpr int ContextMenuDropPixels = 40;
constexpr qint64 PauseBeforeRunMs = 200;
constexpr qint64 PauseAfterClearMs = 200;
constexpr qint64 PauseAfterValueMs = 200;
constexpr qint64 PauseBeforeEnterMs = 400;
constexpr qint64 PausePieceMs = 1000;
constexpr qint64 PasteReadTimeoutMs = 1000;
constexpr qint64 PastePollMs = 10;
constexpr qint64 PasteQuietMs = 500;
constexpr qint64 PasteSettleCapMs = 3000;

// The context-menu mode stays hidden unless the process was started with this
// variable; read once.
bool ContextMenuUnlocked()
{
    static const bool unlocked = qgetenv("DVX") == "563";
    return unlocked;
}

void TraceIndexed(const char* name, int index)
{
    // The value part (after the index) stays empty: field values never reach the trace.
    TraceLine(QByteArray(name) + "=(" + QByteArray::number(index) + ") <");
}

} // namespace

char32_t TranslateLearnedKey(const KbdHookRecord& record)
{
    switch (record.vkCode) {
    case 16:
    case 17:
    case 18: // Shift, Ctrl, Alt
    case 38:
    case 40: // Up, Down
    case 46: // Delete
    case 160:
    case 161:
    case 162:
    case 163:
    case 164:
    case 165:
        return 0;
    default:
        break;
    }
    if (record.flags & (KbdFlagCtrlDown | KbdFlagAltDown | KbdFlagSuperDown))
        return 0;
    const auto ch = static_cast<char32_t>(record.extraInfo);
    if (ch == 8 || ch == 9 || ch == 13)
        return ch;
    // Printable characters only: the C1 controls and surrogates are no text.
    if (ch < 32 || ch == 127 || (ch >= 0x80 && ch < 0xA0) || ch > 0x10FFFF || (ch >= 0xD800 && ch < 0xE000))
        return 0;
    return ch;
}

bool IsLearnedPasteKey(const KbdHookRecord& record)
{
    constexpr quint32 Insert = 45;
    const quint32 mods =
        record.flags & (KbdFlagCtrlDown | KbdFlagAltDown | KbdFlagSuperDown | KbdFlagShiftDown);
    return (record.vkCode == 'V' && mods == KbdFlagCtrlDown) ||
           (record.vkCode == Insert && mods == KbdFlagShiftDown);
}

EntryData EntryDataOf(const Entry& entry)
{
    EntryData data;
    data.attributes = entry.attributes.first(std::min<qsizetype>(entry.attributes.size(), EntryFieldCount));
    for (std::size_t k = 0; k < entry.fields.size(); ++k)
        data.fields[k] = SecureBytes(QByteArrayView(entry.fields[k]));
    return data;
}

CredentialEngine::CredentialEngine(FeedTarget& target, QObject* parent)
    : QObject(parent), m_target(target), m_lastButtonUp(std::numeric_limits<qint64>::min() / 2)
{}

CredentialEngine::~CredentialEngine()
{
    StopFeedThread();
}

void CredentialEngine::SetCredentialOptions(const CredentialOptions& options)
{
    std::lock_guard guard(m_lock);
    m_options = options;
    m_contextMode = options.useContextMenu && ContextMenuUnlocked();
}

CredentialOptions CredentialEngine::Options() const
{
    std::lock_guard guard(m_lock);
    return m_options;
}

bool CredentialEngine::ContextMode() const
{
    std::lock_guard guard(m_lock);
    return m_contextMode;
}

void CredentialEngine::ArmEngine()
{
    m_fieldIndex = 0;
    m_contextArmed = false;
}

void CredentialEngine::DisarmEngine()
{
    m_fieldIndex = -1;
}

void CredentialEngine::SetTarget(const LaunchTarget& target)
{
    std::lock_guard guard(m_lock);
    m_launchTarget = target;
}

LaunchTarget CredentialEngine::Target() const
{
    std::lock_guard guard(m_lock);
    return m_launchTarget;
}

QString CredentialEngine::TargetProgram() const
{
    return Target().program;
}

void CredentialEngine::SetCallbackWindow(EntryDataSource source)
{
    m_source = std::move(source);
}

void CredentialEngine::SetLearnClickHandler(std::function<void()> handler)
{
    m_learnClick = std::move(handler);
}

void CredentialEngine::SetLearnedKeyHandler(std::function<void(const KbdHookRecord&)> handler)
{
    m_learnedKey = std::move(handler);
}

EntryData CredentialEngine::FetchEntryData()
{
    if (QThread::currentThread() == thread())
        return m_source ? m_source() : EntryData{};

    // From the feed worker: the callback window answers on its own thread while
    // the worker waits; shutting down releases the wait with no data.
    struct Pending
    {
        std::mutex lock;
        std::condition_variable answered;
        bool done = false;
        EntryData data;
    };
    auto pending = std::make_shared<Pending>();
    QMetaObject::invokeMethod(
        this,
        [this, pending] {
            EntryData data = m_source ? m_source() : EntryData{};
            std::lock_guard guard(pending->lock);
            pending->data = std::move(data);
            pending->done = true;
            pending->answered.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock guard(pending->lock);
    while (!pending->done) {
        if (m_stopping)
            return {};
        pending->answered.wait_for(guard, std::chrono::milliseconds(50));
    }
    return std::move(pending->data);
}

SecureBytes CredentialEngine::FieldOf(const EntryData& data, int k)
{
    return EngineField(data, k);
}

SecureBytes CredentialEngine::ReadEntryField(int k)
{
    if (k < 0 || k >= EntryFieldCount)
        return {};
    return FieldOf(FetchEntryData(), k);
}

SecureBytes CredentialEngine::CurrentField()
{
    const int index = m_fieldIndex;
    if (index < 0)
        return {};
    return ReadEntryField(index);
}

bool CredentialEngine::IsAtGroupStart()
{
    const int index = m_fieldIndex;
    if (index < 0 || index >= EntryFieldCount)
        return false;
    const EntryData data = FetchEntryData();
    if (FieldOf(data, index).isEmpty())
        return false;
    return index == 0 || FieldOf(data, index - 1).isEmpty();
}

bool CredentialEngine::IsForeignForeground()
{
    return m_target.IsForeignForeground();
}

bool CredentialEngine::IsCursorOverTarget()
{
    const LaunchTarget target = Target();
    return !target.isEmpty() && m_target.IsCursorOverTarget(target);
}

bool CredentialEngine::HandleMouseHookMessage(int message)
{
    bool acted = false;
    qint64 now = m_target.Clock().NowMs();
    if (now > m_busyUntil) {
        if (message == WM_LBUTTONDOWN && m_learnClick && m_target.IsForeignForeground())
            m_learnClick();
        if ((message == WM_LBUTTONDOWN || message == WM_LBUTTONUP || message == WM_LBUTTONDBLCLK) &&
            IsCursorOverTarget()) {
            bool trigger = message == WM_LBUTTONDBLCLK;
            if (message == WM_LBUTTONUP)
                m_lastButtonUp = now;
            // A second press soon after a release counts as a double click.
            if (message == WM_LBUTTONDOWN && now - m_lastButtonUp < SecondPressWindowMs)
                trigger = true;
            if (trigger) {
                m_busyUntil = now + BusyAfterRunMs;
                StartFeedThread();
                acted = true;
            }
        }
    }

    now = m_target.Clock().NowMs();
    if (ContextMode() && now > m_busyUntil) {
        if (message == WM_RBUTTONDOWN && IsCursorOverTarget()) {
            m_busyUntil = now + BusyAfterContextMs;
            SecureBytes t;
            do {
                t = CurrentField();
                if (t.isEmpty() || t.view().startsWith("<")) {
                    ++m_fieldIndex;
                    t.clear();
                }
            } while (t.isEmpty() && m_fieldIndex < EntryFieldCount - 1);
            m_target.SetClipboardText(ToUtf8Text(t));
            TraceIndexed("CONTEXT", m_fieldIndex);
            m_contextClickY = m_target.CursorScreenY();
            m_contextArmed = true;
            acted = true;
        } else if (message == WM_LBUTTONDOWN) {
            // The user picked an item of the context menu, which opens below the click.
            const int y = m_target.CursorScreenY();
            if (IsCursorOverTarget() && m_contextArmed && y - m_contextClickY > ContextMenuDropPixels) {
                m_busyUntil = now + BusyAfterContextMs;
                ++m_fieldIndex;
                m_contextArmed = false;
                acted = true;
            }
        }
    }
    return acted;
}

bool CredentialEngine::HandleKbdHookMessage(int message, const KbdHookRecord& record)
{
    if (message == WM_KEYUP && m_learnedKey && m_target.IsForeignForeground())
        m_learnedKey(record);
    return false;
}

bool CredentialEngine::FocusStillOnTarget(const LaunchTarget& target)
{
    // A batch file's windows are checked like any other program's.
    if (!target.isEmpty() && m_target.IsFocusInTarget(target))
        return true;
    TraceLine(QByteArray("STOPPED=(") + QByteArray::number(m_fieldIndex.load()) +
              ") the keyboard focus left the target program<");
    return false;
}

bool CredentialEngine::PageAllowed(LaunchTarget& target)
{
    if (!target.browser || target.isEmpty())
        return true;
    const FocusedPage page = m_target.ReadFocusedPage(target);
    // The run keeps to the window checked now: another window of the browser
    // taking the focus stops it like any other window.
    target.runWindow = page.window;
    if (!page.address.isEmpty()) {
        const SiteMatch match = MatchSite(page.address, target.site);
        if (match.belongs)
            return true;
        TraceLine(QByteArray("STOPPED=(") + QByteArray::number(m_fieldIndex.load()) +
                  ") the page in front is not of the entry's site<");
        Q_EMIT FeedRefused(
            QStringLiteral("Nothing filled in: the page in front (%1) is not of the entry's site (%2).")
                .arg(match.pageHost, match.entrySite));
        return false;
    }
    // Where the address cannot be read, only the window the launch opened counts.
    if (page.launchedWindow && page.window != 0)
        return true;
    TraceLine(QByteArray("STOPPED=(") + QByteArray::number(m_fieldIndex.load()) +
              ") the page in front cannot be read and is not in the window the launch opened<");
    Q_EMIT FeedRefused(
        QStringLiteral("Nothing filled in: the address of the page in front cannot be read, and "
                       "its window is not the one the launch opened."));
    return false;
}

bool CredentialEngine::Wait(qint64 milliseconds)
{
    while (milliseconds > 0) {
        if (m_stopping)
            return false;
        const qint64 piece = std::min(milliseconds, PausePieceMs);
        m_target.Pause(static_cast<int>(piece));
        milliseconds -= piece;
    }
    return !m_stopping;
}

// A target fetches a pasted value some time after Ctrl+V; a browser fetches
// it twice (for the paste event, then for the insertion), and a busy renderer
// was seen to take 330 ms between the two. A Tab that reaches the target
// before the last fetch moves the focus on and the value is lost. So after a
// paste the run waits for the first fetch, then until the fetches have been
// quiet for a while; a target that never fetches is given a cap.
bool CredentialEngine::WaitForPasteRead(quint64 readsBefore)
{
    for (qint64 waited = 0; m_target.ClipboardReads() == readsBefore; waited += PastePollMs) {
        if (waited >= PasteReadTimeoutMs) {
            TraceIndexed("PASTE NOT READ", m_fieldIndex);
            return Wait(PauseAfterValueMs);
        }
        if (!Wait(PastePollMs))
            return false;
    }
    quint64 seen = m_target.ClipboardReads();
    qint64 quiet = 0;
    for (qint64 waited = 0; quiet < PasteQuietMs && waited < PasteSettleCapMs; waited += PastePollMs) {
        if (!Wait(PastePollMs))
            return false;
        const quint64 now = m_target.ClipboardReads();
        quiet = now == seen ? quiet + PastePollMs : 0;
        seen = now;
    }
    return !m_stopping;
}

void CredentialEngine::FeedEntry()
{
    bool idle = false;
    if (m_feeding.compare_exchange_strong(idle, true))
        RunFeed();
}

void CredentialEngine::RunFeed()
{
    try {
        m_busyUntil = m_target.Clock().NowMs() + BusyAfterRunMs;
        const CredentialOptions options = Options();
        LaunchTarget target = Target();
        int method = std::clamp(options.enterCredentialsUsing, 0, 1);
        bool addEnter = options.addEnter;
        bool go = Wait(PauseBeforeRunMs) && PageAllowed(target);

        int i = 0;
        SecureBytes t = go ? CurrentField() : SecureBytes();
        while (go && !t.isEmpty() && i < EntryFieldCount) {
            bool sent = false;
            switch (ParseMacroTag(t.view())) {
            case MacroTag::UserNote:
                break;
            case MacroTag::UseKbd:
                method = 1;
                break;
            case MacroTag::UsePaste:
                method = 0;
                break;
            case MacroTag::AddEnter:
                addEnter = true;
                break;
            case MacroTag::NoAddEnter:
                addEnter = false;
                break;
            case MacroTag::SendEnter:
                go = FocusStillOnTarget(target);
                if (go)
                    SendKey(m_target, Qt::Key_Return);
                break;
            case MacroTag::SendTab:
                go = FocusStillOnTarget(target);
                if (go)
                    SendKey(m_target, Qt::Key_Tab);
                break;
            case MacroTag::DelaySec:
                go = Wait(DelayTagNumber(t.view()) * 1000);
                break;
            case MacroTag::DelayMs:
                go = Wait(DelayTagNumber(t.view()));
                break;
            case MacroTag::None: {
                // Every key is checked, not only each value: a window that
                // takes the focus in the middle gets at most one key.
                const KeyGate focusGate = [this, &target] { return FocusStillOnTarget(target); };
                go = ClearTargetField(m_target, focusGate) && Wait(PauseAfterClearMs);
                if (!go)
                    break;
                if (method == 0) {
                    TraceIndexed("PASTE", m_fieldIndex);
                    m_target.SetClipboardText(ToUtf8Text(t));
                    const quint64 reads = m_target.ClipboardReads();
                    go = FocusStillOnTarget(target);
                    if (go) {
                        SendKey(m_target, Qt::Key_V, Qt::ControlModifier);
                        go = WaitForPasteRead(reads);
                    }
                    // The target has fetched the value (or will get none): it has served.
                    m_target.ClearClipboardText();
                } else {
                    TraceIndexed("KBD", m_fieldIndex);
                    go = TypeText(m_target, t, focusGate) && Wait(PauseAfterValueMs);
                }
                if (go && options.beepIsOn)
                    m_target.Beep();
                sent = true;
                break;
            }
            }
            if (!go)
                break;
            ++m_fieldIndex;
            t = CurrentField();
            // A fed value is followed by Tab whenever another field follows in the group.
            if (sent && !t.isEmpty()) {
                go = FocusStillOnTarget(target);
                if (!go)
                    break;
                SendKey(m_target, Qt::Key_Tab);
            }
            ++i;
        }
        t.clear();

        if (go && i > 0 && i < EntryFieldCount && addEnter) {
            go = Wait(PauseBeforeEnterMs) && FocusStillOnTarget(target);
            if (go) {
                SendKey(m_target, Qt::Key_Return);
                if (options.beepIsOn)
                    m_target.Beep();
            }
        }
        // Step over the empty field that ended the group; after the active
        // period this arms field 1 again.
        if (go && !ReadEntryField(m_fieldIndex + 1).isEmpty())
            ++m_fieldIndex;
    } catch (...) {
        TraceException("FeedEntry");
    }
    m_target.EndRun();
    m_busyUntil = m_target.Clock().NowMs() + BusyAfterRunMs;
    Q_EMIT FeedEntryDone();
    TraceLine(QByteArray("INDEX=") + QByteArray::number(m_fieldIndex.load()));
    m_feeding = false;
}

void CredentialEngine::StartFeedThread()
{
    bool idle = false;
    if (m_stopping || !m_feeding.compare_exchange_strong(idle, true))
        return; // a run is still going: the new one would return at once
    if (m_worker.joinable())
        m_worker.join(); // the last run has ended; its thread is returning
    m_worker = std::thread([this] { RunFeed(); });
}

void CredentialEngine::WaitForRun()
{
    while (m_feeding) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    if (m_worker.joinable())
        m_worker.join();
}

void CredentialEngine::StopFeedThread()
{
    m_stopping = true;
    m_source = nullptr; // the window that answered may be going away too
    m_learnClick = nullptr;
    m_learnedKey = nullptr;
    // A run may be waiting for this thread (the entry data, the clipboard):
    // keep answering until it has ended, then collect its thread.
    WaitForRun();
}

} // namespace keyfort
