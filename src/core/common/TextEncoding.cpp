/*
 * IsValidUtf8 decides how a stored text is read. Windows1252ToUnicode and UnicodeToWindows1252 are
 * inverse maps over the shared HighTable. Windows1252Password walks a UTF-8 password with
 * ForEachStoredChar and writes the Windows-1252 bytes into a SecureBytes.
 */
#include "core/common/TextEncoding.h"

#include <algorithm>

namespace keyfort {

namespace {

// Windows-1252 bytes 0x80 to 0x9F; the others equal their Latin-1 code point.
constexpr char16_t HighTable[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

bool IsValidUtf8(QByteArrayView text)
{
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    const auto end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        char32_t min;
        // 0xC0 and 0xC1 could start only overlong two-byte forms, and a lead byte from 0xF5 up
        // would give more than U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            min = 0x10000;
        } else {
            return false;
        }
        // The lead byte must be followed by extra more bytes, so end - p must be greater than
        // extra.
        if (end - p <= extra)
            return false;
        // The lead byte's payload mask is 0x1F for two-byte sequences, 0x0F for three and 0x07 for
        // four.
        char32_t cp = c & (0x3F >> extra);
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), code points past U+10FFFF
        // and surrogates.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

char32_t Windows1252ToUnicode(unsigned char byte)
{
    return (byte >= 0x80 && byte <= 0x9F) ? HighTable[byte - 0x80] : byte;
}

std::optional<char> UnicodeToWindows1252(char32_t codePoint)
{
    // 0x80 to 0x9F are left to the table search, so a C1 code point maps back only where HighTable
    // holds that same value.
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<char>(codePoint);
    for (int i = 0; i < 32; ++i) {
        if (HighTable[i] == codePoint)
            return static_cast<char>(0x80 + i);
    }
    return std::nullopt;
}

std::optional<SecureBytes> Windows1252Password(const SecureBytes& utf8)
{
    const QByteArrayView text = utf8.view();
    // An all-ASCII text has the same bytes in both encodings, so there is nothing to convert.
    if (!IsValidUtf8(text) || std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; }))
        return std::nullopt;
    SecureBytes converted;
    // Each character takes at least one UTF-8 byte and gives exactly one byte here.
    converted.resize(text.size()); // never longer than the UTF-8 text
    qsizetype size = 0;
    bool ok = true;
    ForEachStoredChar(text, [&](char32_t cp) {
        const std::optional<char> byte = UnicodeToWindows1252(cp);
        // After a failure the remaining characters are still visited but ok stays false.
        if (byte)
            converted.data()[size++] = *byte;
        else
            ok = false;
    });
    if (!ok)
        return std::nullopt;
    // Copies the first size bytes into a new SecureBytes; converted wipes its whole buffer when it
    // goes out of scope.
    return SecureBytes(converted.view().first(size));
}

} // namespace keyfort
