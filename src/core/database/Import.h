#pragma once

// Bringing logins along from elsewhere: the password exports of Chromium and
// Firefox (CSV), of KeePassXC (CSV) and of Bitwarden (unencrypted JSON), and
// Keyfort's own CSV export. A file is read whole into a list of entries, the
// user's choices make a plan of it, and the plan is stored in one save.

#include "core/database/EntryRecord.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace keyfort {

class DatabaseSession;

enum class ImportFormat
{
    BrowserCsv,    // Chromium: name,url,username,password[,note]
    FirefoxCsv,    // url,username,password,httpRealm,formActionOrigin,guid,...
    KeePassXcCsv,  // Group,Title,Username,Password,URL,Notes,...
    BitwardenJson, // {"encrypted":false,"folders":[...],"items":[...]}
    KeyfortCsv,    // FileVersion=..., [group] lines, 18 values per entry
};

// The format's name as the user knows it ("Chromium CSV", ...).
QString ImportFormatName(ImportFormat format);

// One login of the file: the source's folder or group (empty when it has none)
// and the entry made of it. A login becomes an entry with its address, the user
// name in field 1 and the password in field 2 (marked as a password), its notes
// in field 15 (marked as a note, so feeding never reaches it); the browser is
// the default. Keyfort's own export keeps its fifteen fields as they were.
struct ImportedEntry
{
    QByteArray group;
    Entry entry;
};

struct ImportSource
{
    ImportFormat format = ImportFormat::BrowserCsv;
    QList<ImportedEntry> entries;
};

// Reads an export file. Throws FormatError naming the line (CSV) or the
// position (JSON) when the file is not one of the formats or is damaged.
ImportSource ReadImportFile(QByteArrayView text);

// What to do with a login whose name already exists in its target group.
enum class DuplicateChoice
{
    Replace,  // the imported login takes the place of the stored entry
    KeepBoth, // the imported login gets a numbered name: "Name (2)"
    Skip,     // the stored entry stays, the login is left out
};

// The entries as they will be stored, with final group and name.
struct ImportPlan
{
    QList<ImportedEntry> entries;
    QByteArrayList newGroups; // groups that the import creates, in order
    int groupCount = 0;       // groups that receive entries
    int existingNames = 0;    // logins whose name exists in their group
    int skipped = 0;
};

// The group a login goes to: targetGroup, or when that is empty its source's
// group (a KeePassXC path loses its root folder; no group at all gives
// "Imported").
QByteArray ImportTargetGroup(const ImportedEntry& imported, QByteArrayView targetGroup);

// How many logins have a name that already exists in their target group.
int CountExistingNames(const DatabaseSession& session, const ImportSource& source,
                       QByteArrayView targetGroup);

// Decides the final group and name of every login. Two logins of the file with
// the same name in the same group are both kept (the later one numbered), so
// the file alone never loses one.
ImportPlan PlanImport(const DatabaseSession& session, const ImportSource& source, QByteArrayView targetGroup,
                      DuplicateChoice duplicates);

// "312 entries into 4 groups; 3 names exist".
QString ImportSummary(const ImportPlan& plan);

// Creates the new groups and stores every entry in one save; on a failure the
// database stays as it was.
void ApplyImport(DatabaseSession& session, const ImportPlan& plan);

} // namespace keyfort
