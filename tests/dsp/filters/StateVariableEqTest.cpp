/*
 * Checks a shelf, peak, low-pass and high-pass filter in two ways: by the audio it returns and by
 * the coefficients it holds. Tests about the finished response first let the coefficient glide run
 * out, then feed an impulse, a step or noise; tests about the glide read the smoothed and target
 * coefficients part of the way. The glide starts from 0 on a new filter and moves once per sample,
 * so the number of samples already run is part of every expectation. A reset clears the
 * integrators but leaves the glide where it was.
 */
#include "dsp/filters/StateVariableEqSubType.h"
#include "tests/dsp/filters/FilterTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace taiv;
using namespace taiv::test;

using Eq = MultiChannelFilter<StateVariableEqSubType>;

namespace
{
using EqBand = StateVariableEqSubType::Mode;

// Turns decibels into a linear amplitude gain: 18 dB gives about 7.943, 0 dB gives 1.
double eqGainOf (double dB) { return std::pow (10.0, dB / 20.0); }

/** A filter whose coefficient glide has settled, with cleared integrators. */
void settleGlide (Eq& f)
{
    // The bounds in the fade-in test fit a factor of about 0.99 per sample, so after 8192 samples
    // practically nothing of the glide is left. The input is silent so that no signal builds up
    // meanwhile.
    runBlocks (f, std::vector<float> (8192, 0.0f));
    f.reset();
}

/** Relative distance of the smoothed coefficients to the targets (largest one). */
double remainingGlide (const StateVariableEqSubType& s, const StateVariableEqSubType::Coefficients& from)
{
    // Gives 1 at the start of the glide and 0 at the target. A coefficient that has no way to go
    // would divide by zero, so it counts as arrived.
    auto part = [] (double now, double start, double target)
    {
        return start == target ? 0.0 : std::abs ((target - now) / (target - start));
    };

    return juce::jmax (part (s.smoothed.m2, from.m2, s.target.m2), part (s.smoothed.a1, from.a1, s.target.a1),
                       part (s.smoothed.a2, from.a2, s.target.a2), part (s.smoothed.a3, from.a3, s.target.a3));
}
} // namespace

TEST (StateVariableEqTest, AudioMatchesTheDisplayCurve)
{
    struct Case
    {
        int mode;
        double frequency, q, dB;
    };

    const Case cases[] = {
        { EqBand::LowPass, 1000.0, 1.0, 0.0 },   { EqBand::LowPass, 300.0, 4.0, 6.0 },   { EqBand::HighPass, 1000.0, 1.0, 0.0 },
        { EqBand::HighPass, 5000.0, 0.5, -6.0 }, { EqBand::LowShelf, 1000.0, 1.0, 9.0 }, { EqBand::LowShelf, 200.0, 0.7, -12.0 },
        { EqBand::HighShelf, 2000.0, 1.0, 9.0 }, { EqBand::HighShelf, 8000.0, 2.0, -9.0 }, { EqBand::Peak, 1000.0, 1.0, 18.0 },
        { EqBand::Peak, 3000.0, 4.0, -18.0 },
    };

    for (double sampleRate : { 44100.0, 48000.0 })
        for (const auto& c : cases)
        {
            Eq f;
            prepareFilter (f, sampleRate, 1, c.mode, c.frequency, c.q, eqGainOf (c.dB));
            // An impulse response describes one fixed filter only, so the coefficients must stand
            // still before the impulse goes in.
            settleGlide (f);
            const auto h = runBlocks (f, impulse (1 << 15));
            const auto display = f.getDisplayCoefficients();

            for (double probe : { 50.0, 0.5 * c.frequency, c.frequency, 1.5 * c.frequency, 3.0 * c.frequency, 15000.0 })
            {
                const auto heard = magnitudeAt (h, probe, sampleRate), drawn = magnitudeOf (display, probe, sampleRate);

                // Deep in a stop band the float samples' rounding dominates: compare linearly there.
                if (drawn > 0.01)
                {
                    EXPECT_NEAR (toDecibels (heard), toDecibels (drawn), 0.02)
                        << "mode " << c.mode << " at " << c.frequency << " Hz, " << c.dB << " dB, probe " << probe << ", " << sampleRate;
                }
                else
                {
                    EXPECT_NEAR (heard, drawn, 2.0e-4) << "mode " << c.mode << ", probe " << probe;
                }
            }
        }
}

