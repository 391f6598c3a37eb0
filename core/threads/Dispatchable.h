#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace taiv
{

/** Base of every object that work can be dispatched to from another thread.
    Queued work holds it only weakly: once the object is destroyed, its queued
    functions are dropped without a call. */
class Dispatchable
{
public:
    enum Status
    {
        Done = 0,        ///< the function has done its work
        NotExecuted,     ///< a queued job that has not run yet
        StopDispatching, ///< leave the rest of the queue for the next tick
        Cancelled        ///< removed without running
    };

    using Function = std::function<Status (Dispatchable*)>;

    Dispatchable()
    {
        // Made here so that a post from the audio thread never has to allocate it.
        masterReference.getSharedPointer (this);
    }

    virtual ~Dispatchable()
    {
        masterReference.clear();
    }

    JUCE_DECLARE_WEAK_REFERENCEABLE (Dispatchable)
};

} // namespace taiv
