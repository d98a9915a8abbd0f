#pragma once

// Builds entries for tests through the core's codec, so every test writes
// records the way the program does:
//
//   const Entry mail = EntryBuilder("Mail").Address("https://mail.example").Field(1, "me")
//                          .Password(2, "secret").Browser("Firefox");
//   db.WriteString("Web", "Mail", EntryBuilder("Mail").Field(1, "old").Stamp(100.5).Record());

#include "core/database/DelimitedList.h"
#include "core/database/EntryRecord.h"

#include <QByteArray>
#include <QByteArrayList>
#include <optional>

namespace keyfort::test {

class EntryBuilder
{
public:
    explicit EntryBuilder(const QByteArray& name = {}) { m_entry.name = name; }

    EntryBuilder& Address(const QByteArray& address)
    {
        m_entry.address = address;
        return *this;
    }
    // Field n (1 to 15) with its attribute letter.
    EntryBuilder& Field(int n, const QByteArray& value, char attribute = RegularField)
    {
        m_entry.fields[std::size_t(n - 1)] = value;
        m_entry.attributes[n - 1] = attribute;
        return *this;
    }
    EntryBuilder& Password(int n, const QByteArray& value) { return Field(n, value, PasswordField); }
    EntryBuilder& Note(int n, const QByteArray& value) { return Field(n, value, NoteField); }
    // Fields 1, 2, ... in order, attributes left as they are.
    EntryBuilder& Fields(const QByteArrayList& values)
    {
        for (qsizetype i = 0; i < values.size() && i < EntryFieldCount; ++i)
            m_entry.fields[std::size_t(i)] = values[i];
        return *this;
    }
    EntryBuilder& Attributes(const QByteArray& letters)
    {
        m_entry.attributes = ReadAttributes(letters);
        return *this;
    }
    EntryBuilder& Browser(const QByteArray& browser)
    {
        m_entry.browser = browser;
        return *this;
    }
    // The change stamp, a date-time number (what the merge compares).
    EntryBuilder& Stamp(double stamp)
    {
        m_entry.stamp = stamp;
        return *this;
    }

    // The stamp item as written (another separator, junk); Record() only.
    EntryBuilder& StampText(const QByteArray& text)
    {
        m_stampText = text;
        return *this;
    }

    operator const Entry&() const { return m_entry; }
    // The stored value, as the database file holds it.
    QByteArray Record() const
    {
        if (!m_stampText)
            return EncodeEntry(m_entry);
        QByteArrayList items = ListItems(EncodeEntry(m_entry));
        items[EntryItem::Stamp] = *m_stampText;
        return ListFromItems(items);
    }
    // Address, fields and browser: the content list StoreContent takes.
    QByteArray Content() const { return m_entry.ContentList(); }

private:
    Entry m_entry;
    std::optional<QByteArray> m_stampText;
};

} // namespace keyfort::test
