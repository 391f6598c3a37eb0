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

} // namespace taiv::test
