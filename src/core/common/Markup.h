#pragma once

#include <QList>
#include <QString>

namespace keyfort {

// The small markup of the program's messages and long texts:
//   "\\n" (backslash, backslash, n) and "<P>" break a line,
//   "\\t" and "<T>" are a tab ("<P>" and "<T>" in any case),
//   "<B>" ... "</B>" (any case) enclose bold text.
// A single backslash followed by n is ordinary text.

struct BoldRange
{
    int start = 0; // first bold character of the plain text
    int end = 0;   // one past the last bold character
    friend bool operator==(const BoldRange&, const BoldRange&) = default;
};

struct MarkupText
{
    QString plain;
    QList<BoldRange> bold;
};

// A text (an address, a path, a value) put into a markup message so that it shows exactly as
// given: none of its characters is read as markup. ParseBoldMarkup and SplitRichTextBold give
// it back unchanged in their plain text; ExpandMarkupBreaks leaves it alone.
QString MarkupLiteral(const QString& text);

// Line and tab markup only; each pattern replaced left to right, replacements not rescanned.
// Line breaks become "\n".
QString ExpandMarkupBreaks(const QString& text);

// The message text as shown: breaks and tabs expanded, a leading "<<b>" loses its first
// character, each "<B>" paired with the first "</B>" after it. An opening tag whose first
// closing tag comes before it makes nothing bold; no tag is left in the plain text.
MarkupText ParseBoldMarkup(const QString& text);

// The pieces that SetRichTextWithBold appends: bold ranges are relative to the start of the
// appended text. Unlike ParseBoldMarkup, a "</B>" before the next "<B>" stays as plain text,
// a "</B>" without an opening tag ends a bold piece starting where the last tag was, and line
// markup is left alone (callers expand it first with ExpandMarkupBreaks).
MarkupText SplitRichTextBold(const QString& text);

} // namespace keyfort
