/*
 * Helpers for the help documents: listing and loading the RTF files of a folder, choosing the
 * document for learning a new entry, deciding what a link inside a document may open, and cutting
 * the text shown for a search hit. ResolveHelpLink accepts only web addresses with a host and bare
 * document names that stay inside the help folder, and returns a Refused link for anything else.
 * HitContext works on one line and returns a window around the hit, cut at blanks where it can be.
 */
#include "gui/help/HelpDocuments.h"

#include "gui/common/LangRes.h"
#include "gui/help/RtfReader.h"
#include "platform/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>

namespace keyfort {

QStringList HelpDocumentFiles(const QString& folder)
{
    QStringList files;
    const QFileInfoList entries =
        QDir(folder).entryInfoList({QStringLiteral("*.rtf"), QStringLiteral("*.RTF")},
                                   QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    // A file that both patterns match is listed only once.
    for (const QFileInfo& entry : entries)
        if (!files.contains(entry.absoluteFilePath()))
            files += entry.absoluteFilePath();
    return files;
}

bool LoadHelpDocument(const QString& path, QTextDocument& document)
{
    QFile file(path);
    // Only a file that can't be opened makes this return false.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    ReadRtf(file.readAll(), document);
    return true;
}

QString LearnNewEntryDocument(bool englishOnly)
{
    const QString language = CurrentLanguage();
    // English, in any letter case, always uses the English document beside the program.
    if (!englishOnly && language.compare(QLatin1String("English"), Qt::CaseInsensitive) != 0) {
        const QString local =
            QDir(HelpFolder()).filePath(QStringLiteral("LearnNewEntry_%1.rtf").arg(language));
        // If the translated document is missing, the English one is used instead.
        if (QFileInfo::exists(local))
            return local;
    }
    return FileBesideProgram(QStringLiteral("HELP/LearnNewEntry_English.rtf"));
}

HelpLink ResolveHelpLink(const QString& linkText, const QString& helpFolder)
{
    QString text = linkText.trimmed();
    // Writers quote or bracket addresses in running text.
    static const QRegularExpression Brackets(QStringLiteral("^[<\"'(\\[]+|[>\"')\\].,;:]+$"));
    // Example: a link written as "<...>" followed by a full stop loses the leading "<" and the
    // trailing ">." in a single pass.
    text.remove(Brackets);
    if (text.isEmpty())
        return {};
    const QString lower = text.toLower();
    if (lower.startsWith(QLatin1String("www.")))
        text.prepend(QLatin1String("https://"));
    const QUrl url(text, QUrl::StrictMode);
    // StrictMode rejects text holding characters a URL may not contain; any scheme other than http
    // and https, or a web link without a host, falls through to the document check.
    if (url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
        !url.host().isEmpty())
        return {HelpLink::Kind::Web, url.toString(QUrl::FullyEncoded)};

    // Another help document: a bare file name inside the help folder, with or
    // without its extension; "#place" after it is ignored.
    QString name = text.section(QLatin1Char('#'), 0, 0);
    // A file: URL is refused outright rather than being treated as a name.
    if (name.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return {};
    // With no separators and no "." or "..", the name can only point at a file directly inside the
    // folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name == QLatin1String("..") || name == QLatin1String("."))
        return {};
    if (!name.endsWith(QLatin1String(".rtf"), Qt::CaseInsensitive))
        name += QLatin1String(".rtf");
    const QDir folder(helpFolder);
    const QFileInfo document(folder.filePath(name));
    // A missing file, or a name that isn't a regular file, is refused.
    if (!document.isFile())
        return {};
    // A link that leaves the folder through a symbolic link is refused as well.
    const QString canonicalFolder = QFileInfo(helpFolder).canonicalFilePath();
    const QString canonical = document.canonicalFilePath();
    // The canonical folder is empty when the folder doesn't exist, so that case is refused too.
    if (canonicalFolder.isEmpty() || QFileInfo(canonical).absolutePath() != canonicalFolder)
        return {};
    // The returned path is the absolute one, not the canonical one.
    return {HelpLink::Kind::Document, document.absoluteFilePath()};
}

QString HitContext(const QString& line, int hitStart, int hitLength)
{
    // Out-of-range input is clamped, so the result is always a part of line.
    hitStart = std::clamp(hitStart, 0, int(line.size()));
    hitLength = std::clamp(hitLength, 0, int(line.size()) - hitStart);
    int from = 0;
    // Example: for a hit at 50 the search for a blank starts at 20; a blank at 24 starts the text
    // at 25, and with no blank before the hit the text is cut at 20.
    if (hitStart > 30) {
        const int blank = line.indexOf(QLatin1Char(' '), hitStart - 30);
        from = blank >= 0 && blank < hitStart ? blank + 1 : hitStart - 30;
    }
    int to = int(line.size());
    const int hitEnd = hitStart + hitLength;
    // Example: in a 200-character line with the hit from 50 to 55, more than 60 characters follow,
    // so the text ends at the last blank at or before 115 if that blank lies past the hit, and at
    // 115 otherwise.
    if (to - hitEnd > 60) {
        const int blank = line.lastIndexOf(QLatin1Char(' '), hitEnd + 60);
        to = blank >= hitEnd ? blank : hitEnd + 60;
    }
    return line.mid(from, to - from).trimmed();
}

} // namespace keyfort
