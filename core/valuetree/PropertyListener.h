#pragma once

#include "core/valuetree/ValueTreeListenerBase.h"

#include <atomic>
#include <functional>

namespace taiv::valuetree
{

/** Watches chosen properties of one tree (not of its children). A change to a
    value equal to the last accepted one is dropped; there is one last value for
    the whole listener. Setting it up reports the current state by mode. */
class PropertyListener : public Base
{
public:
    using Callback = std::function<void (juce::Identifier, juce::var)>;

    PropertyListener() = default;
    ~PropertyListener() override;

    /** The id that stands for a burst of changes in the coalesced mode. */
    static const juce::Identifier& getCoalescedId();

    /** Watches those ids of that tree; may be called again to re-target. */
    void setCallback (juce::ValueTree treeToWatch, const juce::Array<juce::Identifier>& idsToWatch,
                      AsyncMode newMode, const Callback& newCallback);

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& id) override;
    void handleAsyncUpdate() override;

    const juce::ValueTree& getTree() const noexcept { return tree; }

private:
    Callback callback;
    juce::ValueTree tree;
    juce::Array<juce::Identifier> ids;
    juce::Array<juce::Identifier> pending;
    juce::var lastValue;
    std::atomic<juce::Thread::ThreadID> deliveringThread { nullptr };
};

/** Watches chosen properties of a tree and of every tree below it, reporting
    the tree that changed. Reports nothing at set-up; the coalesced mode ignores
    changes. */
class RecursivePropertyListener : public Base
{
public:
    using Callback = std::function<void (juce::ValueTree, juce::Identifier)>;

    RecursivePropertyListener() = default;
    ~RecursivePropertyListener() override;

    void setCallback (juce::ValueTree treeToWatch, const juce::Array<juce::Identifier>& idsToWatch,
                      AsyncMode newMode, const Callback& newCallback);

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& id) override;
    void handleAsyncUpdate() override;

private:
    juce::ValueTree tree;
    Callback callback;
    juce::Array<juce::Identifier> ids;
    juce::Array<std::pair<juce::ValueTree, juce::Identifier>> pending;
    std::atomic<juce::Thread::ThreadID> deliveringThread { nullptr };
};

} // namespace taiv::valuetree
