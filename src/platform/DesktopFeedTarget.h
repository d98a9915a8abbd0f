#pragma once

// The credential engine's way to the desktop: key strokes through the X Test
// extension to the focused window, the clipboard with the secret marker, and
// the window questions answered from the window manager.

#include "core/launch/FeedTarget.h"

#include <atomic>
#include <mutex>

namespace keyfort {

class DesktopFeedTarget : public FeedTarget
{
public:
    DesktopFeedTarget() = default;
    ~DesktopFeedTarget() override;

    void SendKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) override;
    // Characters the layout cannot type keep their spare key until the next
    // pause or key stroke, so a value typed one character at a time maps each
    // such character once.
    void SendChar(char32_t ch) override;
    void PrepareChar(char32_t ch) override;
    void SetClipboardText(const SecureBytes& utf8) override;
    void ClearClipboardText() override;
    quint64 ClipboardReads() override;
    void Beep() override;
    bool IsCursorOverTarget(const LaunchTarget& target) override;
    bool IsFocusInTarget(const LaunchTarget& target) override;
    FocusedPage ReadFocusedPage(const LaunchTarget& target) override;
    bool IsForeignForeground() override;
    int CursorScreenY() override;
    void EndRun() override;
    void Pause(int milliseconds) override;

private:
    std::atomic<quint64> m_clip{0}; // the secret SetClipboardText put there last
    // The focus window last found to belong to a target: asked before every
    // key, the question is answered from the X server's focus alone while it
    // stays there.
    std::mutex m_focusLock;
    quint64 m_memoFocus = 0;
    LaunchTarget m_memoTarget;
};

// The virtual-key number of a Qt key; 0 for a key without one.
int VirtualKeyFromQtKey(Qt::Key key);

} // namespace keyfort
