/*
 * Puts groups and entries on top of one password-opened TQMemIniFile document. Opening tries each
 * accepted byte form of the typed password. Groups are read from a delimited list in the document,
 * and entries are read as records under each group's section. Each change goes through the
 * document, and afterwards the session emits GroupsChanged or EntriesChanged. ChangeTogether lets
 * several changes share one SaveChanges: while it runs, m_held collects the due notices, each
 * group once, and they go out only after that save returns.
 */
#include "core/database/DatabaseSession.h"

#include "core/common/DebugTrace.h"
#include "core/common/KeyfortError.h"
#include "core/common/TextEncoding.h"
#include "core/common/Utils.h"
#include "core/database/DelimitedList.h"
#include "core/database/NameKey.h"
#include "core/database/NameOrder.h"
#include "core/database/QIniFile.h"

namespace keyfort {

namespace {

// The section read by CarriedPassword.
constexpr QByteArrayView MainSection = "Main";
constexpr QByteArrayView TabsKey = "Tabs";

// Refusals of names the user gave are raised as InvalidValueError, with the message turned into a
// UTF-8 std::string.
[[noreturn]] void Refuse(const QString& message)
{
    throw InvalidValueError(message.toStdString());
}

QString Shown(QByteArrayView name)
{
    return DecodeStoredText(name.toByteArray());
}

// The section's names exactly as the document lists them, empty ones included; each caller filters
// as it needs.
QByteArrayList StoredNames(const TQMemIniFile& document, QByteArrayView group)
{
    QByteArrayList names;
    document.ReadSection(group, names);
    return names;
}

// Reads the record under key and names the Entry name. ReadEntry passes the asked name as key and
// the stored spelling as name, while Entries passes the stored name for both. The raw record
// buffer is wiped once it has been decoded.
Entry ReadRecord(const TQMemIniFile& document, QByteArrayView group, QByteArrayView key, QByteArrayView name)
{
    QByteArray record = document.ReadString(group, key, {});
    Entry entry = DecodeEntry(name, record);
    SecureWipe(record);
    return entry;
}

} // namespace

// The UTF-8 text as typed comes first, then the second form when Windows1252Password yields one;
// Open and PasswordMatches try them in this order.
QList<SecureBytes> PasswordForms(const SecureBytes& typedUtf8)
{
    QList<SecureBytes> forms{typedUtf8};
    if (std::optional<SecureBytes> legacy = Windows1252Password(typedUtf8))
        forms.append(std::move(*legacy));
    return forms;
}

bool PasswordMatches(const SecureBytes& typedUtf8, const SecureBytes& stored)
{
    // An empty stored password matches nothing, not even an empty typed one.
    if (stored.isEmpty())
        return false;
    for (const SecureBytes& form : PasswordForms(typedUtf8)) {
        if (form == stored)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- opening

std::unique_ptr<DatabaseSession> DatabaseSession::Open(const QString& path, const SecureBytes& typedUtf8,
                                                       OpenMode mode)
{
    // Answered with null before any file is touched, the same result as a wrong password.
    if (path.isEmpty() || typedUtf8.isEmpty())
        return nullptr;
    // Each form is moved into its own fresh document, so each attempt starts from an unread file.
    for (SecureBytes& form : PasswordForms(typedUtf8)) {
        // A wrong password is found out after the first piece of the file.
        auto document = std::make_unique<TQMemIniFile>(path, std::move(form), mode);
        // The first form that opens the file wins, and the session keeps that document with the
        // form that worked.
        if (document->IsValid())
            return std::make_unique<DatabaseSession>(std::move(document));
    }
    TraceLine("Open: wrong password");
    return nullptr;
}

std::unique_ptr<DatabaseSession> DatabaseSession::Create(const QString& path, const SecureBytes& password,
                                                         OpenMode mode)
{
    // No validity check is made here, unlike Open; the caller sees the state through IsValid.
    return std::make_unique<DatabaseSession>(std::make_unique<TQMemIniFile>(path, password, mode));
}

// Opens read-only only to test the password and returns the form that opened the file, which may
// be the second form. Any std::exception is traced and counts as no match, and the session is
// dropped on return.
std::optional<SecureBytes> DatabaseSession::CheckPassword(const QString& path, const SecureBytes& typedUtf8)
{
    try {
        if (const auto session = Open(path, typedUtf8, OpenMode::ReadOnly))
            return session->Password();
    } catch (const std::exception&) {
        TraceException("CheckPassword");
    }
    return std::nullopt;
}

DatabaseSession::DatabaseSession(std::unique_ptr<TQMemIniFile> document) : m_document(std::move(document)) {}

DatabaseSession::~DatabaseSession() = default;

const QString& DatabaseSession::FileName() const
{
    return m_document->FileName();
}

bool DatabaseSession::IsValid() const
{
    return m_document->IsValid();
}

bool DatabaseSession::ChangedOnDisk() const
{
    return m_document->ChangedOnDisk();
}

QString DatabaseSession::Damage() const
{
    return m_document->Damage();
}

QString DatabaseSession::KeepDamagedCopy()
{
    return m_document->KeepDamagedCopy();
}

QByteArray DatabaseSession::FileVersion() const
{
    return m_document->GetFileVersion();
}

const SecureBytes& DatabaseSession::FileText() const
{
    return m_document->FileText();
}

SecureBytes DatabaseSession::Password() const
{
    return m_document->GetPassword();
}

bool DatabaseSession::HasSection(QByteArrayView group) const
{
    return m_document->SectionExists(group);
}

void DatabaseSession::CheckEntryName(QByteArrayView name)
{
    TQMemIniFile::CheckEntryName(name);
}

bool DatabaseSession::Reload()
{
    // The current document stays until the reopened one proves valid; on failure the session keeps
    // it and Reloaded is not emitted.
    std::unique_ptr<TQMemIniFile> fresh = m_document->Reopened();
    if (!fresh->IsValid()) {
        TraceLine("Reload: the password no longer opens the file");
        return false;
    }
    m_document = std::move(fresh);
    Q_EMIT Reloaded();
    return true;
}

bool DatabaseSession::MatchesPassword(const SecureBytes& typedUtf8) const
{
    // Compared against the form that opened the document, so either form of the typed text
    // matches.
    return PasswordMatches(typedUtf8, m_document->GetPassword());
}

SecureBytes DatabaseSession::CarriedPassword() const
{
    // The Password value stored inside the Main section, not the password that opened the file
    // (see Password()).
    return SecureBytes::adopt(m_document->ReadString(MainSection, "Password", {}));
}

void DatabaseSession::ChangePassword(SecureBytes password)
{
    m_document->ChangePassword(std::move(password));
}

// ---------------------------------------------------------------- groups

QByteArrayList DatabaseSession::Groups() const
{
    QByteArrayList groups;
    // Items blank after trimming are dropped, but the others are returned untrimmed.
    for (QByteArray& group : ListItems(m_document->GetGroups())) {
        if (!group.trimmed().isEmpty())
            groups.append(std::move(group));
    }
    return groups;
}

int DatabaseSession::FindGroup(QByteArrayView name) const
{
    return int(IndexOfName(Groups(), name));
}

void DatabaseSession::SetGroups(const QByteArrayList& groups)
{
    WriteGroups(groups);
    TellGroups();
}

// Trims each item and drops blank ones. It emits nothing, so RenameGroup can call it inside its
// save and send the notices afterwards.
void DatabaseSession::WriteGroups(const QByteArrayList& groups)
{
    QByteArrayList items;
    for (const QByteArray& group : groups) {
        if (!group.trimmed().isEmpty())
            items.append(group.trimmed());
    }
    m_document->SetGroups(ListFromItems(items));
}

void DatabaseSession::AddGroup(QByteArrayView name)
{
    // Trimmed before any check, so " Mail " is stored as "Mail" and is refused when a group
    // matching "Mail" exists.
    const QByteArray group = name.trimmed().toByteArray();
    if (group.isEmpty())
        Refuse(QStringLiteral("A group needs a name."));
    if (FindGroup(group) >= 0)
        Refuse(Shown(group) + QStringLiteral(" --- Group Already Exists!"));
    QByteArrayList groups = Groups();
    groups.append(group);
    SetGroups(groups);
}

void DatabaseSession::RemoveGroup(QByteArrayView name)
{
    const int index = FindGroup(name);
    // An unknown name is ignored, and no notice is sent.
    if (index < 0)
        return;
    QByteArrayList groups = Groups();
    groups.removeAt(index);
    SetGroups(groups);
}

void DatabaseSession::RenameGroup(QByteArrayView name, QByteArrayView newName)
{
    QByteArrayList groups = Groups();
    const qsizetype index = IndexOfName(groups, name);
    const QByteArray target = newName.trimmed().toByteArray();
    if (target.isEmpty())
        Refuse(QStringLiteral("A group needs a name."));
    const qsizetype taken = IndexOfName(groups, target);
    // A match at the group's own index is allowed, so a group can be renamed to another spelling
    // of its own name.
    if (taken >= 0 && taken != index)
        Refuse(Shown(target) + QStringLiteral(" --- Group Already Exists!"));
    // The section key is the listed spelling when the group is listed. Otherwise name is used as
    // given, so a section that is not listed is still moved and its new name is appended to the
    // list.
    const QByteArray oldKey = index < 0 ? name.toByteArray() : groups.at(index);
    // Checked before the list or document is touched.
    TQMemIniFile::CheckSectionName(target);
    if (index >= 0)
        groups.removeAt(index);
    groups.append(target);
    // One save: the entries under the new name and the new list, or nothing.
    m_document->SaveChanges([&] {
        // Entries are copied only when the keys differ under SameName; otherwise only the list is
        // rewritten.
        if (!SameName(oldKey, target)) {
            QByteArrayList lines;
            m_document->ReadSection(oldKey, lines);
            for (const QByteArray& key : lines) {
                // Empty keys are not copied, so they go when the old section is erased.
                if (!key.isEmpty())
                    m_document->WriteString(target, key, m_document->ReadString(oldKey, key, {}));
            }
            m_document->EraseSection(oldKey);
        }
        WriteGroups(groups);
    });
    // Notices go out only after the save has returned; the old key is told only when it differs
    // from the new one.
    TellGroups();
    if (!SameName(oldKey, target))
        TellEntries(oldKey);
    TellEntries(target);
}

// ---------------------------------------------------------------- entries

QByteArrayList DatabaseSession::EntryNames(QByteArrayView group) const
{
    QByteArrayList names;
    for (QByteArray& name : StoredNames(*m_document, group)) {
        if (!name.isEmpty()) // a line without "=" is no entry
            names.append(std::move(name));
    }
    // The stored spellings are kept, only reordered.
    SortNames(names);
    return names;
}

bool DatabaseSession::HasEntry(QByteArrayView group, QByteArrayView name) const
{
    // An empty name never exists, whatever the section holds.
    return !name.isEmpty() && m_document->ValueExists(group, name);
}

// Returns the first stored name that SameName matches, else name itself, so a new entry keeps the
// spelling given.
QByteArray DatabaseSession::EntryKey(QByteArrayView group, QByteArrayView name) const
{
    for (const QByteArray& stored : StoredNames(*m_document, group)) {
        if (SameName(stored, name))
            return stored;
    }
    return name.toByteArray();
}

std::optional<Entry> DatabaseSession::ReadEntry(QByteArrayView group, QByteArrayView name) const
{
    if (!HasEntry(group, name))
        return std::nullopt;
    return ReadRecord(*m_document, group, name, EntryKey(group, name));
}

QByteArray DatabaseSession::EntryAddress(QByteArrayView group, QByteArrayView storedName) const
{
    // Reads only the Url item of the record's delimited list, with no EntryKey search and no full
    // decode.
    return ListItem(m_document->ReadString(group, storedName, {}), EntryItem::Url);
}

QList<Entry> DatabaseSession::Entries(QByteArrayView group) const
{
    // The listed names are the stored ones: no EntryKey search per entry.
    const QByteArrayList names = EntryNames(group);
    QList<Entry> entries;
    entries.reserve(names.size());
    for (const QByteArray& name : names)
        entries.append(ReadRecord(*m_document, group, name, name));
    return entries;
}

void DatabaseSession::StoreEntry(QByteArrayView group, const Entry& entry, QByteArrayView previousName)
{
    // All checks run before anything is written, so a refused entry leaves the document unchanged.
    TQMemIniFile::CheckSectionName(group);
    TQMemIniFile::CheckEntryName(entry.name);
    if (entry.name.isEmpty())
        Refuse(QStringLiteral("An entry needs a name."));
    Entry stamped = entry;
    // Each store records the time of this save, whatever stamp the caller's entry carried.
    stamped.stamp = NowNumber();
    QByteArray record = EncodeEntry(stamped);
    // A record under a name equal to the old one ignoring case takes the new
    // spelling in place; under another name the old record goes only once the
    // new one is safely saved.
    m_document->WriteEntryRecord(group, entry.name, record);
    SecureWipe(record);
    // An empty previousName means a new entry, and a name differing only by SameName is replaced
    // in place, so both skip the delete.
    if (!previousName.isEmpty() && !SameName(previousName, entry.name)) {
        try {
            m_document->DeleteEntry(group, previousName);
        } catch (...) {
            TellEntries(group.toByteArray()); // the new record is saved
            throw;
        }
    }
    TellEntries(group.toByteArray());
}

void DatabaseSession::ImportEntry(QByteArrayView group, const Entry& entry)
{
    TQMemIniFile::CheckSectionName(group);
    TQMemIniFile::CheckEntryName(entry.name);
    if (entry.name.isEmpty())
        Refuse(QStringLiteral("An entry needs a name."));
    // Unlike StoreEntry, the entry's own stamp is kept, and there is no old name to delete.
    QByteArray record = EncodeEntry(entry);
    m_document->WriteEntryRecord(group, entry.name, record);
    SecureWipe(record);
    TellEntries(group.toByteArray());
}

void DatabaseSession::MoveEntry(QByteArrayView group, QByteArrayView newGroup, QByteArrayView name,
                                QByteArrayView newName)
{
    // When the document reports that nothing moved, no notice is sent.
    if (!m_document->MoveEntry(group, newGroup, name, newName))
        return;
    TellEntries(group.toByteArray());
    // The target group is told separately only when it differs from the source under SameName.
    if (!SameName(group, newGroup))
        TellEntries(newGroup.toByteArray());
}

void DatabaseSession::RenameEntry(QByteArrayView group, QByteArrayView name, QByteArrayView newName)
{
    MoveEntry(group, group, name, newName);
}

void DatabaseSession::DeleteEntry(QByteArrayView group, QByteArrayView name)
{
    m_document->DeleteEntry(group, name);
    // Told only after the document call has returned without raising.
    TellEntries(group.toByteArray());
}

void DatabaseSession::ChangeTogether(const std::function<void()>& change)
{
    // A nested call runs change directly, so the outermost call's single SaveChanges covers
    // everything. For example, two StoreEntry calls in "Mail" plus one AddGroup end with one
    // GroupsChanged and one EntriesChanged("Mail").
    if (m_held) { // inside a larger change: told with it
        change();
        return;
    }
    m_held.emplace();
    try {
        m_document->SaveChanges(change);
    } catch (...) {
        m_held.reset(); // nothing was saved: nothing to tell
        throw;
    }
    // Moved out and cleared before emitting, so a slot that starts its own ChangeTogether is not
    // treated as nested.
    const Held held = std::move(*m_held);
    m_held.reset();
    if (held.groups)
        Q_EMIT GroupsChanged();
    for (const QByteArray& group : held.entries)
        Q_EMIT EntriesChanged(group);
}

void DatabaseSession::TellGroups()
{
    // Inside ChangeTogether only a flag is set, so GroupsChanged goes out once at the end.
    if (m_held)
        m_held->groups = true;
    else
        Q_EMIT GroupsChanged();
}

void DatabaseSession::TellEntries(QByteArrayView group)
{
    if (!m_held) {
        Q_EMIT EntriesChanged(group.toByteArray());
        return;
    }
    // A group already held under SameName is not added again; the first spelling seen is the one
    // emitted.
    for (const QByteArray& held : m_held->entries) {
        if (SameName(held, group))
            return;
    }
    m_held->entries.append(group.toByteArray());
}

} // namespace keyfort
