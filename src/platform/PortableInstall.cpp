/*
 * Copies the running program, its documents and, if wanted, a database into a target folder, and
 * adds a marker file, an icon, launchers and an "autorun.inf" at the drive's root. PrepareTarget
 * checks the target's real path against the running copy's folder and the drive root, then opens
 * the root and the target as descriptors kept in m_rootFd and m_targetFd. Every file placed in the
 * target or the root is written relative to one of those descriptors, through WriteIntoFolder: a
 * temporary made with O_EXCL and O_NOFOLLOW is filled, synced and renamed over the final name.
 * While PrepareTarget has not succeeded the descriptors stay -1, and the writing steps fail or do
 * nothing; m_error holds the user's text for the last failed step.
 */
#include "platform/PortableInstall.h"

#include "core/common/DebugTrace.h"
#include "core/common/IniText.h"
#include "core/common/Utils.h"
#include "platform/Exec.h"
#include "platform/Fd.h"
#include "platform/Files.h"
#include "platform/InputMonitor.h"
#include "platform/Links.h"
#include "platform/ProgramFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keyfort {
namespace {

// With O_DIRECTORY, O_NOFOLLOW makes the open fail on a symbolic link instead of entering the
// folder it points to; O_CLOEXEC keeps the descriptor out of started programs.
constexpr int OpenFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

void Trace(const char* what, const QString& path)
{
    TraceLine(QByteArray("PortableInstall --- ") + what + " " + LastErrorText().toUtf8() + " " +
              QFile::encodeName(path));
}

// Names checked here end up as single lines in launchers and "autorun.inf", so either line-break
// character would start a line of its own.
bool HasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// The path with the part that exists resolved through links, so that two
// spellings of one folder compare equal.
QString ResolvedPath(const QString& path)
{
    QString existing = QDir::cleanPath(path);
    QString rest;
    // Walks up to the nearest existing ancestor: for "/media/stick/new/sub" with only
    // "/media/stick" present, rest becomes "/new/sub" and existing "/media/stick"; the canonical
    // root plus rest is returned. "/" ends the loop.
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/")) {
        rest.prepend(QLatin1Char('/') + QFileInfo(existing).fileName());
        existing = QFileInfo(existing).absolutePath();
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    // When canonicalFilePath fails and returns empty, the unresolved spelling is used.
    return QDir::cleanPath((canonical.isEmpty() ? existing : canonical) + rest);
}

bool IsSameOrInside(const QString& path, const QString& folder)
{
    // The separator is required, so "/media/stick2" is not inside "/media/stick"; the root "/"
    // contains every absolute path.
    return path == folder ||
           path.startsWith(folder == QLatin1String("/") ? folder : folder + QLatin1Char('/'));
}

// The folder name below an open folder, opened without following a link. A
// missing one is made when create is set; so is one where a link of that name
// stood, which is removed: the link is never followed. -1 when it cannot be
// opened or made.
int OpenFolderBelow(int parent, const QByteArray& name, bool create)
{
    int fd = ::openat(parent, name.constData(), OpenFolderFlags);
    if (fd >= 0 || !create)
        return fd;
    // Any error other than "missing" (such as a link refused by O_NOFOLLOW) is accepted only when
    // the entry is a symbolic link, which is unlinked; a regular file of that name gives -1.
    if (errno != ENOENT) {
        struct stat st
        {
        };
        if (::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode) ||
            ::unlinkat(parent, name.constData(), 0) != 0)
            return -1;
    }
    // EEXIST is tolerated when another process made the folder meanwhile; the reopen still refuses
    // a link.
    if (::mkdirat(parent, name.constData(), 0755) != 0 && errno != EEXIST)
        return -1;
    fd = ::openat(parent, name.constData(), OpenFolderFlags);
    return fd;
}

// Where the bytes of a file come from: an open file or a text.
struct Content
{
    int fd = -1;
    // Used when fd is -1; the view does not own the bytes, which must outlive the write.
    QByteArrayView bytes;
};

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as failure, so the loop cannot spin without progress.
        if (put <= 0)
            return false;
        data += put;
        size -= size_t(put);
    }
    return true;
}

