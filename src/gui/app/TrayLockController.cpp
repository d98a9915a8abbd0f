/*
 * Tracks two things for hiding and locking the window: a single-shot-free timer whose timeout
 * emits minimizeDue, and the moment the window went out of sight. RestartMinimizeTimer reads its
 * delay from the options each time. PasswordDue compares the out-of-sight time with another
 * option, using an injectable clock.
 */
#include "gui/app/TrayLockController.h"

#include "core/common/SteadyClock.h"
#include "platform/Options.h"

#include <QTimer>
#include <limits>

namespace keyfort {

TrayLockController::TrayLockController(QObject* parent)
    : QObject(parent), m_minimizeTimer(new QTimer(this)), m_clock(&SystemClock())
{
    m_minimizeTimer->setObjectName(QStringLiteral("MinimizeToTrayTimer"));
    // 60 s is used only until RestartMinimizeTimer sets the interval from the options.
    m_minimizeTimer->setInterval(60000);
    connect(m_minimizeTimer, &QTimer::timeout, this, &TrayLockController::minimizeDue);
}

void TrayLockController::RestartMinimizeTimer()
{
    const int seconds = GetMinimizeToTrayAfter();
    m_minimizeTimer->stop();
    if (seconds > 0) {
        // The option is in seconds, and QTimer takes an int of milliseconds. For example,
        // 3,000,000 s is 3e9 ms, which is clamped to 2147483647. A value of 0 or less leaves the
        // timer stopped.
        m_minimizeTimer->setInterval(qMin<qint64>(qint64(seconds) * 1000, std::numeric_limits<int>::max()));
        m_minimizeTimer->start();
    }
}

void TrayLockController::StopMinimizeTimer()
{
    m_minimizeTimer->stop();
}

bool TrayLockController::MinimizeTimerActive() const
{
    return m_minimizeTimer->isActive();
}

int TrayLockController::MinimizeTimerInterval() const
{
    return m_minimizeTimer->interval();
}

void TrayLockController::WentOutOfSight()
{
    // The system clock never reads 0, which means "in sight".
    m_outOfSightAt = m_clock->NowMs();
    StopMinimizeTimer();
}

bool TrayLockController::PasswordDue() const
{
    // 0 means the window never went out of sight.
    if (m_outOfSightAt == 0)
        return false;
    const qint64 seconds = GetQueryPasswordOnRestoreAfter();
    // For example, hidden at 10,000 ms with a 30 s option, the password is due only once the clock
    // reads more than 40,000 ms.
    return m_outOfSightAt + seconds * 1000 < m_clock->NowMs();
}

} // namespace keyfort
