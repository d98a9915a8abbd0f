#include "platform/ProgramHandOver.h"

#include "platform/Exec.h"

namespace keyfort {

namespace {

constexpr int PollMs = 20;
// A script that has not handed over by then runs its program as a child, or
// waits for something; its own path stays the target.
constexpr qint64 WatchMs = 10000;

} // namespace

ProgramHandOver::ProgramHandOver(QObject* parent) : QObject(parent)
{
    m_timer.setInterval(PollMs);
    connect(&m_timer, &QTimer::timeout, this, &ProgramHandOver::Poll);
}

void ProgramHandOver::Watch(qint64 pid, const QString& program)
{
    Stop();
    if (pid <= 0 || !IsLauncherScript(program))
        return;
    m_pid = pid;
    m_age.start();
    m_timer.start();
    Poll();
}

void ProgramHandOver::Stop()
{
    m_timer.stop();
    m_pid = 0;
}

void ProgramHandOver::Poll()
{
    bool running = false;
    const QString program = HandedOverProgram(m_pid, &running);
    if (!program.isEmpty()) {
        Stop();
        Q_EMIT HandedOver(program);
    } else if (!running || m_age.elapsed() > WatchMs) {
        Stop();
    }
}

} // namespace keyfort
