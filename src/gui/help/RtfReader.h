#pragma once

#include <QByteArrayView>

class QTextDocument;

namespace keyfort {

// Reads a document in rich-text format (.rtf, as word processors write it) into
// a QTextDocument, which it clears first: paragraphs and line breaks, tabs,
// bold, italic, underline, strike, sub- and superscript, hidden text, font faces
// and sizes, colours from the colour table, alignment, indents and spacing,
// right-to-left paragraphs, "\'hh" bytes in the document's or the font's code
// page, "\uN" with its "\ucN" replacement count, and HYPERLINK fields (anchors
// with their address). Tables, style sheets, pictures, headers, footers and
// destinations it does not know are skipped.
//
// One pass over the bytes; work and memory grow linearly with the input, and no
// input (deep nesting, huge numbers, cut-off files, random bytes) makes it fail.
// Bytes that do not start with "{\rtf" are shown as plain text; returns whether
// the bytes were rich text.
bool ReadRtf(QByteArrayView rtf, QTextDocument& document);

} // namespace keyfort
