#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLocale>

namespace keyfort {

// An entry's value: a delimited list of 19 items.
namespace EntryItem {
inline constexpr int Stamp = 0;
inline constexpr int Attributes = 1;
inline constexpr int Url = 2;
inline constexpr int FirstField = 3; // field n is item n + 2
inline constexpr int Browser = 18;
inline constexpr int Count = 19;
} // namespace EntryItem

inline constexpr int EntryFieldCount = 15;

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

} // namespace keyfort
