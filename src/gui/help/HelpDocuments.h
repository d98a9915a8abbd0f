#pragma once

#include <QString>
#include <QStringList>

class QTextDocument;

namespace keyfort {

// The help documents beside the program: HELP/*.rtf, and HELP/<language>/*.rtf
// for a language other than English (HelpFolder, LangRes.h).

// The "*.rtf" files of a folder, sorted by name (full paths).
QStringList HelpDocumentFiles(const QString& folder);

// Reads a help document file into document; false when it cannot be read.
bool LoadHelpDocument(const QString& path, QTextDocument& document);

// The document the entry editor's Help button shows while learning:
// LearnNewEntry_<language>.rtf in the language's help folder when that exists
// and englishOnly is not set, else HELP/LearnNewEntry_English.rtf beside the
// program (which may be missing).
QString LearnNewEntryDocument(bool englishOnly);

// What a link in a help document opens. Only web addresses (http, https, or a
// bare "www." name) and other help documents of the help folder are opened; a
// program, a script or any other file is refused, so a document can never
// start anything.
struct HelpLink
{
    enum class Kind
    {
        Web,
        Document,
        Refused
    };
    Kind kind = Kind::Refused;
    QString target; // the address, or the document's path
};
HelpLink ResolveHelpLink(const QString& linkText, const QString& helpFolder);

// The line of the search-all list for a hit inside a line of text: from the
// line's start, or from the first blank after the point 30 characters before the
// hit when the line starts further back, to the line's end, or to the last blank
// within 60 characters after the hit; trimmed.
QString HitContext(const QString& line, int hitStart, int hitLength);

} // namespace keyfort
