/*
 * Checks the crossover from its raw coefficients up to the sound of whole blocks. The magnitude
 * test turns impulse responses into decibels and compares them with an analogue formula; others
 * feed the same input to two or three filters and compare the outputs. Mode values also serve as
 * array indices, which needs LP, HP and AP to lie within 0 to 2. Coefficients and history are read
 * straight from the sub type.
 */
#include "dsp/filters/LinkwitzRiley.h"
#include "tests/dsp/filters/FilterTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace taiv;
using namespace taiv::test;

using Crossover = MultiChannelFilter<LinkwitzRiley>;

namespace
{

/** The analogue fourth-order response at the pre-warped frequency: what the
    bilinear transform with pre-warping at the cut-off gives exactly. */
double crossoverMagnitude (int mode, double probe, double cutoff, double sampleRate)
{
    // Ratio of the pre-warped frequencies, so w is 1 at the cut-off whatever the sample rate, and
    // low-pass and high-pass both give 0.5 there. Above the cut-off w grows faster than probe /
    // cutoff: 8000 Hz against 1000 Hz at 44100 gives about 8.98, not 8.
    const auto w = std::tan (3.141592653589793 * probe / sampleRate) / std::tan (3.141592653589793 * cutoff / sampleRate);
    const auto w4 = w * w * w * w;

    switch (mode)
    {
        case LinkwitzRiley::LP: return 1.0 / (1.0 + w4);
        case LinkwitzRiley::HP: return w4 / (1.0 + w4);
        default: return 1.0;
    }
}
} // namespace

TEST (LinkwitzRileyTest, CoefficientsAt44100And1000Hz)
{
    LinkwitzRiley lr;
    lr.updateCoefficients (44100.0, 1000.0, 1.0, 1.0);

    // The leading 1 of the denominator is not stored, so index 0 holds a1. With that 1 the five
    // terms sum to about 0.0003391, which equals 16 x 2.11968e-5, the sum of the low-pass
    // numerator: a gain of 1 at 0 Hz.
    const double a[] = { -3.5981928, 4.8717727, -2.9415673, 0.6683265 };

    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (lr.denominator[i], a[i], 1.0e-7) << "a" << (i + 1);

    // Binomial weights of (1 + z^-1)^4 for the low-pass and, with alternating signs, of (1 -
    // z^-1)^4 for the high-pass. Dividing by them leaves one gain per mode to compare.
    const double pattern[] = { 1.0, 4.0, 6.0, 4.0, 1.0 };

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_NEAR (lr.lpNumerator[i] / pattern[i], 2.11968e-5, 1.0e-10) << "LP b" << i;
        EXPECT_NEAR (lr.hpNumerator[i] / pattern[i], (i & 1) ? -0.8174912 : 0.8174912, 1.0e-7) << "HP b" << i;
    }

    // Q and gain take no part.
    LinkwitzRiley other;
    other.updateCoefficients (44100.0, 1000.0, 9.0, 5.0);
    EXPECT_EQ (other.denominator[2], lr.denominator[2]);
    EXPECT_EQ (other.hpNumerator[0], lr.hpNumerator[0]);
}

TEST (LinkwitzRileyTest, MagnitudesOfTheThreeModes)
{
    struct Case
    {
        int mode;
        double probe;
    };

    // The cut-off itself (-6.02 dB for LP and HP), an octave either side, and
    // far out; the all-pass is flat everywhere.
    const Case cases[] = {
        { LinkwitzRiley::LP, 1000.0 }, { LinkwitzRiley::LP, 500.0 }, { LinkwitzRiley::LP, 2000.0 }, { LinkwitzRiley::LP, 100.0 }, { LinkwitzRiley::LP, 8000.0 },
        { LinkwitzRiley::HP, 1000.0 }, { LinkwitzRiley::HP, 500.0 }, { LinkwitzRiley::HP, 2000.0 }, { LinkwitzRiley::HP, 100.0 }, { LinkwitzRiley::HP, 8000.0 },
        { LinkwitzRiley::AP, 1000.0 }, { LinkwitzRiley::AP, 100.0 }, { LinkwitzRiley::AP, 8000.0 }, { LinkwitzRiley::AP, 15000.0 },
    };

    for (double sampleRate : { 44100.0, 48000.0 })
        for (const auto& c : cases)
        {
            Crossover f;
            prepareFilter (f, sampleRate, 1, c.mode, 1000.0);
            // 32768 samples let the response die away, so its spectrum is that of the filter and
            // not of a truncated tail.
            const auto h = runBlocks (f, impulse (1 << 15));
            const auto expected = crossoverMagnitude (c.mode, c.probe, 1000.0, sampleRate);
            // Decibels keep the check strict deep in the stop band: the low-pass at 8000 Hz is
            // near -76 dB, where a plain difference of 0.01 would accept silence.
            EXPECT_NEAR (toDecibels (magnitudeAt (h, c.probe, sampleRate)), toDecibels (expected), 0.01)
                << "mode " << c.mode << " at " << c.probe << " Hz, " << sampleRate;

            if (c.probe == 1000.0 && c.mode != LinkwitzRiley::AP)
            {
                // Tests the reference formula itself: 20 log10 (0.5) = -6.0206.
                EXPECT_NEAR (toDecibels (expected), -6.0206, 1.0e-3);
            }
        }
}

