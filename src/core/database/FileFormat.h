#pragma once

#include "core/common/SecureBytes.h"

#include <QByteArray>
#include <QByteArrayView>

namespace keyfort {

// Bytes on disk: "KF03" CR LF + the text encrypted under the master password
// (written), "KF01"/"KF02" CR LF + plain or scrambled text (read only), or the
// plain text without header (written only without a master password).

inline constexpr QByteArrayView CurrentHeader = "KF03\r\n";
inline constexpr QByteArrayView Legacy1Header = "KF01\r\n";
inline constexpr QByteArrayView Legacy2Header = "KF02\r\n";
inline constexpr qsizetype HeaderSize = 6;

// Databases are small texts: a file far beyond any of them is refused before
// it is read.
inline constexpr qint64 MaxDatabaseSize = qint64(256) * 1024 * 1024;

// How much of an encrypted file is decrypted first to judge the password.
inline constexpr qsizetype PasswordCheckSize = 64 * 1024;

// True when start, the first bytes of a decoded text (whole: all of it), can
// begin a database. Every document this system or the Windows program writes
// begins with a section header line, "[" name "]" and a line end; what a wrong
// password decrypts to almost never does.
bool IsPlausibleDocumentStart(QByteArrayView start, bool whole);

// True when start, the first bytes of a file, are those of a database: one of
// the three headers, or a plain text whose first line is "[Main]".
bool LooksLikeDatabase(QByteArrayView start);

// How a decoded text shows that it was cut short. A saved document ends with a
// complete line and an empty line.
enum class TextDamage
{
    None,
    EndsInsideLine,  // the last line has no line end
    EndsInsideGroup, // the closing empty line is missing
};
TextDamage DamageOfText(QByteArrayView text);

// The document text of a file's content.
SecureBytes DecodeFileText(QByteArrayView content, QByteArrayView password);

// The file content of a document text.
SecureBytes EncodeFileText(QByteArrayView text, bool encrypted, QByteArrayView password);

// A save that knows the file's earlier content and text writes the new content
// over the earlier one and encrypts only from the first changed byte, so that a
// change near the end of a large file saves fast; the bytes are those of
// EncodeFileText. The earlier content qualifies when it is what EncodeFileText
// wrote for a password, holding a text of textSize bytes:
bool IsEncryptedContentOf(QByteArrayView content, qsizetype textSize);
// Content holds the encrypted form of a text whose first `same` bytes are
// text's: writes EncodeFileText(text, true, password) over it, encrypting only
// what follows. Returns HeaderSize + same. When it throws, content is unchanged
// or emptied: never a content of no text.
qsizetype EncryptOverContent(QByteArrayView text, QByteArrayView password, qsizetype same,
                             SecureBytes& content);
// Undoes EncryptOverContent (from, what it returned): content becomes the
// encrypted form of previousText again; its start is still there, the rest is
// encrypted anew. Where that cannot be done content is emptied, which no later
// save takes for an earlier content.
void RestoreFileContent(SecureBytes& content, QByteArrayView previousText, QByteArrayView password,
                        qsizetype from) noexcept;

// The length of the longest common start of two texts.
qsizetype CommonStart(QByteArrayView a, QByteArrayView b);

// Undoes the legacy scramble; applying it twice gives the input.
QByteArray Unscramble(QByteArray text);

} // namespace keyfort
