/*
 * Runs the compressor sample by sample beside juce::dsp::Compressor and demands exactly equal
 * output, then checks getters, the ratio floor and reset on a single instance. Both objects get
 * the same settings before prepare, so a mismatch points to the per-sample arithmetic or the
 * follower state. The last gain is tied to the audio by multiplying it with the input again.
 */
#include "dsp/dynamics/GainReportingCompressor.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (GainReportingCompressor, SamplesOfJucesCompressorAndTheLastGain)
{
    struct Case { float threshold, ratio, attack, release; double rate; };
    const Case cases[] = { { 0.0f, 1.0f, 1.0f, 100.0f, 44100.0 }, { -12.0f, 4.0f, 1.0f, 100.0f, 48000.0 },
                           { -40.0f, 32.0f, 0.0f, 0.0f, 96000.0 }, { -6.0f, 1.5f, 300.0f, 0.0005f, 44100.0 } };

    for (auto& c : cases)
    {
        taiv::GainReportingCompressor ours;
        juce::dsp::Compressor<float> juce;

        ours.setThreshold (c.threshold);
        ours.setRatio (c.ratio);
        ours.setAttack (c.attack);
        ours.setRelease (c.release);
        juce.setThreshold (c.threshold);
        juce.setRatio (c.ratio);
        juce.setAttack (c.attack);
        juce.setRelease (c.release);
        ours.prepare ({ c.rate, 64, 2 });
        juce.prepare ({ c.rate, 64, 2 });

        for (int i = 0; i < 4000; ++i)
        {
            const int ch = i % 2;
            // The level switches every 500 samples between peaks near 1 and peaks of 0.01, so 4000
            // samples hold four loud and four quiet stretches and both attack and release are
            // exercised on each channel.
            const float x = (i / 500) % 2 == 0 ? std::sin ((float) i * 0.05f) : 0.01f * std::sin ((float) i * 0.3f);
            const float expected = juce.processSample (ch, x);
            ASSERT_EQ (ours.processSample (ch, x), expected) << c.threshold << " at " << i;

            // The last gain is what scaled the sample.
            if (x != 0.0f)
            {
                ASSERT_NEAR (ours.getLastGain() * x, expected, 1e-7f);
            }
        }
    }
}

TEST (GainReportingCompressor, DefaultsRatiosAndReset)
{
    taiv::GainReportingCompressor c;
    EXPECT_EQ (c.getLastGain(), 1.0f);
    EXPECT_EQ (c.getThresholdGain(), 1.0f);
    EXPECT_EQ (c.getNumChannels(), 0);

    // Ratios below 1 act as 1: no reduction whatever the level.
    c.setThreshold (-60.0f);
    c.setRatio (0.25f);
    c.prepare (44100.0, 1);

    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (c.processSample (0, 1.0f), 1.0f);

    // Reset clears the followers and keeps the last gain.
    c.setRatio (8.0f);
    c.processSample (0, 1.0f);
    const float last = c.getLastGain();
    // The threshold of -60 dB is a level of 0.001, so a single full-scale sample is enough to
    // bring the gain below 1.
    EXPECT_LT (last, 1.0f);
    c.reset();
    EXPECT_EQ (c.getLastGain(), last);
    // With the follower cleared, a silent sample gives a level of 0. A level left over from the
    // sample of 1.0 could still hold the gain down.
    EXPECT_EQ (c.processSample (0, 0.0f), 0.0f);
    EXPECT_EQ (c.getLastGain(), 1.0f); // the level fell below the threshold at once

    // Times below 0.001 ms follow the level at once.
    c.setAttack (0.0f);
    EXPECT_EQ (c.getAttackCoefficient(), 0.0f);
}
