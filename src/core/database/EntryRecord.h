#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLocale>
#include <array>

namespace keyfort {

// An entry's stored value: a delimited list of 19 items.
namespace EntryItem {
inline constexpr int Stamp = 0;
inline constexpr int Attributes = 1;
inline constexpr int Url = 2;
inline constexpr int FirstField = 3; // field n is item n + 2
inline constexpr int Browser = 18;
inline constexpr int Count = 19;
} // namespace EntryItem

inline constexpr int EntryFieldCount = 15;

// The browser names an entry can hold, as stored and shown. The first one, and
// any name not listed, leaves the address to the desktop's default handling.
inline constexpr std::array<QByteArrayView, 5> EntryBrowsers = {"Default", "Explorer", "Firefox", "Chrome",
                                                                "Opera"};

// The index of a browser name in EntryBrowsers (trimmed, ASCII case ignored), or -1.
int EntryBrowserIndex(QByteArrayView browser);

// One attribute letter per field: how the field is shown and used.
inline constexpr char RegularField = 'D';
inline constexpr char PasswordField = 'P'; // masked, never shown in clear by default
inline constexpr char NoteField = 'N';     // skipped when credentials are typed

inline constexpr bool IsAttributeLetter(char c)
{
    return c == RegularField || c == PasswordField || c == NoteField;
}

// Group list used when [Main] "Tabs" is missing.
inline constexpr QByteArrayView DefaultGroups =
    "|WebSite|Internet|Email|Personal|Applications|Miscellaneous|";

// The stamp text of a date-time number: 13 decimals, the locale's decimal
// separator, no thousands separators.
QByteArray FormatStamp(double value, const QLocale& locale = QLocale());

// The stamp of now.
QByteArray FormatStamp();

// Reads a stamp written with "." or "," (or the locale's separator); 0 when it
// does not read as a number.
double ParseStamp(QByteArrayView stamp, const QLocale& locale = QLocale());

// Attribute letters as stored: trailing letters other than "N" and "P" dropped.
QByteArray TrimAttributes(QByteArrayView letters);

// The attribute letters of a stored attribute item: the "*" of the current
// format dropped, a letter per field ("D" for the missing ones).
QByteArray ReadAttributes(QByteArrayView stored);

// One entry of a group, decoded. The fields and the attributes always hold one
// value per field; the field texts are wiped when the entry goes away.
struct Entry
{
    QByteArray name;
    QByteArray address; // web address or program
    QByteArray browser; // as stored; empty or "Default" for the desktop's default
    std::array<QByteArray, EntryFieldCount> fields;
    QByteArray attributes = QByteArray(EntryFieldCount, RegularField);
    double stamp = 0; // time of the last change, a date-time number

    Entry() = default;
    Entry(const Entry&) = default;
    Entry(Entry&&) noexcept = default;
    Entry& operator=(const Entry&) = default;
    Entry& operator=(Entry&&) noexcept = default;
    ~Entry();

    // Field n, 1 to 15 (empty outside).
    QByteArray Field(int n) const;
    char Attribute(int n) const; // field n, 1 to 15
    // The browser as listed in EntryBrowsers ("Default" for an unknown one).
    QByteArray BrowserName() const;
    // The address, the fields and the browser as one delimited list.
    QByteArray ContentList() const;
    // Fields and browser as one delimited list (the tail of ContentList).
    QByteArray FieldsList() const;
};

// The entry of a stored value (record) under its name. A record with fewer
// items leaves the rest empty.
Entry DecodeEntry(QByteArrayView name, QByteArrayView record);

// The stored value of an entry, stamped with entry.stamp. Raises
// InvalidValueError when its texts together leave no delimiter free.
QByteArray EncodeEntry(const Entry& entry);

// A new entry as the editor offers it: nothing filled in, field 2 a password
// (a user name, then its password).
Entry NewEntryTemplate();

// The entry of a content list (address, fields 1 to 15, browser) and attribute letters.
Entry EntryFromContent(QByteArrayView name, QByteArrayView content, QByteArrayView attributes);

} // namespace keyfort
