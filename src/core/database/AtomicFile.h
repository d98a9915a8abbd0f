#pragma once

#include <QByteArrayView>
#include <QString>

namespace keyfort {

// Replaces the file at path with bytes so that a reader sees either the old or
// the new content, never a part: the bytes go to a temporary file in the same
// folder, are flushed to disk and renamed over the old file. A symbolic link is
// followed (its target is replaced). A new file gets mode 0600, a replaced one
// keeps its mode. Raises FileError (path and reason) and leaves the old file
// untouched when any step fails.
void SaveFileAtomically(const QString& path, QByteArrayView bytes);

// Reads a whole file; raises FileError (path and reason) when it cannot.
QByteArray ReadWholeFile(const QString& path);

} // namespace keyfort
