/*
 * Converts between an Entry and its stored record, and renders and parses the change stamps. A
 * record is a 19-item delimited list: stamp, attribute letters, address, 15 fields and browser.
 * DecodeEntry reads the items with ListItems and leaves missing ones empty. EncodeEntry builds
 * them with ListFromItems and refuses a record that kept the NUL delimiter. Field texts, and the
 * item copies made while decoding, are wiped with SecureWipe.
 */
#include "core/database/EntryRecord.h"

#include "core/common/AsciiText.h"
#include "core/common/KeyfortError.h"
#include "core/common/SecureBytes.h"
#include "core/common/Utils.h"
#include "core/database/DelimitedList.h"

#include <QString>
#include <cmath>

namespace keyfort {

int EntryBrowserIndex(QByteArrayView browser)
{
    const QByteArrayView name = browser.trimmed();
    for (std::size_t i = 0; i < EntryBrowsers.size(); ++i) {
        if (SameTextAscii(EntryBrowsers[i], name))
            return int(i);
    }
    return -1;
}

QByteArray FormatStamp(double value, const QLocale& locale)
{
    // Rounded to 18 significant digits before the fixed-point rendering.
    const double rounded = QByteArray::number(value, 'g', 18).toDouble();
    // The result has 13 decimals: 0.5 gives "0.5000000000000", or "0,5000000000000" in a locale
    // whose separator is ",".
    QByteArray text = QByteArray::number(rounded, 'f', 13);
    const QByteArray separator = locale.decimalPoint().toUtf8();
    if (separator != ".")
        text.replace('.', separator);
    return text;
}

QByteArray FormatStamp()
{
    return FormatStamp(NowNumber());
}

double ParseStamp(QByteArrayView stamp, const QLocale& locale)
{
    QByteArray text = stamp.trimmed().toByteArray();
    if (text.isEmpty())
        return 0;
    const QByteArray separator = locale.decimalPoint().toUtf8();
    // An unusual locale separator is mapped to ".", and so is any ",", so a stamp written in
    // either form reads back.
    if (separator != "." && separator != ",")
        text.replace(separator, ".");
    text.replace(',', '.');
    bool ok = false;
    const double value = text.toDouble(&ok);
    // NaN, infinity and unreadable text all read as 0.
    return ok && std::isfinite(value) ? value : 0;
}

QByteArray TrimAttributes(QByteArrayView letters)
{
    qsizetype size = letters.size();
    // The scan cuts back to the last "N" or "P": "DPDDD" keeps "DP", and "DDD" keeps "". Letters
    // before that point stay as they are.
    while (size > 0 && letters[size - 1] != NoteField && letters[size - 1] != PasswordField)
        --size;
    return letters.first(size).toByteArray();
}

QByteArray ReadAttributes(QByteArrayView stored)
{
    QByteArray letters = stored.toByteArray();
    if (letters.startsWith('*'))
        letters.remove(0, 1);
    if (letters.size() < EntryFieldCount)
        letters.append(QByteArray(EntryFieldCount - letters.size(), RegularField));
    return letters;
}

Entry::~Entry()
{
    for (QByteArray& field : fields)
        SecureWipe(field);
}

QByteArray Entry::Field(int n) const
{
    return n >= 1 && n <= EntryFieldCount ? fields[std::size_t(n - 1)] : QByteArray();
}

char Entry::Attribute(int n) const
{
    // Reads from attributes as stored, whatever its length; a position past its end counts as a
    // regular field.
    return n >= 1 && n <= attributes.size() ? attributes.at(n - 1) : RegularField;
}

QByteArray Entry::BrowserName() const
{
    const int index = EntryBrowserIndex(browser);
    // An unknown name has index -1, clamped to 0, which gives "Default".
    return EntryBrowsers[std::size_t(std::max(index, 0))].toByteArray();
}

QByteArray Entry::FieldsList() const
{
    QByteArrayList items;
    items.reserve(EntryFieldCount + 1);
    for (const QByteArray& field : fields)
        items.append(field);
    items.append(browser);
    return ListFromItems(items);
}

QByteArray Entry::ContentList() const
{
    // ListPrepend picks a delimiter free in the address as well, so the two lists need not share
    // one.
    return ListPrepend({address}, FieldsList());
}

Entry DecodeEntry(QByteArrayView name, QByteArrayView record)
{
    Entry entry;
    entry.name = name.toByteArray();
    QByteArrayList items = ListItems(record);
    // Items the record lacks read as empty texts: a short record leaves the later fields blank and
    // the stamp 0.
    const auto item = [&](int index) { return index < items.size() ? items[index] : QByteArray(); };
    entry.stamp = ParseStamp(item(EntryItem::Stamp));
    entry.attributes = ReadAttributes(item(EntryItem::Attributes));
    entry.address = item(EntryItem::Url);
    for (int n = 0; n < EntryFieldCount; ++n)
        entry.fields[std::size_t(n)] = item(EntryItem::FirstField + n);
    entry.browser = item(EntryItem::Browser);
    for (QByteArray& text : items)
        SecureWipe(text);
    return entry;
}

QByteArray EncodeEntry(const Entry& entry)
{
    QByteArrayList items;
    items.reserve(EntryItem::Count);
    items.append(FormatStamp(entry.stamp));
    // The "*" marks the current format; ReadAttributes strips it again.
    items.append('*' + TrimAttributes(entry.attributes));
    items.append(entry.address);
    for (const QByteArray& field : entry.fields)
        items.append(field);
    items.append(entry.browser);
    QByteArray record = ListFromItems(items);
    // A record that kept the NUL delimiter could not be split again on reading, so it is refused
    // rather than stored.
    if (!ListIsReadable(record))
        throw InvalidValueError(
            QStringLiteral("The entry \"%1\" cannot be stored: its texts together use every delimiter "
                           "character (| ^ ! ~ @ # $ & * and the character with code 255). "
                           "Remove one of them from a field.")
                .arg(QString::fromUtf8(entry.name))
                .toStdString());
    return record;
}

Entry NewEntryTemplate()
{
    Entry entry;
    // Index 1 is field 2.
    entry.attributes[1] = PasswordField;
    return entry;
}

Entry EntryFromContent(QByteArrayView name, QByteArrayView content, QByteArrayView attributes)
{
    // Two empty items stand in for stamp and attributes, so the content lines up with record items
    // 2 to 18. The stamp therefore reads as 0, and the given letters replace the attributes.
    Entry entry = DecodeEntry(name, ListPrepend({QByteArray(), QByteArray()}, content));
    entry.attributes = ReadAttributes(attributes);
    return entry;
}

} // namespace keyfort
