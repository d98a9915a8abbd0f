#include "platform/Files.h"
#include "support/TestMain.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStorageInfo>
#include <sys/stat.h>

using namespace keyfort;

namespace {

void MakeFile(const QString& path, const QByteArray& bytes, const QDateTime& modified = QDateTime())
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
    QVERIFY(f.flush());
    if (modified.isValid())
        QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
}

QByteArray Contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TestFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void addBackslash_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("add");
        QTest::addColumn<QString>("expected");
        QTest::newRow("remove") << "/home/u/" << false << "/home/u";
        QTest::newRow("add") << "/home/u" << true << "/home/u/";
        QTest::newRow("keep one") << "/home/u/" << true << "/home/u/";
        QTest::newRow("root stays") << "/" << false << "/";
        QTest::newRow("root add") << "/" << true << "/";
        QTest::newRow("empty") << "" << false << "";
    }
    void addBackslash()
    {
        QFETCH(QString, path);
        QFETCH(bool, add);
        QFETCH(QString, expected);
        QCOMPARE(AddBackslash(path, add), expected);
    }

    void fileNameNoExt()
    {
        QCOMPARE(FileNameNoExt(QStringLiteral("/a/b/backup.kfdb.gz"), false), QStringLiteral("backup.kfdb"));
        QCOMPARE(FileNameNoExt(QStringLiteral("/a/b/backup.kfdb.gz"), true), QStringLiteral("backup"));
        QCOMPARE(FileNameNoExt(QStringLiteral("/a/b.c/name"), true), QStringLiteral("name"));
        QCOMPARE(FileNameNoExt(QStringLiteral(".hidden"), false), QStringLiteral(".hidden"));
    }

    void wildcardTarget_data()
    {
        QTest::addColumn<QString>("found");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("expected");
        QTest::newRow("star dot star") << "Manual.pdf"
                                       << "/t/*.*"
                                       << "Manual.pdf";
        QTest::newRow("folder") << "Manual.pdf"
                                << "/t/"
                                << "Manual.pdf";
        QTest::newRow("star dot ext") << "Manual.pdf"
                                      << "/t/*.bak"
                                      << "Manual.bak";
        QTest::newRow("name dot star") << "Manual.pdf"
                                       << "/t/Copy.*"
                                       << "Copy.pdf";
        QTest::newRow("fixed name") << "Manual.pdf"
                                    << "/t/other.txt"
                                    << "other.txt";
        QTest::newRow("last dot counts") << "a.tar.gz"
                                         << "/t/*.bz2"
                                         << "a.tar.bz2";
        QTest::newRow("no extension") << "README"
                                      << "/t/*.txt"
                                      << "README.txt";
    }
    void wildcardTarget()
    {
        QFETCH(QString, found);
        QFETCH(QString, target);
        QFETCH(QString, expected);
        QCOMPARE(WildcardTarget(found, target), expected);
    }

    void writeTextFile()
    {
        const QString p = path(QStringLiteral("w/out.txt"));
        QDir().mkpath(path(QStringLiteral("w")));
        QVERIFY(WriteTextFile(p, QByteArray()));
        QVERIFY(QFileInfo::exists(p));
        QCOMPARE(QFileInfo(p).size(), 0);
        const QByteArray big(3 * 1048576 + 7, 'x');
        QVERIFY(WriteTextFile(p, big));
        QCOMPARE(Contents(p), big);
        QVERIFY(WriteTextFile(p, "short"));
        QCOMPARE(Contents(p), QByteArray("short"));
        QVERIFY(!WriteTextFile(path(QStringLiteral("no/such/folder/x.txt")), "x"));
    }

    void copyFile()
    {
        const QString source = path(QStringLiteral("c/source.kfdb"));
        const QDateTime stamp(QDate(2011, 1, 1), QTime(12, 34, 56));
        QByteArray bytes;
        for (int i = 0; i < 100000; ++i)
            bytes.append(char(i * 7));
        MakeFile(source, bytes, stamp);
        QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner);

        const QString target = path(QStringLiteral("c/target.kfdb"));
        MakeFile(target, "old contents");
        QVERIFY(CopyFile(source, target));
        QCOMPARE(Contents(target), bytes);
        QCOMPARE(QFileInfo(target).lastModified(), stamp);
        // A copy of the database is as private as the database.
        QCOMPARE(QFileInfo(target).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                 QFileDevice::Permissions());
        QCOMPARE(QDir(path(QStringLiteral("c"))).entryList(QDir::Files | QDir::Hidden).size(), 2);

        // A missing source gives false and creates nothing.
        const QString none = path(QStringLiteral("c/none.kfdb"));
        QVERIFY(!CopyFile(path(QStringLiteral("c/missing")), none));
        QVERIFY(!QFileInfo::exists(none));
        // A target that cannot be created leaves nothing behind.
        QVERIFY(!CopyFile(source, path(QStringLiteral("c/no/folder/x"))));
        // Empty files copy too.
        MakeFile(path(QStringLiteral("c/empty")), QByteArray());
        QVERIFY(CopyFile(path(QStringLiteral("c/empty")), path(QStringLiteral("c/empty2"))));
        QCOMPARE(QFileInfo(path(QStringLiteral("c/empty2"))).size(), 0);
    }

    void copyFiles()
    {
        const QDateTime stamp(QDate(2020, 5, 6), QTime(7, 8, 9));
        MakeFile(path(QStringLiteral("src/a.pdf")), "A", stamp);
        MakeFile(path(QStringLiteral("src/B.PDF")), "B");
        MakeFile(path(QStringLiteral("src/c.txt")), "C");
        QDir().mkpath(path(QStringLiteral("src/sub.pdf")));

        // Every PDF under its own name; folders never count.
        QCOMPARE(CopyFiles(path(QStringLiteral("src/*.pdf")), path(QStringLiteral("dst/*.*")), true), 2);
        QCOMPARE(Contents(path(QStringLiteral("dst/a.pdf"))), QByteArray("A"));
        QCOMPARE(Contents(path(QStringLiteral("dst/B.PDF"))), QByteArray("B"));
        QCOMPARE(QFileInfo(path(QStringLiteral("dst/a.pdf"))).lastModified(), stamp);
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("dst/c.txt"))));

        // Into an existing folder named without a pattern, with renamed extensions.
        QCOMPARE(CopyFiles(QStringLiteral("\"%1\"").arg(path(QStringLiteral("src/*.pdf"))),
                           path(QStringLiteral("dst")), false),
                 2);
        QCOMPARE(CopyFiles(path(QStringLiteral("src/*.pdf")), path(QStringLiteral("dst/*.bak")), false), 2);
        QCOMPARE(Contents(path(QStringLiteral("dst/a.bak"))), QByteArray("A"));
        QCOMPARE(Contents(path(QStringLiteral("dst/B.bak"))), QByteArray("B"));

        // A missing target folder without force folders: nothing.
        QCOMPARE(CopyFiles(path(QStringLiteral("src/*.pdf")), path(QStringLiteral("nowhere/*.*")), false), 0);
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("nowhere"))));

        // One file, with and without force folders.
        QCOMPARE(CopyFiles(path(QStringLiteral("src/c.txt")), path(QStringLiteral("deep/er/c.txt")), false),
                 0);
        QCOMPARE(CopyFiles(path(QStringLiteral("src/c.txt")), path(QStringLiteral("deep/er/c.txt")), true),
                 1);
        QCOMPARE(Contents(path(QStringLiteral("deep/er/c.txt"))), QByteArray("C"));
        QCOMPARE(CopyFiles(path(QStringLiteral("src/missing.txt")), path(QStringLiteral("deep/x.txt")), true),
                 0);
    }

    void listFiles()
    {
        MakeFile(path(QStringLiteral("l/b.rtf")), "b");
        MakeFile(path(QStringLiteral("l/A.rtf")), "a");
        MakeFile(path(QStringLiteral("l/.hidden.rtf")), "h");
        MakeFile(path(QStringLiteral("l/x.tar.rtf")), "x");
        MakeFile(path(QStringLiteral("l/c.txt")), "c");
        QDir().mkpath(path(QStringLiteral("l/folder.rtf")));
        QCOMPARE(ListFiles(path(QStringLiteral("l/*.rtf")), true),
                 QStringLiteral("|.hidden.rtf|A.rtf|b.rtf|x.tar.rtf|"));
        QCOMPARE(ListFiles(path(QStringLiteral("l/*.RTF")), false), QStringLiteral("|.hidden|A|b|x|"));
        QCOMPARE(ListFiles(path(QStringLiteral("l/*.doc")), true), QStringLiteral("|"));
        QCOMPARE(ListFiles(path(QStringLiteral("missing/*.*")), true), QStringLiteral("|"));
    }

    void fileDateText()
    {
        MakeFile(path(QStringLiteral("d/f")), "x", QDateTime(QDate(2011, 1, 2), QTime(3, 4, 5)));
        QCOMPARE(FileDateText(path(QStringLiteral("d/f"))), QStringLiteral("02/01/2011  03:04"));
        QCOMPARE(FileDateText(path(QStringLiteral("d/missing"))), QString());
    }

    void searchFile()
    {
        const QString sh = SearchFile(QStringLiteral("sh"));
        QVERIFY(sh.endsWith(QStringLiteral("/sh")));
        QVERIFY(QFileInfo(sh).isAbsolute());
        QCOMPARE(SearchFile(QStringLiteral("no-such-program-keyfort")), QString());
        QCOMPARE(SearchFile(QStringLiteral("/etc/hostname/x")), QString());
    }

    void drives()
    {
        QCOMPARE(DriveRoot(QString()), QString());
        QCOMPARE(DriveRoot(QStringLiteral("/")), QStringLiteral("/"));
        const QString root = DriveRoot(m_dir.path());
        QCOMPARE(root, QStorageInfo(m_dir.path()).rootPath());
        // A path not yet created counts by its nearest existing folder.
        QCOMPARE(DriveRoot(path(QStringLiteral("not/yet/there.kfdb"))), root);
        QCOMPARE(DriveRoot(QStringLiteral("/proc/self")), QStringLiteral("/proc"));
        // /proc has no label; labels otherwise come from the file system.
        QCOMPARE(VolumeLabel(QStringLiteral("/proc")), QString());
        QCOMPARE(VolumeLabel(QString()), QString());
        QCOMPARE(VolumeLabel(m_dir.path()), QStorageInfo(root).name().trimmed());
    }

    void systemTexts()
    {
        const QString os = OsVersionText();
        QVERIFY(!os.isEmpty());
        QVERIFY2(os.contains(QStringLiteral("Linux ")), qPrintable(os));
        const qint64 bytes = TotalPhysicalMemory(0);
        QVERIFY(bytes > 64 * 1048576);
        QCOMPARE(TotalPhysicalMemory(1), bytes / 1024);
        QCOMPARE(TotalPhysicalMemory(2), bytes / 1048576);
    }

    void resourceText()
    {
        QCOMPARE(ResourceText(QStringLiteral("missing"), QStringLiteral("TEXT")), QByteArray());
    }
};

KEYFORT_TEST_MAIN_CORE(TestFiles)
#include "TestFiles.moc"
