#pragma once

// The system calls of a save, made to fail the way a real disk fails: hand one
// to SaveOptions::ops or to a TQMemIniFile, then check that nothing was lost.

#include "core/database/AtomicFile.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace keyfort::test {

enum class SaveFault
{
    None,
    ShortWrites, // every write takes at most 7 bytes (a save must still complete)
    WriteStops,  // a write takes nothing, as a disk that is full without saying so
    DiskFull,    // ENOSPC once 64 bytes are written
    SyncFails,   // fsync reports EIO
    LinkFails,   // the unnamed file cannot be given a name (EIO)
    RenameFails, // the rename over the old file fails (EIO)
    NoUnnamed,   // the file system has no unnamed files: a named temporary is used
    NoUnnamedAndRenameFails,
    KilledWriting, // the process is killed (SIGKILL) in the middle of writing
    NoUnnamedAndKilledWriting,
};

class FailingFileOps : public FileOps
{
public:
    explicit FailingFileOps(SaveFault fault) : m_fault(fault) {}

    int OpenUnnamed(const QByteArray& folder) override
    {
        if (m_fault == SaveFault::NoUnnamed || m_fault == SaveFault::NoUnnamedAndRenameFails ||
            m_fault == SaveFault::NoUnnamedAndKilledWriting) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return FileOps::OpenUnnamed(folder);
    }
    ssize_t Write(int fd, const char* data, size_t size) override
    {
        switch (m_fault) {
        case SaveFault::ShortWrites:
            return FileOps::Write(fd, data, std::min<size_t>(size, 7));
        case SaveFault::WriteStops:
            if (m_written > 0)
                return 0;
            return Count(FileOps::Write(fd, data, std::min<size_t>(size, 16)));
        case SaveFault::DiskFull:
            if (m_written >= 64) {
                errno = ENOSPC;
                return -1;
            }
            return Count(FileOps::Write(fd, data, std::min<size_t>(size, 64 - m_written)));
        case SaveFault::KilledWriting:
        case SaveFault::NoUnnamedAndKilledWriting:
            if (m_written > 0)
                ::kill(::getpid(), SIGKILL);
            return Count(FileOps::Write(fd, data, std::min<size_t>(size, 16)));
        default:
            return FileOps::Write(fd, data, size);
        }
    }
    int Sync(int fd) override
    {
        if (m_fault == SaveFault::SyncFails) {
            errno = EIO;
            return -1;
        }
        return FileOps::Sync(fd);
    }
    int Link(int fd, const QByteArray& path) override
    {
        if (m_fault == SaveFault::LinkFails) {
            errno = EIO;
            return -1;
        }
        return FileOps::Link(fd, path);
    }
    int Rename(const QByteArray& from, const QByteArray& to) override
    {
        if (m_fault == SaveFault::RenameFails || m_fault == SaveFault::NoUnnamedAndRenameFails) {
            errno = EIO;
            return -1;
        }
        return FileOps::Rename(from, to);
    }

private:
    ssize_t Count(ssize_t written)
    {
        if (written > 0)
            m_written += static_cast<size_t>(written);
        return written;
    }

    SaveFault m_fault;
    size_t m_written = 0;
};

} // namespace keyfort::test
