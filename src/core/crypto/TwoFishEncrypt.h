#pragma once

#include "core/common/SecureBytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <functional>

namespace keyfort {

// Password-keyed encryption of a whole database text: key = SHA-1 of the password
// bytes (a 20-byte Twofish key), IV = E(zero block), 8-bit CFB over every byte.
// The output always has the length of the input; nothing here can tell a wrong
// password (the database layer checks the decoded text).

SecureBytes DeriveKey(QByteArrayView password);
QByteArray EncryptText(QByteArrayView password, QByteArrayView plainText);
SecureBytes DecryptText(QByteArrayView password, QByteArrayView cipherText);

// EncryptText of a text whose start is known encrypted, in one buffer: on
// entry text[0, known) holds what EncryptText gave for the text's first known
// bytes (in an earlier encryption of a text that begins the same) and
// text[known, size) the plain rest, which is encrypted where it stands. In 8-bit
// CFB each byte's cipher depends only on the key, the IV (here derived from the
// key alone) and the bytes before it, so the known bytes are taken as they are.
// The result is byte for byte that of EncryptText.
void EncryptInPlaceAfter(QByteArrayView password, char* text, qsizetype size, qsizetype known);

// Receives the plain text decrypted so far, from its start: a longer view each
// call, the whole text in the last one. Returning false stops the decryption.
using DecryptedSoFar = std::function<bool(QByteArrayView plainText)>;

// DecryptText on every core, handing the plain text to consume on the calling
// thread as it grows, so that reading it overlaps the decryption of the rest.
// The bytes are those of DecryptText. Returns the plain text (after a stop only
// the part consume has seen is decrypted).
SecureBytes DecryptTextStreaming(QByteArrayView password, QByteArrayView cipherText,
                                 const DecryptedSoFar& consume);

} // namespace keyfort
