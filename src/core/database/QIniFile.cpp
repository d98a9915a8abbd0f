/*
 * Holds a database document in memory as a list of sections, each a list of "name=value" lines,
 * found through hash indexes that are built on first lookup and compared with SameName. LoadValues
 * reads the file: it checks the password on the first bytes, decrypts and parses the text piece by
 * piece, and records whether the text was cut short. Every saving operation runs through
 * SaveChange, which journals each change to lines and sections, calls UpdateFile, and rolls the
 * document back when any step throws. When the file is encrypted and its text is kept, UpdateFile
 * rewrites the kept text and content only from the first changed byte.
 */
#include "core/database/QIniFile.h"

#include "core/common/DebugTrace.h"
#include "core/common/KeyfortError.h"
#include "core/common/Utils.h"
#include "core/crypto/TwoFishEncrypt.h"
#include "core/database/AtomicFile.h"
#include "core/database/DelimitedList.h"
#include "core/database/EntryRecord.h"
#include "core/database/FileFormat.h"
#include "core/database/NameKey.h"

#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace keyfort {

namespace {

constexpr QByteArrayView MainSection = "Main";
constexpr QByteArrayView FileVersionKey = "FileVersion";
constexpr QByteArrayView TabsKey = "Tabs";
constexpr QByteArrayView CurrentVersion = "3.0";
constexpr QByteArrayView Version20 = "2.0";

bool HasLineBreakOrNul(QByteArrayView text)
{
    for (const char c : text) {
        if (c == '\r' || c == '\n' || c == '\0')
            return true;
    }
    return false;
}

QString Shown(QByteArrayView name)
{
    return QString::fromUtf8(name);
}

[[noreturn]] void Refuse(const QString& message)
{
    throw InvalidValueError(message.toStdString());
}

// Takes one iterator out of the bucket for its hash and drops a bucket that becomes empty, so
// lookups never scan empty vectors.
template <typename Bucket, typename It> void RemoveFromBucket(Bucket& index, std::size_t hash, It it)
{
    const auto found = index.find(hash);
    if (found == index.end())
        return;
    auto& entries = found->second;
    entries.erase(std::find(entries.begin(), entries.end(), it));
    if (entries.empty())
        index.erase(found);
}

} // namespace

// One journal record per change in memory. The iterators stay usable because removed lines and
// sections are spliced into m_removedLines and m_removedSections instead of being erased.
struct TQMemIniFile::Undo
{
    enum class Kind
    {
        ReplaceLine,
        AppendLine,
        RemoveLine,
        AddSection,
        RemoveSection
    };
    Kind kind;
    SectionIt section;
    LineIt line{};
    LineIt nextLine{};
    SectionIt nextSection{};
    QByteArray oldText{};
    // -1 is the length of a line without "=", which is never indexed or found as a key.
    qsizetype oldNameLength = -1;
};

// ---------------------------------------------------------------- construction

TQMemIniFile::TQMemIniFile(QString fileName, SecureBytes password, OpenMode mode, FileOps* ops)
    : TCustomIniFile(std::move(fileName)), m_password(std::move(password)), m_mode(mode), m_ops(ops)
{
    if (m_mode != OpenMode::Replace && !m_fileName.isEmpty() && QFileInfo::exists(m_fileName)) {
        // With a wrong password, LoadValues leaves the document empty, so the version reads empty,
        // no conversion runs, and IsValid is false.
        LoadValues();
        const QByteArray version = GetFileVersion();
        // Traces at most 32 bytes of the version.
        TraceLine("VerStr=" + version.left(32));
        // A "2.0" document is converted and saved only in Normal mode and when undamaged.
        // Otherwise the conversion stays in memory.
        if (version == Version20) {
            // A damaged file is converted in memory only: it is not saved over unasked.
            if (m_mode == OpenMode::Normal && m_damage == TextDamage::None)
                MigrateFrom20();
            else
                ConvertFrom20();
        }
    } else if (m_mode == OpenMode::ReadOnly) {
        // Read-only never creates a file.
        throw FileError(QStringLiteral("Cannot open the database \"%1\": the file does not exist")
                            .arg(m_fileName)
                            .toStdString());
    } else {
        // Reached for Replace, or when the file is missing in Normal mode. InitNew saves the new
        // document at once.
        InitNew();
    }
}

TQMemIniFile::~TQMemIniFile() = default;

std::unique_ptr<TQMemIniFile> TQMemIniFile::Reopened() const
{
    // Reading again never starts a new database: not for a document that
    // replaced its file, nor when the file has gone meanwhile.
    if (!QFileInfo::exists(m_fileName))
        throw FileError(QStringLiteral("Cannot read the database \"%1\" again: the file does not exist")
                            .arg(m_fileName)
                            .toStdString());
    // A Replace document reopens as Normal. Opening it as Replace again would skip LoadValues and
    // write a new database over the file.
    const OpenMode mode = m_mode == OpenMode::Replace ? OpenMode::Normal : m_mode;
    return std::make_unique<TQMemIniFile>(m_fileName, m_password, mode, m_ops);
}

