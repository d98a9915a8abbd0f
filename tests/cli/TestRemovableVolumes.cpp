// A database on a stick: FAT and exFAT volumes mounted for real through their
// FUSE drivers. A remount hands out new device and inode numbers and FAT keeps
// times in 2-second steps; the version of the file must hold across a remount,
// and a real change by keyfort-cli must still be seen.
#include "core/common/KeyfortError.h"
#include "core/common/SecureBytes.h"
#include "core/database/AtomicFile.h"
#include "support/DatabaseTestUtils.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using namespace keyfort;
using namespace keyfort::test;

namespace {

SecureBytes Pw()
{
    return SecureBytes(QByteArrayView("abcdef"));
}

// Runs a program to its end (bounded); true when it exited with 0.
bool Run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr,
         const QByteArray& input = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return false;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString Tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name),
                                          {"/usr/sbin", "/usr/bin", "/sbin", "/bin"});
}

// A FAT or exFAT file system in an image file, mounted through FUSE.
class Volume
{
public:
    Volume(const QString& kind, const QString& folder) : m_kind(kind), m_folder(folder)
    {
        m_image = folder + "/volume.img";
        m_mountPoint = folder + "/mnt";
        QDir().mkpath(m_mountPoint);
    }
    ~Volume()
    {
        Unmount();
        if (!m_loop.isEmpty())
            Run(Tool("losetup"), {"-d", m_loop});
    }
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    // Why the volume cannot be made here; empty when it was.
    QString Create()
    {
        if (::geteuid() != 0 || !QFile::exists("/dev/fuse"))
            return "mounting through FUSE needs root and /dev/fuse";
        QFile image(m_image);
        if (!image.open(QIODevice::WriteOnly) || !image.resize(32 * 1024 * 1024))
            return "cannot write the image";
        image.close();
        QByteArray output;
        if (m_kind == "fat") {
            if (Tool("mkfs.vfat").isEmpty() || Tool("fusefat").isEmpty())
                return "dosfstools and fusefat are not installed";
            if (!Run(Tool("mkfs.vfat"), {m_image}, &output))
                return "mkfs.vfat failed: " + QString::fromLocal8Bit(output);
        } else {
            if (Tool("mkfs.exfat").isEmpty() || Tool("mount.exfat-fuse").isEmpty())
                return "exfatprogs and exfat-fuse are not installed";
            if (!Run(Tool("mkfs.exfat"), {m_image}, &output))
                return "mkfs.exfat failed: " + QString::fromLocal8Bit(output);
            // The exFAT driver mounts block devices only when run as root.
            if (!Run(Tool("losetup"), {"-f", "--show", m_image}, &output))
                return "no loop device: " + QString::fromLocal8Bit(output);
            m_loop = QString::fromLocal8Bit(output).trimmed();
        }
        return Mount();
    }

    QString Mount()
    {
        QByteArray output;
        const bool ok = m_kind == "fat" ? Run(Tool("fusefat"), {"-o", "rw+", m_image, m_mountPoint}, &output)
                                        : Run(Tool("mount.exfat-fuse"), {m_loop, m_mountPoint}, &output);
        if (!ok)
            return "mounting failed: " + QString::fromLocal8Bit(output);
        m_mounted = true;
        return {};
    }

    void Unmount()
    {
        if (!m_mounted)
            return;
        const QString fusermount = Tool("fusermount").isEmpty() ? Tool("fusermount3") : Tool("fusermount");
        QVERIFY(Run(fusermount, {"-u", m_mountPoint}));
        m_mounted = false;
    }

    void Remount()
    {
        Unmount();
        QCOMPARE(Mount(), QString());
    }

    QString File(const QString& name) const { return m_mountPoint + '/' + name; }

private:
    QString m_kind;
    QString m_folder;
    QString m_image;
    QString m_mountPoint;
    QString m_loop;
    bool m_mounted = false;
};

} // namespace

class TestRemovableVolumes : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    static QString cli() { return QStringLiteral(KEYFORT_BIN_DIR "/keyfort-cli"); }

    static bool cliAdd(const QString& path, const QString& entry, const QString& field1)
    {
        QByteArray output;
        const bool ok =
            Run(cli(), {"add", path, "WebSite", entry, "--field", "1=" + field1}, &output, "abcdef\n");
        if (!ok)
            qWarning() << output;
        return ok;
    }

private Q_SLOTS:
    void versionHoldsOnTheVolume_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FAT") << QStringLiteral("fat");
        QTest::newRow("exFAT") << QStringLiteral("exfat");
    }
    void versionHoldsOnTheVolume()
    {
        QFETCH(QString, kind);
        const QString folder = m_dir.filePath(kind);
        QVERIFY(QDir().mkpath(folder));
        Volume volume(kind, folder);
        if (const QString why = volume.Create(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QString path = volume.File("keyfort_database.kfdb");
        {
            const auto created = OpenDb(path, Pw().view());
        }

        // Opened, the stick taken out and put in again, then a change: no other
        // program touched the file, so it is saved.
        {
            const auto mine = OpenDb(path, Pw().view());
            volume.Remount();
            QVERIFY(!mine->ChangedOnDisk());
            StoreContent(*mine, "WebSite", "mine", "|https://a.example|me|", "D");
            volume.Remount();
            StoreContent(*mine, "WebSite", "mine2", "|https://b.example|me|", "D");
        }

        // keyfort-cli changes the file meanwhile (an entry of the same size, within
        // the same 2 seconds): the save is refused, nothing of the change is lost.
        QVERIFY(cliAdd(path, "same", "aaaa"));
        {
            const auto mine = OpenDb(path, Pw().view());
            QVERIFY(cliAdd(path, "same", "bbbb"));
            QVERIFY(mine->ChangedOnDisk());
            QVERIFY_THROWS_EXCEPTION(FileChangedError, StoreContent(*mine, "WebSite", "lost", "|u|x|", "D"));
        }

        // A change and a remount between loading and saving.
        {
            const auto mine = OpenDb(path, Pw().view());
            QVERIFY(cliAdd(path, "cli", "from the command line"));
            volume.Remount();
            QVERIFY(mine->ChangedOnDisk());
            QVERIFY_THROWS_EXCEPTION(FileChangedError, StoreContent(*mine, "WebSite", "lost", "|u|x|", "D"));
        }

        volume.Remount();
        const auto final = OpenDb(path, Pw().view(), OpenMode::ReadOnly);
        QCOMPARE(Stored(*final, "WebSite", "mine").Field(1), QByteArray("me"));
        QCOMPARE(Stored(*final, "WebSite", "mine2").Field(1), QByteArray("me"));
        QCOMPARE(Stored(*final, "WebSite", "same").Field(1), QByteArray("bbbb"));
        QCOMPARE(Stored(*final, "WebSite", "cli").Field(1), QByteArray("from the command line"));
        QVERIFY(!final->HasEntry("WebSite", "lost"));
    }
};

KEYFORT_TEST_MAIN_CORE(TestRemovableVolumes)
#include "TestRemovableVolumes.moc"
