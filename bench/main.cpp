// Prints the speed of Keyfort's SHA-1, Twofish and 8-bit CFB next to Botan's,
// measured in the same run, as time ratios (Keyfort time / Botan time); then
// export and synchronization of a large database next to one save of it.
//
//   keyfort-bench                        runs everything
//   keyfort-bench --write-database PATH  only writes the large database (for
//                                        measuring other programs on it)
//   keyfort-bench --rtf                  only the reading of help documents
//   keyfort-bench --bare-cipher PATH     Botan's bare 8-bit CFB encryption and
//                                        decryption of that database's text (the
//                                        measure for keyfort-cli on it), in ms
//   keyfort-bench --write-rtf PATH MB    writes a help document of that size

#include "core/crypto/Sha1.h"
#include "core/crypto/TwoFish.h"
#include "core/crypto/TwoFishEncrypt.h"
#include "core/database/DatabaseSession.h"
#include "core/database/EntrySearch.h"
#include "core/database/Export.h"
#include "core/database/FileFormat.h"
#include "core/database/Import.h"
#include "core/database/Synchronize.h"
#include "gui/help/RtfReader.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QTextDocument>
#include <botan/block_cipher.h>
#include <botan/cipher_mode.h>
#include <botan/hash.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

using namespace keyfort;

namespace {

constexpr std::size_t FiveMegabytes = 5 * 1000 * 1000;
constexpr int Repeats = 5;
constexpr int SyncRepeats = 2;

double TimeOnce(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count();
}

// Best times of two pieces of work run alternately, so that a busy machine
// slows both alike.
std::pair<double, double> Compare(const std::function<void()>& ours, const std::function<void()>& theirs)
{
    double bestOurs = 1e30, bestTheirs = 1e30;
    for (int i = 0; i < Repeats; ++i) {
        bestOurs = std::min(bestOurs, TimeOnce(ours));
        bestTheirs = std::min(bestTheirs, TimeOnce(theirs));
    }
    return {bestOurs, bestTheirs};
}

std::vector<std::uint8_t> RandomBytes(std::size_t size)
{
    std::mt19937_64 random(42);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes)
        b = std::uint8_t(random());
    return bytes;
}

void Report(const char* what, double ours, double botan, const char* target = nullptr)
{
    std::printf("%-38s Keyfort %9.2f ms   Botan %9.2f ms   time ratio %5.2f   (Botan/Keyfort %5.2fx)%s%s\n",
                what, ours * 1e3, botan * 1e3, ours / botan, botan / ours, target ? "   target " : "",
                target ? target : "");
}

// Work that one save of the same database is the measure for.
void ReportBesideSave(const char* what, double ours, double save)
{
    std::printf("%-38s Keyfort %9.2f ms   one save %9.2f ms   = %6.2f saves\n", what, ours * 1e3, save * 1e3,
                ours / save);
}

volatile std::uint8_t Sink;

const QByteArray BenchPassword("correct horse battery staple");

// A database text of 100 groups with 150 entries each, about 5 MB: every entry
// has an address, a user name, a password, a note and a browser. Entries whose
// number leaves newerRemainder when divided by 200 (one in 200) carry a later
// change stamp and another password, so two texts built with different
// remainders differ in 1% of their entries.
// A help document of about size bytes as word processors write them: font and
// colour tables, styled runs, code-page bytes, Unicode characters with their
// replacements, links, tables and a skipped picture in every page.
QByteArray RtfDocument(qsizetype size)
{
    QByteArray rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
        "{\\f1\\fcharset177 David;}}{\\colortbl;\\red0\\green0\\blue255;\\red255\\green0\\blue0;}"
        "{\\stylesheet{\\s0 Normal;}}{\\info{\\title Bench}}\n";
    const QByteArray page =
        "\\pard\\plain\\s0\\sb120\\sa120\\li360\\fi-360 {\\b\\fs28 Launching an entry}\\par\n"
        "\\pard\\qj Double-click the entry, or click its {\\b GO} button. Keyfort opens the address in the "
        "entry's browser, or starts the program, and arms the entry: caf\\'e9, na\\'efve, 20 \\'80 "
        "{\\i italic}, {\\ul underlined}, {\\cf2 red} and \\u8220?quoted\\u8221? text.\\line Next "
        "line.\\par\n"
        "{\\field{\\*\\fldinst HYPERLINK \"https://example.org/keyfort\"}{\\fldrslt\\cf1\\ul the web page}}"
        " {\\f1 \\'f9\\'ec\\'e5\\'ed} {\\*\\bkmkstart here}{\\pict\\pngblip "
        "89504e470d0a1a0a0000000d49484452}\\par\n"
        "\\trowd\\cellx2000\\cellx4000 Cell one\\cell Cell two\\cell\\row\n";
    while (rtf.size() < size)
        rtf += page;
    rtf += "}";
    return rtf;
}

