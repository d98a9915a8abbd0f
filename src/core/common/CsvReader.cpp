/*
 * Parses CSV bytes in one pass into records of raw byte values, using a quote state machine; each
 * record is tagged with the line it starts on. Newlines inside quotes belong to the value but
 * still advance the line counter, so errors name physical lines. Blank lines produce no record.
 * Each record's values are checked as UTF-8 when the record ends, and malformed input throws
 * FormatError with its line.
 */
#include "core/common/CsvReader.h"

#include "core/common/KeyfortError.h"
#include "core/common/TextEncoding.h"

#include <QString>

namespace keyfort {

namespace {

[[noreturn]] void Fail(int line, const QString& what)
{
    throw FormatError(QStringLiteral("Line %1: %2").arg(line).arg(what).toStdString());
}

} // namespace

QList<CsvRecord> ReadCsv(QByteArrayView text)
{
    // The UTF-8 byte order mark is skipped.
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);

    QList<CsvRecord> records;
    CsvRecord record;
    QByteArray value;
    int line = 1;
    record.line = 1;
    bool quoted = false;     // inside a quoted value
    bool wasQuoted = false;  // the value so far was quoted and is closed
    bool recordEmpty = true; // nothing seen on this record yet

    const auto endValue = [&] {
        record.values.append(value);
        value.clear();
        wasQuoted = false;
    };
    const auto endRecord = [&] {
        // A blank line adds nothing, but ",," gives a record of three empty values.
        if (!recordEmpty) {
            endValue();
            for (const QByteArray& v : record.values)
                if (!IsValidUtf8(v))
                    Fail(record.line, QStringLiteral("the text is not UTF-8."));
            records.append(std::move(record));
        }
        record = CsvRecord();
        value.clear();
        wasQuoted = false;
        recordEmpty = true;
    };

    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                // Inside quotes, "" stands for one double quote.
                if (i + 1 < n && text[i + 1] == '"') {
                    value.append('"');
                    ++i;
                } else {
                    quoted = false;
                    wasQuoted = true;
                }
            } else {
                if (c == '\n')
                    ++line;
                value.append(c);
            }
            continue;
        }
        // A CR is dropped only before an LF; a lone CR is kept in the value.
        if (c == '\r' && i + 1 < n && text[i + 1] == '\n')
            continue; // the LF ends the record
        if (c == '\n') {
            endRecord();
            ++line;
            record.line = line;
            continue;
        }
        // Set at the record's first character, so a record after blank lines reports its own line.
        if (recordEmpty)
            record.line = line;
        recordEmpty = false;
        if (c == ',') {
            endValue();
        } else if (c == '"') {
            // A quote may only open a value, so a"b fails.
            if (wasQuoted || !value.isEmpty())
                Fail(line, QStringLiteral("a double quote inside a value that does not begin with one."));
            quoted = true;
        } else {
            if (wasQuoted)
                Fail(line, QStringLiteral("text after the closing double quote of a value."));
            value.append(c);
        }
    }
    if (quoted)
        Fail(record.line, QStringLiteral("a value in double quotes is never closed."));
    // Ends a last record with no trailing newline; empty input gives no records.
    endRecord();
    return records;
}

} // namespace keyfort
