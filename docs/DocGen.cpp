// keyfort-docgen IN.html OUT.pdf|OUT.rtf: renders one of the program's documents
// (the manual, a quick-start tutorial, a help topic) from its HTML source into a
// PDF, or into rich text for the help viewer. A line "<!--include NAME-->" takes
// the file NAME (relative to the source's folder) in its place, so texts that
// the manual, the tutorials and the help say alike are written once. Run at
// build time on the offscreen platform: no display and no extra tool needed.

#include "core/common/TextEncoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <cstdio>
#include <optional>

namespace {

// The source with every "<!--include NAME-->" replaced by that file (one level).
std::optional<QString> ExpandIncludes(const QString& path)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "keyfort-docgen: cannot read %s: %s\n", qPrintable(path),
                     qPrintable(source.errorString()));
        return std::nullopt;
    }
    QString text = QString::fromUtf8(source.readAll());
    // The captured name is any run of characters without spaces or '>'. The expression is static,
    // so it is compiled once per run.
    static const QRegularExpression Include(QStringLiteral("<!--include ([^ >]+)-->"));
    QRegularExpressionMatch match;
    qsizetype from = 0;
    // Each search starts at `from`, which lies just past the text inserted last, so included files
    // are never scanned for includes of their own. For example, a directive at 100 replaced by a
    // body of 400 characters makes the next search start at 500.
    while ((match = Include.match(text, from)).hasMatch()) {
        // The name is resolved against the folder of the including source, not the working
        // directory.
        const QString name = QFileInfo(path).dir().filePath(match.captured(1));
        QFile part(name);
        // A missing included file fails the whole run rather than leaving the directive in the
        // output.
        if (!part.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "keyfort-docgen: %s: cannot include %s\n", qPrintable(path),
                         qPrintable(name));
            return std::nullopt;
        }
        const QString body = QString::fromUtf8(part.readAll());
        text.replace(match.capturedStart(), match.capturedLength(), body);
        from = match.capturedStart() + body.size();
    }
    return text;
}

// Rich text of a character run: plain ASCII as it is, Windows-1252 characters
// as "\'hh", anything else as "\uN?".
QByteArray RtfText(const QString& text)
{
    QByteArray out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // These three characters are RTF syntax, so each is escaped with a backslash.
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u == QChar::LineSeparator || u == '\n') {
            out += "\\line ";
        } else if (u == QChar::Nbsp) {
            out += "\\~";
        } else if (u >= 0x20 && u < 0x80) {
            out += char(u);
        } else if (const auto byte = keyfort::UnicodeToWindows1252(u); byte && u >= 0xA0) {
            out += "\\'" + QByteArray::number(static_cast<unsigned char>(*byte), 16).rightJustified(2, '0');
        } else if (u >= 0x20) {
            out += "\\u" + QByteArray::number(qint16(u)) + '?';
        }
    }
    return out;
}

