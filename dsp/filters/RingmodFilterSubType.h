#pragma once

#include "dsp/filters/FilterCoefficients.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace taiv
{

/** A sine ring modulator: one oscillator at the frequency, shared by all
    channels, multiplies every sample; Q sets how much of the product replaces
    the dry signal (0 at Q 0.3, all of it from Q 9.9). No per-channel state.
    Processing-thread only. */
struct RingmodFilterSubType
{
    static juce::Identifier getStaticId();
    static juce::StringArray getModes();
    static FilterDisplayKind getDisplayKind (int mode) noexcept;

    void setType (int) noexcept {}

    /** The oscillator starts again at phase 0; step and amount stay. */
    void reset (int) noexcept { phase = 0.0; }

    /** Without a sample rate the step stays as it is. */
    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;

    void processFrame (float* data, int numChannels) noexcept;
    void processSamples (float* const* channels, int numChannels, int startSample, int numSamples) noexcept;

    /** The oscillator's step in radians per sample and its phase, kept in 0 .. 2 pi
        so that its precision does not wear away over a long run. */
    double phaseIncrement = 0.0;
    double phase = 0.0;
    /** The wet share, 0 .. 1. */
    float modAmount = 1.0f;

private:
    void advance() noexcept
    {
        constexpr double twoPi = 6.283185307179586;
        phase += phaseIncrement;

        if (phase >= twoPi)
            phase -= twoPi;
    }
};

//==============================================================================
inline void RingmodFilterSubType::processFrame (float* data, int n) noexcept
{
    const auto s = (float) std::sin (phase) * modAmount;
    const auto w = 1.0f - modAmount;

    for (int c = 0; c < n; ++c)
        data[c] = data[c] * s + w * data[c];

    advance();
}

inline void RingmodFilterSubType::processSamples (float* const* channels, int n, int startSample, int numSamples) noexcept
{
    const auto w = 1.0f - modAmount;

    // Also without channels: the oscillator keeps time.
    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        const auto s = (float) std::sin (phase) * modAmount;

        for (int c = 0; c < n; ++c)
            channels[c][i] = channels[c][i] * s + w * channels[c][i];

        advance();
    }
}

} // namespace taiv
