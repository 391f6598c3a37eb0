#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace taiv
{

class Processor;

/** Host state and presets come from anywhere: a parameter index they carry
    must name a parameter of its module before it may reach that module.
    These return copies without the entries whose index lies outside their
    module's parameters; everything else passes unchanged. Message thread
    (or the thread restoring the state). */
namespace AutomationStateCheck
{

/** A "MidiAutomation" tree: drops "Controller" entries whose controller lies
    outside 0 .. 127, and those whose numeric "Attribute" is no parameter
    index of the module they name. */
juce::ValueTree withParametersInRange (const juce::ValueTree& midiAutomation, Processor* root);

/** A tree holding "macro_controls": drops connections whose "parameter" is no
    parameter index of their module, unless their "parameter_name" names one. */
juce::ValueTree withMacroParametersInRange (const juce::ValueTree& treeWithMacros, Processor* root);

/** The number of entries the last call of either function dropped on this thread. */
int getNumDropped() noexcept;

} // namespace AutomationStateCheck
} // namespace taiv
