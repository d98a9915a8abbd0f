#pragma once

#include "core/common/SecureBytes.h"
#include "core/database/EntryRecord.h"
#include "core/database/OpenMode.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace keyfort {

class TQMemIniFile;

// The stored forms a typed master password may have: its UTF-8 bytes, and for
// a text with non-ASCII characters its Windows-1252 bytes too (databases of the
// Windows program). The UTF-8 form comes first.
QList<SecureBytes> PasswordForms(const SecureBytes& typedUtf8);

// True when the typed password (UTF-8) is the stored one in one of its forms.
bool PasswordMatches(const SecureBytes& typedUtf8, const SecureBytes& stored);

// An open database and the rules about its content: the one way the windows,
// the synchronization and keyfort-cli read and change groups and entries.
//
// Group and entry names compare as SameName does (letter case ignored, the
// UTF-8 and the Windows-1252 spelling of a name equal). Every change is saved
// at once; a change that cannot be saved leaves file and session as they were.
//
// After each successful save or reload the session tells what changed, through
// its signals (emitted on the calling thread, after the file is written; a
// failed change emits nothing):
//   GroupsChanged()        the group list (names or order) changed;
//   EntriesChanged(group)  entries of that group were added, changed, renamed
//                          or removed (group as the caller or the list spells
//                          it: compare with SameName); one signal per group;
//   Reloaded()             the whole content was read again from the file.
class DatabaseSession : public QObject
{
    Q_OBJECT

public:
    using OpenMode = keyfort::OpenMode;

    // Opens a database with a typed password (UTF-8 bytes), trying each of its
    // PasswordForms; the file is decrypted once per form tried. A missing file
    // is as the mode says (Normal: created as a new database with the typed
    // password). Null when no form opens it (a wrong password); FileError when
    // the file cannot be read.
    static std::unique_ptr<DatabaseSession> Open(const QString& path, const SecureBytes& typedUtf8,
                                                 OpenMode mode = OpenMode::Normal);
    // Creates a new empty database (Replace: in place of an existing file).
    static std::unique_ptr<DatabaseSession> Create(const QString& path, const SecureBytes& password,
                                                   OpenMode mode = OpenMode::Normal);
    // The stored form of the typed password that opens the file, or nothing.
    static std::optional<SecureBytes> CheckPassword(const QString& path, const SecureBytes& typedUtf8);

    explicit DatabaseSession(std::unique_ptr<TQMemIniFile> document);
    ~DatabaseSession() override;
    DatabaseSession(const DatabaseSession&) = delete;
    DatabaseSession& operator=(const DatabaseSession&) = delete;

    const QString& FileName() const;
    // The file holds a database (a file version).
    bool IsValid() const;
    // Another program has saved the file since this session read or saved it.
    bool ChangedOnDisk() const;
    QByteArray FileVersion() const;
    // The text of the file as it was read or last saved (decrypted), kept from
    // then: no second decryption.
    const SecureBytes& FileText() const;

    // Reads the file again with the password that opened it, in place; then
    // emits Reloaded(). False (and the content kept) when that password no
    // longer opens the file; FileError when it cannot be read.
    bool Reload();
    // Why the file looks damaged (cut short); empty when it looks whole. A
    // damaged database is not saved over (DamagedDatabaseError) until
    // KeepDamagedCopy: the damaged file is kept beside it (the copy's path is
    // returned) and saves write the readable part in its place.
    QString Damage() const;
    QString KeepDamagedCopy();

    // The password as stored (the form that opened the file).
    SecureBytes Password() const;
    bool MatchesPassword(const SecureBytes& typedUtf8) const;
    // The password some old databases carry in the clear in the file itself
    // (Keyfort never writes one); empty when there is none.
    SecureBytes CarriedPassword() const;
    // Sets a new password and saves; on a failed save the old one stays.
    void ChangePassword(SecureBytes password);

    // ---- groups: the group list, in its order, blank names left out.
    QByteArrayList Groups() const;
    // The file has a section of that name: a group, listed or not.
    bool HasSection(QByteArrayView group) const;
    // The index in Groups() of the group of that name (trimmed), -1 when absent.
    int FindGroup(QByteArrayView name) const;
    // Writes the group list (blank names dropped) and saves.
    void SetGroups(const QByteArrayList& groups);
    // Appends a group to the list; InvalidValueError when one of that name exists.
    void AddGroup(QByteArrayView name);
    // Takes the group off the list; its entries stay in the file.
    void RemoveGroup(QByteArrayView name);
    // Renames a group: its entries move to the new name, which takes the end of
    // the list. InvalidValueError when another group has that name.
    void RenameGroup(QByteArrayView name, QByteArrayView newName);

    // ---- entries
    // Raises InvalidValueError for an entry name the file could not read back.
    static void CheckEntryName(QByteArrayView name);
    // Entry names of a group in SortNames order.
    QByteArrayList EntryNames(QByteArrayView group) const;
    bool HasEntry(QByteArrayView group, QByteArrayView name) const;
    // The stored spelling of an entry name, or the name itself.
    QByteArray EntryKey(QByteArrayView group, QByteArrayView name) const;
    // The entry (name as stored); nothing when the group has no such entry.
    std::optional<Entry> ReadEntry(QByteArrayView group, QByteArrayView name) const;
    // The address of an entry under its stored name (as EntryNames lists it),
    // without decoding the rest of the record: the list draws it for every row.
    QByteArray EntryAddress(QByteArrayView group, QByteArrayView storedName) const;
    // Every entry of a group, in EntryNames order, each under its stored name.
    QList<Entry> Entries(QByteArrayView group) const;
    // Stores an entry stamped now. When it was loaded under another name
    // (previousName, differing beyond letter case), the new record is saved
    // first and the old one removed afterwards, so a failure loses neither.
    void StoreEntry(QByteArrayView group, const Entry& entry, QByteArrayView previousName = {});
    // Stores an entry as it comes, its change stamp kept (an entry brought from
    // another database); replaces one of that name.
    void ImportEntry(QByteArrayView group, const Entry& entry);
    // Moves an entry, record and stamp unchanged; replaces one of the new name.
    // Nothing happens when there is no such entry.
    void MoveEntry(QByteArrayView group, QByteArrayView newGroup, QByteArrayView name,
                   QByteArrayView newName);
    void RenameEntry(QByteArrayView group, QByteArrayView name, QByteArrayView newName);
    void DeleteEntry(QByteArrayView group, QByteArrayView name);

    // Runs several of the changes above as one: a single save at the end, and
    // on any failure the file and the session stay as they were. What changed
    // is told once, after that save.
    void ChangeTogether(const std::function<void()>& change);

Q_SIGNALS:
    void GroupsChanged();
    void EntriesChanged(const QByteArray& group);
    void Reloaded();

private:
    // The merge copies records whole, stamps included, and saves once at the end.
    friend class SessionMerge;

    // Writes the group list and saves, without telling (a caller's larger change).
    void WriteGroups(const QByteArrayList& groups);
    // Tell a change now, or once the ChangeTogether under way is saved.
    void TellGroups();
    void TellEntries(QByteArrayView group);

    // What a ChangeTogether under way has changed so far.
    struct Held
    {
        bool groups = false;
        QByteArrayList entries;
    };
    std::optional<Held> m_held;

    std::unique_ptr<TQMemIniFile> m_document;
};

} // namespace keyfort
