#pragma once
// Reading and writing entries of the store under DatabaseSession directly, for
// the tests of the store itself (file order, raw records).

#include "core/common/Utils.h"
#include "core/database/EntryRecord.h"
#include "core/database/QIniFile.h"

#include <QByteArray>
#include <QByteArrayList>

namespace keyfort::test {

// The entry of a record as stored (all empty when there is none).
inline Entry StoredIn(const TQMemIniFile& document, QByteArrayView group, QByteArrayView entry)
{
    return DecodeEntry(entry, document.ReadString(group, entry, {}));
}

// The entry names of a group in file order.
inline QByteArrayList Names(const TQMemIniFile& document, QByteArrayView group)
{
    QByteArrayList names;
    document.ReadSection(group, names);
    return names;
}

// An entry from its content list (address, fields 1 to 15, browser) and
// attribute letters, stamped now and saved.
inline void SetEntry(TQMemIniFile& document, QByteArrayView group, QByteArrayView entry,
                     QByteArrayView content, QByteArrayView attributes)
{
    TQMemIniFile::CheckSectionName(group);
    TQMemIniFile::CheckEntryName(entry);
    Entry typed = EntryFromContent(entry, content, attributes);
    typed.stamp = NowNumber();
    document.WriteEntryRecord(group, entry, EncodeEntry(typed));
}

} // namespace keyfort::test
