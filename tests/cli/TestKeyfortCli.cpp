/*
 * Runs the keyfort-cli binary as a child process and checks its exit code, standard output,
 * standard error and the bytes of the database files it leaves behind. Each test slot builds fresh
 * files in one temporary folder, either with the CLI's own create command or with the core
 * database helpers. It then drives commands with passwords and values fed on standard input. The
 * run helper pins the locale, caps the child's address space unless AddressSanitizer is on, and
 * turns every failure to start or finish into exit code -1. The tests expect 0 for success, 1 for
 * a refused or failed operation and 2 for a usage error, and several check that a refused command
 * left the file byte for byte as it was.
 */
#include "core/common/SecureBytes.h"
#include "core/crypto/TwoFishEncrypt.h"
#include "core/database/DatabaseSession.h"
#include "core/database/DelimitedList.h"
#include "core/database/Export.h"
#include "core/database/FileFormat.h"
#include "support/DatabaseTestUtils.h"
#include "support/EntryBuilder.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace keyfort;
using namespace keyfort::test;
using keyfort::test::ReadBytes;

namespace {

// AddressSanitizer reserves terabytes of address space for its shadow memory.
#ifdef __SANITIZE_ADDRESS__
constexpr bool LimitAddressSpace = false;
#else
// When true, run caps every child started through it at 1 GiB of address space (1 << 30 bytes); a
// sanitizer build keeps this off because its shadow reservation could not fit under such a cap.
constexpr bool LimitAddressSpace = true;
#endif

// Outcome of one CLI run. exitCode keeps -1 when the process could not start, ran past the timeout
// or ended by a signal, so no expected code of 0, 1 or 2 can match it by accident.
struct Result
{
    int exitCode = -1;
    // Holds all of standard output, but stays empty when run sent standard output to a file
    // instead.
    QByteArray out;
    QByteArray err;
};

// An entry record with a chosen change stamp (Windows date number).
QByteArray Record(const QByteArray& stamp, const QByteArray& field1)
{
    // Only the stamp and field 1 vary between callers, so merge and export tests can tell records
    // apart by field 1 and order them by stamp, e.g. "300" is newer than "100".
    return test::EntryBuilder()
        .Address("https://example.org")
        .Password(2, {})
        .Field(1, field1)
        .Browser("Default")
        .StampText(stamp)
        .Record();
}

// Decodes the raw file bytes with the password through the core library, giving the plain text
// that the dump command must print byte for byte.
QByteArray Decrypted(const QString& path, QByteArrayView password)
{
    const QByteArray content = ReadBytes(path);
    const SecureBytes text = DecodeFileText(content, password);
    // Copies the secure buffer into a plain QByteArray so that QCOMPARE can set it against process
    // output.
    return QByteArray(text.constData(), text.size());
}

} // namespace

// The fixture. m_dir lives for the whole run and every slot writes into it, so names made from
// m_count keep files of different slots apart.
class TestKeyfortCli : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // One counter shared by fresh, inputFile and the export output names, so no two of them ever
    // get the same number.
    int m_count = 0;

    // Returns a path that has not been used yet (db1.kfdb, then db2.kfdb, ...); the file itself is
    // not created here.
    QString fresh() { return m_dir.filePath(QStringLiteral("db%1.kfdb").arg(++m_count)); }

    // KEYFORT_BIN_DIR is a build-time macro, so the test runs the binary from the same build tree.
    static QString cli() { return QStringLiteral(KEYFORT_BIN_DIR "/keyfort-cli"); }

    // Copies the current environment and overrides LC_ALL, so messages and name sorting do not
    // depend on the machine running the tests; lsInTheSharedNameOrder passes C.UTF-8 instead of
    // the default.
    static void prepare(QProcess& process, const QString& locale = QStringLiteral("en_US.UTF-8"))
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LC_ALL", locale);
        process.setProcessEnvironment(environment);
    }

    // Runs keyfort-cli with standard input fed from a pipe (not a terminal).
    Result run(const QStringList& arguments, const QByteArray& input = {}, const QString& outputFile = {},
               const QString& locale = QStringLiteral("en_US.UTF-8"))
    {
        QProcess process;
        prepare(process, locale);
        // With a file given, the child's standard output goes there and Result.out comes back
        // empty; writeErrorsOnStandardOutput passes /dev/full this way.
        if (!outputFile.isEmpty())
            process.setStandardOutputFile(outputFile);
        // A fault that reads without end must not take the machine's memory with it.
        if (LimitAddressSpace) {
            // The modifier runs in the child after fork and before exec. It sets both the soft and
            // the hard limit to 1 GiB, so a runaway allocation fails inside the CLI instead of
            // exhausting the machine.
            process.setChildProcessModifier([] {
                const rlimit memory{rlim_t(1) << 30, rlim_t(1) << 30};
                ::setrlimit(RLIMIT_AS, &memory);
            });
        }
        process.start(cli(), arguments);
        // A default Result carries exitCode -1, which fails any comparison with an expected code.
        if (!process.waitForStarted())
            return {};
        // All input is written before the channel closes. Closing gives the child end-of-file, so
        // a command that asks for more lines than were given sees end of input instead of waiting;
        // wrongPassword relies on this with empty input.
        process.write(input);
        process.closeWriteChannel();
        // After 60 seconds the child is killed and reaped for up to 5 more seconds, so a hung
        // command fails its test instead of blocking the whole run.
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished(5000);
            return {};
        }
        // On a crash the exit code is meaningless, so a signal death is reported as -1.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput(), process.readAllStandardError()};
    }

    // Creates a database through the CLI, typing the password twice. On failure it only warns and
    // still returns the path, so the caller's next step on that file is what fails.
    QString created(const QByteArray& password = "abcdef")
    {
        const QString path = fresh();
        const Result r = run({"create", path}, password + "\n" + password + "\n");
        if (r.exitCode != 0)
            qWarning() << r.err;
        return path;
    }

