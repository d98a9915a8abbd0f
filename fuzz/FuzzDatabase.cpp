#include "FuzzDatabase.h"

#include "core/crypto/TwoFishEncrypt.h"
#include "core/database/DelimitedList.h"
#include "core/database/EntryRecord.h"
#include "core/database/FileFormat.h"
#include "core/database/QIniFile.h"

#include <QDir>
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

// One document for the whole run: building it creates a small database file in
// a private temporary folder; every input then replaces its content.
TQMemIniFile& Document()
{
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/keyfort-fuzz-XXXXXX"));
    static TQMemIniFile document(folder.filePath(QStringLiteral("fuzz.kfdb")),
                                 SecureBytes(QByteArrayView(FuzzPassword)));
    return document;
}

void ReadEveryEntry(const TQMemIniFile& document)
{
    (void)document.IsValid();
    const QByteArray groups = document.GetGroups();
    const int count = ListCount(groups);
    FUZZ_CHECK(count >= 0);
    for (const QByteArray& group : ListItems(groups)) {
        for (const QByteArray& entry : document.GetEntryNames(group)) {
            const QByteArray fields = document.GetEntryFields(group, entry);
            (void)ListItems(fields);
            const QByteArray attributes = document.GetEntryAttributes(group, entry);
            (void)TrimAttributes(attributes);
            (void)document.GetEntryDate(group, entry);
            (void)document.GetEntryURL(group, entry);
            for (int field = 0; field <= EntryFieldCount + 1; ++field)
                (void)document.GetEntryField(group, entry, field);
            (void)document.GetEntryBrowser(group, entry);
        }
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

    // Parsing, then every reader the windows use.
    TQMemIniFile& document = Document();
    document.SetText(text.view());
    ReadEveryEntry(document);

    // What is written back reads back as the same document.
    const SecureBytes written = document.DocumentText();
    QByteArrayList sections, again;
    document.ReadSections(sections);
    document.SetText(written.view());
    document.ReadSections(again);
    FUZZ_CHECK(sections == again);
    FUZZ_CHECK(document.DocumentText() == written);

    // Encoding under a password decodes back to the text.
    const SecureBytes encoded = EncodeFileText(written.view(), true, FuzzPassword);
    FUZZ_CHECK(DecodeFileText(encoded.view(), FuzzPassword) == written);

    // The cipher round trips under a password taken from the input itself.
    const QByteArrayView head = content.first(qMin<qsizetype>(content.size(), 64));
    const QByteArrayView password = head.first(qMin<qsizetype>(head.size(), 8));
    const QByteArray cipher = EncryptText(password, head);
    FUZZ_CHECK(cipher.size() == head.size());
    FUZZ_CHECK(DecryptText(password, cipher).view() == head);
    FUZZ_CHECK(Unscramble(Unscramble(head.toByteArray())) == head);
}

} // namespace keyfort::fuzz
