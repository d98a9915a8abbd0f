/*
 * Renders the whole database as indented text or as CSV. Both renderings go through WalkDatabase,
 * which reads each group's entries once through DatabaseSession::Entries and turns each stamp into
 * UTF-8 text with DateTimeText. Header puts the file version line first. CsvQuote guards the CSV
 * values; the text rendering writes values raw or through the caller's map.
 */
#include "core/database/Export.h"

#include "core/common/Utils.h"
#include "core/database/DatabaseSession.h"
#include "core/database/EntryRecord.h"

namespace keyfort {
namespace {

// Walks the groups in list order and each group's entries in sorted order,
// reading every record once; the stamp comes rendered.
template <typename OnGroup, typename OnEntry>
void WalkDatabase(const DatabaseSession& session, OnGroup onGroup, OnEntry onEntry)
{
    for (const QByteArray& group : session.Groups()) {
        onGroup(group);
        for (const Entry& entry : session.Entries(group))
            onEntry(entry, DateTimeText(entry.stamp).toUtf8());
    }
}

QByteArray Header(const DatabaseSession& session)
{
    return "FileVersion=" + session.FileVersion() + "\r\n";
}

} // namespace

QByteArray ExportText(const DatabaseSession& session, QByteArrayView prefix, QByteArrayView suffix,
                      const ExportValueMap& value)
{
    // Without a map, each text is written exactly as stored.
    const auto stored = [&](const QByteArray& text) { return value ? value(text) : text; };
    QByteArray out = Header(session);
    WalkDatabase(
        session,
        [&](const QByteArray& group) {
            // Each heading sits after a blank line, framed by the caller's prefix and suffix.
            out.append("\r\n").append(prefix).append(stored(group)).append(suffix).append("\r\n");
        },
        [&](const Entry& e, const QByteArray& stamp) {
            out.append("\r\n    Entry=").append(stored(e.name)).append("\r\n");
            out.append("        Date=").append(stamp).append("\r\n");
            out.append("        URL=").append(stored(e.address)).append("\r\n");
            for (int n = 1; n <= EntryFieldCount; ++n) {
                const QByteArray& field = e.fields[std::size_t(n - 1)];
                // Empty fields are left out of the text rendering, so field numbers may skip; the
                // CSV keeps all 15 columns.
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

QByteArray ExportCsv(const DatabaseSession& session, QByteArrayView prefix, QByteArrayView suffix)
{
    QByteArray out = Header(session);
    WalkDatabase(
        session,
        [&](const QByteArray& group) {
            out.append("\r\n").append(prefix).append(CsvQuote(group)).append(suffix).append("\r\n");
        },
        [&](const Entry& e, const QByteArray& stamp) {
            out.append(CsvQuote(e.name))
                .append(',')
                .append(CsvQuote(stamp))
                .append(',')
                .append(CsvQuote(e.address));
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
    // Examples: a"b gives "a""b", and a,b gives "a,b". A line break alone stays unquoted.
    if (hadQuote || quoted.contains(','))
        return '"' + quoted + '"';
    return quoted;
}

} // namespace keyfort
