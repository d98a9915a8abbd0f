#pragma once

#include "core/common/SecureBytes.h"

#include <QByteArrayView>
#include <QString>
#include <optional>
#include <stdexcept>

namespace keyfort::cli {

// Standard output could not take the whole text (a full disk, a closed file).
class OutputError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Secret input: from the terminal without echo when standard input is one,
// otherwise one line each from standard input in the order asked. The line end
// (LF or CR LF) is not part of the text. Nothing when the input has ended.
// Input is read in blocks; a terminal gives at most one line per read, so
// nothing beyond the lines asked for is taken from it.
std::optional<SecureBytes> ReadSecretLine(const char* prompt);

// Gives back the input read ahead but not used, where standard input can be
// repositioned (a file), so that the next reader starts right after the last
// line used; and wipes it.
void ReturnUnreadInput();

// Writes bytes to standard output as they are; raises OutputError when they do
// not all get there.
void WriteOut(QByteArrayView bytes);
// Writes bytes to an open descriptor (named name in the message); raises
// OutputError when they do not all get there.
void WriteTo(int fd, QByteArrayView bytes, const QString& name);
// Writes bytes to standard error as they are (a failure there cannot be told).
void WriteErr(QByteArrayView bytes);

} // namespace keyfort::cli
