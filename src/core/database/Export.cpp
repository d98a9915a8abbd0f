#include "core/database/Export.h"

#include "core/common/Utils.h"
#include "core/database/DelimitedList.h"
#include "core/database/EntryRecord.h"
#include "core/database/NameOrder.h"
#include "core/database/QIniFile.h"

namespace keyfort {
namespace {

struct EntryView
{
    QByteArray name;
    QByteArray stamp; // rendered
    QByteArray url;
    QByteArrayList fields; // 1 to 15
};

// Walks the groups in list order and each group's entries in sorted order,
// reading every record once.
template <typename OnGroup, typename OnEntry>
void WalkDatabase(const TQMemIniFile& db, OnGroup onGroup, OnEntry onEntry)
{
    const QByteArrayList groups = ListItems(db.GetGroups());
    for (const QByteArray& group : groups) {
        onGroup(group);
        QByteArrayList names = db.GetEntryNames(group);
        SortNames(names);
        for (const QByteArray& name : names) {
            const Entry stored = DecodeEntry(name, db.ReadString(group, name, {}));
            EntryView entry;
            entry.name = name;
            entry.stamp = DateTimeText(stored.stamp).toUtf8();
            entry.url = stored.address;
            entry.fields.reserve(EntryFieldCount);
            for (const QByteArray& field : stored.fields)
                entry.fields.append(field);
            onEntry(entry);
        }
    }
}

QByteArray Header(const TQMemIniFile& db)
{
    return "FileVersion=" + db.GetFileVersion() + "\r\n";
}

} // namespace

QByteArray ExportText(const TQMemIniFile& db, QByteArrayView prefix, QByteArrayView suffix)
{
    return ExportText(db, prefix, suffix, {});
}

QByteArray ExportText(const TQMemIniFile& db, QByteArrayView prefix, QByteArrayView suffix,
                      const ExportValueMap& value)
{
    const auto stored = [&](const QByteArray& text) { return value ? value(text) : text; };
    QByteArray out = Header(db);
    WalkDatabase(
        db,
        [&](const QByteArray& group) {
            out.append("\r\n").append(prefix).append(stored(group)).append(suffix).append("\r\n");
        },
        [&](const EntryView& e) {
            out.append("\r\n    Entry=").append(stored(e.name)).append("\r\n");
            out.append("        Date=").append(e.stamp).append("\r\n");
            out.append("        URL=").append(stored(e.url)).append("\r\n");
            for (int n = 1; n <= EntryFieldCount; ++n) {
                const QByteArray& field = e.fields[n - 1];
                if (!field.isEmpty())
                    out.append("        #")
                        .append(QByteArray::number(n))
                        .append('=')
                        .append(stored(field))
                        .append("\r\n");
            }
        });
    return out;
}

QByteArray ExportCsv(const TQMemIniFile& db, QByteArrayView prefix, QByteArrayView suffix)
{
    QByteArray out = Header(db);
    WalkDatabase(
        db,
        [&](const QByteArray& group) {
            out.append("\r\n").append(prefix).append(CsvQuote(group)).append(suffix).append("\r\n");
        },
        [&](const EntryView& e) {
            out.append(CsvQuote(e.name))
                .append(',')
                .append(CsvQuote(e.stamp))
                .append(',')
                .append(CsvQuote(e.url));
            for (const QByteArray& field : e.fields)
                out.append(',').append(CsvQuote(field));
            out.append("\r\n");
        });
    return out;
}

QByteArray CsvQuote(QByteArrayView value)
{
    QByteArray quoted(value.data(), value.size());
    const bool hadQuote = quoted.contains('"');
    if (hadQuote)
        quoted.replace("\"", "\"\"");
    if (hadQuote || quoted.contains(','))
        return '"' + quoted + '"';
    return quoted;
}

} // namespace keyfort