// ---------------------------------------------------------------- checks

void TQMemIniFile::CheckSectionName(QByteArrayView section)
{
    // Every line read back ends at CR or LF, and SetText cuts the text at its first NUL, so such a
    // name could not survive a save.
    if (HasLineBreakOrNul(section))
        Refuse(QStringLiteral("The group or section name \"%1\" cannot hold a line break or a NUL character.")
                   .arg(Shown(section).simplified()));
}

void TQMemIniFile::CheckKeyName(QByteArrayView name)
{
    if (HasLineBreakOrNul(name))
        Refuse(QStringLiteral("The name \"%1\" cannot hold a line break or a NUL character.")
                   .arg(Shown(name).simplified()));
    // ParseLine ends a name at the first "=", so "a=b" would read back as the name "a".
    if (name.contains('='))
        Refuse(QStringLiteral("The name \"%1\" cannot hold the character \"=\".").arg(Shown(name)));
    // ParseLine drops lines starting with ";" as comments, so the entry would vanish on the next
    // read.
    if (name.startsWith(';'))
        Refuse(QStringLiteral("The name \"%1\" cannot begin with \";\".").arg(Shown(name)));
}

void TQMemIniFile::CheckEntryName(QByteArrayView entry)
{
    CheckKeyName(entry);
}

// The same reasons apply to values: a line break would split the line, and a NUL would end the
// text.
void TQMemIniFile::CheckValue(QByteArrayView value)
{
    // The value itself is never shown: it may be a password.
    if (HasLineBreakOrNul(value))
        Refuse(QStringLiteral("A value cannot hold a line break or a NUL character."));
}

// ---------------------------------------------------------------- index

void TQMemIniFile::IndexSections() const
{
    // Rebuilds the whole section index. Sections with the same hash share one bucket in list
    // order.
    m_sectionIndex.clear();
    // The index stores mutable iterators while this method is const.
    auto& sections = const_cast<Sections&>(m_sections);
    for (auto it = sections.begin(); it != sections.end(); ++it)
        m_sectionIndex[NameHash(it->name)].push_back(it);
    m_sectionsIndexed = true;
}

void TQMemIniFile::IndexSection(const Section& section) const
{
    // Only lines with "=" are indexed, so FindLine never returns a line without a name.
    section.index.clear();
    section.index.reserve(section.lines.size());
    auto& lines = const_cast<Lines&>(section.lines);
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        if (it->nameLength >= 0)
            section.index[NameHash(it->name())].push_back(it);
    }
    section.indexed = true;
}

TQMemIniFile::SectionIt TQMemIniFile::FindSection(QByteArrayView name) const
{
    auto& sections = const_cast<Sections&>(m_sections);
    // The index is built on first use and after Rollback.
    if (!m_sectionsIndexed)
        IndexSections();
    const auto found = m_sectionIndex.find(NameHash(name));
    if (found != m_sectionIndex.end()) {
        // Different names can share a hash, so each bucket candidate is confirmed with SameName.
        // The first match in bucket order wins, which is list order when the bucket was built by
        // IndexSections.
        for (const SectionIt it : found->second) {
            if (SameName(it->name, name))
                return it;
        }
    }
    return sections.end();
}

TQMemIniFile::LineIt TQMemIniFile::FindLine(const Section& section, QByteArrayView name) const
{
    auto& lines = const_cast<Lines&>(section.lines);
    if (!section.indexed)
        IndexSection(section);
    const auto found = section.index.find(NameHash(name));
    if (found != section.index.end()) {
        for (const LineIt it : found->second) {
            if (SameName(it->name(), name))
                return it;
        }
    }
    return lines.end();
}

// ---------------------------------------------------------------- changes in memory

TQMemIniFile::SectionIt TQMemIniFile::AppendSection(QByteArray name)
{
    // Appended even when a section of the same name exists. FindSection keeps returning the
    // earlier one.
    m_sections.push_back(Section{std::move(name), {}, {}, false});
    const SectionIt it = std::prev(m_sections.end());
    // An index that is not built yet is left alone, because the next lookup builds it from the
    // list.
    if (m_sectionsIndexed)
        m_sectionIndex[NameHash(it->name)].push_back(it);
    if (m_journal)
        m_journal->push_back(Undo{Undo::Kind::AddSection, it});
    return it;
}

