/*
 * Wraps a timer so that suspending stops it but keeps its interval, with -1 meaning not started.
 */
#include "core/threads/SuspendableTimer.h"

namespace taiv
{

SuspendableTimer::SuspendableTimer()
    : internal (*this)
{
}

SuspendableTimer::~SuspendableTimer()
{
    internal.stopTimer();
}

void SuspendableTimer::startTimer (int intervalMs)
{
    // Kept even while suspended: startTimer (30) then takes effect on resuming.
    interval = intervalMs;

    if (! suspended)
        internal.startTimer (intervalMs);
}

void SuspendableTimer::stopTimer()
{
    interval = -1;
    internal.stopTimer();
}

void SuspendableTimer::suspendTimer (bool shouldBeSuspended)
{
    if (suspended == shouldBeSuspended)
        return;

    suspended = shouldBeSuspended;

    if (suspended)
        internal.stopTimer();
    else if (interval != -1)
        internal.startTimer (interval);
}

} // namespace taiv
