#pragma once

#include "dsp/filters/FilterCoefficients.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace taiv
{

/** Fourth-order Linkwitz-Riley crossover: a low-pass and a high-pass section
    (each a squared Butterworth, bilinear with pre-warping at the cut-off) in
    double precision. Both sections run on every sample whatever the mode, so a
    mode switch changes the output without a transient of its own; the all-pass
    mode is their sum. Q and gain take no part in the sound. Processing-thread
    only: the filter shell applies modes and coefficients at its update points on
    the thread that processes, so the sections need no lock. */
struct LinkwitzRiley
{
    enum Mode
    {
        LP = 0,
        HP,
        AP,
        numModes
    };

    static juce::Identifier getStaticId();
    static juce::StringArray getModes();
    static FilterDisplayKind getDisplayKind (int mode) noexcept;

    /** The histories stay. A mode outside the table outputs silence. */
    void setType (int newType) noexcept { type = newType; }

    /** Clears both histories of the first n channels; the coefficients stay. */
    void reset (int numChannels) noexcept;

    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;

    /** One sample of channel c through both sections; the output of the mode. */
    float processSample (int c, float x) noexcept;

    void processFrame (float* data, int numChannels) noexcept;
    void processSamples (float* const* channels, int numChannels, int startSample, int numSamples) noexcept;

    /** a1 .. a4, shared by both sections. */
    double denominator[4] = {};
    /** Per channel: x1 .. x4, then y1 .. y4 (index 1 is the previous sample). */
    double hpHistory[FilterLimits::maxChannels][8] = {};
    double lpHistory[FilterLimits::maxChannels][8] = {};
    double lpNumerator[5] = {};
    double hpNumerator[5] = {};
    int type = LP;

private:
    static double section (const double* b, const double* a, double* h, double x) noexcept
    {
        const auto y = b[0] * x + b[1] * h[0] + b[2] * h[1] + b[3] * h[2] + b[4] * h[3]
                     - a[0] * h[4] - a[1] * h[5] - a[2] * h[6] - a[3] * h[7];
        h[3] = h[2];
        h[2] = h[1];
        h[1] = h[0];
        h[0] = x;
        h[7] = h[6];
        h[6] = h[5];
        h[5] = h[4];
        h[4] = y;
        return y;
    }

    template <int M> void processRange (float* x, int c, int numSamples) noexcept;
};

//==============================================================================
inline float LinkwitzRiley::processSample (int c, float x) noexcept
{
    const auto yH = section (hpNumerator, denominator, hpHistory[c], (double) x);
    const auto yL = section (lpNumerator, denominator, lpHistory[c], (double) x);

    switch (type)
    {
        case LP: return (float) yL;
        case HP: return (float) yH;
        case AP: return (float) (yH + yL);
        default: return 0.0f;
    }
}

inline void LinkwitzRiley::processFrame (float* data, int n) noexcept
{
    for (int c = 0; c < n; ++c)
        data[c] = processSample (c, data[c]);
}

template <int M> inline void LinkwitzRiley::processRange (float* x, int c, int numSamples) noexcept
{
    // Coefficients and histories in locals, so that they stay in registers
    // while the loop writes through the channel pointer.
    double a[4], bl[5], bh[5], hl[8], hh[8];
    std::copy (denominator, denominator + 4, a);
    std::copy (lpNumerator, lpNumerator + 5, bl);
    std::copy (hpNumerator, hpNumerator + 5, bh);
    std::copy (lpHistory[c], lpHistory[c] + 8, hl);
    std::copy (hpHistory[c], hpHistory[c] + 8, hh);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto in = (double) x[i];
        const auto yH = section (bh, a, hh, in);
        const auto yL = section (bl, a, hl, in);

        if constexpr (M == LP)
            x[i] = (float) yL;
        else if constexpr (M == HP)
            x[i] = (float) yH;
        else if constexpr (M == AP)
            x[i] = (float) (yH + yL);
        else
            x[i] = 0.0f;
    }

    std::copy (hl, hl + 8, lpHistory[c]);
    std::copy (hh, hh + 8, hpHistory[c]);
}

inline void LinkwitzRiley::processSamples (float* const* channels, int n, int startSample, int numSamples) noexcept
{
    for (int c = 0; c < n; ++c)
    {
        auto* x = channels[c] + startSample;

        switch (type)
        {
            case LP: processRange<LP> (x, c, numSamples); break;
            case HP: processRange<HP> (x, c, numSamples); break;
            case AP: processRange<AP> (x, c, numSamples); break;
            default: processRange<numModes> (x, c, numSamples); break;
        }
    }
}

} // namespace taiv
