/*
 * Times how long an armed entry stays active. Arming stores a deadline of now plus the period on
 * the injected clock, and a hook report the engine acted on moves the deadline forward again.
 * Expire disarms once the deadline is reached, and the owner restarts its timer from
 * MillisecondsLeft.
 */
#include "core/launch/ActivePeriod.h"

#include "core/common/Utils.h"

#include <algorithm>
#include <limits>

namespace keyfort {

ActivePeriod::ActivePeriod(CredentialEngine& engine, const SteadyClock& clock)
    : m_engine(engine), m_clock(clock)
{}

void ActivePeriod::SetPeriodSeconds(int seconds)
{
    m_seconds = seconds >= 1 ? seconds : DefaultSeconds;
}

void ActivePeriod::ArmEntry()
{
    m_engine.ArmEngine();
    m_active = true;
    // Multiplying as qint64 avoids int overflow; 300 s puts the deadline 300000 ms ahead.
    m_deadline = m_clock.NowMs() + qint64(m_seconds) * 1000;
}

void ActivePeriod::DisarmEntry()
{
    m_engine.DisarmEngine();
    m_active = false;
}

void ActivePeriod::Restart()
{
    m_active = true;
    m_deadline = m_clock.NowMs() + qint64(m_seconds) * 1000;
}

int ActivePeriod::MillisecondsLeft() const
{
    if (!m_active)
        return 0;
    const qint64 left = m_deadline - m_clock.NowMs();
    // The clamp makes an overdue deadline give 0 and keeps the value within an int timer interval.
    return static_cast<int>(std::clamp<qint64>(left, 0, std::numeric_limits<int>::max()));
}

bool ActivePeriod::Expire()
{
    if (!m_active || m_clock.NowMs() < m_deadline)
        return false;
    DisarmEntry();
    return true;
}

bool ActivePeriod::HandleMouseHookMessage(int message)
{
    const bool acted = m_engine.HandleMouseHookMessage(message);
    if (acted)
        Restart();
    return acted;
}

bool ActivePeriod::HandleKbdHookMessage(int message, const KbdHookRecord& record)
{
    const bool acted = m_engine.HandleKbdHookMessage(message, record);
    if (acted)
        Restart();
    return acted;
}

} // namespace keyfort
