#pragma once

#include "core/common/SecureBytes.h"
#include "core/common/SteadyClock.h"

#include <QString>
#include <Qt>
#include <QtGlobal>

namespace keyfort {

// What a launch started; credentials go only into its windows.
struct LaunchTarget
{
    // The program that runs (a launcher script's real program once it has
    // handed over), or the batch file that was run; empty: nothing.
    QString program;
    // The started process: it and its descendants own the target's windows.
    // 0 when no process is known.
    qint64 pid = 0;
    // The address went to a browser: a copy of the same program that ran
    // before takes it over, so every process of `program` owns windows of
    // the target too.
    bool runningProgram = false;
    // The session the started process was given (0 when none of its own): a
    // descendant whose parent has ended is adopted elsewhere but stays in it.
    qint64 session = 0;
    // When the started process started (see ProcessStartTime; 0 unknown):
    // its number alone may name another process once it has ended.
    qint64 startTime = 0;
    // The address went to a web browser: a window of it is a target only
    // while it shows a page of the entry's site (`site`, the entry's
    // address), or, where its page address cannot be read, when it is the
    // window the launch opened (`launchedWindow`, 0 until it shows).
    bool browser = false;
    QString site{};
    quint64 launchedWindow = 0;
    // During a run into a browser: the one window whose page was checked.
    quint64 runWindow = 0;

    bool operator==(const LaunchTarget&) const = default;
    bool isEmpty() const { return pid <= 0 && (!runningProgram || program.trimmed().isEmpty()); }
};

// The page the window with the keyboard focus shows, for the browser rule.
struct FocusedPage
{
    quint64 window = 0;          // the top-level window with the focus
    QString address;             // empty when it cannot be read
    bool launchedWindow = false; // the window is the one the launch opened
};

// What the credential engine needs of the desktop: synthetic keys and the
// clipboard for the window that has the keyboard focus, and a few questions
// about the windows on screen. The X11 implementation lives in src/platform;
// tests put a recorder in its place.
//
// Threads: the feed run calls the key, clipboard, beep, focus and pause
// members from its own worker thread; the mouse handling calls the cursor and
// foreground questions on the GUI thread. An implementation must therefore be
// safe to call from any thread (one at a time: the engine never calls it from
// two threads at once for the same purpose, but a GUI-thread question may
// overlap a worker-thread key stroke).
class FeedTarget
{
public:
    virtual ~FeedTarget() = default;

    // One key stroke to the focused window: press the modifiers (Ctrl, Shift,
    // Alt in this order), press and release the key, release the modifiers in
    // reverse order. No pause between the events. The engine uses Qt::Key_Return,
    // Qt::Key_Tab, Qt::Key_Delete, Qt::Key_Backspace and Qt::Key_V (with Ctrl).
    virtual void SendKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) = 0;

    // Types one character (a Unicode code point), also one that the active
    // keyboard layout has no key for.
    virtual void SendChar(char32_t ch) = 0;

    // Makes ready what typing the character needs beyond one key stroke (a
    // key mapped for the moment to a character the layout has no key for), so
    // that SendChar right after sends nothing but its keys. The engine checks
    // the focus between the two.
    virtual void PrepareChar(char32_t ch) { Q_UNUSED(ch); }

    // Puts the text (UTF-8) on the clipboard, marked as a secret for clipboard
    // managers, and returns once the clipboard holds it, so that a following
    // Ctrl+V pastes it. An empty text clears the clipboard.
    virtual void SetClipboardText(const SecureBytes& utf8) = 0;

    // Takes the text put there by SetClipboardText off the clipboard again,
    // unless something else has been copied since.
    virtual void ClearClipboardText() = 0;

    // How many times a program has read the text put there by
    // SetClipboardText. A paste is asynchronous (the target asks for the text
    // after Ctrl+V arrives), so the engine watches this count grow before the
    // next key of a run.
    virtual quint64 ClipboardReads() = 0;

    // The desktop's default beep.
    virtual void Beep() = 0;

    // True when the top-level window under the mouse belongs to the target:
    // its process is the started one or one of its descendants, or, when the
    // target's running program counts, any process of that program. This
    // program's own windows never belong to a target.
    virtual bool IsCursorOverTarget(const LaunchTarget& target) = 0;

    // True when the window that has the keyboard focus belongs to the target,
    // as for IsCursorOverTarget.
    virtual bool IsFocusInTarget(const LaunchTarget& target) = 0;

    // What the focused window shows, when the target is a browser. May take
    // up to a second (the browser is asked); called on the feed worker.
    virtual FocusedPage ReadFocusedPage(const LaunchTarget& target) = 0;

    // True when a window of another program is in the foreground (the desktop
    // itself does not count).
    virtual bool IsForeignForeground() = 0;

    // The mouse position's screen Y coordinate, in pixels.
    virtual int CursorScreenY() = 0;

    // The clock the engine times its runs by.
    virtual const SteadyClock& Clock() const { return SystemClock(); }

    // A run has ended (also one stopped in the middle): what it borrowed for
    // typing goes back.
    virtual void EndRun() {}

    // Waits on the calling (worker) thread. The engine splits long waits into
    // short pieces, so an implementation may simply sleep.
    virtual void Pause(int milliseconds);
};

} // namespace keyfort
