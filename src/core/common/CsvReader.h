#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace keyfort {

// One record of a CSV text and the line it starts on (counted from 1).
struct CsvRecord
{
    QList<QByteArray> values;
    int line = 0;
};

// Reads comma-separated values as RFC 4180 writes them: records end with CR LF
// or LF; a value in double quotes may hold commas, line breaks and doubled
// double quotes. A byte-order mark at the start is skipped, and empty lines
// are no records. The text must be UTF-8.
//
// Throws FormatError naming the line for text that is not UTF-8, a
// quote inside an unquoted value, text after a closing quote, and a quoted
// value that is never closed. The caller wipes the records when they hold
// secrets.
QList<CsvRecord> ReadCsv(QByteArrayView text);

} // namespace keyfort
