#pragma once

#include <array>

namespace taiv
{

/** A biquad normalised to a0 = 1: b0, b1, b2, a1, a2, with the transfer function
    (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2). The form in which every
    filter reports its response to displays. */
using FilterCoefficients = std::array<float, 5>;

/** The response curves that filters report, common to every filter type. */
enum class FilterDisplayKind
{
    ButterworthLowPass = 0, // the set Q is ignored
    LowPass,
    HighPass,
    BandPass,               // Q fixed at 1/sqrt 2
    Peak,
    LowShelf,
    HighShelf,
    AllPass,
    numKinds
};

/** Limits shared by the filter family. */
namespace FilterLimits
{
constexpr int maxChannels = 16;
constexpr int updateInterval = 64;
constexpr double minFrequency = 20.0;
constexpr double maxFrequency = 20000.0;
constexpr double minQ = 0.3;
constexpr double maxQ = 9.999;
constexpr double minGain = -18.0;
constexpr double maxGain = 18.0;
constexpr double bipolarRange = 20000.0;

/** Above this fraction of the sample rate the coefficient formulas break down
    (the tangent changes sign at half the rate), so no filter goes there. */
constexpr double maxFrequencyFraction = 0.49;

/** Peak and shelves divide by the square root of the gain factor: a factor of 0
    (-inf dB) would make them infinite or put their poles on the unit circle. */
constexpr float minShelfGain = 1.0e-5f;

/** Lower bound first, so that a NaN ends at the lower bound. */
inline double limit (double v, double lo, double hi) noexcept
{
    v = v >= lo ? v : lo;
    return v <= hi ? v : hi;
}

/** 20 .. 20000 Hz, and a little below half of a known sample rate. */
inline double limitFrequency (double f, double sampleRate) noexcept
{
    f = limit (f, minFrequency, maxFrequency);

    if (sampleRate > 0.0 && f > sampleRate * maxFrequencyFraction)
        f = sampleRate * maxFrequencyFraction;

    return f;
}

inline double limitQ (double q) noexcept { return limit (q, minQ, maxQ); }
} // namespace FilterLimits

/** The biquad of a display kind for a frequency (Hz), Q, linear gain factor and
    sample rate, computed in double precision and stored as floats. The frequency
    is limited below half the sample rate first; gain factors below the shelf
    floor count as the floor. Pure; callable from any thread. */
FilterCoefficients computeFilterCoefficients (FilterDisplayKind kind, double frequency, double q, float gain,
                                              double sampleRate) noexcept;

} // namespace taiv