// The help viewer's rich text of a document: paragraphs, headings, lists,
// bold, italic, underline, typewriter text, colours and links (HYPERLINK fields).
QByteArray WriteRtf(const QTextDocument& document)
{
    // Colour 1 is blue, which links use as "\cf1". colourIndex adds one to the list position
    // because entry 0 of the written table is the empty default. A colour already listed reuses
    // its index.
    QList<QColor> colours{QColor(0, 0, 255)};
    auto colourIndex = [&colours](const QColor& colour) {
        qsizetype i = colours.indexOf(colour);
        if (i < 0) {
            colours += colour;
            i = colours.size() - 1;
        }
        return int(i + 1);
    };
    QByteArray body;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat blockFormat = block.blockFormat();
        const int heading = blockFormat.headingLevel();
        body += "\\pard";
        // The indent is in twips. The left margin is scaled by 15 and each indent level adds 360.
        // For example, a margin of 20 at level 1 gives 300 + 360 = 660.
        int indent = int(blockFormat.leftMargin() * 15 + blockFormat.indent() * 360);
        QByteArray marker;
        if (QTextList* list = block.textList()) {
            indent += 360 * list->format().indent();
            const QTextListFormat::Style style = list->format().style();
            // Disc, circle and square lists get a bullet (U+2022). Other styles use the list's own
            // item text. The marker is followed by a tab, and "\fi-300" hangs it left of the text.
            const bool bullet = style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle ||
                                style == QTextListFormat::ListSquare;
            marker = "{\\fs21 " + RtfText(bullet ? QString(QChar(0x2022)) : list->itemText(block)) + "\\tab}";
            body += "\\fi-300";
        }
        if (indent > 0)
            body += "\\li" + QByteArray::number(indent);
        body += heading == 1 ? "\\sb240\\sa160" : heading > 1 ? "\\sb200\\sa100" : "\\sa100";
        body += ' ';
        if (!marker.isEmpty())
            body += marker;
        // Each fragment is written as its own group, so its bold, colour or size ends with the
        // group and never carries into the next run.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            QByteArray style;
            // RTF sizes count half points: 36 is 18 pt for level-one headings, and 21 is the 10.5
            // pt body size that main sets as the default font.
            const int halfPoints = heading == 1 ? 36 : heading == 2 ? 28 : heading >= 3 ? 24 : 21;
            style += "\\fs" + QByteArray::number(halfPoints);
            if (heading > 0 || format.fontWeight() >= QFont::Bold)
                style += "\\b";
            if (format.fontItalic())
                style += "\\i";
            // Typewriter text gets the monospaced font 1. The fragment counts as typewriter when
            // its font is fixed-pitch or a family name contains "Mono", which covers the
            // stylesheet's tt rule.
            if (format.fontFixedPitch() ||
                format.fontFamilies().toStringList().join(',').contains(QLatin1String("Mono")))
                style += "\\f1";
            // A fragment with an anchor but an empty href is written as plain text.
            const bool link = format.isAnchor() && !format.anchorHref().isEmpty();
            if (link)
                style += "\\ul\\cf1";
            else if (format.fontUnderline())
                style += "\\ul";
            if (!link && format.hasProperty(QTextFormat::ForegroundBrush))
                style += "\\cf" + QByteArray::number(colourIndex(format.foreground().color()));
            const QByteArray text = "{" + style + ' ' + RtfText(fragment.text()) + '}';
            if (link) {
                // The styled text becomes the field's visible result; the HYPERLINK instruction
                // carries the target.
                body += "{\\field{\\*\\fldinst{HYPERLINK \"" + RtfText(format.anchorHref()) +
                        "\"}}{\\fldrslt" + text + "}}";
            } else {
                body += text;
            }
        }
        body += "\\par\n";
    }
    // The header is built after the body, because the colour table is only complete once every
    // fragment has been seen.
    QByteArray rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n"
        "{\\fonttbl{\\f0\\fswiss\\fcharset0 DejaVu Sans;}{\\f1\\fmodern\\fcharset0 DejaVu Sans Mono;}}\n"
        "{\\colortbl;";
    for (const QColor& colour : colours)
        rtf += "\\red" + QByteArray::number(colour.red()) + "\\green" + QByteArray::number(colour.green()) +
               "\\blue" + QByteArray::number(colour.blue()) + ';';
    rtf += "}\n{\\info{\\title " + RtfText(document.metaInformation(QTextDocument::DocumentTitle)) + "}}\n";
    rtf += body;
    rtf += "}\n";
    return rtf;
}

} // namespace

int main(int argc, char** argv)
{
    // QGuiApplication is needed for the fonts and for QPdfWriter, even without a display.
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: keyfort-docgen IN.html OUT.pdf|OUT.rtf\n");
        return 2;
    }
    const std::optional<QString> source = ExpandIncludes(args[1]);
    if (!source)
        return 1;
    QTextDocument document;
    // The default font and stylesheet are set before setHtml, so the parsed HTML picks them up.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10.5);
    document.setDefaultFont(font);
    document.setDefaultStyleSheet(QStringLiteral("h1 { color: #1d3f73; } h2 { color: #1d3f73; } "
                                                 "tt { font-family: 'DejaVu Sans Mono'; }"));
    document.setHtml(*source);

    // Written beside the target and renamed, so a failed run never leaves half a file.
    const QString target = args[2];
    const QString partial = target + QStringLiteral(".part");
    // Only a ".rtf" target gives rich text. Every other name is written as PDF.
    if (target.endsWith(QLatin1String(".rtf"))) {
        QFile rtf(partial);
        if (!rtf.open(QIODevice::WriteOnly) || rtf.write(WriteRtf(document)) < 0 || !rtf.flush()) {
            std::fprintf(stderr, "keyfort-docgen: cannot write %s\n", qPrintable(partial));
            return 1;
        }
    } else {
        QPdfWriter writer(partial);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(20, 18, 20, 18), QPageLayout::Millimeter);
        writer.setTitle(document.metaInformation(QTextDocument::DocumentTitle));
        writer.setCreator(QStringLiteral("Keyfort"));
        document.print(&writer);
    }
    // Printing reports no failure, so a missing or empty partial file is the only sign that
    // nothing was written.
    if (QFileInfo(partial).size() <= 0) {
        std::fprintf(stderr, "keyfort-docgen: nothing written to %s\n", qPrintable(partial));
        QFile::remove(partial);
        return 1;
    }
    // The old target is removed first, because QFile::rename does not replace an existing file.
    QFile::remove(target);
    if (!QFile::rename(partial, target)) {
        std::fprintf(stderr, "keyfort-docgen: cannot write %s\n", qPrintable(target));
        QFile::remove(partial);
        return 1;
    }
    return 0;
}
