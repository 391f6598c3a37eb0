#pragma once

#include <juce_graphics/juce_graphics.h>
#include <juce_audio_basics/juce_audio_basics.h>

namespace taiv::host
{

/** Short-term levels of a render: input and output RMS per window, and the
    gain reduction, measured against the gain that a quiet signal gets (so make-up
    gain and input gain do not count as reduction). */
struct LevelTrace
{
    static constexpr double windowSeconds = 0.01;

    juce::String name;
    double sampleRate = 48000.0;
    juce::Array<float> inputDb, outputDb, reductionDb;

    /** The levels of both channels together, window by window. */
    static LevelTrace measure (const juce::String& name, const juce::AudioBuffer<float>& input,
                               const juce::AudioBuffer<float>& output, double sampleRate, double quietGainDb);

    float getLargestReduction() const;
    juce::String toText() const;
};

/** Draws traces one under the other (input and output level in dBFS, gain
    reduction in dB, over time) and writes the picture as a PNG. */
juce::Result writeLevelPlot (const juce::Array<LevelTrace>& traces, const juce::File& pngFile);

} // namespace taiv::host
