#pragma once

// A listening socket on the trace channel's path in the test's private runtime
// folder, standing in for keyfort-trace: collects the lines written meanwhile.

#include "core/common/DebugTrace.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace keyfort::test {

class TraceMonitor
{
public:
    TraceMonitor()
    {
        m_path = QFile::encodeName(DebugTraceSocketPath());
        ::unlink(m_path.constData());
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, m_path.constData(), static_cast<size_t>(m_path.size()));
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    }
    ~TraceMonitor()
    {
        ::close(m_fd);
        ::unlink(m_path.constData());
    }
    TraceMonitor(const TraceMonitor&) = delete;
    TraceMonitor& operator=(const TraceMonitor&) = delete;

    bool bound() const { return m_bound; }

    // Whole lines received so far, without their line break.
    QList<QByteArray> lines()
    {
        char buf[1024];
        ssize_t n;
        while ((n = ::recv(m_fd, buf, sizeof buf, 0)) >= 0)
            m_pending.append(buf, n);
        qsizetype end;
        while ((end = m_pending.indexOf("\r\n")) >= 0) {
            m_lines.append(m_pending.left(end));
            m_pending.remove(0, end + 2);
        }
        return m_lines;
    }

private:
    int m_fd = -1;
    bool m_bound = false;
    QByteArray m_path;
    QByteArray m_pending;
    QList<QByteArray> m_lines;
};

} // namespace keyfort::test
