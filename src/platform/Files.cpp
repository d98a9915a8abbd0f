/*
 * Provides file and system helpers built on POSIX calls and Qt: splitting paths, looking names up
 * on PATH, listing and copying files by wildcard, reading the system name and memory size, and
 * opening a target with the desktop. CopyFiles handles wildcards and calls CopyFile for each file;
 * MatchingFiles finds the sources and WildcardTarget names each copy. CopyFile writes to a
 * temporary file in the target's folder and renames it over the target only after the data is
 * complete and synced. The functions share no state.
 */
#include "platform/Files.h"

#include "core/common/DebugTrace.h"
#include "core/common/Utils.h"
#include "platform/Fd.h"
#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>
#include <QUrl>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace keyfort {
namespace {

// Writes one trace line with the descriptor, the last error text and the path; the descriptor is
// -1 when an open failed.
void TraceCopyError(const char* what, int handle, const QString& path)
{
    TraceLine(QByteArray("Files.CopyFile() --- ") + what + "=" + QByteArray::number(handle) + " " +
              LastErrorText().toUtf8() + " " + QFile::encodeName(path));
}

// The folder part of a path with a trailing slash ("" for a bare name).
QString FolderOf(const QString& path)
{
    // "/a/b.txt" gives "/a/" and "/" gives "/".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

// With no slash, lastIndexOf gives -1, so mid(0) returns the whole path; "/a/" gives "".
QString NameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Only the name part may hold wildcards, and a bare pattern searches the current folder. Hidden
// files are included, folders are not, and names are sorted ignoring case.
QStringList MatchingFiles(const QString& pattern)
{
    const QString folder = FolderOf(pattern);
    QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    dir.setNameFilters({NameOf(pattern)});
    dir.setFilter(QDir::Files | QDir::Hidden);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    return dir.entryList();
}

} // namespace

// Removes one trailing slash, except from "/" itself, then adds one if asked: "/tmp/" with add
// false gives "/tmp".
QString AddBackslash(const QString& path, bool add)
{
    QString out = path;
    if (out.size() > 1 && out.endsWith(QLatin1Char('/')))
        out.chop(1);
    if (add && !out.endsWith(QLatin1Char('/')))
        out += QLatin1Char('/');
    return out;
}

// Before the application object exists, the running program is found through /proc/self/exe.
QString ProgramPath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString CurrentFolder()
{
    return QDir::currentPath();
}

QString SearchFile(const QString& fileName)
{
    if (fileName.isEmpty())
        return QString();
    // A name containing a slash is treated as a path from the current folder and is not searched
    // for on PATH.
    if (fileName.contains(QLatin1Char('/'))) {
        const QFileInfo info(fileName);
        return info.isFile() ? info.absoluteFilePath() : QString();
    }
    // Folders are tried in PATH order, and empty entries are skipped, so an empty entry never
    // stands for the current folder.
    const QStringList folders =
        QString::fromLocal8Bit(qgetenv("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& folder : folders) {
        const QFileInfo info(QDir(folder), fileName);
        if (info.isFile())
            return info.absoluteFilePath();
    }
    return QString();
}

QString FileNameNoExt(const QString& path, bool all)
{
    const QString name = NameOf(path);
    // A leading dot names a hidden file, not an extension.
    const qsizetype dot = all ? name.indexOf(QLatin1Char('.'), 1) : name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

QString ListFiles(const QString& pattern, bool withExtensions)
{
    // The list starts and ends with '|': two matches give "|a|b|", and no match gives "|".
    QString list = QStringLiteral("|");
    for (const QString& name : MatchingFiles(pattern)) {
        list += withExtensions ? name : FileNameNoExt(name, true);
        list += QLatin1Char('|');
    }
    return list;
}

QString FileDateText(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QString();
    return info.lastModified().toString(QStringLiteral("dd/MM/yyyy  HH:mm"));
}

bool WriteTextFile(const QString& path, const QByteArray& text)
{
    // QSaveFile writes to a temporary file and replaces the target on commit; the fallback writes
    // in place when no temporary file can be made there.
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A short write cancels, so the old file is left untouched.
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool CopyFile(const QString& source, const QString& target)
{
    const QByteArray src = QFile::encodeName(source);
    struct stat st
    {
    };
    // stat follows symbolic links, so a link to a regular file copies that file's contents;
    // anything else is refused.
    if (::stat(src.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;

    const QByteArray dst = QFile::encodeName(target);
    // The temporary file sits in the target's folder so the final rename stays on one file system.
    // The pid keeps parallel processes apart, and O_EXCL refuses a leftover file of the same name.
    const QByteArray temp = QFile::encodeName(FolderOf(target)) + ".keyfort-copy-" +
                            QByteArray::number(::getpid()) + "-" + QFile::encodeName(NameOf(target));
    Fd out(::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        TraceCopyError("Whandle", out.get(), target);
        return false;
    }
    Fd in(::open(src.constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        TraceCopyError("Rhandle", in.get(), source);
        out.reset();
        ::unlink(temp.constData());
        return false;
    }
    // The size and mode are read again from the file actually opened; the length check and the
    // permission copy below use them.
    if (::fstat(in.get(), &st) != 0) {
        out.reset();
        ::unlink(temp.constData());
        return false;
    }

    qint64 copied = 0;
    bool failed = false;
    QByteArray buffer(65536, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), size_t(buffer.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            failed = true;
            break;
        }
        if (got == 0)
            break;
        ssize_t done = 0;
        // A partial write continues from where it stopped. A write of zero bytes counts as a
        // failure so the loop cannot spin forever.
        while (done < got) {
            const ssize_t put = ::write(out.get(), buffer.constData() + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                failed = true;
                break;
            }
            done += put;
        }
        if (failed)
            break;
        copied += got;
    }
    // A source that changed size while we read is not a complete copy.
    failed = failed || copied != st.st_size;
    if (!failed) {
        // Only permission bits are copied (& 0777 drops setuid, setgid and sticky). fsync puts the
        // data on disk before the rename makes it visible.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::fchmod(out.get(), st.st_mode & 0777);
        failed = ::futimens(out.get(), times) != 0 || ::fsync(out.get()) != 0;
    }
    if (!failed)
        failed = ::close(out.release()) != 0;
    if (!failed)
        failed = ::rename(temp.constData(), dst.constData()) != 0;
    if (failed) {
        // After release(), out.get() is -1, so a close or rename failure is traced with -1.
        TraceCopyError("Whandle", out.get(), target);
        out.reset();
        ::unlink(temp.constData());
        return false;
    }
    return true;
}

QString WildcardTarget(const QString& foundName, const QString& target)
{
    QString pattern = NameOf(target);
    const bool endsInSlash = target.endsWith(QLatin1Char('/'));
    if (pattern.isEmpty())
        pattern = QStringLiteral("*.*");
    // Splits at the last dot, so "a.b.c" has base "a.b" and extension ".c".
    const auto split = [](const QString& name, QString& base, QString& ext) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        base = dot < 0 ? name : name.left(dot);
        ext = dot < 0 ? QString() : name.mid(dot);
    };
    QString foundBase, foundExt, patternBase, patternExt;
    split(foundName, foundBase, foundExt);
    split(pattern, patternBase, patternExt);
    if (pattern == QLatin1String("*.*"))
        return foundName;
    if (pattern.startsWith(QLatin1Char('*')))
        return foundBase + patternExt;
    if (pattern.endsWith(QLatin1Char('*')))
        return patternBase + foundExt;
    return endsInSlash ? QString() : pattern;
}

int CopyFiles(const QString& sourcePath, const QString& targetPath, bool forceFolders)
{
    const QString source = Unquote(sourcePath, false);
    QString target = Unquote(targetPath, false);
    // Without wildcards exactly one copy is made, and the result is 1 or 0.
    if (!source.contains(QLatin1Char('*')) && !target.contains(QLatin1Char('*'))) {
        const QString folder = FolderOf(target);
        if (forceFolders && !folder.isEmpty() && !QFileInfo::exists(folder))
            QDir().mkpath(folder);
        // When the target is an existing folder, the copy gets the source's name inside it.
        if (QFileInfo(target).isDir())
            target = AddBackslash(target, true) + NameOf(source);
        return CopyFile(source, target) ? 1 : 0;
    }
    // The added slash empties the target's name part, so WildcardTarget keeps each found name.
    if (QFileInfo(target).isDir())
        target = AddBackslash(target, true);
    const QString sourceFolder = FolderOf(source);
    const QString targetFolder = FolderOf(target);
    if (forceFolders && !targetFolder.isEmpty())
        QDir().mkpath(targetFolder);
    // Nothing is copied when the target folder does not exist, unless forceFolders created it
    // above.
    if (!targetFolder.isEmpty() && !QFileInfo(targetFolder).isDir())
        return 0;
    int count = 0;
    for (const QString& name : MatchingFiles(source)) {
        const QString targetName = WildcardTarget(name, target);
        if (targetName.isEmpty())
            continue;
        // The count includes only successful copies; a failed file is skipped and the loop goes on
        // with the next one.
        if (CopyFile(sourceFolder + name, targetFolder + targetName))
            ++count;
    }
    return count;
}

QString DriveRoot(const QString& path)
{
    if (path.isEmpty())
        return QString();
    // A relative path is resolved from the current folder, then climbs to the nearest existing
    // ancestor, so a path not yet created still maps to its mount point.
    QFileInfo info(QDir::cleanPath(QDir(CurrentFolder()).absoluteFilePath(path)));
    while (!info.exists() && !info.isRoot())
        info = QFileInfo(info.absolutePath());
    const QStorageInfo storage(info.absoluteFilePath());
    return storage.isValid() ? storage.rootPath() : QStringLiteral("/");
}

QString VolumeLabel(const QString& path)
{
    const QString root = DriveRoot(path);
    if (root.isEmpty())
        return QString();
    const QStorageInfo storage(root);
    return storage.isValid() ? storage.name().trimmed() : QString();
}

QByteArray ResourceText(const QString& name, const QString& type)
{
    // Reads the Qt resource ":/type/name"; the result is empty when it is missing.
    QFile file(QStringLiteral(":/%1/%2").arg(type, name));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QString OsVersionText()
{
    // os-release is read from /etc, or from /usr/lib when /etc has none.
    const QString osRelease = QFileInfo::exists(QStringLiteral("/etc/os-release"))
                                  ? QStringLiteral("/etc/os-release")
                                  : QStringLiteral("/usr/lib/os-release");
    QString name, version, codeName;
    QFile file(osRelease);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            const QString key = TextBefore(line, QStringLiteral("="), QString());
            const QString value = Unquote(TextAfter(line, QStringLiteral("=")), false);
            if (key == QLatin1String("NAME"))
                name = value;
            else if (key == QLatin1String("VERSION_ID"))
                version = value;
            else if (key == QLatin1String("VERSION_CODENAME"))
                codeName = value;
        }
    }
    struct utsname uts
    {
    };
    const bool haveUname = ::uname(&uts) == 0;
    const QString kernel = haveUname ? QString::fromLocal8Bit(uts.sysname) + QLatin1Char(' ') +
                                           QString::fromLocal8Bit(uts.release)
                                     : QString();
    // Without NAME, the kernel's sysname is used, and "Linux" when uname fails.
    if (name.isEmpty())
        name = haveUname ? QString::fromLocal8Bit(uts.sysname) : QStringLiteral("Linux");
    QStringList parts{name};
    if (!version.isEmpty())
        parts << version;
    if (!kernel.isEmpty())
        parts << kernel;
    // Parts are joined with two blanks, as in "Name  12  Linux 6.1.0 (codename)".
    QString text = parts.join(QLatin1String("  "));
    if (!codeName.isEmpty())
        text += QStringLiteral(" (%1)").arg(codeName);
    return text;
}

qint64 TotalPhysicalMemory(int unit)
{
    qint64 bytes = 0;
    QFile file(QStringLiteral("/proc/meminfo"));
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith("MemTotal:")) {
                // MemTotal is given in kB: "MemTotal: 16318480 kB" gives 16318480 × 1024 =
                // 16710123520 bytes.
                bytes = line.mid(9).trimmed().split(' ').value(0).toLongLong() * 1024;
                break;
            }
        }
    }
    if (bytes <= 0) {
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        const long pageSize = ::sysconf(_SC_PAGESIZE);
        if (pages > 0 && pageSize > 0)
            bytes = qint64(pages) * pageSize;
    }
    // Unit 1 returns KiB, 2 returns MiB, and any other value returns bytes.
    if (unit == 1)
        return bytes / 1024;
    if (unit == 2)
        return bytes / 1048576;
    return bytes;
}

bool ShellOpen(const QString& target)
{
    if (target.isEmpty())
        return false;
    const QUrl url = target.contains(QLatin1Char(':')) && !target.startsWith(QLatin1Char('/'))
                         ? QUrl(target)
                         : QUrl::fromLocalFile(target);
    return url.isValid() && QDesktopServices::openUrl(url);
}

} // namespace keyfort
