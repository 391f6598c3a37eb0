#pragma once

#include "dsp/filters/MultiChannelFilter.h"

#include <complex>
#include <vector>

namespace taiv::test
{

/** A filter prepared for one rate and channel count, with its mode and settings
    taken over (the first update point has run). */
template <class SubType>
void prepareFilter (MultiChannelFilter<SubType>& f, double sampleRate, int numChannels, int mode,
                    double frequency = 1000.0, double q = 1.0, double gain = 1.0)
{
    f.setType (mode);
    f.setFrequency (frequency);
    f.setQ (q);
    f.setGain (gain);
    f.setNumChannels (numChannels);
    f.setSampleRate (sampleRate);
}

/** The filter's output for a signal, processed in one block per `blockSize`
    samples on one channel. */
template <class SubType>
std::vector<float> runBlocks (MultiChannelFilter<SubType>& f, std::vector<float> x, int blockSize = 512)
{
    for (size_t start = 0; start < x.size(); start += (size_t) blockSize)
    {
        const auto n = (int) juce::jmin ((size_t) blockSize, x.size() - start);
        float* ch[] = { x.data() + start };
        juce::AudioBuffer<float> b (ch, 1, n);
        FilterRenderData r (b);
        f.process (r);
    }

    return x;
}

template <class SubType> std::vector<float> runFrames (MultiChannelFilter<SubType>& f, std::vector<float> x)
{
    for (auto& s : x)
        f.processFrame (&s, 1);

    return x;
}

inline std::vector<float> impulse (size_t length)
{
    std::vector<float> x (length, 0.0f);
    x[0] = 1.0f;
    return x;
}

inline std::vector<float> step (size_t length, float value = 1.0f) { return std::vector<float> (length, value); }

/** |H(f)| of an impulse response, by its discrete-time Fourier sum. */
inline double magnitudeAt (const std::vector<float>& h, double frequency, double sampleRate)
{
    const auto w = 2.0 * 3.141592653589793 * frequency / sampleRate;
    std::complex<double> sum;

    for (size_t n = 0; n < h.size(); ++n)
        sum += (double) h[n] * std::polar (1.0, -w * (double) n);

    return std::abs (sum);
}

/** |H(f)| of a normalised biquad. */
inline double magnitudeOf (const FilterCoefficients& c, double frequency, double sampleRate)
{
    const auto w = 2.0 * 3.141592653589793 * frequency / sampleRate;
    const auto z1 = std::polar (1.0, -w), z2 = std::polar (1.0, -2.0 * w);
    return std::abs (((double) c[0] + (double) c[1] * z1 + (double) c[2] * z2) / (1.0 + (double) c[3] * z1 + (double) c[4] * z2));
}

inline double energy (const std::vector<float>& h)
{
    double e = 0.0;

    for (auto s : h)
        e += (double) s * s;

    return e;
}

/** A mode the filter type does not know leaves blocks and frames unchanged. */
template <class SubType> bool unknownModePasses (int mode)
{
    MultiChannelFilter<SubType> f;
    prepareFilter (f, 44100.0, 1, mode);
    const auto x = step (256, 0.25f);
    return runBlocks (f, x) == x && runFrames (f, x) == x;
}

inline double toDecibels (double gain) { return 20.0 * std::log10 (gain); }

} // namespace taiv::test