void TQMemIniFile::AppendLine(SectionIt section, QByteArray text, qsizetype nameLength)
{
    section->lines.emplace_back(std::move(text), nameLength);
    const LineIt it = std::prev(section->lines.end());
    // Unnamed lines and sections whose index is not built get no index entry.
    if (section->indexed && nameLength >= 0)
        section->index[NameHash(it->name())].push_back(it);
    if (m_journal) {
        Undo undo{Undo::Kind::AppendLine, section};
        undo.line = it;
        m_journal->push_back(std::move(undo));
    }
}

void TQMemIniFile::RemoveLine(SectionIt section, LineIt line)
{
    // The line leaves its bucket first, while its text still gives its hash.
    if (section->indexed && line->nameLength >= 0)
        RemoveFromBucket(section->index, NameHash(line->name()), line);
    if (m_journal) {
        Undo undo{Undo::Kind::RemoveLine, section};
        undo.line = line;
        // The next line is recorded before the splice, so Rollback can put the line back at its
        // place.
        undo.nextLine = std::next(line);
        m_removedLines.splice(m_removedLines.end(), section->lines, line);
        m_journal->push_back(std::move(undo));
    } else {
        // Outside a journal there is nothing to undo, so the node is freed.
        section->lines.erase(line);
    }
}

void TQMemIniFile::Rollback()
{
    // Undone newest first, so each record sees the document as it stood right after its own
    // change.
    for (auto undo = m_journal->rbegin(); undo != m_journal->rend(); ++undo) {
        switch (undo->kind) {
        case Undo::Kind::ReplaceLine:
            // The text that failed to save is wiped before the old text returns.
            SecureWipe(undo->line->text);
            undo->line->text = std::move(undo->oldText);
            undo->line->nameLength = undo->oldNameLength;
            break;
        case Undo::Kind::AppendLine:
            undo->section->lines.erase(undo->line);
            break;
        case Undo::Kind::RemoveLine:
            // Put back before the line that followed it. Later changes to that neighbour were
            // undone first.
            undo->section->lines.splice(undo->nextLine, m_removedLines, undo->line);
            break;
        case Undo::Kind::AddSection:
            m_sections.erase(undo->section);
            break;
        case Undo::Kind::RemoveSection:
            m_sections.splice(undo->nextSection, m_removedSections, undo->section);
            break;
        }
    }
    // Restored nodes may stand anywhere: rebuild the indexes when next needed.
    m_sectionsIndexed = false;
    m_sectionIndex.clear();
    for (Section& section : m_sections) {
        section.indexed = false;
        section.index.clear();
    }
}

// Runs a change and saves; a failure at any point leaves the document as it was.
template <typename Change> void TQMemIniFile::SaveChange(Change&& change)
{
    // A change nested in another joins the outer journal, and only the outermost call saves.
    if (m_journal) { // already inside a saving change
        change();
        return;
    }
    std::vector<Undo> journal;
    m_journal = &journal;
    try {
        change();
        // UpdateFile runs inside the try block, so a failed write rolls back the memory too and
        // the document keeps matching the file.
        UpdateFile();
    } catch (...) {
        Rollback();
        m_journal = nullptr;
        // Rollback has spliced back the nodes it needed. Whatever remains in these lists is freed.
        m_removedLines.clear();
        m_removedSections.clear();
        throw;
    }
    m_journal = nullptr;
    m_removedLines.clear();
    m_removedSections.clear();
}

void TQMemIniFile::SaveChanges(const std::function<void()>& change)
{
    SaveChange(change);
}

// ---------------------------------------------------------------- the sectioned store

QByteArray TQMemIniFile::ReadString(QByteArrayView section, QByteArrayView name,
                                    QByteArrayView defaultValue) const
{
    const SectionIt s = FindSection(section);
    if (s == m_sections.end())
        return defaultValue.toByteArray();
    const LineIt line = FindLine(*s, name);
    if (line == s->lines.end())
        return defaultValue.toByteArray();
    // FindLine returns only named lines, so nameLength is at least 0 and the value starts after
    // the "=".
    return line->text.sliced(line->nameLength + 1);
}

bool TQMemIniFile::SectionExists(QByteArrayView section) const
{
    return FindSection(section) != m_sections.end();
}

bool TQMemIniFile::ValueExists(QByteArrayView section, QByteArrayView name) const
{
    const SectionIt s = FindSection(section);
    return s != m_sections.end() && FindLine(*s, name) != s->lines.end();
}

void TQMemIniFile::WriteString(QByteArrayView section, QByteArrayView name, QByteArrayView value)
{
    CheckSectionName(section);
    CheckKeyName(name);
    CheckValue(value);
    // The line would start with "[" and end with "]", and ParseLine would read it as a header. For
    // example, name "[x" with value "y]" gives "[x=y]", which reads back as a section named "x=y".
    if (name.startsWith('[') && (value.isEmpty() ? name.endsWith(']') : value.endsWith(']')))
        Refuse(QStringLiteral("The name \"%1\" with this value would read back as a section header.")
                   .arg(Shown(name)));

    QByteArray text;
    text.reserve(name.size() + 1 + value.size());
    text.append(name).append('=').append(value);

    SectionIt s = FindSection(section);
    // A missing section is created at the end of the document.
    if (s == m_sections.end())
        s = AppendSection(section.toByteArray());
    const LineIt line = FindLine(*s, name);
    if (line == s->lines.end()) {
        AppendLine(s, std::move(text), name.size());
        return;
    }
    // An existing key keeps its place in the section.
    ReplaceLine(s, line, std::move(text), name.size());
}

