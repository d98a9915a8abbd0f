/*
 * SystemClock returns one function-local SystemSteadyClock, which reads std::chrono::steady_clock
 * in milliseconds.
 */
#include "core/common/SteadyClock.h"

#include <algorithm>
#include <chrono>

namespace keyfort {

namespace {

class SystemSteadyClock final : public SteadyClock
{
public:
    qint64 NowMs() const override
    {
        using namespace std::chrono;
        // Clamped to at least 1, so the clock never reads 0 as SteadyClock promises;
        // steady_clock's epoch is unspecified.
        return std::max<qint64>(1,
                                duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
};

} // namespace

const SteadyClock& SystemClock()
{
    static const SystemSteadyClock clock;
    return clock;
}

} // namespace keyfort
