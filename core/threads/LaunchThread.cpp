/*
 * Holds the new thread on an event that both threads share until juce::Thread::launch has
 * returned, whatever its result.
 */
#include "core/threads/LaunchThread.h"

#include <memory>

namespace taiv
{

bool launchThread (std::function<void()> job)
{
    auto started = std::make_shared<juce::WaitableEvent> (true);

    const bool launched = juce::Thread::launch ([started, job = std::move (job)]
    {
        started->wait (-1);

        if (job)
            job();
    });

    started->signal();
    return launched;
}

} // namespace taiv
