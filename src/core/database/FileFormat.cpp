/*
 * Turns file bytes into the decrypted INI text and back, and supports saves that re-encrypt only
 * from the first changed byte. DecodeFileText chooses by header: legacy headers carry plain or
 * unscrambled text, the current header carries text decrypted with the password, and anything else
 * is taken as plain text. EncryptOverContent and RestoreFileContent work on one content buffer: a
 * save writes cipher over it from the common start, and on failure the earlier text is encrypted
 * back in. An emptied buffer means the next save must encrypt the whole text.
 */
#include "core/database/FileFormat.h"

#include "core/common/DebugTrace.h"
#include "core/crypto/TwoFishEncrypt.h"

#include <algorithm>
#include <cstring>

namespace keyfort {

SecureBytes DecodeFileText(QByteArrayView content, QByteArrayView password)
{
    const QByteArrayView head = content.first(std::min(content.size(), HeaderSize));
    if (head == Legacy1Header || head == Legacy2Header) {
        const QByteArrayView rest = content.sliced(HeaderSize);
        // Legacy text that already starts with "[" and holds a [Main] section is taken as plain;
        // anything else is unscrambled.
        if (!rest.startsWith('[') || !rest.contains(QByteArrayView("[Main]")))
            return SecureBytes::adopt(Unscramble(QByteArray(rest.data(), rest.size())));
        return SecureBytes(rest);
    }
    if (head == CurrentHeader)
        return DecryptText(password, content.sliced(HeaderSize));
    return SecureBytes(content);
}

SecureBytes EncodeFileText(QByteArrayView text, bool encrypted, QByteArrayView password)
{
    // With no password, or when encryption is not asked for, the file holds the plain text.
    if (!encrypted || password.isEmpty())
        return SecureBytes(text);
    QByteArray cipher = EncryptText(password, text);
    QByteArray content;
    content.reserve(HeaderSize + cipher.size());
    content.append(CurrentHeader);
    content.append(cipher);
    return SecureBytes::adopt(std::move(content));
}

qsizetype CommonStart(QByteArrayView a, QByteArrayView b)
{
    // A page at a time first: memcmp is many times faster than a byte loop.
    const qsizetype common = std::min(a.size(), b.size());
    constexpr qsizetype Step = 4096;
    qsizetype at = 0;
    // The result is the count of equal leading bytes: "abcX" and "abcY" give 3.
    while (at + Step <= common && std::memcmp(a.data() + at, b.data() + at, Step) == 0)
        at += Step;
    while (at < common && a[at] == b[at])
        ++at;
    return at;
}

bool IsEncryptedContentOf(QByteArrayView content, qsizetype textSize)
{
    // The size check means the cipher is as long as the text, which lets a save write over this
    // content from an offset.
    return content.startsWith(CurrentHeader) && content.size() == HeaderSize + textSize;
}

qsizetype EncryptOverContent(QByteArrayView text, QByteArrayView password, qsizetype same,
                             SecureBytes& content)
{
    // The offset in the content where the new cipher starts. It is returned so that
    // RestoreFileContent can rewrite the same span.
    const qsizetype from = HeaderSize + same;
    content.resize(HeaderSize + text.size());
    try {
        // The plain rest goes where its cipher will stand and is encrypted there.
        std::memcpy(content.data() + from, text.data() + same, std::size_t(text.size() - same));
        EncryptInPlaceAfter(password, content.data() + HeaderSize, text.size(), same);
    } catch (...) {
        content.clear(); // the encryption of no text: no later encoding may start from it
        throw;
    }
    return from;
}

void RestoreFileContent(SecureBytes& content, QByteArrayView previousText, QByteArrayView password,
                        qsizetype from) noexcept
{
    // An offset outside the content or the previous text cannot come from EncryptOverContent, so
    // the buffer is emptied instead.
    if (from < HeaderSize || from > content.size() || from - HeaderSize > previousText.size()) {
        TraceLine("RestoreFileContent: not a content written over");
        content.clear();
        return;
    }
    try {
        // The content is shrunk or grown back to the previous length, and the previous plain tail
        // is encrypted again from the same offset.
        content.resize(HeaderSize + previousText.size());
        const qsizetype same = from - HeaderSize;
        std::memcpy(content.data() + from, previousText.data() + same,
                    std::size_t(previousText.size() - same));
        EncryptInPlaceAfter(password, content.data() + HeaderSize, previousText.size(), same);
    } catch (...) {
        // No content to start from: the next save encrypts the whole text.
        TraceLine("RestoreFileContent: the earlier content could not be rebuilt");
        content.clear();
    }
}

bool IsPlausibleDocumentStart(QByteArrayView start, bool whole)
{
    if (start.isEmpty() || start.front() != '[')
        return false;
    for (qsizetype i = 1; i < start.size(); ++i) {
        const char c = start[i];
        if (c == '\0')
            return false;
        if (c == '\r' || c == '\n')
            return start[i - 1] == ']' && i >= 2;
    }
    // A first line longer than what was decrypted: only the whole text tells.
    return !whole;
}

bool LooksLikeDatabase(QByteArrayView start)
{
    const QByteArrayView head = start.first(std::min(start.size(), HeaderSize));
    // The start is accepted when it has one of the three headers, or is an unencrypted text that
    // opens with a [Main] line.
    return head == CurrentHeader || head == Legacy1Header || head == Legacy2Header ||
           start.startsWith("[Main]\r") || start.startsWith("[Main]\n");
}

TextDamage DamageOfText(QByteArrayView text)
{
    const auto isLineEnd = [](char c) { return c == '\r' || c == '\n'; };
    if (text.isEmpty())
        return TextDamage::None;
    // A text cut short ends without a line end, for example "...\r\nName=ab".
    if (!isLineEnd(text.back()))
        return TextDamage::EndsInsideLine;
    text.chop(text.endsWith("\r\n") ? 2 : 1);
    // After one line end (CR LF counts as one) another must precede it, so the text ends with a
    // blank line: "A=1\r\n" gives EndsInsideGroup, and "A=1\r\n\r\n" gives None.
    if (!text.isEmpty() && !isLineEnd(text.back()))
        return TextDamage::EndsInsideGroup;
    return TextDamage::None;
}

QByteArray Unscramble(QByteArray text)
{
    const qsizetype length = text.size();
    char* p = text.data();
    for (qsizetype i = 0; i < length; ++i)
        p[i] = static_cast<char>(p[i] ^ (((i + 1) | length) & 255));
    return text;
}

} // namespace keyfort
