#pragma once

// Synthetic keyboard input to the window that holds the keyboard focus, on X11
// through the XTest extension. Keys are named by their Windows virtual-key
// numbers, the numbers the credential engine and the key records use.

#include "core/common/SecureBytes.h"

#include <QFlags>
#include <QStringView>

namespace keyfort {

enum class KeyModifier
{
    Shift = 1,
    Ctrl = 2,
    Alt = 4,
};
Q_DECLARE_FLAGS(KeyModifiers, KeyModifier)
Q_DECLARE_OPERATORS_FOR_FLAGS(KeyModifiers)

namespace vk {
inline constexpr int Back = 8;
inline constexpr int Tab = 9;
inline constexpr int Return = 13;
inline constexpr int Escape = 27;
inline constexpr int Delete = 46;
inline constexpr int V = 'V';
} // namespace vk

// Presses Ctrl, Shift, Alt (those given), presses and releases the key, releases
// Alt, Shift, Ctrl. The extended flag has no meaning on X11 and is accepted for
// the callers' sake. False when no key could be sent (no display, no XTest,
// unknown key number).
bool SendKey(int virtualKey, KeyModifiers modifiers = {}, bool extended = false);

// Types one character. A character that the active layout produces without
// AltGr is typed on its own key with Shift as needed; any other one through a
// spare key code mapped to it for the moment, so it arrives whatever the layout.
// The spare key stays mapped for the next characters until ReleaseSpareKeys.
bool SendChar(char32_t character);

// Does beforehand what SendChar needs besides its key strokes: maps a spare
// key code for a character the layout cannot type (and waits the moment a
// target needs to see the new mapping). False when the character cannot be typed.
bool PrepareChar(char32_t character);

// Restores the spare key codes that SendChar mapped, once the target has had a
// moment to read the keys sent through them.
void ReleaseSpareKeys();

// Types a text, first character to last, without pauses, and releases the
// spare keys at the end. Line breaks become Enter.
bool TypeText(QStringView text);
bool TypeText(const SecureBytes& utf8);

// Delete 60 times, then Backspace 60 times: empties a field of up to 60
// characters on either side of the caret.
bool ClearTargetField();

// Puts a secret on the clipboard (marked so clipboard managers keep no copy)
// and sends Ctrl+V. Safe from any thread: the clipboard is set on the GUI thread.
bool PasteText(const SecureBytes& utf8);

} // namespace keyfort
