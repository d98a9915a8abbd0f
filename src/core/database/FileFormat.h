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

// EncodeFileText(text, true, password) when an earlier content of the file is
// known: previousContent, written by EncodeFileText under the same password,
// holding previousText. The encrypted bytes of the text both share from the
// start are taken over; only the rest is encrypted, so a change near the end
// of a large file saves fast. The bytes are those of EncodeFileText.
SecureBytes EncodeFileTextAfter(QByteArrayView text, QByteArrayView password, QByteArrayView previousText,
                                QByteArrayView previousContent);

// EncodeFileTextAfter where content holds previousContent: the new content is
// written over it, so a change near the end of a large file copies only what
// follows the change. Returns where content began to differ (0: content was not
// the encrypted form of previousText and was replaced whole).
qsizetype EncodeFileTextOver(QByteArrayView text, QByteArrayView password, QByteArrayView previousText,
                             SecureBytes& content);

// The steps of EncodeFileTextOver, for a caller that knows how much of the text
// is unchanged. Whether content is an encrypted content of a text of textSize
// bytes (what EncodeFileText writes for a password):
bool IsEncryptedContentOf(QByteArrayView content, qsizetype textSize);
// Content holds the encrypted form of a text whose first `same` bytes are
// text's: writes EncodeFileText(text) over it, encrypting only what follows.
// Returns HeaderSize + same. When it throws, content is emptied.
qsizetype EncryptOverContent(QByteArrayView text, QByteArrayView password, qsizetype same,
                             SecureBytes& content);

// Undoes EncodeFileTextOver or EncryptOverContent (from > 0 returned): content
// becomes the encrypted form of previousText again; its start is still there,
// the rest is encrypted anew. Where that cannot be done content is emptied,
// which no later encoding takes for an earlier content.
void RestoreFileContent(SecureBytes& content, QByteArrayView previousText, QByteArrayView password,
                        qsizetype from) noexcept;

// The length of the longest common start of two texts.
qsizetype CommonStart(QByteArrayView a, QByteArrayView b);

// Undoes the legacy scramble; applying it twice gives the input.
QByteArray Unscramble(QByteArray text);

} // namespace keyfort
