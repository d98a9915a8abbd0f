#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <functional>

namespace keyfort {

class DatabaseSession;

// Readable renderings of the whole database: the file version, then every
// listed group (also an empty one) with prefix + name + suffix as its heading,
// then the group's entries in sorted order with stamp, address and fields:
// groups and entries as the session lists them, so as the windows show them.
// Lines end with CR LF. Both show the credentials in clear: that is their job.

// Indented text; only the non-empty fields are listed, values written raw.
// With value, every stored text (group and entry names, addresses, fields) is
// passed through it first, for a rendering that needs each of them on its own
// (printing decodes each one by itself).
using ExportValueMap = std::function<QByteArray(const QByteArray&)>;
QByteArray ExportText(const DatabaseSession& session, QByteArrayView prefix, QByteArrayView suffix,
                      const ExportValueMap& value = {});

// One CSV line of 18 values per entry (name, stamp, address, fields 1 to 15,
// empty fields kept as empty values); no header row.
QByteArray ExportCsv(const DatabaseSession& session, QByteArrayView prefix, QByteArrayView suffix);

// Doubles every double quote; a value that held one or holds a comma is enclosed
// in double quotes. Line breaks, semicolons and blanks alone change nothing.
QByteArray CsvQuote(QByteArrayView value);

} // namespace keyfort
