#pragma once

#include <functional>

namespace taiv::test
{

/** Delivers the messages already posted to the message thread, then fires
    every timer that is due; returns the number of messages delivered. Tests
    call this instead of sleeping. */
int pumpMessages();

/** Fires every timer whose interval has elapsed, without delivering messages. */
void fireDueTimers();

/** Pumps until the condition holds, for at most timeoutMs; returns whether
    it holds. Only for what runs at its own pace in real time (an X server,
    another process): everything of the test's own has a driven clock. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs);

/** Pumps for that many milliseconds of real time. */
void pumpFor (int milliseconds);

} // namespace taiv::test
