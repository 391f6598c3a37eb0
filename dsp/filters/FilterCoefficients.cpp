/*
 * Computes five biquad coefficients, ordered b0, b1, b2, a1, a2 with a0 divided out, for one
 * filter kind. Frequency and Q are limited first, then terms shared by several kinds are prepared,
 * and each case combines the ones it needs. Kinds without a formula in the switch end in the
 * Butterworth low-pass after it. No state is kept between calls.
 */
#include "dsp/filters/FilterCoefficients.h"

#include <cmath>

namespace taiv
{

namespace
{
constexpr double pi = 3.141592653589793;
constexpr double sqrt2 = 1.4142135623730951;
constexpr double inverseSqrt2 = 0.7071067811865475;

// c is the reciprocal of a0. Scaling happens in double precision, and only the results are
// narrowed to float.
FilterCoefficients normalised (double c, double b0, double b1, double b2, double a1, double a2) noexcept
{
    return { (float) (b0 * c), (float) (b1 * c), (float) (b2 * c), (float) (a1 * c), (float) (a2 * c) };
}
} // namespace

FilterCoefficients computeFilterCoefficients (FilterDisplayKind kind, double frequency, double q, float gain,
                                              double sampleRate) noexcept
{
    // A zero, negative or NaN rate yields a filter that passes its input unchanged, and avoids the
    // divisions below.
    if (! (sampleRate > 0.0))
        return { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };

    const auto f = FilterLimits::limitFrequency (frequency, sampleRate);
    q = FilterLimits::limitQ (q);

    // The tangent makes up for the frequency warping of the bilinear transform. At a quarter of
    // the sample rate, t and n are both 1.
    const auto t = std::tan (pi * f / sampleRate);
    const auto n = 1.0 / t;
    const auto w = 2.0 * pi * (f > 2.0 ? f : 2.0) / sampleRate;
    const auto sinW = std::sin (w);
    const auto cosW = std::cos (w);

    // A NaN gain fails this comparison and becomes the floor as well, so it never reaches the
    // square root.
    const auto flooredGain = gain >= FilterLimits::minShelfGain ? gain : FilterLimits::minShelfGain;
    // The formulas apply A twice over: a gain of 4 gives A = 2, and a peak or shelf then reaches A
    // * A = 4.
    const auto A = (double) std::sqrt (flooredGain);
    const auto beta = (double) std::sqrt ((float) A) * sinW / q;

    switch (kind)
    {
        case FilterDisplayKind::LowPass:
        {
            // With n = 1 and q = 1, c is 1/3, so b is 1/3, 2/3, 1/3, a1 is 0 and a2 is 1/3, which
            // gives unity gain at DC.
            const auto c = 1.0 / (1.0 + n / q + n * n);
            return normalised (c, 1.0, 2.0, 1.0, 2.0 * (1.0 - n * n), 1.0 - n / q + n * n);
        }
        case FilterDisplayKind::HighPass:
        {
            const auto c = 1.0 / (1.0 + t / q + t * t);
            return normalised (c, 1.0, -2.0, 1.0, 2.0 * (t * t - 1.0), 1.0 - t / q + t * t);
        }
        case FilterDisplayKind::BandPass:
        {
            // Q does not enter here; the fixed square roots set the width.
            const auto c = 1.0 / (1.0 + sqrt2 * n + n * n);
            return normalised (c, n / inverseSqrt2, 0.0, -n / inverseSqrt2, 2.0 * (1.0 - n * n), 1.0 - sqrt2 * n + n * n);
        }
        case FilterDisplayKind::Peak:
        {
            // At gain 1, A is 1 and numerator and denominator match, so the response is flat.
            const auto alpha = 0.5 * sinW / q;
            const auto c = 1.0 / (1.0 + alpha / A);
            return normalised (c, 1.0 + alpha * A, -2.0 * cosW, 1.0 - alpha * A, -2.0 * cosW, 1.0 - alpha / A);
        }
        case FilterDisplayKind::LowShelf:
        {
            const auto c = 1.0 / ((A + 1.0) + (A - 1.0) * cosW + beta);
            return normalised (c,
                               A * ((A + 1.0) - (A - 1.0) * cosW + beta),
                               2.0 * A * ((A - 1.0) - (A + 1.0) * cosW),
                               A * ((A + 1.0) - (A - 1.0) * cosW - beta),
                               -2.0 * ((A - 1.0) + (A + 1.0) * cosW),
                               (A + 1.0) + (A - 1.0) * cosW - beta);
        }
        case FilterDisplayKind::HighShelf:
        {
            const auto c = 1.0 / ((A + 1.0) - (A - 1.0) * cosW + beta);
            return normalised (c,
                               A * ((A + 1.0) + (A - 1.0) * cosW + beta),
                               -2.0 * A * ((A - 1.0) + (A + 1.0) * cosW),
                               A * ((A + 1.0) + (A - 1.0) * cosW - beta),
                               2.0 * ((A - 1.0) - (A + 1.0) * cosW),
                               (A + 1.0) - (A - 1.0) * cosW - beta);
        }
        case FilterDisplayKind::AllPass:
        {
            const auto c = 1.0 / (1.0 + n / q + n * n);
            auto r = normalised (c, 1.0 - n / q + n * n, 2.0 * (1.0 - n * n), 0.0, 2.0 * (1.0 - n * n), 1.0 - n / q + n * n);
            // An all-pass numerator is its denominator reversed, so b2 must equal the normalised
            // a0. It is written directly because normalised would scale it by c.
            r[2] = 1.0f;
            return r;
        }
        case FilterDisplayKind::ButterworthLowPass:
        case FilterDisplayKind::numKinds:
        default:
            break;
    }

    const auto c = 1.0 / (1.0 + sqrt2 * n + n * n);
    return normalised (c, 1.0, 2.0, 1.0, 2.0 * (1.0 - n * n), 1.0 - sqrt2 * n + n * n);
}

} // namespace taiv
