/*
 * Qt Test suite for TAppRegIniFile, the settings store that keeps backslash-separated keys and
 * named values in a file. Before each test function or data row, init picks a fresh file named
 * after that test and deletes any leftover copy. Most tests write through one object, then open a
 * second object on the same path to show that the data reached the file and that each read sees
 * the file's latest content. concurrentProcesses also starts the separate appreg_writer program
 * three times, so real processes write to one file at the same time.
 */
#include "core/common/KeyfortError.h"
#include "platform/AppReg.h"
#include "platform/Files.h"
#include "platform/ProgramFolder.h"
#include "support/TestMain.h"

#include <QProcess>
#include <QStandardPaths>

using namespace keyfort;

namespace {

// Builds a QString from UTF-8 bytes, so the non-ASCII rows can give their text as explicit byte
// escapes.
QString Text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

class TestAppReg : public QObject
{
    Q_OBJECT

    QString m_path;

private Q_SLOTS:
    // Qt Test runs this before every test function and before every data row, so rows of roundTrip
    // also start without a file. For example, roundTrip uses "<generic
    // config>/test/roundTrip.settings".
    void init()
    {
        m_path = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                     .filePath(QStringLiteral("test/%1.settings").arg(QTest::currentTestFunction()));
        QFile::remove(m_path);
    }

