#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace taiv::PresetJson
{

/** A preset ("Preset") or a host state ("ControlData") as an object a script
    can edit: "version", "Content" (one object per control), "Modules",
    "MidiAutomation" and "MPEData". With unpackComplexData "JSON" values are
    parsed and table and slider-pack data decoded into number arrays. */
juce::var presetToJson (const juce::ValueTree& preset, bool unpackComplexData);

/** The tree to load after a script edited the object: a copy of the preset
    whose controls and module, MIDI and MPE children come from the object. The
    preset unchanged when the object is not an object. */
juce::ValueTree presetFromJson (const juce::ValueTree& preset, const juce::var& object, bool unpackComplexData);

/** Properties as properties; children of one type as "ChildId" and "Children",
    else each type as a property (the last child of a type wins). */
juce::var treeToJson (const juce::ValueTree& tree);

/** The way back; with fromParent the value is first replaced by its property
    named after the type. */
juce::ValueTree treeFromJson (const juce::var& value, const juce::Identifier& type, bool fromParent);

} // namespace taiv::PresetJson
