#pragma once

// The clipboard for secrets: a value put there carries the
// "x-kde-passwordManagerHint" = "secret" marker, so clipboard managers and
// history tools keep no copy of it.

#include "core/common/SecureBytes.h"

#include <QtGlobal>

namespace keyfort {

inline constexpr char PasswordManagerHintMime[] = "x-kde-passwordManagerHint";

// Sets the clipboard to the text with the marker; an empty text empties it.
// With `clearAfterSeconds` above 0 the text is taken off again after that
// time, unless something else has been copied since. `clip`, when given,
// receives the number that names this secret for ClearSecretFromClipboard.
// A secret still there when the application quits is taken off then.
// Safe from any thread: the work is done on the GUI thread (the call waits
// for it). False without a GUI application.
bool PutSecretOnClipboard(const SecureBytes& utf8, int clearAfterSeconds = 0, quint64* clip = nullptr);

// How many times the text of a secret put there was handed out, to another
// program or this one. Safe from any thread.
quint64 SecretClipboardReads();

// Empties the clipboard when it still holds the secret named `clip` (with 0:
// any secret this program put there); something copied since stays.
void ClearSecretFromClipboard(quint64 clip = 0);

} // namespace keyfort
