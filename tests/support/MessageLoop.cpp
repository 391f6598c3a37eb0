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

    fireDueTimers();
    return delivered;
}

void fireDueTimers()
{
    juce::Timer::callPendingTimersSynchronously();
}

} // namespace taiv::test
