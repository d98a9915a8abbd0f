#pragma once

#include <QObject>

class QTimer;

namespace keyfort {

class SteadyClock;

// When the main window goes to the tray and when it asks for the password
// again: the minimize-to-tray timer (the option "minimize after" seconds of no
// use) and the time since the window went out of sight (the option "ask for the
// password on restore after"). The window does the hiding and the asking.
class TrayLockController : public QObject
{
    Q_OBJECT

public:
    explicit TrayLockController(QObject* parent);

    // Tests put a ManualClock in place.
    void SetClock(const SteadyClock& clock) { m_clock = &clock; }

    // The timer counts again from now (stopped when the option is 0).
    void RestartMinimizeTimer();
    void StopMinimizeTimer();
    bool MinimizeTimerActive() const;
    int MinimizeTimerInterval() const;

    // The window went out of sight (tray, iconic, or a start in the tray).
    void WentOutOfSight();
    // The user proved to know the password again.
    void PasswordConfirmed() { m_outOfSightAt = 0; }
    // Out of sight for longer than the option allows.
    bool PasswordDue() const;
    // A restore must ask for the password: never unlocked, or out of sight too long.
    bool MustAskOnRestore(bool unlocked) const { return !unlocked || PasswordDue(); }
    // When the window went out of sight, in clock milliseconds (0: in sight or unlocked since).
    qint64 OutOfSightAt() const { return m_outOfSightAt; }

    // Hides and shows through the tray, counted for the tests of the tray.
    void CountToggle() { ++m_toggles; }
    int Toggles() const { return m_toggles; }

Q_SIGNALS:
    // The window was not used for the option's time.
    void minimizeDue();

private:
    QTimer* m_minimizeTimer;
    const SteadyClock* m_clock;
    qint64 m_outOfSightAt = 0;
    int m_toggles = 0;
};

} // namespace keyfort
