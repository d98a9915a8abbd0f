#pragma once

#include <QtGlobal>
#include <atomic>

namespace keyfort {

// A steady millisecond clock: it never goes back and never reads 0. Everything
// that times something (the active period of an armed entry, the tray and lock
// timing of the main window, the credential engine) reads one, so a test can
// hand them all a ManualClock.
class SteadyClock
{
public:
    virtual ~SteadyClock() = default;
    virtual qint64 NowMs() const = 0;
};

// The program's clock (std::chrono::steady_clock).
const SteadyClock& SystemClock();

// A clock that moves only when told; for tests. Safe to read from any thread.
class ManualClock final : public SteadyClock
{
public:
    explicit ManualClock(qint64 start = 1000000) : m_now(start) {}
    qint64 NowMs() const override { return m_now.load(); }
    void Set(qint64 milliseconds) { m_now.store(milliseconds); }
    void Advance(qint64 milliseconds) { m_now.fetch_add(milliseconds); }

private:
    std::atomic<qint64> m_now;
};

} // namespace keyfort
