#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace taiv::test
{

/** White noise in -0.5 .. 0.5, the same for the same seed: channel by channel. */
inline juce::AudioBuffer<float> noiseBuffer (int numChannels, int numSamples, int seed)
{
    juce::Random rng (seed);
    juce::AudioBuffer<float> b (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, rng.nextFloat() - 0.5f);

    return b;
}

inline std::vector<float> noiseVector (size_t length, int seed)
{
    juce::Random rng (seed);
    std::vector<float> x (length);

    for (auto& s : x)
        s = rng.nextFloat() - 0.5f;

    return x;
}

/** Bit for bit, over the channels and samples of the first. */
inline bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return false;

    return true;
}

/** Frequency of a periodic signal from its rising zero crossings (with the
    crossing point interpolated) over [start, start + num). */
inline double measureFrequency (const float* x, int start, int num, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int count = 0;

    for (int i = start + 1; i < start + num; ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const auto t = (double) (i - 1) + (double) (-x[i - 1]) / (double) (x[i] - x[i - 1]);

            if (first < 0.0)
                first = t;
            else
                ++count;

            last = t;
        }
    }

    return count > 0 ? sampleRate * count / (last - first) : 0.0;
}

} // namespace taiv::test
