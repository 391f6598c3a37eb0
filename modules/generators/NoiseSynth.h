#pragma once

#include "modules/ModulatorSynth.h"
#include "modules/ModulatorSynthVoice.h"
#include "modules/generators/GeneratorHelpers.h"

namespace taiv
{

class NoiseSound : public GeneratorHelpers::SoundForEveryNote
{
};

/** A voice of uniform white noise in -1 .. 1, shaped by the gain chain.
    Audio thread; never allocates or locks. */
class NoiseVoice : public ModulatorSynthVoice
{
public:
    explicit NoiseVoice (ModulatorSynth* owner) : ModulatorSynthVoice (owner) {}

    bool canPlaySound (juce::SynthesiserSound*) override { return true; }
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel) override;
    void calculateBlock (int startSample, int numSamples) override;
};

/** Type "Noise": a white-noise generator. Its voices draw from one random
    generator of their own module, never from a process-wide one, so the audio
    thread shares no state and takes no lock for it. */
class NoiseSynth : public ModulatorSynth
{
public:
    NoiseSynth (MainControllerBase* mc, const juce::String& id, int numVoices);

    juce::String getName() const override { return "Noise Generator"; }
    juce::Identifier getType() const override { return "Noise"; }
    juce::String getDescription() const override { return "A simple noise generator."; }

    /** Restarts the sequence; tests make it reproducible with this. */
    void setNoiseSeed (juce::int64 seed) noexcept { random.setSeed (seed); }

    /** Audio thread: the next value, uniform in -1 .. 1. */
    float getNextNoiseValue() noexcept
    {
        const auto r = random.nextInt() & 0x7fffffff;
        return 2.0f * (float) r / 2147483648.0f - 1.0f;
    }

private:
    juce::Random random;
};

} // namespace taiv
