#pragma once

#include "core/common/SecureBytes.h"
#include "core/database/AtomicFile.h"
#include "core/database/CustomIniFile.h"
#include "core/database/FileFormat.h"
#include "core/database/OpenMode.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace keyfort {

// The store under DatabaseSession (no one else uses it): ordered sections of name=value lines, loaded whole
// from the file and written back whole. Names compare ignoring letter case (the first match is the one found;
// later ones of the same name are kept and written back). Lookups go through an index, so no operation on one
// entry grows with the number of entries.
//
// Every operation that saves either succeeds completely or leaves both the file
// and the document as they were (the file is replaced atomically; the change in
// memory is undone when the save fails). Values that could not be read back
// (line breaks, NUL, "=" in a key name...) are refused with InvalidValueError
// before anything changes.
//
// A save refuses with FileChangedError when another program has saved the file
// since this document loaded or saved it: the other change is not overwritten.
class TQMemIniFile final : public TCustomIniFile
{
public:
    using OpenMode = keyfort::OpenMode;

    // ops: the system calls of a save (tests make them fail); null: the real ones.
    TQMemIniFile(QString fileName, SecureBytes password, OpenMode mode = OpenMode::Normal,
                 FileOps* ops = nullptr);
    ~TQMemIniFile() override;

    // The sectioned store.
    QByteArray ReadString(QByteArrayView section, QByteArrayView name,
                          QByteArrayView defaultValue) const override;
    void WriteString(QByteArrayView section, QByteArrayView name, QByteArrayView value) override;
    void ReadSection(QByteArrayView section, QByteArrayList& target) const override;
    void ReadSections(QByteArrayList& target) const override;
    void ReadSectionValues(QByteArrayView section, QByteArrayList& target) const override;
    void EraseSection(QByteArrayView section) override;
    void DeleteKey(QByteArrayView section, QByteArrayView name) override;
    void UpdateFile() override;

    // A new document of the same file, password, mode and system calls, read
    // from the file as it is now (a replacing document reads it as usual);
    // FileError when the file is gone.
    std::unique_ptr<TQMemIniFile> Reopened() const;

    // Another program has saved the file since this document loaded or saved it.
    bool ChangedOnDisk() const;

    // Why the loaded file looks damaged (cut short); empty when it looks whole.
    // A damaged database is never saved over (DamagedDatabaseError) until
    // KeepDamagedCopy was called.
    QString Damage() const;
    // Keeps the damaged file beside it ("NAME.damaged", or "NAME.damaged-2"...)
    // and from now on lets saves write the readable part in its place. Returns
    // the copy's path (empty when nothing is damaged). FileError when the copy
    // cannot be written; then saves stay refused.
    QString KeepDamagedCopy();

    bool SectionExists(QByteArrayView section) const;
    bool ValueExists(QByteArrayView section, QByteArrayView name) const;

    SecureBytes GetPassword() const { return m_password; }
    void SetPassword(SecureBytes password) { m_password = std::move(password); }
    // Sets the password and saves; on a failed save the old password stays.
    void ChangePassword(SecureBytes password);
    void SetEncrypted(bool encrypted) { m_encrypted = encrypted; }
    bool Encrypted() const { return m_encrypted; }

    void Clear();
    void AddSection(QByteArrayView name);
    void GetStrings(QByteArrayList& target) const;
    void SetStrings(const QByteArrayList& lines);
    void LoadValues();

    // The text the file held when this document last read or wrote it (as
    // decrypted, which may differ from DocumentText in line ends and comments);
    // empty before either.
    const SecureBytes& FileText() const;

    // The document as written to the file: every line ended by CR LF.
    SecureBytes DocumentText() const;
    // Replaces the content by parsing a text (lines end at CR, LF or CR LF; a NUL
    // ends the text).
    void SetText(QByteArrayView text);

    // File versions.
    QByteArray GetFileVersion() const;
    bool IsValid() const;
    void InitNew();
    void MigrateFrom20();

    // The group list and entry records (their meaning is DatabaseSession's).
    QByteArray GetGroups() const;
    void SetGroups(QByteArrayView groups);
    // Writes a stored entry value (see EncodeEntry) and saves.
    void WriteEntryRecord(QByteArrayView group, QByteArrayView entry, QByteArrayView record);
    // False when there is no such entry (nothing is written).
    bool MoveEntry(QByteArrayView group, QByteArrayView newGroup, QByteArrayView entry,
                   QByteArrayView newName);
    void DeleteEntry(QByteArrayView group, QByteArrayView entry);

