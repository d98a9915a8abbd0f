#include "core/launch/FeedTarget.h"

#include "core/common/Utils.h"

#include <QThread>

namespace keyfort {

qint64 FeedTarget::TickCount()
{
    return keyfort::TickCount();
}

void FeedTarget::Pause(int milliseconds)
{
    if (milliseconds > 0)
        QThread::msleep(static_cast<unsigned long>(milliseconds));
}

} // namespace keyfort
