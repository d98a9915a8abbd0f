#include "platform/ProcessTreeWatch.h"

#include "platform/Process.h"

namespace keyfort {

namespace {

// Often enough that a double click right after the target closed finds the
// entry disarmed; a look at /proc costs a few milliseconds.
constexpr int PollMs = 250;

} // namespace

ProcessTreeWatch::ProcessTreeWatch(QObject* parent) : QObject(parent)
{
    m_timer.setInterval(PollMs);
    connect(&m_timer, &QTimer::timeout, this, &ProcessTreeWatch::Poll);
}

void ProcessTreeWatch::Watch(qint64 root, qint64 session, qint64 rootStart)
{
    Stop();
    if (root <= 0)
        return;
    m_root = root;
    m_session = session;
    m_rootStart = rootStart;
    m_timer.start();
}

void ProcessTreeWatch::Stop()
{
    m_timer.stop();
    m_root = 0;
    m_session = 0;
    m_rootStart = 0;
}

void ProcessTreeWatch::Poll()
{
    if (ProcessTreeRuns(m_root, m_session, m_rootStart))
        return;
    const qint64 root = m_root;
    Stop();
    Q_EMIT TreeEnded(root);
}

} // namespace keyfort