TEST (LinkwitzRileyTest, StepsSettleAndLowPlusHighIsTheAllPass)
{
    for (double sampleRate : { 44100.0, 48000.0 })
    {
        std::vector<float> out[3];

        for (int mode : { LinkwitzRiley::LP, LinkwitzRiley::HP, LinkwitzRiley::AP })
        {
            Crossover f;
            prepareFilter (f, sampleRate, 1, mode, 1000.0);
            out[mode] = runBlocks (f, step (8192, 0.5f));
        }

        // A constant is 0 Hz: low-pass and all-pass let the 0.5 through, the high-pass removes it.
        EXPECT_NEAR (out[LinkwitzRiley::LP].back(), 0.5f, 1.0e-5f);
        EXPECT_NEAR (out[LinkwitzRiley::HP].back(), 0.0f, 1.0e-5f);
        EXPECT_NEAR (out[LinkwitzRiley::AP].back(), 0.5f, 1.0e-5f);

        // The sum has to hold sample by sample, phase included; matching magnitudes alone would
        // not prove that the two bands add up to the all-pass.
        for (size_t i = 0; i < 8192; ++i)
            ASSERT_NEAR (out[LinkwitzRiley::LP][i] + out[LinkwitzRiley::HP][i], out[LinkwitzRiley::AP][i], 1.0e-5f) << i;
    }
}

TEST (LinkwitzRileyTest, AnUnknownModeSilencesAndLowPassReturnsAtOnce)
{
    juce::Random rng (3);
    std::vector<float> noise (2048);

    for (auto& s : noise)
        s = rng.nextFloat() - 0.5f;

    Crossover reference, switched;
    prepareFilter (reference, 44100.0, 1, LinkwitzRiley::LP, 700.0);
    prepareFilter (switched, 44100.0, 1, LinkwitzRiley::LP, 700.0);

    std::vector<float> first (noise.begin(), noise.begin() + 512), second (noise.begin() + 512, noise.begin() + 1024),
        third (noise.begin() + 1024, noise.end());

    runBlocks (reference, first);
    runBlocks (switched, first);

    switched.setType (3);
    const auto silent = runBlocks (switched, second);
    // The reference hears the same 512 samples, or the two histories would differ before the third
    // part is compared.
    runBlocks (reference, second);

    for (auto s : silent)
        ASSERT_EQ (s, 0.0f);

    // Both sections kept running, so the low-pass continues as if never left.
    switched.setType (LinkwitzRiley::LP);
    EXPECT_EQ (runBlocks (switched, third), runBlocks (reference, third));
}

TEST (LinkwitzRileyTest, QAndGainDoNotChangeTheSound)
{
    const auto x = impulse (1024);

    for (int mode : { LinkwitzRiley::LP, LinkwitzRiley::HP, LinkwitzRiley::AP })
    {
        Crossover plain, changed;
        prepareFilter (plain, 48000.0, 1, mode, 3000.0, 1.0, 1.0);
        prepareFilter (changed, 48000.0, 1, mode, 3000.0, 9.0, 6.0);
        EXPECT_EQ (runBlocks (plain, x), runBlocks (changed, x)) << mode;
    }
}

TEST (LinkwitzRileyTest, DisplayKindsOfTheModes)
{
    struct Case
    {
        int mode;
        FilterDisplayKind kind;
    };

    // Indices outside the three modes, here -1 and 3, still draw a curve, though index 3 gives
    // silence when processing.
    const Case cases[] = { { LinkwitzRiley::LP, FilterDisplayKind::ButterworthLowPass }, { LinkwitzRiley::HP, FilterDisplayKind::HighPass },
                           { LinkwitzRiley::AP, FilterDisplayKind::AllPass }, { -1, FilterDisplayKind::ButterworthLowPass },
                           { 3, FilterDisplayKind::ButterworthLowPass } };

    for (const auto& c : cases)
    {
        Crossover f;
        prepareFilter (f, 48000.0, 1, c.mode, 1500.0, 2.0);
        EXPECT_EQ (f.getDisplayCoefficients(), computeFilterCoefficients (c.kind, 1500.0, 2.0, 1.0f, 48000.0)) << c.mode;
    }
}

TEST (LinkwitzRileyTest, ResetClearsAndTheRangeIsKept)
{
    Crossover f;
    prepareFilter (f, 44100.0, 2, LinkwitzRiley::LP, 500.0);
    runBlocks (f, step (256));
    f.reset();

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (f.getSubType().lpHistory[c][i], 0.0);

    juce::AudioBuffer<float> b (2, 64);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            b.setSample (c, i, 1.0f);

    FilterRenderData r (b);
    // Samples 10 to 29 are processed; 10 + 20 = 30 is the first one behind the range.
    r.startSample = 10;
    r.numSamples = 20;
    f.process (r);

    // After the reset the low-pass starts from rest, so 20 samples, under a quarter of a 500 Hz
    // period, leave it short of 1.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            if (i < 10 || i >= 30)
                EXPECT_EQ (b.getSample (c, i), 1.0f) << c << ":" << i;
            else
                EXPECT_LT (b.getSample (c, i), 1.0f) << c << ":" << i;
}
