#pragma once

#include "modules/Chain.h"
#include "modules/ModulatorSynth.h"
#include "modules/ModulatorSynthVoice.h"
#include "modules/generators/GeneratorHelpers.h"

#include <array>

namespace taiv
{

/** A silent sound generator whose chains "Macro 1" to "Macro 8" drive the
    root container's macro slots 0 to 7: whenever a chain's value changes
    between two render segments, its slot is set to value * 127. Runs on the
    audio thread inside the generator's rendering and never allocates. */
class MacroModulationSource : public ModulatorSynth, public Chain::Handler::Listener
{
public:
    static constexpr int numMacroChains = 8;
    static constexpr int firstMacroChainIndex = numInternalChains;

    MacroModulationSource (MainControllerBase* mc, const juce::String& id, int numVoices);
    ~MacroModulationSource() override;

    juce::Identifier getType() const override { return "MacroModulationSource"; }
    juce::String getName() const override { return "Macro Modulation Source"; }
    juce::String getDescription() const override
    {
        return "A container that processes Modulator instances that can be used as modulation sources for the macro control system";
    }

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return firstMacroChainIndex + numMacroChains; }
    int getNumInternalChains() const override { return firstMacroChainIndex + numMacroChains; }

    void renderMonophonicModulation (int startSample, int numSamples) override;
    void killAllVoices() override;
    int getNumActiveVoices() const override { return 0; }
    void addDefaultGainEnvelope() override {}
    bool requiresGainEnvelope() const override { return false; }

    void processorChanged (EventType, Processor*) override {}

    ModulatorChain* getMacroChain (int index) const noexcept
    {
        return juce::isPositiveAndBelow (index, numMacroChains) ? macroChains[(size_t) index] : nullptr;
    }

    float getLastMacroValue (int index) const noexcept { return lastMacroValues[(size_t) index]; }

private:
    std::array<float, numMacroChains> lastMacroValues {};
    std::array<ModulatorChain*, numMacroChains> macroChains {};

    JUCE_DECLARE_WEAK_REFERENCEABLE (MacroModulationSource)
};

/** Writes nothing and is not freed by envelopes: it plays until all voices are killed or it is reused. */
class MacroModulationSourceVoice : public ModulatorSynthVoice
{
public:
    explicit MacroModulationSourceVoice (ModulatorSynth* owner) : ModulatorSynthVoice (owner) {}

    bool canPlaySound (juce::SynthesiserSound*) override { return true; }
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel) override;
    void calculateBlock (int, int) override {}
    void checkRelease() override {}
};

class MacroModulationSourceSound : public GeneratorHelpers::SoundForEveryNote
{
};

} // namespace taiv
