#pragma once

// The clipboard for secrets: a value put there carries the
// "x-kde-passwordManagerHint" = "secret" marker, so clipboard managers and
// history tools keep no copy of it.

#include "core/common/SecureBytes.h"

#include <QtGlobal>

namespace keyfort {

inline constexpr char PasswordManagerHintMime[] = "x-kde-passwordManagerHint";

// Sets the clipboard to the text with the marker; an empty text empties it. Safe from any thread: the
// work is done on the GUI thread (the call waits for it). False without a GUI
// application.
bool PutSecretOnClipboard(const SecureBytes& utf8);

// How many times the text of a secret put there was handed out, to another
// program or this one. Safe from any thread.
quint64 SecretClipboardReads();

// Empties the clipboard when it still holds a secret this program put there.
void ClearSecretFromClipboard();

} // namespace keyfort