TEST (StateVariableEqTest, LowShelfAtPlusNineDecibels)
{
    Eq f;
    prepareFilter (f, 48000.0, 1, EqBand::LowShelf, 1000.0, 1.0, eqGainOf (9.0));
    settleGlide (f);
    const auto h = runBlocks (f, impulse (1 << 15));
    const auto display = f.getDisplayCoefficients();

    struct Case
    {
        double probe, dB;
    };

    // Fixed figures catch an error that the audio and the curve share, which comparing the two
    // cannot. The corner sits at half the shelf's decibels, 4.50 of 9, and at Q 1 the curve dips
    // below 0 dB above the corner before it levels out.
    for (const auto& c : { Case { 50.0, 9.01 }, Case { 1000.0, 4.50 }, Case { 3000.0, -0.43 } })
    {
        EXPECT_NEAR (toDecibels (magnitudeAt (h, c.probe, 48000.0)), c.dB, 0.01) << c.probe;
        EXPECT_NEAR (toDecibels (magnitudeOf (display, c.probe, 48000.0)), c.dB, 0.01) << c.probe;
    }
}

TEST (StateVariableEqTest, ShelvesAndPeakPassAtZeroDecibels)
{
    juce::Random rng (5);
    std::vector<float> noise (2048);

    for (auto& s : noise)
        s = rng.nextFloat() - 0.5f;

    for (int mode : { EqBand::LowShelf, EqBand::HighShelf, EqBand::Peak })
        for (double q : { 0.3, 1.0, 9.0 })
        {
            Eq f;
            prepareFilter (f, 44100.0, 1, mode, 700.0, q, 1.0);
            // Without this the output would still be fading in from coefficients of 0 and could
            // not equal the input.
            settleGlide (f);
            // With m0 at 1 and the other two at 0, only the input is left in the output mix,
            // whatever the Q.
            EXPECT_NEAR (f.getSubType().target.m0, 1.0, 1.0e-12);
            EXPECT_NEAR (f.getSubType().target.m1, 0.0, 1.0e-12);
            EXPECT_NEAR (f.getSubType().target.m2, 0.0, 1.0e-12);

            const auto y = runBlocks (f, noise);

            for (size_t i = 0; i < y.size(); ++i)
                ASSERT_NEAR (y[i], noise[i], 1.0e-5f) << mode << " Q " << q << " at " << i;
        }
}

TEST (StateVariableEqTest, PeakDampingFollowsTheGain)
{
    struct Case
    {
        double dB, k;
    };

    // At Q 1 the expected damping is 1 / A, with A = 10^(dB / 40). For 18 dB, A is 2.8183829 and k
    // is 0.3548134; for -18 dB the two swap, so a cut is as wide as the boost is.
    for (const auto& c : { Case { 18.0, 0.3548134 }, Case { -18.0, 2.8183829 }, Case { 0.0, 1.0 } })
    {
        StateVariableEqSubType s;
        s.setType (EqBand::Peak);
        s.updateCoefficients (44100.0, 1000.0, 1.0, eqGainOf (c.dB));
        const auto A = std::pow (10.0, c.dB / 40.0);
        const auto g = std::tan (3.141592653589793 * 1000.0 / 44100.0);

        // For the peak, m1 is k * (A * A - 1), so dividing gives k back. At 0 dB that factor is 0,
        // and k is checked through a1 alone.
        if (c.dB != 0.0)
        {
            EXPECT_NEAR (s.target.m1 / (A * A - 1.0), c.k, 1.0e-6) << c.dB;
        }

        EXPECT_NEAR (s.target.a1, 1.0 / (1.0 + g * (g + c.k)), 1.0e-6) << c.dB;
    }

    // A gain of 0 (or below -100 dB) counts as -100 dB.
    StateVariableEqSubType floor;
    floor.setType (EqBand::LowShelf);
    floor.updateCoefficients (44100.0, 1000.0, 1.0, 0.0);
    // The low shelf's m2 is the linear gain minus 1, so the floor of -100 dB gives 10^-5 - 1 =
    // -0.99999.
    EXPECT_NEAR (floor.target.m2, std::pow (10.0, -5.0) - 1.0, 1.0e-12);
}

