#pragma once

#include <QByteArray>
#include <QString>

namespace keyfort {

// File and folder helpers on Linux paths ("/" separated). A folder path "with a
// trailing slash" ends in exactly one "/".

// The path without a trailing "/" (the root "/" stays), then with one when add is set.
QString AddBackslash(const QString& path, bool add);

// Full path of the running program file.
QString ProgramPath();
// The process's current folder.
QString CurrentFolder();
// Full path of a file found on the PATH (or the name itself when it is a path to
// an existing file); empty when not found.
QString SearchFile(const QString& fileName);

// The file name part of the path without its last extension, or without every
// extension when all is set ("a.tar.gz": "a.tar" / "a").
QString FileNameNoExt(const QString& path, bool all);

// The names of the ordinary files (hidden ones included, never folders) matching
// pattern ("folder/*.pdf"; "*" and "?" match ignoring case), sorted by name, as a
// "|"-delimited list ("|a.pdf|b.pdf|"); without every extension when withExtensions
// is false; "|" alone when none match.
QString ListFiles(const QString& pattern, bool withExtensions);

// Last-modification time as "dd/mm/yyyy  hh:nn"; empty when the file is missing.
QString FileDateText(const QString& path);

// Writes the whole text; true when every byte reached the file. The file is
// replaced atomically where the folder allows it, so a failed write leaves the
// old contents. Never throws.
bool WriteTextFile(const QString& path, const QByteArray& text);

// Copies one file completely, keeping its modification time and giving the copy
// no wider permissions than the source. The copy is built beside the target and
// renamed over it only when complete, so a failed copy leaves the old target.
// False when the source is missing or anything fails (a trace line tells why).
bool CopyFile(const QString& source, const QString& target);

// Copies one file (no "*" in the source) or every file matching the source
// pattern. The target is a file, a folder or a pattern ("dest/*.*", "dest/*.bak",
// "dest/new.*"); forceFolders creates a missing target folder. Returns the number
// of files copied.
int CopyFiles(const QString& source, const QString& target, bool forceFolders);

// The target name of a found file for a target path or pattern (see CopyFiles).
QString WildcardTarget(const QString& foundName, const QString& target);

// The mount point of the file system holding the path ("/", "/media/user/STICK");
// the empty path stays empty. A path that does not exist yet counts by its
// nearest existing parent folder.
QString DriveRoot(const QString& path);
// The label of that file system, trimmed; empty when it has none.
QString VolumeLabel(const QString& path);

// The bytes of a built-in resource (":/<type>/<name>"); empty when missing.
QByteArray ResourceText(const QString& name, const QString& type);

// "Debian GNU/Linux  12  Linux 6.1.0-18-amd64 (bookworm)": the system's name and
// version from /etc/os-release, the kernel release, and the code name when known.
QString OsVersionText();
// Total physical memory; unit 0 bytes, 1 kilobytes, 2 megabytes.
qint64 TotalPhysicalMemory(int unit);

// Opens a file, folder or address with the desktop's default program
// ("mailto:..." starts the mail program). True when it was handed on.
bool ShellOpen(const QString& target);

} // namespace keyfort
