#include "core/launch/FeedTarget.h"

#include <QThread>
#include <chrono>

namespace keyfort {

qint64 FeedTarget::TickCount()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void FeedTarget::Pause(int milliseconds)
{
    if (milliseconds > 0)
        QThread::msleep(static_cast<unsigned long>(milliseconds));
}

} // namespace keyfort
