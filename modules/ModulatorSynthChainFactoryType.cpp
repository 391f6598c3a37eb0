#include "modules/ModulatorSynthChainFactoryType.h"

#include <iterator>

namespace taiv
{

namespace
{
const juce::Array<ModuleCatalogue::Entry>& getGeneratorRows()
{
    // Saved trees and menus know the generators by these ids and names, the
    // two misspellings included. No generator module is part of this build yet.
    static const ModuleCatalogue::Entry table[] = {
        { "StreamingSampler", "Sampler", {}, nullptr },
        { "SineSynth", "Sine Wave Generator", {}, nullptr },
        { "SynthChain", "Container", {}, nullptr },
        { "GlobalModulatorContainer", "Global Modulator Container", {}, nullptr },
        { "WaveSynth", "Waveform Generator", {}, nullptr },
        { "Noise", "Noise Generator", {}, nullptr },
        { "WavetableSynth", "Wavetable Synthesiser", {}, nullptr },
        { "AudioLooper", "Audio Loop Player", {}, nullptr },
        { "SynthGroup", "Syntesizer Group", {}, nullptr },
        { "ScriptSynth", "Scriptnode Syntesiser", {}, nullptr },
        { "MacroModulationSource", "Macro Modulation Source", {}, nullptr },
        { "SendContainer", "Send Container", {}, nullptr },
        { "SilentSynth", "Silent Synth", {}, nullptr },
    };

    static const juce::Array<ModuleCatalogue::Entry> rows (table, (int) std::size (table));
    return rows;
}
} // namespace

ModulatorSynthChainFactoryType::ModulatorSynthChainFactoryType (int voices, Processor* o)
    : CatalogueFactoryType (getGeneratorRows(), voices, 0, o)
{
}

} // namespace taiv
