#include "core/database/FileFormat.h"

#include "core/crypto/TwoFishEncrypt.h"

#include <algorithm>

namespace keyfort {

SecureBytes DecodeFileText(QByteArrayView content, QByteArrayView password)
{
    const QByteArrayView head = content.first(std::min(content.size(), HeaderSize));
    if (head == Legacy1Header || head == Legacy2Header) {
        const QByteArrayView rest = content.sliced(HeaderSize);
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
    if (!encrypted || password.isEmpty())
        return SecureBytes(text);
    QByteArray cipher = EncryptText(password, text);
    QByteArray content;
    content.reserve(HeaderSize + cipher.size());
    content.append(CurrentHeader);
    content.append(cipher);
    return SecureBytes::adopt(std::move(content));
}

SecureBytes EncodeFileTextAfter(QByteArrayView text, QByteArrayView password, QByteArrayView previousText,
                                QByteArrayView previousContent)
{
    if (password.isEmpty() || !previousContent.startsWith(CurrentHeader) ||
        previousContent.size() != HeaderSize + previousText.size())
        return EncodeFileText(text, true, password);
    const qsizetype common = std::min(text.size(), previousText.size());
    const qsizetype same =
        std::mismatch(text.begin(), text.begin() + common, previousText.begin()).first - text.begin();
    QByteArray cipher = EncryptTextAfter(password, text, previousContent.sliced(HeaderSize, same));
    QByteArray content;
    content.reserve(HeaderSize + cipher.size());
    content.append(CurrentHeader);
    content.append(cipher);
    return SecureBytes::adopt(std::move(content));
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
    return head == CurrentHeader || head == Legacy1Header || head == Legacy2Header ||
           start.startsWith("[Main]\r") || start.startsWith("[Main]\n");
}

TextDamage DamageOfText(QByteArrayView text)
{
    const auto isLineEnd = [](char c) { return c == '\r' || c == '\n'; };
    if (text.isEmpty())
        return TextDamage::None;
    if (!isLineEnd(text.back()))
        return TextDamage::EndsInsideLine;
    text.chop(text.endsWith("\r\n") ? 2 : 1);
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
