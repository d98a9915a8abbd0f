#pragma once

#include <QByteArrayView>
#include <QString>

namespace keyfort {

// The trace channel: diagnostic lines go to a local datagram socket where the
// keyfort-trace monitor may listen. Without a monitor a line costs one failed
// send. A line arrives as pieces of at most TracePieceSize bytes, the last
// ending with CR LF. Never write a password, field value or entry content here.

inline constexpr int TracePieceSize = 128;

// $XDG_RUNTIME_DIR/keyfort-trace.socket; without it, trace.socket in a folder
// "keyfort-<uid>" of the temporary folder, made with mode 0700. Empty (no trace)
// when that folder is not a private folder of this user.
QString DebugTraceSocketPath();

// Prepares the channel; optional, the first write does it too.
void InitDebugTrace();

// Writes one line. Safe from any thread; never throws.
void TraceLine(QByteArrayView line);

// Writes "KEYFORT Exception ---- <routine>()", the line of a caught error.
void TraceException(const char* routine);

} // namespace keyfort
