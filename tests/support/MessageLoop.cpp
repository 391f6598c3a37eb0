/*
 * Runs the JUCE message queue and timers by hand on the message thread: pumpFor waits through
 * pumpUntil, which repeats pumpMessages, which ends in fireDueTimers.
 */
#include "tests/support/MessageLoop.h"

#include <juce_events/juce_events.h>

namespace juce
{
    // Defined by JUCE's message loop on each platform, not declared in a header.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace taiv::test
{

int pumpMessages()
{
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());

    int delivered = 0;

    while (juce::dispatchNextMessageOnSystemQueue (true))
        ++delivered;

    // After the queue is empty, so a message that a timer's callback posts waits for the next
    // pump.
    fireDueTimers();
    return delivered;
}

void fireDueTimers()
{
    juce::Timer::callPendingTimersSynchronously();
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (juce::Time::getMillisecondCounter() < deadline)
    {
        pumpMessages();

        if (condition())
            return true;

        // Nothing signals this temporary event, so it is a plain 10 ms pause.
        juce::WaitableEvent().wait (10);
    }

    // One last look: with a timeout of 0 the loop never runs.
    return condition();
}

void pumpFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    pumpUntil ([end] { return juce::Time::getMillisecondCounter() >= end; }, milliseconds + 1000);
}

} // namespace taiv::test
