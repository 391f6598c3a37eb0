#pragma once

#include "core/notify/SafeChangeBroadcaster.h"

#include <juce_data_structures/juce_data_structures.h>

namespace taiv
{

/** The eight macro slots of the project, a base of the synth chain (the root
    chain's are the project's macros), and their "macro_controls" tree. The
    slots keep their name, value and MIDI controller; the connections of a
    slot are kept as their stored elements and written back unchanged, they do
    not drive parameters yet. Edited and saved on the threads that change the
    module tree; never touched by the audio thread. */
class MacroControlBroadcaster
{
public:
    static constexpr int numMacros = 8;

    /** One slot: a value 0 .. 127 with its name and MIDI controller (-1 = none). */
    struct MacroControlData
    {
        MacroControlData (int index);

        int macroIndex;
        juce::String name;
        float value = 0.0f;
        int midiController = -1;

        /** The stored "controlled_parameter" elements, in order. */
        juce::Array<juce::ValueTree> connections;
    };

    /** The owner sends the asynchronous change message of a notified value change. */
    explicit MacroControlBroadcaster (SafeChangeBroadcaster* owner);
    virtual ~MacroControlBroadcaster();

    /** Null for an index outside 0 .. 7. */
    MacroControlData* getMacroControlData (int macroIndex);
    const MacroControlData* getMacroControlData (int macroIndex) const;

    /** Stores the value; notification 1 or 3 makes the owner send a change message. */
    void setMacroControl (int macroIndex, float value, juce::NotificationType n);

    /** Appends a "macro_controls" child with the eight slots to the tree. */
    void writeMacroTree (juce::ValueTree& tree) const;

    /** Rebuilds the slots from the tree's "macro_controls" child when it holds
        exactly eight slots; otherwise the slots stay. With alsoLoadValues the
        stored values are set again afterwards. */
    void loadMacroTree (const juce::ValueTree& tree, bool alsoLoadValues);

    /** Sets only the values from the tree's "macro_controls" child. */
    void loadMacroValues (const juce::ValueTree& tree);

    /** Back to "Macro n", value 0, no controller and no connections. */
    void resetMacroSlot (int macroIndex);

private:
    SafeChangeBroadcaster* owner;
    juce::OwnedArray<MacroControlData> slots;

    JUCE_DECLARE_NON_COPYABLE (MacroControlBroadcaster)
};

} // namespace taiv
