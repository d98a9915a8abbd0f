#pragma once

#include "core/common/SecureBytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace keyfort {

// Stored texts are byte strings: new text is UTF-8, while databases from the
// Windows program hold Windows-1252. A text that is not valid UTF-8 is read as
// Windows-1252.

bool IsValidUtf8(QByteArrayView text);

// The Unicode code point of one Windows-1252 byte (the five unassigned bytes map
// to the C1 control of the same value).
char32_t Windows1252ToUnicode(unsigned char byte);

// The Windows-1252 byte of a code point; nothing when it has none.
std::optional<char> UnicodeToWindows1252(char32_t codePoint);

// The Windows-1252 bytes of a UTF-8 password with non-ASCII characters, as the
// Windows program stored it; nothing for an ASCII or non-UTF-8 text, or when a
// character has no such byte. No unwiped copy of the secret is left behind.
std::optional<SecureBytes> Windows1252Password(const SecureBytes& utf8);

// Calls visit(codePoint) for every character of a stored text, decoded as
// DecodeStoredText (Utils.h) does, without allocating.
template <typename Visit> void ForEachStoredChar(QByteArrayView text, Visit visit);

namespace detail {
// Decodes one UTF-8 sequence of valid text at p; advances p.
inline char32_t NextUtf8(const unsigned char*& p)
{
    const unsigned char lead = *p++;
    if (lead < 0x80)
        return lead;
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    char32_t cp = lead & (0x3F >> extra);
    while (extra--)
        cp = (cp << 6) | (*p++ & 0x3F);
    return cp;
}
} // namespace detail

template <typename Visit> void ForEachStoredChar(QByteArrayView text, Visit visit)
{
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    const auto end = p + text.size();
    if (IsValidUtf8(text)) {
        while (p < end)
            visit(detail::NextUtf8(p));
    } else {
        while (p < end)
            visit(Windows1252ToUnicode(*p++));
    }
}

} // namespace keyfort
