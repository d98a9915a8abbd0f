#pragma once

#include <QByteArrayList>
#include <QByteArrayView>
#include <cstddef>

namespace keyfort {

// Section and key names compare ignoring letter case: both texts are read as
// stored texts (UTF-8, else Windows-1252) and compared by their Unicode case
// folding, so a name typed today finds one stored by the Windows program.
// Neither function allocates; ASCII names take a fast path.

bool SameName(QByteArrayView a, QByteArrayView b);

// Equal for names that SameName finds equal.
std::size_t NameHash(QByteArrayView name);

// The index of the name in a list of names (both trimmed, compared with
// SameName), -1 when absent or blank. How group lists are searched.
qsizetype IndexOfName(const QByteArrayList& names, QByteArrayView name);

} // namespace keyfort
