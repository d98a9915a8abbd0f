#include "core/common/Markup.h"

namespace keyfort {

namespace {

const QString OpenTag = QStringLiteral("<B>");
const QString CloseTag = QStringLiteral("</B>");

// Stand-ins for the two characters that start every markup sequence, from the
// private use area; one character each, so offsets stay as they are.
constexpr QChar LiteralLess(0xE002);
constexpr QChar LiteralBackslash(0xE003);

QString& RestoreLiterals(QString& text)
{
    text.replace(LiteralLess, QLatin1Char('<'));
    text.replace(LiteralBackslash, QLatin1Char('\\'));
    return text;
}

} // namespace

QString MarkupLiteral(const QString& text)
{
    QString result = text;
    result.replace(QLatin1Char('<'), LiteralLess);
    result.replace(QLatin1Char('\\'), LiteralBackslash);
    return result;
}

QString ExpandMarkupBreaks(const QString& text)
{
    QString result = text;
    // Matches two backslash characters followed by n in the text; one backslash followed by n
    // stays as it is.
    result.replace(QStringLiteral("\\\\n"), QStringLiteral("\n"), Qt::CaseSensitive);
    result.replace(QStringLiteral("\\\\t"), QStringLiteral("\t"), Qt::CaseSensitive);
    result.replace(QStringLiteral("<P>"), QStringLiteral("\n"), Qt::CaseInsensitive);
    result.replace(QStringLiteral("<T>"), QStringLiteral("\t"), Qt::CaseInsensitive);
    return result;
}

MarkupText ParseBoldMarkup(const QString& text)
{
    MarkupText out;
    QString s = ExpandMarkupBreaks(text);
    // What remains, "<b>", is then read as an opening tag.
    if (s.startsWith(QStringLiteral("<<b>")))
        s.remove(0, 1);
    // Tags are searched case-insensitively in the text itself rather than in an upper-case
    // copy: upper-casing may change the length (German sharp s) and shift every offset.
    for (qsizetype p = s.indexOf(OpenTag, 0, Qt::CaseInsensitive); p >= 0;
         p = s.indexOf(OpenTag, 0, Qt::CaseInsensitive)) {
        // Each search starts again at 0 because every removal shifts the text after it.
        s.remove(p, OpenTag.size());
        const qsizetype q = s.indexOf(CloseTag, 0, Qt::CaseInsensitive);
        // A closing tag before p means the first one is a stray: "</B>x<B>y" removes the opening,
        // makes nothing bold, and the loop below removes the "</B>", giving "xy".
        if (q >= p) {
            s.remove(q, CloseTag.size());
            // "<B></B>" gives no empty range.
            if (q > p)
                out.bold.append({int(p), int(q)});
        }
    }
    // Resumes at q, where the text after the removed tag now starts.
    for (qsizetype q = s.indexOf(CloseTag, 0, Qt::CaseInsensitive); q >= 0;
         q = s.indexOf(CloseTag, q, Qt::CaseInsensitive))
        s.remove(q, CloseTag.size());
    out.plain = RestoreLiterals(s);
    return out;
}

MarkupText SplitRichTextBold(const QString& text)
{
    MarkupText out;
    QString rest = text;
    for (;;) {
        const qsizetype open = rest.indexOf(OpenTag, 0, Qt::CaseInsensitive);
        // Used only to end the loop once neither tag is left.
        const qsizetype close = rest.indexOf(CloseTag, 0, Qt::CaseInsensitive);
        if (open < 0 && close < 0)
            break;
        // "a<B>b</B>c" puts "a" in plain and leaves "b</B>c"; the closing tag at 1 then gives bold
        // {1,2}, and the final plain text is "abc".
        if (open >= 0) {
            out.plain += rest.left(open);
            rest.remove(0, open + OpenTag.size());
        }
        const qsizetype end = rest.indexOf(CloseTag, 0, Qt::CaseInsensitive);
        // With no opening tag, "x</B>y" and an empty plain give plain "x" and bold {0,1}.
        if (end >= 0) {
            const int start = int(out.plain.size());
            out.plain += rest.left(end);
            rest.remove(0, end + CloseTag.size());
            if (end > 0)
                out.bold.append({start, start + int(end)});
        }
    }
    out.plain += rest;
    RestoreLiterals(out.plain);
    return out;
}

} // namespace keyfort