    // Runs change (any number of writes) and saves once: when change or the
    // save fails, document and file stay as they were.
    void SaveChanges(const std::function<void()>& change);

    // Raise InvalidValueError for a name or value that could not be read back.
    static void CheckSectionName(QByteArrayView section);
    static void CheckKeyName(QByteArrayView name);
    static void CheckEntryName(QByteArrayView entry);
    static void CheckValue(QByteArrayView value);

private:
    struct Line
    {
        QByteArray text;
        qsizetype nameLength = -1; // position of the first "=", -1 without one

        Line(QByteArray t, qsizetype n) : text(std::move(t)), nameLength(n) {}
        Line(Line&&) = default;
        Line& operator=(Line&&) = default;
        ~Line() { SecureWipe(text); }
        QByteArrayView name() const
        {
            return nameLength < 0 ? QByteArrayView() : QByteArrayView(text).first(nameLength);
        }
    };
    using Lines = std::list<Line>;
    using LineIt = Lines::iterator;

    struct Section
    {
        QByteArray name;
        Lines lines;
        // Folded-name hash -> lines with that hash, in document order; built on
        // first use.
        mutable std::unordered_map<std::size_t, std::vector<LineIt>> index;
        mutable bool indexed = false;
    };
    using Sections = std::list<Section>;
    using SectionIt = Sections::iterator;

    class Journal;
    struct Undo;

    SectionIt FindSection(QByteArrayView name) const;
    LineIt FindLine(const Section& section, QByteArrayView name) const;
    void IndexSection(const Section& section) const;
    void IndexSections() const;
    SectionIt AppendSection(QByteArray name);
    void AppendLine(SectionIt section, QByteArray text, qsizetype nameLength);
    // Gives the line new text; the old text goes to the journal, else it is wiped.
    void ReplaceLine(SectionIt section, LineIt line, QByteArray text, qsizetype nameLength);
    void RemoveLine(SectionIt section, LineIt line);
    void ParseLine(QByteArrayView line, SectionIt& current);
    // Reads the lines of a text (no NUL in it) into the sections.
    void ParseText(QByteArrayView text, SectionIt& current);
    // Returns the whole decrypted text, or nothing when a NUL stopped the reading.
    std::optional<SecureBytes> DecryptAndParse(QByteArrayView cipherText);
    // Calls visit with each piece of DocumentText in order (section headers,
    // lines, line ends) until it returns false.
    template <typename Visit> void VisitDocumentText(Visit&& visit) const;
    qsizetype DocumentTextSize() const;
    // What WriteDocumentTextOver wrote over: the earlier text's bytes from same on.
    struct TextOver
    {
        qsizetype same = 0;
        SecureBytes replaced;
    };
    // Writes DocumentText over previous from its first changed byte on, so that a
    // save of a large document does not build a second copy of it.
    TextOver WriteDocumentTextOver(SecureBytes& previous) const;
    static void PutTextBack(SecureBytes& text, TextOver over) noexcept;
    // Remembers what the file holds now (text when known), for FileText and for
    // re-encrypting only what a save changes.
    void KeepFile(SecureBytes content, std::optional<SecureBytes> text);
    void ConvertFrom20();
    template <typename Change> void SaveChange(Change&& change);
    void Rollback();

    Sections m_sections;
    mutable std::unordered_map<std::size_t, std::vector<SectionIt>> m_sectionIndex;
    mutable bool m_sectionsIndexed = false;
    bool m_encrypted = true;
    SecureBytes m_password;
    OpenMode m_mode;
    FileOps* m_ops = nullptr;
    // The file as this document last read or wrote it; nothing before either.
    std::optional<FileStamp> m_stamp;
    // The file as last read or written: its bytes, its text and the password
    // they were read or written with.
    SecureBytes m_fileContent;
    mutable std::optional<SecureBytes> m_fileText;
    SecureBytes m_filePassword;
    TextDamage m_damage = TextDamage::None;

    // Undo records of the change being saved; removed nodes wait here until the
    // save succeeded.
    std::vector<Undo>* m_journal = nullptr;
    Lines m_removedLines;
    Sections m_removedSections;
};

} // namespace keyfort