void TQMemIniFile::ReplaceLine(SectionIt section, LineIt line, QByteArray text, qsizetype nameLength)
{
    if (m_journal) {
        Undo undo{Undo::Kind::ReplaceLine, section};
        undo.line = line;
        // The old text moves into the journal for Rollback. Outside a journal it is wiped instead.
        undo.oldText = std::move(line->text);
        undo.oldNameLength = line->nameLength;
        m_journal->push_back(std::move(undo));
    } else {
        SecureWipe(line->text);
    }
    line->text = std::move(text);
    line->nameLength = nameLength;
}

void TQMemIniFile::ReadSection(QByteArrayView section, QByteArrayList& target) const
{
    target.clear();
    const SectionIt s = FindSection(section);
    if (s == m_sections.end())
        return;
    target.reserve(static_cast<qsizetype>(s->lines.size()));
    // Gives one name per line of the section, in file order.
    for (const Line& line : s->lines)
        target.append(line.name().toByteArray());
}

void TQMemIniFile::ReadSections(QByteArrayList& target) const
{
    target.clear();
    target.reserve(static_cast<qsizetype>(m_sections.size()));
    for (const Section& section : m_sections)
        target.append(section.name);
}

void TQMemIniFile::ReadSectionValues(QByteArrayView section, QByteArrayList& target) const
{
    target.clear();
    const SectionIt s = FindSection(section);
    if (s == m_sections.end())
        return;
    target.reserve(static_cast<qsizetype>(s->lines.size()));
    // Gives the whole "name=value" texts, not only the values.
    for (const Line& line : s->lines)
        target.append(line.text);
}

void TQMemIniFile::EraseSection(QByteArrayView section)
{
    const SectionIt s = FindSection(section);
    if (s == m_sections.end())
        return;
    // FindSection has just built the index, so the section is in its bucket.
    RemoveFromBucket(m_sectionIndex, NameHash(s->name), s);
    if (m_journal) {
        Undo undo{Undo::Kind::RemoveSection, s};
        undo.nextSection = std::next(s);
        // Spliced aside and not erased, so Rollback can put it back before the section that
        // followed it.
        m_removedSections.splice(m_removedSections.end(), m_sections, s);
        m_journal->push_back(std::move(undo));
    } else {
        m_sections.erase(s);
    }
}

void TQMemIniFile::DeleteKey(QByteArrayView section, QByteArrayView name)
{
    const SectionIt s = FindSection(section);
    if (s == m_sections.end())
        return;
    const LineIt line = FindLine(*s, name);
    if (line != s->lines.end())
        RemoveLine(s, line);
}

void TQMemIniFile::UpdateFile()
{
    // Every saving method ends up here, so read-only mode refuses all of them.
    if (m_mode == OpenMode::ReadOnly)
        throw FileError(QStringLiteral("Cannot save the database \"%1\": it was opened for reading only")
                            .arg(m_fileName)
                            .toStdString());
    // Saving a damaged text would make the lost part permanent. KeepDamagedCopy clears the damage
    // flag and so allows saving again.
    if (m_damage != TextDamage::None)
        throw DamagedDatabaseError((Damage() + QStringLiteral(" Nothing was saved.")).toStdString());
    SaveOptions options;
    // The stamp of the last read or save is passed on as the expected state of the file.
    options.expected = m_stamp;
    options.ops = m_ops;
    // The whole file is written when it is not encrypted, when no text is kept, when the password
    // has changed, or when the kept content is not the encrypted form of a text of the kept text's
    // size.
    if (!m_encrypted || !m_fileText || m_filePassword != m_password ||
        !IsEncryptedContentOf(m_fileContent.view(), m_fileText->size())) {
        SecureBytes text = DocumentText();
        SecureBytes content = EncodeFileText(text.view(), m_encrypted, m_password.view());
        m_stamp = SaveFileAtomically(m_fileName, content.view(), options);
        // The content and text are kept only after the save succeeded, so a failed save leaves the
        // kept ones matching the file.
        KeepFile(std::move(content), std::move(text));
        return;
    }
    // The kept text and content become the new ones from their first changed
    // byte on; the file's bytes before it stay as they are. A failed save puts
    // back what they replaced.
    TextOver over = WriteDocumentTextOver(*m_fileText);
    // EncryptOverContent returns HeaderSize + same, at least 6, so from stays 0 exactly when
    // encryption did not finish.
    qsizetype from = 0;
    try {
        from = EncryptOverContent(m_fileText->view(), m_password.view(), over.same, m_fileContent);
        m_stamp = SaveFileAtomically(m_fileName, m_fileContent.view(), options);
    } catch (...) {
        // The kept text is put back first, because RestoreFileContent re-encrypts from that
        // restored text.
        PutTextBack(*m_fileText, std::move(over));
        if (from > 0)
            RestoreFileContent(m_fileContent, m_fileText->view(), m_password.view(), from);
        throw;
    }
}

