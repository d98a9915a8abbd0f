/*
 * Gives Pause a default that sleeps the caller, skipping non-positive waits.
 */
#include "core/launch/FeedTarget.h"

#include <QThread>

namespace keyfort {

void FeedTarget::Pause(int milliseconds)
{
    if (milliseconds > 0)
        QThread::msleep(static_cast<unsigned long>(milliseconds));
}

} // namespace keyfort
