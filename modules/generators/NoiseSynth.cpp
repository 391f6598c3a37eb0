/*
 * Fills each voice block with random values drawn from the synth's one generator, then runs gain
 * modulation and voice effects over it; pitch plays no part, so the pitch chain is bypassed.
 */
#include "modules/generators/NoiseSynth.h"

#include "modules/ModulatorChain.h"

namespace taiv
{

void NoiseVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel)
{
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, sound, pitchWheel);
    // Set after the base call so that voiceUptime, which grows by uptimeDelta times the block
    // length, counts samples whatever note is played.
    uptimeDelta = 1.0;
}

void NoiseVoice::calculateBlock (int startSample, int numSamples)
{
    auto& synth = *static_cast<NoiseSynth*> (owner);
    auto* out = voiceBuffer.getWritePointer (0);

    for (int i = startSample; i < startSample + numSamples; ++i)
        out[i] = synth.getNextNoiseValue();

    voiceUptime += uptimeDelta * numSamples;

    applyGainModulation (startSample, numSamples, true);
    GeneratorHelpers::renderVoiceEffects (*this, startSample, numSamples);
}

NoiseSynth::NoiseSynth (MainControllerBase* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (mc, id, numVoices)
{
    finaliseModulationChains();

    for (int i = 0; i < numVoices; ++i)
        addVoice (new NoiseVoice (this));

    addSound (new NoiseSound());

    // Noise has no pitch to modulate.
    if (auto* p = getPitchChain())
        p->setBypassed (true, juce::dontSendNotification);
}

} // namespace taiv
