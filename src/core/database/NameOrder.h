#pragma once

#include <QByteArrayList>

namespace keyfort {

// Sorts stored names (entry names) in the user's locale order, ignoring letter
// case; names that compare equal keep their order. The one order shared by the
// entry list, the command-line listing and the exports.
void SortNames(QByteArrayList& names);

} // namespace keyfort
