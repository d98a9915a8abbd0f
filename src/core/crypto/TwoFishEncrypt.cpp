#include "core/crypto/TwoFishEncrypt.h"

#include "core/common/SecureBytes.h"
#include "core/crypto/Sha1.h"
#include "core/crypto/TwoFish.h"

#include <cstring>

namespace keyfort {

namespace {

enum class Direction
{
    Encrypt,
    Decrypt
};

// Key = SHA-1 of the password, IV = E(zero block), then 8-bit CFB in place.
void Transform(QByteArrayView password, std::uint8_t* text, std::size_t length, Direction direction)
{
    const SecureBytes key = DeriveKey(password);
    TwofishContext context;
    TwofishInit(context, reinterpret_cast<const std::uint8_t*>(key.constData()), std::size_t(key.size()));
    std::uint8_t block[16] = {};
    TwofishEncryptCBC(context, block, block);
    std::memcpy(context.iv, block, sizeof block);
    TwofishReset(context);
    if (direction == Direction::Encrypt)
        TwofishEncryptCFB8(context, text, text, length);
    else
        TwofishDecryptCFB8(context, text, text, length);
    SecureWipe(block, sizeof block);
    TwofishBurn(context);
}

} // namespace

SecureBytes DeriveKey(QByteArrayView password)
{
    Sha1Context context;
    Sha1Init(context);
    Sha1Update(context, password.data(), std::size_t(password.size()));
    QByteArray digest(Sha1DigestSize, Qt::Uninitialized);
    Sha1Final(context, reinterpret_cast<std::uint8_t*>(digest.data()));
    return SecureBytes::adopt(std::move(digest));
}

QByteArray EncryptText(QByteArrayView password, QByteArrayView plainText)
{
    QByteArray cipher(plainText.data(), plainText.size());
    if (!cipher.isEmpty())
        Transform(password, reinterpret_cast<std::uint8_t*>(cipher.data()), std::size_t(cipher.size()),
                  Direction::Encrypt);
    return cipher;
}

SecureBytes DecryptText(QByteArrayView password, QByteArrayView cipherText)
{
    SecureBytes plain(cipherText);
    if (!plain.isEmpty())
        Transform(password, reinterpret_cast<std::uint8_t*>(plain.data()), std::size_t(plain.size()),
                  Direction::Decrypt);
    return plain;
}

} // namespace keyfort