QByteArray DatabaseText(int groups, int entriesPerGroup, int newerRemainder = -1)
{
    QByteArray text = "[Main]\r\nFileVersion=3.0\r\nTabs=|";
    for (int g = 0; g < groups; ++g)
        text += "Group " + QByteArray::number(g) + '|';
    text += "\r\n\r\n";
    std::mt19937 random(7);
    for (int g = 0; g < groups; ++g) {
        text += "[Group " + QByteArray::number(g) + "]\r\n";
        for (int e = 0; e < entriesPerGroup; ++e) {
            const QByteArray n = QByteArray::number(g * entriesPerGroup + e);
            QByteArray password(16, 'x');
            for (char& c : password)
                c = char('0' + random() % 75); // no "|" nor "="
            const bool newer = (g * entriesPerGroup + e) % 200 == newerRemainder;
            if (newer)
                password[0] = '#';
            QByteArray line = "Site " + n + " www.example" + n + ".com=|" +
                              (newer ? "46001.5" : "46000.5208333333333") + "|NNPN|https://www.example" + n +
                              ".com/account/login?return=/home|user" + n + "@example.com|" + password + "|";
            const int note = std::max(0, 330 - int(line.size()) - 20);
            line += QByteArray(note, 'n') + "|||||||||||||firefox|\r\n";
            text += line;
        }
        text += "\r\n";
    }
    return text;
}

bool WriteDatabase(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(EncodeFileText(text, true, BenchPassword).view().toByteArray()) >= 0 && file.flush();
}

// Botan's Twofish/CFB(8) under the database key (the 20-byte SHA-1 digest is the
// 192-bit key with four zero bytes; Botan only takes 16/24/32 bytes).
class BotanCfb
{
public:
    explicit BotanCfb(QByteArrayView password) : m_key(24, 0)
    {
        const SecureBytes key20 = DeriveKey(password);
        std::memcpy(m_key.data(), key20.constData(), 20);
        auto cipher = Botan::BlockCipher::create_or_throw("Twofish");
        cipher->set_key(m_key);
        cipher->encrypt(m_iv);
    }
    void Run(Botan::Cipher_Dir direction, std::vector<std::uint8_t>& buffer) const
    {
        auto mode = Botan::Cipher_Mode::create_or_throw("Twofish/CFB(8)", direction);
        mode->set_key(m_key);
        mode->start(m_iv, 16);
        mode->process(buffer.data(), buffer.size());
    }

private:
    std::vector<std::uint8_t> m_key;
    std::uint8_t m_iv[16] = {};
};

// The best of five times of Botan's bare encryption and decryption of the text
// of a database file, one line "ENCRYPT_MS DECRYPT_MS".
int BareCipher(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    const QByteArray content = file.readAll();
    const SecureBytes text = DecodeFileText(content, BenchPassword);
    const std::vector<std::uint8_t> plain(text.constData(), text.constData() + text.size());
    const std::vector<std::uint8_t> cipher(content.begin() + HeaderSize, content.end());
    const BotanCfb botan(BenchPassword);
    double encrypt = 1e30, decrypt = 1e30;
    for (int i = 0; i < Repeats; ++i) {
        std::vector<std::uint8_t> buffer(plain);
        encrypt = std::min(encrypt, TimeOnce([&] { botan.Run(Botan::ENCRYPTION, buffer); }));
        if (buffer != cipher) {
            std::fprintf(stderr, "Botan's encryption is not the file's content\n");
            return 1;
        }
        decrypt = std::min(decrypt, TimeOnce([&] { botan.Run(Botan::DECRYPTION, buffer); }));
    }
    std::printf("%.1f %.1f\n", encrypt * 1e3, decrypt * 1e3);
    return 0;
}

} // namespace

