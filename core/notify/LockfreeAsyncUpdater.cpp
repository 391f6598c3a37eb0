#include "core/notify/LockfreeAsyncUpdater.h"

namespace taiv
{

LockfreeAsyncUpdater::TimerPimpl::~TimerPimpl()
{
    dirty.exchange (false);
    stopTimer();
}

void LockfreeAsyncUpdater::TimerPimpl::timerCallback()
{
    // Cleared before the call, so a request made during it survives to a later tick.
    bool expected = true;

    if (dirty.compare_exchange_strong (expected, false))
        parent.handleAsyncUpdate();
}

LockfreeAsyncUpdater::LockfreeAsyncUpdater()
    : timer (*this)
{
    timer.startTimer (intervalMs);
}

LockfreeAsyncUpdater::~LockfreeAsyncUpdater()
{
    timer.dirty.exchange (false);
    timer.stopTimer();
}

void LockfreeAsyncUpdater::triggerAsyncUpdate() noexcept
{
    timer.dirty.exchange (true);
}

} // namespace taiv
