/*
 * Implements the credential engine's feed target on the desktop by forwarding most calls to the
 * platform layer's key synthesis, secret clipboard, window queries and browser reading. Key
 * strokes, clipboard changes, pauses, the end of a run and destruction first give back the spare
 * keys that character typing keeps. The clipboard secret from SetClipboardText is held in an
 * atomic, so ClearClipboardText clears that one secret only once. Focus checks keep a small memo
 * under a mutex, so a repeated check skips the full target lookup while the X focus stays on the
 * same window.
 */
#include "platform/DesktopFeedTarget.h"

#include "core/common/DebugTrace.h"
#include "platform/BrowserInfo.h"
#include "platform/DesktopWindows.h"
#include "platform/KeySynth.h"
#include "platform/SecretClipboard.h"

namespace keyfort {

DesktopFeedTarget::~DesktopFeedTarget()
{
    // Gives back any spare key still held, so none outlives the target.
    ReleaseSpareKeys();
}

int VirtualKeyFromQtKey(Qt::Key key)
{
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return static_cast<int>(key); // the same numbers
    // Function keys are consecutive: F1 gives 112, F5 gives 116 and F24 gives 135.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 112 + (key - Qt::Key_F1);
    // The remaining named keys map one by one; any other key gives 0, which SendKey treats as
    // unsendable.
    switch (key) {
    case Qt::Key_Backspace:
        return vk::Back;
    case Qt::Key_Tab:
        return vk::Tab;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return vk::Return;
    case Qt::Key_Escape:
        return vk::Escape;
    case Qt::Key_Space:
        return 32;
    case Qt::Key_PageUp:
        return 33;
    case Qt::Key_PageDown:
        return 34;
    case Qt::Key_End:
        return 35;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_Insert:
        return 45;
    case Qt::Key_Delete:
        return vk::Delete;
    default:
        return 0;
    }
}

void DesktopFeedTarget::SendKey(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    ReleaseSpareKeys();
    // Only Shift, Ctrl and Alt carry over; any other Qt modifier is dropped.
    KeyModifiers mods;
    if (modifiers & Qt::ShiftModifier)
        mods |= KeyModifier::Shift;
    if (modifiers & Qt::ControlModifier)
        mods |= KeyModifier::Ctrl;
    if (modifiers & Qt::AltModifier)
        mods |= KeyModifier::Alt;
    const int virtualKey = VirtualKeyFromQtKey(key);
    // A key without a number is never sent; both that case and a refused stroke are only traced,
    // and the caller is not told.
    if (!virtualKey || !keyfort::SendKey(virtualKey, mods))
        TraceLine(QByteArray("SendKey failed: key ") + QByteArray::number(static_cast<int>(key)));
}

void DesktopFeedTarget::SendChar(char32_t ch)
{
    // Unlike the other calls this leaves spare keys held, so a run of characters typed one by one
    // can reuse them.
    keyfort::SendChar(ch);
}

void DesktopFeedTarget::SetClipboardText(const SecureBytes& utf8)
{
    ReleaseSpareKeys();
    // clip starts at 0, so when the put does not set it m_clip holds 0 and ClearClipboardText then
    // has nothing to clear.
    quint64 clip = 0;
    if (!PutSecretOnClipboard(utf8, 0, &clip))
        TraceLine("SetClipboardText failed: no GUI application");
    m_clip = clip;
}

void DesktopFeedTarget::ClearClipboardText()
{
    // exchange takes the handle and leaves 0 in one step, so two clears, even from two threads,
    // clear the secret only once.
    if (const quint64 clip = m_clip.exchange(0))
        ClearSecretFromClipboard(clip);
}

quint64 DesktopFeedTarget::ClipboardReads()
{
    return SecretClipboardReads();
}

void DesktopFeedTarget::Beep()
{
    DesktopBeep();
}

bool DesktopFeedTarget::IsCursorOverTarget(const LaunchTarget& target)
{
    return keyfort::IsCursorOverTarget(target);
}

void DesktopFeedTarget::PrepareChar(char32_t ch)
{
    keyfort::PrepareChar(ch);
}

bool DesktopFeedTarget::IsFocusInTarget(const LaunchTarget& target)
{
    const WindowId focus = RawFocusWindow();
    {
        const std::lock_guard guard(m_focusLock);
        // A hit needs a nonzero focus equal to the remembered one and the same target; the cheap
        // raw focus read above is all it costs.
        if (focus && focus == m_memoFocus && m_memoTarget == target)
            return true;
    }
    // The full check runs outside the lock. The memo keeps the focus only on success, so a miss is
    // asked anew every time.
    const bool inTarget = keyfort::IsFocusInTarget(target);
    const std::lock_guard guard(m_focusLock);
    m_memoFocus = inTarget ? focus : 0;
    m_memoTarget = target;
    return inTarget;
}

FocusedPage DesktopFeedTarget::ReadFocusedPage(const LaunchTarget& target)
{
    constexpr int PageReadTimeoutMs = 1500;
    const WindowId window = FocusWindow();
    FocusedPage page;
    page.window = window;
    // True only for a nonzero focus window that is the very window recorded at launch.
    page.launchedWindow = window != 0 && window == target.launchedWindow;
    // The address is empty when the focused window's browser gives no page within 1.5 seconds.
    page.address = QueryWindowPage(window, PageReadTimeoutMs).page.address;
    return page;
}

bool DesktopFeedTarget::IsForeignForeground()
{
    return keyfort::IsForeignForeground();
}

int DesktopFeedTarget::CursorScreenY()
{
    const auto position = CursorPosition();
    // 0 stands in for the position when no display is reachable.
    return position ? position->y() : 0;
}

void DesktopFeedTarget::EndRun()
{
    ReleaseSpareKeys();
}

void DesktopFeedTarget::Pause(int milliseconds)
{
    FeedTarget::Pause(milliseconds);
    // Waits as the base class does, then gives back spare keys, so every pause ends a character
    // run.
    ReleaseSpareKeys();
}

} // namespace keyfort
