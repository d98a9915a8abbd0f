#pragma once

#include <QString>

class QLineEdit;

namespace keyfort {

// Secrets typed into or shown in Qt's own widgets live in Qt's strings, which
// free their memory without clearing it. These overwrite such a string where it
// lies before it goes.

// Overwrites the characters of the text in place, in every string that shares
// them (a box's own text, for one). Only for a text nobody needs any more. A
// text in read-only storage (a literal) is left alone.
void WipeSharedText(const QString& text);

// Overwrites the box's text where the box keeps it, then empties the box and
// its undo steps.
void WipeLineEdit(QLineEdit* edit);

} // namespace keyfort
