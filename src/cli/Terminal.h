#pragma once

#include "core/common/SecureBytes.h"

#include <QByteArrayView>
#include <optional>

namespace keyfort::cli {

// Secret input: from the terminal without echo when standard input is one,
// otherwise one line each from standard input in the order asked. The line end
// (LF or CR LF) is not part of the text. Nothing when the input has ended.
std::optional<SecureBytes> ReadSecretLine(const char* prompt);

// Writes bytes to standard output or standard error as they are.
void WriteOut(QByteArrayView bytes);
void WriteErr(QByteArrayView bytes);

} // namespace keyfort::cli