void TQMemIniFile::KeepFile(SecureBytes content, std::optional<SecureBytes> text)
{
    // m_filePassword records the password the content was made with. UpdateFile compares it to
    // decide whether the partial rewrite is allowed.
    m_fileContent = std::move(content);
    m_fileText = std::move(text);
    m_filePassword = m_password;
}

const SecureBytes& TQMemIniFile::FileText() const
{
    // DecryptAndParse keeps no text when a NUL stopped it, so the text is decoded here on first
    // request.
    if (!m_fileText) // a NUL ended the reading: the rest is decrypted now
        m_fileText = DecodeFileText(m_fileContent.view(), m_filePassword.view());
    return *m_fileText;
}

bool TQMemIniFile::ChangedOnDisk() const
{
    // Without a stamp the file was never read or saved here, and a vanished file is not reported
    // as changed.
    if (!m_stamp || !QFileInfo::exists(m_fileName))
        return false;
    return !IsSameVersion(*m_stamp, m_fileName);
}

QString TQMemIniFile::Damage() const
{
    switch (m_damage) {
    case TextDamage::None:
        return {};
    case TextDamage::EndsInsideLine:
        return QStringLiteral(
            "The database appears damaged: it ends inside an entry. Only what comes before "
            "the damage could be read, and it is opened for reading, so that saving does not "
            "make the loss permanent.");
    case TextDamage::EndsInsideGroup:
        return QStringLiteral("The database appears damaged: it ends inside a group, without the empty line "
                              "that closes every saved database. Only what comes before the damage could be "
                              "read, and it is opened for reading, so that saving does not make the loss "
                              "permanent.");
    }
    return {};
}

QString TQMemIniFile::KeepDamagedCopy()
{
    if (m_damage == TextDamage::None)
        return {};
    // Links are resolved so that the copy lies next to the real file.
    const QString source = ResolveLinks(m_fileName);
    QString copy = source + QStringLiteral(".damaged");
    // Takes the first free name: ".damaged", then ".damaged-2", ".damaged-3" and so on. A dangling
    // link also counts as taken.
    for (int n = 2; QFileInfo::exists(copy) || QFileInfo(copy).isSymLink(); ++n)
        copy = source + QStringLiteral(".damaged-%1").arg(n);
    // The raw bytes are copied as they are on disk, up to MaxDatabaseSize.
    QByteArray content = ReadWholeFile(source, nullptr, MaxDatabaseSize);
    SaveOptions options;
    options.privateFile = true;
    options.ops = m_ops;
    SaveFileAtomically(copy, content, options);
    SecureWipe(content);
    TraceLine("KeepDamagedCopy: the damaged file was kept");
    // Once the copy exists, saving is allowed again.
    m_damage = TextDamage::None;
    return copy;
}

void TQMemIniFile::ChangePassword(SecureBytes password)
{
    // With the new password in place, UpdateFile finds it differs from m_filePassword and writes
    // the whole file. A failure brings the old password back.
    SecureBytes old = std::exchange(m_password, std::move(password));
    try {
        UpdateFile();
    } catch (...) {
        m_password = std::move(old);
        throw;
    }
}

// ---------------------------------------------------------------- whole document

void TQMemIniFile::Clear()
{
    // Each section's own index goes with its section.
    m_sections.clear();
    m_sectionIndex.clear();
    m_sectionsIndexed = false;
}

void TQMemIniFile::AddSection(QByteArrayView name)
{
    CheckSectionName(name);
    AppendSection(name.toByteArray());
}

void TQMemIniFile::GetStrings(QByteArrayList& target) const
{
    QByteArrayList lines;
    for (const Section& section : m_sections) {
        // Lays out the same lines as the document text, without line ends: a header, the section's
        // lines and an empty line per section.
        lines.append('[' + section.name + ']');
        for (const Line& line : section.lines)
            lines.append(line.text);
        lines.append(QByteArray());
    }
    target = std::move(lines);
}

