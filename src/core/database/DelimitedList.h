#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <array>

namespace keyfort {

// A delimited list is a text whose first character is its delimiter and whose
// items are the runs between one delimiter and the next: "|WebSite|Email|".
// Readers take whatever character stands first; builders pick the first
// candidate that occurs in none of the items. A NUL ends the text for readers.

inline constexpr std::array<char, 10> DelimiterCandidates = {'|', '^', '!', '~', '@',
                                                             '#', '$', '&', '*', '\xFF'};

int ListCount(QByteArrayView list);
QByteArray ListItem(QByteArrayView list, int index, QByteArrayView defaultText = {});
int ListItemInt(QByteArrayView list, int index, int defaultValue);
QByteArray ListDelete(QByteArrayView list, int index);
int ListIndexOf(QByteArrayView list, QByteArrayView value);
QByteArray ListFromItems(const QByteArrayList& items);
QByteArray ListPrepend(const QByteArrayList& items, QByteArrayView list);
QByteArray ListRedelimit(QByteArray text);
QByteArray ReplaceChar(QByteArray text, char oldChar, char newChar);

// All items of a list in order (what ListItem would give with an empty default).
QByteArrayList ListItems(QByteArrayView list);

// False for a built list that kept the provisional NUL delimiter because its
// items use every candidate: such a text cannot be read back.
inline bool ListIsReadable(QByteArrayView list)
{
    return list.isEmpty() || list.front() != '\0';
}

} // namespace keyfort