TEST (StateVariableEqTest, ANewFilterFadesInAndAResetDoesNotFadeAgain)
{
    Eq f;
    prepareFilter (f, 48000.0, 1, EqBand::LowPass, 1000.0);
    const StateVariableEqSubType::Coefficients start;

    // The first update point sets the targets; the smoothed values start at 0.
    runFrames (f, std::vector<float> (69, 0.0f));
    // With a factor of 0.99 per sample, 0.99^69 is about 0.4998 and 0.99^459 about 0.0099. The
    // narrow pairs of bounds therefore pin the speed of the glide from both sides.
    EXPECT_LT (remainingGlide (f.getSubType(), start), 0.5);
    EXPECT_GT (remainingGlide (f.getSubType(), start), 0.49);

    runFrames (f, std::vector<float> (459 - 69, 0.0f));
    EXPECT_LT (remainingGlide (f.getSubType(), start), 0.01);
    EXPECT_GT (remainingGlide (f.getSubType(), start), 0.009);

    settleGlide (f);
    // A copy, so the reset below cannot change the value it is compared with.
    const auto settled = f.getSubType().smoothed;
    f.reset();
    EXPECT_EQ (f.getSubType().smoothed.a1, settled.a1);
    EXPECT_EQ (f.getSubType().ic1[0], 0.0);

    // A fresh filter's first samples are near silent; a reset one filters at once.
    Eq fresh;
    prepareFilter (fresh, 48000.0, 1, EqBand::LowPass, 1000.0);
    const auto quiet = runBlocks (fresh, step (8));
    const auto loud = runBlocks (f, step (8));
    // Both filters start with empty integrators, so the difference comes from the coefficients:
    // after eight samples a fresh filter has covered only 1 - 0.99^8, about 8 percent, of its
    // glide.
    EXPECT_LT (std::abs (quiet[7]), 0.1f * std::abs (loud[7]));
}

TEST (StateVariableEqTest, BandChangesGlideAndKeepTheState)
{
    Eq f;
    prepareFilter (f, 44100.0, 1, EqBand::LowPass, 500.0);
    settleGlide (f);
    runBlocks (f, step (4096));

    const auto ic2 = f.getSubType().ic2[0];
    // For a constant 1 the low-pass state settles at 1. The checks after the switch rest on this,
    // so the test stops here if it fails.
    ASSERT_NEAR (ic2, 1.0, 1.0e-3);

    f.setType (EqBand::HighPass);
    const auto y = runBlocks (f, step (1024));

    // Right after the switch the output is still near the low-pass (the step's
    // value), then it glides towards the high-pass's 0.
    EXPECT_GT (y[0], 0.95f);
    EXPECT_GT (y[100], 0.2f);
    EXPECT_LT (std::abs (y[1023]), 1.0e-3f);
    EXPECT_EQ (f.getSubType().target.m0, 1.0);
}

TEST (StateVariableEqTest, BlocksAndFramesWithoutChannelsAdvanceTheGlide)
{
    Eq f;
    prepareFilter (f, 44100.0, 1, EqBand::LowPass, 1000.0);
    // One frame sets the targets and takes the first step, which gives a known point to measure
    // the rest of the glide from.
    runFrames (f, std::vector<float> (1, 0.0f));
    const auto afterOne = f.getSubType().smoothed.a1;

    // No channels but 100 samples: the glide must still take 100 steps, or the coefficients would
    // lag behind the time that has passed.
    juce::AudioBuffer<float> none (0, 100);
    FilterRenderData r (none);
    f.process (r);
    const auto expected = StateVariableEqSubType::smoothingFactor;
    EXPECT_NEAR ((f.getSubType().target.a1 - f.getSubType().smoothed.a1) / (f.getSubType().target.a1 - afterOne),
                 std::pow (expected, 100.0), 1.0e-9);

    // A frame of zero channels is one more step, hence the power of 101, and its null pointer must
    // not be read.
    f.processFrame (nullptr, 0);
    EXPECT_NEAR ((f.getSubType().target.a1 - f.getSubType().smoothed.a1) / (f.getSubType().target.a1 - afterOne),
                 std::pow (expected, 101.0), 1.0e-9);
}

TEST (StateVariableEqTest, DisplayKindsOfTheBands)
{
    struct Case
    {
        int mode;
        FilterDisplayKind kind;
    };

    const Case cases[] = { { EqBand::LowPass, FilterDisplayKind::LowPass },     { EqBand::HighPass, FilterDisplayKind::HighPass },
                           { EqBand::LowShelf, FilterDisplayKind::LowShelf },   { EqBand::HighShelf, FilterDisplayKind::HighShelf },
                           { EqBand::Peak, FilterDisplayKind::Peak },           { -1, FilterDisplayKind::ButterworthLowPass } };

    for (const auto& c : cases)
    {
        Eq f;
        prepareFilter (f, 44100.0, 1, c.mode, 1500.0, 2.0, 2.0);
        // No audio has run yet, so the display coefficients must come from the set values and not
        // from the glide. Mode -1, never chosen by a user of the filter, draws the Butterworth
        // low-pass.
        EXPECT_EQ (f.getDisplayCoefficients(), computeFilterCoefficients (c.kind, 1500.0, 2.0, 2.0f, 44100.0)) << c.mode;
    }
}
