#pragma once

#include "dsp/filters/FilterCoefficients.h"

#include <juce_core/juce_core.h>

namespace taiv
{

/** A phaser stage: per channel six equal first-order all-passes in series with
    a feedback of the chain's previous output (Q sets it), added to the dry
    input. The frequency places the stages; a sweep comes from modulating it.
    Single precision; the one mode sounds like every other mode index, which only
    changes the display. Processing-thread only. */
struct PhaseAllpassSubType
{
    static constexpr int numStages = 6;

    /** The feedback stays below 1, where the loop would grow without bound. */
    static constexpr float maxFeedback = 0.99f;

    struct Channel
    {
        float memory[numStages] = {};
        float lastOutput = 0.0f;
    };

    static juce::Identifier getStaticId();
    static juce::StringArray getModes();
    static FilterDisplayKind getDisplayKind (int mode) noexcept;

    void setType (int) noexcept {}

    /** n becomes the number of channels processed, and their stage memories are
        cleared: a new voice must not play the tail of the last one. */
    void reset (int numChannels) noexcept;

    /** Without a sample rate nothing changes. */
    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;

    void processFrame (float* data, int numChannels) noexcept;
    void processSamples (float* const* channels, int numChannels, int startSample, int numSamples) noexcept;

    int activeChannels = FilterLimits::maxChannels;
    Channel channels[FilterLimits::maxChannels];
    /** d = frequency / (rate / 2), the stage coefficient (1 - d) / (1 + d) and the feedback. */
    float normalisedFrequency = 0.0f;
    float stageCoefficient = 1.0f;
    float feedback = 0.0f;

private:
    static float tick (Channel& ch, float a, float fb, float x) noexcept
    {
        auto u = x + ch.lastOutput * fb;

        for (auto& z : ch.memory)
        {
            const auto y = z - a * u;
            z = u + a * y;
            u = y;
        }

        ch.lastOutput = u;
        return x + u;
    }
};

//==============================================================================
inline void PhaseAllpassSubType::processFrame (float* data, int n) noexcept
{
    for (int c = 0; c < n; ++c)
        data[c] = tick (channels[c], stageCoefficient, feedback, data[c]);
}

inline void PhaseAllpassSubType::processSamples (float* const* ch, int n, int startSample, int numSamples) noexcept
{
    const auto a = stageCoefficient, fb = feedback;

    for (int c = 0; c < juce::jmin (n, activeChannels); ++c)
    {
        auto state = channels[c];
        auto* x = ch[c] + startSample;

        for (int i = 0; i < numSamples; ++i)
            x[i] = tick (state, a, fb, x[i]);

        channels[c] = state;
    }
}

} // namespace taiv
