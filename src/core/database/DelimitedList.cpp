/*
 * Reads and builds delimited lists. Readers cut the text at its first NUL, take its first
 * character as the delimiter, and walk the closed items through ForEachItem. Builders join items
 * with NUL as a provisional delimiter, and ListRedelimit then swaps it for the first candidate
 * that is absent from the text. ListCount counts only when the text starts and ends with the same
 * character, and ListDelete and ListIndexOf stop at that count, so a list with mismatched ends
 * yields nothing to them.
 */
#include "core/database/DelimitedList.h"

#include "core/common/AsciiText.h"

#include <cstring>

namespace keyfort {

namespace {

// The readable part of a list: everything before the first NUL.
QByteArrayView Readable(QByteArrayView list)
{
    if (list.isEmpty())
        return list; // memchr may not be handed the null pointer of an empty view
    const void* nul = std::memchr(list.data(), '\0', static_cast<size_t>(list.size()));
    // The cut keeps only the part before the NUL: "|a|b\0x|" reads as "|a|b".
    return nul ? list.first(static_cast<const char*>(nul) - list.data()) : list;
}

// Calls visit(index, item) for every closed item until it returns false.
template <typename Visit> void ForEachItem(QByteArrayView list, Visit visit)
{
    const QByteArrayView text = Readable(list);
    if (text.isEmpty())
        return;
    // Any first character serves as the delimiter, the one a builder picked or an older writer's.
    const char delimiter = text.front();
    const char* p = text.data() + 1;
    const char* const end = text.data() + text.size();
    int index = 0;
    while (p < end) {
        const void* next = std::memchr(p, delimiter, static_cast<size_t>(end - p));
        if (!next)
            return; // a trailing run without its closing delimiter is no item
        const char* stop = static_cast<const char*>(next);
        // The visitor stops the walk by returning false; items after a match are never scanned.
        if (!visit(index, QByteArrayView(p, stop - p)))
            return;
        ++index;
        p = stop + 1;
    }
}

} // namespace

int ListCount(QByteArrayView list)
{
    // The ends are checked on the whole text, past any NUL. "|a|b" counts 0 items even though
    // ForEachItem still yields "a".
    if (list.isEmpty() || list.front() != list.back())
        return 0;
    const QByteArrayView text = Readable(list);
    if (text.isEmpty())
        return 0;
    // Counts the delimiters after the first one: for "|a|b|" the rest "a|b|" holds 2, so there are
    // 2 items.
    return static_cast<int>(text.sliced(1).count(text.front()));
}

QByteArray ListItem(QByteArrayView list, int index, QByteArrayView defaultText)
{
    QByteArrayView result;
    if (index >= 0) {
        ForEachItem(list, [&](int i, QByteArrayView item) {
            if (i != index)
                return true;
            result = item;
            return false;
        });
    }
    // An empty item also gives the default: in "|a||", index 1 returns defaultText, the same as a
    // missing index.
    return (result.isEmpty() ? defaultText : result).toByteArray();
}

int ListItemInt(QByteArrayView list, int index, int defaultValue)
{
    bool ok = false;
    // A missing item, or one that is not a whole number, gives defaultValue.
    const int value = ListItem(list, index).toInt(&ok);
    return ok ? value : defaultValue;
}

QByteArrayList ListItems(QByteArrayView list)
{
    QByteArrayList items;
    ForEachItem(list, [&](int, QByteArrayView item) {
        items.append(item.toByteArray());
        return true;
    });
    return items;
}

QByteArray ListDelete(QByteArrayView list, int index)
{
    const int count = ListCount(list);
    // A list with mismatched ends has count 0 and comes back unchanged. A negative index removes
    // nothing but still rebuilds the text from its closed items.
    if (list.isEmpty() || index >= count)
        return list.toByteArray();
    const char delimiter = list.front();
    QByteArray result;
    result.reserve(list.size());
    // The result keeps the list's own delimiter. No new delimiter is chosen, because the items are
    // unchanged.
    result.append(delimiter);
    ForEachItem(list, [&](int i, QByteArrayView item) {
        if (i >= count)
            return false;
        if (i != index) {
            result.append(item);
            result.append(delimiter);
        }
        return true;
    });
    return result;
}

int ListIndexOf(QByteArrayView list, QByteArrayView value)
{
    const QByteArrayView trimmedList = TrimLowControls(list);
    const QByteArrayView trimmedValue = TrimLowControls(value);
    if (trimmedList.isEmpty() || trimmedValue.isEmpty())
        return -1;
    const int count = ListCount(trimmedList);
    int found = -1;
    ForEachItem(trimmedList, [&](int i, QByteArrayView item) {
        if (i >= count)
            return false;
        // The list and the value are trimmed with TrimLowControls, then compared with
        // SameTextAscii, and the first match wins: "|Email|email|" searched for "EMAIL" gives 0.
        if (SameTextAscii(TrimLowControls(item), trimmedValue)) {
            found = i;
            return false;
        }
        return true;
    });
    return found;
}

QByteArray ListFromItems(const QByteArrayList& items)
{
    qsizetype size = 1;
    for (const QByteArray& item : items)
        size += item.size() + 1;
    QByteArray text;
    text.reserve(size);
    // NUL is the provisional delimiter: {"a","b"} becomes "\0a\0b\0", then "|a|b|".
    text.append('\0');
    for (const QByteArray& item : items) {
        text.append(item);
        text.append('\0');
    }
    return ListRedelimit(std::move(text));
}

QByteArray ListPrepend(const QByteArrayList& items, QByteArrayView list)
{
    if (list.isEmpty())
        return ListFromItems(items);
    qsizetype size = list.size();
    for (const QByteArray& item : items)
        size += item.size() + 1;
    QByteArray text;
    text.reserve(size);
    for (const QByteArray& item : items) {
        text.append('\0');
        text.append(item);
    }
    // The old list's delimiter is turned into NUL, so both parts share one provisional delimiter:
    // {"x"} before "|a|b|" gives "\0x\0a\0b\0", then "|x|a|b|".
    text.append(ReplaceChar(list.toByteArray(), list.front(), '\0'));
    return ListRedelimit(std::move(text));
}

QByteArray ListRedelimit(QByteArray text)
{
    if (text.isEmpty())
        return text;
    // The first candidate absent from the whole text wins. If an item holds '|', then '^' is tried
    // next. When every candidate occurs, the NUL stays and ListIsReadable reports the text as
    // unreadable.
    for (const char candidate : DelimiterCandidates) {
        if (!text.contains(candidate)) {
            const char provisional = text.front();
            return ReplaceChar(std::move(text), provisional, candidate);
        }
    }
    return text;
}

QByteArray ReplaceChar(QByteArray text, char oldChar, char newChar)
{
    if (oldChar != newChar)
        text.replace(oldChar, newChar);
    return text;
}

} // namespace keyfort
