// The portable copy without the wizard: real files in a temporary folder, a
// folder presented as a removable drive through a mount table and /sys/block of
// the test's own, and real symbolic links planted on that "drive".
#include "platform/PortableInstall.h"
#include "platform/ProgramFolder.h"
#include "support/TestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace keyfort;

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array, so a comparison with expected text fails
    // instead of the helper stopping.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& text)
{
    // Creates every missing parent folder first, so a deep path such as sdb/removable can be
    // written in one call.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // QVERIFY2 inside a void helper only returns from the helper, but the failure is still
    // recorded for the running test.
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(text);
}

int ModeOf(const QString& path)
{
    struct stat st
    {
    };
    // lstat reads the mode of a symbolic link itself, not of its target; only the permission bits
    // are kept, and -1 means the path could not be examined.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Names of the files below a folder, links included.
QStringList FilesBelow(const QString& folder)
{
    QStringList names;
    // Hidden and system entries are included so that leftover temporaries and dangling links are
    // counted; folders themselves are never listed, only the files below them.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    // Sorted so that comparisons do not depend on the order in which the directory is walked.
    names.sort();
    return names;
}

} // namespace

class TestPortableInstall : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Source paths of the running copy, filled once in initTestCase and shared by every test.
    PortableSources m_sources;
    QString m_database;
    QString m_stick;   // the fake removable drive
    QString m_outside; // the user's own files, off the drive
    DriveSources m_drives;
    // Counts the NewStick rounds, so each test gets a root folder of its own below the temporary
    // folder.
    int m_count = 0;

    // A fresh stick folder, presented as the one removable drive.
    void NewStick()
    {
        // Each call makes a new root such as round1, then round2, so links planted by one test
        // never reach another.
        const QString root = m_dir.filePath(QStringLiteral("round%1").arg(++m_count));
        m_stick = root + QStringLiteral("/media/STICK");
        m_outside = root + QStringLiteral("/home");
        QDir().mkpath(m_stick);
        WriteAll(m_outside + QStringLiteral("/precious.txt"), "the user's own file\n");
        QDir().mkpath(m_outside + QStringLiteral("/folder"));
        m_drives.mountTable = root + QStringLiteral("/mounts");
        m_drives.sysBlock = root + QStringLiteral("/block");
        m_drives.labels = root + QStringLiteral("/by-label");
        // The fake /sys/block entry marks sdb as removable and sdb1 as its partition; with the
        // by-label link and the mount table, this lets the installer find the stick's root and its
        // name KEYSTICK.
        WriteAll(m_drives.sysBlock + QStringLiteral("/sdb/removable"), "1\n");
        QDir().mkpath(m_drives.sysBlock + QStringLiteral("/sdb/sdb1"));
        QDir().mkpath(m_drives.labels);
        QVERIFY(QFile::link(QStringLiteral("/dev/sdb1"), m_drives.labels + QStringLiteral("/KEYSTICK")));
        // The mount table maps /dev/sdb1 to the stick folder, the same device the label link
        // points to.
        WriteAll(m_drives.mountTable, "/dev/sdb1 " + QFile::encodeName(m_stick) + " vfat rw 0 0\n");
    }

    // Builds a path below the user's folder of the current round.
    QString Outside(const char* name) const { return m_outside + QLatin1Char('/') + QLatin1String(name); }

    // Everything the user owns off the drive, as it was planted.
    void CheckOutsideUntouched()
    {
        // Only precious.txt may exist below the user's folder; the empty subfolder is not listed
        // because FilesBelow names files only.
        QCOMPARE(FilesBelow(m_outside), QStringList{QStringLiteral("precious.txt")});
        QCOMPARE(ReadAll(Outside("precious.txt")), QByteArray("the user's own file\n"));
    }

    // Every step of an installation as the wizard runs them.
    static bool RunAll(PortableInstall& install, const QString& database)
    {
        // Stops at the first step that fails, so ErrorText names that step. CopyDocuments has no
        // result that counts here, so the comma expression always yields true, and the database
        // step is skipped when no path is given.
        return install.PrepareTarget() && install.CopyProgram() && install.CopyInputMonitorLibrary() &&
               install.CopyCli() && install.CopyManual() && install.WriteMarker(QString()) &&
               install.WriteIcon() && (install.CopyDocuments(), true) &&
               (database.isEmpty() || install.CopyDatabase(database)) && install.WriteAutoPlay();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The running copy's folder; targetsRefused uses it for the row that installs inside the
        // running copy.
        const QString running = m_dir.filePath(QStringLiteral("running"));
        m_sources.programFolder = running;
        m_sources.program = running + QStringLiteral("/keyfort");
        m_sources.inputMonitorLibrary = running + QStringLiteral("/libkeyfort-inputmonitor.so");
        m_sources.cli = running + QStringLiteral("/keyfort-cli");
        m_sources.manual = running + QStringLiteral("/Keyfort_Manual.pdf");
        m_sources.quickStart = running + QStringLiteral("/QuickStart");
        m_sources.help = running + QStringLiteral("/HELP");
        // The icon is given as its content, not as a path; installsTheCopy expects it as
        // keyfort.svg in the target.
        m_sources.icon = "<svg/>";
        WriteAll(m_sources.program, "program");
        // Mode 0705, owner read, write and execute and others read and execute, which
        // installsTheCopy expects to find on the copied program.
        QVERIFY(QFile::setPermissions(m_sources.program, QFile::ReadOwner | QFile::WriteOwner |
                                                             QFile::ExeOwner | QFile::ReadOther |
                                                             QFile::ExeOther));
        WriteAll(m_sources.inputMonitorLibrary, "library");
        WriteAll(m_sources.cli, "cli");
        WriteAll(m_sources.manual, "manual");
        WriteAll(m_sources.quickStart + QStringLiteral("/QuickStart_One.pdf"), "guide");
        // notes.txt is not a QuickStart_ file, and installsTheCopy expects only QuickStart_One.pdf
        // to reach the stick.
        WriteAll(m_sources.quickStart + QStringLiteral("/notes.txt"), "not a guide");
        WriteAll(m_sources.help + QStringLiteral("/Topic.rtf"), "{\\rtf1 topic}");
        WriteAll(m_sources.help + QStringLiteral("/images/logo.png"), "png");
        m_database = m_dir.filePath(QStringLiteral("data/Mine.kfdb"));
        WriteAll(m_database, "encrypted database");
        // Readable by group and others here, so the 0600 expected on the copied database shows
        // that the copy does not keep the source's mode.
        QVERIFY(QFile::setPermissions(m_database, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                      QFile::ReadOther));
    }

    void installsTheCopy()
    {
        NewStick();
        const QString target = m_stick + QStringLiteral("/Tools/Keyfort");
        PortableInstall install(target, m_sources, m_drives);
        QVERIFY2(RunAll(install, m_database), qPrintable(install.ErrorText()));
        // DriveRoot is the mount point taken from the fake mount table, and DriveName comes from
        // the by-label link.
        QCOMPARE(install.DriveRoot(), m_stick);
        QCOMPARE(install.DriveName(), QStringLiteral("KEYSTICK"));
        // Ten files: program, library, CLI, manual, marker, icon, database, one guide and the two
        // HELP files, with notes.txt left out.
        QCOMPARE(FilesBelow(target),
                 QStringList({QStringLiteral("HELP/Topic.rtf"), QStringLiteral("HELP/images/logo.png"),
                              QStringLiteral("Keyfort_Manual.pdf"), QStringLiteral("Mine.kfdb"),
                              QStringLiteral("QuickStart/QuickStart_One.pdf"), QStringLiteral("keyfort"),
                              QStringLiteral("keyfort-cli"), QStringLiteral("keyfort.portable"),
                              QStringLiteral("keyfort.svg"), QStringLiteral("libkeyfort-inputmonitor.so")}));
        QCOMPARE(ReadAll(target + QStringLiteral("/keyfort")), QByteArray("program"));
        QCOMPARE(ReadAll(target + QStringLiteral("/HELP/images/logo.png")), QByteArray("png"));
        QCOMPARE(ReadAll(target + QStringLiteral("/Mine.kfdb")), QByteArray("encrypted database"));
        // The marker names the database by file name only, relative to the folder the marker sits
        // in.
        QCOMPARE(ReadAll(target + QStringLiteral("/keyfort.portable")),
                 QByteArray("# Keyfort portable installation: its database lives in this folder.\n"
                            "Database=Mine.kfdb\n"));
        QCOMPARE(ModeOf(target + QStringLiteral("/keyfort")), 0705);   // the program stays executable
        QCOMPARE(ModeOf(target + QStringLiteral("/Mine.kfdb")), 0600); // whatever the source's mode
        // The autorun paths are relative to the drive root with backslashes and CRLF line ends, so
        // Tools/Keyfort becomes Tools\Keyfort.
        QCOMPARE(ReadAll(m_stick + QStringLiteral("/autorun.inf")),
                 QByteArray("[autorun]\r\nopen=Tools\\Keyfort\\keyfort\r\nicon=Tools\\Keyfort\\keyfort,1\r\n"
                            "Action=Open Keyfort\r\n"));
        // Reads back the Action line of the autorun.inf just written.
        QCOMPARE(install.ExistingAutoPlayAction(), QStringLiteral("Open Keyfort"));
        CheckOutsideUntouched();

        // Again over the first copy: every file replaced, no temporary left.
        PortableInstall again(target, m_sources, m_drives);
        QVERIFY2(RunAll(again, m_database), qPrintable(again.ErrorText()));
        // Still ten files in the target and eleven on the stick counting autorun.inf; a leftover
        // temporary would raise either count.
        QCOMPARE(FilesBelow(target).size(), 10);
        QCOMPARE(FilesBelow(m_stick).size(), 11);
    }

    // A stick prepared with links where the copy writes: each link is replaced,
    // never followed, and the files it points to stay as they were.
    void linksOnTheTargetAreNotFollowed_data()
    {
        QTest::addColumn<QString>("link");   // below the stick
        QTest::addColumn<QString>("points"); // below the user's folder
        // Each row plants one link: files point at precious.txt, folders at the user's empty
        // folder, and the last row is a dangling link.
        QTest::newRow("program") << "Keyfort/keyfort"
                                 << "precious.txt";
        QTest::newRow("marker") << "Keyfort/keyfort.portable"
                                << "precious.txt";
        QTest::newRow("icon") << "Keyfort/keyfort.svg"
                              << "precious.txt";
        QTest::newRow("database") << "Keyfort/Mine.kfdb"
                                  << "precious.txt";
        QTest::newRow("autorun.inf") << "autorun.inf"
                                     << "precious.txt";
        QTest::newRow("help folder") << "Keyfort/HELP"
                                     << "folder";
        QTest::newRow("help subfolder") << "Keyfort/HELP/images"
                                        << "folder";
        QTest::newRow("guides folder") << "Keyfort/QuickStart"
                                       << "folder";
        QTest::newRow("a link to a missing file") << "Keyfort/keyfort-cli"
                                                  << "new.txt";
    }
    void linksOnTheTargetAreNotFollowed()
    {
        QFETCH(QString, link);
        QFETCH(QString, points);
        NewStick();
        const QString planted = m_stick + QLatin1Char('/') + link;
        // Parents are created as real folders first, so the help subfolder row puts its link
        // inside a real Keyfort/HELP.
        QDir().mkpath(QFileInfo(planted).absolutePath());
        QVERIFY(QFile::link(m_outside + QLatin1Char('/') + points, planted));

        PortableInstall install(m_stick + QStringLiteral("/Keyfort"), m_sources, m_drives);
        QVERIFY2(RunAll(install, m_database), qPrintable(install.ErrorText()));
        CheckOutsideUntouched();
        const QFileInfo now(planted);
        // The planted path must now be a real file or folder made by the install, not the link.
        QVERIFY2(!now.isSymLink(), qPrintable(planted));
        QVERIFY(now.isFile() || now.isDir());
        // Exactly ten files again, so nothing extra was written through or beside the link.
        QCOMPARE(FilesBelow(m_stick + QStringLiteral("/Keyfort")).size(), 10);
    }

    // An "autorun.inf" that is a link tells nothing: its target is not read.
    void autorunLinkIsNotRead()
    {
        NewStick();
        // The outside file holds autorun text for a moment, so a followed link would show the
        // Action "Secret words".
        WriteAll(Outside("precious.txt"), "[autorun]\r\nAction=Secret words\r\n");
        QVERIFY(QFile::link(Outside("precious.txt"), m_stick + QStringLiteral("/autorun.inf")));
        PortableInstall install(m_stick + QStringLiteral("/Keyfort"), m_sources, m_drives);
        QVERIFY(install.PrepareTarget());
        // An empty action shows that the link's target was not read.
        QCOMPARE(install.ExistingAutoPlayAction(), QString());
        WriteAll(Outside("precious.txt"), "the user's own file\n");
    }

    // A file shared with the user's folder through a hard link is replaced by a
    // new file, not written into.
    void hardLinkedFileIsReplaced()
    {
        NewStick();
        QDir().mkpath(m_stick + QStringLiteral("/Keyfort"));
        // ::link makes hard links, so the marker and the program share one inode with
        // precious.txt, and writing into them in place would change the user's file.
        for (const char* name : {"keyfort.portable", "keyfort"})
            QVERIFY(::link(QFile::encodeName(Outside("precious.txt")).constData(),
                           QFile::encodeName(m_stick + QStringLiteral("/Keyfort/") + QLatin1String(name))
                               .constData()) == 0);
        PortableInstall install(m_stick + QStringLiteral("/Keyfort"), m_sources, m_drives);
        // An empty database path makes RunAll skip CopyDatabase.
        QVERIFY2(RunAll(install, QString()), qPrintable(install.ErrorText()));
        CheckOutsideUntouched();
        // The program reads back as the new content while precious.txt keeps its text, so a new
        // file replaced the shared one.
        QCOMPARE(ReadAll(m_stick + QStringLiteral("/Keyfort/keyfort")), QByteArray("program"));
    }

    void targetsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        // In these messages %1 stands for the drive root and %2 for the target; targetsRefused
        // substitutes both before comparing.
        QTest::newRow("target folder links off the drive")
            << "folderLink"
            << "The target directory must lie on the drive %1: %2";
        QTest::newRow("a parent folder links off the drive")
            << "parentLink"
            << "The target directory must lie on the drive %1: %2";
        QTest::newRow("line feed") << "lf"
                                   << "The target directory must not contain a line break: %2";
        QTest::newRow("carriage return") << "cr"
                                         << "The target directory must not contain a line break: %2";
        QTest::newRow("inside the running copy")
            << "running"
            << "The target directory must lie outside the folder of the running Keyfort: %2";
        QTest::newRow("a file where the folder goes") << "file"
                                                      << "Unable to create directory: %2";
    }
    void targetsRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        NewStick();
        QString target = m_stick + QStringLiteral("/Keyfort");
        if (kind == QLatin1String("folderLink")) {
            // The target folder itself is a link to a folder off the drive.
            QVERIFY(QFile::link(m_outside + QStringLiteral("/folder"), target));
        } else if (kind == QLatin1String("parentLink")) {
            // Tools links to the user's home, so Tools/folder/Keyfort resolves off the drive
            // although its path starts on the stick.
            QVERIFY(QFile::link(m_outside, m_stick + QStringLiteral("/Tools")));
            target = m_stick + QStringLiteral("/Tools/folder/Keyfort");
        } else if (kind == QLatin1String("lf")) {
            target = m_stick + QStringLiteral("/Key\nfort");
        } else if (kind == QLatin1String("cr")) {
            target = m_stick + QStringLiteral("/Key\rfort");
        } else if (kind == QLatin1String("running")) {
            // This target is off the drive as well, yet the expected message names the running
            // copy, so that refusal comes first.
            target = m_sources.programFolder + QStringLiteral("/copy");
        } else {
            // The remaining row: a plain file sits where the target folder should go.
            WriteAll(target, "x");
        }
        PortableInstall install(target, m_sources, m_drives);
        QVERIFY(!install.PrepareTarget());
        QCOMPARE(
            install.ErrorText(),
            QString(message).replace(QStringLiteral("%1"), m_stick).replace(QStringLiteral("%2"), target));
        // Nothing is written after a refused target.
        QVERIFY(!install.CopyProgram());
        QVERIFY(!install.WriteMarker(QString()));
        QVERIFY(!install.WriteAutoPlay());
        // CopyDocuments has no result to check; the checks after it show that it wrote nothing.
        install.CopyDocuments();
        CheckOutsideUntouched();
        QVERIFY(!QFileInfo::exists(m_stick + QStringLiteral("/autorun.inf")));
        QVERIFY(!QFileInfo::exists(m_sources.programFolder + QStringLiteral("/copy")));
    }

    // A link that stays on the drive is the user's own layout.
    void linkWithinTheDriveIsTaken()
    {
        NewStick();
        QDir().mkpath(m_stick + QStringLiteral("/Apps"));
        // Tools links to Apps on the same stick, which PrepareTarget accepts.
        QVERIFY(QFile::link(m_stick + QStringLiteral("/Apps"), m_stick + QStringLiteral("/Tools")));
        PortableInstall install(m_stick + QStringLiteral("/Tools/Keyfort"), m_sources, m_drives);
        QVERIFY2(RunAll(install, QString()), qPrintable(install.ErrorText()));
        QCOMPARE(ReadAll(m_stick + QStringLiteral("/Apps/Keyfort/keyfort")), QByteArray("program"));
        // The autorun path uses the resolved folder Apps, not the link name Tools.
        QVERIFY(
            ReadAll(m_stick + QStringLiteral("/autorun.inf")).contains("open=Apps\\Keyfort\\keyfort\r\n"));
    }

    // A failed copy leaves the old file and no temporary.
    void failedCopyKeepsTheOldFile()
    {
        NewStick();
        const QString target = m_stick + QStringLiteral("/Keyfort");
        // An old copy of the database already sits in the target.
        WriteAll(target + QStringLiteral("/Gone.kfdb"), "old copy");
        PortableInstall install(target, m_sources, m_drives);
        QVERIFY(install.PrepareTarget());
        // The source data/Gone.kfdb does not exist, so the copy must fail.
        QVERIFY(!install.CopyDatabase(m_dir.filePath(QStringLiteral("data/Gone.kfdb"))));
        // The message names the target file, not the missing source.
        QCOMPARE(install.ErrorText(), QStringLiteral("Unable to copy the file: %1/Gone.kfdb").arg(target));
        QCOMPARE(ReadAll(target + QStringLiteral("/Gone.kfdb")), QByteArray("old copy"));
        // Only the old file remains, with its old content and no temporary beside it.
        QCOMPARE(FilesBelow(target), QStringList{QStringLiteral("Gone.kfdb")});

        // A folder where the program goes cannot be replaced.
        QDir().mkpath(target + QStringLiteral("/keyfort"));
        // An existing folder at the program's path cannot be removed as a file, so the step fails
        // with a delete error.
        QVERIFY(!install.CopyProgram());
        QCOMPARE(install.ErrorText(), QStringLiteral("Unable to delete the file: %1/keyfort").arg(target));
    }

    void autoPlayText_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QByteArray>("text");
        // An empty folder gives paths from the drive root, with a leading backslash before
        // keyfort.
        QTest::newRow("root") << ""
                              << QByteArray("[autorun]\r\nopen=\\keyfort\r\nicon=\\keyfort,1\r\nAction=Open "
                                            "Keyfort\r\n");
        QTest::newRow("nested") << "A/B"
                                << QByteArray("[autorun]\r\nopen=A\\B\\keyfort\r\nicon=A\\B\\keyfort,1\r\n"
                                              "Action=Open Keyfort\r\n");
        // Any line break in the folder yields empty text, so the folder can never add lines of its
        // own to the file.
        QTest::newRow("line feed") << "A\nopen=evil" << QByteArray();
        QTest::newRow("carriage return") << "A\ropen=evil" << QByteArray();
    }
    void autoPlayText()
    {
        QFETCH(QString, folder);
        QFETCH(QByteArray, text);
        QCOMPARE(AutoPlayText(folder), text);
    }
};

KEYFORT_TEST_MAIN_CORE(TestPortableInstall)
#include "TestPortableInstall.moc"
