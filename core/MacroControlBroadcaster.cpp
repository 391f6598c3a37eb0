/*
 * Holds the macro slots and moves them to and from a value tree. A load rebuilds the slots and
 * then passes their values through setMacroControl, so that the owner announces them; a reset
 * edits one slot in place and announces it directly. An index out of range changes nothing.
 */
#include "core/MacroControlBroadcaster.h"

namespace taiv
{

namespace
{
juce::String defaultMacroName (int macroIndex)
{
    return "Macro " + juce::String (macroIndex + 1);
}
} // namespace

MacroControlBroadcaster::MacroControlData::MacroControlData (int index)
    : macroIndex (index), name (defaultMacroName (index))
{
}

MacroControlBroadcaster::MacroControlBroadcaster (SafeChangeBroadcaster* o)
    : owner (o)
{
    for (int i = 0; i < numMacros; ++i)
        slots.add (new MacroControlData (i));
}

MacroControlBroadcaster::~MacroControlBroadcaster() = default;

MacroControlBroadcaster::MacroControlData* MacroControlBroadcaster::getMacroControlData (int macroIndex)
{
    return juce::isPositiveAndBelow (macroIndex, numMacros) ? slots[macroIndex] : nullptr;
}

const MacroControlBroadcaster::MacroControlData* MacroControlBroadcaster::getMacroControlData (int macroIndex) const
{
    return juce::isPositiveAndBelow (macroIndex, numMacros) ? slots[macroIndex] : nullptr;
}

void MacroControlBroadcaster::setMacroControl (int macroIndex, float value, juce::NotificationType n)
{
    auto* slot = getMacroControlData (macroIndex);

    if (slot == nullptr)
        return;

    slot->value = value;

    // sendNotificationSync stores the value but sends no message.
    if ((n == juce::sendNotification || n == juce::sendNotificationAsync) && owner != nullptr)
        owner->sendChangeMessage();
}

void MacroControlBroadcaster::writeMacroTree (juce::ValueTree& tree) const
{
    // Built as XML so that numbers are stored as text, as in every saved file.
    juce::XmlElement macros ("macro_controls");

    for (auto* slot : slots)
    {
        auto* macro = macros.createNewChildElement ("macro");
        macro->setAttribute ("name", slot->name);
        macro->setAttribute ("value", (double) slot->value);
        macro->setAttribute ("midi_cc", slot->midiController);

        // An invalid element gives no XML and is skipped; release hands the new element to macro,
        // which deletes its children.
        for (const auto& c : slot->connections)
            if (auto xml = c.createXml())
                macro->addChildElement (xml.release());
    }

    tree.appendChild (juce::ValueTree::fromXml (macros), nullptr);
}

void MacroControlBroadcaster::loadMacroTree (const juce::ValueTree& tree, bool alsoLoadValues)
{
    const auto macros = tree.getChildWithName ("macro_controls");

    // Six stored slots, say, rebuild nothing, yet loadMacroValues can still set those six values
    // when alsoLoadValues is true.
    if (macros.isValid() && macros.getNumChildren() == numMacros)
    {
        // Deletes the old slots, so a pointer from getMacroControlData must not be kept across a
        // load.
        slots.clear();

        for (int i = 0; i < numMacros; ++i)
        {
            const auto m = macros.getChild (i);
            auto* slot = slots.add (new MacroControlData (i));
            slot->name = m.getProperty ("name", "").toString();
            slot->value = (float) m.getProperty ("value", 0.0);
            slot->midiController = m.getProperty ("midi_cc", -1).toString().getIntValue();

            // ValueTree handles share their data, so without a copy a later edit of the loaded
            // tree would change the slot.
            for (const auto& c : m)
                slot->connections.add (c.createCopy());
        }

        // The values are already stored; this pass is for the change messages, sent once all slots
        // exist again.
        for (int i = 0; i < numMacros; ++i)
            setMacroControl (i, slots[i]->value, juce::sendNotification);
    }

    if (alsoLoadValues)
        loadMacroValues (tree);
}

void MacroControlBroadcaster::loadMacroValues (const juce::ValueTree& tree)
{
    const auto macros = tree.getChildWithName ("macro_controls");

    if (! macros.isValid())
        return;

    // With three stored children, slots 0 to 2 are set and the rest keep their values; with ten,
    // the last two are ignored.
    for (int i = 0; i < juce::jmin (numMacros, macros.getNumChildren()); ++i)
        setMacroControl (i, (float) macros.getChild (i).getProperty ("value", 0.0), juce::sendNotification);
}

void MacroControlBroadcaster::resetMacroSlot (int macroIndex)
{
    auto* slot = getMacroControlData (macroIndex);

    if (slot == nullptr)
        return;

    slot->connections.clear();
    slot->name = defaultMacroName (macroIndex);
    slot->value = 0.0f;
    slot->midiController = -1;

    if (owner != nullptr)
        owner->sendChangeMessage();
}

} // namespace taiv