// The search box on the 15,000-entry database: reading the names and addresses
// once when it opens, then one search per keystroke while a name is typed
// (goal: each well under a 60 Hz frame, 16 ms). And an import of 10,000 logins
// from a browser's CSV export into a new database, in one save.
int BenchSearchAndImport()
{
    std::printf("search and import:\n");
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("search.kfdb"));
    if (!WriteDatabase(path, DatabaseText(100, 150)))
        return 1;
    const auto session =
        DatabaseSession::Open(path, SecureBytes(BenchPassword), DatabaseSession::OpenMode::ReadOnly);
    if (!session)
        return 1;
    double build = 1e30;
    EntrySearchIndex index;
    for (int r = 0; r < Repeats; ++r)
        build = std::min(build, TimeOnce([&] { index = EntrySearchIndex(*session); }));
    std::printf("%-38s %9.2f ms   (%lld entries, once per Ctrl+F)\n", "search: read names and addresses",
                build * 1e3, static_cast<long long>(index.size()));
    const QString typed = QStringLiteral("site 14999 www.example14999.com");
    double worst = 0, sum = 0;
    qsizetype hits = 0;
    for (qsizetype n = 1; n <= typed.size(); ++n) {
        double best = 1e30;
        for (int r = 0; r < Repeats; ++r)
            best = std::min(best, TimeOnce([&] { hits = index.Find(QStringView(typed).left(n)).size(); }));
        worst = std::max(worst, best);
        sum += best;
    }
    if (hits != 1) {
        std::fprintf(stderr, "the search found %lld entries, not 1\n", static_cast<long long>(hits));
        return 1;
    }
    std::printf("%-38s %9.2f ms   worst %6.2f ms   goal < 16 ms per keystroke\n",
                "search: per keystroke, mean", sum / double(typed.size()) * 1e3, worst * 1e3);

    QByteArray csv = "name,url,username,password,note\r\n";
    for (int i = 0; i < 10000; ++i)
        csv += "site" + QByteArray::number(i) + ".example,https://site" + QByteArray::number(i) +
               ".example/login,\"user" + QByteArray::number(i) + "@example.com\",\"pw,\"\"" +
               QByteArray::number(i) + "\",\r\n";
    double importTime = 1e30;
    int stored = 0;
    for (int r = 0; r < 3; ++r) {
        const QString target = folder.filePath(QStringLiteral("import%1.kfdb").arg(r));
        auto db = DatabaseSession::Create(target, SecureBytes(BenchPassword));
        importTime =
            std::min(importTime, TimeOnce([&] {
                         const ImportSource source = ReadImportFile(csv);
                         ApplyImport(*db, PlanImport(*db, source, "Imported", DuplicateChoice::KeepBoth));
                     }));
        stored = int(db->EntryNames("Imported").size());
    }
    if (stored != 10000) {
        std::fprintf(stderr, "the import stored %d entries, not 10000\n", stored);
        return 1;
    }
    std::printf("%-38s %9.2f ms   (read, plan, one save)\n", "import 10,000 rows of browser CSV",
                importTime * 1e3);
    return 0;
}

