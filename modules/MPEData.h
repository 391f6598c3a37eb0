#pragma once

#include "core/ControlledObject.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "core/threads/Dispatchable.h"
#include "core/threads/ListenerCalls.h"
#include "modules/Processor.h"

namespace taiv
{

/** The controller-wide MPE state: MPE mode and the connected MPE gesture
    modulators, stored as "MPEData". A restore rebuilds the connections on the
    sample-loading thread through the kill-state handler; listeners hear about
    changes on the message thread (mode switches and missing connections on
    the calling thread). The connection list is guarded by its own lock, so
    that the message thread may read it while a rebuild runs; the audio thread
    never touches it. */
class MidiControllerAutomationHandler::MPEData : public ControlledObject,
                                                 public RestorableObject,
                                                 public Dispatchable
{
public:
    enum EventType
    {
        MpeModeChanged = 0,
        MpeModulatorAdded,
        MpeModulatorRemoved,
        MpeDataReloaded
    };

    class Listener
    {
    public:
        virtual ~Listener() { masterReference.clear(); }

        virtual void onMpeModeChanged (bool /*isEnabled*/) {}
        virtual void onMpeModulatorConnection (Processor* /*modulator*/, bool /*isConnected*/) {}
        virtual void onMpeDataReloaded() {}
        virtual void onMpeConnectionMissing() {}

        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** What the MPE data needs of an MPE gesture modulator: the modulator
        module implements it beside its module base and is told about its own
        connection through the listener calls. */
    class Modulator : public Listener
    {
    public:
        /** Puts its default value and smoothing back into its voice states. */
        virtual void resetToDefaultValues() = 0;
    };

    explicit MPEData (MainControllerBase* mc);
    ~MPEData() override;

    /** "MPEData" with "Enabled" and one child per live connection. */
    juce::ValueTree exportAsValueTree() const override;

    /** Any thread: keeps the tree and rebuilds from it on the sample-loading
        thread (at once when the kill-state handler allows). */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** Disconnects and bypasses every connected modulator and resets every
        MPE modulator of the tree; the mode stays. */
    void clear();

    /** What a state or preset without "MPEData" does: clear, mode off without
        the mode-change call, and the mode told asynchronously. */
    void reset();

    /** Queues controller 74 = 64 and a centred pitch bend on channel 1 into
        the keyboard state, then tells the listeners when the mode changed. */
    void setMpeMode (bool shouldBeOn);
    bool isMpeEnabled() const noexcept { return mpeEnabled.load(); }

    /** A module that is no MPE modulator is ignored; a connected one stays once. */
    void addConnection (Processor* modulator, juce::NotificationType n = juce::sendNotification);

    /** Null removes the entries of modulators already gone. */
    void removeConnection (Processor* modulator);

    bool isConnected (const Processor* modulator) const;
    int getNumConnections() const;

    /** The connected module at this place of the list (null when gone or out of range). */
    Processor* getConnectedModulator (int index) const;

    /** The ids of the tree's MPE modulators that are not connected, in tree order. */
    juce::StringArray getListOfUnconnectedModulators (bool prettyNames) const;

    /** "MPE" dropped, a blank before a capital that follows a non-capital. */
    static juce::String getPrettyName (const juce::String& id);

    /** Posts a notification for the listeners to the message thread. */
    void sendAsyncNotificationMessage (Processor* modulator, EventType type);

    void addListener (Listener* l);
    void removeListener (Listener* l);

    static Modulator* asMpeModulator (Processor* p) { return dynamic_cast<Modulator*> (p); }

private:
    /** Watches the connected modulators for deletion. */
    struct Data : public Processor::DeleteListener
    {
        explicit Data (MPEData& o) : owner (o) {}

        void moduleDeleted (Processor* deleted) override;
        void rebuildChildList (bool) override {}

        MPEData& owner;
        juce::Array<juce::WeakReference<Processor>> modulators;
    };

    void rebuild (const juce::ValueTree& tree);

    template <typename F>
    void callListeners (F&& f);

    juce::ValueTree storedTree;
    std::atomic<bool> mpeEnabled { false };
    Data connections { *this };
    mutable juce::CriticalSection connectionLock;
    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;
    ListenerCalls calls;

    JUCE_DECLARE_NON_COPYABLE (MPEData)
};

} // namespace taiv
