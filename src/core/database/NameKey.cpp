/*
 * Compares and hashes names without regard to letter case. When both texts are ASCII, only A to Z
 * are folded, byte by byte. Otherwise each text is decoded as a whole, as UTF-8 when it is valid
 * UTF-8 and as Windows-1252 when it is not, and its code points are compared after case folding.
 * NameHash feeds the same folded code points into FNV-1a. IndexOfName uses SameName to search a
 * list.
 */
#include "core/database/NameKey.h"

#include "core/common/TextEncoding.h"

#include <QChar>

namespace keyfort {

namespace {

bool IsAscii(QByteArrayView text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

inline char32_t FoldAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? char32_t(c + ('a' - 'A')) : char32_t(c);
}

inline char32_t Fold(char32_t cp)
{
    // Code points below 0x80 take the ASCII fold, so they hash and compare exactly as on the ASCII
    // fast path. Others use QChar's one-to-one case folding.
    return cp < 0x80 ? FoldAscii(static_cast<unsigned char>(cp)) : QChar::toCaseFolded(cp);
}

// Reads the folded code points of a stored text one by one.
class FoldedReader
{
public:
    explicit FoldedReader(QByteArrayView text)
        : m_p(reinterpret_cast<const unsigned char*>(text.data())), m_end(m_p + text.size()),
          m_utf8(IsValidUtf8(text))
    {}
    bool atEnd() const { return m_p >= m_end; }
    char32_t next() { return Fold(m_utf8 ? detail::NextUtf8(m_p) : Windows1252ToUnicode(*m_p++)); }

private:
    const unsigned char* m_p;
    const unsigned char* m_end;
    bool m_utf8;
};

// FNV-1a over the folded code points.
struct Hasher
{
    // Starts from the 64-bit FNV offset basis.
    std::size_t value = 14695981039346656037ull;
    void add(char32_t cp)
    {
        // Each code point is fed as four bytes, low byte first. So a fold of 'a' hashes the same
        // on the ASCII path and on the decoded path.
        for (int shift = 0; shift < 32; shift += 8) {
            value ^= (cp >> shift) & 0xFF;
            value *= 1099511628211ull;
        }
    }
};

} // namespace

bool SameName(QByteArrayView a, QByteArrayView b)
{
    if (IsAscii(a) && IsAscii(b)) {
        // ASCII folding maps one byte to one byte, so texts of different length can never match.
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (FoldAscii(static_cast<unsigned char>(a[i])) != FoldAscii(static_cast<unsigned char>(b[i])))
                return false;
        }
        return true;
    }
    FoldedReader readerA(a);
    FoldedReader readerB(b);
    while (!readerA.atEnd() && !readerB.atEnd()) {
        if (readerA.next() != readerB.next())
            return false;
    }
    // Equal only when both texts end together: "ab" and "abc" differ.
    return readerA.atEnd() && readerB.atEnd();
}

std::size_t NameHash(QByteArrayView name)
{
    Hasher hasher;
    if (IsAscii(name)) {
        for (const char c : name)
            hasher.add(FoldAscii(static_cast<unsigned char>(c)));
    } else {
        ForEachStoredChar(name, [&](char32_t cp) { hasher.add(Fold(cp)); });
    }
    return hasher.value;
}

qsizetype IndexOfName(const QByteArrayList& names, QByteArrayView name)
{
    const QByteArrayView wanted = name.trimmed();
    // A blank name never matches, even when the list holds a blank name.
    if (wanted.isEmpty())
        return -1;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (SameName(QByteArrayView(names[i]).trimmed(), wanted))
            return i;
    }
    return -1;
}

} // namespace keyfort