// Copies the content into a new temporary beside name in the folder and
// renames it over name: a link of that name is replaced, not followed, and a
// failure leaves what was there. times: the source's, or null to leave them.
bool WriteIntoFolder(int folder, const QByteArray& name, const Content& content, mode_t mode,
                     const struct timespec* times)
{
    // Starting with a dot and holding the process id keeps the temporary apart from the real file
    // and from other running installs.
    const QByteArray temp = ".keyfort-install-" + QByteArray::number(::getpid()) + "-" + name;
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    // Mode 0600 while incomplete; the final mode is set once the content is in.
    Fd out(::openat(folder, temp.constData(), flags, 0600));
    if (out.get() < 0 && errno == EEXIST) {
        // Left by an earlier run of ours that ended half way.
        ::unlinkat(folder, temp.constData(), 0);
        out.reset(::openat(folder, temp.constData(), flags, 0600));
    }
    if (out.get() < 0)
        return false;

    bool ok = true;
    if (content.fd >= 0) {
        struct stat st
        {
        };
        ok = ::fstat(content.fd, &st) == 0;
        off_t copied = 0;
        // The source is copied in 64 KiB blocks; EINTR retries the read, any other error or a
        // failed write ends the loop with ok false.
        QByteArray buffer(65536, Qt::Uninitialized);
        while (ok) {
            const ssize_t got = ::read(content.fd, buffer.data(), size_t(buffer.size()));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                ok = got == 0;
                break;
            }
            ok = WriteAll(out.get(), buffer.constData(), size_t(got));
            copied += got;
        }
        // A source that changed size while we read is not a complete copy.
        ok = ok && copied == st.st_size;
    } else {
        ok = WriteAll(out.get(), content.bytes.data(), size_t(content.bytes.size()));
    }
    // Media without permissions (FAT) refuse the mode: the copy is still whole.
    ::fchmod(out.get(), mode);
    // Times are set after the last write, which would otherwise change the modification time; a
    // failure of futimens is ignored.
    if (ok && times)
        ::futimens(out.get(), times);
    // Synced before the rename so the name never points at data not yet on the medium.
    ok = ok && ::fsync(out.get()) == 0;
    // The descriptor is closed even after an earlier failure, and a failing close also fails the
    // copy.
    ok = ::close(out.release()) == 0 && ok;
    ok = ok && ::renameat(folder, temp.constData(), folder, name.constData()) == 0;
    if (!ok) {
        // errno is saved around the clean-up unlink so the caller's trace reports the original
        // error.
        const int error = errno;
        ::unlinkat(folder, temp.constData(), 0);
        errno = error;
    }
    return ok;
}

// The folder of a path below the target, made where missing; -1 when it
// cannot be.
int OpenRelativeFolder(int top, const QString& relative)
{
    // Works on a duplicate so the caller's descriptor stays open when current is replaced or
    // closed.
    Fd current(::fcntl(top, F_DUPFD_CLOEXEC, 0));
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // ".." is refused so the walk cannot climb out of top; a failed step also stops here. "."
        // and empty parts leave the folder unchanged, so "" or "." returns top's duplicate.
        if (current.get() < 0 || part == QLatin1String(".."))
            return -1;
        current.reset(OpenFolderBelow(current.get(), QFile::encodeName(part), true));
    }
    return current.release();
}

// The real path of an open folder, as the kernel names it.
QString RealPathOf(int fd)
{
    // Linux names each open descriptor under /proc/self/fd as a link to its folder; empty when
    // that link cannot be read.
    return QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
}

QString ShortcutSafe(QString name)
{
    // A label such as "A/B" would put a path separator into the launcher's name; it becomes "A-B".
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return name.trimmed();
}

} // namespace

PortableSources PortableSources::OfRunningProgram()
{
    PortableSources sources;
    sources.programFolder = ProgramFolder();
    sources.program = QDir(sources.programFolder).filePath(QStringLiteral("keyfort"));
    sources.inputMonitorLibrary = InputMonitorLibrary();
    sources.cli = QDir(sources.programFolder).filePath(QStringLiteral("keyfort-cli"));
    sources.manual = FileBesideProgram(QStringLiteral("Keyfort_Manual.pdf"));
    sources.quickStart = FileBesideProgram(QStringLiteral("QuickStart"));
    sources.help = FileBesideProgram(QStringLiteral("HELP"));
    // The icon is carried as bytes from the resources, not as a file path.
    sources.icon = ResourceText(QStringLiteral("keyfort.svg"), QStringLiteral("icons"));
    return sources;
}

