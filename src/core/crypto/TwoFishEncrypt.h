#pragma once

#include "core/common/SecureBytes.h"

#include <QByteArray>
#include <QByteArrayView>

namespace keyfort {

// Password-keyed encryption of a whole database text: key = SHA-1 of the password
// bytes (a 20-byte Twofish key), IV = E(zero block), 8-bit CFB over every byte.
// The output always has the length of the input; nothing here can tell a wrong
// password (the database layer checks the decoded text).

SecureBytes DeriveKey(QByteArrayView password);
QByteArray EncryptText(QByteArrayView password, QByteArrayView plainText);
SecureBytes DecryptText(QByteArrayView password, QByteArrayView cipherText);

} // namespace keyfort
