/*
 * Reports children joining or leaving a watched juce::ValueTree to one callback, either at once on
 * the thread making the change or later from an async update. setCallback() registers on the tree
 * and first reports what is already there; after that the tree's own notifications drive the
 * reports. Queued changes gather in `pending` under `lock`, and handleAsyncUpdate() takes them out
 * and delivers them. The recursive variant narrows this to changes under parents of chosen types.
 */
#include "core/valuetree/ChildListener.h"

namespace taiv::valuetree
{

ChildListener::~ChildListener()
{
    // A queued update must not reach handleAsyncUpdate() once the members it reads are gone.
    cancelPendingUpdate();
    tree.removeListener (this);
}

void ChildListener::setCallback (juce::ValueTree treeToWatch, AsyncMode newMode, const Callback& newCallback)
{
    // JUCE keeps listeners with the ValueTree handle they were added to, so this one leaves before
    // `tree` is given another tree.
    if (tree.isValid())
        tree.removeListener (this);

    mode = newMode;
    tree = std::move (treeToWatch);
    tree.addListener (this);
    callback = newCallback;

    // Runs last because a synchronous report calls `callback` straight away. The call is virtual,
    // so a subclass chooses its own starting report.
    sendAddMessageForAllChildren();
}

// The caller holds `lock`. A child can be queued once as added and once as removed, since both the
// child and the direction must match to count as a repeat.
void ChildListener::appendUnlessPending (const juce::ValueTree& child, bool wasAdded)
{
    for (const auto& c : pending)
        if (c.wasAdded == wasAdded && c.child == child)
            return;

    pending.add ({ child, wasAdded });
}

void ChildListener::sendAddMessageForAllChildren()
{
    switch (mode)
    {
        case AsyncMode::Synchronous:
        {
            IterationProtector protector (tree);

            // The children present when the report starts.
            juce::Array<juce::ValueTree> children;

            for (auto c : tree)
                children.add (c);

            for (auto& c : children)
                callback (c, true);

            break;
        }
        case AsyncMode::Asynchronous:
        {
            const juce::ScopedLock sl (lock);
            // The fresh report covers the children present now, so changes queued earlier are
            // dropped.
            pending.clearQuick();

            for (auto c : tree)
                appendUnlessPending (c, true);

            triggerAsyncUpdate();
            break;
        }
        case AsyncMode::Coalesced:
        {
            const juce::ScopedLock sl (lock);
            pending.clearQuick();
            // The tree itself as an entry stands for all its children; handleAsyncUpdate() expands
            // it at delivery, so it names the children present then.
            pending.add ({ tree, true });
            triggerAsyncUpdate();
            break;
        }
        case AsyncMode::Off:
            break;
    }
}

void ChildListener::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // JUCE also tells a tree's listeners about changes deeper down; without watchDescendants only
    // direct children pass.
    if (! callback || (parent != tree && ! watchDescendants))
        return;

    switch (mode)
    {
        case AsyncMode::Synchronous:
            lastParent = parent;
            callback (child, true);
            break;
        case AsyncMode::Asynchronous:
        case AsyncMode::Coalesced:
        {
            // A callback's own change is not heard again.
            if (deliveringThread.load() == juce::Thread::getCurrentThreadId())
                break;

            const juce::ScopedLock sl (lock);

            if (mode == AsyncMode::Coalesced)
                pending.add ({ tree, true });
            else
                appendUnlessPending (child, true);

            triggerAsyncUpdate();
            break;
        }
        case AsyncMode::Off:
            break;
    }
}

void ChildListener::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index)
{
    if (! callback || (parent != tree && ! watchDescendants))
        return;

    switch (mode)
    {
        case AsyncMode::Synchronous:
            // Both are set before the callback, which can't ask the child: it has already left its
            // parent.
            lastIndex = index;
            lastParent = parent;
            callback (child, false);
            break;
        case AsyncMode::Asynchronous:
        case AsyncMode::Coalesced:
        {
            // Only removals made by the delivering thread are ignored; another thread's are still
            // queued.
            if (deliveringThread.load() == juce::Thread::getCurrentThreadId())
                break;

            const juce::ScopedLock sl (lock);
            appendUnlessPending (child, false);
            triggerAsyncUpdate();
            break;
        }
        case AsyncMode::Off:
            break;
    }
}

void ChildListener::handleAsyncUpdate()
{
    // Only the changes present now are delivered, with the lock let go: a
    // callback may take locks that a thread changing the tree holds as it
    // comes here to add its change, which the next update delivers.
    juce::Array<ChildChange> toDeliver;

    {
        const juce::ScopedLock sl (lock);
        toDeliver.swapWith (pending);
    }

    // The previous value is kept so that a delivery nested inside a callback leaves the outer one
    // still marked when it ends.
    const auto outerDelivery = deliveringThread.exchange (juce::Thread::getCurrentThreadId());

    for (const auto& change : toDeliver)
    {
        // With three children in the tree, one such entry makes three calls.
        if (change.child == tree)
        {
            for (int c = 0; c < tree.getNumChildren(); ++c)
                callback (tree.getChild (c), change.wasAdded);
        }
        else
        {
            callback (change.child, change.wasAdded);
        }
    }

    deliveringThread.store (outerDelivery);
}

//==============================================================================
RecursiveTypedChildListener::RecursiveTypedChildListener()
{
    // The base class would otherwise drop changes below the tree's direct children before they are
    // reported.
    watchDescendants = true;
}

RecursiveTypedChildListener::~RecursiveTypedChildListener()
{
    types.clear();
}

void RecursiveTypedChildListener::setTypeToWatch (const juce::Identifier& type)
{
    types = { type };
}

void RecursiveTypedChildListener::setTypesToWatch (const juce::Array<juce::Identifier>& newTypes)
{
    types = newTypes;
}

// The parent's type decides, not the child's: watching type A, a B added to an A is reported, an A
// added to a B is not.
bool RecursiveTypedChildListener::isWatchedParent (const juce::ValueTree& parent) const
{
    return types.contains (parent.isValid() ? parent.getType() : juce::Identifier());
}

void RecursiveTypedChildListener::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (isWatchedParent (parent))
        ChildListener::valueTreeChildAdded (parent, child);
}

void RecursiveTypedChildListener::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index)
{
    if (isWatchedParent (parent))
        ChildListener::valueTreeChildRemoved (parent, child, index);
}

void RecursiveTypedChildListener::reportTypedTrees (const juce::ValueTree& t)
{
    lastParent = t.getParent();
    // A starting report has no removal index.
    lastIndex = -1;

    if (types.contains (t.getType()))
        callback (t, true);

    for (int i = 0; i < t.getNumChildren(); ++i)
        reportTypedTrees (t.getChild (i));
}

void RecursiveTypedChildListener::sendAddMessageForAllChildren()
{
    // Queued modes take the base report, which lists the tree's direct children without consulting
    // `types`.
    if (mode != AsyncMode::Synchronous)
    {
        ChildListener::sendAddMessageForAllChildren();
        return;
    }

    IterationProtector protector (tree);
    reportTypedTrees (tree);
}

//==============================================================================
IterationProtector::IterationProtector (juce::ValueTree treeToProtect)
    : tree (std::move (treeToProtect))
{
    tree.addListener (this);
}

IterationProtector::~IterationProtector()
{
    tree.removeListener (this);
}

} // namespace taiv::valuetree
