/*
 * Registers on the parent or root of the watched tree and narrows the removals heard there to
 * those that concern the watched tree. setCallback drops an earlier registration and hands over to
 * setUp, at once or through a posted message. After that valueTreeChildRemoved calls back
 * directly, or by way of handleAsyncUpdate.
 */
#include "core/valuetree/RemoveListener.h"

namespace taiv::valuetree
{

RemoveListener::~RemoveListener()
{
    cancelPendingUpdate();
    listenedTree.removeListener (this);
    // Empties the weak references, so a set-up still queued finds null and does nothing.
    masterReference.clear();
}

void RemoveListener::setCallback (juce::ValueTree treeToWatch, AsyncMode newMode, bool shouldWatchAncestors,
                                  const Callback& newCallback)
{
    if (listenedTree.isValid())
        listenedTree.removeListener (this);
    else
        listenedTree = treeToWatch.getParent();

    if (listenedTree.isValid())
    {
        setUp (treeToWatch, newMode, shouldWatchAncestors, newCallback);
        return;
    }

    // Not in a document yet: try again once the caller has had a chance to add it.
    juce::WeakReference<RemoveListener> safeThis (this);

    juce::MessageManager::callAsync ([safeThis, treeToWatch, newMode, shouldWatchAncestors, newCallback]()
    {
        if (auto* l = safeThis.get())
            l->setUp (treeToWatch, newMode, shouldWatchAncestors, newCallback);
    });
}

void RemoveListener::setUp (const juce::ValueTree& treeToWatch, AsyncMode newMode, bool shouldWatchAncestors,
                            const Callback& newCallback)
{
    watchAncestors = shouldWatchAncestors;
    mode = newMode;
    watchedTree = treeToWatch;

    if (watchAncestors)
        listenedTree = treeToWatch.getRoot();
    else
        listenedTree = treeToWatch.getParent();

    listenedTree.addListener (this);
    callback = newCallback;
}

void RemoveListener::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& removed, int)
{
    if (watchAncestors)
    {
        // The removed branch is already cut from its parent but keeps its inner links, so the
        // watched tree still counts as a child of it.
        const bool removesWatched = removed == watchedTree || watchedTree.isAChildOf (removed);

        if (! removesWatched || ! parent.isAChildOf (listenedTree))
            return;
    }
    else if (parent != listenedTree || removed != watchedTree)
    {
        return;
    }

    if (mode == AsyncMode::Asynchronous)
        triggerAsyncUpdate();
    else
        callback (removed);
}

void RemoveListener::handleAsyncUpdate()
{
    // The callback takes a non-const reference; the copy keeps it from re-pointing watchedTree.
    auto t = watchedTree;
    callback (t);
}

} // namespace taiv::valuetree
