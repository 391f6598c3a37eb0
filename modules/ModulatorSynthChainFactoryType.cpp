/*
 * Keeps one table of sound generator types and passes it to the catalogue base class, which
 * receives it when a factory is constructed. The table is a function-local static, built at the
 * first request and shared by the whole process. Setting a creator therefore edits a row of that
 * common table, not the state of one factory object. Rows that start with a null creator depend on
 * such a call before their type can be built.
 */
#include "modules/ModulatorSynthChainFactoryType.h"

#include "modules/ModulatorSynthChain.h"
#include "modules/SendContainer.h"
#include "modules/generators/AudioLooper.h"
#include "modules/modulators/GlobalModulatorContainer.h"
#include "modules/modulators/MacroModulationSource.h"
#include "modules/generators/ModulatorSynthGroup.h"
#include "modules/generators/NoiseSynth.h"
#include "modules/generators/SilentSynth.h"
#include "modules/generators/SineSynth.h"
#include "modules/generators/WaveSynth.h"
#include "modules/generators/WavetableSynth.h"

#include <iterator>

namespace taiv
{

namespace
{
// Fits the types whose constructor takes the controller, the id and the voice count in that order.
// The module comes back as a raw pointer from new, so the caller has to take ownership.
template <typename SynthType>
Processor* createSynth (const ModuleCatalogue::CreationContext& c)
{
    return new SynthType (c.mainController, c.id, c.numVoices);
}

// A send container only gathers what sends deliver: one voice whatever the chain asks.
Processor* createSendContainer (const ModuleCatalogue::CreationContext& c)
{
    // This constructor takes no voice count, so the template above cannot build it. The chains are
    // finalised here, before the module is handed out.
    auto* s = new SendContainer (c.mainController, c.id);
    s->finaliseModulationChains();
    s->getMatrix().setResizeAllowed (true);
    return s;
}

const juce::Array<ModuleCatalogue::Entry>& getGeneratorRows()
{
    // Saved trees and menus know the generators by these ids and names, the
    // two misspellings included. A row without a creator is not part of this
    // build and is refused by name.
    static const ModuleCatalogue::Entry table[] = {
        { "StreamingSampler", "Sampler", {}, nullptr },
        { "SineSynth", "Sine Wave Generator", "A sine wave generator", createSynth<SineSynth> },
        { "SynthChain", "Container", {}, createSynth<ModulatorSynthChain> },
        { "GlobalModulatorContainer", "Global Modulator Container", {}, createSynth<GlobalModulatorContainer> },
        { "WaveSynth", "Waveform Generator", "A waveform generator based on BLIP synthesis of common synthesiser waveforms.", createSynth<WaveSynth> },
        { "Noise", "Noise Generator", "A simple noise generator.", createSynth<NoiseSynth> },
        { "WavetableSynth", "Wavetable Synthesiser", "A two-dimensional wavetable synthesiser.", createSynth<WavetableSynth> },
        { "AudioLooper", "Audio Loop Player", "Plays a single audio sample.", createSynth<AudioLooper> },
        { "SynthGroup", "Syntesizer Group", "A container for other Sound generators that allows FM and other additional synthesis types.", createSynth<ModulatorSynthGroup> },
        { "ScriptSynth", "Scriptnode Syntesiser", "A polyphonic scriptable synthesiser.", nullptr },
        { "MacroModulationSource", "Macro Modulation Source", {}, createSynth<MacroModulationSource> },
        { "SendContainer", "Send Container", {}, createSendContainer },
        { "SilentSynth", "Silent Synth", "A sound generator that produces silence.", createSynth<SilentSynth> },
    };

    // The array copies the rows, and std::size follows the table, so a new row needs no second
    // edit. The returned reference stays valid until the program ends.
    static const juce::Array<ModuleCatalogue::Entry> rows (table, (int) std::size (table));
    return rows;
}
} // namespace

bool ModulatorSynthChainFactoryType::setCreator (const juce::Identifier& type, ModuleCatalogue::Creator create)
{
    // The first row with a matching id wins, so ids have to be unique in the table.
    for (auto& e : getGeneratorRows())
    {
        if (e.type == type)
        {
            // Writes into the shared row without a lock, which is why the call belongs at start,
            // before another thread reads the table.
            const_cast<ModuleCatalogue::Entry&> (e).create = create;
            return true;
        }
    }

    return false;
}

ModulatorSynthChainFactoryType::ModulatorSynthChainFactoryType (int voices, Processor* o)
    : CatalogueFactoryType (getGeneratorRows(), voices, 0, o)
{
}

} // namespace taiv
