/*
 * Collects property changes of a value tree and delivers them later through the dispatcher. A
 * change is recorded under the lock and a tick is requested; the tick then empties the list one
 * record at a time.
 */
#include "ui/interface/AsyncValueTreePropertyListener.h"

namespace taiv
{

AsyncValueTreePropertyListener::AsyncValueTreePropertyListener (juce::ValueTree stateToListenTo, UpdateDispatcher* dispatcher)
    : state (stateToListenTo), asyncHandler (*this, dispatcher)
{
    pendingPropertyChanges.ensureStorageAllocated (reservedPendingChanges);
    state.addListener (this);
}

AsyncValueTreePropertyListener::~AsyncValueTreePropertyListener()
{
    // Unhooked from the tree first, so that a further change does not request a new tick after the
    // cancel.
    state.removeListener (this);
    asyncHandler.cancelPendingUpdate();
}

void AsyncValueTreePropertyListener::valueTreePropertyChanged (juce::ValueTree& v, const juce::Identifier& id)
{
    if (shouldIgnorePropertyChanges())
        return;

    {
        const juce::ScopedLock sl (pendingLock);

        // A record holds no value, so a second one for the same tree and property would add
        // nothing.
        for (const auto& c : pendingPropertyChanges)
            if (c.id == id && c.v == v)
                return;

        pendingPropertyChanges.add ({ v, id });
    }

    asyncHandler.triggerAsyncUpdate();
}

void AsyncValueTreePropertyListener::handlePendingChanges()
{
    for (;;)
    {
        PropertyChange next;

        {
            const juce::ScopedLock sl (pendingLock);

            if (pendingPropertyChanges.isEmpty())
                return;

            next = pendingPropertyChanges.removeAndReturn (0);
        }

        // Called with the lock released, so the callback may set properties itself; what that
        // records is delivered by this same loop.
        asyncValueTreePropertyChanged (next.v, next.id);
    }
}

int AsyncValueTreePropertyListener::getNumPendingChanges() const
{
    const juce::ScopedLock sl (pendingLock);
    return pendingPropertyChanges.size();
}

} // namespace taiv
