#pragma once

#include "platform/RemovableDrives.h"

#include <QByteArray>
#include <QString>

namespace keyfort {

// What a portable copy is made of: the running program's files.
struct PortableSources
{
    QString programFolder;       // the running copy; the target may not lie inside it
    QString program;             // "keyfort"
    QString inputMonitorLibrary; // "libkeyfort-inputmonitor.so"
    QString cli;                 // "keyfort-cli"
    QString manual;              // "Keyfort_Manual.pdf"
    QString quickStart;          // folder of the quick-start guides (its "*.pdf" are copied)
    QString help;                // folder of the help documents (copied whole)
    QByteArray icon;             // "keyfort.svg"

    // The files of the program that is running.
    static PortableSources OfRunningProgram();
};

// A portable copy of the program in a folder on another drive (a stick, or any
// folder): the program files, the documents, the marker file that makes the
// copy keep its database beside itself, the database if wanted, launchers and
// an "autorun.inf" at the drive's root.
//
// A prepared stick must not make it write anywhere else: the target folder's
// real path has to stay on the drive it names, nothing is written through a
// symbolic link found on the target (a link where a file or folder goes is
// replaced, never followed), and each file is written beside its place and
// renamed into it when complete. Call PrepareTarget first; the other steps
// write only after it succeeded.
class PortableInstall
{
public:
    static constexpr char AutoPlayAction[] = "Open Keyfort";

    // target: the folder the copy goes to; drives: where removable drives are
    // read from (the live system unless a test presents its own).
    PortableInstall(QString target, PortableSources sources, DriveSources drives = {});
    ~PortableInstall();
    PortableInstall(const PortableInstall&) = delete;
    PortableInstall& operator=(const PortableInstall&) = delete;

    QString Target() const { return m_target; }
    // Why the last step failed, as the user reads it; empty after success.
    QString ErrorText() const { return m_error; }

    // Checks the target (no line break in its name, outside the running copy,
    // its real path on its drive) and creates it with its missing parents.
    bool PrepareTarget();

    // The program's own files, each by its name in the target: "keyfort",
    // "libkeyfort-inputmonitor.so", "keyfort-cli", "Keyfort_Manual.pdf". A source that is
    // the target file itself is left in place.
    bool CopyProgram();
    bool CopyInputMonitorLibrary();
    bool CopyCli();
    bool CopyManual();

    // The marker file; it names the database installed with the copy, if any.
    bool WriteMarker(const QString& databaseName);
    bool WriteIcon();
    // The quick-start guides and the help documents; a file that cannot be
    // copied is traced and skipped (these documents are a convenience).
    void CopyDocuments();
    // The database, under its own name, readable by its owner only whatever the
    // source's mode; the marker then names it.
    bool CopyDatabase(const QString& databasePath);

    // The mount point of the drive the target lies on, and the name launchers
    // and shortcuts give it (its label, its folder name, or the machine's name
    // for the system's own disk).
    QString DriveRoot() const { return m_driveRoot; }
    QString DriveName() const;

    // A launcher to the copied program in a folder kind of Links.h; its path,
    // empty when none was written. Where the medium hides execute permission
    // (FAT sticks), the launcher starts the copy through its program loader.
    QString CreateShortcut(int folderKind) const;

    // The "Action" of the "autorun.inf" at the drive's root; empty when there
    // is none (a link there counts as none).
    QString ExistingAutoPlayAction() const;
    // Replaces "autorun.inf" at the drive's root with ours, naming the copy.
    bool WriteAutoPlay();

private:
    bool CopyNamed(const QString& source, const QString& name, int mode);

    QString m_target;
    PortableSources m_sources;
    DriveSources m_drives;
    bool m_onRemovable = false;
    QString m_driveRoot;  // as the drive list or the mount table names it
    QString m_realTarget; // the target folder's real path
    QString m_driveLabel;
    QString m_error;
    int m_targetFd = -1;
    int m_rootFd = -1;
};

// The text of "autorun.inf" for a copy in the folder relativeFolder of the
// drive ("" at its root): lines end with CR LF, the folder in backslash form.
// Empty when the folder holds a line break, which would add lines of its own.
QByteArray AutoPlayText(const QString& relativeFolder);

} // namespace keyfort
