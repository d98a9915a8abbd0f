/*
 * Tests TQMemIniFile, the in-memory document kept over one database file. It covers opening or
 * creating the file with a password, parsing and rewriting sections and keys, refusing values that
 * could not be read back, the older file forms, and the move from version 2.0. The save tests
 * require that each save either leaves the whole current encryption of the document on disk or
 * leaves both the file and the document as they were. FailingFileOps, a file size limit, a child
 * process killed while writing and a second document on the same file produce the failures.
 */
#include "StoreTestUtils.h"
#include "core/common/KeyfortError.h"
#include "core/database/DelimitedList.h"
#include "core/database/FileFormat.h"
#include "core/database/QIniFile.h"
#include "support/DatabaseTestUtils.h"
#include "support/FailingFileOps.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace keyfort;
using namespace keyfort::test;

// Registered so that SaveFault can be a QTest data column.
Q_DECLARE_METATYPE(keyfort::test::SaveFault)

namespace {

// The text of a new database: the Main section with version 3.0 and six groups, then a blank line.
const QByteArray NewText = "[Main]\r\nFileVersion=3.0\r\n"
                           "Tabs=|WebSite|Internet|Email|Personal|Applications|Miscellaneous|\r\n\r\n";

// Copies the document text out of its SecureBytes for comparison.
QByteArray Text(const TQMemIniFile& doc)
{
    const SecureBytes text = doc.DocumentText();
    return QByteArray(text.constData(), text.size());
}

// Limits the size of files this process may write while it lives.
class FileSizeLimit
{
public:
    // SIGXFSZ is ignored so that a write past the limit fails with an error instead of ending the
    // process. The old limit is kept and restored by the destructor, because the limit holds for
    // the whole process.
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_old); }

private:
    rlimit m_old{};
};

// Returns the permission bits of path, or 0 when stat fails. The mask 07777 drops the file type
// and keeps the permission, set-id and sticky bits.
unsigned FileMode(const QString& path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

} // namespace

class TestQIniFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void missingFileCreatesNewDatabase()
    {
        const QString file = path("new.kfdb");
        {
            // Opening a file that does not exist creates it at once, with no UpdateFile call.
            TQMemIniFile doc(file, Pw("secret1"));
            QCOMPARE(doc.GetFileVersion(), QByteArray("3.0"));
            QVERIFY(doc.IsValid());
        }
        const QByteArray content = ReadBytes(file);
        QVERIFY(content.startsWith("KF03\r\n"));
        // The file is the 6-byte "KF03\r\n" header plus exactly as many bytes as the text, so
        // encryption adds no length.
        QCOMPARE(content.size(), NewText.size() + 6);
        QCOMPARE(DecryptFile(file, "secret1"), NewText);
        // A new file is readable and writable by its owner only.
        QCOMPARE(FileMode(file), 0600u);
    }

    void parsingKeepsSectionsOnly()
    {
        TQMemIniFile doc(path("parse.kfdb"), Pw("pw1234"));
        // The input mixes lines before any section, comment lines, a line without "=", an indented
        // header, a lone CR and a lone LF as line ends, and a section with an empty name.
        doc.SetText("orphan=1\r\n; comment\r\n\r\n[One]\r\na=1\r\n;hidden=2\r\nno equals\r\n [Two]\r\n"
                    "=empty name\rb=\n[Two]\r\nc=3\r\n[]\r\nd=4");
        // Lines before the first section and lines starting with ";" are dropped, and " [Two]"
        // with its leading blank stays a line of One. Each line is written back with CRLF, and
        // each section ends with a blank line.
        QCOMPARE(Text(doc), QByteArray("[One]\r\na=1\r\nno equals\r\n [Two]\r\n=empty name\r\nb=\r\n\r\n"
                                       "[Two]\r\nc=3\r\n\r\n[]\r\nd=4\r\n\r\n"));
        QByteArrayList names;
        doc.ReadSection("one", names);
        // Lines without "=" list an empty key name, and so does "=empty name".
        QCOMPARE(names, QByteArrayList({"a", "", "", "", "b"}));
        // A line without "=" cannot be read by its whole text as a key.
        QCOMPARE(doc.ReadString("One", "no equals", "def"), QByteArray("def"));
        // The empty key name passes over the two lines without "=" and returns the value of
        // "=empty name".
        QCOMPARE(doc.ReadString("One", "", "def"), QByteArray("empty name"));
        QCOMPARE(doc.ReadString("One", "b", "def"), QByteArray()); // empty value, not the default
        QCOMPARE(doc.ReadString("Two", "c", "def"), QByteArray("3"));
        QCOMPARE(doc.ReadString("", "d", "def"), QByteArray("4"));
        QByteArrayList values;
        doc.ReadSectionValues("ONE", values);
        QCOMPARE(values.first(), QByteArray("a=1"));
        QByteArrayList sections;
        doc.ReadSections(sections);
        // The section with an empty name is a real section, listed last.
        QCOMPARE(sections, QByteArrayList({"One", "Two", ""}));
    }

    void lineEndsAndNul()
    {
        TQMemIniFile doc(path("ends.kfdb"), Pw("pw1234"));
        // Reading stops at the NUL after "c=3", so nothing after it, section T included, is part
        // of the document.
        doc.SetText(QByteArray("[S]\ra=1\nb=2\r\n\r\nc=3\0[T]\r\nd=4", 28));
        QByteArrayList names;
        doc.ReadSection("S", names);
        QCOMPARE(names, QByteArrayList({"a", "b", "c"}));
        QVERIFY(!doc.SectionExists("T"));
        // An empty text leaves an empty document, not the text of a new database.
        doc.SetText("");
        QCOMPARE(Text(doc), QByteArray());
    }

    void writeReplacesCaseInsensitively()
    {
        TQMemIniFile doc(path("case.kfdb"), Pw("pw1234"));
        // The section and the key are found while ignoring case. The header keeps its stored
        // spelling "Main", while the key line takes the written spelling "fileversion".
        doc.WriteString("main", "fileversion", "9.9");
        QCOMPARE(Text(doc).left(27), QByteArray("[Main]\r\nfileversion=9.9\r\nTa"));
        // A new section is appended after the existing ones.
        doc.WriteString("Zeta", "k", "v");
        QByteArrayList sections;
        doc.ReadSections(sections);
        QCOMPARE(sections, QByteArrayList({"Main", "Zeta"}));
    }

    void namesFoldBeyondAscii()
    {
        TQMemIniFile doc(path("fold.kfdb"), Pw("pw1234"));
        doc.WriteString("\xc3\x89t\xc3\xa9",
                        "Stra\xc3\x9f"
                        "e",
                        "1"); // "Été", "Straße" in UTF-8
        // The same names with their letters in the other case find the value.
        QCOMPARE(doc.ReadString("\xc3\xa9T\xc3\x89",
                                "STRA\xc3\x9f"
                                "E",
                                "x"),
                 QByteArray("1"));
        // A name stored by the Windows program in Windows-1252 is found by its UTF-8 spelling.
        doc.SetText("[\xc9t\xe9]\r\nK\x8a=2\r\n");
        QCOMPARE(doc.ReadString("\xc3\xa9t\xc3\xa9", "k\xc5\xa1", "x"), QByteArray("2"));
        // Accents are not stripped, so the plain spelling finds nothing and returns the default.
        QCOMPARE(doc.ReadString("ete", "k", "x"), QByteArray("x"));
    }

    void duplicatesReachTheFirst()
    {
        TQMemIniFile doc(path("dup.kfdb"), Pw("pw1234"));
        // S holds two keys that differ only in case, and a second section s equals S when case is
        // ignored.
        doc.SetText("[S]\r\nk=1\r\nK=2\r\n[s]\r\nk=3\r\n");
        // Reads reach the first match in the first matching section.
        QCOMPARE(doc.ReadString("S", "k", ""), QByteArray("1"));
        doc.WriteString("s", "K", "9");
        // The write replaces the first matching line and takes the key spelling of the write.
        QCOMPARE(Text(doc), QByteArray("[S]\r\nK=9\r\nK=2\r\n\r\n[s]\r\nk=3\r\n\r\n"));
        doc.DeleteKey("S", "k");
        // DeleteKey removes only the first match, so the second key, K=2, now answers.
        QCOMPARE(doc.ReadString("S", "k", ""), QByteArray("2"));
        doc.EraseSection("S");
        // EraseSection removes only the first matching section, so [s] now answers.
        QCOMPARE(doc.ReadString("S", "k", ""), QByteArray("3"));
        // Deleting a key or a section that does not exist does nothing and does not throw.
        doc.DeleteKey("missing", "k");
        doc.EraseSection("missing");
        // AddSection appends a section even when one of that name is left, which gives two "s"
        // sections.
        doc.AddSection("s");
        QByteArrayList sections;
        doc.ReadSections(sections);
        QCOMPARE(sections, QByteArrayList({"s", "s"}));
    }

    void stringsRoundTrip()
    {
        TQMemIniFile doc(path("strings.kfdb"), Pw("pw1234"));
        QByteArrayList lines;
        // The lines come without line ends, and the closing blank line becomes an empty string.
        doc.GetStrings(lines);
        QCOMPARE(lines,
                 QByteArrayList({"[Main]", "FileVersion=3.0",
                                 "Tabs=|WebSite|Internet|Email|Personal|Applications|Miscellaneous|", ""}));
        // The lines are parsed as SetText parses: ";c" is dropped, and a blank line is written
        // after each section.
        doc.SetStrings({"[A]", "x=1", ";c", "", "[B]"});
        QCOMPARE(Text(doc), QByteArray("[A]\r\nx=1\r\n\r\n[B]\r\n\r\n"));
        doc.Clear();
        QVERIFY(!doc.IsValid());
    }

    void unreadableValuesRefused_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("asEntry"); // also refused as an entry with that field
        // Line breaks or a NUL in a section or a key, "=" or a leading ";" in a key, and line
        // breaks in a value would each change how the line reads back. The last rows, where a NUL
        // in the value makes a line that reads as a header, are refused by WriteString only.
        QTest::newRow("LF in section") << QByteArray("a\nb") << QByteArray("k") << QByteArray("v") << true;
        QTest::newRow("CR in section") << QByteArray("a\rb") << QByteArray("k") << QByteArray("v") << true;
        QTest::newRow("NUL in section")
            << QByteArray("a\0b", 3) << QByteArray("k") << QByteArray("v") << true;
        QTest::newRow("LF in name") << QByteArray("S") << QByteArray("k\n") << QByteArray("v") << true;
        QTest::newRow("= in name") << QByteArray("S") << QByteArray("a=b") << QByteArray("v") << true;
        QTest::newRow("; starts name") << QByteArray("S") << QByteArray(";k") << QByteArray("v") << true;
        QTest::newRow("CR in value") << QByteArray("S") << QByteArray("k") << QByteArray("v\r") << true;
        QTest::newRow("LF in value") << QByteArray("S") << QByteArray("k") << QByteArray("\nv") << true;
        QTest::newRow("NUL in value") << QByteArray("S") << QByteArray("k") << QByteArray("v\0w", 3) << false;
        QTest::newRow("line reads as header")
            << QByteArray("S") << QByteArray("[k") << QByteArray("v]") << false;
        QTest::newRow("empty value header") << QByteArray("S") << QByteArray("[k]") << QByteArray() << false;
    }
    void unreadableValuesRefused()
    {
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        QFETCH(bool, asEntry);
        const QString file = path("refuse.kfdb");
        // Each row starts from a new file, so before and onDisk are the text of a new database.
        QFile::remove(file);
        TQMemIniFile doc(file, Pw("pw1234"));
        const QByteArray before = Text(doc);
        const QByteArray onDisk = ReadBytes(file);
        // A refused write throws InvalidValueError and changes neither the memory nor the file.
        QVERIFY_THROWS_EXCEPTION(InvalidValueError, doc.WriteString(section, name, value));
        if (asEntry)
            QVERIFY_THROWS_EXCEPTION(InvalidValueError, SetEntry(doc, section, name, "|" + value + "|", "D"));
        QCOMPARE(Text(doc), before);
        QCOMPARE(ReadBytes(file), onDisk);
    }

    void oddButReadableNamesRoundTrip()
    {
        const QString file = path("odd.kfdb");
        {
            TQMemIniFile doc(file, Pw("pw1234"));
            // Brackets, a leading blank, "=" in a section and an empty key name all cannot confuse
            // the reader here, and all read back after reopening.
            doc.WriteString("a]b[c", "[k", "v");
            doc.WriteString(" lead", "k]", "]");
            doc.WriteString("g=h", "", "e");
            doc.UpdateFile();
        }
        TQMemIniFile doc(file, Pw("pw1234"));
        QCOMPARE(doc.ReadString("a]b[c", "[k", ""), QByteArray("v"));
        QCOMPARE(doc.ReadString(" lead", "k]", ""), QByteArray("]"));
        QCOMPARE(doc.ReadString("g=h", "", ""), QByteArray("e"));
    }

    void destructorDoesNotSave()
    {
        const QString file = path("nosave.kfdb");
        {
            TQMemIniFile doc(file, Pw("pw1234"));
        }
        const QByteArray before = ReadBytes(file);
        {
            TQMemIniFile doc(file, Pw("pw1234"));
            // WriteString changes only memory, and the document goes out of scope without a save.
            doc.WriteString("Main", "X", "1");
        }
        QCOMPARE(ReadBytes(file), before);
    }

    void fileForms_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("expectedText");
        const QByteArray text = "[Main]\r\nFileVersion=3.0\r\nTabs=|A|\r\n\r\n";
        // Text with no header, and text starting with "[" under a KF01 or KF02 header, are read as
        // plain text. The scrambled rows are read through Unscramble.
        QTest::newRow("plain") << text << text;
        QTest::newRow("KF01 plain") << "KF01\r\n" + text << text;
        QTest::newRow("KF02 plain") << "KF02\r\n" + text << text;
        QTest::newRow("KF01 scrambled") << "KF01\r\n" + Unscramble(text) << text;
        QTest::newRow("KF02 scrambled") << "KF02\r\n" + Unscramble(text) << text;
        const QByteArray leading = "\r\n" + text;
        // Under KF02, text that does not begin with "[" is taken as scrambled and unscrambled,
        // even though it was plain.
        QTest::newRow("KF02 not starting with [ is unscrambled")
            << "KF02\r\n" + leading << Unscramble(leading);
        // A lower-case header and a header with no text after it are not recognised, so the
        // content is returned unchanged.
        QTest::newRow("lower-case header is plain") << "kf03\r\n" + text << "kf03\r\n" + text;
        QTest::newRow("short") << QByteArray("KF03") << QByteArray("KF03");
        QTest::newRow("current") << EncryptedFile(text, "pass word") << text;
    }
    void fileForms()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, expectedText);
        const SecureBytes text = DecodeFileText(content, "pass word");
        QCOMPARE(QByteArray(text.constData(), text.size()), expectedText);
    }

    void unscramble()
    {
        QCOMPARE(Unscramble(QByteArray("\0\0\0", 3)), QByteArray("\x03\x03\x03"));
        QCOMPARE(Unscramble(QByteArray("\0\0\0\0", 4)), QByteArray("\x05\x06\x07\x04"));
        // Applying Unscramble twice gives the input back, so the one function both scrambles and
        // unscrambles.
        QCOMPARE(Unscramble(Unscramble("any text")), QByteArray("any text"));
    }

    void legacyFileBecomesCurrentAtFirstSave()
    {
        const QString file = path("legacy.kfdb");
        const QByteArray text = "[Main]\r\nFileVersion=3.0\r\nTabs=|A|\r\n\r\n[A]\r\ne=|1|*|u|\r\n\r\n";
        // A KF01 file with a scrambled text.
        WriteBytes(file, "KF01\r\n" + Unscramble(text));
        // The legacy form has no password, so any password opens it.
        TQMemIniFile doc(file, Pw("any password"));
        QVERIFY(doc.IsValid());
        QCOMPARE(StoredIn(doc, "A", "e").address, QByteArray("u"));
        // The first save writes the same text in the current encrypted form, under the document's
        // password.
        doc.UpdateFile();
        QCOMPARE(DecryptFile(file, "any password"), text);
    }

    void emptyPasswordWritesPlainText()
    {
        const QString file = path("plain.kfdb");
        QFile::remove(file);
        {
            // With an empty password the new file is written in plain text, byte for byte NewText.
            TQMemIniFile doc(file, Pw(""));
        }
        QCOMPARE(ReadBytes(file), NewText);
        // A plain file opens with any password, and the next save encrypts it with that password.
        TQMemIniFile doc(file, Pw("other1"));
        QVERIFY(doc.IsValid());
        doc.UpdateFile();
        QCOMPARE(DecryptFile(file, "other1"), NewText);
        // SetEncrypted(false) makes the next save plain again.
        doc.SetEncrypted(false);
        doc.UpdateFile();
        QCOMPARE(ReadBytes(file), NewText);
    }

    void wrongPasswordIsInvalid()
    {
        const QString file = path("wrong.kfdb");
        {
            TQMemIniFile doc(file, Pw("right1"));
        }
        const QByteArray before = ReadBytes(file);
        TQMemIniFile doc(file, Pw("wrong1"));
        // A wrong password gives an invalid document and leaves the file untouched.
        QVERIFY(!doc.IsValid());
        QCOMPARE(ReadBytes(file), before);
    }

    void opensWithExactlyThatPassword()
    {
        const QString file = path("check.kfdb");
        // An empty password fails without creating the file, and so does an empty path. A valid
        // password on a missing file creates it, and afterwards only that exact password opens it.
        QVERIFY(!OpensWith(file, ""));
        QVERIFY(!QFile::exists(file));
        QVERIFY(!OpensWith(QString(), "abcdef"));
        QVERIFY(OpensWith(file, "abcdef"));
        QVERIFY(QFile::exists(file));
        QVERIFY(OpensWith(file, "abcdef"));
        QVERIFY(!OpensWith(file, "abcdeg"));
        // A folder cannot be read: false, not an exception.
        QVERIFY(!OpensWith(m_dir.path(), "abcdef"));
    }

    void readOnlyModeNeverWrites()
    {
        const QString file = path("ro.kfdb");
        // ReadOnly on a missing file throws FileError and creates nothing.
        QVERIFY_THROWS_EXCEPTION(FileError,
                                 TQMemIniFile(file, Pw("abcdef"), TQMemIniFile::OpenMode::ReadOnly));
        QVERIFY(!QFile::exists(file));
        {
            TQMemIniFile doc(file, Pw("abcdef"));
        }
        TQMemIniFile doc(file, Pw("abcdef"), TQMemIniFile::OpenMode::ReadOnly);
        QVERIFY(doc.IsValid());
        // A ReadOnly document refuses to save.
        QVERIFY_THROWS_EXCEPTION(FileError, doc.UpdateFile());
    }

    void migrateFrom20()
    {
        const QString file = path("v20.kfdb");
        // Version 2.0 text. G is listed twice in Tabs, G holds a line without "=" and an entry "b"
        // whose address is "*", H holds an entry delimited by "^", and Other is not listed in
        // Tabs.
        const QByteArray text = "[Main]\r\nFileVersion=2.0\r\nTabs=|G|H|G|\r\n\r\n"
                                "[G]\r\na=|http://a|user|pass|Default|\r\nb=|*|keep|\r\nnot an entry\r\n\r\n"
                                "[H]\r\nc=^x|y^f1^\r\n\r\n[Other]\r\nd=|untouched|\r\n\r\n";
        WriteBytes(file, EncryptedFile(text, "pw2020"));
        {
            // A ReadOnly document is moved to 3.0 in memory only.
            TQMemIniFile doc(file, Pw("pw2020"), TQMemIniFile::OpenMode::ReadOnly);
            QCOMPARE(doc.GetFileVersion(), QByteArray("3.0"));
            QCOMPARE(StoredIn(doc, "G", "a").address, QByteArray("http://a"));
        }
        QCOMPARE(DecryptFile(file, "pw2020"), text); // read-only: converted in memory only

        TQMemIniFile doc(file, Pw("pw2020"));
        QCOMPARE(doc.GetFileVersion(), QByteArray("3.0"));
        QCOMPARE(StoredIn(doc, "G", "a").address, QByteArray("http://a"));
        QCOMPARE(StoredIn(doc, "G", "a").Field(2), QByteArray("pass"));
        // Moved entries get an empty browser, 15 'D' attributes and a stamp above 40000. Item 0 of
        // the lists of a and c is the same, so both entries share one stamp.
        QCOMPARE(StoredIn(doc, "G", "a").browser, QByteArray());
        QCOMPARE(StoredIn(doc, "G", "a").attributes, QByteArray(15, 'D'));
        const QByteArray stampA = ListItem(doc.ReadString("G", "a", ""), 0);
        QVERIFY(StoredIn(doc, "G", "a").stamp > 40000);
        QCOMPARE(ListItem(doc.ReadString("H", "c", ""), 0), stampA);
        // The entry delimited by "^" keeps the "|" inside its address.
        QCOMPARE(StoredIn(doc, "H", "c").address, QByteArray("x|y"));
        QCOMPARE(StoredIn(doc, "H", "c").Field(1), QByteArray("f1"));
        // Entry "b", whose address is "*", stays as written, and so does the section that Tabs
        // does not list.
        QCOMPARE(doc.ReadString("G", "b", ""), QByteArray("|*|keep|"));
        QCOMPARE(doc.ReadString("Other", "d", ""), QByteArray("|untouched|"));
        // Listed twice, converted once.
        QCOMPARE(ListCount(doc.ReadString("G", "a", "")), 6);
        QByteArrayList names;
        doc.ReadSection("G", names);
        // The line "not an entry" stays, listed with an empty key name.
        QCOMPARE(names, QByteArrayList({"a", "b", ""}));
        // A Normal open saves the moved text at once.
        QCOMPARE(DecryptFile(file, "pw2020"), Text(doc));
    }

    void migrateWithoutGroupsKeeps20()
    {
        const QString file = path("v20empty.kfdb");
        // Without a Tabs line there are no groups, so the file stays 2.0 and is not rewritten.
        const QByteArray text = "[Main]\r\nFileVersion=2.0\r\n\r\n[G]\r\na=|u|\r\n\r\n";
        WriteBytes(file, EncryptedFile(text, "pw2020"));
        TQMemIniFile doc(file, Pw("pw2020"));
        QCOMPARE(doc.GetFileVersion(), QByteArray("2.0"));
        QCOMPARE(DecryptFile(file, "pw2020"), text);
    }

    void existingModeIsKeptAndLinksFollowed()
    {
        const QString file = path("mode.kfdb");
        {
            TQMemIniFile doc(file, Pw("abcdef"));
        }
        // Sets mode 0640: owner read and write, group read.
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        const QString link = path("link.kfdb");
        QVERIFY(QFile::link(file, link));
        // The document is opened through a symbolic link; the save writes the target and keeps the
        // link a link.
        TQMemIniFile doc(link, Pw("abcdef"));
        doc.WriteString("Main", "X", "1");
        doc.UpdateFile();
        QVERIFY(QFileInfo(link).isSymLink());
        // The save keeps the target's 0640 mode instead of the 0600 given to new files.
        QCOMPARE(FileMode(file), 0640u);
        QVERIFY(DecryptFile(file, "abcdef").contains("X=1"));
    }

    void failedSaveKeepsFileAndMemory()
    {
        const QString file = path("full.kfdb");
        TQMemIniFile doc(file, Pw("abcdef"));
        SetEntry(doc, "WebSite", "one", "|u|f1|", "D");
        SetEntry(doc, "WebSite", "two", "|u2|f2|", "P");
        const QByteArray memory = Text(doc);
        const QByteArray onDisk = ReadBytes(file);
        const QStringList before = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden);
        {
            // Files this process writes are limited to 16 bytes, so every save fails, with the
            // file name and "large" in the error.
            FileSizeLimit limit(16);
            try {
                SetEntry(doc, "WebSite", "three", "|" + QByteArray(500, 'x') + "|", "D");
                QFAIL("the save did not fail");
            } catch (const FileError& error) {
                QVERIFY(QString::fromUtf8(error.what()).contains(file));
                QVERIFY(QString::fromUtf8(error.what()).contains("large"));
            }
            // Each saving operation fails in the same way while the limit holds, and each undoes
            // its own change in memory.
            QVERIFY_THROWS_EXCEPTION(FileError, doc.MoveEntry("WebSite", "Email", "one", "uno"));
            QVERIFY_THROWS_EXCEPTION(FileError, doc.DeleteEntry("WebSite", "two"));
            QVERIFY_THROWS_EXCEPTION(FileError, doc.SetGroups("|A|B|"));
            // A failed password change keeps the old password.
            QVERIFY_THROWS_EXCEPTION(FileError, doc.ChangePassword(Pw("longer password")));
        }
        QCOMPARE(ReadBytes(file), onDisk);
        QCOMPARE(Text(doc), memory);
        QCOMPARE(doc.GetPassword(), Pw("abcdef"));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden), before); // no temporary left
        // The lookups still work after the undo.
        QCOMPARE(StoredIn(doc, "WebSite", "one").address, QByteArray("u"));
        QCOMPARE(StoredIn(doc, "WebSite", "two").address, QByteArray("u2"));
        QVERIFY(!doc.ValueExists("Email", "uno"));
        // Once the limit is lifted at the end of the scope, the same move succeeds.
        doc.MoveEntry("WebSite", "Email", "one", "uno");
        QCOMPARE(StoredIn(doc, "Email", "uno").address, QByteArray("u"));
    }

    void failedSaveInMissingFolder()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath("db.kfdb");
        TQMemIniFile doc(file, Pw("abcdef"));
        const QByteArray memory = Text(doc);
        const QString moved = path("moved.kfdb");
        // The file is moved away and its folder removed, so the save finds no folder.
        QVERIFY(QFile::rename(file, moved));
        QVERIFY(folder.remove());
        try {
            SetEntry(doc, "New group", "e", "|u|", "");
            QFAIL("the save did not fail");
        } catch (const FileError& error) {
            QVERIFY(QString::fromUtf8(error.what()).contains(file));
            // The error names the file and carries the system's "No such file" text.
            QVERIFY(QString::fromUtf8(error.what()).contains("No such file"));
        }
        QCOMPARE(Text(doc), memory);
        // The group that the failed SetEntry would have added is not left in memory.
        QVERIFY(!doc.SectionExists("New group"));
    }

    void saveOverFolderFails()
    {
        const QString file = path("asdir.kfdb");
        TQMemIniFile doc(file, Pw("abcdef"));
        QVERIFY(QFile::remove(file));
        // The file is replaced by a folder of the same name; the save fails, and the folder stays.
        QVERIFY(QDir().mkdir(file));
        QVERIFY_THROWS_EXCEPTION(FileError, doc.UpdateFile());
        QVERIFY(QFileInfo(file).isDir());
    }

    void failingDiskKeepsFileAndDocument_data()
    {
        // SaveFault chooses which file operation FailingFileOps breaks, and saves tells whether
        // the save must still succeed. Short writes that complete, and a system with no unnamed
        // files, still save.
        QTest::addColumn<SaveFault>("fault");
        QTest::addColumn<bool>("saves");
        QTest::newRow("short writes that complete") << SaveFault::ShortWrites << true;
        QTest::newRow("no unnamed files") << SaveFault::NoUnnamed << true;
        QTest::newRow("a write that takes nothing") << SaveFault::WriteStops << false;
        QTest::newRow("full disk") << SaveFault::DiskFull << false;
        QTest::newRow("failed fsync") << SaveFault::SyncFails << false;
        QTest::newRow("failed link") << SaveFault::LinkFails << false;
        QTest::newRow("failed rename") << SaveFault::RenameFails << false;
        QTest::newRow("failed rename of a named temporary") << SaveFault::NoUnnamedAndRenameFails << false;
    }
    void failingDiskKeepsFileAndDocument()
    {
        QFETCH(SaveFault, fault);
        QFETCH(bool, saves);
        // Each fault gets its own folder, so the file listing at the end sees only the files of
        // that save.
        const QString folder = path(QStringLiteral("seam-%1").arg(int(fault)));
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/db.kfdb");
        {
            TQMemIniFile setup(file, Pw("abcdef"));
            SetEntry(setup, "WebSite", "one", "|u|f1|", "D");
        }
        const QByteArray onDisk = ReadBytes(file);
        FailingFileOps ops(fault);
        // Only doc uses the failing operations; setup wrote the file with the normal ones.
        TQMemIniFile doc(file, Pw("abcdef"), TQMemIniFile::OpenMode::Normal, &ops);
        const QByteArray memory = Text(doc);
        if (saves) {
            SetEntry(doc, "WebSite", "two", "|u2|" + QByteArray(300, 'x') + "|", "P");
            QVERIFY(DecryptFile(file, "abcdef").contains("two="));
            // A successful save leaves no temporary file beside the database.
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"db.kfdb"});
            return;
        }
        try {
            SetEntry(doc, "WebSite", "two", "|u2|" + QByteArray(300, 'x') + "|", "P");
            QFAIL("the save did not fail");
        } catch (const FileError& error) {
            QVERIFY2(QString::fromUtf8(error.what()).contains(file), error.what());
        }
        // Later saves fail as well, and each leaves the file and the document as they were.
        QVERIFY_THROWS_EXCEPTION(FileError, doc.DeleteEntry("WebSite", "one"));
        QVERIFY_THROWS_EXCEPTION(FileError, doc.ChangePassword(Pw("another password")));
        QCOMPARE(ReadBytes(file), onDisk);
        QCOMPARE(Text(doc), memory);
        QCOMPARE(doc.GetPassword(), Pw("abcdef"));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"db.kfdb"});
        // A save of its own that failed does not count as a change made to the file elsewhere.
        QVERIFY(!doc.ChangedOnDisk());
    }

    // One document saved again and again, each change elsewhere, growing and
    // shrinking: every file is the whole encryption of the document, though each
    // save writes only from its first changed byte over what the last one kept.
    void everySaveOfOneDocumentIsTheWholeEncryption()
    {
        const QString file = path(QStringLiteral("many-saves.kfdb"));
        TQMemIniFile doc(file, Pw("abcdef"));
        // After each step the file must be exactly EncodeFileText of the document text, so the
        // test relies on the same text and password always giving the same bytes. A new read-only
        // document must also read back that text.
        const auto checkFile = [&](const char* step) {
            const QByteArray text = Text(doc);
            const SecureBytes whole = EncodeFileText(text, true, "abcdef");
            QVERIFY2(ReadBytes(file) == QByteArray(whole.constData(), whole.size()), step);
            QVERIFY2(
                TQMemIniFile(file, Pw("abcdef"), TQMemIniFile::OpenMode::ReadOnly).DocumentText().view() ==
                    QByteArrayView(text),
                step);
        };
        // 30 entries of 60 'v' each make a file where changes at the start, the middle and the end
        // lie far apart.
        for (int i = 0; i < 30; ++i)
            SetEntry(doc, "WebSite", "entry " + QByteArray::number(100 + i),
                     "|u|" + QByteArray(60, 'v') + "|", "D");
        checkFile("filled");
        SetEntry(doc, "WebSite", "entry 129", "|at the end|", "D");
        checkFile("end shortened");
        SetEntry(doc, "WebSite", "entry 100", "|at the start, much longer|" + QByteArray(2000, 's') + "|",
                 "P");
        checkFile("start grown past the room");
        doc.DeleteEntry("WebSite", "entry 115");
        checkFile("middle removed");
        SetEntry(doc, "Email", "mail", "|u@example.org|", "D");
        checkFile("another group");
        SetEntry(doc, "WebSite", "entry 100", "|short|", "D");
        checkFile("start shrunk");
        // ChangePassword saves at once. The file is then the whole encryption under the new
        // password, and so is the file after the next save.
        doc.ChangePassword(Pw("another"));
        const QByteArray text = Text(doc);
        const SecureBytes whole = EncodeFileText(text, true, "another");
        QCOMPARE(ReadBytes(file), QByteArray(whole.constData(), whole.size()));
        SetEntry(doc, "WebSite", "entry 129", "|after the new password|", "D");
        const SecureBytes after = EncodeFileText(Text(doc), true, "another");
        QCOMPARE(ReadBytes(file), QByteArray(after.constData(), after.size()));
    }

    // A save writes the new file over the content it keeps of the old one; when
    // the save fails, what it wrote over is put back. The next save is then the
    // whole encryption of the document, whichever bytes the failed one changed.
    void saveAfterAFailedOneIsTheWholeEncryption_data()
    {
        QTest::addColumn<QByteArray>("failedEntry");
        QTest::addColumn<QByteArray>("savedEntry");
        QTest::newRow("failed at the end, saved at the start")
            << QByteArray("entry 139") << QByteArray("entry 100");
        QTest::newRow("failed at the start, saved at the end")
            << QByteArray("entry 100") << QByteArray("entry 139");
        QTest::newRow("failed and saved in the middle") << QByteArray("entry 120") << QByteArray("entry 120");
        QTest::newRow("failed on a new entry") << QByteArray("new one") << QByteArray("entry 110");
        QTest::newRow("failed on a removed entry") << QByteArray("-entry 105") << QByteArray("entry 130");
    }
    void saveAfterAFailedOneIsTheWholeEncryption()
    {
        QFETCH(QByteArray, failedEntry);
        QFETCH(QByteArray, savedEntry);
        const QString file = path(QStringLiteral("failed-then-saved-%1.kfdb").arg(QTest::currentDataTag()));
        {
            TQMemIniFile setup(file, Pw("abcdef"));
            for (int i = 0; i < 40; ++i)
                SetEntry(setup, "WebSite", "entry " + QByteArray::number(100 + i),
                         "|u|" + QByteArray(80, 'v') + "|", "D");
        }
        const QByteArray onDisk = ReadBytes(file);
        // The first Rename fails with EIO. std::exchange returns false that first time and sets
        // failed, so every later call goes to FileOps::Rename.
        struct RenameFailsOnce : FileOps
        {
            bool failed = false;
            int Rename(const QByteArray& from, const QByteArray& to) override
            {
                if (std::exchange(failed, true))
                    return FileOps::Rename(from, to);
                errno = EIO;
                return -1;
            }
        } ops;
        TQMemIniFile doc(file, Pw("abcdef"), TQMemIniFile::OpenMode::Normal, &ops);
        // A leading "-" means this row deletes that entry instead of writing it.
        if (failedEntry.startsWith('-'))
            QVERIFY_THROWS_EXCEPTION(FileError, doc.DeleteEntry("WebSite", failedEntry.sliced(1)));
        else
            QVERIFY_THROWS_EXCEPTION(FileError, SetEntry(doc, "WebSite", failedEntry,
                                                         "|failed|" + QByteArray(500, 'f') + "|", "P"));
        QCOMPARE(ReadBytes(file), onDisk);
        QVERIFY(ops.failed);
        // Entry 105 is still in memory, even in the row whose delete failed.
        QVERIFY(doc.ValueExists("WebSite", "entry 105"));
        SetEntry(doc, "WebSite", savedEntry, "|saved|", "D");
        const QByteArray text = Text(doc);
        // The failed change is gone from the document, and the new one is in it.
        QVERIFY(text.contains(savedEntry + "=") && !text.contains("|failed|"));
        const SecureBytes whole = EncodeFileText(text, true, "abcdef");
        QCOMPARE(ReadBytes(file), QByteArray(whole.constData(), whole.size()));
    }

    void killedSaveLeavesNothingBehind_data()
    {
        QTest::addColumn<SaveFault>("fault");
        QTest::newRow("unnamed temporary") << SaveFault::KilledWriting;
        QTest::newRow("named temporary") << SaveFault::NoUnnamedAndKilledWriting;
    }
    void killedSaveLeavesNothingBehind()
    {
        QFETCH(SaveFault, fault);
        const QString folder = path(QStringLiteral("killed-%1").arg(int(fault)));
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/db.kfdb");
        {
            TQMemIniFile setup(file, Pw("abcdef"));
        }
        const QByteArray onDisk = ReadBytes(file);
        // The child makes a save that FailingFileOps kills while it writes. The parent waits up to
        // 20000 ms for the child to end.
        const pid_t child = ::fork();
        if (child == 0) {
            FailingFileOps ops(fault);
            // Any exception is caught so that the child always ends in _exit(0), which runs no
            // exit handlers or static destructors.
            try {
                TQMemIniFile doc(file, Pw("abcdef"), TQMemIniFile::OpenMode::Normal, &ops);
                SetEntry(doc, "WebSite", "e", "|u|" + QByteArray(1000, 'p') + "|", "P");
            } catch (...) {
            }
            ::_exit(0);
        }
        QVERIFY(child > 0);
        int status = 0;
        const bool ended =
            QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 20000);
        // A child that is still running is killed and reaped, so none is left behind.
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        QVERIFY2(ended, "the writing child did not end");
        // The child must have died of SIGKILL while writing; returning through _exit(0) would mean
        // no kill happened.
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        QCOMPARE(ReadBytes(file), onDisk);
        const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        // An unnamed temporary leaves nothing, while a named temporary stays beside the file,
        // which makes 2 files.
        if (fault == SaveFault::KilledWriting) {
            QCOMPARE(left, QStringList{"db.kfdb"});
            return;
        }
        // Where files cannot be unnamed, the next save removes what the killed one left.
        QCOMPARE(left.size(), 2);
        // The next save removes the temporary that the killed save left.
        TQMemIniFile doc(file, Pw("abcdef"));
        SetEntry(doc, "WebSite", "e", "|u|", "D");
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"db.kfdb"});
    }

    void fileSavedElsewhereIsNotOverwritten()
    {
        const QString file = path("shared.kfdb");
        TQMemIniFile mine(file, Pw("abcdef"));
        SetEntry(mine, "WebSite", "mine", "|u|", "D");
        const QByteArray memory = Text(mine);
        QVERIFY(!mine.ChangedOnDisk());
        {
            // A second document saves the same file, so the file is no longer the one mine loaded.
            TQMemIniFile other(file, Pw("abcdef"));
            SetEntry(other, "WebSite", "theirs", "|t|", "D");
        }
        QVERIFY(mine.ChangedOnDisk());
        const QByteArray theirs = ReadBytes(file);
        // Mine refuses to save over a file changed elsewhere and throws FileChangedError; the file
        // and its memory stay as they were.
        QVERIFY_THROWS_EXCEPTION(FileChangedError, SetEntry(mine, "WebSite", "second", "|u|", "D"));
        QVERIFY_THROWS_EXCEPTION(FileChangedError, mine.ChangePassword(Pw("new password")));
        QCOMPARE(ReadBytes(file), theirs);
        QCOMPARE(Text(mine), memory);
        // Loaded again, the document has both changes and saves.
        mine.LoadValues();
        QVERIFY(!mine.ChangedOnDisk());
        SetEntry(mine, "WebSite", "second", "|u|", "D");
        const QByteArray text = DecryptFile(file, "abcdef");
        QVERIFY(text.contains("mine=") && text.contains("theirs=") && text.contains("second="));
        // A file that has gone meanwhile is written anew: nothing to lose there.
        QVERIFY(QFile::remove(file));
        // A file that has been removed is written anew.
        SetEntry(mine, "WebSite", "third", "|u|", "D");
        QVERIFY(DecryptFile(file, "abcdef").contains("third="));
    }
};

KEYFORT_TEST_MAIN_CORE(TestQIniFile)
#include "TestQIniFile.moc"
