#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace taiv::test
{

/** A project's module tree: a root chain "Road" whose MIDI, modulation and
    effect chains hold nothing; modules join the lists below. */
struct RootChainTree
{
    juce::ValueTree tree = juce::ValueTree::fromXml (R"(<Processor Type="SynthChain" ID="Road" Bypassed="0" Gain="1.0" Balance="0.0"
           VoiceLimit="64.0" KillFadeTime="20.0">
  <ChildProcessors>
    <Processor Type="MidiProcessorChain" ID="Midi Processor" Bypassed="0"><ChildProcessors/></Processor>
    <Processor Type="ModulatorChain" ID="GainModulation" Bypassed="0" Intensity="1.0"><ChildProcessors/></Processor>
    <Processor Type="ModulatorChain" ID="PitchModulation" Bypassed="1" Intensity="0.0"><ChildProcessors/></Processor>
    <Processor Type="EffectChain" ID="FX" Bypassed="0"><ChildProcessors/></Processor>
  </ChildProcessors>
</Processor>)");

    juce::ValueTree midiProcessors() const { return tree.getChild (0).getChild (0).getChild (0); }
    juce::ValueTree effects() const { return tree.getChild (0).getChild (3).getChild (0); }
};

} // namespace taiv::test
