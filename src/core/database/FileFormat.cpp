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

QByteArray Unscramble(QByteArray text)
{
    const qsizetype length = text.size();
    char* p = text.data();
    for (qsizetype i = 0; i < length; ++i)
        p[i] = static_cast<char>(p[i] ^ (((i + 1) | length) & 255));
    return text;
}

} // namespace keyfort