QByteArray AutoPlayText(const QString& relativeFolder)
{
    if (HasLineBreak(relativeFolder))
        return {};
    QString dir = relativeFolder;
    dir.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // For "keyfort/port" the text is
    // "[autorun]\r\nopen=keyfort\port\keyfort\r\nicon=keyfort\port\keyfort,1\r\nAction=Open
    // Keyfort\r\n"; at the root ("") open becomes "\keyfort".
    return (QStringLiteral("[autorun]\r\nopen=") + dir + QStringLiteral("\\keyfort\r\nicon=") + dir +
            QStringLiteral("\\keyfort,1\r\nAction=") + QLatin1String(PortableInstall::AutoPlayAction) +
            QStringLiteral("\r\n"))
        .toUtf8();
}

PortableInstall::PortableInstall(QString target, PortableSources sources, DriveSources drives)
    : m_target(QDir::cleanPath(target)), m_sources(std::move(sources)), m_drives(std::move(drives))
{}

PortableInstall::~PortableInstall()
{
    Fd closeTarget(m_targetFd);
    Fd closeRoot(m_rootFd);
}

bool PortableInstall::PrepareTarget()
{
    m_error.clear();
    // The folder's name goes into launchers and "autorun.inf", one entry a line.
    if (HasLineBreak(m_target)) {
        m_error = QStringLiteral("The target directory must not contain a line break: ") + m_target;
        return false;
    }
    // Both sides are resolved, so a link spelling of the program folder is also caught.
    if (IsSameOrInside(ResolvedPath(m_target), ResolvedPath(m_sources.programFolder))) {
        m_error =
            QStringLiteral("The target directory must lie outside the folder of the running Keyfort: ") +
            m_target;
        return false;
    }

    const QList<RemovableDrive> drives = DetectRemovableDrives(m_drives);
    const RemovableDrive* drive = DriveOfPath(drives, m_target);
    m_onRemovable = drive != nullptr;
    // Without a removable drive, the root comes from DriveRoot of the target.
    m_driveRoot = drive ? QDir::cleanPath(drive->mountPoint) : keyfort::DriveRoot(m_target);
    m_driveLabel = drive ? DriveDisplayName(*drive) : QString();

    // A link on the stick must not lead the copy (or the database) elsewhere.
    const QString realRoot = ResolvedPath(m_driveRoot);
    m_realTarget = ResolvedPath(m_target);
    if (!IsSameOrInside(m_realTarget, realRoot)) {
        m_error = QStringLiteral("The target directory must lie on the drive ") + m_driveRoot +
                  QStringLiteral(": ") + m_target;
        return false;
    }

    // Only the root is opened by path; the target is then reached component by component from it,
    // with missing folders made and links in its place replaced.
    Fd root(::open(QFile::encodeName(realRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Fd target(root.get() < 0 ? -1
                             : OpenRelativeFolder(root.get(), QDir(realRoot).relativeFilePath(m_realTarget)));
    if (target.get() < 0) {
        Trace("mkdir", m_target);
        m_error = QStringLiteral("Unable to create directory: ") + m_target;
        return false;
    }
    // Checks again on the folders actually opened, as the kernel names them, since the path checks
    // above were done before opening.
    if (!IsSameOrInside(RealPathOf(target.get()), RealPathOf(root.get()))) {
        m_error = QStringLiteral("The target directory must lie on the drive ") + m_driveRoot +
                  QStringLiteral(": ") + m_target;
        return false;
    }
    // Kernel spelling, so WriteAutoPlay's relative path matches RealPathOf(m_rootFd).
    m_realTarget = RealPathOf(target.get());
    // The exchanged-out descriptors of an earlier successful call are closed when these holders
    // leave scope.
    Fd closeTarget(std::exchange(m_targetFd, target.release()));
    Fd closeRoot(std::exchange(m_rootFd, root.release()));
    return true;
}

bool PortableInstall::CopyNamed(const QString& source, const QString& name, int mode)
{
    m_error.clear();
    const QString shown = AddBackslash(m_target, true) + name;
    if (m_targetFd < 0) {
        m_error = QStringLiteral("Unable to copy the file: ") + shown;
        return false;
    }
    const QByteArray encoded = QFile::encodeName(name);
    Fd in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    struct stat from
    {
    };
    // Only a regular file counts as a source; from is read from the open descriptor, so it
    // describes the file being copied.
    const bool readable = in.get() >= 0 && ::fstat(in.get(), &from) == 0 && S_ISREG(from.st_mode);

    struct stat existing
    {
    };
    if (::fstatat(m_targetFd, encoded.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        // Already in place: copying a file onto itself would destroy it.
        if (readable && existing.st_dev == from.st_dev && existing.st_ino == from.st_ino)
            return true;
        // A folder cannot be replaced by the rename, and replacing any entry needs write and
        // search permission on the target folder.
        if (S_ISDIR(existing.st_mode) || ::faccessat(m_targetFd, ".", W_OK | X_OK, 0) != 0) {
            m_error = QStringLiteral("Unable to delete the file: ") + shown;
            return false;
        }
    }
    const struct timespec times[2] = {from.st_atim, from.st_mtim};
    if (!readable || !WriteIntoFolder(m_targetFd, encoded, {in.get(), {}},
                                      mode_t(mode < 0 ? from.st_mode & 0777 : mode), times)) {
        Trace("copy", shown);
        m_error = QStringLiteral("Unable to copy the file: ") + shown;
        return false;
    }
    return true;
}

bool PortableInstall::CopyProgram()
{
    return CopyNamed(m_sources.program, QStringLiteral("keyfort"), -1);
}

bool PortableInstall::CopyInputMonitorLibrary()
{
    return CopyNamed(m_sources.inputMonitorLibrary, QStringLiteral("libkeyfort-inputmonitor.so"), -1);
}

bool PortableInstall::CopyCli()
{
    return CopyNamed(m_sources.cli, QStringLiteral("keyfort-cli"), -1);
}

bool PortableInstall::CopyManual()
{
    return CopyNamed(m_sources.manual, QStringLiteral("Keyfort_Manual.pdf"), -1);
}

bool PortableInstall::WriteMarker(const QString& databaseName)
{
    QByteArray text = "# Keyfort portable installation: its database lives in this folder.\n";
    if (!databaseName.isEmpty())
        text += "Database=" + databaseName.toUtf8() + '\n';
    if (m_targetFd >= 0 &&
        WriteIntoFolder(m_targetFd, QByteArray(PortableMarkerName), {-1, text}, 0644, nullptr)) {
        m_error.clear();
        return true;
    }
    m_error = QStringLiteral("Unable to copy the file: ") + AddBackslash(m_target, true) +
              QLatin1String(PortableMarkerName);
    return false;
}

bool PortableInstall::WriteIcon()
{
    // Fails without setting m_error, also when there are no icon bytes.
    return m_targetFd >= 0 && !m_sources.icon.isEmpty() &&
           WriteIntoFolder(m_targetFd, "keyfort.svg", {-1, m_sources.icon}, 0644, nullptr);
}

void PortableInstall::CopyDocuments()
{
    if (m_targetFd < 0)
        return;
    const struct
    {
        QString source;
        QString folder;
        QStringList patterns;
    } parts[] = {{m_sources.quickStart, QStringLiteral("QuickStart"), {QStringLiteral("*.pdf")}},
                 {m_sources.help, QStringLiteral("HELP"), {}}};
    for (const auto& part : parts) {
        if (part.source.isEmpty() || !QFileInfo(part.source).isDir())
            continue;
        QDirIterator it(part.source, part.patterns, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // For help at "/opt/k/HELP" and the file "/opt/k/HELP/en/index.html", relative is
            // "HELP/en/index.html", "HELP/en" is opened or made below the target, and "index.html"
            // is written there.
            const QString relative =
                part.folder + QLatin1Char('/') + QDir(part.source).relativeFilePath(file);
            const QString folder = QFileInfo(relative).path();
            Fd into(OpenRelativeFolder(m_targetFd, folder));
            Fd in(::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC));
            struct stat from
            {
            };
            const bool ok = into.get() >= 0 && in.get() >= 0 && ::fstat(in.get(), &from) == 0;
            const struct timespec times[2] = {from.st_atim, from.st_mtim};
            // A failure is only traced; the loop goes on with the next file.
            if (!ok || !WriteIntoFolder(into.get(), QFile::encodeName(QFileInfo(relative).fileName()),
                                        {in.get(), {}}, from.st_mode & 0777, times))
                Trace("not copied", QDir(m_target).filePath(relative));
        }
    }
}

bool PortableInstall::CopyDatabase(const QString& databasePath)
{
    const QString name = QFileInfo(databasePath).fileName();
    // Mode 0600 whatever the source had.
    if (!CopyNamed(databasePath, name, 0600))
        return false;
    // The marker's own result is not checked, and m_error is cleared, so only a failed database
    // copy fails this step.
    WriteMarker(name); // the copy opens this database first
    m_error.clear();
    return true;
}

QString PortableInstall::DriveName() const
{
    // A removable drive gives its display name; the system's root gives the host name; otherwise
    // the volume label, or the mount folder's name when there is no label.
    if (m_onRemovable)
        return m_driveLabel;
    if (m_driveRoot == QLatin1String("/"))
        return QSysInfo::machineHostName();
    const QString label = VolumeLabel(m_target);
    return label.isEmpty() ? QFileInfo(m_driveRoot).fileName() : label;
}

QString PortableInstall::CreateShortcut(int folderKind) const
{
    const QString program = QDir(m_target).filePath(QStringLiteral("keyfort"));
    const QString icon = QDir(m_target).filePath(QStringLiteral("keyfort.svg"));
    QString target = program;
    QString arguments;
    // FAT sticks are mounted with execute permission only for Windows programs:
    // the launcher then starts the copy through its program loader.
    const QString loader = ProgramInterpreter(program);
    if (!QFileInfo(program).isExecutable() && !loader.isEmpty()) {
        target = loader;
        // The program path goes quoted as the loader's argument, each quote in it turned into
        // three: a"b becomes "a"""b".
        arguments = QLatin1Char('"') + QString(program).replace(QLatin1Char('"'), QStringLiteral("\"\"\"")) +
                    QLatin1Char('"');
    }
    // The launcher is named "Keyfort (name)" and starts in the target; the icon is given only when
    // it was written.
    return CreateLink(folderKind, QString(), false,
                      QStringLiteral("Keyfort (") + ShortcutSafe(DriveName()) + QLatin1Char(')'), target,
                      arguments, m_target, QFileInfo::exists(icon) ? icon : QString(), 0, 1, 0);
}

QString PortableInstall::ExistingAutoPlayAction() const
{
    if (m_rootFd < 0)
        return {};
    // O_NOFOLLOW makes a link there fail to open, so it reads as no file.
    Fd in(::openat(m_rootFd, "autorun.inf", O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st
    {
    };
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    // Such a file is a few lines; a larger one is read in part.
    QByteArray text(qsizetype(std::min<off_t>(st.st_size, 65536)), Qt::Uninitialized);
    // One read of at most 64 KiB; a short read or a read error leaves only that part (or nothing)
    // to parse.
    const ssize_t got = ::read(in.get(), text.data(), size_t(text.size()));
    text.resize(got < 0 ? 0 : got);
    return IniText(text)
        .ReadString(QStringLiteral("autorun"), QStringLiteral("Action"), QString())
        .left(10240);
}

bool PortableInstall::WriteAutoPlay()
{
    if (m_rootFd < 0)
        return false;
    // The root as its target means relative "."; cleared to "", it becomes a root entry in
    // AutoPlayText.
    QString relative = QDir(RealPathOf(m_rootFd)).relativeFilePath(m_realTarget);
    if (relative == QLatin1String("."))
        relative.clear();
    const QByteArray text = AutoPlayText(relative);
    // An empty text (a line break in the folder) fails without writing.
    return !text.isEmpty() && WriteIntoFolder(m_rootFd, "autorun.inf", {-1, text}, 0644, nullptr);
}

} // namespace keyfort