template <typename Visit> void TQMemIniFile::VisitDocumentText(Visit&& visit) const
{
    // The visitor returns false to stop. A section "Main" with the line "A=1" gives
    // "[Main]\r\nA=1\r\n\r\n".
    static constexpr QByteArrayView LineEnd = "\r\n";
    for (const Section& section : m_sections) {
        if (!visit(QByteArrayView("[")) || !visit(QByteArrayView(section.name)) ||
            !visit(QByteArrayView("]\r\n")))
            return;
        for (const Line& line : section.lines)
            if (!visit(QByteArrayView(line.text)) || !visit(LineEnd))
                return;
        if (!visit(LineEnd))
            return;
    }
}

qsizetype TQMemIniFile::DocumentTextSize() const
{
    qsizetype size = 0;
    // Sums the pieces without building the text.
    VisitDocumentText([&](QByteArrayView piece) {
        size += piece.size();
        return true;
    });
    return size;
}

SecureBytes TQMemIniFile::DocumentText() const
{
    // Reserved exactly, so no copy of the text is left behind by a reallocation.
    QByteArray text;
    text.reserve(DocumentTextSize());
    VisitDocumentText([&](QByteArrayView piece) {
        text.append(piece);
        return true;
    });
    // The buffer is adopted without a copy.
    return SecureBytes::adopt(std::move(text));
}

TQMemIniFile::TextOver TQMemIniFile::WriteDocumentTextOver(SecureBytes& previous) const
{
    // The new text's size, taken before the kept text is touched.
    const qsizetype size = DocumentTextSize();
    TextOver over;
    // Advances over.same through the new text's pieces for as long as they match the kept text,
    // and stops at the first piece that differs. For a kept text "[M]\r\nA=1\r\n\r\n" and a new
    // line "A=2", the header pieces match 5 bytes, and "A=2" adds 2 more, giving 7.
    VisitDocumentText([&](QByteArrayView piece) {
        const qsizetype common = CommonStart(piece, previous.view().sliced(over.same));
        over.same += common;
        return common == piece.size();
    });
    // The kept bytes from the first difference on are saved, so PutTextBack can restore them.
    over.replaced = SecureBytes(previous.view().sliced(over.same));
    previous.resize(size); // a larger text moves to a larger buffer, the old one wiped
    qsizetype at = 0;
    char* out = previous.data();
    // The second pass writes only bytes at or after over.same. skip is the part of a piece that
    // lies before that point.
    VisitDocumentText([&](QByteArrayView piece) {
        const qsizetype end = at + piece.size();
        if (end > over.same) {
            const qsizetype skip = std::max<qsizetype>(0, over.same - at);
            std::memcpy(out + at + skip, piece.data() + skip, std::size_t(piece.size() - skip));
        }
        at = end;
        return true;
    });
    return over;
}

void TQMemIniFile::PutTextBack(SecureBytes& text, TextOver over) noexcept
{
    // Within the buffer's room (it held the longer of both texts): no allocation.
    text.resize(over.same + over.replaced.size());
    std::memcpy(text.data() + over.same, over.replaced.constData(), std::size_t(over.replaced.size()));
}

void TQMemIniFile::ParseLine(QByteArrayView line, SectionIt& current)
{
    // Blank and ";" lines are not kept, so a save writes no comment lines.
    if (line.isEmpty() || line.front() == ';')
        return;
    // Every header opens a new section, even when its name repeats an earlier one.
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
        current = AppendSection(line.sliced(1, line.size() - 2).toByteArray());
        return;
    }
    // Lines before the first header belong to no section and are dropped.
    if (current == m_sections.end())
        return;
    // The name ends at the first "=". A line without one gets -1 and is never found as a key.
    const void* equals = std::memchr(line.data(), '=', static_cast<size_t>(line.size()));
    AppendLine(current, line.toByteArray(),
               equals ? static_cast<const char*>(equals) - line.data() : qsizetype(-1));
}

void TQMemIniFile::SetStrings(const QByteArrayList& lines)
{
    // Rebuilds the document from the lines, which are already split.
    Clear();
    SectionIt current = m_sections.end();
    for (const QByteArray& line : lines)
        ParseLine(line, current);
}

void TQMemIniFile::ParseText(QByteArrayView text, SectionIt& current)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        // Lines end at LF, CR or CR LF: find the LF, then an earlier CR in the line.
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* stop = lf ? lf : end;
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(stop - p)));
        if (cr) {
            ParseLine(QByteArrayView(p, cr - p), current);
            // A CR directly followed by LF ends one line, not two.
            p = (cr + 1 < end && cr[1] == '\n') ? cr + 2 : cr + 1;
        } else {
            ParseLine(QByteArrayView(p, stop - p), current);
            p = lf ? lf + 1 : end;
        }
    }
}

void TQMemIniFile::SetText(QByteArrayView text)
{
    Clear();
    // Text after a NUL is ignored, as with a wrong password.
    if (const void* nul = std::memchr(text.data(), '\0', static_cast<size_t>(text.size())))
        text = text.first(static_cast<const char*>(nul) - text.data());
    SectionIt current = m_sections.end();
    ParseText(text, current);
}

