#pragma once

namespace taiv::test
{

/** Delivers the messages already posted to the message thread, then fires
    every timer that is due; returns the number of messages delivered. Tests
    call this instead of sleeping. */
int pumpMessages();

/** Fires every timer whose interval has elapsed, without delivering messages. */
void fireDueTimers();

} // namespace taiv::test
