#pragma once

#include "modules/ModulatorSynth.h"
#include "modules/ModulatorSynthVoice.h"
#include "modules/generators/GeneratorHelpers.h"

namespace taiv
{

class SilentSound : public GeneratorHelpers::SoundForEveryNote
{
};

/** A voice that writes silence into as many channels as its generator's
    routing matrix has, for voice effects that make the sound themselves.
    It lasts for one block unless a voice effect still has a tail. */
class SilentVoice : public ModulatorSynthVoice
{
public:
    explicit SilentVoice (ModulatorSynth* owner) : ModulatorSynthVoice (owner) {}

    bool canPlaySound (juce::SynthesiserSound*) override { return true; }
    void calculateBlock (int startSample, int numSamples) override;

    /** Sizes the buffer to the generator's source channels and the block. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void checkRelease() override;
};

/** Type "SilentSynth": voices without sound or gain envelope, carriers of
    voice effects, with any number of channels. */
class SilentSynth : public ModulatorSynth
{
public:
    SilentSynth (MainControllerBase* mc, const juce::String& id, int numVoices);

    juce::String getName() const override { return "Silent Synth"; }
    juce::Identifier getType() const override { return "SilentSynth"; }
    juce::String getDescription() const override { return "A sound generator that produces silence."; }

    /** Only the voice effects' monophonic chains: the own chains are bypassed. */
    void renderMonophonicModulation (int startSample, int numSamples) override;

    /** Resizes the voices and the internal buffer under the audio lock, as the
        voices render from them, then gives every routable effect the channels. */
    void numSourceChannelsChanged() override;
    void numDestinationChannelsChanged() override {}
    void connectionChanged() override {}

    bool soundCanBePlayed (ModulatorSynthSound*, int, int, float) override { return true; }
    void addDefaultGainEnvelope() override {}
    bool requiresGainEnvelope() const override { return false; }
};

} // namespace taiv
