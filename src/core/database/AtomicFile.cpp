#include "core/database/AtomicFile.h"

#include "core/common/KeyfortError.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keyfort {

namespace {

[[noreturn]] void Fail(const QString& action, const QString& path, const QString& reason)
{
    throw FileError(QStringLiteral("%1 \"%2\": %3").arg(action, path, reason).toStdString());
}

[[noreturn]] void Fail(const QString& action, const QString& path, int error)
{
    Fail(action, path, QString::fromLocal8Bit(std::strerror(error)));
}

// Closes a descriptor and removes the temporary file unless it was renamed.
class TemporaryFile
{
public:
    explicit TemporaryFile(QByteArray pattern) : m_path(std::move(pattern))
    {
        m_fd = ::mkostemp(m_path.data(), O_CLOEXEC);
        m_created = m_fd >= 0;
    }
    ~TemporaryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_created && !m_renamed)
            ::unlink(m_path.constData());
    }
    int fd() const { return m_fd; }
    const QByteArray& path() const { return m_path; }
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }
    void renamed() { m_renamed = true; }
    bool created() const { return m_created; }

private:
    QByteArray m_path;
    int m_fd = -1;
    bool m_created = false;
    bool m_renamed = false;
};

} // namespace

void SaveFileAtomically(const QString& path, QByteArrayView bytes)
{
    if (path.isEmpty())
        throw FileError("Cannot save the database: no file name");
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString resolved = info.symLinkTarget();
        if (!resolved.isEmpty())
            target = resolved;
    }
    const QString action = QStringLiteral("Cannot save the file");
    const QByteArray nativeTarget = QFile::encodeName(target);
    const QFileInfo targetInfo(target);
    const QByteArray folder = QFile::encodeName(targetInfo.absolutePath());
    const QByteArray pattern = folder + "/." + QFile::encodeName(targetInfo.fileName()) + ".XXXXXX";

    struct stat old
    {
    };
    const bool exists = ::stat(nativeTarget.constData(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode))
        Fail(action, path, EISDIR);

    TemporaryFile temp(pattern);
    if (!temp.created())
        Fail(action, path, errno);
    if (exists && ::fchmod(temp.fd(), old.st_mode & 07777) != 0)
        Fail(action, path, errno);

    const char* p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(temp.fd(), p, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            Fail(action, path, errno);
        }
        p += written;
        left -= written;
    }
    if (::fsync(temp.fd()) != 0)
        Fail(action, path, errno);
    if (!temp.close())
        Fail(action, path, errno);
    if (::rename(temp.path().constData(), nativeTarget.constData()) != 0)
        Fail(action, path, errno);
    temp.renamed();

    // Make the rename itself durable.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

QByteArray ReadWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("Cannot read the file"), path, file.errorString());
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        Fail(QStringLiteral("Cannot read the file"), path, file.errorString());
    return content;
}

} // namespace keyfort
