#pragma once

#include "core/valuetree/ValueTreeListenerBase.h"

#include <atomic>
#include <functional>

namespace taiv::valuetree
{

/** Reports children added to or removed from one tree (or, with
    setWatchDescendants, from any tree below it), and starts by reporting the
    children already there. The callback gets the child and true for an
    addition. Queued modes deliver on the message thread under `lock`. */
class ChildListener : public Base
{
public:
    using Callback = std::function<void (juce::ValueTree, bool)>;

    ChildListener() = default;
    ~ChildListener() override;

    /** Moves the registration to the tree and reports its children by mode. */
    void setCallback (juce::ValueTree treeToWatch, AsyncMode newMode, const Callback& newCallback);

    void setWatchDescendants (bool shouldWatchDescendants) noexcept { watchDescendants = shouldWatchDescendants; }

    /** Reports every existing child as added, by mode. */
    virtual void sendAddMessageForAllChildren();

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void handleAsyncUpdate() override;

    /** The parent of the change being delivered synchronously. */
    const juce::ValueTree& getLastParent() const noexcept { return lastParent; }

    /** Where the child of a synchronously delivered removal was taken from. */
    int getLastIndex() const noexcept { return lastIndex; }

    const juce::ValueTree& getTree() const noexcept { return tree; }

protected:
    struct ChildChange
    {
        juce::ValueTree child;
        bool wasAdded = false;
    };

    void appendUnlessPending (const juce::ValueTree& child, bool wasAdded);

    bool watchDescendants = false;
    juce::Array<ChildChange> pending;
    std::atomic<juce::Thread::ThreadID> deliveringThread { nullptr };
    juce::ValueTree tree;
    Callback callback;
    juce::ValueTree lastParent;
    int lastIndex = 0;
};

/** Reports children added to or removed from trees of chosen types anywhere
    below the watched tree. Its synchronous starting report names the trees of
    those types themselves (the watched tree included). */
class RecursiveTypedChildListener : public ChildListener
{
public:
    RecursiveTypedChildListener();
    ~RecursiveTypedChildListener() override;

    void setTypeToWatch (const juce::Identifier& type);
    void setTypesToWatch (const juce::Array<juce::Identifier>& newTypes);

    void sendAddMessageForAllChildren() override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;

private:
    bool isWatchedParent (const juce::ValueTree& parent) const;
    void reportTypedTrees (const juce::ValueTree& t);

    juce::Array<juce::Identifier> types;
};

/** Stays registered on a tree while its children are walked, so the walk is
    told of changes made during it. Lives on the stack of that walk only. */
class IterationProtector : public Base
{
public:
    explicit IterationProtector (juce::ValueTree treeToProtect);
    ~IterationProtector() override;

    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void handleAsyncUpdate() override {}

private:
    juce::ValueTree tree;
};

} // namespace taiv::valuetree
