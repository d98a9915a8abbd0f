#pragma once

#include "core/common/SteadyClock.h"
#include "core/launch/KeyfortHooker.h"

namespace keyfort {

// The active period of an armed entry: after "EntryIsActiveFor" seconds without
// use, the entry is disarmed. The main window drives it with its single-shot
// ResetToZeroTimer:
//   arm:      period.ArmEntry();  ResetToZeroTimer->start(period.MillisecondsLeft());
//   report:   if (period.HandleMouseHookMessage(m)) { ResetToZeroTimer->start(period.MillisecondsLeft()); ...
//   } timeout:  if (period.Expire()) RedrawSelection = true; else
//   ResetToZeroTimer->start(period.MillisecondsLeft());
class ActivePeriod
{
public:
    static constexpr int DefaultSeconds = 300;

    explicit ActivePeriod(CredentialEngine& engine, const SteadyClock& clock = SystemClock());

    // "EntryIsActiveFor" in seconds; a value below 1 (not one the options
    // offer) means the default, so that an entry never expires at once.
    void SetPeriodSeconds(int seconds);
    int PeriodSeconds() const { return m_seconds; }

    // Arms the engine at the entry's first field; the period counts from now.
    void ArmEntry();
    // Disarms the engine and ends the period.
    void DisarmEntry();
    // The period counts again from now, without arming (after a use of the
    // entry, which may have armed it again, and after the options dialog).
    void Restart();

    bool IsActive() const { return m_active; }
    // Time left of the period (0 when over or disarmed): the timer's interval.
    int MillisecondsLeft() const;
    // Disarms the entry when its period is over; true when that happened.
    bool Expire();

    // A mouse report for the engine; when it acted, the period counts again.
    bool HandleMouseHookMessage(int message);
    bool HandleKbdHookMessage(int message, const KbdHookRecord& record);

private:
    CredentialEngine& m_engine;
    const SteadyClock& m_clock;
    int m_seconds = DefaultSeconds;
    bool m_active = false;
    qint64 m_deadline = 0;
};

} // namespace keyfort
