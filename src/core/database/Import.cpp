/*
 * Turns a password export file into entries and stores them. ReadImportFile picks a reader from
 * the start of the text: a leading byte-order mark is dropped, text beginning with "{" is read as
 * Bitwarden JSON, text beginning with "FileVersion=" as Keyfort CSV, and any other text is parsed
 * as CSV whose header row selects KeePassXC, Firefox or Chromium columns. The browser, KeePassXC
 * and Bitwarden readers build each entry through Login, which flattens line breaks that a stored
 * value cannot hold. PlanImport then gives every entry its target group and a free name, checked
 * against the session and against the names planned before it. ApplyImport stores the plan inside
 * one ChangeTogether call.
 */
#include "core/database/Import.h"

#include "core/common/CsvReader.h"
#include "core/common/KeyfortError.h"
#include "core/common/SecureBytes.h"
#include "core/database/DatabaseSession.h"
#include "core/database/NameKey.h"
#include "core/launch/KeyfortUtils.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>

namespace keyfort {

namespace {

// Field numbers count from 1. Login indexes fields and attributes with the number minus one.
constexpr int UserFieldNumber = 1;
constexpr int PasswordFieldNumber = 2;
constexpr int NoteFieldNumber = EntryFieldCount; // after an empty field 3: feeding never reaches it

// Wipes the values of the records when the import is done with them.
struct WipedRecords
{
    // Holds the parsed records. The readers take copies of the values they need, and these
    // originals are wiped when the holder goes out of scope.
    QList<CsvRecord> records;
    // Runs also when a reader leaves through Fail, so the parsed values are wiped on a refused
    // file as well as on a read one.
    ~WipedRecords()
    {
        for (CsvRecord& record : records)
            for (QByteArray& value : record.values)
                SecureWipe(value);
    }
};

// Marked noreturn so that callers can use it as the end of a branch. The message travels in the
// FormatError as a std::string.
[[noreturn]] void Fail(const QString& message)
{
    throw FormatError(message.toStdString());
}

// Stored values hold no line break: a multi-line note keeps its lines side by side.
QByteArray OneLine(QByteArray text)
{
    // CR LF is turned into one LF first, so a Windows line break becomes one blank and not two.
    // For example "a\r\nb\rc" becomes "a\nb\rc", then "a\nb\nc", then "a b c".
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    return text.replace('\n', ' ').trimmed();
}

// An entry name the database can hold: one line, no "=", not read as a comment
// or a section header.
QByteArray EntryNameOf(QByteArray name, const QByteArray& address)
{
    // The name is flattened before the empty test, so a name made only of line breaks also falls
    // back to the address.
    name = OneLine(std::move(name));
    if (name.isEmpty())
        name = NameFromUrl(QString::fromUtf8(address)).toUtf8().trimmed();
    // Key names cannot hold "=", because ParseLine ends the name at the first "=". Here it becomes
    // "-".
    name.replace('=', '-');
    // ParseLine reads lines starting with ";" as comments, and "[" can begin a section header. The
    // loop strips such characters from the front, and the trim that follows removes blanks this
    // exposes: "; x" becomes " x" and then "x".
    while (name.startsWith(';') || name.startsWith('['))
        name.remove(0, 1);
    name = name.trimmed();
    return name.isEmpty() ? QByteArray("Imported login") : name;
}

// Builds one login from raw column values. The address is flattened before the name so that a name
// derived from the address sees a one-line address.
ImportedEntry Login(QByteArray group, QByteArray name, QByteArray address, QByteArray user,
                    QByteArray password, QByteArray notes)
{
    ImportedEntry imported;
    imported.group = OneLine(std::move(group));
    Entry& e = imported.entry;
    e = NewEntryTemplate();
    e.address = OneLine(std::move(address));
    e.name = EntryNameOf(std::move(name), e.address);
    e.fields[UserFieldNumber - 1] = OneLine(std::move(user));
    // A password keeps its blanks: only line breaks cannot be stored.
    password.replace("\r\n", " ").replace('\r', ' ').replace('\n', ' ');
    e.fields[PasswordFieldNumber - 1] = std::move(password);
    // Marks field 2 as a password, whatever the template held there.
    e.attributes[PasswordFieldNumber - 1] = PasswordField;
    // A note is stored only when something is left after flattening. Otherwise field 15 and its
    // attribute stay as the template made them.
    notes = OneLine(std::move(notes));
    if (!notes.isEmpty()) {
        e.fields[NoteFieldNumber - 1] = std::move(notes);
        e.attributes[NoteFieldNumber - 1] = NoteField;
    }
    return imported;
}

// The column of each wanted header name (lower case); -1 when absent.
QHash<QByteArray, int> Columns(const CsvRecord& header)
{
    // Header names are trimmed and lower-cased, so "URL" and " url" both match "url". When a name
    // appears twice, insert overwrites it, so the later column wins.
    QHash<QByteArray, int> columns;
    for (int i = 0; i < header.values.size(); ++i)
        columns.insert(header.values[i].trimmed().toLower(), i);
    return columns;
}

QByteArray Value(const CsvRecord& record, const QHash<QByteArray, int>& columns, const QByteArray& name)
{
    // Gives an empty value when the column is absent or the record is shorter than the column
    // index.
    const int i = columns.value(name, -1);
    return i >= 0 && i < record.values.size() ? record.values[i] : QByteArray();
}

// Expects at least one record, which ReadImportFile ensures. Record 0 is the header.
ImportSource ReadLoginCsv(const QList<CsvRecord>& records)
{
    const QHash<QByteArray, int> c = Columns(records.first());
    ImportSource source;
    // The format is judged from the header alone. KeePassXC needs both "group" and "title", any
    // Firefox-only column means Firefox, and everything else is read as Chromium.
    if (c.contains("group") && c.contains("title"))
        source.format = ImportFormat::KeePassXcCsv;
    else if (c.contains("httprealm") || c.contains("formactionorigin") || c.contains("guid"))
        source.format = ImportFormat::FirefoxCsv;
    else
        source.format = ImportFormat::BrowserCsv;
    // Every format must have "password" and "url" columns. The error names the header's line.
    for (const QByteArray& needed : {QByteArray("password"), QByteArray("url")})
        if (!c.contains(needed))
            Fail(QStringLiteral("Line %1: the file has no column \"%2\"; it is not a password export this "
                                "program knows.")
                     .arg(records.first().line)
                     .arg(QString::fromLatin1(needed)));
    // Some exports use "login" instead of "username". When neither is present, Value returns an
    // empty user.
    const QByteArray user = c.contains("username") ? "username" : "login";
    for (qsizetype i = 1; i < records.size(); ++i) {
        const CsvRecord& r = records[i];
        // Each row must have exactly as many values as the header. A short or long row stops the
        // whole import instead of shifting columns.
        if (r.values.size() != records.first().values.size())
            Fail(QStringLiteral("Line %1: %2 values where the header names %3.")
                     .arg(r.line)
                     .arg(r.values.size())
                     .arg(records.first().values.size()));
        const bool keePass = source.format == ImportFormat::KeePassXcCsv;
        // Only KeePassXC carries a group. The browser formats pass an empty group, which
        // ImportTargetGroup turns into "Imported" when no target group is given.
        source.entries.append(Login(keePass ? Value(r, c, "group") : QByteArray(),
                                    Value(r, c, keePass ? "title" : "name"), Value(r, c, "url"),
                                    Value(r, c, user), Value(r, c, "password"),
                                    Value(r, c, keePass ? "notes" : "note")));
    }
    return source;
}

// Keyfort's own CSV export: "FileVersion=..." first, then "[group]" lines and
// entry lines of 18 values (name, stamp, address, fields 1 to 15). Stored
// names and values hold no line break, so every line is one record.
ImportSource ReadKeyfortCsv(QByteArrayView text)
{
    // Keyfort's own export is split at LF by hand rather than read as one CSV. Group lines are not
    // CSV records, and each entry line is parsed on its own.
    ImportSource source;
    source.format = ImportFormat::KeyfortCsv;
    QByteArray group;
    int lineNumber = 0;
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        QByteArrayView line = text.sliced(start, end - start);
        // Without a final LF, end is the text size, so start becomes size + 1 and the loop ends
        // after this line.
        start = end + 1;
        ++lineNumber;
        if (line.endsWith('\r'))
            line.chop(1);
        // The first line is the FileVersion line. Blank lines carry nothing.
        if (lineNumber == 1 || line.trimmed().isEmpty())
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            QByteArray name = line.sliced(1, line.size() - 2).toByteArray();
            // A quoted group name loses its quotes and has doubled quotes halved: ["a""b"] gives
            // the group a"b.
            if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"'))
                name = name.sliced(1, name.size() - 2).replace("\"\"", "\"");
            group = name;
            continue;
        }
        WipedRecords parsed{ReadCsv(line)};
        // An entry line must parse as exactly one record of 3 + EntryFieldCount values: name,
        // stamp, address and the fields.
        if (parsed.records.size() != 1 || parsed.records.first().values.size() != 3 + EntryFieldCount)
            Fail(QStringLiteral("Line %1: an entry line holds %2 values (name, date, address and "
                                "15 fields).")
                     .arg(lineNumber)
                     .arg(3 + EntryFieldCount));
        // Entries are stored per group, so a line with no group above it is refused.
        if (group.isEmpty())
            Fail(QStringLiteral("Line %1: an entry before the first [group] line.").arg(lineNumber));
        const QList<QByteArray>& v = parsed.records.first().values;
        ImportedEntry imported;
        imported.group = group;
        imported.entry = NewEntryTemplate();
        // v[1], the stamp, is not taken over. The address is kept unflattened, while the name
        // still goes through EntryNameOf. Fields are copied unchanged, and attributes come from
        // the template.
        imported.entry.address = v[2];
        imported.entry.name = EntryNameOf(v[0], v[2]);
        for (int f = 0; f < EntryFieldCount; ++f)
            imported.entry.fields[f] = v[3 + f];
        source.entries.append(std::move(imported));
    }
    return source;
}

