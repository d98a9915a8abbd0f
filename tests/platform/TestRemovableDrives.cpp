// Removable drive detection over a mount table, /sys/block and label links that
// the test writes itself.
#include "platform/RemovableDrives.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace keyfort;

// Every test builds its own FakeSystem, so detection reads only the files that test wrote and none
// of the machine's.
class TestRemovableDrives : public QObject
{
    Q_OBJECT

    // A fake system: disks (name, removable flag, partitions), mounts and labels.
    struct FakeSystem
    {
        // It holds all three sources, and QTemporaryDir deletes it with its contents when the
        // FakeSystem goes out of scope, so each test starts empty.
        QTemporaryDir dir;
        DriveSources sources;
        FakeSystem()
        {
            sources.mountTable = dir.filePath(QStringLiteral("mounts"));
            sources.sysBlock = dir.filePath(QStringLiteral("block"));
            sources.labels = dir.filePath(QStringLiteral("by-label"));
            // The block and label folders must exist before disk() and label() write into them.
            // Only mounts() writes the mount table, so a test that never calls it has no table.
            QDir(dir.path()).mkpath(QStringLiteral("block"));
            QDir(dir.path()).mkpath(QStringLiteral("by-label"));
        }
        // removable is written as the disk's removable file ("1" or "0"). Each partition becomes a
        // subfolder of the disk's folder, as partitions sit under their disk in /sys/block.
        void disk(const QString& name, const char* removable, const QStringList& partitions = {})
        {
            QDir(sources.sysBlock).mkpath(name);
            QFile flag(sources.sysBlock + QLatin1Char('/') + name + QStringLiteral("/removable"));
            // Inside a void helper, a failing QVERIFY returns from the helper only; the test
            // itself goes on and fails at its later checks.
            QVERIFY(flag.open(QIODevice::WriteOnly));
            flag.write(removable);
            for (const QString& partition : partitions)
                QDir(sources.sysBlock).mkpath(name + QLatin1Char('/') + partition);
        }
        // Replaces the whole table with text, one mount per line: device, mount point, type,
        // options and two numbers.
        void mounts(const QByteArray& text)
        {
            QFile file(sources.mountTable);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        // The link is named as the label folder names it, with \x20 left escaped, and it points at
        // the device.
        void label(const QString& escapedName, const QString& device)
        {
            QVERIFY(QFile::link(device, sources.labels + QLatin1Char('/') + escapedName));
        }
    };

private Q_SLOTS:
    void findsRemovableMountsInOrder()
    {
        FakeSystem fake;
        fake.disk(QStringLiteral("sda"), "0", {QStringLiteral("sda1"), QStringLiteral("sda2")});
        fake.disk(QStringLiteral("sdb"), "1", {QStringLiteral("sdb1")});
        fake.disk(QStringLiteral("sdc"), "1", {QStringLiteral("sdc1")});
        fake.disk(QStringLiteral("mmcblk0"), "1", {QStringLiteral("mmcblk0p1")});
        fake.disk(QStringLiteral("sdd"), "1"); // a stick without partition table
        // sda is not removable, so / and /home are left out, and proc has no device. sdb1 is
        // mounted twice but only its first mount point is expected. sdd has no partitions and is
        // still expected as a whole disk.
        fake.mounts("/dev/sda1 / ext4 rw 0 0\n"
                    "proc /proc proc rw 0 0\n"
                    "/dev/sdc1 /media/anna/ZED vfat rw 0 0\n"
                    "/dev/sdb1 /media/anna/My\\040Stick vfat rw 0 0\n"
                    "/dev/sdb1 /mnt/again vfat rw 0 0\n"
                    "/dev/mmcblk0p1 /run/media/anna/CARD exfat rw 0 0\n"
                    "/dev/sdd /media/anna/Bare vfat rw 0 0\n"
                    "/dev/sda2 /home ext4 rw 0 0\n");
        fake.label(QStringLiteral("My\\x20Stick"), QStringLiteral("/dev/sdb1"));
        fake.label(QStringLiteral("SYSTEM"), QStringLiteral("/dev/sda1"));

        const QList<RemovableDrive> drives = DetectRemovableDrives(fake.sources);
        QStringList mounts;
        for (const RemovableDrive& d : drives)
            mounts << d.mountPoint;
        // The expected list is sorted by mount point, not in table order: the table starts with
        // ZED, but Bare comes first.
        QCOMPARE(mounts,
                 QStringList({QStringLiteral("/media/anna/Bare"), QStringLiteral("/media/anna/My Stick"),
                              QStringLiteral("/media/anna/ZED"), QStringLiteral("/run/media/anna/CARD")}));
        QCOMPARE(drives[1].label, QStringLiteral("My Stick"));
        QCOMPARE(drives[1].device, QStringLiteral("/dev/sdb1"));
        // sdc1 has no link in the label folder.
        QCOMPARE(drives[2].label, QString()); // no label: no error either
        QCOMPARE(DriveDisplayName(drives[1]), QStringLiteral("My Stick"));
        // With no label, the expected name is the last folder of the mount point.
        QCOMPARE(DriveDisplayName(drives[2]), QStringLiteral("ZED"));
    }

