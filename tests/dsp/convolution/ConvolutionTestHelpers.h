#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace taiv::test
{

/** A reverb-like impulse: decaying noise, its first sample 1. */
inline std::vector<float> decayingNoise (int length, int seed)
{
    juce::Random rng (seed);
    std::vector<float> h ((size_t) length);

    for (int i = 0; i < length; ++i)
        h[(size_t) i] = (rng.nextFloat() * 2.0f - 1.0f) * std::exp (-3.0f * (float) i / (float) length);

    if (length > 0)
        h[0] = 1.0f;

    return h;
}

/** Input that is mostly silent: a short noise burst and spikes spread over the
    run, so that a direct convolution with a long impulse stays cheap. */
inline std::vector<float> sparseInput (int length, int seed)
{
    juce::Random rng (seed);
    std::vector<float> x ((size_t) length, 0.0f);

    for (int i = 0; i < juce::jmin (64, length); ++i)
        x[(size_t) i] = rng.nextFloat() * 2.0f - 1.0f;

    for (int k = 0; k < 12; ++k)
        x[(size_t) rng.nextInt (length)] = rng.nextFloat() * 2.0f - 1.0f;

    return x;
}

/** y = x * h in double precision, as long as x. */
inline std::vector<double> directConvolution (const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y (x.size(), 0.0);

    for (size_t p = 0; p < x.size(); ++p)
    {
        if (x[p] == 0.0f)
            continue;

        const auto n = std::min (h.size(), x.size() - p);

        for (size_t k = 0; k < n; ++k)
            y[p + k] += (double) x[p] * (double) h[k];
    }

    return y;
}

/** The largest difference between a and b, relative to b's peak. */
template <typename A> double relativeError (const A& a, const std::vector<double>& b)
{
    double peak = 0.0, error = 0.0;

    for (size_t i = 0; i < b.size(); ++i)
    {
        peak = std::max (peak, std::abs (b[i]));
        error = std::max (error, std::abs ((double) a[i] - b[i]));
    }

    return peak > 0.0 ? error / peak : error;
}

} // namespace taiv::test