private Q_SLOTS:
    // Checks the file header of a new database, that neither group nor others may read it, and
    // that dump prints exactly the text the core decoder gets from the file.
    void createAndDump()
    {
        const QString path = fresh();
        const Result r = run({"create", path}, "abcdef\nabcdef\n");
        QCOMPARE(r.exitCode, 0);
        QVERIFY(ReadBytes(path).startsWith("KF03\r\n"));
        // Masks the group and other read bits; an empty Permissions value means neither bit is
        // set.
        QCOMPARE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        const Result dump = run({"dump", path}, "abcdef\n");
        QCOMPARE(dump.exitCode, 0);
        QCOMPARE(dump.out, Decrypted(path, "abcdef"));
        // A new database's plain text opens with the [Main] section and FileVersion 3.0, with CRLF
        // line ends.
        QVERIFY(dump.out.startsWith("[Main]\r\nFileVersion=3.0\r\n"));
    }

    // Each refusal leaves no file behind, or leaves an existing file untouched, and only --force
    // replaces an existing database.
    void createRefusals()
    {
        const QString path = fresh();
        Result r = run({"create", path}, "abcdef\nabcdeg\n");
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains("New Passwords does not match --- Please try again!"));
        QVERIFY(!QFile::exists(path));
        r = run({"create", path}, "abcde\nabcde\n");
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains("at least 6 characters"));
        QVERIFY(!QFile::exists(path));
        // Six characters, not six bytes: five characters in seven bytes are too short.
        r = run({"create", path}, "\xc3\xa4\xc3\xa4xyz\n\xc3\xa4\xc3\xa4xyz\n");
        // The UTF-8 input holds two-byte letters, so counting bytes would accept it and only a
        // character count refuses it.
        QCOMPARE(r.exitCode, 1);

        const QString existing = created();
        const QByteArray before = ReadBytes(existing);
        r = run({"create", existing}, "ghijkl\nghijkl\n");
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains("--force"));
        // Without --force the existing database keeps every byte.
        QCOMPARE(ReadBytes(existing), before);
        r = run({"create", existing, "--force"}, "ghijkl\nghijkl\n");
        QCOMPARE(r.exitCode, 0);
        // After the forced create only the new password opens the file, which proves it was really
        // replaced.
        QCOMPARE(run({"groups", existing}, "ghijkl\n").exitCode, 0);
        QCOMPARE(run({"groups", existing}, "abcdef\n").exitCode, 1);
    }

    // Reading commands on a path that does not exist fail with 1, and the check after the loop
    // confirms that none of them created the file.
    void readingNeverCreates()
    {
        const QString path = fresh();
        // The input supplies a password, so a refusal cannot come from missing input.
        for (const char* command : {"dump", "groups"}) {
            const Result r = run({command, path}, "abcdef\n");
            QCOMPARE(r.exitCode, 1);
            QVERIFY(r.err.contains("does not exist"));
        }
        QCOMPARE(run({"ls", path, "WebSite"}, "abcdef\n").exitCode, 1);
        QVERIFY(!QFile::exists(path));
    }

    // Each command gets a wrong password followed by the lines passwd would want next. All three
    // must stop at the password check with exactly this message and write nothing to standard
    // output.
    void wrongPassword()
    {
        const QString path = created();
        const QByteArray before = ReadBytes(path);
        for (const char* command : {"dump", "groups", "passwd"}) {
            const Result r = run({command, path}, "abcdeX\nnewpass\nnewpass\n");
            QCOMPARE(r.exitCode, 1);
            QCOMPARE(r.err, QByteArray("Wrong Password --- Please try again...\n"));
            QVERIFY(r.out.isEmpty());
        }
        // End of input before any password is also exit 1, not a hang.
        QCOMPARE(run({"groups", path}, "").exitCode, 1); // no input at all
        // The file is unchanged, so passwd did not rewrite it after the failed check.
        QCOMPARE(ReadBytes(path), before);
    }

    // Every row is an argument list the parser must refuse with code 2. None of the named files
    // exist, and a missing file gives 1, so code 2 shows the arguments alone were rejected.
    void usage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("nothing") << QStringList();
        QTest::newRow("unknown command") << QStringList{"frobnicate"};
        QTest::newRow("missing argument") << QStringList{"show", "x.kfdb", "WebSite"};
        QTest::newRow("extra argument") << QStringList{"groups", "x.kfdb", "more"};
        QTest::newRow("unknown option") << QStringList{"groups", "x.kfdb", "--fast"};
        QTest::newRow("option without value") << QStringList{"add", "x", "G", "E", "--url"};
        // Field numbers stop at 15: 16 is a usage error, while 15 is accepted in
        // valuesTheRecordCannotHoldAreRefused.
        QTest::newRow("bad field number") << QStringList{"add", "x", "G", "E", "--field", "16=a"};
        QTest::newRow("bad attribute") << QStringList{"add", "x", "G", "E", "--attr", "DX"};
        QTest::newRow("bad browser") << QStringList{"add", "x", "G", "E", "--browser", "Lynx"};
        QTest::newRow("export without format") << QStringList{"export", "x.kfdb"};
        QTest::newRow("export with both formats") << QStringList{"export", "x.kfdb", "--txt", "--csv"};
        QTest::newRow("-o without file") << QStringList{"export", "x.kfdb", "--txt", "-o"};
        QTest::newRow("unknown short option") << QStringList{"export", "x.kfdb", "--txt", "-x"};
        QTest::newRow("merge with one file") << QStringList{"merge", "x.kfdb"};
        // Accepted --store values appear in merge_data as primary and secondary; "all" is not one
        // of them.
        QTest::newRow("bad store") << QStringList{"merge", "x.kfdb", "y.kfdb", "--store", "all"};
    }
    // Input is supplied anyway, so a command that got past parsing would not wait at the password
    // prompt.
    void usage()
    {
        QFETCH(QStringList, arguments);
        const Result r = run(arguments, "abcdef\n");
        QCOMPARE(r.exitCode, 2);
        QVERIFY(!r.err.isEmpty());
    }

    // Top-level help must list each command indented by two spaces. Each command's own --help must
    // exit 0 without any database and begin with its usage line.
    void help()
    {
        Result r = run({"--help"});
        QCOMPARE(r.exitCode, 0);
        for (const char* command :
             {"create", "dump", "groups", "ls", "show", "add", "rm", "mv", "passwd", "export", "merge"}) {
            QVERIFY(r.out.contains(QByteArray("  ") + command));
            const Result sub = run({command, "--help"});
            QCOMPARE(sub.exitCode, 0);
            QVERIFY(sub.out.startsWith(QByteArray("Usage: keyfort-cli ") + command + " "));
        }
    }

    void entries()
    {
        const QString path = created();
        Result r = run({"groups", path}, "abcdef\n");
        // A new database holds these six groups, in this order.
        QCOMPARE(r.out, QByteArray("WebSite\nInternet\nEmail\nPersonal\nApplications\nMiscellaneous\n"));
        // Mixed-case names are added so that the ls order below tests case-insensitive sorting.
        for (const char* name : {"beta", "Alpha", "gamma", "Delta"})
            QCOMPARE(run({"add", path, "WebSite", name}, "abcdef\n").exitCode, 0);
        // Group "website" resolves to WebSite and browser "firefox" is shown as Firefox. "2=-"
        // makes field 2 come from the second input line, after the database password.
        r = run({"add", path, "website", "Mail", "--url", "https://mail.example", "--browser", "firefox",
                 "--field", "1=me@example.org", "--field", "2=-", "--field", "4=a note", "--attr", "DPDN"},
                "abcdef\npa|ss word\n");
        QCOMPARE(r.exitCode, 0);
        r = run({"ls", path, "WebSite"}, "abcdef\n");
        QCOMPARE(r.exitCode, 0);
        // Sorted without regard to case: Alpha, beta, Delta, gamma, Mail, not in the order they
        // were added.
        QCOMPARE(r.out, QByteArray("Alpha\nbeta\nDelta\ngamma\nMail\n"));

        // Entry lookup ignores case: "mail" finds Mail.
        r = run({"show", path, "WebSite", "mail"}, "abcdef\n");
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains("URL/EXE: https://mail.example\n"));
        QVERIFY(r.out.contains("Browser: Firefox\n"));
        QVERIFY(r.out.contains("Field 1 (regular): me@example.org\n"));
        // With attributes DPDN the labels follow the letters by position: field 1 regular, field 2
        // password and masked, field 4 note.
        QVERIFY(r.out.contains("Field 2 (password): ********\n"));
        QVERIFY(r.out.contains("Field 4 (note): a note\n"));
        // Field 3 was never given a value, so it is not listed at all.
        QVERIFY(!r.out.contains("Field 3"));
        QVERIFY(!r.out.contains("pa|ss"));
        // The change time is printed as a two-digit day, three capital letters, a four-digit year,
        // two spaces and then the time.
        QVERIFY(QRegularExpression("Changed: \\d\\d-[A-Z]{3}-\\d{4}  \\d\\d:\\d\\d:\\d\\d\n")
                    .match(QString::fromUtf8(r.out))
                    .hasMatch());
        // --show-protected prints the password field in clear.
        r = run({"show", path, "WebSite", "Mail", "--show-protected"}, "abcdef\n");
        QVERIFY(r.out.contains("Field 2 (password): pa|ss word\n"));

        // The file holds what the document would write.
        const auto doc = OpenDb(path, "abcdef", OpenMode::ReadOnly);
        // The value keeps its '|' even though the record text shown in the later tests separates
        // values with '|'.
        QCOMPARE(Stored(*doc, "WebSite", "Mail").Field(2), QByteArray("pa|ss word"));
        // The stored attribute string starts with the four letters given to --attr.
        QCOMPARE(Stored(*doc, "WebSite", "Mail").attributes.left(4), QByteArray("DPDN"));

        // Replacing keeps one entry of that name.
        QCOMPARE(run({"add", path, "WebSite", "MAIL", "--url", "u2"}, "abcdef\n").exitCode, 0);
        r = run({"ls", path, "WebSite"}, "abcdef\n");
        QCOMPARE(r.out.count("\n"), 5);
        QVERIFY(r.out.contains("MAIL\n"));
    }

    // find lists the hits of all groups; import shows its summary, imports only
    // with --yes, asks for a choice when names exist, and a bad file changes nothing.
    void findAndImport()
    {
        const QString path = created();
        const QString csv = m_dir.filePath(QStringLiteral("logins.csv"));
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The CSV has a header, a name with UTF-8 bytes, a quoted username with a comma and a
        // quoted password with a doubled quote.
        file.write("name,url,username,password\r\nCaf\xC3\xA9,https://cafe.example,ann,pw1\r\n"
                   "Shop,https://shop.example,\"b,ob\",\"p\"\"w\"\r\n");
        file.close();

        // Without --yes only the summary is printed, and ls shows the group is still empty.
        Result r = run({"import", path, csv, "--group", "Internet"}, "abcdef\n");
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(
            r.out,
            QByteArray("Chromium CSV: 2 entries into 1 group\nNothing imported: give --yes to import.\n"));
        QCOMPARE(run({"ls", path, "Internet"}, "abcdef\n").out, QByteArray());

        // --delete removes the source CSV once the import has been written.
        r = run({"import", path, csv, "--group", "Internet", "--yes", "--delete"}, "abcdef\n");
        QCOMPARE(r.exitCode, 0);
        QVERIFY(!QFile::exists(csv));
        r = run({"show", path, "Internet", "Shop", "--show-protected"}, "abcdef\n");
        // The quoting is undone: "b,ob" becomes b,ob and "p""w" becomes p"w. The username goes to
        // field 1 and the password to field 2.
        QVERIFY(r.out.contains("Field 1 (regular): b,ob\n"));
        QVERIFY(r.out.contains("Field 2 (password): p\"w\n"));

        // CAFE in capitals still finds the entry, so the search ignores case. Each hit prints as
        // group, a tab, then the entry name.
        r = run({"find", path, "CAFE"}, "abcdef\n");
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QByteArray("Internet\tCaf\xC3\xA9\n"));
        // "example" occurs in neither entry name, only in both addresses, so find searches beyond
        // names.
        QCOMPARE(run({"find", path, "example"}, "abcdef\n").out,
                 QByteArray("Internet\tCaf\xC3\xA9\nInternet\tShop\n"));

        // The same file again: both names exist now.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("name,url,username,password\nShop,https://shop.example,new,pw\n");
        file.close();
        // With --yes but no --duplicates choice, an existing name stops the import with exit 1 and
        // a count of clashing names.
        r = run({"import", path, csv, "--group", "Internet", "--yes"}, "abcdef\n");
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("1 of the names exist already: give --duplicates replace, keep or skip."),
                 r.err);
        QCOMPARE(
            run({"import", path, csv, "--group", "Internet", "--yes", "--duplicates", "keep"}, "abcdef\n")
                .exitCode,
            0);
        // "keep" keeps the old Shop and adds the new one under the name "Shop (2)".
        QCOMPARE(run({"ls", path, "Internet"}, "abcdef\n").out, QByteArray("Caf\xC3\xA9\nShop\nShop (2)\n"));

        // A damaged file: the message names the line, the database stays as it was.
        const QByteArray before = ReadBytes(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("name,url,username,password\nA,https://a.example,u,\"open\n");
        file.close();
        r = run({"import", path, csv, "--yes"}, "abcdef\n");
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("Line 2: a value in double quotes is never closed."), r.err);
        // The whole import is refused, so not even the valid rows reach the database.
        QCOMPARE(ReadBytes(path), before);
    }

    // ls lists in the order the main window and the exports use, also where a
    // plain collator would differ (the C locale: fullwidth letters and emoji).
    void lsInTheSharedNameOrder()
    {
        const QString path = created();
        const QByteArray fullwidth = "\xEF\xBC\xA1"
                                     "BC";                // U+FF21 "BC"
        const QByteArray emoji = "\xF0\x9F\x8F\xA6 Bank"; // U+1F3E6 " Bank"
        // The names are added in an order unlike the expected one, so an ls in insertion order
        // would fail as well.
        for (const QByteArray& name : {emoji, fullwidth, QByteArray("zeta"), QByteArray("Alpha")})
            QCOMPARE(run({"add", path, "WebSite", name}, "abcdef\n").exitCode, 0);
        // Under C.UTF-8 a plain byte or code point order would differ, so this shows the CLI uses
        // its own name order.
        const Result r = run({"ls", path, "WebSite"}, "abcdef\n", {}, QStringLiteral("C.UTF-8"));
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, "Alpha\nzeta\n" + fullwidth + "\n" + emoji + "\n");
    }

    void entryErrors()
    {
        const QString path = created();
        const QByteArray before = ReadBytes(path);
        // An unknown group is an error, not a new group.
        Result r = run({"add", path, "NoSuchGroup", "e"}, "abcdef\n");
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains("There is no group"));
        // An entry name containing "=" is refused, and the message quotes the character; the
        // record text shown later puts "=" right after the name.
        r = run({"add", path, "WebSite", "a=b"}, "abcdef\n");
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains("\"=\""));
        // "1=-" asks standard input for field 1, but the input ends after the password, so the add
        // fails.
        r = run({"add", path, "WebSite", "e", "--field", "1=-"}, "abcdef\n");
        QCOMPARE(r.exitCode, 1); // the field value never came
        r = run({"show", path, "WebSite", "none"}, "abcdef\n");
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains("There is no entry"));
        QCOMPARE(run({"rm", path, "WebSite", "none"}, "abcdef\n").exitCode, 1);
        QCOMPARE(run({"ls", path, "Nothing"}, "abcdef\n").exitCode, 1);
        // None of these failed commands changed the file.
        QCOMPARE(ReadBytes(path), before);
    }

    void moveRemoveAndPassword()
    {
        const QString path = created();
        QCOMPARE(run({"add", path, "WebSite", "one", "--url", "u1"}, "abcdef\n").exitCode, 0);
        QCOMPARE(run({"add", path, "Email", "two", "--url", "u2"}, "abcdef\n").exitCode, 0);
        // Line index 3 of the show output is kept so it can be compared after the moves.
        const QByteArray stamp = run({"show", path, "WebSite", "one"}, "abcdef\n").out.split('\n').value(3);

        // Moving onto a name that exists in the target group needs --force.
        Result r = run({"mv", path, "WebSite", "one", "Email", "two"}, "abcdef\n");
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains("--force"));
        // The source name matches without regard to case, and with no new name given the entry
        // keeps its stored name "one".
        QCOMPARE(run({"mv", path, "WebSite", "ONE", "Email"}, "abcdef\n").exitCode, 0);
        QCOMPARE(run({"ls", path, "Email"}, "abcdef\n").out, QByteArray("one\ntwo\n"));
        QCOMPARE(run({"ls", path, "WebSite"}, "abcdef\n").out, QByteArray());
        // With --force the moved entry replaces "two", which the u1 address of "one" then
        // confirms.
        QCOMPARE(run({"mv", path, "Email", "one", "Email", "two", "--force"}, "abcdef\n").exitCode, 0);
        r = run({"show", path, "Email", "two"}, "abcdef\n");
        QVERIFY(r.out.contains("URL/EXE: u1\n"));
        QCOMPARE(r.out.split('\n').value(3), stamp); // moving keeps the change time

        // rm also matches without regard to case.
        QCOMPARE(run({"rm", path, "Email", "TWO"}, "abcdef\n").exitCode, 0);
        QCOMPARE(run({"ls", path, "Email"}, "abcdef\n").out, QByteArray());

        // passwd reads the old password, then the new one twice.
        r = run({"passwd", path}, "abcdef\nsecond\nsecond\n");
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(run({"groups", path}, "abcdef\n").exitCode, 1);
        QCOMPARE(run({"groups", path}, "second\n").exitCode, 0);
        // The two new passwords differ, so the change is refused and the old password still opens
        // the file.
        r = run({"passwd", path}, "second\nthird1\nthird2\n");
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(run({"groups", path}, "second\n").exitCode, 0);
    }

    // %1 is replaced by the output path. The rows also cover -o with its value attached and
    // options written before the format flag.
    void exportFormats_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("csv");
        QTest::addColumn<bool>("toFile");
        QTest::newRow("text to standard output") << QStringList{"--txt"} << false << false;
        QTest::newRow("csv to standard output") << QStringList{"--csv"} << true << false;
        QTest::newRow("text, -o FILE") << QStringList{"--txt", "-o", "%1"} << false << true;
        QTest::newRow("csv, -oFILE") << QStringList{"-o%1", "--csv"} << true << true;
    }
    void exportFormats()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, csv);
        QFETCH(bool, toFile);
        const QString path = fresh();
        {
            // The database is built through the core helpers inside a scope, so its handle is gone
            // before the CLI opens the file.
            const auto doc = OpenDb(path, "abcdef");
            // A group name with a comma and a space and field values with a quote and a comma
            // exercise the CSV quoting.
            doc->SetGroups({"Web, Mail", "Empty"});
            PutRecord(*doc, "Web, Mail", "b", Record("2", "say \"hi\""));
            PutRecord(*doc, "Web, Mail", "A", Record("1", "x,y"));
        }
        const QString out = m_dir.filePath(QStringLiteral("export%1.out").arg(++m_count));
        // Makes sure nothing exists at the output path, so the export needs no --force.
        QFile::remove(out);
        QStringList arguments{"export", path};
        for (const QString& option : options)
            arguments.append(option.arg(out));
        const Result r = run(arguments, "abcdef\n");
        QCOMPARE(r.exitCode, 0);
        const QByteArray written = toFile ? ReadBytes(out) : r.out;
        // With -o, standard output stays empty and the file may be read by its owner only.
        if (toFile) {
            QVERIFY(r.out.isEmpty());
            QCOMPARE(QFile::permissions(out) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        }
        const auto session = DatabaseSession::Open(path, SecureBytes(QByteArrayView("abcdef")),
                                                   DatabaseSession::OpenMode::ReadOnly);
        QVERIFY(session);
        // The CLI output must equal the library's own export with "[" and "]" as the marks around
        // group names.
        QCOMPARE(written, csv ? ExportCsv(*session, "[", "]") : ExportText(*session, "[", "]"));
        if (csv) {
            // In CSV the group line is the bracketed name, with the name quoted because it
            // contains a comma.
            QVERIFY(written.contains("\r\n[\"Web, Mail\"]\r\n"));
            QVERIFY(written.contains("\"say \"\"hi\"\"\""));
        } else {
            // In text format field 1 is indented by eight spaces and written as #1=.
            QVERIFY(written.contains("        #1=x,y\r\n"));
        }
    }

    void exportRefusals()
    {
        const QString path = created();
        const QByteArray before = ReadBytes(path);
        // The export never replaces the database it reads.
        Result r = run({"export", path, "--txt", "-o", path}, "abcdef\n");
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains("is the database itself"));
        QCOMPARE(ReadBytes(path), before);
        // A wrong password prints nothing to standard output, so no partial export appears.
        r = run({"export", path, "--csv"}, "abcdeX\n");
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.out.isEmpty());
        // A folder that does not exist: the path and the reason.
        const QString nowhere = m_dir.filePath(QStringLiteral("no/such/folder/x.txt"));
        // For a folder that does not exist, the error must contain the full path.
        r = run({"export", path, "--txt", "-o", nowhere}, "abcdef\n");
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(nowhere.toUtf8()), r.err.constData());
    }

    // The booleans say which way entries may travel. With all options off the counts are 2 and 2:
    // the primary gets the newer Shared and OnlySecondary, and the secondary gets the newer Other
    // and OnlyPrimary.
    void merge_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("counts");
        QTest::addColumn<bool>("primaryGetsNewer");   // "Shared" newer in secondary
        QTest::addColumn<bool>("secondaryGetsNewer"); // "Other" newer in primary
        QTest::addColumn<bool>("onlyOnesTravel");     // entries present on one side only
        QTest::newRow("both, all") << QStringList()
                                   << QByteArray("2 Entries Updated in Primary database.\n"
                                                 "2 Entries Updated in Secondary database.\n")
                                   << true << true << true;
        // --only-existing drops the one-sided entries, leaving 1 update on each side.
        QTest::newRow("only existing")
            << QStringList{"--only-existing"}
            << QByteArray("1 Entry Updated in Primary database.\n1 Entry Updated in Secondary database.\n")
            << true << true << false;
        // Only the primary is written: it still receives 2 entries and the secondary receives
        // none.
        QTest::newRow("primary only")
            << QStringList{"--store", "primary"}
            << QByteArray(
                   "2 Entries Updated in Primary database.\n0 Entries Updated in Secondary database.\n")
            << true << false << true;
        // The --store=value spelling is accepted as well as a separate value.
        QTest::newRow("secondary only")
            << QStringList{"--store=secondary"}
            << QByteArray(
                   "0 Entries Updated in Primary database.\n2 Entries Updated in Secondary database.\n")
            << false << true << true;
    }
    void merge()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, counts);
        QFETCH(bool, primaryGetsNewer);
        QFETCH(bool, secondaryGetsNewer);
        QFETCH(bool, onlyOnesTravel);
        const QString primary = fresh();
        const QString secondary = fresh();
        {
            // The two files have different passwords; the input gives the primary's first, then
            // the secondary's.
            const auto p = OpenDb(primary, "primary1");
            const auto s = OpenDb(secondary, "second1");
            p->SetGroups({"G"});
            s->SetGroups({"G"});
            // Shared is newer in the secondary (300 against 100) and Other is newer in the
            // primary; Same has equal stamps of 200.
            PutRecord(*p, "G", "Shared", Record("100", "p-old"));
            PutRecord(*s, "G", "Shared", Record("300", "s-new"));
            PutRecord(*p, "G", "Other", Record("300", "p-new"));
            PutRecord(*s, "G", "Other", Record("100", "s-old"));
            PutRecord(*p, "G", "Same", Record("200", "p-same"));
            PutRecord(*s, "G", "Same", Record("200", "s-same"));
            PutRecord(*p, "G", "OnlyPrimary", Record("50", "p"));
            PutRecord(*s, "G", "OnlySecondary", Record("50", "s"));
        }
        // The options are appended after both file paths.
        const Result r = run(QStringList{"merge", primary, secondary} + options, "primary1\nsecond1\n");
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, counts);

        const auto p = OpenDb(primary, "primary1", OpenMode::ReadOnly);
        const auto s = OpenDb(secondary, "second1", OpenMode::ReadOnly);
        QCOMPARE(Stored(*p, "G", "Shared").Field(1), QByteArray(primaryGetsNewer ? "s-new" : "p-old"));
        QCOMPARE(Stored(*s, "G", "Other").Field(1), QByteArray(secondaryGetsNewer ? "p-new" : "s-old"));
        QCOMPARE(Stored(*p, "G", "Same").Field(1), QByteArray("p-same")); // equal stamps never travel
        QCOMPARE(Stored(*s, "G", "Same").Field(1), QByteArray("s-same"));
        // A one-sided entry reaches the other file only when that side is written and
        // --only-existing is absent.
        QCOMPARE(p->HasEntry("G", "OnlySecondary"), onlyOnesTravel && primaryGetsNewer);
        QCOMPARE(s->HasEntry("G", "OnlyPrimary"), onlyOnesTravel && secondaryGetsNewer);
    }

    void mergeRefusals()
    {
        const QString primary = created("primary1");
        const QString secondary = created("second1");
        const QByteArray before = ReadBytes(primary);
        const QByteArray secondaryBefore = ReadBytes(secondary);
        // A wrong second password gives the same message as the single-file commands.
        Result r = run({"merge", primary, secondary}, "primary1\nwrong-one\n");
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, QByteArray("Wrong Password --- Please try again...\n"));
        // A missing secondary is reported and is not created.
        r = run({"merge", primary, m_dir.filePath(QStringLiteral("missing.kfdb"))}, "primary1\nsecond1\n");
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains("does not exist"));
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("missing.kfdb"))));
        const QString sameByLink = m_dir.filePath(QStringLiteral("link.kfdb"));
        // A symbolic link to the primary must be recognised as the same file.
        QVERIFY(QFile::link(primary, sameByLink));
        r = run({"merge", primary, sameByLink}, "primary1\nprimary1\n");
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains("Primary and Secondary database files must be different!"));
        // None of the three refused merges changed either file.
        QCOMPARE(ReadBytes(primary), before);
        QCOMPARE(ReadBytes(secondary), secondaryBefore);
    }

    // The CLI must open a database whose password bytes are in Windows-1252 when given the same
    // password as UTF-8 input.
    void windows1252Password()
    {
        // A database whose password was typed on Windows: "pässwörd" in Windows-1252.
        const QString path = fresh();
        {
            // The scope ends the handle before the CLI runs; the groups output shows the new file
            // has the default groups.
            const auto doc = OpenDb(path, "p\xe4sswp\xf6rd");
        }
        const Result r = run({"groups", path}, "p\xc3\xa4sswp\xc3\xb6rd\n");
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.startsWith("WebSite\n"));
    }

    void legacyAndVersion20Files()
    {
        const QString legacy = fresh();
        // The group name holds a single non-ASCII byte, not UTF-8.
        const QByteArray text =
            "[Main]\r\nFileVersion=3.0\r\nTabs=|Caf\xe9|\r\n\r\n[Caf\xe9]\r\nx=|1.5|*|u|\r\n\r\n";
        QFile file(legacy);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The body is Unscramble of the plain text under a KF02 header. The CLI reads it with the
        // password "anything", so this format does not depend on the password.
        file.write("KF02\r\n" + Unscramble(text));
        file.close();
        Result r = run({"groups", legacy}, "anything\n");
        QCOMPARE(r.exitCode, 0);
        // The single-byte group name comes out converted to UTF-8.
        QCOMPARE(r.out, QByteArray("Caf\xc3\xa9\n")); // shown as UTF-8
        // A UTF-8 name in another case finds the legacy group.
        r = run({"ls", legacy, "caf\xc3\x89"}, "anything\n");
        QCOMPARE(r.out, QByteArray("x\n"));
        // dump gives back the stored text byte for byte, without the UTF-8 conversion.
        QCOMPARE(run({"dump", legacy}, "anything\n").out, text);

        const QString old = fresh();
        const QByteArray v20 =
            "[Main]\r\nFileVersion=2.0\r\nTabs=|G|\r\n\r\n[G]\r\ne=|http://e|me|Default|\r\n\r\n";
        QFile oldFile(old);
        QVERIFY(oldFile.open(QIODevice::WriteOnly));
        // A FileVersion 2.0 text encrypted behind a KF03 header.
        oldFile.write("KF03\r\n" + EncryptText("abcdef", v20));
        oldFile.close();
        const QByteArray before = ReadBytes(old);
        // In the 2.0 record the values are the address, field 1 and the browser, and show must
        // read them that way.
        r = run({"show", old, "G", "e"}, "abcdef\n");
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.contains("URL/EXE: http://e\n"));
        QVERIFY(r.out.contains("Field 1 (regular): me\n"));
        // Reading did not rewrite the file.
        QCOMPARE(ReadBytes(old), before); // reading converts in memory only
        // dump prints the stored 2.0 text, not a converted form.
        QCOMPARE(run({"dump", old}, "abcdef\n").out, v20);
    }

    // Two writers at once: each change is a read-modify-write under the file's
    // lock, so none is lost.
    // Standard input from a file: the process reads it at once, without waiting
    // for this test to hand it over.
    QString inputFile(const QByteArray& text)
    {
        // Each call gets its own file name from m_count.
        const QString path = m_dir.filePath(QStringLiteral("input%1.txt").arg(++m_count));
        QFile file(path);
        // A child whose standard input is this file reads it on its own, so the two children of a
        // round need no writes from the test and can both start at once.
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
        return path;
    }

    void concurrentAddsLoseNothing()
    {
        const QString path = created();
        // Each child opens the input file itself, so both read the password from its start.
        const QString password = inputFile("abcdef\n");
        constexpr int Rounds = 15;
        for (int round = 0; round < Rounds; ++round) {
            QProcess first;
            QProcess second;
            for (QProcess* p : {&first, &second}) {
                prepare(*p);
                p->setStandardInputFile(password);
            }
            // Both children start before either is waited for, so their saves can overlap. 15
            // rounds of 2 adds must end with 30 entries, and any lost write lowers the count.
            first.start(cli(), {"add", path, "WebSite", QStringLiteral("a%1").arg(round)});
            second.start(cli(), {"add", path, "WebSite", QStringLiteral("b%1").arg(round)});
            for (QProcess* p : {&first, &second}) {
                QVERIFY(p->waitForFinished(60000));
                QCOMPARE(p->exitCode(), 0);
            }
        }
        const auto doc = OpenDb(path, "abcdef", OpenMode::ReadOnly);
        QCOMPARE(doc->EntryNames("WebSite").size(), 2 * Rounds);
    }

    void addBesidePasswdKeepsBoth()
    {
        const QString passwdInput = inputFile("abcdef\nsecond\nsecond\n");
        const QString addInput = inputFile("abcdef\n");
        // Twelve rounds, each on a new database, to catch the two commands in different orders.
        for (int round = 0; round < 12; ++round) {
            const QString path = created();
            QProcess passwd;
            QProcess add;
            prepare(passwd);
            prepare(add);
            passwd.setStandardInputFile(passwdInput);
            add.setStandardInputFile(addInput);
            passwd.start(cli(), {"passwd", path});
            add.start(cli(), {"add", path, "WebSite", "e"});
            // passwd must always succeed; the add may succeed or be refused.
            QVERIFY(passwd.waitForFinished(60000) && add.waitForFinished(60000));
            QCOMPARE(passwd.exitCode(), 0);
            // The add went first, or it found the new password and was refused: never
            // does it write the old password back.
            QVERIFY2(OpensWith(path, "second"),
                     qPrintable(QStringLiteral("round %1: the password change was undone").arg(round)));
            const auto doc = OpenDb(path, "second", OpenMode::ReadOnly);
            // The entry exists exactly when the add reported success.
            QCOMPARE(doc->HasEntry("WebSite", "e"), add.exitCode() == 0);
        }
    }

    // %1 becomes the database path; help needs no database.
    void writeErrorsOnStandardOutput_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("dump") << QStringList{"dump", "%1"};
        QTest::newRow("groups") << QStringList{"groups", "%1"};
        QTest::newRow("ls") << QStringList{"ls", "%1", "WebSite"};
        QTest::newRow("show") << QStringList{"show", "%1", "WebSite", "e"};
        QTest::newRow("export") << QStringList{"export", "%1", "--csv"};
        QTest::newRow("help") << QStringList{"--help"};
    }
    void writeErrorsOnStandardOutput()
    {
        QFETCH(QStringList, arguments);
        const QString path = created();
        // An entry is added first, so show has something to print and ls has a line to write.
        QCOMPARE(run({"add", path, "WebSite", "e", "--field", "1=me"}, "abcdef\n").exitCode, 0);
        for (QString& argument : arguments)
            argument = argument.arg(path);
        // Every write to /dev/full fails with ENOSPC. The command must report that and exit 1
        // instead of claiming success.
        const Result r = run(arguments, "abcdef\n", QStringLiteral("/dev/full"));
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("Cannot write to standard output: No space left on device"),
                 r.err.constData());
    }

    void valuesTheRecordCannotHoldAreRefused_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("NUL in a field from input")
            << QStringList{"--field", "15=-"} << QByteArray("abcdef\nfirst\0Explorer\n", 22);
        QTest::newRow("CR inside a field from input")
            << QStringList{"--field", "3=-"} << QByteArray("abcdef\na\rb\n");
        QTest::newRow("line break in an argument")
            << QStringList{"--field", "3=a\nb"} << QByteArray("abcdef\n");
        QTest::newRow("line break in the address")
            << QStringList{"--url", "http://a\nb"} << QByteArray("abcdef\n");
    }
    void valuesTheRecordCannotHoldAreRefused()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, input);
        const QString path = created();
        const QByteArray before = ReadBytes(path);
        // This refusal is exit 1, not a usage error, and the file keeps every byte.
        const Result r = run(QStringList{"add", path, "WebSite", "e"} + options, input);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("cannot hold a line break or a NUL character"), r.err.constData());
        QCOMPARE(ReadBytes(path), before);
    }

    void passwordFieldIsNeverAnArgument()
    {
        const QString path = created();
        const QByteArray before = ReadBytes(path);
        // With attribute letters DP, field 2 is a password. Giving its value as an argument is a
        // usage error whose message points to --field 2=-.
        Result r =
            run({"add", path, "WebSite", "e", "--attr", "DP", "--field", "1=me", "--field", "2=secret"},
                "abcdef\n");
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("--field 2=-"), r.err.constData());
        QCOMPARE(ReadBytes(path), before);
        // The same value read from standard input is accepted and stored.
        r = run({"add", path, "WebSite", "e", "--attr", "DP", "--field", "1=me", "--field", "2=-"},
                "abcdef\nsecret\n");
        QCOMPARE(r.exitCode, 0);
        const auto doc = OpenDb(path, "abcdef", OpenMode::ReadOnly);
        QCOMPARE(Stored(*doc, "WebSite", "e").Field(2), QByteArray("secret"));
    }

    void inputIsReadOnlyAsFarAsNeeded()
    {
        const QString path = created();
        // A large value comes through whole; the lines after those asked for stay
        // for the next reader of the same input file.
        const QByteArray large(3 * 1024 * 1024, 'v');
        const QString inputFile = m_dir.filePath(QStringLiteral("input.txt"));
        {
            QFile input(inputFile);
            QVERIFY(input.open(QIODevice::WriteOnly));
            input.write("abcdef\n" + large + "\nfor the next reader\n");
        }
        QProcess shell;
        prepare(shell);
        shell.setStandardInputFile(inputFile);
        // sh runs the CLI and then cat on the same standard input file; $0 is the CLI path and $1
        // the database. cat prints whatever the CLI left unread.
        shell.start(QStringLiteral("/bin/sh"),
                    {"-c", "\"$0\" add \"$1\" WebSite big --field 1=- && cat", cli(), path});
        QVERIFY(shell.waitForFinished(60000));
        // && makes exit 0 require both the add and cat to succeed.
        QCOMPARE(shell.exitCode(), 0);
        // Only the third line is left, so the CLI stopped reading right after the line of field 1.
        QCOMPARE(shell.readAllStandardOutput(), QByteArray("for the next reader\n"));
        const auto doc = OpenDb(path, "abcdef", OpenMode::ReadOnly);
        QCOMPARE(Stored(*doc, "WebSite", "big").Field(1), large);
    }

    void onlyRegularFilesAreUsed()
    {
        const QString fifo = m_dir.filePath(QStringLiteral("fifo"));
        // A FIFO that no process writes to.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Opening the FIFO or reading /dev/zero as a database could block or never end, so both
        // must be refused as not regular.
        for (const QString& database : {fifo, QStringLiteral("/dev/zero")}) {
            for (const QStringList& arguments :
                 {QStringList{"groups", database}, QStringList{"add", database, "WebSite", "e"}}) {
                const Result r = run(arguments, "abcdef\n");
                QCOMPARE(r.exitCode, 1); // not -1: it ended by itself, at once
                QVERIFY2(r.err.contains("not a regular file"), r.err.constData());
            }
        }
        // An export never takes the place of a FIFO or device with passwords in clear.
        const QString path = created();
        // Even with --force an export must not write into the FIFO.
        Result r = run({"export", path, "--txt", "-o", fifo, "--force"}, "abcdef\n");
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("not a regular file"), r.err.constData());
        struct stat info
        {
        };
        // lstat confirms the FIFO is still there and was not replaced by a regular file.
        QCOMPARE(::lstat(QFile::encodeName(fifo).constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
        // Over an existing file, the export ends readable by its owner only.
        const QString existing = m_dir.filePath(QStringLiteral("shared-export.txt"));
        {
            QFile file(existing);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The file starts out readable by group and others.
        QVERIFY(QFile::setPermissions(existing, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                    QFile::ReadOther));
        r = run({"export", path, "--txt", "-o", existing, "--force"}, "abcdef\n");
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(::stat(QFile::encodeName(existing).constData(), &info), 0);
        // The 07777 mask drops the file type and keeps the permission bits; exactly 0600 shows the
        // old read bits were not kept.
        QCOMPARE(info.st_mode & 07777, 0600u);
    }

    void staleTemporaryIsRemovedAtTheNextSave()
    {
        const QString folder = m_dir.filePath(QStringLiteral("stale"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/db.kfdb");
        QCOMPARE(run({"create", path}, "abcdef\nabcdef\n").exitCode, 0);
        // What a save killed before its rename left: every password of an export in
        // clear. Another program's file of a similar name stays.
        for (const char* name : {"/.db.kfdb.keyfort-save-q1W2e3", "/.db.kfdb.q1W2e3"}) {
            QFile file(folder + QLatin1String(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("left behind");
        }
        // Any save, here an add, removes the leftover.
        QCOMPARE(run({"add", path, "WebSite", "e"}, "abcdef\n").exitCode, 0);
        // entryList sorts by name, so the expected list is the other program's file and the
        // database.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{".db.kfdb.q1W2e3", "db.kfdb"}));
    }

    // Without --attr an entry gets the letters of a new entry in the editor:
    // field 2 is a password, masked and never taken from the command line.
    void addWithoutAttrUsesTheNewEntryLetters()
    {
        const QString path = created();
        // With no --attr, field 2 counts as a password and its value cannot come from the command
        // line.
        Result r = run({"add", path, "WebSite", "e", "--field", "1=me", "--field", "2=secret"}, "abcdef\n");
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("--field 2=-"), r.err.constData());
        r = run({"add", path, "WebSite", "e", "--field", "1=me", "--field", "2=-"}, "abcdef\nsecret\n");
        QCOMPARE(r.exitCode, 0);
        r = run({"show", path, "WebSite", "e"}, "abcdef\n");
        QVERIFY2(r.out.contains("Field 2 (password): ********\n"), r.out.constData());
        const auto doc = OpenDb(path, "abcdef", OpenMode::ReadOnly);
        // The stored attributes start with DPD, the letters a new entry gets.
        QCOMPARE(Stored(*doc, "WebSite", "e").attributes.left(3), QByteArray("DPD"));
        QCOMPARE(Stored(*doc, "WebSite", "e").Field(2), QByteArray("secret"));
    }

    // A database cut short is read with a warning, and changed only with
    // --force, which keeps the damaged file beside the repaired one.
    void damagedDatabaseIsChangedOnlyWithForce()
    {
        const QString path = created();
        {
            const auto doc = OpenDb(path, "abcdef");
            // 40 records, all with the same stamp, are written in one change, making the file long
            // enough that cutting it at 1500 bytes ends inside an entry.
            doc->ChangeTogether([&] {
                for (int i = 0; i < 40; ++i)
                    PutRecord(*doc, "WebSite", "entry" + QByteArray::number(i),
                              Record("46000.5", "user" + QByteArray::number(i)));
            });
        }
        // Only the first 1500 bytes are kept, and the file is rewritten with them.
        const QByteArray cut = ReadBytes(path).left(1500);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(cut);
        }
        // Reading still works with exit 0; the warning goes to standard error.
        Result r = run({"ls", path, "WebSite"}, "abcdef\n");
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.contains("The database appears damaged: it ends inside an entry."), r.err.constData());
        // Each readable entry is one line, so the count must lie between 1 and 39.
        const int readable = int(r.out.count('\n'));
        QVERIFY(readable > 0 && readable < 40);
        // add, rm and mv are each refused without --force, and the cut file stays byte for byte.
        for (const QStringList& change :
             {QStringList{"add", path, "WebSite", "new"}, QStringList{"rm", path, "WebSite", "entry1"},
              QStringList{"mv", path, "WebSite", "entry1", "Email"}}) {
            r = run(change, "abcdef\n");
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(r.err.contains("damaged") && r.err.contains("--force"), r.err.constData());
            QCOMPARE(ReadBytes(path), cut);
        }
        // With --force the damaged bytes are kept as path.damaged, and the error output names that
        // file.
        r = run({"add", path, "WebSite", "new", "--force"}, "abcdef\n");
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.contains(QFile::encodeName(path + ".damaged")), r.err.constData());
        QCOMPARE(ReadBytes(path + ".damaged"), cut);
        r = run({"ls", path, "WebSite"}, "abcdef\n");
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.isEmpty(), r.err.constData());
        // The repaired file reads without a warning and holds the readable entries plus the new
        // one.
        QCOMPARE(int(r.out.count('\n')), readable + 1);
    }

    // A hard link is the same file: refused at once, not after waiting for its own lock.
    void mergeOfAHardLinkIsRefused()
    {
        const QString path = created();
        const QString link = m_dir.filePath(QStringLiteral("hard-link.kfdb"));
        // A hard link gives the same file a second, different path.
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
        const Result r = run({"merge", path, link}, "abcdef\nabcdef\n");
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("Primary and Secondary database files must be different!"),
                 r.err.constData());
    }

    // "-o /dev/stdout" with standard output on a deleted file writes to that
    // file, never to a new one named after the link.
    void exportToStandardOutputOnADeletedFile()
    {
        const QString path = created();
        QCOMPARE(run({"add", path, "WebSite", "e", "--field", "1=me"}, "abcdef\n").exitCode, 0);
        const QString folder = m_dir.filePath(QStringLiteral("deleted"));
        QVERIFY(QDir().mkpath(folder));
        QProcess shell;
        prepare(shell);
        shell.setWorkingDirectory(folder);
        // fd 3 writes and fd 4 reads out.txt; then rm deletes the name. The CLI's standard output
        // is fd 3 and -o /dev/stdout points to it. cat then prints through fd 4 what reached the
        // deleted file, and the shell exits with the CLI's status.
        shell.start(QStringLiteral("/bin/sh"),
                    {"-c",
                     "exec 3>out.txt 4<out.txt; rm out.txt; \"$0\" export \"$1\" --txt -o /dev/stdout >&3; "
                     "status=$?; cat <&4; exit $status",
                     cli(), path});
        QVERIFY(shell.waitForStarted());
        shell.write("abcdef\n");
        shell.closeWriteChannel();
        QVERIFY(shell.waitForFinished(60000));
        QCOMPARE(shell.exitCode(), 0);
        // "me" is field 1 of the added entry, so the export reached the deleted file.
        QVERIFY2(shell.readAllStandardOutput().contains("me"), "the export did not reach standard output");
        // No out.txt was created again in the folder.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // An existing file is replaced only with --force, and a database never.
    void exportReplacesOnlyWhenAsked()
    {
        const QString path = created();
        const QString other = created();
        const QByteArray otherBytes = ReadBytes(other);
        const QString existing = m_dir.filePath(QStringLiteral("existing.txt"));
        {
            QFile file(existing);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep me");
        }
        // An existing file without --force is refused and keeps its content.
        Result r = run({"export", path, "--txt", "-o", existing}, "abcdef\n");
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("already exists; use --force"), r.err.constData());
        QCOMPARE(ReadBytes(existing), QByteArray("keep me"));
        // Even with --force, a target that is a database is refused.
        r = run({"export", path, "--csv", "-o", other, "--force"}, "abcdef\n");
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("is a Keyfort database"), r.err.constData());
        QCOMPARE(ReadBytes(other), otherBytes);
        // With --force an ordinary existing file is replaced.
        r = run({"export", path, "--txt", "-o", existing, "--force"}, "abcdef\n");
        QCOMPARE(r.exitCode, 0);
        QVERIFY(ReadBytes(existing) != "keep me");
    }

    void coreDumpsAndDebuggersAreShutOut()
    {
        const QString path = created();
        // As root the child drops to user and group 65534. The folder and file get wider
        // permissions so that user can reach and read the database.
        const bool root = ::geteuid() == 0;
        if (root) { // the check below needs a process of an ordinary user
            QVERIFY(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755) == 0);
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        }
        QProcess process;
        prepare(process);
        if (root)
            process.setChildProcessModifier([] {
                ::setgroups(0, nullptr);
                (void)::setgid(65534);
                (void)::setuid(65534);
            });
        process.start(cli(), {"groups", path});
        QVERIFY(process.waitForStarted());
        // The child's /proc entry is read while it waits for the password on standard input.
        const QString proc = QStringLiteral("/proc/%1").arg(process.processId());
        // It waits for the password soon after it started.
        const QRegularExpression noCore(QStringLiteral("Max core file size\\s+0\\s+0\\s"));
        QByteArray limits;
        // Retried for up to 10 seconds, since the limit is set only after the process has started;
        // limits keeps the last read for the failure message.
        QTRY_VERIFY2_WITH_TIMEOUT(
            noCore.match(QString::fromLatin1(limits = ReadBytes(proc + "/limits"))).hasMatch(),
            limits.constData(), 10000);
        // A process that may not be dumped has its /proc entries owned by root, out
        // of reach of the other processes of its user.
        struct stat info
        {
        };
        // /proc/pid/mem must belong to root, which is what a process barred from dumping gets.
        QTRY_VERIFY_WITH_TIMEOUT(
            ::stat(QFile::encodeName(proc + "/mem").constData(), &info) == 0 && info.st_uid == 0, 5000);
        // Only now is the password given, so the process finishes normally with exit 0.
        process.write("abcdef\n");
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
    }
};

// The macro provides main for this test class; the moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
KEYFORT_TEST_MAIN_CORE(TestKeyfortCli)
#include "TestKeyfortCli.moc"
