#pragma once

#include "core/common/SecureBytes.h"
#include "core/database/EntryRecord.h"
#include "core/launch/FeedTarget.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace keyfort {

// Message numbers of the input monitor's reports.
inline constexpr int WM_KEYUP = 257;
inline constexpr int WM_LBUTTONDOWN = 513;
inline constexpr int WM_LBUTTONUP = 514;
inline constexpr int WM_LBUTTONDBLCLK = 515;
inline constexpr int WM_RBUTTONDOWN = 516;

// The options of the "Options" settings section that steer feeding.
struct CredentialOptions
{
    bool addEnter = true;          // "AddAutomaticEnter"
    bool useContextMenu = true;    // "UseContextMenu"
    bool useDblClick = true;       // "UseDblClick" (kept; changes nothing)
    bool beepIsOn = false;         // "BeepIsOn"
    int enterCredentialsUsing = 0; // "EnterCredentialsUsing": 0 paste, 1 type
};

// The current entry as the callback window hands it out: the attribute letters
// of fields 1 to 15 ("D", "P", "N") and the field values.
struct EntryData
{
    QByteArray attributes;
    std::array<SecureBytes, EntryFieldCount> fields;
};

// The entry data of an entry (the browser is no field). No entry: EntryData{}.
EntryData EntryDataOf(const Entry& entry);

// Flags of a key record: the modifiers held at the key.
inline constexpr quint32 KbdFlagAltDown = 0x20;
inline constexpr quint32 KbdFlagCtrlDown = 0x1000;
inline constexpr quint32 KbdFlagShiftDown = 0x2000;
inline constexpr quint32 KbdFlagSuperDown = 0x4000;

// The key record of a key report of the input monitor.
struct KbdHookRecord
{
    quint32 vkCode = 0;
    quint32 scanCode = 0;
    quint32 flags = 0;
    quint32 time = 0;
    quintptr extraInfo = 0;
};

// The character a key release typed into another program, for learning an
// entry: 0 for the keys learning ignores (Shift, Ctrl, Alt on either side, Up,
// Down, Delete) and for keys that typed nothing else than Backspace, Tab, Enter
// or a printable character. The input monitor translated the key with the
// layout and modifiers (Shift, Caps Lock, AltGr, dead keys) of the moment and
// hands the character over in the record's extra information. A key held with
// Ctrl, Alt or Super is a command to the program (Ctrl+V, Alt+Tab), not a
// character.
char32_t TranslateLearnedKey(const KbdHookRecord& record);

// The key pastes into the focused field: Ctrl+V or Shift+Insert.
bool IsLearnedPasteKey(const KbdHookRecord& record);

// The credential engine. Once an entry is armed and its program launched, each
// double click into a window of that program feeds the next group of the
// entry's fields (a run of non-empty fields) into the focused field, typed or
// pasted, with Tab between values and an optional closing Enter, as the options
// and the macro tags direct.
//
// The object lives on the GUI thread; the mouse and key reports are handed to it
// there. Each feed run has a worker thread of its own; the entry data are asked
// of the callback window on the GUI thread, the worker waiting for the answer.
class CredentialEngine : public QObject
{
    Q_OBJECT
public:
    using EntryDataSource = std::function<EntryData()>;

    explicit CredentialEngine(FeedTarget& target, QObject* parent = nullptr);
    ~CredentialEngine() override;

    void SetCredentialOptions(const CredentialOptions& options);
    CredentialOptions Options() const;
    // The context-menu mode is on: the option is set and the environment
    // variable "DVX" holds exactly "563".
    bool ContextMode() const;

    void ArmEngine();
    void DisarmEngine();
    int FieldIndex() const { return m_fieldIndex.load(); }
    // Where a run that fed elsewhere (in a browser page) left the entry.
    void SetFieldIndex(int index) { m_fieldIndex = index; }
    bool Feeding() const { return m_feeding.load(); }
    qint64 BusyUntil() const { return m_busyUntil.load(); }

    // What the last launch started; an empty target feeds nothing.
    void SetTarget(const LaunchTarget& target);
    LaunchTarget Target() const;
    QString TargetProgram() const;

    // The window that answers for the entry data (the main window, or the
    // entry editor while it is open); called on the GUI thread. An empty
    // source answers no entry (fifteen "D", empty fields).
    void SetCallbackWindow(EntryDataSource source);
    // Called on a left press while another program is in the foreground (the
    // entry editor's learning); empty when no editor is open.
    void SetLearnClickHandler(std::function<void()> handler);
    // Called on a key release while another program is in the foreground.
    void SetLearnedKeyHandler(std::function<void(const KbdHookRecord&)> handler);

    // The reports of the input monitor; true when the engine acted.
    bool HandleMouseHookMessage(int message);
    bool HandleKbdHookMessage(int message, const KbdHookRecord& record);

    SecureBytes ReadEntryField(int k);
    SecureBytes CurrentField();
    bool IsAtGroupStart();
    bool IsForeignForeground();
    bool IsCursorOverTarget();

    // One feed run on the calling thread. The mouse handling starts it on a
    // worker thread of its own.
    void FeedEntry();

    // Waits until no run is going (for shutdown and tests).
    void WaitForRun();

Q_SIGNALS:
    // A run ended: the main window repaints its selected row.
    void FeedEntryDone();
    // A run fed nothing because of the browser rule; the reason in words for
    // the user. Emitted on the feed worker.
    void FeedRefused(const QString& reason);

private:
    EntryData FetchEntryData();
    static SecureBytes FieldOf(const EntryData& data, int k);
    bool FocusStillOnTarget(const LaunchTarget& target);
    // A browser target: the focused window shows a page of the entry's site,
    // or, where its address cannot be read, is the window the launch opened.
    // Narrows the target to that window for the run.
    bool PageAllowed(LaunchTarget& target);
    bool Wait(qint64 milliseconds);
    bool WaitForPasteRead(quint64 readsBefore);
    void RunFeed(); // the run itself; Feeding is already set
    void StartFeedThread();
    void StopFeedThread();

    FeedTarget& m_target;
    std::atomic<int> m_fieldIndex{-1};
    std::atomic<qint64> m_busyUntil{0};
    std::atomic<bool> m_feeding{false};
    std::atomic<bool> m_stopping{false};

    // GUI-thread state.
    bool m_contextArmed = false;
    int m_contextClickY = 0;
    qint64 m_lastButtonUp;
    EntryDataSource m_source;
    std::function<void()> m_learnClick;
    std::function<void(const KbdHookRecord&)> m_learnedKey;

    mutable std::mutex m_lock; // guards the options and the target
    CredentialOptions m_options;
    bool m_contextMode = false;
    LaunchTarget m_launchTarget;

    std::thread m_worker;
};

} // namespace keyfort
