#pragma once

#include "core/valuetree/ValueTreeListenerBase.h"

#include <functional>

namespace taiv::valuetree
{

/** Tells when a watched tree leaves its document: removed from its parent, or
    (with ancestor watching) when one of its ancestors is removed. A tree not yet
    in a document is set up later on the message thread; a listener destroyed
    before then is never set up. Takes no lock of its own. */
class RemoveListener : public Base
{
public:
    using Callback = std::function<void (juce::ValueTree&)>;

    RemoveListener() = default;
    ~RemoveListener() override;

    void setCallback (juce::ValueTree treeToWatch, AsyncMode newMode, bool shouldWatchAncestors,
                      const Callback& newCallback);

    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& removed, int index) override;
    void handleAsyncUpdate() override;

    const juce::ValueTree& getListenedTree() const noexcept { return listenedTree; }
    const juce::ValueTree& getWatchedTree() const noexcept { return watchedTree; }

private:
    void setUp (const juce::ValueTree& treeToWatch, AsyncMode newMode, bool shouldWatchAncestors,
                const Callback& newCallback);

    bool watchAncestors = false;
    Callback callback;
    juce::ValueTree listenedTree;
    juce::ValueTree watchedTree;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RemoveListener)
};

} // namespace taiv::valuetree