std::optional<SecureBytes> TQMemIniFile::DecryptAndParse(QByteArrayView cipherText)
{
    // The lines are read while the rest is still being decrypted; a piece is
    // read up to its last line break, the rest waits for the next piece. The
    // result is that of SetText on the whole decrypted text.
    Clear();
    SectionIt current = m_sections.end();
    // Everything before parsed has already been turned into lines.
    qsizetype parsed = 0;  // bytes read as lines
    qsizetype scanned = 0; // bytes known to hold no NUL
    bool whole = true;
    // The callback receives all plaintext decrypted so far. Returning false stops the decryption.
    SecureBytes plain = DecryptTextStreaming(m_password.view(), cipherText, [&](QByteArrayView plain) {
        const QByteArrayView fresh = plain.sliced(scanned);
        // Only the newly decrypted bytes are searched for a NUL.
        if (const void* nul = std::memchr(fresh.data(), '\0', static_cast<size_t>(fresh.size()))) {
            // A NUL ends the text (and a wrong password gives one at once).
            const qsizetype end = scanned + (static_cast<const char*>(nul) - fresh.data());
            ParseText(plain.sliced(parsed, end - parsed), current);
            // The damage is judged on the text before the NUL, the same text SetText would read.
            m_damage = DamageOfText(plain.first(end));
            // No text is returned, so FileText decodes the whole file later.
            whole = false;
            return false;
        }
        scanned = plain.size();
        qsizetype end = plain.size();
        // The damage is judged once the plaintext has reached the ciphertext's length.
        if (end == cipherText.size())
            m_damage = DamageOfText(plain);
        if (end < cipherText.size()) {
            const qsizetype lastLf = fresh.lastIndexOf('\n');
            // Without a line feed in the new bytes, nothing is parsed yet. This keeps a line, or a
            // CR waiting for its LF, from being split between pieces.
            if (lastLf < 0)
                return true;
            // Converts the position of the last line feed in the new bytes to a position in the
            // whole text. With 100 bytes decrypted, the last 40 new, and the line feed at 30 among
            // them, end is 100 - 40 + 30 + 1 = 91.
            end = plain.size() - fresh.size() + lastLf + 1;
        }
        ParseText(plain.sliced(parsed, end - parsed), current);
        parsed = end;
        return true;
    });
    if (!whole)
        return std::nullopt;
    // The whole plaintext becomes the kept text for partial saves.
    return plain;
}

void TQMemIniFile::LoadValues()
{
    // With no file there is nothing to read: the document is empty, there is no stamp, and nothing
    // is kept.
    if (m_fileName.isEmpty() || !QFileInfo::exists(m_fileName)) {
        Clear();
        m_stamp.reset();
        KeepFile({}, std::nullopt);
        return;
    }
    m_damage = TextDamage::None;
    // A wrong password (or a file that is no database) shows in the first bytes:
    // the rest of a large file is then never read nor decrypted.
    const QByteArray start = ReadFileStart(m_fileName, HeaderSize + PasswordCheckSize, MaxDatabaseSize);
    if (QByteArrayView(start).startsWith(CurrentHeader)) {
        const QByteArrayView cipher = QByteArrayView(start).sliced(HeaderSize);
        const SecureBytes plain = DecryptText(m_password.view(), cipher);
        // The start counts as whole when the file is shorter than the check size. A wrong password
        // leaves an empty document with no stamp, so IsValid is false.
        if (!IsPlausibleDocumentStart(plain.view(), start.size() < HeaderSize + PasswordCheckSize)) {
            Clear();
            m_stamp.reset();
            KeepFile({}, std::nullopt);
            return;
        }
    }
    FileStamp stamp;
    // A plain file is its own text: wiped with the rest.
    SecureBytes content = SecureBytes::adopt(ReadWholeFile(m_fileName, &stamp, MaxDatabaseSize));
    std::optional<SecureBytes> text;
    if (content.view().startsWith(CurrentHeader)) {
        text = DecryptAndParse(content.view().sliced(HeaderSize));
        m_stamp = stamp;
        // Text without a FileVersion means a wrong password whose first bytes looked plausible,
        // not a damaged file.
        if (!IsValid())
            m_damage = TextDamage::None; // a wrong password, not a damaged file
        KeepFile(std::move(content), std::move(text));
        return;
    }
    // Legacy and plain files are decoded whole.
    text = DecodeFileText(content.view(), m_password.view());
    SetText(text->view());
    m_stamp = stamp;
    if (IsValid()) {
        const QByteArrayView view = text->view();
        const void* nul = std::memchr(view.data(), '\0', static_cast<size_t>(view.size()));
        // The damage is judged only for a document that has a version, and only on the text up to
        // the first NUL, which is what SetText parsed.
        m_damage = DamageOfText(nul ? view.first(static_cast<const char*>(nul) - view.data()) : view);
    }
    KeepFile(std::move(content), std::move(text));
}

