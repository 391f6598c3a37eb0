#include "core/valuetree/PropertyListener.h"

namespace taiv::valuetree
{

namespace
{
template <typename ListenerType>
void attach (ListenerType& listener, juce::ValueTree& tree, juce::ValueTree newTree,
             juce::Array<juce::Identifier>& ids, const juce::Array<juce::Identifier>& newIds)
{
    if (tree.isValid())
        tree.removeListener (&listener);

    tree = std::move (newTree);
    tree.addListener (&listener);

    if (&ids != &newIds)
        ids = newIds;
}
} // namespace

//==============================================================================
const juce::Identifier& PropertyListener::getCoalescedId()
{
    // The spelling is the one stored callbacks already look for.
    static const juce::Identifier id ("Coallescated");
    return id;
}

PropertyListener::~PropertyListener()
{
    cancelPendingUpdate();
    tree.removeListener (this);
}

void PropertyListener::setCallback (juce::ValueTree treeToWatch, const juce::Array<juce::Identifier>& idsToWatch,
                                    AsyncMode newMode, const Callback& newCallback)
{
    attach (*this, tree, std::move (treeToWatch), ids, idsToWatch);
    callback = newCallback;
    mode = newMode;

    switch (mode)
    {
        case AsyncMode::Coalesced:
        {
            const juce::ScopedLock sl (lock);
            pending.clearQuick();
            pending.add (getCoalescedId());
            triggerAsyncUpdate();
            break;
        }
        case AsyncMode::Asynchronous:
        {
            const juce::ScopedLock sl (lock);
            pending.clearQuick();
            pending.addArray (ids);
            triggerAsyncUpdate();
            break;
        }
        case AsyncMode::Synchronous:
            for (const auto& id : ids)
                callback (id, tree[id]);
            break;
        case AsyncMode::Off:
            break;
    }
}

void PropertyListener::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& id)
{
    if (changedTree != tree || ! ids.contains (id))
        return;

    auto newValue = tree[id];

    // JUCE counts an empty var equal to 0, "" and false, so before any value
    // was accepted the first change to one of those would be lost.
    const bool firstValue = lastValue.isVoid() && ! newValue.isVoid();

    if (! firstValue && newValue == lastValue)
        return;

    lastValue = newValue;

    switch (mode)
    {
        case AsyncMode::Synchronous:
            callback (id, newValue);
            break;
        case AsyncMode::Asynchronous:
        case AsyncMode::Coalesced:
        {
            // A callback's own change is not heard again.
            if (deliveringThread.load() == juce::Thread::getCurrentThreadId())
                break;

            const juce::ScopedLock sl (lock);
            pending.addIfNotAlreadyThere (mode == AsyncMode::Coalesced ? getCoalescedId() : id);
            triggerAsyncUpdate();
            break;
        }
        case AsyncMode::Off:
            break;
    }
}

void PropertyListener::handleAsyncUpdate()
{
    // Only the entries present now are delivered, with the lock let go: a
    // callback may take locks that a thread changing the tree holds as it
    // comes here to add its entry, which the next update delivers.
    juce::Array<juce::Identifier> toDeliver;

    {
        const juce::ScopedLock sl (lock);
        toDeliver.swapWith (pending);
    }

    const auto outerDelivery = deliveringThread.exchange (juce::Thread::getCurrentThreadId());

    for (const auto& id : toDeliver)
        callback (id, tree[id]);

    deliveringThread.store (outerDelivery);
}

//==============================================================================
RecursivePropertyListener::~RecursivePropertyListener()
{
    cancelPendingUpdate();
    tree.removeListener (this);
}

void RecursivePropertyListener::setCallback (juce::ValueTree treeToWatch, const juce::Array<juce::Identifier>& idsToWatch,
                                             AsyncMode newMode, const Callback& newCallback)
{
    attach (*this, tree, std::move (treeToWatch), ids, idsToWatch);
    callback = newCallback;
    mode = newMode;
}

void RecursivePropertyListener::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& id)
{
    if (ids.isEmpty() || ! ids.contains (id))
        return;

    switch (mode)
    {
        case AsyncMode::Synchronous:
            callback (changedTree, id);
            break;
        case AsyncMode::Asynchronous:
        {
            // A callback's own change is not heard again.
            if (deliveringThread.load() == juce::Thread::getCurrentThreadId())
                break;

            const juce::ScopedLock sl (lock);
            pending.add ({ changedTree, id });
            triggerAsyncUpdate();
            break;
        }
        case AsyncMode::Coalesced:
        case AsyncMode::Off:
            break;
    }
}

void RecursivePropertyListener::handleAsyncUpdate()
{
    // With the lock let go, as above.
    juce::Array<std::pair<juce::ValueTree, juce::Identifier>> toDeliver;

    {
        const juce::ScopedLock sl (lock);
        toDeliver.swapWith (pending);
    }

    const auto outerDelivery = deliveringThread.exchange (juce::Thread::getCurrentThreadId());

    for (const auto& p : toDeliver)
        callback (p.first, p.second);

    deliveringThread.store (outerDelivery);
}

} // namespace taiv::valuetree
