#pragma once

#include "core/threads/ListenerCalls.h"
#include "core/threads/ReadWriteSpinLock.h"

#include <juce_data_structures/juce_data_structures.h>

namespace taiv
{

class MainControllerBase;
class Processor;

/** The eight macro slots of the root chain and their "macro_controls" tree.
    Each slot holds a value 0 .. 127 and drives its connected module parameters
    (or custom automation slots) through their own ranges. Values may be set
    from any thread, the audio thread included: that path only try-reads the
    slot lock, never allocates and notifies through the pooled updater. Slot
    and connection lists change under the write lock; what they drop is
    deleted after the lock is released. */
class MacroControlBroadcaster
{
public:
    static constexpr int numMacros = 8;

    /** Told when a connection is made (synchronously) or removed (on the
        message thread, or synchronously when its module is destroyed). */
    class MacroConnectionListener
    {
    public:
        virtual ~MacroConnectionListener() { masterReference.clear(); }
        virtual void onMacroConnectionChanged (int macroIndex, Processor* p, int parameterIndex, bool wasAdded) = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (MacroConnectionListener)
    };

    /** One connection of a slot to a module parameter or custom automation slot. */
    struct MacroControlledParameterData
    {
        /** Any thread: maps the normalised macro value into the range and sets
            the target. Skips a target that no longer exists. */
        void setValue (MainControllerBase* mc, double normalisedValue) const;

        Processor* getProcessor() const;

        juce::String processorId;
        int parameterIndex = -1;
        juce::String parameterName;
        juce::WeakReference<Processor> processor;
        juce::NormalisableRange<double> fullRange, range;
        bool inverted = false;
        bool readOnly = true;
        bool customAutomation = false;
    };

    /** One slot: a value 0 .. 127 with its name, MIDI controller (-1 = none)
        and connections. */
    class MacroControlData
    {
    public:
        MacroControlData (MacroControlBroadcaster& owner, int index);

        int getNumParameters() const noexcept { return parameters.size(); }
        MacroControlledParameterData* getParameter (int index) const noexcept { return parameters[index]; }

        /** Removes one connection; its listeners hear it on the message thread
            while the broadcaster and the module still exist. */
        void removeParameter (int index);

        /** The first connection with that parameter name (and module, when given). */
        void removeParameterByName (const juce::String& name, Processor* p = nullptr);

        /** Every connection to the module (null: to a module already gone); the
            listeners are told at once, on this thread. */
        void removeConnectionsOf (Processor* p);

        int macroIndex;
        juce::String name;
        float value = 0.0f;
        int midiController = -1;

    private:
        friend class MacroControlBroadcaster;

        MacroControlBroadcaster& owner;
        juce::OwnedArray<MacroControlledParameterData> parameters;

        JUCE_DECLARE_NON_COPYABLE (MacroControlData)
    };

    /** The owner is the module whose subtree the connections may name; it sends
        the change messages of the slots. */
    explicit MacroControlBroadcaster (Processor* owner);
    virtual ~MacroControlBroadcaster();

    /** Null for an index outside 0 .. 7. */
    MacroControlData* getMacroControlData (int macroIndex);
    const MacroControlData* getMacroControlData (int macroIndex) const;

    /** Any thread: stores the value and drives every connection of the slot
        with value / 127. Notification 1 or 3 posts the owner's pooled change
        message. A value set while another thread replaces the slots is
        dropped: that load sets every slot afterwards. */
    void setMacroControl (int macroIndex, float value, juce::NotificationType n);

    /** Connects a parameter of the module with that id to a slot, moving it
        from any other slot that held it. A module id that names nothing, a
        slot index outside 0 .. 7 or a parameter index that names no parameter
        change nothing and return false. */
    bool addControlledParameter (int macroIndex, const juce::String& processorId, int parameterIndex,
                                 const juce::String& parameterName, juce::NormalisableRange<double> range);

    /** Copies of a slot's connections, read under the slot lock; empty for an
        index outside 0 .. 7. Not for the audio thread. */
    juce::Array<MacroControlledParameterData> getConnections (int macroIndex) const;

    /** Edits the first connection of the slot to that module parameter in place,
        under the write side of the slot lock, so that a macro applied on the
        audio thread never reads half an edit. False when there is none. */
    bool setConnectionRange (int macroIndex, const Processor* p, int parameterIndex, double start, double end);
    bool setConnectionInverted (int macroIndex, const Processor* p, int parameterIndex, bool shouldBeInverted);

    void addMacroConnectionListener (MacroConnectionListener* l);
    void removeMacroConnectionListener (MacroConnectionListener* l);

    /** Posts one message-thread call that tells every listener about every
        connection whose module still exists. */
    void sendMacroConnectionChangeMessageForAll (bool wasAdded);

    /** Appends a "macro_controls" child with the eight slots to the tree. */
    void writeMacroTree (juce::ValueTree& tree) const;

    /** Rebuilds the slots from the tree's "macro_controls" child when it holds
        exactly eight slots; otherwise the slots stay. Connections naming no
        module or no parameter are dropped. With alsoLoadValues the stored
        values are set again afterwards. */
    void loadMacroTree (const juce::ValueTree& tree, bool alsoLoadValues);

    /** Sets only the values from the tree's "macro_controls" child. */
    void loadMacroValues (const juce::ValueTree& tree);

    /** Back to "Macro n", value 0, no controller and no connections. */
    void resetMacroSlot (int macroIndex);

    /** Removes the module's connections from every slot; the owner itself is left alone. */
    void removeConnectionsOf (Processor* p);

    Processor* getMacroOwner() const noexcept { return owner; }

private:
    Processor* findModule (const juce::String& id) const;
    void tellListeners (int macroIndex, Processor* p, int parameterIndex, bool wasAdded);
    void sendOwnerChangeMessage (bool pooled);

    Processor* owner;
    mutable ReadWriteSpinLock slotLock;
    juce::OwnedArray<MacroControlData> slots;

    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<MacroConnectionListener>> listeners;
    ListenerCalls calls;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MacroControlBroadcaster)
    JUCE_DECLARE_NON_COPYABLE (MacroControlBroadcaster)
};

/** What the controller keeps beside the macro slots: the slots' controller
    numbers as a full load found them, the slot that touched widgets connect
    to (-1 = none), whether host state and presets carry the macros, and the
    broadcaster that owns them (the root chain). Message thread. */
struct MacroLearnState
{
    MacroLearnState() { std::fill (std::begin (macroControllerNumbers), std::end (macroControllerNumbers), -1); }

    int macroControllerNumbers[MacroControlBroadcaster::numMacros];
    int macroIndexForConnecting = -1;
    bool frontendMacrosEnabled = false;
    juce::WeakReference<MacroControlBroadcaster> macroOwner;
};

} // namespace taiv