ImportSource ReadBitwardenJson(QByteArrayView text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toByteArray(), &error);
    // error.offset is the byte position where parsing failed. It becomes the "Position" of the
    // message.
    if (error.error != QJsonParseError::NoError)
        Fail(QStringLiteral("Position %1: %2.").arg(error.offset).arg(error.errorString()));
    // A document that is not an object gives an empty object here, which the "items" check below
    // then refuses.
    const QJsonObject root = doc.object();
    // An encrypted export holds no readable logins, so it is refused with advice instead of
    // importing nothing.
    if (root.value(QLatin1StringView("encrypted")).toBool())
        Fail(QStringLiteral("This Bitwarden export is encrypted. Export the vault again in the "
                            "unencrypted JSON format."));
    if (!root.value(QLatin1StringView("items")).isArray())
        Fail(
            QStringLiteral("Position 0: the JSON file has no \"items\" list; it is not a Bitwarden export."));
    // Maps folder id to folder name. An item whose folderId is missing or unknown gets an empty
    // group from QHash::value.
    QHash<QString, QByteArray> folders;
    for (const QJsonValue& f : root.value(QLatin1StringView("folders")).toArray()) {
        const QJsonObject folder = f.toObject();
        folders.insert(folder.value(QLatin1StringView("id")).toString(),
                       folder.value(QLatin1StringView("name")).toString().toUtf8());
    }
    ImportSource source;
    source.format = ImportFormat::BitwardenJson;
    for (const QJsonValue& v : root.value(QLatin1StringView("items")).toArray()) {
        const QJsonObject item = v.toObject();
        const int type = item.value(QLatin1StringView("type")).toInt();
        // A secure note has no "login" object, so its address, user and password come out empty
        // and only its name and notes are taken.
        if (type != 1 && type != 2) // logins and secure notes; cards and identities have no login
            continue;
        const QJsonObject login = item.value(QLatin1StringView("login")).toObject();
        const QJsonArray uris = login.value(QLatin1StringView("uris")).toArray();
        // Only the first URI of a login becomes the address.
        const QByteArray address =
            uris.isEmpty() ? QByteArray()
                           : uris.first().toObject().value(QLatin1StringView("uri")).toString().toUtf8();
        source.entries.append(Login(folders.value(item.value(QLatin1StringView("folderId")).toString()),
                                    item.value(QLatin1StringView("name")).toString().toUtf8(), address,
                                    login.value(QLatin1StringView("username")).toString().toUtf8(),
                                    login.value(QLatin1StringView("password")).toString().toUtf8(),
                                    item.value(QLatin1StringView("notes")).toString().toUtf8()));
    }
    return source;
}

