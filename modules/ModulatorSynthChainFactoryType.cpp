#include "modules/ModulatorSynthChainFactoryType.h"

namespace taiv
{

ModulatorSynthChainFactoryType::ModulatorSynthChainFactoryType (int voices, Processor* o)
    : FactoryType (o), numVoices (voices)
{
    // Saved trees and menus know the generators by these ids and names, the
    // two misspellings included.
    addEntries (typeNames, {
        { "StreamingSampler", "Sampler" },
        { "SineSynth", "Sine Wave Generator" },
        { "SynthChain", "Container" },
        { "GlobalModulatorContainer", "Global Modulator Container" },
        { "WaveSynth", "Waveform Generator" },
        { "Noise", "Noise Generator" },
        { "WavetableSynth", "Wavetable Synthesiser" },
        { "AudioLooper", "Audio Loop Player" },
        { "SynthGroup", "Syntesizer Group" },
        { "ScriptSynth", "Scriptnode Syntesiser" },
        { "MacroModulationSource", "Macro Modulation Source" },
        { "SendContainer", "Send Container" },
        { "SilentSynth", "Silent Synth" },
    });
}

Processor* ModulatorSynthChainFactoryType::createProcessor (int, const juce::String&)
{
    return nullptr;
}

bool ModulatorSynthChainFactoryType::isBuilt (int) const
{
    return false;
}

} // namespace taiv
