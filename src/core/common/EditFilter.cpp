/*
 * Filters an edit box's text in one pass, then trims it to the length limit, moving the caret so
 * it stays behind the same kept characters.
 */
#include "core/common/EditFilter.h"

#include <algorithm>

namespace keyfort {

FilteredEdit FilterEditText(const QString& text, int caret, const EditCharFilter& filter)
{
    caret = std::clamp(caret, 0, int(text.size()));
    FilteredEdit out;
    out.text.reserve(text.size());
    int newCaret = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool kept =
            (filter.allowed.isEmpty() || filter.allowed.contains(c)) && !filter.forbidden.contains(c);
        if (!kept)
            continue;
        out.text.append(c);
        // Counts kept characters that stood before the caret: "a1b" with digits forbidden and
        // caret 3 gives "ab" and caret 2.
        if (i < caret)
            ++newCaret;
    }
    if (filter.maxLength > 0) {
        while (out.text.size() > filter.maxLength) {
            if (newCaret > 0) {
                out.text.remove(newCaret - 1, 1);
                --newCaret;
            } else {
                // No character is left before the caret, so the surplus is cut from the end and
                // the loop ends.
                out.text.truncate(filter.maxLength);
            }
        }
    }
    out.changed = out.text != text;
    // Unchanged text keeps the clamped caret.
    out.caret = out.changed ? newCaret : caret;
    return out;
}

} // namespace keyfort
