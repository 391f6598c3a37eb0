#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace taiv::host
{

/** Test material for a dynamics processor: a sustained chord under a steady
    pattern of drum-like transients, the same for every call. */
struct ProgramMaterial
{
    static juce::AudioBuffer<float> generate (double sampleRate, double seconds, int numChannels = 2);
};

/** Peak and RMS of each channel, in decibels relative to full scale. */
struct Levels
{
    juce::Array<float> peakDb, rmsDb;

    static Levels measure (const juce::AudioBuffer<float>& buffer);
    juce::String toText() const;
};

} // namespace taiv::host
