#pragma once

#include <QList>
#include <QString>

namespace keyfort {

// A mounted file system on a removable or hot-plugged block device (USB stick,
// SD card), as the desktop shows it.
struct RemovableDrive
{
    QString mountPoint; // "/media/anna/STICK"
    QString device;     // "/dev/sdb1"
    QString label;      // the file system's label, trimmed; empty when it has none
};

// Where detection reads the system's state. The defaults are the live system;
// tests point them at files of their own to present any set of drives.
struct DriveSources
{
    QString mountTable = QStringLiteral("/proc/self/mounts");
    QString sysBlock = QStringLiteral("/sys/block");
    QString labels = QStringLiteral("/dev/disk/by-label");
};

// The mounted removable drives, ordered by mount point; a device mounted twice
// counts once, at its first mount point.
QList<RemovableDrive> DetectRemovableDrives(const DriveSources& sources = {});

// The drive of the list that holds the path (the longest mount point that
// contains it); null when the path lies on none of them.
const RemovableDrive* DriveOfPath(const QList<RemovableDrive>& drives, const QString& path);

// The name a drive goes by in shortcut names: its label, or else the last
// folder name of its mount point.
QString DriveDisplayName(const RemovableDrive& drive);

} // namespace keyfort
