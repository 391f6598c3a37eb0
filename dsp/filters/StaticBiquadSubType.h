#pragma once

#include "dsp/filters/FilterCoefficients.h"

#include <juce_core/juce_core.h>

namespace taiv
{

/** One second-order section per channel (transposed direct form II, single
    precision) with closed coefficient formulas for six modes: Butterworth low-
    and high-pass, the cookbook shelves and peak, and a resonant low-pass. A mode
    change clears the state. Processing-thread only: the filter shell applies
    modes and coefficients at its update points, so the sections need no lock. */
struct StaticBiquadSubType
{
    enum Mode
    {
        LowPass = 0,
        HighPass,
        LowShelf,
        HighShelf,
        Peak,
        ResoLow,
        numModes
    };

    /** One channel's section: its coefficients, its two state values, and whether
        it has had coefficients yet (a block leaves an inactive channel alone). */
    struct ChannelFilter
    {
        float coefficients[5] = {};
        float z1 = 0.0f, z2 = 0.0f;
        bool active = false;
    };

    static juce::Identifier getStaticId();
    static juce::StringArray getModes();
    static FilterDisplayKind getDisplayKind (int mode) noexcept;

    /** Stores the mode and clears the state of the first n channels. */
    void setType (int newType) noexcept;

    /** n becomes the count (0 .. 16) and their state is cleared; coefficients stay. */
    void reset (int numChannels) noexcept;

    /** The current mode's coefficients for the first n channels; a mode outside
        the table keeps the last ones. */
    void updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept;

    void processFrame (float* data, int numChannels) noexcept;
    void processSamples (float* const* channels, int numChannels, int startSample, int numSamples) noexcept;

    int numChannels = FilterLimits::maxChannels;
    FilterCoefficients current {};
    ChannelFilter channelFilters[FilterLimits::maxChannels];
    int mode = LowPass;
};

//==============================================================================
namespace detail
{
/** Values this small become 0, and so does a NaN. */
inline float snapToZero (float v) noexcept { return (v < -1.0e-8f || v > 1.0e-8f) ? v : 0.0f; }
} // namespace detail

inline void StaticBiquadSubType::processFrame (float* data, int n) noexcept
{
    for (int c = 0; c < n; ++c)
    {
        auto& f = channelFilters[c];
        const auto x = data[c];
        const auto y = detail::snapToZero (f.coefficients[0] * x + f.z1);
        f.z1 = (f.coefficients[1] * x - f.coefficients[3] * y) + f.z2;
        f.z2 = f.coefficients[2] * x - f.coefficients[4] * y;
        data[c] = y;
    }
}

inline void StaticBiquadSubType::processSamples (float* const* channels, int n, int startSample, int numSamples) noexcept
{
    for (int c = 0; c < n; ++c)
    {
        auto& f = channelFilters[c];

        if (! f.active)
            continue;

        const auto b0 = f.coefficients[0], b1 = f.coefficients[1], b2 = f.coefficients[2];
        const auto a1 = f.coefficients[3], a2 = f.coefficients[4];
        auto z1 = f.z1, z2 = f.z2;
        auto* x = channels[c] + startSample;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto in = x[i];
            const auto y = b0 * in + z1;
            z1 = (b1 * in - a1 * y) + z2;
            z2 = b2 * in - a2 * y;
            x[i] = y;
        }

        f.z1 = detail::snapToZero (z1);
        f.z2 = detail::snapToZero (z2);
    }
}

} // namespace taiv