// Reading help documents into a text document: 1 MB well under a second, and
// time growing with the size (the 4 MB figure about four times the 1 MB one).
void BenchRtf()
{
    {
        std::printf("help documents:\n");
        double perMegabyte[2] = {};
        const qsizetype sizes[2] = {1 << 20, 4 << 20};
        for (int i = 0; i < 2; ++i) {
            const QByteArray rtf = RtfDocument(sizes[i]);
            double best = 1e30;
            int characters = 0;
            for (int r = 0; r < Repeats; ++r)
                best = std::min(best, TimeOnce([&] {
                                    QTextDocument document;
                                    ReadRtf(rtf, document);
                                    characters = document.characterCount();
                                }));
            perMegabyte[i] = best / (double(rtf.size()) / (1 << 20));
            std::printf("%-38s %9.2f ms   %6.1f MB/s   %d characters\n",
                        i == 0 ? "read RTF help document, 1 MB" : "read RTF help document, 4 MB", best * 1e3,
                        double(rtf.size()) / (1 << 20) / best, characters);
        }
        std::printf("%-38s %9.2f   (1.0 = linear)\n", "  time per MB, 4 MB / 1 MB",
                    perMegabyte[1] / perMegabyte[0]);
    }
}

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as soon as it is measured
    if (argc == 3 && std::strcmp(argv[1], "--write-database") == 0) {
        const QByteArray text = DatabaseText(100, 150);
        if (!WriteDatabase(QFile::decodeName(argv[2]), text)) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
        std::printf("%s: %lld bytes of text, 15000 entries in 100 groups, password \"%s\"\n", argv[2],
                    static_cast<long long>(text.size()), BenchPassword.constData());
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--bare-cipher") == 0)
        return BareCipher(QFile::decodeName(argv[2]));
    if (argc == 4 && std::strcmp(argv[1], "--write-rtf") == 0) {
        QFile file(QFile::decodeName(argv[2]));
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(RtfDocument(qsizetype(std::atof(argv[3]) * (1 << 20)))) < 0) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--rtf") == 0) {
        BenchRtf();
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--search") == 0)
        return BenchSearchAndImport();
    if (argc != 1) {
        std::fprintf(stderr,
                     "usage: keyfort-bench [--write-database PATH | --write-rtf PATH MEGABYTES | --rtf | "
                     "--search | --bare-cipher PATH]\n");
        return 2;
    }
    std::printf("keyfort-bench: %u hardware threads, best of %d alternating runs\n\n",
                std::thread::hardware_concurrency(), Repeats);
    const std::vector<std::uint8_t> data = RandomBytes(FiveMegabytes);

    {
        auto botan = Botan::HashFunction::create_or_throw("SHA-1");
        std::uint8_t digest[20];
        const auto [ours, theirs] = Compare(
            [&] {
                Sha1Context context;
                Sha1Init(context);
                Sha1Update(context, data.data(), data.size());
                Sha1Final(context, digest);
            },
            [&] {
                botan->update(data.data(), data.size());
                botan->final(digest);
            });
        Report("SHA-1, 5 MB", ours, theirs);
    }

    // Key material as the database uses it: SHA-1 of a password, 20 bytes, which
    // is the 192-bit key with four zero bytes (Botan only takes 16/24/32 bytes).
    const SecureBytes key20 = DeriveKey("correct horse battery staple");
    std::vector<std::uint8_t> key24(24, 0);
    std::memcpy(key24.data(), key20.constData(), 20);
    TwofishContext context;
    TwofishInit(context, key24.data(), key24.size());
    auto cipher = Botan::BlockCipher::create_or_throw("Twofish");
    cipher->set_key(key24);
    std::uint8_t iv[16] = {};
    TwofishEncryptBlock(context, iv, iv);

    {
        std::vector<std::uint8_t> buffer(data);
        const std::size_t blocks = buffer.size() / 16;
        auto ours = [&] {
            for (std::size_t i = 0; i < blocks; ++i)
                TwofishEncryptBlock(context, buffer.data() + 16 * i, buffer.data() + 16 * i);
        };
        const auto [single, theirs] = Compare(ours, [&] {
            for (std::size_t i = 0; i < blocks; ++i)
                cipher->encrypt(buffer.data() + 16 * i);
        });
        Report("Twofish block, 5 MB, one by one", single, theirs);
        const auto [single2, bulk] =
            Compare(ours, [&] { cipher->encrypt_n(buffer.data(), buffer.data(), blocks); });
        Report("  the same vs Botan ECB bulk", single2, bulk);
    }

    const BotanCfb botan(BenchPassword);
    auto botanCfb = [&](Botan::Cipher_Dir direction, std::vector<std::uint8_t>& buffer) {
        botan.Run(direction, buffer);
    };
    std::vector<std::uint8_t> cipherText(data);
    {
        std::vector<std::uint8_t> buffer(data);
        const auto [ours, theirs] = Compare(
            [&] {
                std::memcpy(context.iv, iv, 16);
                TwofishReset(context);
                TwofishEncryptCFB8(context, data.data(), cipherText.data(), data.size());
            },
            [&] {
                buffer = data;
                botanCfb(Botan::ENCRYPTION, buffer);
            });
        if (buffer != cipherText) {
            std::fprintf(stderr, "Keyfort and Botan disagree on the cipher text\n");
            return 1;
        }
        Report("Twofish/CFB(8) encryption, 5 MB", ours, theirs, "time ratio <= 1.0");
    }
    {
        std::vector<std::uint8_t> buffer(data), botanBuffer(data);
        auto theirs = [&] {
            botanBuffer = cipherText;
            botanCfb(Botan::DECRYPTION, botanBuffer);
        };
        const auto [ours, botan] = Compare(
            [&] {
                std::memcpy(context.iv, iv, 16);
                TwofishReset(context);
                TwofishDecryptCFB8(context, cipherText.data(), buffer.data(), cipherText.size());
            },
            theirs);
        if (buffer != data || botanBuffer != data) {
            std::fprintf(stderr, "decryption does not give the plain text back\n");
            return 1;
        }
        Report("Twofish/CFB(8) decryption, 5 MB", ours, botan, "Botan/Keyfort >= 1.8x");

        // Pieces below the threshold run on the calling thread only.
        const auto [oneThread, botan2] = Compare(
            [&] {
                std::memcpy(context.iv, iv, 16);
                TwofishReset(context);
                for (std::size_t at = 0; at < cipherText.size(); at += 16384)
                    TwofishDecryptCFB8(context, cipherText.data() + at, buffer.data() + at,
                                       std::min<std::size_t>(16384, cipherText.size() - at));
            },
            theirs);
        Report("  the same on one thread", oneThread, botan2);

        const QByteArray& password = BenchPassword;
        const QByteArrayView text(reinterpret_cast<const char*>(cipherText.data()),
                                  qsizetype(cipherText.size()));
        const auto [whole, botan3] =
            Compare([&] { Sink = std::uint8_t(DecryptText(password, text).constData()[0]); }, theirs);
        Report("DecryptText (key + CFB8), 5 MB", whole, botan3);
    }

    // A database of 15,000 entries in 100 groups: opening (read, decrypt, parse)
    // and saving (render, encrypt, write), next to Botan's bare 8-bit CFB over
    // the same bytes.
    {
        const QByteArray& password = BenchPassword;
        const QByteArray text = DatabaseText(100, 150);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("bench.kfdb"));
        if (!WriteDatabase(path, text))
            return 1;
        std::printf("\ndatabase: %lld bytes, 15000 entries in 100 groups\n",
                    static_cast<long long>(text.size()));
        std::vector<std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.constData()),
                                        reinterpret_cast<const std::uint8_t*>(text.constData()) +
                                            text.size());
        auto botanDecrypt = [&] {
            std::vector<std::uint8_t> buffer(bytes);
            botanCfb(Botan::DECRYPTION, buffer);
        };
        auto botanEncrypt = [&] {
            std::vector<std::uint8_t> buffer(text.begin(), text.end());
            botanCfb(Botan::ENCRYPTION, buffer);
        };
        int entries = 0;
        // Unlocking is what the password dialog does: the password is right when
        // the file opens with it, so the file is decrypted once.
        const auto unlock = [&] {
            const auto session =
                DatabaseSession::Open(path, SecureBytes(password), DatabaseSession::OpenMode::ReadOnly);
            entries = session ? int(session->EntryNames("Group 99").size()) : 0;
        };
        const auto [open, botanOpen] = Compare(unlock, botanDecrypt);
        if (entries != 150) {
            std::fprintf(stderr, "the database did not open\n");
            return 1;
        }
        Report("open database (read+decrypt+parse)", open, botanOpen, "time ratio <= 0.5");
        const auto [unlocked, oneDecryption] =
            Compare(unlock, [&] { Sink = std::uint8_t(DecryptText(password, text).constData()[0]); });
        std::printf("%-38s Keyfort %9.2f ms   one DecryptText %9.2f ms   = %5.2f decryptions\n",
                    "unlock (check password + open)", unlocked * 1e3, oneDecryption * 1e3,
                    unlocked / oneDecryption);
        const auto [decrypt, botanOpen2] =
            Compare([&] { Sink = std::uint8_t(DecryptText(password, text).constData()[0]); }, botanDecrypt);
        Report("  of which decryption", decrypt, botanOpen2);
        std::printf("%-38s Keyfort %9.2f ms   (open - decryption)\n", "  the rest (read, parse)",
                    (open - decrypt) * 1e3);

        const auto opened = DatabaseSession::Open(path, SecureBytes(password));
        DatabaseSession& session = *opened;
        // A save encrypts from the first changed byte: a change in the first
        // group encrypts nearly all of the file again, one in the last group little.
        int changes = 0;
        const auto changeIn = [&](const QByteArray& group) {
            Entry entry;
            entry.name = "Bench";
            entry.fields[0] = QByteArray::number(++changes);
            session.StoreEntry(group, entry);
        };
        const auto saveOnce = [&] { changeIn("Group 0"); };
        const auto [save, botanSave] = Compare(saveOnce, botanEncrypt);
        Report("save, change in the first group", save, botanSave);
        const auto [saveLast, botanSave2] = Compare([&] { changeIn("Group 99"); }, botanEncrypt);
        Report("save, change in the last group", saveLast, botanSave2);

        // Export of the whole database, next to one save of it (a change in
        // the first group).
        std::printf("\n");
        const auto [exportText, save2] =
            Compare([&] { Sink = std::uint8_t(ExportText(session, "[", "]").at(0)); }, saveOnce);
        ReportBesideSave("export as text", exportText, save2);
        const auto [exportCsv, save3] =
            Compare([&] { Sink = std::uint8_t(ExportCsv(session, "[", "]").at(0)); }, saveOnce);
        ReportBesideSave("export as CSV", exportCsv, save3);

        // Synchronization in both directions of two such databases that differ
        // in 1% of their entries (75 newer on each side, in 75 groups each):
        // merged in memory, then each file saved once. Measured on the open
        // documents (the merge and the two saves; target at most 3 saves), and
        // once more with the opening of both files. Fewer runs: each takes long.
        const QString primaryPath = folder.filePath(QStringLiteral("primary.kfdb"));
        const QString secondaryPath = folder.filePath(QStringLiteral("secondary.kfdb"));
        const QByteArray primaryText = DatabaseText(100, 150, 0);
        const QByteArray secondaryText = DatabaseText(100, 150, 100);
        const auto expect75 = [](const SyncResult& result) {
            if (result.toPrimary == 75 && result.toSecondary == 75)
                return true;
            std::fprintf(stderr, "the synchronization copied %d and %d entries, not 75 and 75\n",
                         result.toPrimary, result.toSecondary);
            return false;
        };
        double bestMerge = 1e30, bestSync = 1e30, bestSave = 1e30;
        for (int i = 0; i < SyncRepeats; ++i) {
            if (!WriteDatabase(primaryPath, primaryText) || !WriteDatabase(secondaryPath, secondaryText))
                return 1;
            SyncResult result;
            {
                const auto primary = DatabaseSession::Open(primaryPath, SecureBytes(password));
                const auto secondary = DatabaseSession::Open(secondaryPath, SecureBytes(password));
                bestMerge = std::min(bestMerge, TimeOnce([&] {
                                         result = SynchronizeSessions(*primary, *secondary, SyncOptions{});
                                     }));
            }
            if (!expect75(result))
                return 1;
            bestSave = std::min(bestSave, TimeOnce(saveOnce));
            if (!WriteDatabase(primaryPath, primaryText) || !WriteDatabase(secondaryPath, secondaryText))
                return 1;
            bestSync = std::min(bestSync, TimeOnce([&] {
                                    result = PerformSync(primaryPath, SecureBytes(password), secondaryPath,
                                                         SecureBytes(password), SyncOptions{});
                                }));
            if (!expect75(result))
                return 1;
            bestSave = std::min(bestSave, TimeOnce(saveOnce));
        }
        ReportBesideSave("synchronize both ways, 1% differ", bestMerge, bestSave);
        std::printf("%-38s target <= 3 saves (merge in memory, each file saved once)\n", "");
        ReportBesideSave("  the same with opening both files", bestSync, bestSave);
    }

    std::printf("\n");
    if (BenchSearchAndImport() != 0)
        return 1;
    std::printf("\n");
    BenchRtf();
    return 0;
}