    // Mounted CDs and DVDs are removable for the kernel but hold no writable
    // medium: they are not offered.
    void opticalDiscsAreNotDrives()
    {
        FakeSystem fake;
        fake.disk(QStringLiteral("sr0"), "1");
        // sdb1 is the only stick. sdc and sdd are whole removable disks like sdd of the test
        // above, but they are mounted as udf and iso9660. sde is mounted as vfat, so only its
        // device type marks it as a disc.
        fake.disk(QStringLiteral("sdb"), "1", {QStringLiteral("sdb1")});
        fake.disk(QStringLiteral("sdc"), "1");
        fake.disk(QStringLiteral("sdd"), "1");
        fake.disk(QStringLiteral("sde"), "1");
        // An external drive of SCSI peripheral type 5 (CD-ROM) under another name.
        QDir(fake.sources.sysBlock).mkpath(QStringLiteral("sde/device"));
        QFile type(fake.sources.sysBlock + QStringLiteral("/sde/device/type"));
        QVERIFY(type.open(QIODevice::WriteOnly));
        type.write("5\n");
        // Closing flushes the file before detection reads it in this same scope.
        type.close();
        fake.mounts("/dev/sr0 /media/anna/CDROM iso9660 ro 0 0\n"
                    "/dev/sdb1 /media/anna/STICK vfat rw 0 0\n"
                    "/dev/sdc /media/anna/DVD udf ro 0 0\n"
                    "/dev/sdd /media/anna/ISO iso9660 ro 0 0\n"
                    "/dev/sde /media/anna/EXTERNAL vfat ro 0 0\n");
        const QList<RemovableDrive> drives = DetectRemovableDrives(fake.sources);
        QCOMPARE(drives.size(), 1);
        QCOMPARE(drives[0].mountPoint, QStringLiteral("/media/anna/STICK"));
    }

    void noneWithoutTable()
    {
        // Only the mount table is set; an unreadable table must give an empty list, not an error.
        DriveSources sources;
        sources.mountTable = QStringLiteral("/nonexistent/mounts");
        QVERIFY(DetectRemovableDrives(sources).isEmpty());
    }

    void driveOfPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("mountPoint");
        QTest::newRow("inside") << "/media/anna/S/Keyfort/keyfort"
                                << "/media/anna/S";
        QTest::newRow("the root itself") << "/media/anna/S/"
                                         << "/media/anna/S";
        // Both drives contain the path, and the deeper mount point is expected.
        QTest::newRow("nested mount wins") << "/media/anna/S/inner/x"
                                           << "/media/anna/S/inner";
        // As text, the path starts with "/media/anna/S", but it is not inside that folder, so a
        // match must end at a folder boundary.
        QTest::newRow("same prefix, other folder") << "/media/anna/Stick/x"
                                                   << "";
        QTest::newRow("elsewhere") << "/home/anna"
                                   << "";
    }
    void driveOfPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, mountPoint);
        const QList<RemovableDrive> drives = {{QStringLiteral("/media/anna/S"), {}, {}},
                                              {QStringLiteral("/media/anna/S/inner"), {}, {}}};
        const RemovableDrive* drive = DriveOfPath(drives, path);
        // A null result stands for no drive and is compared as an empty string.
        QCOMPARE(drive ? drive->mountPoint : QString(), mountPoint);
    }

    // The live system: whatever is plugged in, detection reads it without failing
    // and every drive found is a mounted folder.
    void liveSystem()
    {
        // With no argument, detection reads the running machine; an empty result also passes.
        for (const RemovableDrive& drive : DetectRemovableDrives())
            QVERIFY2(QDir(drive.mountPoint).exists(), qPrintable(drive.mountPoint));
    }
};

KEYFORT_TEST_MAIN_CORE(TestRemovableDrives)
#include "TestRemovableDrives.moc"