    void defaultLocationAndRoot()
    {
        // InitAppRegistry returns the same object that AppRegistry() gives later, as the next line
        // checks.
        TAppRegIniFile& reg = InitAppRegistry(QStringLiteral("Tessarin"), QStringLiteral("Keyfort"));
        QCOMPARE(&reg, &AppRegistry());
        // The root key is "Software", then the two names passed in, joined with backslashes.
        QCOMPARE(reg.RootKey(), QStringLiteral("Software\\Tessarin\\Keyfort"));
        // The expected file is "<XDG_CONFIG_HOME>/<first name>/<second name>.settings", so this
        // test reads that variable from the environment.
        const QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
        QCOMPARE(reg.FileName(), config + QStringLiteral("/Tessarin/Keyfort.settings"));
        // The file exists only once something has been written, so a write comes before the
        // existence and permission checks.
        reg.WriteBool(QStringLiteral("Options"), QStringLiteral("StayOnTop"), true);
        QVERIFY(QFileInfo::exists(reg.FileName()));
        // Settings hold names of the user's entries: only the user may read them.
        QCOMPARE(QFileInfo(reg.FileName()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                 QFileDevice::Permissions());
    }

    // Any name and text survives a write and a read back by another object.
    void roundTrip_data()
    {
        // Each row supplies a section path, a value name and a value that must all come back
        // unchanged.
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "Options"
                               << "StayOnTop"
                               << "1";
        // The backslashes make a nested key three levels deep. The forward slash stays part of a
        // key name, and the name's backslash stays inside one value name.
        QTest::newRow("slashes") << "Drive-/\\Default\\db.kfdb"
                                 << "Web/Mail\\Work"
                                 << "C:\\x/y";
        // Brackets, '=', ';', '#' and quotes would carry meaning in a plain INI line, so they must
        // come back as literal text.
        QTest::newRow("ini syntax") << "KeyfortForm"
                                    << "[a]=b;#c"
                                    << "\"quoted\" = [x] ; #";
        // Spaces at either end must not be trimmed from the name or the value.
        QTest::newRow("blanks at ends") << "S"
                                        << "  name  "
                                        << "  value  ";
        // Carriage returns, line feeds and a tab must survive inside a single name or value.
        QTest::newRow("line breaks") << "S"
                                     << "two\nlines\r\n"
                                     << "a\nb\r\n\tc";
        // Non-ASCII text is given as UTF-8 bytes in all three columns, including the section name.
        QTest::newRow("non-ASCII") << Text("Gr\xC3\xBC\xC3\x9F"
                                           "e")
                                   << Text("\xE2\x82\xAC \xF0\x9F\x94\x91 \xD7\xA9") << Text("caf\xC3\xA9");
        // A NUL can't be written inside a char literal that becomes a QString, so it is built with
        // QChar(0). The name mixes code 1 with DEL.
        QTest::newRow("control chars") << "S" << QString(QChar(1)) + "\x7f" << QString(QChar(0)) + "x";
        // Unpaired UTF-16 surrogates must come back as the same code units.
        QTest::newRow("lone surrogate") << "S" << QString(QChar(0xD800)) << QString(QChar(0xDC00)) + "z";
        // Because ReadString is given "default", an empty result shows that the stored empty value
        // was found rather than missing.
        QTest::newRow("empty name and value") << "S"
                                              << ""
                                              << "";
        // Backslash sequences that look like escapes must come back literally and must not be
        // interpreted.
        QTest::newRow("escape look-alikes") << "S"
                                            << "\\n\\u0041\\\""
                                            << "\\";
        // An empty section path puts the value directly in the root key.
        QTest::newRow("root key") << ""
                                  << "Version"
                                  << "3";
    }
    // The inner block destroys the first object before the second one opens the file. Any result
    // therefore comes from the file and not from memory.
    void roundTrip()
    {
        QFETCH(QString, section);
        QFETCH(QString, name);
        QFETCH(QString, value);
        {
            TAppRegIniFile reg(m_path, QStringLiteral("Software\\Test"));
            reg.WriteString(QStringLiteral("Other"), QStringLiteral("x"), QStringLiteral("y"));
            reg.WriteString(section, name, value);
            // The writing object must return the new value at once, before any reopen.
            QCOMPARE(reg.ReadString(section, name, QStringLiteral("default")), value);
        }
        TAppRegIniFile again(m_path, QStringLiteral("Software\\Test"));
        QVERIFY(again.ValueExists(section, name));
        QCOMPARE(again.ReadString(section, name, QStringLiteral("default")), value);
        // ReadSection lists only value names. Even in the root-key row, where "Other" is a subkey
        // of the same key, the list holds only "Version".
        QCOMPARE(again.ReadSection(section), QStringList{name});
        QCOMPARE(again.ReadString(QStringLiteral("Other"), QStringLiteral("x"), QString()),
                 QStringLiteral("y"));
    }

    // Typed values are stored as text, and the typed readers parse that text back.
    void typedValues()
    {
        TAppRegIniFile reg(m_path, QStringLiteral("Software\\Test"));
        const QString s = QStringLiteral("KeyfortForm");
        reg.WriteInteger(s, QStringLiteral("WindowState"), 2);
        reg.WriteBool(s, QStringLiteral("On"), true);
        reg.WriteBool(s, QStringLiteral("Off"), false);
        reg.WriteInt64(s, QStringLiteral("Big"), Q_INT64_C(-9000000000));
        reg.WriteString(s, QStringLiteral("Text"), QStringLiteral("abc"));
        reg.WriteString(s, QStringLiteral("Padded"), QStringLiteral(" 42 "));
        reg.WriteString(s, QStringLiteral("Seven"), QStringLiteral("7"));
        // Numbers are decimal text, Booleans "0" and "1".
        QCOMPARE(reg.ReadString(s, QStringLiteral("WindowState"), QString()), QStringLiteral("2"));
        QCOMPARE(reg.ReadString(s, QStringLiteral("On"), QString()), QStringLiteral("1"));
        QCOMPARE(reg.ReadString(s, QStringLiteral("Off"), QString()), QStringLiteral("0"));
        QCOMPARE(reg.ReadInteger(s, QStringLiteral("WindowState"), 0), 2);
        QCOMPARE(reg.ReadInt64(s, QStringLiteral("Big"), 0), Q_INT64_C(-9000000000));
        QCOMPARE(reg.ReadInteger(s, QStringLiteral("Big"), 5), 5); // out of range
        QCOMPARE(reg.ReadInteger(s, QStringLiteral("Text"), 5), 5);
        QCOMPARE(reg.ReadInteger(s, QStringLiteral("Padded"), 5), 42);
        QCOMPARE(reg.ReadInteger(s, QStringLiteral("Missing"), 5), 5);
        QCOMPARE(reg.ReadBool(s, QStringLiteral("On"), false), true);
        QCOMPARE(reg.ReadBool(s, QStringLiteral("Off"), true), false);
        QCOMPARE(reg.ReadBool(s, QStringLiteral("Seven"), false), true);
        QCOMPARE(reg.ReadBool(s, QStringLiteral("Text"), true), true);
        QCOMPARE(reg.ReadBool(s, QStringLiteral("Missing"), true), true);
    }

    // Names match without regard to case. The second write replaces the value ("0" is read), but
    // the spelling from the first write is kept for both the section and the value name.
    void namesIgnoreCaseAndKeepSpelling()
    {
        TAppRegIniFile reg(m_path, QStringLiteral("Software\\Test"));
        reg.WriteString(QStringLiteral("Options"), QStringLiteral("StayOnTop"), QStringLiteral("1"));
        reg.WriteString(QStringLiteral("OPTIONS"), QStringLiteral("stayontop"), QStringLiteral("0"));
        QCOMPARE(reg.ReadSection(QStringLiteral("options")), QStringList{QStringLiteral("StayOnTop")});
        QCOMPARE(reg.ReadString(QStringLiteral("Options"), QStringLiteral("STAYONTOP"), QString()),
                 QStringLiteral("0"));
        QCOMPARE(reg.ReadSections(), QStringList{QStringLiteral("Options")});
    }

    // Backslashes in a section path make nested keys. These tests cover listing, existence,
    // deleting one value and erasing a whole subtree, and the last part checks the result through
    // a fresh object.
    void keysAndSections()
    {
        TAppRegIniFile reg(m_path, QStringLiteral("Software\\Test"));
        reg.WriteString(QStringLiteral("Drive-X\\Default\\a.kfdb"), QStringLiteral("_DefaultTab"),
                        QStringLiteral("Web"));
        reg.WriteString(QStringLiteral("Drive-X\\Default\\b.kfdb"), QStringLiteral("Mail"),
                        QStringLiteral("Work"));
        reg.WriteString(QStringLiteral("Drive-X"), QStringLiteral("DatabaseFileName"),
                        QStringLiteral("/a.kfdb"));
        reg.WriteString(QStringLiteral("zeta"), QStringLiteral("v"), QStringLiteral("1"));
        reg.WriteString(QStringLiteral("Alpha"), QStringLiteral("v"), QStringLiteral("1"));
        // Deeper keys are created on writing, including the ones between.
        QVERIFY(reg.SectionExists(QStringLiteral("Drive-X\\Default")));
        QVERIFY(reg.SectionExists(QStringLiteral("\\Drive-X\\\\Default\\")));
        QVERIFY(!reg.SectionExists(QStringLiteral("Drive-Y")));
        // ReadSections lists only top-level keys. "Drive-X\\Default" and its children don't appear
        // here.
        QCOMPARE(reg.ReadSections(),
                 QStringList({QStringLiteral("Alpha"), QStringLiteral("Drive-X"), QStringLiteral("zeta")}));
        // ReadSubKeys returns only the direct children of the key, by their last path part.
        QCOMPARE(reg.ReadSubKeys(QStringLiteral("Drive-X\\Default")),
                 QStringList({QStringLiteral("a.kfdb"), QStringLiteral("b.kfdb")}));
        // The key "Default" was only created on the way and holds no values. "_DefaultTab" lives
        // in its child "a.kfdb".
        QVERIFY(!reg.ValueExists(QStringLiteral("Drive-X\\Default"), QStringLiteral("_DefaultTab")));

        // Reading never creates a key.
        QCOMPARE(reg.ReadString(QStringLiteral("Nowhere"), QStringLiteral("v"), QStringLiteral("d")),
                 QStringLiteral("d"));
        QVERIFY(!reg.ValueExists(QStringLiteral("Nowhere"), QStringLiteral("v")));
        QVERIFY(!reg.SectionExists(QStringLiteral("Nowhere")));

        reg.DeleteKey(QStringLiteral("Drive-X\\Default\\b.kfdb"), QStringLiteral("mail"));
        QVERIFY(!reg.ValueExists(QStringLiteral("Drive-X\\Default\\b.kfdb"), QStringLiteral("Mail")));
        QVERIFY(reg.SectionExists(QStringLiteral("Drive-X\\Default\\b.kfdb")));

        reg.EraseSection(QStringLiteral("drive-x\\default"));
        QVERIFY(!reg.SectionExists(QStringLiteral("Drive-X\\Default\\a.kfdb")));
        QVERIFY(!reg.SectionExists(QStringLiteral("Drive-X\\Default")));
        QCOMPARE(reg.ReadString(QStringLiteral("Drive-X"), QStringLiteral("DatabaseFileName"), QString()),
                 QStringLiteral("/a.kfdb"));

        // In the reopened file "Drive-X" has no subkeys left. ReadSectionValues yields (name,
        // value) pairs, and ".second" is the value.
        TAppRegIniFile again(m_path, QStringLiteral("Software\\Test"));
        QCOMPARE(again.ReadSections(),
                 QStringList({QStringLiteral("Alpha"), QStringLiteral("Drive-X"), QStringLiteral("zeta")}));
        QCOMPARE(again.ReadSubKeys(QStringLiteral("Drive-X")), QStringList());
        const auto values = again.ReadSectionValues(QStringLiteral("Drive-X"));
        QCOMPARE(values.size(), 1);
        QCOMPARE(values.first().second, QStringLiteral("/a.kfdb"));
    }

    // A write by another object (another program) is seen by the next read.
    void seesOtherWriters()
    {
        TAppRegIniFile one(m_path, QStringLiteral("Software\\Test"));
        TAppRegIniFile two(m_path, QStringLiteral("Software\\Test"));
        one.WriteString(QStringLiteral("S"), QStringLiteral("a"), QStringLiteral("1"));
        QCOMPARE(two.ReadString(QStringLiteral("S"), QStringLiteral("a"), QString()), QStringLiteral("1"));
        two.WriteString(QStringLiteral("S"), QStringLiteral("b"), QStringLiteral("2"));
        one.WriteString(QStringLiteral("S"), QStringLiteral("c"), QStringLiteral("3"));
        QCOMPARE(two.ReadSection(QStringLiteral("S")),
                 QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        one.EraseSection(QStringLiteral("S"));
        QVERIFY(!two.SectionExists(QStringLiteral("S")));
    }

    // Real processes writing at the same time lose none of each other's values.
    void concurrentProcesses()
    {
        // KEYFORT_TESTS_BIN_DIR is the build folder that holds the helper program.
        const QString writer = QStringLiteral(KEYFORT_TESTS_BIN_DIR "/appreg_writer");
        QVERIFY(QFileInfo(writer).isExecutable());
        const int count = 40;
        std::vector<std::unique_ptr<QProcess>> processes;
        for (const char* prefix : {"A", "B", "C"}) {
            auto p = std::make_unique<QProcess>();
            // The helper prints an exception message on stderr, so forwarding that channel shows
            // it in the test output.
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // The arguments are FILE PREFIX COUNT. Each helper writes "Shared/<prefix><i>" and
            // "<prefix>\\Own/Last" for i from 0 to 39.
            p->start(writer, {m_path, QString::fromLatin1(prefix), QString::number(count)});
            QVERIFY(p->waitForStarted());
            processes.push_back(std::move(p));
        }
        // While the helpers run, this process writes Main0 to Main39 into the same section.
        TAppRegIniFile reg(m_path, QStringLiteral("Software\\Test"));
        for (int i = 0; i < count; ++i)
            reg.WriteInteger(QStringLiteral("Shared"), QStringLiteral("Main%1").arg(i), i);
        for (auto& p : processes) {
            QVERIFY(p->waitForFinished(60000));
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QCOMPARE(p->exitCode(), 0);
        }
        TAppRegIniFile check(m_path, QStringLiteral("Software\\Test"));
        // No value may be lost: 4 writers times 40 values gives 160 names in "Shared".
        QCOMPARE(check.ReadSection(QStringLiteral("Shared")).size(), 4 * count);
        for (const char* prefix : {"A", "B", "C", "Main"}) {
            for (int i = 0; i < count; ++i)
                QCOMPARE(check.ReadInteger(QStringLiteral("Shared"),
                                           QString::fromLatin1(prefix) + QString::number(i), -1),
                         i);
        }
        // Each helper's own key must end with the last value of its loop, 39 (count - 1).
        for (const char* prefix : {"A", "B", "C"})
            QCOMPARE(check.ReadInteger(QString::fromLatin1(prefix) + QStringLiteral("\\Own"),
                                       QStringLiteral("Last"), -1),
                     count - 1);
        // No temporary file is left behind.
        const QStringList left = QFileInfo(m_path).dir().entryList(QDir::Files);
        // The message lists the folder's files, so any leftover ".tmp" file is shown when the
        // check fails.
        QVERIFY2(!left.join(' ').contains(QStringLiteral(".tmp")), qPrintable(left.join(' ')));
    }

    // A settings file that cannot be read is never overwritten: the write reports the error.
    void unreadableFileIsKept()
    {
        // A folder where the file should be cannot be read, not even by root.
        QVERIFY(QDir().mkpath(m_path));
        QFile inside(m_path + QStringLiteral("/keep"));
        QVERIFY(inside.open(QIODevice::WriteOnly));
        inside.close();
        // Opening a path that is a folder does not throw, and reads fall back to their defaults.
        TAppRegIniFile reg(m_path, QStringLiteral("Software\\Test"));
        QCOMPARE(reg.ReadString(QStringLiteral("S"), QStringLiteral("keep"), QStringLiteral("d")),
                 QStringLiteral("d"));
        // The write must throw FileError and must not replace the folder with a file.
        QVERIFY_THROWS_EXCEPTION(
            FileError, reg.WriteString(QStringLiteral("S"), QStringLiteral("new"), QStringLiteral("x")));
        QVERIFY(QFileInfo(m_path).isDir());
        QVERIFY(QFileInfo::exists(m_path + QStringLiteral("/keep")));
        // init only removes files, so the folder is cleaned up here to keep it from blocking a
        // later run.
        QDir(m_path).removeRecursively();
    }

    // Damaged lines are skipped, the rest is read, and the original is kept aside.
    void damagedLines()
    {
        // init removed only the file. The folder may not exist yet, so it is created before the
        // raw file is written.
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        QFile f(m_path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // After the header line, only "Good" in [Options] is expected to survive. The three lines
        // after it are expected to be skipped, and [Other] after them is still read.
        f.write(
            "KeyfortSettings "
            "1\n[Options]\n\"Good\"=\"1\"\n\"Bad=\"2\"\ngarbage\n\"bad\\q\"=\"3\"\n[Other]\n\"x\"=\"y\"\n");
        f.close();
        TAppRegIniFile reg(m_path, QStringLiteral("Software\\Test"));
        QCOMPARE(reg.ReadSection(QStringLiteral("Options")), QStringList{QStringLiteral("Good")});
        QCOMPARE(reg.ReadString(QStringLiteral("Other"), QStringLiteral("x"), QString()),
                 QStringLiteral("y"));
        // The damaged file is expected to be kept as a copy with ".corrupt" appended to its name.
        QVERIFY(QFileInfo::exists(m_path + QStringLiteral(".corrupt")));
    }

    // A settings file kept as a link stays a link; the file it points to changes.
    void linkedFile()
    {
        // The link target does not exist yet, so the first write creates it through the link and
        // the second write changes an existing target.
        const QString real = m_path + QStringLiteral(".real");
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        QFile::remove(real);
        QVERIFY(QFile::link(real, m_path));
        TAppRegIniFile reg(m_path, QStringLiteral("Software\\Test"));
        reg.WriteString(QStringLiteral("S"), QStringLiteral("a"), QStringLiteral("1"));
        reg.WriteString(QStringLiteral("S"), QStringLiteral("b"), QStringLiteral("2"));
        // After both writes, m_path must still be the link itself.
        QVERIFY(QFileInfo(m_path).isSymLink());
        // An object opened directly on the target sees what was written through the link.
        TAppRegIniFile viaReal(real, QStringLiteral("Software\\Test"));
        QCOMPARE(viaReal.ReadString(QStringLiteral("S"), QStringLiteral("b"), QString()),
                 QStringLiteral("2"));
        QCOMPARE(reg.ReadSection(QStringLiteral("S")),
                 QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    }

    void driveSection()
    {
        // For "/", DriveSectionFor returns "Drive-" followed by the root: "Drive-/".
        QCOMPARE(DriveSectionFor(QStringLiteral("/")), QStringLiteral("Drive-/"));
        const QString section = ProgramDriveSection();
        QVERIFY(section.startsWith(QStringLiteral("Drive-/")));
        QCOMPARE(section, DriveSectionFor(ProgramFolder()));
        // ProgramDriveSection must equal "Drive-" plus the drive root of the program folder.
        QCOMPARE(section, QStringLiteral("Drive-") + DriveRoot(ProgramFolder()));
        // A backslash would split the section into nested keys, as keysAndSections shows, so the
        // name must contain none.
        QVERIFY(!section.contains(QLatin1Char('\\')));
    }
};

KEYFORT_TEST_MAIN_CORE(TestAppReg)
#include "TestAppReg.moc"
