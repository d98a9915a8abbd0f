/*
 * Shared helpers for the database tests: byte-level file reading and writing, a stamped entry
 * record built through EntryBuilder, and conversion between text and the encrypted file form. That
 * form is the six-byte header "KF03\r\n" followed by EncryptText of the text.
 */
#pragma once

#include "core/common/SecureBytes.h"
#include "core/crypto/TwoFishEncrypt.h"
#include "core/database/DelimitedList.h"
#include "support/EntryBuilder.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

namespace keyfort::test {

inline SecureBytes Pw(QByteArrayView text)
{
    return SecureBytes(text);
}

// An entry record with the given stamp and first field, fields 2 to 15 empty,
// address "https://example.org" and browser "Default" (for merge tests).
inline QByteArray StampedRecord(const QByteArray& stamp, const QByteArray& field1)
{
    return EntryBuilder()
        .Address("https://example.org")
        .Field(1, field1)
        .Browser("Default")
        .StampText(stamp)
        .Record();
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so callers see a missing file and an empty one
    // alike.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline void WriteBytes(const QString& path, QByteArrayView bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes.data(), bytes.size()), bytes.size());
}

// The text of a current-form file.
inline QByteArray DecryptFile(const QString& path, QByteArrayView password)
{
    const QByteArray content = ReadBytes(path);
    // Any other start returns a marker text instead of throwing, so a comparison in the test fails
    // with readable output.
    if (!content.startsWith("KF03\r\n"))
        return "<not current form>";
    // Skips the six header bytes and decrypts the rest with the password as given.
    const SecureBytes text = DecryptText(password, QByteArrayView(content).sliced(6));
    return QByteArray(text.constData(), text.size());
}

inline QByteArray EncryptedFile(QByteArrayView text, QByteArrayView password)
{
    return "KF03\r\n" + EncryptText(password, text);
}

} // namespace keyfort::test
