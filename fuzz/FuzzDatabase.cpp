#include "FuzzDatabase.h"

#include "core/common/KeyfortError.h"
#include "core/crypto/TwoFishEncrypt.h"
#include "core/database/DatabaseSession.h"
#include "core/database/DelimitedList.h"
#include "core/database/EntryRecord.h"
#include "core/database/FileFormat.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace keyfort::fuzz {

namespace {

[[noreturn]] void Broken(const char* rule)
{
    std::fprintf(stderr, "fuzz: broken rule: %s\n", rule);
    std::abort();
}

#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            Broken(#condition);                                                                              \
    } while (false)

// One private temporary folder for the whole run; every input becomes the
// content of one database file in it.
QString FuzzFile()
{
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/keyfort-fuzz-XXXXXX"));
    return folder.filePath(QStringLiteral("fuzz.kfdb"));
}

bool WriteContent(const QString& path, QByteArrayView content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content.data(), content.size()) == content.size();
}

// Everything the windows read, group by group: the entries at once and one by one.
QList<QList<Entry>> ReadEveryEntry(const DatabaseSession& session)
{
    QList<QList<Entry>> all;
    for (const QByteArray& group : session.Groups()) {
        const QList<Entry> entries = session.Entries(group);
        for (const Entry& entry : entries) {
            FUZZ_CHECK(session.HasEntry(group, entry.name));
            FUZZ_CHECK(session.ReadEntry(group, entry.name).has_value());
            (void)session.EntryAddress(group, entry.name);
            (void)TrimAttributes(entry.attributes);
        }
        all.append(entries);
    }
    return all;
}

bool SameEntries(const QList<QList<Entry>>& a, const QList<QList<Entry>>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype g = 0; g < a.size(); ++g) {
        if (a[g].size() != b[g].size())
            return false;
        for (qsizetype e = 0; e < a[g].size(); ++e) {
            const Entry& x = a[g][e];
            const Entry& y = b[g][e];
            if (x.name != y.name || x.ContentList() != y.ContentList() || x.attributes != y.attributes ||
                x.stamp != y.stamp)
                return false;
        }
    }
    return true;
}

// The input opened as a database file, read whole, saved and opened again.
void OpenSaveAndReopen(QByteArrayView content)
{
    const QString path = FuzzFile();
    if (!WriteContent(path, content))
        return;
    try {
        const auto session = DatabaseSession::Open(path, SecureBytes(QByteArrayView(FuzzPassword)));
        if (!session)
            return; // no database (a wrong password reads the same)
        (void)ReadEveryEntry(*session);
        session->SetGroups(
            session->Groups()); // a save: the text written back, encrypted from the first change
        QFile written(path);
        FUZZ_CHECK(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        // The file holds the text the session wrote, however little of it was
        // encrypted again.
        FUZZ_CHECK(DecodeFileText(bytes, FuzzPassword) == session->FileText());
        const auto again = DatabaseSession::Open(path, SecureBytes(QByteArrayView(FuzzPassword)),
                                                 DatabaseSession::OpenMode::ReadOnly);
        FUZZ_CHECK(again != nullptr);
        FUZZ_CHECK(again->Groups() == session->Groups());
        FUZZ_CHECK(SameEntries(ReadEveryEntry(*again), ReadEveryEntry(*session)));
    } catch (const KeyfortError&) {
        // Refused (a name or value that could not be written back): nothing changed.
    }
}

} // namespace

void FuzzDatabaseFile(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView content(reinterpret_cast<const char*>(data), qsizetype(size));

    // Decoding keeps the length of the text behind a six-byte header.
    const SecureBytes text = DecodeFileText(content, FuzzPassword);
    if (content.size() >= HeaderSize && content.first(HeaderSize) == CurrentHeader)
        FUZZ_CHECK(text.size() == content.size() - HeaderSize);

    // Opening, every reader the windows use, a save and the file read back.
    OpenSaveAndReopen(content);

    // Encoding under a password decodes back to the text.
    const SecureBytes encoded = EncodeFileText(text.view(), true, FuzzPassword);
    FUZZ_CHECK(DecodeFileText(encoded.view(), FuzzPassword) == text);

    // The cipher round trips under a password taken from the input itself.
    const QByteArrayView head = content.first(qMin<qsizetype>(content.size(), 64));
    const QByteArrayView password = head.first(qMin<qsizetype>(head.size(), 8));
    const QByteArray cipher = EncryptText(password, head);
    FUZZ_CHECK(cipher.size() == head.size());
    FUZZ_CHECK(DecryptText(password, cipher).view() == head);
    FUZZ_CHECK(Unscramble(Unscramble(head.toByteArray())) == head);
}

} // namespace keyfort::fuzz
