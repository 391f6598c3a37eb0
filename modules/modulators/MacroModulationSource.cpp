/*
 * Turns eight modulator chains into macro movements. The constructor adds the chains, keeps a
 * pointer to each one and adds voices that make no sound. For every rendered segment the base
 * class computes the modulation first; then each chain in use is reduced to a single number, which
 * goes to the broadcaster when it differs from the previous one. Chain pointers, last values and
 * macro slots share the same index from 0 to 7.
 */
#include "modules/modulators/MacroModulationSource.h"

#include "modules/MacroControlBroadcaster.h"
#include "core/MainControllerBase.h"
#include "modules/ModulatorChain.h"

#include <cmath>

namespace taiv
{

MacroModulationSource::MacroModulationSource (MainControllerBase* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (mc, id, numVoices)
{
    for (int i = 0; i < numMacroChains; ++i)
        modChains.addChainInfo ({ this, "Macro " + juce::String (i + 1), 0, ModulationChainList::GainMode });

    finaliseModulationChains();

    const auto colour = juce::Colour (0xff90ffb1).withMultipliedSaturation (0.4f).withMultipliedBrightness (0.9f);

    for (int i = 0; i < numMacroChains; ++i)
    {
        // The chains added above start at entry 2, behind the entries of the base class: "Macro 1"
        // is entry 2 and "Macro 8" is entry 9. The render method relies on the same offset.
        auto& entry = modChains[2 + i];
        entry.allowModificationOfVoiceValues = true;
        entry.includeMonophonicValues = true;

        auto* chain = entry.getChain();
        macroChains[(size_t) i] = chain;

        if (chain != nullptr)
        {
            chain->setColour (colour);
            chain->getHandler()->addListener (this);
        }
    }

    for (int i = 0; i < numVoices; ++i)
        addVoice (new MacroModulationSourceVoice (this));

    addSound (new MacroModulationSourceSound());

    setInternalChainDisabled (GainModulation, true);
    setInternalChainDisabled (PitchModulation, true);
    setInternalChainDisabled (EffectChain, true);
}

MacroModulationSource::~MacroModulationSource()
{
    // The chains outlive this destructor body, so their handlers must drop this listener before it
    // goes.
    for (auto* c : macroChains)
        if (c != nullptr)
            c->getHandler()->removeListener (this);

    // Weak references read null from here on, before the base class is torn down.
    masterReference.clear();
}

Processor* MacroModulationSource::getChildProcessor (int index)
{
    // Macro chains follow the internal ones. An index past the eighth macro chain gives null.
    if (index >= firstMacroChainIndex)
        return getMacroChain (index - firstMacroChainIndex);

    return ModulatorSynth::getChildProcessor (index);
}

const Processor* MacroModulationSource::getChildProcessor (int index) const
{
    return const_cast<MacroModulationSource*> (this)->getChildProcessor (index);
}

void MacroModulationSource::killAllVoices()
{
    // These voices never release themselves because their checkRelease is empty, so a reset is
    // what ends them here.
    for (int i = 0; i < getNumVoices(); ++i)
        if (auto* v = dynamic_cast<ModulatorSynthVoice*> (getVoice (i)))
            v->resetVoice();
}

void MacroModulationSource::renderMonophonicModulation (int startSample, int numSamples)
{
    // Must run first: the monophonic and voice values read below are its results.
    ModulatorSynth::renderMonophonicModulation (startSample, numSamples);

    auto* mc = getMainController();
    auto* macros = mc != nullptr ? dynamic_cast<MacroControlBroadcaster*> (mc->getMainSynthChain()) : nullptr;

    for (int i = 0; i < numMacroChains; ++i)
    {
        auto& entry = modChains[2 + i];
        auto* chain = macroChains[(size_t) i];

        // A skipped chain sends nothing, so its macro stays where it was and can be moved by other
        // means.
        if (chain == nullptr || chain->isBypassed() || ! chain->getModulatorHandler().hasAnyMods)
            continue;

        const auto& h = chain->getModulatorHandler();
        auto value = 1.0f;

        if ((h.hasTimeVariantMods || h.hasMonoEnvelopes) && entry.monoValues != nullptr)
        {
            auto* mono = entry.monoValues + startSample;
            const auto range = juce::FloatVectorOperations::findMinAndMax (mono, numSamples);

            // A nearly constant range becomes its first value.
            if (range.getLength() < 0.001f && range.contains (entry.lastMonophonicConstant))
                juce::FloatVectorOperations::fill (mono, mono[0], numSamples);

            value = mono[0];
        }

        // The monophonic part and the voice part multiply: 0.5 and 0.5 give 0.25, which is sent as
        // 31.75.
        value *= entry.currentVoiceData != nullptr ? entry.currentVoiceData[startSample]
                                                   : chain->getConstantVoiceValue (chain->getLastStartedVoice());

        const auto last = lastMacroValues[(size_t) i];

        if ((value != last || std::isnan (value) || std::isnan (last)) && macros != nullptr)
            macros->setMacroControl (i, value * 127.0f, juce::sendNotificationAsync);

        lastMacroValues[(size_t) i] = value;
        chain->setDisplayValue (1, value);
    }
}

//==============================================================================
void MacroModulationSourceVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel)
{
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, sound, pitchWheel);
    // Set after the base call so that this step holds for every note, whatever its pitch.
    setUptimeDelta (1.0);
}

} // namespace taiv
