/*
 * Lists the mounted removable drives and tells which one holds a path. DetectRemovableDrives reads
 * each mount line, resolves its device to the kernel name, finds the whole disk under the block
 * folder and keeps the mount only when that disk is removable or on USB and not an optical disc;
 * the label comes from the by-label links. DriveSources names all three places it reads, so any of
 * them can be replaced.
 */
#include "platform/RemovableDrives.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace keyfort {
namespace {

// The mount table escapes blanks, tabs, line breaks and backslashes as "\ooo".
QString UnescapeMountField(const QByteArray& field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Example: the field "MY\040STICK" gives the bytes "MY STICK"; a backslash not followed by
        // three octal digits is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            // Three octal digits reach 511; codes from 256 up are not bytes and stay as written.
            if (ok && code < 256) {
                out += char(code);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return QFile::decodeName(out);
}

// udev escapes unsafe characters of a label as "\xNN".
QString UnescapeLabel(const QString& name)
{
    QByteArray raw = QFile::encodeName(name);
    QByteArray out;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // Example: "MY\x20STICK" gives "MY STICK"; the name goes back to bytes first so that
        // decoded bytes of one UTF-8 character join up again.
        if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x') {
            bool ok = false;
            const int code = raw.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out += char(code);
                i += 3;
                continue;
            }
        }
        out += raw[i];
    }
    return QString::fromUtf8(out);
}

QString ReadSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // At most 64 bytes, enough for the one-word sysfs values read here; a missing file gives the
    // empty text, which matches no expected value.
    return QString::fromLatin1(file.read(64)).trimmed();
}

// The whole-disk entry of /sys/block that holds the kernel device name
// ("sdb1" lies in "sdb", "mmcblk0p1" in "mmcblk0"); empty when none does.
QString DiskOf(const QString& sysBlock, const QString& name)
{
    const QDir blocks(sysBlock);
    if (blocks.exists(name))
        return name;
    const QStringList disks = blocks.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& disk : disks) {
        // A partition has a folder inside its disk's folder, as sdb/sdb1, so the name prefix alone
        // does not decide.
        if (name.startsWith(disk) && QFileInfo::exists(blocks.filePath(disk + QLatin1Char('/') + name)))
            return disk;
    }
    return {};
}

// CD, DVD and Blu-ray drives: SCSI peripheral type 5, or a disc's own file system.
bool IsOpticalDisc(const QString& sysBlock, const QString& disk, const QByteArray& fileSystem)
{
    if (fileSystem == "iso9660" || fileSystem == "udf")
        return true;
    return disk.startsWith(QLatin1String("sr")) ||
           ReadSmallFile(QDir(sysBlock).filePath(disk) + QStringLiteral("/device/type")) ==
               QLatin1String("5");
}

bool IsRemovableDisk(const QString& sysBlock, const QString& disk)
{
    const QString folder = QDir(sysBlock).filePath(disk);
    if (ReadSmallFile(folder + QStringLiteral("/removable")) == QLatin1String("1"))
        return true;
    // USB disks that call themselves fixed are still plugged in and out.
    return QFileInfo(folder).canonicalFilePath().contains(QLatin1String("/usb"));
}

QString LabelOf(const QString& labels, const QString& device)
{
    const QString resolved = QFileInfo(device).canonicalFilePath();
    // A device that cannot be resolved is compared as its cleaned path; symLinkTarget gives the
    // link's target as an absolute path, so both sides are absolute.
    const QString target = resolved.isEmpty() ? QDir::cleanPath(device) : resolved;
    const QFileInfoList links = QDir(labels).entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& link : links) {
        if (link.isSymLink() && QDir::cleanPath(link.symLinkTarget()) == target)
            return UnescapeLabel(link.fileName()).trimmed();
    }
    return {};
}

} // namespace

QList<RemovableDrive> DetectRemovableDrives(const DriveSources& sources)
{
    QList<RemovableDrive> drives;
    QFile table(sources.mountTable);
    if (!table.open(QIODevice::ReadOnly))
        return drives;
    QStringList devicesSeen;
    for (const QByteArray& line : table.readAll().split('\n')) {
        // Blanks inside fields are escaped, so fields 0, 1 and 2 are device, mount point and file
        // system type; sources outside /dev/, such as proc or tmpfs, are skipped.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3 || !fields[0].startsWith("/dev/"))
            continue;
        const QString device = UnescapeMountField(fields[0]);
        const QString mountPoint = UnescapeMountField(fields[1]);
        // "/dev/disk/by-uuid/..." and other links name the kernel device they point to.
        const QString resolved = QFileInfo(device).canonicalFilePath();
        const QString kernelName = QFileInfo(resolved.isEmpty() ? device : resolved).fileName();
        const QString disk = DiskOf(sources.sysBlock, kernelName);
        // A mounted disc is read-only: nothing can be installed or kept on it.
        if (disk.isEmpty() || !IsRemovableDisk(sources.sysBlock, disk) ||
            IsOpticalDisc(sources.sysBlock, disk, fields[2]) || devicesSeen.contains(device))
            continue;
        devicesSeen.append(device);
        drives.append({mountPoint, device, LabelOf(sources.labels, device)});
    }
    // Sorting comes after deduplication, so the mount kept for a device is its first in table
    // order.
    std::sort(drives.begin(), drives.end(),
              [](const RemovableDrive& a, const RemovableDrive& b) { return a.mountPoint < b.mountPoint; });
    return drives;
}

const RemovableDrive* DriveOfPath(const QList<RemovableDrive>& drives, const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    const RemovableDrive* best = nullptr;
    for (const RemovableDrive& drive : drives) {
        const QString root = QDir::cleanPath(drive.mountPoint);
        // The added slash keeps "/media/stick2" out of "/media/stick"; the root mount point
        // already ends in one.
        const bool inside =
            clean == root || clean.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/'));
        // For "/media/s/inner/x" with drives at "/media/s" and "/media/s/inner", the longer mount
        // point wins.
        if (inside && (!best || root.size() > best->mountPoint.size()))
            best = &drive;
    }
    return best;
}

QString DriveDisplayName(const RemovableDrive& drive)
{
    if (!drive.label.isEmpty())
        return drive.label;
    // cleanPath drops a trailing slash so fileName finds the last folder; for "/" that name is
    // empty and the mount point itself is shown.
    const QString name = QFileInfo(QDir::cleanPath(drive.mountPoint)).fileName();
    return name.isEmpty() ? drive.mountPoint : name;
}

} // namespace keyfort
