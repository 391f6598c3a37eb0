#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace scriptnode
{

/** Calls back synchronously, on the changing thread, for every change of the
    chosen properties of one tree, also when a value comes back to an earlier one
    (a range or a cached value must see each write). Reports the current values
    once when set up. */
class PropertyWatcher : private juce::ValueTree::Listener
{
public:
    using Callback = std::function<void (const juce::Identifier&, const juce::var&)>;

    PropertyWatcher() = default;
    ~PropertyWatcher() override { tree.removeListener (this); }

    void setCallback (juce::ValueTree treeToWatch, juce::Array<juce::Identifier> idsToWatch, Callback f,
                      bool reportNow = true)
    {
        tree.removeListener (this);
        tree = std::move (treeToWatch);
        ids = std::move (idsToWatch);
        callback = std::move (f);
        tree.addListener (this);

        if (callback && reportNow)
            for (auto& id : ids)
                callback (id, tree[id]);
    }

    const juce::ValueTree& getTree() const noexcept { return tree; }

    /** For writes that must not come back to the callback. */
    juce::ValueTree::Listener* getListener() noexcept { return this; }

private:
    void valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& id) override
    {
        if (t == tree && ids.contains (id) && callback)
            callback (id, tree[id]);
    }

    juce::ValueTree tree;
    juce::Array<juce::Identifier> ids;
    Callback callback;

    JUCE_DECLARE_NON_COPYABLE (PropertyWatcher)
};

} // namespace scriptnode