QByteArray Numbered(const QByteArray& name, int n)
{
    // "Mail" and 3 give "Mail (3)".
    return name + " (" + QByteArray::number(n) + ')';
}

// Names compare as the database compares them.
QByteArray NameKeyOf(QByteArrayView group, QByteArrayView name)
{
    // Group and name are case-folded and joined by a line feed into one key for the set of planned
    // names. So "Work"/"Mail" and "work"/"MAIL" give the same key.
    return QString::fromUtf8(group).toCaseFolded().toUtf8() + '\n' +
           QString::fromUtf8(name).toCaseFolded().toUtf8();
}

} // namespace

QString ImportFormatName(ImportFormat format)
{
    switch (format) {
    case ImportFormat::BrowserCsv:
        return QStringLiteral("Chromium CSV");
    case ImportFormat::FirefoxCsv:
        return QStringLiteral("Firefox CSV");
    case ImportFormat::KeePassXcCsv:
        return QStringLiteral("KeePassXC CSV");
    case ImportFormat::BitwardenJson:
        return QStringLiteral("Bitwarden JSON");
    case ImportFormat::KeyfortCsv:
        return QStringLiteral("Keyfort CSV");
    }
    // Reached only for a value outside the enumerators, and gives an empty name.
    return {};
}

ImportSource ReadImportFile(QByteArrayView text)
{
    // A UTF-8 byte-order mark would hide the "{" or "FileVersion=" test, so it is cut first.
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    if (text.trimmed().startsWith('{'))
        return ReadBitwardenJson(text);
    // Unlike the JSON test, this one uses the untrimmed text, so "FileVersion=" must stand at the
    // very start.
    if (text.startsWith("FileVersion="))
        return ReadKeyfortCsv(text);
    WipedRecords parsed{ReadCsv(text)};
    // ReadLoginCsv reads records.first(), so an empty parse is refused here.
    if (parsed.records.isEmpty())
        Fail(QStringLiteral("Line 1: the file is empty."));
    return ReadLoginCsv(parsed.records);
}

