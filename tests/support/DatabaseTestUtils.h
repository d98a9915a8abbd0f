#pragma once

#include "core/common/SecureBytes.h"
#include "core/crypto/TwoFishEncrypt.h"
#include "core/database/DatabaseSession.h"
#include "core/database/DelimitedList.h"
#include "core/database/EntryRecord.h"
#include "support/EntryBuilder.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>
#include <memory>
#include <stdexcept>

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

// A database opened (a missing file created) for a test's fixture or checks,
// with exactly that password; throws when it does not open.
inline std::unique_ptr<DatabaseSession> OpenDb(const QString& path, QByteArrayView password,
                                               OpenMode mode = OpenMode::Normal)
{
    auto session = DatabaseSession::Open(path, SecureBytes(password), mode);
    if (!session || !(session->Password() == SecureBytes(password)))
        throw std::runtime_error("the test database does not open with its password");
    return session;
}

// The file opens with exactly that password (not another form of it), opened
// as the program opens one (a missing file is created); false on any error.
inline bool OpensWith(const QString& path, QByteArrayView password)
{
    try {
        const auto session = DatabaseSession::Open(path, SecureBytes(password));
        return session && session->Password() == SecureBytes(password);
    } catch (const std::exception&) {
        return false;
    }
}

// The stored entry, or an empty one when there is none.
inline Entry Stored(const DatabaseSession& session, QByteArrayView group, QByteArrayView name)
{
    return session.ReadEntry(group, name).value_or(Entry());
}

// A record (see EntryBuilder::Record) stored as it is, its stamp kept.
inline void PutRecord(DatabaseSession& session, QByteArrayView group, QByteArrayView name,
                      const QByteArray& record)
{
    session.ImportEntry(group, DecodeEntry(name, record));
}

// An entry from its content list (address, fields 1 to 15, browser) and
// attribute letters, stored stamped now.
inline void StoreContent(DatabaseSession& session, QByteArrayView group, QByteArrayView name,
                         QByteArrayView content, QByteArrayView attributes)
{
    session.StoreEntry(group, EntryFromContent(name, content, attributes));
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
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

// The text of a current-form file's bytes.
inline QByteArray DecryptFileBytes(const QByteArray& content, QByteArrayView password)
{
    if (!content.startsWith("KF03\r\n"))
        return "<not current form>";
    const SecureBytes text = DecryptText(password, QByteArrayView(content).sliced(6));
    return QByteArray(text.constData(), text.size());
}

// The text of a current-form file.
inline QByteArray DecryptFile(const QString& path, QByteArrayView password)
{
    return DecryptFileBytes(ReadBytes(path), password);
}

// The entry names of a group in the order the file's text holds them.
inline QByteArrayList NamesInFileOrder(const QString& path, QByteArrayView password, QByteArrayView group)
{
    QByteArrayList names;
    bool inGroup = false;
    for (const QByteArray& line : DecryptFile(path, password).split('\n')) {
        const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
        if (text.startsWith('[') && text.endsWith(']'))
            inGroup = text.sliced(1, text.size() - 2) == group;
        else if (inGroup && text.contains('='))
            names.append(text.left(text.indexOf('=')));
    }
    return names;
}

inline QByteArray EncryptedFile(QByteArrayView text, QByteArrayView password)
{
    return "KF03\r\n" + EncryptText(password, text);
}

// Rewrites the text of the session's file (to hold what no program writes) and
// reads it again into the session.
template <typename Edit> void EditFileText(DatabaseSession& session, QByteArrayView password, Edit edit)
{
    const QByteArray text = edit(DecryptFile(session.FileName(), password));
    WriteBytes(session.FileName(), EncryptedFile(text, password));
    QVERIFY(session.Reload());
}

} // namespace keyfort::test
