#pragma once

#include "core/notify/UpdateDispatcher.h"

#include <juce_data_structures/juce_data_structures.h>

namespace taiv
{

/** Turns the property notifications of one tree, heard on any thread, into one
    deferred call per changed (tree, property) on the message thread, at the
    dispatcher's next tick. The value is read when the call runs, so a burst of
    changes to one property arrives once, with its newest value. The pending
    list has its own lock, held only to add or take one record. */
class AsyncValueTreePropertyListener : public juce::ValueTree::Listener
{
public:
    static constexpr int reservedPendingChanges = 1024;

    AsyncValueTreePropertyListener (juce::ValueTree stateToListenTo, UpdateDispatcher* dispatcher);
    ~AsyncValueTreePropertyListener() override;

    /** Any thread: records the change once and asks the dispatcher for a tick. */
    void valueTreePropertyChanged (juce::ValueTree& v, const juce::Identifier& id) final;

    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

    /** Message thread, once per pending record, first in first out. */
    virtual void asyncValueTreePropertyChanged (juce::ValueTree& v, const juce::Identifier& id) = 0;

    /** Delivers what is pending now, as the dispatcher's tick would. */
    void handlePendingChanges();

    int getNumPendingChanges() const;
    const juce::ValueTree& getListenedTree() const noexcept { return state; }

protected:
    /** Changes heard while this returns true are not recorded (silent stores). */
    virtual bool shouldIgnorePropertyChanges() const { return false; }

    juce::ValueTree state;

private:
    struct AsyncHandler : public UpdateDispatcher::Listener
    {
        AsyncHandler (AsyncValueTreePropertyListener& o, UpdateDispatcher* d) : UpdateDispatcher::Listener (d), owner (o) {}
        void handleAsyncUpdate() override { owner.handlePendingChanges(); }
        AsyncValueTreePropertyListener& owner;
    };

    struct PropertyChange
    {
        juce::ValueTree v;
        juce::Identifier id;
    };

    AsyncHandler asyncHandler;
    juce::CriticalSection pendingLock;
    juce::Array<PropertyChange> pendingPropertyChanges;

    JUCE_DECLARE_NON_COPYABLE (AsyncValueTreePropertyListener)
};

} // namespace taiv