QByteArray ImportTargetGroup(const ImportedEntry& imported, QByteArrayView targetGroup)
{
    // A non-blank target group overrides every source group.
    if (!targetGroup.trimmed().isEmpty())
        return targetGroup.trimmed().toByteArray();
    QByteArray group = imported.group.trimmed();
    // A KeePassXC path starts at the database's root folder.
    const qsizetype slash = group.indexOf('/');
    // Only the first path part is dropped: "Root/Work/Mail" gives "Work/Mail", "Root" alone gives
    // empty, and "Work" stays "Work". Empty then becomes "Imported".
    group = slash >= 0 ? group.mid(slash + 1).trimmed() : (group == "Root" ? QByteArray() : group);
    return group.isEmpty() ? QByteArray("Imported") : group;
}

int CountExistingNames(const DatabaseSession& session, const ImportSource& source, QByteArrayView targetGroup)
{
    int existing = 0;
    // Counts with the source names before numbering, so two same-named logins that both match a
    // stored entry count twice.
    for (const ImportedEntry& imported : source.entries)
        if (session.HasEntry(ImportTargetGroup(imported, targetGroup), imported.entry.name))
            ++existing;
    return existing;
}

ImportPlan PlanImport(const DatabaseSession& session, const ImportSource& source, QByteArrayView targetGroup,
                      DuplicateChoice duplicates)
{
    ImportPlan plan;
    // The session's groups are read once. New groups found along the way are tracked in
    // plan.newGroups.
    const QByteArrayList groups = session.Groups();
    // Holds the key of every final group and name planned so far. A later login can never take one
    // of them, even with Replace.
    QSet<QByteArray> used; // group and name of every entry already planned
    // Holds the case-folded names of the groups that receive entries. Its size becomes groupCount.
    QSet<QByteArray> receiving;
    for (const ImportedEntry& imported : source.entries) {
        ImportedEntry planned = imported;
        planned.group = ImportTargetGroup(imported, targetGroup);
        const QByteArray name = planned.entry.name;
        const bool stored = session.HasEntry(planned.group, name);
        // Counted before the Skip test, so skipped logins still count as existing names.
        if (stored)
            ++plan.existingNames;
        // With Replace, the stored entry of the same name is the one to replace.
        const auto taken = [&](const QByteArray& candidate) {
            if (used.contains(NameKeyOf(planned.group, candidate)))
                return true;
            if (!session.HasEntry(planned.group, candidate))
                return false;
            return !(duplicates == DuplicateChoice::Replace && candidate == name);
        };
        // Skip drops only logins whose name is stored. Two same-named logins of the file are both
        // kept.
        if (stored && duplicates == DuplicateChoice::Skip) {
            ++plan.skipped;
            continue;
        }
        if (taken(name)) {
            // Numbering starts at 2 and takes the first free number. With KeepBoth, a stored
            // "Mail" and two file logins "Mail" give "Mail (2)" and then "Mail (3)".
            int n = 2;
            while (taken(Numbered(name, n)))
                ++n;
            planned.entry.name = Numbered(name, n);
        }
        // The final name is recorded so that later logins avoid it.
        used.insert(NameKeyOf(planned.group, planned.entry.name));
        // A group becomes new only when it is neither in the session nor already listed, as
        // compared by IndexOfName. Each new group is listed once, in the order first met.
        if (IndexOfName(groups, planned.group) < 0 && IndexOfName(plan.newGroups, planned.group) < 0)
            plan.newGroups.append(planned.group);
        receiving.insert(QString::fromUtf8(planned.group).toCaseFolded().toUtf8());
        plan.entries.append(std::move(planned));
    }
    plan.groupCount = static_cast<int>(receiving.size());
    return plan;
}

