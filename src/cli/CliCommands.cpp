/*
 * Implements the keyfort-cli subcommands. RunCli hands the words to RunCommandLine, which finds a
 * Command in CommandTable and answers help requests; Parse then splits the remaining words into
 * options and positional arguments of an Invocation before the command's run function is called.
 * Commands ask for passwords through the terminal helpers, then open the database with
 * OpenDatabase or OpenWith; a changing command keeps a FileLock in Opened from reading the file to
 * its last save. Refusals travel as exceptions: a UsageError becomes ExitUsage with a pointer to
 * the command's help, other std::exception failures are printed and give ExitFailure, and
 * ReturnUnreadInput runs after every command.
 */
#include "cli/CliCommands.h"

#include "cli/Terminal.h"
#include "core/common/KeyfortError.h"
#include "core/common/TextEncoding.h"
#include "core/common/Utils.h"
#include "core/database/AtomicFile.h"
#include "core/database/DatabaseSession.h"
#include "core/database/DelimitedList.h"
#include "core/database/EntryRecord.h"
#include "core/database/EntrySearch.h"
#include "core/database/Export.h"
#include "core/database/FileFormat.h"
#include "core/database/Import.h"
#include "core/database/NameKey.h"
#include "core/database/Synchronize.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

namespace keyfort::cli {

namespace {

// Compared with CharacterCount, so the rule counts characters rather than bytes.
constexpr int MinPasswordLength = 6;
// Used both for an empty password and for a database that does not open, so the user cannot tell
// these two cases apart.
constexpr const char* WrongPassword = "Wrong Password --- Please try again...";
constexpr const char* PasswordsDiffer = "New Passwords does not match --- Please try again!";

using Mode = DatabaseSession::OpenMode;

// "Default, Explorer, Firefox, Chrome, Opera".
QByteArray BrowserChoices()
{
    // Built from EntryBrowsers, so the usage message always lists the names that EntryBrowserIndex
    // accepts.
    QByteArrayList names;
    for (const QByteArrayView name : EntryBrowsers)
        names.append(name.toByteArray());
    return names.join(", ");
}

// A stored text for the terminal: UTF-8, or Windows-1252 read as such.
QByteArray Shown(const QByteArray& stored)
{
    return DecodeStoredText(stored).toUtf8();
}

QString Str(QByteArrayView bytes)
{
    // Names in messages are read as UTF-8; QString's conversion replaces invalid sequences rather
    // than failing.
    return QString::fromUtf8(bytes);
}

[[noreturn]] void Fail(const QString& message)
{
    // Ends the command by throwing, so nothing after a Fail call runs and callers need no return
    // after it.
    throw CliFailure(message.toStdString());
}

int CharacterCount(QByteArrayView text)
{
    int count = 0;
    // Counts one for each character that ForEachStoredChar yields, so a letter stored as several
    // bytes still counts once.
    ForEachStoredChar(text, [&](char32_t) { ++count; });
    return count;
}

SecureBytes AskSecret(const char* prompt)
{
    std::optional<SecureBytes> secret = ReadSecretLine(prompt);
    // Only an empty optional fails here, not an empty line; AskPassword refuses empty lines
    // separately.
    if (!secret)
        Fail(QStringLiteral("No input for \"%1\".").arg(QString::fromLatin1(prompt)));
    return std::move(*secret);
}

SecureBytes AskNewPassword()
{
    // Both lines are read before any check, so a mismatch is reported only after the second
    // prompt.
    SecureBytes password = AskSecret("New Password:");
    const SecureBytes confirmation = AskSecret("Confirm Password:");
    // The mismatch is tested before the length, so two different short passwords report the
    // mismatch.
    if (!(password == confirmation))
        Fail(QString::fromLatin1(PasswordsDiffer));
    // Exactly six characters pass and five fail.
    if (CharacterCount(password.view()) < MinPasswordLength)
        Fail(QStringLiteral("A password must be at least %1 characters long.").arg(MinPasswordLength));
    return password;
}

void RequireDatabaseFile(const QString& path)
{
    // Checked in this order so that a missing path, a folder and any other non-regular file (a
    // device, a socket) each get their own message, all before a password is asked.
    const QFileInfo info(path);
    if (!info.exists())
        Fail(QStringLiteral("Cannot open the database \"%1\": the file does not exist").arg(path));
    if (info.isDir())
        Fail(QStringLiteral("Cannot open the database \"%1\": it is a folder").arg(path));
    if (!info.isFile())
        Fail(QStringLiteral("Cannot open the database \"%1\": it is not a regular file").arg(path));
}

SecureBytes AskPassword(const char* prompt)
{
    SecureBytes password = AskSecret(prompt);
    // An empty line is refused without trying to open the file, using the wrong-password wording.
    if (password.isEmpty())
        Fail(QString::fromLatin1(WrongPassword));
    return password;
}

// An open database. A changing command holds the file's lock from reading it to
// its last save, so that writers take turns and no change is lost.
struct Opened
{
    // Null for read-only opens. Declared before session, so the session is destroyed first and the
    // lock is released only after it, since members are destroyed in reverse order.
    std::unique_ptr<FileLock> lock;
    // Never null once OpenWith returns, because OpenWith fails when Open gives none.
    std::unique_ptr<DatabaseSession> session;

