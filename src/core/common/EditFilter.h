#pragma once

#include <QString>

namespace keyfort {

// The character filter of edit boxes: which characters a box keeps and how long its text may
// grow. An empty allowed set allows every character.
struct EditCharFilter
{
    QString allowed;
    QString forbidden;
    int maxLength = 0; // 0: no limit
};

struct FilteredEdit
{
    QString text;
    int caret = 0;
    bool changed = false;
};

// Applies the filter to a box's text after a change; caret is the box's cursor position.
// Refused characters are removed; while the text is longer than the limit, the character just
// before the caret goes (the one just typed), so a paste is trimmed to the limit as well. The
// caret ends behind the last character kept before it.
FilteredEdit FilterEditText(const QString& text, int caret, const EditCharFilter& filter);

} // namespace keyfort
