#pragma once

#include "dsp/filters/FilterCoefficients.h"

#include <juce_core/juce_core.h>

namespace taiv
{

/** The simplest resonant low-pass of the family: four equal one-pole stages in
    series, a linear feedback from the fourth stage's previous value and an
    output gain of 2, in single precision, the step of each stage limited to
    0.8. One mode; other mode indices sound the same and only draw a Butterworth
    curve. Processing-thread only. */
struct LadderSubType
{
    static juce::Identifier getStaticId();
    static juce::StringArray getModes();
    static FilterDisplayKind getDisplayKind (int mode) noexcept;

    void setType (int) noexcept {}
    void reset (int numChannels) noexcept;
    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;

    void processFrame (float* data, int numChannels) noexcept;
    void processSamples (float* const* channels, int numChannels, int startSample, int numSamples) noexcept;

    /** Per channel: the outputs of stages 1 to 4. */
    float stages[FilterLimits::maxChannels][4] = {};
    /** The step of every stage towards its input, 0 .. 0.8. */
    float cutoff = 0.0f;
    /** The share of the fourth stage subtracted from the input, 0.3 .. 4. */
    float resonance = 0.0f;

private:
    static float tick (float* s, float g, float r, float x) noexcept
    {
        const auto u = x - r * s[3];
        s[0] = s[0] + g * (u - s[0]);
        s[1] = s[1] + g * (s[0] - s[1]);
        s[2] = s[2] + g * (s[1] - s[2]);
        s[3] = s[3] + g * (s[2] - s[3]);
        return 2.0f * s[3];
    }
};

//==============================================================================
inline void LadderSubType::processFrame (float* data, int n) noexcept
{
    for (int c = 0; c < n; ++c)
        data[c] = tick (stages[c], cutoff, resonance, data[c]);
}

inline void LadderSubType::processSamples (float* const* channels, int n, int startSample, int numSamples) noexcept
{
    const auto g = cutoff, r = resonance;

    for (int c = 0; c < n; ++c)
    {
        float s[4] = { stages[c][0], stages[c][1], stages[c][2], stages[c][3] };
        auto* x = channels[c] + startSample;

        for (int i = 0; i < numSamples; ++i)
            x[i] = tick (s, g, r, x[i]);

        for (int k = 0; k < 4; ++k)
            stages[c][k] = s[k];
    }
}

} // namespace taiv