// ---------------------------------------------------------------- file versions

QByteArray TQMemIniFile::GetFileVersion() const
{
    return ReadString(MainSection, FileVersionKey, {});
}

bool TQMemIniFile::IsValid() const
{
    return !GetFileVersion().isEmpty();
}

void TQMemIniFile::InitNew()
{
    // On an empty document, GetGroups gives DefaultGroups. The new document is saved at once.
    SaveChange([this] {
        WriteString(MainSection, FileVersionKey, CurrentVersion);
        WriteString(MainSection, TabsKey, GetGroups());
    });
}

void TQMemIniFile::ConvertFrom20()
{
    // Only sections named in the Tabs list are converted.
    const QByteArray groups = ReadString(MainSection, TabsKey, {});
    const int count = ListCount(groups);
    // Without groups, nothing changes and the version stays "2.0".
    if (count == 0)
        return;
    // One stamp serves every converted record.
    const QByteArray stamp = FormatStamp();
    const QByteArrayList front = {stamp, QByteArray("*")};
    // A group listed twice, or two names that find the same section, is converted only once.
    std::unordered_set<const Section*> done;
    for (int i = 0; i < count; ++i) {
        const SectionIt s = FindSection(ListItem(groups, i));
        if (s == m_sections.end() || !done.insert(&*s).second)
            continue;
        for (LineIt line = s->lines.begin(); line != s->lines.end(); ++line) {
            if (line->nameLength < 0)
                continue; // not an entry
            const QByteArrayView record = QByteArrayView(line->text).sliced(line->nameLength + 1);
            // A record whose first item is already "*" is left as it is.
            if (ListItem(record, 0) == "*")
                continue;
            const QByteArray converted = ListPrepend(front, record);
            if (!ListIsReadable(converted)) {
                // Its texts leave no delimiter for the two new items: keep it as it was.
                TraceLine("MigrateFrom20: an entry record left unconverted");
                continue;
            }
            QByteArray text;
            text.reserve(line->nameLength + 1 + converted.size());
            text.append(line->name()).append('=').append(converted);
            // The name is unchanged, so its length is kept.
            ReplaceLine(s, line, std::move(text), line->nameLength);
        }
    }
    // Only a run that reaches this line marks the document as "3.0". Saving is left to the caller,
    // as in MigrateFrom20.
    WriteString(MainSection, FileVersionKey, CurrentVersion);
}

void TQMemIniFile::MigrateFrom20()
{
    // Nothing to convert means nothing to save.
    if (ListCount(ReadString(MainSection, TabsKey, {})) == 0)
        return;
    SaveChange([this] { ConvertFrom20(); });
}

// ---------------------------------------------------------------- groups and entries

QByteArray TQMemIniFile::GetGroups() const
{
    // A missing Tabs key gives DefaultGroups.
    return ReadString(MainSection, TabsKey, DefaultGroups);
}

void TQMemIniFile::SetGroups(QByteArrayView groups)
{
    CheckValue(groups);
    // The group list must leave a delimiter free to be read back as a list.
    if (!ListIsReadable(groups))
        Refuse(QStringLiteral("The group names together use every delimiter character; "
                              "rename a group to leave one of | ^ ! ~ @ # $ & * free."));
    SaveChange([&] { WriteString(MainSection, TabsKey, groups); });
}

void TQMemIniFile::WriteEntryRecord(QByteArrayView group, QByteArrayView entry, QByteArrayView record)
{
    // Refused names fail before any change or save.
    CheckSectionName(group);
    CheckEntryName(entry);
    CheckValue(record);
    SaveChange([&] { WriteString(group, entry, record); });
}

bool TQMemIniFile::MoveEntry(QByteArrayView group, QByteArrayView newGroup, QByteArrayView entry,
                             QByteArrayView newName)
{
    // The new group and name are checked before anything is moved.
    CheckSectionName(newGroup);
    CheckEntryName(newName);
    const SectionIt s = FindSection(group);
    // Returns false when the entry or its group does not exist.
    if (s == m_sections.end() || FindLine(*s, entry) == s->lines.end())
        return false; // nothing to move: never make an empty entry out of a missing one
    SaveChange([&] {
        // The record is read, deleted and written inside one save, so a failure puts the entry
        // back. An existing entry of newName in newGroup is replaced by WriteString.
        const QByteArray record = ReadString(group, entry, {});
        DeleteKey(group, entry);
        WriteString(newGroup, newName, record);
    });
    return true;
}

void TQMemIniFile::DeleteEntry(QByteArrayView group, QByteArrayView entry)
{
    // A missing entry changes nothing, but the file is still saved.
    SaveChange([&] { DeleteKey(group, entry); });
}

} // namespace keyfort
