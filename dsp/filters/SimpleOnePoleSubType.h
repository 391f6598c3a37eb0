#pragma once

#include "dsp/filters/FilterCoefficients.h"

#include <juce_core/juce_core.h>

namespace taiv
{

/** First-order low-pass (6 dB per octave) and its complement, the input minus the
    low-pass, as high-pass. One state value per channel, coefficients shared by all
    channels; Q and gain take no part in the sound. Processing-thread only. */
struct SimpleOnePoleSubType
{
    enum Mode
    {
        LP = 0,
        HP,
        numModes
    };

    static juce::Identifier getStaticId();
    static juce::StringArray getModes();
    static FilterDisplayKind getDisplayKind (int mode) noexcept;

    /** The state stays, so switching between LP and HP does not jump. */
    void setType (int newType) noexcept { type = newType; }

    void reset (int numChannels) noexcept;
    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;

    void processFrame (float* data, int numChannels) noexcept;
    void processSamples (float* const* channels, int numChannels, int startSample, int numSamples) noexcept;

    int type = LP;
    float lastValues[FilterLimits::maxChannels] = {};
    float a0 = 0.0f;
    float b1 = 0.0f;

private:
    template <bool HighPass> void processRange (float* x, int c, int numSamples) noexcept;
};

//==============================================================================
template <bool HighPass> inline void SimpleOnePoleSubType::processRange (float* x, int c, int numSamples) noexcept
{
    const auto in = a0, fb = b1;
    auto z = lastValues[c];

    for (int i = 0; i < numSamples; ++i)
    {
        const auto v = x[i];
        z = in * v - fb * z;
        x[i] = HighPass ? v - z : z;
    }

    lastValues[c] = z;
}

inline void SimpleOnePoleSubType::processFrame (float* data, int n) noexcept
{
    if (type == LP)
        for (int c = 0; c < n; ++c)
            processRange<false> (data + c, c, 1);
    else if (type == HP)
        for (int c = 0; c < n; ++c)
            processRange<true> (data + c, c, 1);
}

inline void SimpleOnePoleSubType::processSamples (float* const* channels, int n, int startSample, int numSamples) noexcept
{
    if (type != LP && type != HP)
        return;

    for (int c = 0; c < n; ++c)
    {
        if (type == LP)
            processRange<false> (channels[c] + startSample, c, numSamples);
        else
            processRange<true> (channels[c] + startSample, c, numSamples);
    }
}

} // namespace taiv
