#include "modules/effects/dsp/PitchDetection.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
juce::AudioBuffer<float> sine (double frequency, int numSamples, int numChannels = 1)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);

    for (int i = 0; i < numSamples; ++i)
        b.setSample (0, i, (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / 44100.0));

    return b;
}
} // namespace

TEST (PitchDetection, SinesAt44100)
{
    struct Case
    {
        double frequency;
        int numSamples;
        double expected;
        double tolerance;
    };

    const Case cases[] = {
        { 441.0, 2048, 441.0, 0.01 },
        { 1000.0, 2048, 999.7, 0.3 },
        { 441.0, 3000, 441.0, 0.01 }, // only the first 2048 are analysed
    };

    for (const auto& c : cases)
        EXPECT_NEAR (taiv::detectPitch (sine (c.frequency, c.numSamples), 0, c.numSamples, 44100.0),
                     c.expected, c.tolerance) << c.frequency;
}

TEST (PitchDetection, OnlyTheFirstPowerOfTwoIsAnalysed)
{
    auto b = sine (441.0, 3000);
    b.clear (0, 2048, 952);
    EXPECT_EQ (taiv::estimateWaveletPitch (b.getReadPointer (0), 0, 3000),
               taiv::estimateWaveletPitch (b.getReadPointer (0), 0, 2048));
}

TEST (PitchDetection, NoPitch)
{
    juce::AudioBuffer<float> silence (1, 2048);
    silence.clear();
    EXPECT_EQ (taiv::detectPitch (silence, 0, 2048, 44100.0), 0.0);

    auto opposite = sine (441.0, 2048, 2);
    for (int i = 0; i < 2048; ++i)
        opposite.setSample (1, i, -opposite.getSample (0, i));

    EXPECT_EQ (taiv::detectPitch (opposite, 0, 2048, 44100.0), 0.0);
    EXPECT_EQ (taiv::detectPitch (silence, 0, 0, 44100.0), 0.0);
    EXPECT_EQ (taiv::estimateWaveletPitch (silence.getReadPointer (0), 0, 1), 0.0);
}

TEST (PitchDetection, ScalesToTheSampleRate)
{
    auto b = sine (441.0, 2048);
    const double at44 = taiv::detectPitch (b, 0, 2048, 44100.0);
    EXPECT_DOUBLE_EQ (taiv::detectPitch (b, 0, 2048, 48000.0), at44 * 48000.0 / 44100.0);
}
