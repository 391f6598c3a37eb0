#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

namespace taiv::valuetree
{

/** How a value-tree listener delivers a change. */
enum class AsyncMode : int
{
    Off = 0,      ///< nothing is delivered (a listener whose callback is not set yet)
    Synchronous,  ///< at once, on the thread that changed the tree
    Asynchronous, ///< queued, one callback per queued entry on the message thread
    Coalesced     ///< collapsed into one queued entry, delivered on the message thread
};

/** Base of the listeners that watch one value tree through a handle of their
    own. Changes may come from any thread; queued deliveries run on the message
    thread under `lock`. Destroy on the message thread (or while no delivery of
    it can run): cancelling the update does not wait for a running handler. */
class Base : public juce::ValueTree::Listener,
             public juce::AsyncUpdater
{
public:
    Base() = default;
    ~Base() override = default;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}
    void valueTreeRedirected (juce::ValueTree&) override {}

    void handleAsyncUpdate() override = 0;

    AsyncMode getMode() const noexcept { return mode; }

protected:
    /** Guards the pending list of the concrete listener. */
    juce::CriticalSection lock;

    /** Written only by setCallback. */
    AsyncMode mode = AsyncMode::Off;

private:
    JUCE_DECLARE_NON_COPYABLE (Base)
    JUCE_DECLARE_NON_MOVEABLE (Base)
};

} // namespace taiv::valuetree