    // Lets callers use an Opened as if it were a pointer to the session.
    DatabaseSession* operator->() const { return session.get(); }
    DatabaseSession& operator*() const { return *session; }
};

// What a changing command does with a database that looks damaged.
enum class Damaged
{
    Refuse,   // nothing is changed
    KeepCopy, // --force: the damaged file is kept beside, the change saved
};

Damaged DamagedChoice(const Invocation& call)
{
    // For changing commands --force selects KeepCopy; mv's --force also permits replacing an
    // entry, so that one flag carries both meanings there.
    return call.has("--force") ? Damaged::KeepCopy : Damaged::Refuse;
}

// Opens a database with a password already read (tried as typed, then in the
// stored form of the Windows program). A damaged database is read with a
// warning; a changing command saves over it only as damaged says.
Opened OpenWith(const QString& path, const SecureBytes& password, Mode mode,
                Damaged damaged = Damaged::Refuse)
{
    Opened opened;
    // Only changing modes lock, and they lock before the file is read, so another writer cannot
    // save between this read and this command's save.
    if (mode != Mode::ReadOnly)
        opened.lock = std::make_unique<FileLock>(path);
    // A null session means the database did not open with this password.
    opened.session = DatabaseSession::Open(path, password, mode);
    if (!opened.session)
        Fail(QString::fromLatin1(WrongPassword));
    // An empty Damage text means the file was read whole.
    const QString damage = opened.session->Damage();
    if (damage.isEmpty())
        return opened;
    // Read-only commands still work on a damaged file; the damage is only reported on standard
    // error.
    if (mode == Mode::ReadOnly) {
        WriteErr(QStringLiteral("%1: %2\n").arg(path, damage).toUtf8());
        return opened;
    }
    // Refuse throws before anything is written, so the file stays as it was.
    if (damaged == Damaged::Refuse)
        Fail(QStringLiteral("%1: %2 Nothing was changed. Give --force to save the change into the readable "
                            "part; the damaged file is then kept beside it.")
                 .arg(path, damage));
    // The damaged copy is made before any change is saved, and its path is printed so the user can
    // find it.
    const QString copy = opened.session->KeepDamagedCopy();
    WriteErr(QStringLiteral("%1: the damaged file is kept as \"%2\".\n").arg(path, copy).toUtf8());
    return opened;
}

// Opens an existing database with a password read from the user.
Opened OpenDatabase(const QString& path, Mode mode,
                    const char* prompt = "Enter Password:", Damaged damaged = Damaged::Refuse)
{
    // The path is checked first, so a wrong path never asks for a password.
    RequireDatabaseFile(path);
    const SecureBytes password = AskPassword(prompt);
    return OpenWith(path, password, mode, damaged);
}

// A value the entry record cannot hold is refused before anything is built from it.
void RequireStorable(QByteArrayView value, const QString& what)
{
    // Checked byte by byte: one NUL, CR or LF anywhere refuses the whole value, e.g. "a\nb"; an
    // empty value passes.
    for (const char c : value) {
        if (c == '\0' || c == '\r' || c == '\n')
            Fail(QStringLiteral("%1 cannot hold a line break or a NUL character.").arg(what));
    }
}

// Groups are those of the group list; entries are only added into these.
void RequireListedGroup(const DatabaseSession& session, const QByteArray& group)
{
    // A negative index means the name is not in the group list; a section that exists in the file
    // but is not listed counts as missing here, unlike in CmdLs.
    if (session.FindGroup(group) < 0)
        Fail(QStringLiteral("There is no group \"%1\" in the database.").arg(Str(group)));
}

void RequireEntry(const DatabaseSession& session, const QByteArray& group, const QByteArray& entry)
{
    if (!session.HasEntry(group, entry))
        Fail(QStringLiteral("There is no entry \"%1\" in the group \"%2\".").arg(Str(entry), Str(group)));
}

// ---------------------------------------------------------------- subcommands

int CmdCreate(const Invocation& call)
{
    const QString path = call.path(0);
    const QFileInfo info(path);
    // A folder is refused even with --force.
    if (info.isDir())
        Fail(QStringLiteral("Cannot create the database \"%1\": it is a folder").arg(path));
    // isSymLink catches a dangling link, for which exists() is false; it still needs --force.
    const bool exists = info.exists() || info.isSymLink();
    if (exists && !call.has("--force"))
        Fail(QStringLiteral("The file \"%1\" already exists; use --force to replace it.").arg(path));
    // The new password is asked only after the path checks have passed.
    const SecureBytes password = AskNewPassword();
    // Replace mode is requested only when there is something to replace.
    DatabaseSession::Create(path, password, exists ? Mode::Replace : Mode::Normal);
    return ExitOk;
}

int CmdDump(const Invocation& call)
{
    const auto session = OpenDatabase(call.path(0), Mode::ReadOnly);
    // Written as decoded, without Shown, so the bytes come out exactly as stored, passwords
    // included.
    WriteOut(session->FileText().view());
    return ExitOk;
}

int CmdGroups(const Invocation& call)
{
    const auto session = OpenDatabase(call.path(0), Mode::ReadOnly);
    QByteArray out;
    // Converted for display, in the order that Groups() returns.
    for (const QByteArray& group : session->Groups())
        out += Shown(group) + '\n';
    WriteOut(out);
    return ExitOk;
}

int CmdLs(const Invocation& call)
{
    const auto session = OpenDatabase(call.path(0), Mode::ReadOnly);
    const QByteArray& group = call.arguments[1];
    // A group passes when it is in the group list or exists only as a section of the file, so the
    // entries of an unlisted section can still be listed.
    if (session->FindGroup(group) < 0 && !session->HasSection(group))
        Fail(QStringLiteral("There is no group \"%1\" in the database.").arg(Str(group)));
    QByteArray out;
    for (const QByteArray& name : session->EntryNames(group))
        out += Shown(name) + '\n';
    WriteOut(out);
    return ExitOk;
}

int CmdShow(const Invocation& call)
{
    const auto session = OpenDatabase(call.path(0), Mode::ReadOnly);
    const QByteArray& group = call.arguments[1];
    // No value comes back both for a missing group and for a missing entry; the one message covers
    // both.
    const std::optional<Entry> entry = session->ReadEntry(group, call.arguments[2]);
    if (!entry)
        Fail(QStringLiteral("There is no entry \"%1\" in the group \"%2\".")
                 .arg(Str(call.arguments[2]), Str(group)));
    const bool showProtected = call.has("--show-protected");
    // An empty browser is shown as "Default", the value add stores when no --browser is given.
    const QByteArray browser = entry->browser.isEmpty() ? QByteArray("Default") : entry->browser;
    QByteArray out;
    out += "Entry: " + Shown(entry->name) + '\n';
    out += "URL/EXE: " + Shown(entry->address) + '\n';
    out += "Browser: " + Shown(browser) + '\n';
    out += "Changed: " + DateTimeText(entry->stamp).toUtf8() + '\n';
    // Field numbers run from 1 for display and for Attribute, while the fields array is indexed
    // from 0.
    for (int field = 1; field <= EntryFieldCount; ++field) {
        const QByteArray& value = entry->fields[std::size_t(field - 1)];
        if (value.isEmpty())
            continue;
        const char letter = entry->Attribute(field);
        // Any letter other than the password or the note letter is shown as regular.
        const char* kind = letter == PasswordField ? "password" : letter == NoteField ? "note" : "regular";
        out += "Field " + QByteArray::number(field) + " (" + kind + "): ";
        // Eight asterisks whatever the length, so the mask also hides how long the password is.
        out += (letter == PasswordField && !showProtected) ? QByteArray("********") : Shown(value);
        out += '\n';
    }
    WriteOut(out);
    // The assembled text held the fields in clear, so it is wiped once it has been written.
    SecureWipe(out);
    return ExitOk;
}

int CmdAdd(const Invocation& call)
{
    const QByteArray& group = call.arguments[1];
    const QByteArray& entry = call.arguments[2];
    // CheckEntryName may throw on its own; the empty name is tested afterwards as a usage error.
    DatabaseSession::CheckEntryName(entry);
    if (entry.isEmpty())
        throw UsageError("The entry name is empty.");

    // fields holds values given on the command line; fromInput marks the ones given as "-", which
    // are read from standard input later.
    QByteArrayList fields(EntryFieldCount);
    std::vector<bool> fromInput(EntryFieldCount, false);
    if (call.has("--field")) {
        for (const QByteArray& spec : call.options.at("--field")) {
            const qsizetype equals = spec.indexOf('=');
            bool ok = false;
            // equals > 0 requires at least one character before the '=' sign, and toInt fails on
            // anything that is not a number. E.g. "3=abc" sets field 3 to "abc", while "=x", "x=1"
            // and "16=x" are refused.
            const int number = equals > 0 ? spec.left(equals).toInt(&ok) : 0;
            if (!ok || number < 1 || number > EntryFieldCount)
                throw UsageError("--field takes N=VALUE with N from 1 to 15.");
            const QByteArray value = spec.mid(equals + 1);
            // A repeated --field with the same number overwrites the earlier one, so the last one
            // given wins.
            fromInput[number - 1] = value == "-";
            fields[number - 1] = fromInput[number - 1] ? QByteArray() : value;
        }
    }
    // Without --attr the letters of a new entry in the editor: field 2 is a password.
    QByteArray attributes =
        call.has("--attr") ? call.value("--attr").toUpper() : TrimAttributes(NewEntryTemplate().attributes);
    // More than 15 letters, or any letter that IsAttributeLetter rejects, is a usage error; fewer
    // letters than fields are allowed.
    if (attributes.size() > EntryFieldCount ||
        !std::all_of(attributes.begin(), attributes.end(), IsAttributeLetter))
        throw UsageError("--attr takes up to 15 letters D (regular), P (password) or N (note).");
    const QByteArray browser = call.has("--browser") ? call.value("--browser") : QByteArray("Default");
    const int browserIndex = EntryBrowserIndex(browser);
    // A negative index means the name is not in EntryBrowsers.
    if (browserIndex < 0)
        throw UsageError("--browser takes one of " + BrowserChoices() + ".");

    // Refused before any prompt. Only positions covered by the attribute letters are checked, so
    // with the default "DP" only field 2 must come from standard input.
    for (int i = 0; i < EntryFieldCount; ++i) {
        // A password typed on the command line shows in every user's process list.
        if (!fromInput[i] && !fields[i].isEmpty() && attributes.size() > i && attributes[i] == PasswordField)
            throw UsageError(QStringLiteral("field %1 is a password (--attr): give it as --field %1=- and "
                                            "type it on standard input, where no one else can read it.")
                                 .arg(i + 1)
                                 .toStdString());
    }

    const QString path = call.path(0);
    // The file check and every read from the user come before OpenWith takes the lock.
    RequireDatabaseFile(path);
    const SecureBytes password = AskPassword("Enter Password:");
    // Everything is read before the database is locked: a lock never waits for typing.
    for (int i = 0; i < EntryFieldCount; ++i) {
        if (fromInput[i]) {
            const QByteArray prompt = "Field " + QByteArray::number(i + 1) + ":";
            SecureBytes value = AskSecret(prompt.constData());
            // Copied into a plain QByteArray because the entry's fields are of that type.
            fields[i] = QByteArray(value.constData(), value.size());
        }
    }
    // The values typed on standard input are checked here too, since they are only known now.
    RequireStorable(call.value("--url"), QStringLiteral("The address"));
    for (int i = 0; i < EntryFieldCount; ++i)
        RequireStorable(fields[i], QStringLiteral("Field %1").arg(i + 1));

    // Opened after every check, so a refused value never takes the lock or opens the database.
    const Opened session = OpenWith(path, password, Mode::Normal, DamagedChoice(call));
    RequireListedGroup(*session, group);
    Entry typed;
    typed.name = entry;
    typed.address = call.value("--url");
    // The stored name is taken from EntryBrowsers rather than from the typed text, so it always
    // has the spelling used in the list.
    typed.browser = EntryBrowsers[std::size_t(browserIndex)].toByteArray();
    typed.attributes = ReadAttributes(attributes);
    for (int i = 0; i < EntryFieldCount; ++i)
        typed.fields[std::size_t(i)] = std::exchange(fields[i], QByteArray());
    // Per the command's summary, an existing entry with the same name is replaced.
    session->StoreEntry(group, typed);
    return ExitOk;
}

int CmdRm(const Invocation& call)
{
    // The lock is held from here on, so the entry check and the delete both see the same file.
    const auto session = OpenDatabase(call.path(0), Mode::Normal, "Enter Password:", DamagedChoice(call));
    const QByteArray& group = call.arguments[1];
    const QByteArray& entry = call.arguments[2];
    RequireEntry(*session, group, entry);
    session->DeleteEntry(group, entry);
    return ExitOk;
}

int CmdMv(const Invocation& call)
{
    const QByteArray& group = call.arguments[1];
    const QByteArray& entry = call.arguments[2];
    const QByteArray& newGroup = call.arguments[3];
    // A new name, if given, is checked before the password is asked.
    if (call.arguments.size() > 4)
        DatabaseSession::CheckEntryName(call.arguments[4]);
    const auto session = OpenDatabase(call.path(0), Mode::Normal, "Enter Password:", DamagedChoice(call));
    RequireEntry(*session, group, entry);
    RequireListedGroup(*session, newGroup);
    // Without NEWNAME the entry keeps the name EntryKey gives for it in the source group.
    const QByteArray newName =
        call.arguments.size() > 4 ? call.arguments[4] : session->EntryKey(group, entry);
    if (newName.isEmpty())
        throw UsageError("The new entry name is empty.");
    // Moving an entry onto itself is not a conflict, so it needs no --force.
    const bool sameEntry = SameName(group, newGroup) && SameName(entry, newName);
    // Here --force also allows overwriting an entry in the target group, besides its meaning for
    // damaged files.
    if (!sameEntry && session->HasEntry(newGroup, newName) && !call.has("--force"))
        Fail(QStringLiteral("The group \"%1\" already holds an entry \"%2\"; use --force to replace it.")
                 .arg(Str(newGroup), Str(newName)));
    session->MoveEntry(group, newGroup, entry, newName);
    return ExitOk;
}

int CmdPasswd(const Invocation& call)
{
    const QString path = call.path(0);
    // The current password is checked first; the lock is taken only once the new
    // one has been typed.
    SecureBytes current;
    {
        // A read-only open takes no lock; the scope closes it before the new password is typed,
        // and its Password() is reused so the current password is typed only once.
        const Opened check = OpenDatabase(path, Mode::ReadOnly, "Current Password:");
        current = check->Password();
    }
    const SecureBytes password = AskNewPassword();
    // Opened again, now under the lock, because the file may have changed while the new password
    // was typed.
    const Opened session = OpenWith(path, current, Mode::Normal, DamagedChoice(call));
    session->ChangePassword(password);
    return ExitOk;
}

// The same file under two names (a link, a hard link, "a/../a") counts as the same.
bool SameFile(const QString& a, const QString& b)
{
    // Two tests: IsSameFile, or equal absolute paths.
    return IsSameFile(a, b) || QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

int CmdExport(const Invocation& call)
{
    const bool text = call.has("--txt");
    // The two sides are equal when both options or neither is given; exactly one of them is
    // required.
    if (text == call.has("--csv"))
        throw UsageError("give one of --txt and --csv.");
    const QString database = call.path(0);
    const QString output = QFile::decodeName(call.value("-o"));
    // An -o given with an empty value is refused; otherwise an empty output means standard output.
    if (call.has("-o") && output.isEmpty())
        throw UsageError("-o needs a file name.");
    // The readable export must never take the place of the encrypted database.
    if (!output.isEmpty() && SameFile(output, database))
        Fail(QStringLiteral("The export file \"%1\" is the database itself; choose another file.")
                 .arg(output));
    // "/dev/stdout", "/dev/fd/N": a descriptor of this process, not a path to follow
    // (standard output on a deleted file would otherwise become a new file).
    const std::optional<int> descriptor = output.isEmpty() ? std::nullopt : OwnDescriptorOfPath(output);
    // Only a real path is checked; a descriptor of this process is written to as it is.
    if (!output.isEmpty() && !descriptor) {
        const QFileInfo target(output);
        // A database is refused even with --force; only the start of the file is read for this
        // test.
        if (target.exists() && target.isFile() && LooksLikeDatabase(ReadFileStart(output, HeaderSize + 64)))
            Fail(QStringLiteral("The file \"%1\" is a Keyfort database; an export never replaces one. "
                                "Choose another file.")
                     .arg(output));
        // isSymLink makes a dangling link count as an existing file too.
        if ((target.exists() || target.isSymLink()) && !call.has("--force"))
            Fail(QStringLiteral("The file \"%1\" already exists; use --force to replace it.").arg(output));
    }
    // Opened only after every check on the output, so a refused output never asks for a password.
    const Opened session = OpenDatabase(database, Mode::ReadOnly);
    QByteArray rendered = text ? ExportText(*session, "[", "]") : ExportCsv(*session, "[", "]");
    // Three destinations: standard output when there is no -o, the process's own descriptor, or a
    // path replaced atomically as a private file.
    if (output.isEmpty())
        WriteOut(rendered);
    else if (descriptor)
        WriteTo(*descriptor, rendered, output);
    else {
        SaveOptions options;
        options.privateFile = true; // passwords in clear: for the owner's eyes only
        SaveFileAtomically(output, rendered, options);
    }
    // The rendered text showed every password in clear.
    SecureWipe(rendered);
    return ExitOk;
}

int CmdMerge(const Invocation& call)
{
    const QString primaryPath = call.path(0);
    const QString secondaryPath = call.path(1);
    SyncOptions options;
    // The options keep the defaults of SyncOptions unless they are given on the command line.
    options.allEntries = !call.has("--only-existing");
    if (call.has("--store")) {
        const QByteArray store = call.value("--store");
        if (store == "both")
            options.storeTo = SyncStoreTo::Both;
        else if (store == "primary")
            options.storeTo = SyncStoreTo::PrimaryOnly;
        else if (store == "secondary")
            options.storeTo = SyncStoreTo::SecondaryOnly;
        else
            throw UsageError("--store takes both, primary or secondary.");
    }
    // Checked before the files or passwords, so naming the same file twice, even through a link,
    // is refused at once.
    if (SameFile(primaryPath, secondaryPath))
        Fail(QStringLiteral("Primary and Secondary database files must be different!"));
    RequireDatabaseFile(primaryPath);
    RequireDatabaseFile(secondaryPath);
    const SecureBytes primaryPassword = AskPassword("Enter Primary Database Password:");
    const SecureBytes secondaryPassword = AskPassword("Enter Secondary Database Password:");
    // Both files locked from reading them to the last save.
    const MergeLocks locks(primaryPath, secondaryPath);
    const Opened primary = OpenWith(primaryPath, primaryPassword, Mode::Normal, DamagedChoice(call));
    const Opened secondary = OpenWith(secondaryPath, secondaryPassword, Mode::Normal, DamagedChoice(call));
    // result counts how many entries went to each side; both counts are printed.
    const SyncResult result = SynchronizeSessions(*primary, *secondary, options);
    WriteOut((SyncCountLine(result.toPrimary, QStringLiteral("Primary")) + u'\n' +
              SyncCountLine(result.toSecondary, QStringLiteral("Secondary")) + u'\n')
                 .toUtf8());
    return ExitOk;
}

int CmdFind(const Invocation& call)
{
    const auto session = OpenDatabase(call.path(0), Mode::ReadOnly);
    // The index is built once over the whole session and then searched with the typed text, read
    // as UTF-8.
    const EntrySearchIndex index(*session);
    QByteArray out;
    for (const EntryHit& hit : index.Find(QString::fromUtf8(call.arguments[1])))
        out += Shown(hit.group) + '\t' + Shown(hit.name) + '\n';
    WriteOut(out);
    return ExitOk;
}

int CmdImport(const Invocation& call)
{
    const QString database = call.path(0);
    const QString file = call.path(1);
    // Stays empty without --duplicates; that matters only when a name already exists.
    std::optional<DuplicateChoice> duplicates;
    if (call.has("--duplicates")) {
        const QByteArray choice = call.value("--duplicates");
        if (choice == "replace")
            duplicates = DuplicateChoice::Replace;
        else if (choice == "keep")
            duplicates = DuplicateChoice::KeepBoth;
        else if (choice == "skip")
            duplicates = DuplicateChoice::Skip;
        else
            throw UsageError("--duplicates takes replace, keep or skip.");
    }
    // Refused before reading, so the database is never parsed as an import file.
    if (SameFile(file, database))
        Fail(QStringLiteral("\"%1\" is the database itself.").arg(file));
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("Cannot read \"%1\": %2").arg(file, input.errorString()));
    // The file holds passwords in clear; it is wiped both when parsing fails and after it
    // succeeds, before the database is opened.
    QByteArray text = input.readAll();
    input.close();
    ImportSource source;
    try {
        // A FormatError changes nothing, because the database has not been opened yet.
        source = ReadImportFile(text);
    } catch (const FormatError& e) {
        SecureWipe(text);
        Fail(QStringLiteral("\"%1\": %2").arg(file, QString::fromUtf8(e.what())));
    }
    SecureWipe(text);

    // Opened without a DamagedChoice, so import refuses a damaged database.
    const Opened session = OpenDatabase(database, Mode::Normal);
    const QByteArray group = call.value("--group");
    if (!group.isEmpty())
        RequireListedGroup(*session, group);
    const int existing = CountExistingNames(*session, source, group);
    // When names already exist, --duplicates is required; when none do, KeepBoth is passed but no
    // name collides.
    if (existing > 0 && !duplicates)
        Fail(QStringLiteral("%1 of the names exist already: give --duplicates replace, keep or skip.")
                 .arg(existing));
    const ImportPlan plan =
        PlanImport(*session, source, group, duplicates.value_or(DuplicateChoice::KeepBoth));
    QString summary = ImportFormatName(source.format) + QStringLiteral(": ") + ImportSummary(plan);
    if (!plan.newGroups.isEmpty()) {
        QStringList created;
        for (const QByteArray& g : plan.newGroups)
            created.append(Str(g));
        summary += QStringLiteral("; new groups: ") + created.join(QStringLiteral(", "));
    }
    // Without --yes only the plan is described and ApplyImport is not called.
    if (!call.has("--yes")) {
        WriteOut((summary + QStringLiteral("\nNothing imported: give --yes to import.\n")).toUtf8());
        return ExitOk;
    }
    ApplyImport(*session, plan);
    WriteOut((summary + QStringLiteral("\nImported.\n")).toUtf8());
    // The source is removed only after the import; a failed remove ends with ExitFailure even
    // though the import is done.
    if (call.has("--delete") && !QFile::remove(file))
        Fail(QStringLiteral("Imported, but \"%1\" could not be deleted; it holds passwords in clear.")
                 .arg(file));
    return ExitOk;
}

// ---------------------------------------------------------------- the table

constexpr OptionSpec CreateOptions[] = {{"--force", nullptr, "replace an existing file"}};
constexpr OptionSpec ShowOptions[] = {{"--show-protected", nullptr, "show password fields in clear"}};
// Shared by the changing commands whose only meaning for --force is the damaged-file one.
constexpr const char* ForceDamagedHelp =
    "save even into a database that looks damaged (the damaged file is kept beside it)";
constexpr OptionSpec AddOptions[] = {
    {"--url", "U", "the address or program to open"},
    {"--browser", "B", "Default, Explorer, Firefox, Chrome or Opera (default: Default)"},
    {"--field", "N=VALUE", "field N (1 to 15); VALUE \"-\" reads it from standard input; repeatable"},
    {"--attr", "LETTERS",
     "one letter per field: D regular, P password, N note (default: DP, as a new "
     "entry in the editor)"},
    {"--force", nullptr, ForceDamagedHelp},
};
constexpr OptionSpec ChangeOptions[] = {{"--force", nullptr, ForceDamagedHelp}};
// mv's --force carries both meanings, so its help text names both.
constexpr OptionSpec MvOptions[] = {
    {"--force", nullptr,
     "replace an entry of that name in the target group; save even into a database that looks damaged "
     "(the damaged file is kept beside it)"}};
constexpr OptionSpec ExportOptions[] = {
    {"--txt", nullptr, "indented text: one line per value, empty fields left out"},
    {"--csv", nullptr, "CSV: one line of 18 values per entry, empty fields kept"},
    {"-o", "FILE", "write to FILE (created readable by you only) instead of standard output"},
    {"--force", nullptr, "replace an existing FILE (never a Keyfort database)"},
};
constexpr OptionSpec MergeOptions[] = {
    {"--only-existing", nullptr, "update only entries that exist in both databases"},
    {"--store", "WHERE", "both, primary or secondary: where updated entries go (default: both)"},
    {"--force", nullptr, ForceDamagedHelp},
};

constexpr OptionSpec ImportOptions[] = {
    {"--group", "GROUP", "put every login into GROUP (listed); default: the file's own groups"},
    {"--duplicates", "CHOICE", "replace, keep (a numbered name) or skip logins whose name exists"},
    {"--yes", nullptr, "import; without it only the summary is printed"},
    {"--delete", nullptr, "delete FILE after a successful import (it holds passwords in clear)"},
};

// Each row gives the name, synopsis, minimum and maximum positional argument counts (the database
// path included), options, summary, details and handler. Parse checks the counts, and ToolHelp
// lists the rows in this order.
constexpr Command CommandTable[] = {
    {"create", "DB", 1, 1, CreateOptions, "create a new database",
     "Asks for the new master password and its confirmation (at least 6 characters).", CmdCreate},
    {"dump",
     "DB",
     1,
     1,
     {},
     "write the decoded database text to standard output",
     "The text is written byte for byte, passwords included.",
     CmdDump},
    {"groups",
     "DB",
     1,
     1,
     {},
     "list the groups",
     "One group name a line, in the order of the group list.",
     CmdGroups},
    {"ls",
     "DB GROUP",
     2,
     2,
     {},
     "list the entries of a group",
     "Entry names one a line, sorted as the main window sorts them.",
     CmdLs},
    {"show", "DB GROUP ENTRY", 3, 3, ShowOptions, "show one entry",
     "Address, browser, time of the last change and the non-empty fields with their kind;\n"
     "password fields are masked unless --show-protected is given.",
     CmdShow},
    {"add", "DB GROUP ENTRY", 3, 3, AddOptions, "add an entry or replace the one of that name",
     "The group must be in the group list. The entry gets the current time as its change time.", CmdAdd},
    {"rm", "DB GROUP ENTRY", 3, 3, ChangeOptions, "delete an entry", "", CmdRm},
    {"mv", "DB GROUP ENTRY NEWGROUP [NEWNAME]", 4, 5, MvOptions, "move or rename an entry",
     "The entry keeps its content and its change time. NEWGROUP must be in the group list.", CmdMv},
    {"passwd", "DB", 1, 1, ChangeOptions, "change the master password",
     "Asks for the current password, then the new one twice (at least 6 characters).", CmdPasswd},
    {"export", "DB --txt|--csv", 1, 1, ExportOptions, "write the database as text or CSV",
     "Groups in list order, entries sorted, with change time, address and fields.\n"
     "The output shows every password in clear.",
     CmdExport},
    {"merge", "PRIMARY SECONDARY", 2, 2, MergeOptions, "synchronize two databases",
     "Each entry goes to the other database when its change time is newer than that\n"
     "of the copy there (or, unless --only-existing, when the other lacks it); nothing\n"
     "is deleted. Asks for the primary password, then the secondary one, and prints\n"
     "how many entries each database received.",
     CmdMerge},
    {"find",
     "DB TEXT",
     2,
     2,
     {},
     "find entries of all groups by name or address",
     "One hit a line: its group, a tab, its name. Letter case and accents are ignored.",
     CmdFind},
    {"import", "DB FILE", 2, 2, ImportOptions, "import a password export",
     "Reads the CSV that Chromium and Firefox export, the CSV of KeePassXC, the unencrypted\n"
     "JSON of Bitwarden, or Keyfort's own CSV export. Each login becomes an entry: address,\n"
     "user name in field 1, password in field 2 (marked), notes in field 15. The import is\n"
     "one save; a file it cannot read changes nothing.",
     CmdImport},
};

// Exact match on the command name; nullptr when nothing matches.
const Command* FindCommand(QByteArrayView name)
{
    for (const Command& command : CommandTable) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

QByteArray ToolHelp()
{
    QByteArray text = "Usage: keyfort-cli COMMAND ARGUMENTS...\n"
                      "Reads and changes a Keyfort database from the command line.\n\n"
                      "Commands:\n";
    for (const Command& command : CommandTable)
        text += "  " + QByteArray(command.name).leftJustified(8) + " " + command.summary + '\n';
    text += "\nPasswords are never taken from the command line: they are read from the\n"
            "terminal without echo, or one line each from standard input when it is\n"
            "not a terminal, in the order asked.\n"
            "Exit status: 0 success, 1 the database cannot be opened, the password is\n"
            "wrong or the operation failed, 2 usage error.\n\n"
            "Run 'keyfort-cli COMMAND --help' for the options of a command.\n";
    return text;
}

QByteArray CommandHelp(const Command& command)
{
    QByteArray text = QByteArray("Usage: keyfort-cli ") + command.name + ' ' + command.synopsis;
    if (!command.options.empty())
        text += " [OPTIONS]";
    QByteArray summary = command.summary;
    // The first letter is capitalised for the help page, e.g. "show one entry" becomes "Show one
    // entry.".
    summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
    text += "\n" + summary + ".\n";
    // An empty details string adds no line; rm has none.
    if (*command.details)
        text += QByteArray(command.details) + '\n';
    if (!command.options.empty()) {
        text += "\nOptions:\n";
        for (const OptionSpec& option : command.options) {
            QByteArray left = option.name;
            if (option.value)
                left += QByteArray(" ") + option.value;
            // The name together with its value word is padded to 18 columns.
            text += "  " + left.leftJustified(18) + " " + option.help + '\n';
        }
    }
    return text;
}

// Options of this command go into call.options by name, with a flag recording one empty value and
// each repeat adding one more; every other word goes into call.arguments in order. E.g. db --field
// 1=x --field=2=- g gives the arguments db and g, and the --field values "1=x" and "2=-".
Invocation Parse(const Command& command, const QByteArrayList& arguments)
{
    Invocation call;
    bool optionsEnded = false;
    const auto findOption = [&](QByteArrayView name) {
        return std::find_if(command.options.begin(), command.options.end(),
                            [&](const OptionSpec& o) { return name == o.name; });
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray& arg = arguments[i];
        // A short option of this command: "-o FILE" or "-oFILE". Any other word
        // with one leading dash stays an argument (an entry named "-x").
        if (!optionsEnded && arg.size() >= 2 && arg[0] == '-' && arg[1] != '-') {
            // Only the first two characters name the option, so "-oout.txt" is -o with the value
            // "out.txt".
            const QByteArray name = arg.left(2);
            const auto spec = findOption(name);
            // A one-dash word that is not an option of this command falls through and becomes an
            // argument.
            if (spec != command.options.end()) {
                if (!spec->value) {
                    if (arg.size() > 2)
                        throw UsageError(QStringLiteral("%1 takes no value").arg(Str(name)).toStdString());
                    call.options[name].append(QByteArray());
                } else if (arg.size() > 2) {
                    call.options[name].append(arg.mid(2));
                } else if (i + 1 < arguments.size()) {
                    call.options[name].append(arguments[++i]);
                } else {
                    throw UsageError(QStringLiteral("%1 needs a value").arg(Str(name)).toStdString());
                }
                continue;
            }
        }
        // Plain words, a lone "-", and every word after "--" are arguments; the first "--" only
        // ends option parsing.
        if (optionsEnded || !arg.startsWith("--") || arg.size() == 2) {
            if (!optionsEnded && arg == "--") {
                optionsEnded = true;
                continue;
            }
            call.arguments.append(arg);
            continue;
        }
        const qsizetype equals = arg.indexOf('=');
        const QByteArray name = equals < 0 ? arg : arg.left(equals);
        const auto spec = findOption(name);
        // An unknown long option is an error, while an unknown short one becomes an argument.
        if (spec == command.options.end())
            throw UsageError(QStringLiteral("unknown option %1").arg(Str(name)).toStdString());
        if (!spec->value) {
            // A flag accepts no "=value".
            if (equals >= 0)
                throw UsageError(QStringLiteral("%1 takes no value").arg(Str(name)).toStdString());
            call.options[name].append(QByteArray());
            continue;
        }
        // A value comes after "=" or as the next word, even when that word starts with a dash,
        // e.g. "--url -x" stores "-x".
        if (equals >= 0) {
            call.options[name].append(arg.mid(equals + 1));
        } else if (i + 1 < arguments.size()) {
            call.options[name].append(arguments[++i]);
        } else {
            throw UsageError(QStringLiteral("%1 needs a value").arg(Str(name)).toStdString());
        }
    }
    // The counts include the database path, e.g. mv takes 4 or 5 arguments.
    if (call.arguments.size() < command.minArguments || call.arguments.size() > command.maxArguments)
        throw UsageError(
            QStringLiteral("expected %1").arg(QString::fromLatin1(command.synopsis)).toStdString());
    return call;
}

} // namespace

QString Invocation::path(int index) const
{
    // value() gives an empty array for a missing index; the bytes become a path in the platform's
    // file-name encoding.
    return QFile::decodeName(arguments.value(index));
}

std::span<const Command> Commands()
{
    // The span views the static table, so it stays valid for the whole run.
    return CommandTable;
}

namespace {

int RunCommandLine(const QByteArrayList& arguments)
{
    // With no words at all, the overview goes to standard error with the usage status.
    if (arguments.isEmpty()) {
        WriteErr(ToolHelp());
        return ExitUsage;
    }
    const QByteArray& first = arguments.first();
    if (first == "--help" || first == "-h") {
        WriteOut(ToolHelp());
        return ExitOk;
    }
    if (first == "help") {
        // "help" alone prints the overview; "help NAME" prints that command's page.
        if (arguments.size() == 1) {
            WriteOut(ToolHelp());
            return ExitOk;
        }
        if (const Command* command = FindCommand(arguments[1])) {
            WriteOut(CommandHelp(*command));
            return ExitOk;
        }
    }
    const Command* command = FindCommand(first);
    if (!command) {
        WriteErr("keyfort-cli: unknown command '" + first +
                 "'\nRun 'keyfort-cli --help' for the commands.\n");
        return ExitUsage;
    }
    const QByteArrayList rest = arguments.mid(1);
    // --help or -h anywhere after the command prints its help instead of parsing the words.
    if (rest.contains("--help") || rest.contains("-h")) {
        WriteOut(CommandHelp(*command));
        return ExitOk;
    }
    // Only UsageError is handled here, with a hint pointing to the command's help; other
    // exceptions go on to RunCli.
    try {
        const Invocation call = Parse(*command, rest);
        return command->run(call);
    } catch (const UsageError& error) {
        WriteErr(QByteArray("keyfort-cli ") + command->name + ": " + error.what() + "\nRun 'keyfort-cli " +
                 command->name + " --help' for its usage.\n");
        return ExitUsage;
    }
}

} // namespace

int RunCli(const QByteArrayList& arguments)
{
    // Starts as a failure, so an exception leaves the failure status.
    int result = ExitFailure;
    try {
        result = RunCommandLine(arguments);
    } catch (const std::exception& error) {
        WriteErr(QByteArray(error.what()) + '\n');
        result = ExitFailure;
    }
    // Runs after the command, whether it succeeded or failed.
    ReturnUnreadInput();
    return result;
}

} // namespace keyfort::cli