QString ImportSummary(const ImportPlan& plan)
{
    // Only a count of exactly 1 takes the singular, so 0 gives "0 entries". The text reads like "2
    // entries into 1 group; 1 name exists". Skipped logins are not in plan.entries and are not
    // named.
    const auto count = [](qsizetype n, const char* one, const char* many) {
        return QStringLiteral("%1 %2").arg(n).arg(QLatin1StringView(n == 1 ? one : many));
    };
    QString text = count(plan.entries.size(), "entry", "entries") + QStringLiteral(" into ") +
                   count(plan.groupCount, "group", "groups");
    if (plan.existingNames > 0)
        text += QStringLiteral("; ") + (plan.existingNames == 1
                                            ? QStringLiteral("1 name exists")
                                            : QStringLiteral("%1 names exist").arg(plan.existingNames));
    return text;
}

void ApplyImport(DatabaseSession& session, const ImportPlan& plan)
{
    // The new groups are added before any entry is stored, and all of it runs inside one
    // ChangeTogether call.
    session.ChangeTogether([&] {
        for (const QByteArray& group : plan.newGroups)
            session.AddGroup(group);
        for (const ImportedEntry& imported : plan.entries)
            session.StoreEntry(imported.group, imported.entry);
    });
}

} // namespace keyfort
