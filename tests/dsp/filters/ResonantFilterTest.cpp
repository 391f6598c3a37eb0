/*
 * Tests four filters built on feedback or an oscillator: Moog, ladder, ring modulator and phaser.
 * For the three with feedback, helpers compute the expected magnitude from the difference
 * equations, using the coefficients held by the filter under test; the coefficient tests therefore
 * have to pin those values on their own. A constant input checks the gain at 0 Hz, an impulse
 * response the other frequencies. The order is prepareFilter, runBlocks, then a look at the sub
 * type, since coefficients are worked out at update points while processing.
 */
#include "dsp/filters/LadderSubType.h"
#include "dsp/filters/MoogFilterSubType.h"
#include "dsp/filters/PhaseAllpassSubType.h"
#include "dsp/filters/RingmodFilterSubType.h"
#include "tests/dsp/filters/FilterTestHelpers.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace taiv;
using namespace taiv::test;

namespace
{
using cplx = std::complex<double>;

// z^-1 on the unit circle. A quarter of the sample rate gives an angle of -pi / 2, so the result
// is -j.
cplx unitDelay (double frequency, double sampleRate)
{
    return std::polar (1.0, -2.0 * 3.141592653589793 * frequency / sampleRate);
}

/** |H| of the Moog stages from their difference equations: four stages
    (1 + 0.3 z^-1) / (1 - (1 - f) z^-1), input scaled by f^4 x 0.35013, the
    feedback of the last stage's previous output, an output gain of 2. */
double moogMagnitude (const MoogFilterSubType& m, double frequency, double sampleRate)
{
    const auto z1 = unitDelay (frequency, sampleRate);
    const auto stage = (1.0 + 0.3 * z1) / (1.0 - m.oneMinusF * z1);
    const auto chain = std::pow (stage, 4) * (m.f4 * 0.35013);
    // The feedback is subtracted, hence the plus in the denominator, and z1 is its delay of one
    // sample. At 0 Hz each stage is 1.3 / f, so f^4 cancels and the chain is 0.35013 x 1.3^4,
    // about 1, whatever the cut-off.
    return std::abs (2.0 * chain / (1.0 + chain * m.fb * z1));
}

/** The ladder: four stages g / (1 - (1 - g) z^-1), feedback r of the fourth
    stage's previous value, output gain 2. */
double ladderMagnitude (const LadderSubType& l, double frequency, double sampleRate)
{
    const auto z1 = unitDelay (frequency, sampleRate);
    const auto g = (double) l.cutoff, r = (double) l.resonance;
    const auto chain = std::pow (g / (1.0 - (1.0 - g) * z1), 4);
    // At 0 Hz a stage is g / (1 - (1 - g)) = 1 whatever g is, so the gain there is 2 / (1 + r).
    return std::abs (2.0 * chain / (1.0 + r * z1 * chain));
}

/** The phaser: six all-passes (z^-1 - a) / (1 - a z^-1) in a loop with the
    feedback of the previous output, added to the dry signal. */
double phaserMagnitude (const PhaseAllpassSubType& p, double frequency, double sampleRate)
{
    const auto z1 = unitDelay (frequency, sampleRate);
    const auto a = (double) p.stageCoefficient, fb = (double) p.feedback;
    const auto chain = std::pow ((z1 - a) / (1.0 - a * z1), 6);
    // The feedback is added here, hence the minus. The chain alone has magnitude 1, so peaks and
    // notches come from the loop and from adding the dry signal.
    return std::abs (1.0 + chain / (1.0 - fb * z1 * chain));
}

template <class SubType> std::vector<float> impulseResponseOf (MultiChannelFilter<SubType>& f, size_t length = 1 << 16)
{
    return runBlocks (f, impulse (length));
}

} // namespace

//==============================================================================
TEST (MoogFilterTest, CoefficientsAndResonanceLimit)
{
    struct Case
    {
        double sampleRate, frequency, q;
        double f, res;
    };

    // f is frequency / (rate / 2) x 1.16: 1000 / 22050 x 1.16 = 0.0526077. The 5 Hz case counts as
    // 20 Hz. res is half of Q, at most 4, so Q 8 and Q 9.999 give the same.
    const Case cases[] = {
        { 44100.0, 20000.0, 1.0, 1.0521542, 0.5 },  { 48000.0, 20000.0, 1.0, 0.9666667, 0.5 },
        { 44100.0, 1000.0, 0.3, 0.0526077, 0.15 },  { 44100.0, 1000.0, 8.0, 0.0526077, 4.0 },
        { 48000.0, 1000.0, 9.999, 0.0483333, 4.0 }, { 44100.0, 5.0, 1.0, 20.0 / 22050.0 * 1.16, 0.5 },
    };

    for (const auto& c : cases)
    {
        MoogFilterSubType m;
        m.updateCoefficients (c.sampleRate, c.frequency, c.q, 3.0);
        EXPECT_NEAR (m.f, c.f, 1.0e-7) << c.frequency << " at " << c.sampleRate;
        EXPECT_DOUBLE_EQ (m.res, c.res) << c.q;
        EXPECT_DOUBLE_EQ (m.f4, (m.f * m.f) * (m.f * m.f));
        EXPECT_DOUBLE_EQ (m.oneMinusF, 1.0 - m.f);
        // The feedback falls as f rises: f = 1.0521542 and res 0.5 give (1 - 0.15 x 1.1070285) x
        // 0.5 = 0.416973, the value expected of the fresh object below.
        EXPECT_DOUBLE_EQ (m.fb, ((-0.15 * m.f) * m.f + 1.0) * m.res);
    }

    // A new one holds the coefficients of 20 kHz at 44.1 kHz and Q 1.
    MoogFilterSubType fresh;
    EXPECT_NEAR (fresh.f, 1.0521542, 1.0e-7);
    EXPECT_NEAR (fresh.fb, 0.416973, 1.0e-6);
}

TEST (MoogFilterTest, ConstantsSettleAndMagnitudesFollowTheStages)
{
    struct Case
    {
        double sampleRate, q, settled;
    };

    // 2 G / (1 + G fb), G = 0.35013 x 1.3^4.
    const Case cases[] = { { 44100.0, 1.0, 1.3335235 }, { 44100.0, 0.3, 1.7392341 }, { 48000.0, 1.0, 0.0 },
                           { 48000.0, 4.0, 0.0 } };

    for (const auto& c : cases)
    {
        MultiChannelFilter<MoogFilterSubType> f;
        prepareFilter (f, c.sampleRate, 1, 0, 1000.0, c.q);
        const auto y = runBlocks (f, step (1 << 15, 0.5f));
        const auto& m = f.getSubType();
        const auto G = 0.35013 * std::pow (1.3, 4);
        // A settled value of 0 marks a case without a literal, which takes fb from the filter
        // instead. For Q 1 at 44100 Hz fb is about 0.499792, so the gain is 2.0000126 / 1.499796,
        // or 1.33352.
        const auto expected = c.settled != 0.0 ? c.settled : 2.0 * G / (1.0 + G * m.fb);
        EXPECT_NEAR (y.back(), 0.5 * expected, 1.0e-5) << "Q " << c.q << ", " << c.sampleRate;

        // A second filter, because the first still holds the state of the constant and would add
        // its tail to the impulse response.
        MultiChannelFilter<MoogFilterSubType> g;
        prepareFilter (g, c.sampleRate, 1, 0, 1000.0, c.q);
        const auto h = impulseResponseOf (g);

        for (double probe : { 100.0, 500.0, 1000.0, 2000.0, 8000.0 })
        {
            const auto expectedMagnitude = moogMagnitude (g.getSubType(), probe, c.sampleRate);
            // The relative part lets the tolerance grow with the magnitude; the absolute part
            // covers probes where little is left.
            EXPECT_NEAR (magnitudeAt (h, probe, c.sampleRate), expectedMagnitude, 1.0e-4 + 1.0e-4 * expectedMagnitude)
                << "Q " << c.q << " at " << probe << ", " << c.sampleRate;
        }
    }
}

TEST (MoogFilterTest, FirstOutputAfterAResetAndWhatDoesNotChangeTheSound)
{
    MultiChannelFilter<MoogFilterSubType> f;
    prepareFilter (f, 44100.0, 2, 0, 3000.0);
    runBlocks (f, step (100));
    f.reset();

    float frame[2] = { 0.5f, -0.25f };
    f.processFrame (frame, 2);
    // From rest, the delayed terms of the stages and the feedback are 0, so the first output is
    // the scaled input times the output gain of 2. Each channel follows its own input.
    const auto scale = f.getSubType().f4 * 0.35013;
    EXPECT_FLOAT_EQ (frame[0], 2.0f * (float) (scale * 0.5));
    EXPECT_FLOAT_EQ (frame[1], 2.0f * (float) (scale * -0.25));

    // Gain and modes leave the audio alone; modes change only the display.
    const auto x = taiv::test::noiseVector (2048, 7);
    MultiChannelFilter<MoogFilterSubType> plain;
    prepareFilter (plain, 44100.0, 1, 0, 800.0, 2.0, 1.0);
    const auto reference = runBlocks (plain, x);

    // The gain changes from 1 to 6 along with the mode, so one comparison covers both.
    for (int mode : { 1, 2, -1 })
    {
        MultiChannelFilter<MoogFilterSubType> other;
        prepareFilter (other, 44100.0, 1, mode, 800.0, 2.0, 6.0);
        EXPECT_EQ (runBlocks (other, x), reference) << mode;

        const auto kind = mode >= 0 ? FilterDisplayKind::LowPass : FilterDisplayKind::ButterworthLowPass;
        EXPECT_EQ (other.getDisplayCoefficients(), computeFilterCoefficients (kind, 800.0, 2.0, 6.0f, 44100.0)) << mode;
    }
}

//==============================================================================
TEST (LadderFilterTest, CutoffAndResonanceLimits)
{
    struct Case
    {
        double sampleRate, frequency, q;
        float g, r;
    };

    // g is 2 pi x frequency / rate, at most 0.8: at 44100 Hz, 5600 Hz gives 0.7979 and stays, 5615
    // Hz gives 0.800002 and is cut. r is Q / 2 kept within 0.3 to 4, so Q 0.3 would give 0.15 and
    // becomes 0.3.
    const Case cases[] = {
        { 44100.0, 1000.0, 1.0, 1000.0f * 6.2831855f / 44100.0f, 0.5f },
        { 44100.0, 5615.0, 1.0, 0.8f, 0.5f },    { 44100.0, 5600.0, 1.0, 5600.0f * 6.2831855f / 44100.0f, 0.5f },
        { 48000.0, 6112.0, 0.6, 0.8f, 0.3f },    { 48000.0, 6100.0, 0.3, 6100.0f * 6.2831855f / 48000.0f, 0.3f },
        { 48000.0, 1000.0, 8.0, 1000.0f * 6.2831855f / 48000.0f, 4.0f }, { 44100.0, 20000.0, 9.999, 0.8f, 4.0f },
    };

    for (const auto& c : cases)
    {
        LadderSubType l;
        l.updateCoefficients (c.sampleRate, c.frequency, c.q, 2.0);
        EXPECT_FLOAT_EQ (l.cutoff, c.g) << c.frequency << " at " << c.sampleRate;
        EXPECT_FLOAT_EQ (l.resonance, c.r) << c.q;
        // EXPECT_FLOAT_EQ tolerates a few units in the last place, also above 0.8; this makes the
        // upper limit strict.
        EXPECT_LE (l.cutoff, 0.8f);
    }
}

TEST (LadderFilterTest, ConstantsSettleAndMagnitudesFollowTheStages)
{
    struct Case
    {
        double sampleRate, frequency, q, settled;
    };

    // 2 / (1 + r): r = Q / 2 within 0.3 .. 4.
    const Case cases[] = { { 44100.0, 1000.0, 1.0, 1.3333333 }, { 48000.0, 1000.0, 0.6, 1.5384615 },
                           { 44100.0, 3000.0, 0.3, 1.5384615 }, { 48000.0, 6000.0, 8.0, 0.4 },
                           { 44100.0, 2000.0, 3.0, 0.8 } };

    // Q 8 gives r = 4 and 2 / 5 = 0.4. Q 0.3 and Q 0.6 both end at r = 0.3 and so settle alike at
    // 2 / 1.3 = 1.5384615, at different cut-offs and rates.
    for (const auto& c : cases)
    {
        MultiChannelFilter<LadderSubType> f;
        prepareFilter (f, c.sampleRate, 1, 0, c.frequency, c.q);
        const auto y = runBlocks (f, step (1 << 16, 0.5f));
        EXPECT_NEAR (y.back(), 0.5 * c.settled, 1.0e-4) << "Q " << c.q << " at " << c.frequency;

        MultiChannelFilter<LadderSubType> g;
        prepareFilter (g, c.sampleRate, 1, 0, c.frequency, c.q);
        const auto h = impulseResponseOf (g);

        for (double probe : { 100.0, 0.5 * c.frequency, c.frequency, 2.0 * c.frequency, 12000.0 })
        {
            const auto expected = ladderMagnitude (g.getSubType(), probe, c.sampleRate);
            EXPECT_NEAR (magnitudeAt (h, probe, c.sampleRate), expected, 1.0e-4 + 1.0e-3 * expected)
                << "Q " << c.q << " at " << c.frequency << ", probe " << probe;
        }
    }
}

TEST (LadderFilterTest, ModesOnlyChangeTheDisplay)
{
    const auto x = taiv::test::noiseVector (1024, 2);
    MultiChannelFilter<LadderSubType> plain;
    prepareFilter (plain, 48000.0, 1, 0, 900.0, 0.7071067811865475);
    const auto reference = runBlocks (plain, x);
    EXPECT_EQ (plain.getDisplayCoefficients(),
               computeFilterCoefficients (FilterDisplayKind::LowPass, 900.0, 0.7071067811865475, 1.0f, 48000.0));

    for (int mode : { 1, -1 })
    {
        MultiChannelFilter<LadderSubType> other;
        prepareFilter (other, 48000.0, 1, mode, 900.0, 0.7071067811865475, 4.0);
        EXPECT_EQ (runBlocks (other, x), reference) << mode;
        // The expected curve is asked for with Q 3 and gain 1, while the filter holds Q 0.7071 and
        // gain 4: equality shows that the Butterworth kind depends on neither.
        EXPECT_EQ (other.getDisplayCoefficients(),
                   computeFilterCoefficients (FilterDisplayKind::ButterworthLowPass, 900.0, 3.0, 1.0f, 48000.0));

        // With Q at 1/sqrt 2 the two curves agree.
        for (size_t i = 0; i < 5; ++i)
            EXPECT_NEAR (other.getDisplayCoefficients()[i], plain.getDisplayCoefficients()[i], 1.0e-6f);
    }
}

//==============================================================================
TEST (RingModulatorTest, AmountAndStep)
{
    struct Case
    {
        double q;
        float amount;
    };

    // The amount is (Q - 0.3) / 9.6, at most 1: Q 1 gives 0.7 / 9.6 = 0.0729167, and Q 9.999 would
    // give 1.0103.
    const Case cases[] = { { 0.3, 0.0f }, { 1.0, 0.0729167f }, { 5.1, 0.5f }, { 9.9, 1.0f }, { 9.999, 1.0f } };

    for (const auto& c : cases)
    {
        RingmodFilterSubType r;
        r.updateCoefficients (44100.0, 1000.0, c.q, 4.0);
        EXPECT_NEAR (r.modAmount, c.amount, 1.0e-6f) << c.q;
        // The angle per sample, 2 pi x 1000 / 44100; Q differs between the cases and must not show
        // in it.
        EXPECT_DOUBLE_EQ (r.phaseIncrement, 0.14247585730565954);
    }

    RingmodFilterSubType r;
    EXPECT_EQ (r.modAmount, 1.0f) << "a new one is fully wet";
    r.updateCoefficients (44100.0, 20000.0, 1.0, 1.0);
    EXPECT_DOUBLE_EQ (r.phaseIncrement, 2.849517146113191);

    // Without a sample rate the step stays.
    r.updateCoefficients (0.0, 500.0, 1.0, 1.0);
    // Dividing by 0 would give an infinite step and with it a useless phase, so the step of the 20
    // kHz call has to survive.
    EXPECT_DOUBLE_EQ (r.phaseIncrement, 2.849517146113191);
    r.updateCoefficients (-44100.0, 500.0, 1.0, 1.0);
    EXPECT_DOUBLE_EQ (r.phaseIncrement, 2.849517146113191);
}

TEST (RingModulatorTest, SidebandsOfASine)
{
    struct Case
    {
        double q, carrier, input, probe, expected;
    };

    // x sin(c) with x = sin(i): half the amplitude at c - i and c + i, none at i
    // (fully wet); the dry share keeps the input.
    const Case cases[] = {
        { 9.9, 1000.0, 300.0, 700.0, 0.5 }, { 9.9, 1000.0, 300.0, 1300.0, 0.5 }, { 9.9, 1000.0, 300.0, 300.0, 0.0 },
        { 0.3, 1000.0, 300.0, 300.0, 1.0 }, { 0.3, 1000.0, 300.0, 700.0, 0.0 },
        { 5.1, 2000.0, 500.0, 500.0, 0.5 }, { 5.1, 2000.0, 500.0, 1500.0, 0.25 },
    };

    // The output is (1 - amount) x + amount x sin(c). At Q 5.1 the amount is 0.5, so the input
    // keeps 0.5 and each sideband gets 0.5 x 0.5 = 0.25.
    for (double sampleRate : { 44100.0, 48000.0 })
        for (const auto& c : cases)
        {
            MultiChannelFilter<RingmodFilterSubType> f;
            prepareFilter (f, sampleRate, 1, 0, c.carrier, c.q);
            std::vector<float> x (1 << 15);

            for (size_t i = 0; i < x.size(); ++i)
                x[i] = (float) std::sin (2.0 * 3.141592653589793 * c.input * (double) i / sampleRate);

            const auto y = runBlocks (f, x);
            // Normalised to a sine's amplitude (N / 2) over the whole run.
            const auto amplitude = magnitudeAt (y, c.probe, sampleRate) / ((double) y.size() * 0.5);
            // The run need not hold whole periods: 300 Hz at 44100 makes about 222.9 of them.
            // Other components therefore leak a little into the probe, which the tolerance allows
            // for.
            EXPECT_NEAR (amplitude, c.expected, 0.01) << "Q " << c.q << " probe " << c.probe << ", " << sampleRate;
        }
}

TEST (RingModulatorTest, ChannelsShareTheOscillatorWhichStartsAtZero)
{
    MultiChannelFilter<RingmodFilterSubType> f;
    // 441 Hz at 44100 is a period of 100 samples, so the block covers three, and Q 9.9 leaves no
    // dry share.
    prepareFilter (f, 44100.0, 3, 0, 441.0, 9.9);

    juce::AudioBuffer<float> b (3, 300);

    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 300; ++i)
            b.setSample (c, i, (float) (c + 1));

    FilterRenderData r (b);
    f.process (r);

    for (int i = 0; i < 300; ++i)
    {
        const auto s = (float) std::sin (2.0 * 3.141592653589793 * 441.0 * i / 44100.0);
        ASSERT_NEAR (b.getSample (0, i), s, 1.0e-5f) << i;
        // If each channel advanced the oscillator, channel 2 would be at another phase than
        // channel 0 and not three times its value.
        ASSERT_NEAR (b.getSample (2, i), 3.0f * b.getSample (0, i), 1.0e-5f) << i;
    }

    EXPECT_EQ (b.getSample (1, 0), 0.0f) << "sin 0 at the first sample";

    // The phase is kept within one period and the output is that of the plain sum.
    EXPECT_GE (f.getSubType().phase, 0.0);
    EXPECT_LT (f.getSubType().phase, 2.0 * 3.141592653589793);

    f.reset();
    EXPECT_EQ (f.getSubType().phase, 0.0);
    float frame[1] = { 1.0f };
    f.processFrame (frame, 1);
    EXPECT_EQ (frame[0], 0.0f);
}

TEST (RingModulatorTest, TheOscillatorKeepsTimeOverALongRun)
{
    // 48 000 blocks of 64 samples: the phase wraps many times and stays in step.
    MultiChannelFilter<RingmodFilterSubType> f;
    prepareFilter (f, 48000.0, 1, 0, 1234.5, 9.9);
    std::vector<float> x (64, 1.0f);
    std::vector<float> y;

    for (int block = 0; block < 48000; ++block)
        y = runBlocks (f, x);

    // Index of the last sample, 3071999, because the first one has phase 0. y keeps just the last
    // block, so its back is that sample.
    const auto n = 48000.0 * 64.0 - 1.0;
    const auto expected = std::sin (std::fmod (n * (1234.5 / 48000.0 * 2.0 * 3.141592653589793), 2.0 * 3.141592653589793));
    // Some three million additions of the step collect rounding errors, so the tolerance is wider
    // than in the short run.
    EXPECT_NEAR (y.back(), expected, 1.0e-3);

    // Without channels the oscillator still advances.
    const auto before = f.getSubType().phase;
    juce::AudioBuffer<float> none (0, 10);
    FilterRenderData r (none);
    f.process (r);
    // The phase may wrap in between, which makes the difference negative. Adding two periods
    // before fmod keeps it positive: ten steps are 1.616, and a wrapped -4.667 + 12.566 = 7.899
    // also leaves 1.616.
    EXPECT_NEAR (std::fmod (f.getSubType().phase - before + 4.0 * 3.141592653589793, 2.0 * 3.141592653589793),
                 std::fmod (10.0 * f.getSubType().phaseIncrement, 2.0 * 3.141592653589793), 1.0e-9);
}

//==============================================================================
TEST (PhaseAllpassTest, FeedbackStaysBelowOne)
{
    struct Case
    {
        double q;
        float fb;
    };

    // (Q - 0.3) x 0.99 / 9.6, at most 0.99: Q 9.999 would give 1.000209, a loop
    // that grows without bound.
    const Case cases[] = { { 0.3, 0.0f }, { 1.0, 0.0721875f }, { 9.9, 0.99f }, { 9.999, 0.99f } };

    for (const auto& c : cases)
    {
        PhaseAllpassSubType p;
        p.updateCoefficients (44100.0, 1000.0, c.q, 2.0);
        EXPECT_FLOAT_EQ (p.feedback, c.fb) << c.q;
        EXPECT_FLOAT_EQ (p.normalisedFrequency, (float) (1000.0 / 22050.0));
    }

    // At the shell's Q limit a long noise run stays bounded.
    MultiChannelFilter<PhaseAllpassSubType> f;
    prepareFilter (f, 44100.0, 1, 0, 300.0, 9.999);
    const auto y = runBlocks (f, taiv::test::noiseVector (1 << 18, 4));
    float peak = 0.0f;

    for (auto s : y)
        peak = juce::jmax (peak, std::abs (s));

    EXPECT_TRUE (std::isfinite (peak));
    // With feedback 0.99 the loop can raise a frequency up to 1 / (1 - 0.99) = 100 times, so the
    // output may exceed the input by far and still be bounded.
    EXPECT_LT (peak, 100.0f);
}

TEST (PhaseAllpassTest, ConstantsSettleAndMagnitudesFollowTheStages)
{
    struct Case
    {
        double sampleRate, frequency, q, settled;
    };

    // x (1 + 1 / (1 - fb)).
    const Case cases[] = { { 44100.0, 1000.0, 0.3, 2.0 }, { 44100.0, 1000.0, 1.0, 2.0778 }, { 48000.0, 500.0, 1.0, 2.0778 },
                           { 48000.0, 4000.0, 5.1, 1.0 + 1.0 / (1.0 - 0.495) } };

    // The all-pass chain has gain 1 at 0 Hz, so the loop settles at 1 / (1 - fb): Q 1 gives 1 /
    // 0.9278125 = 1.0778, plus 1 for the dry signal.
    for (const auto& c : cases)
    {
        MultiChannelFilter<PhaseAllpassSubType> f;
        prepareFilter (f, c.sampleRate, 1, 0, c.frequency, c.q);
        const auto y = runBlocks (f, step (1 << 15, 0.5f));
        EXPECT_NEAR (y.back(), 0.5 * c.settled, 1.0e-4) << "Q " << c.q;

        MultiChannelFilter<PhaseAllpassSubType> g;
        prepareFilter (g, c.sampleRate, 1, 0, c.frequency, c.q);
        const auto h = impulseResponseOf (g);

        for (double probe : { 50.0, 0.5 * c.frequency, c.frequency, 3.0 * c.frequency, 15000.0 })
        {
            const auto expected = phaserMagnitude (g.getSubType(), probe, c.sampleRate);
            EXPECT_NEAR (magnitudeAt (h, probe, c.sampleRate), expected, 2.0e-4 + 1.0e-3 * expected)
                << "Q " << c.q << " at " << c.frequency << ", probe " << probe;
        }
    }
}

TEST (PhaseAllpassTest, HalfTheRateDelaysBySixSamples)
{
    PhaseAllpassSubType p;
    // No shell surrounds the sub type here, so the test itself sets the channel count before
    // processing.
    p.reset (1);
    // 20000 Hz is half the rate, where the stage coefficient is 0 and each stage becomes a plain
    // delay of one sample. Q 0.3 makes the feedback 0, so a single echo follows.
    p.updateCoefficients (40000.0, 20000.0, 0.3, 1.0);
    ASSERT_EQ (p.stageCoefficient, 0.0f);

    std::vector<float> x (16, 0.0f);
    x[2] = 1.0f;
    auto y = x;
    float* ch[] = { y.data() };
    p.processSamples (ch, 1, 0, 16);

    // The dry impulse stays at 2; the wet one leaves the six stages at 2 + 6 = 8.
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ (y[i], (i == 2 || i == 8) ? 1.0f : 0.0f) << i;
}

TEST (PhaseAllpassTest, ResetsClearTheTailAndChannelsPastSixteenPass)
{
    MultiChannelFilter<PhaseAllpassSubType> f;
    prepareFilter (f, 44100.0, 1, 0, 700.0, 5.0);
    runBlocks (f, impulse (10));

    // A new voice must not play the old voice's tail.
    f.reset();
    // The input is zero, so a non-zero sample could only come from state left over.
    for (auto s : runBlocks (f, std::vector<float> (64, 0.0f)))
        ASSERT_EQ (s, 0.0f);

    juce::AudioBuffer<float> wide (20, 32);

    for (int c = 0; c < 20; ++c)
        for (int i = 0; i < 32; ++i)
            wide.setSample (c, i, 0.25f);

    FilterRenderData r (wide);
    f.process (r);

    // Processed channels must have moved away from 0.25 and channels 16 to 19 must not have;
    // comparing the two truth values tests both directions at once.
    for (int c = 0; c < 20; ++c)
        EXPECT_EQ (wide.getSample (c, 31) == 0.25f, c >= 16) << c;
}

TEST (PhaseAllpassTest, GainAndModesLeaveTheAudioAlone)
{
    const auto x = taiv::test::noiseVector (1024, 9);
    MultiChannelFilter<PhaseAllpassSubType> plain;
    prepareFilter (plain, 44100.0, 1, 0, 2500.0, 3.0, 1.0);
    const auto reference = runBlocks (plain, x);

    MultiChannelFilter<PhaseAllpassSubType> other;
    // Differs from the plain filter in mode and gain alone, so one equal output settles both.
    prepareFilter (other, 44100.0, 1, 1, 2500.0, 3.0, 8.0);
    EXPECT_EQ (runBlocks (other, x), reference);

    // The drawn curve: a flat all-pass for the mode, Butterworth for other indices.
    for (double probe : { 100.0, 2500.0, 10000.0 })
        EXPECT_NEAR (magnitudeOf (plain.getDisplayCoefficients(), probe, 44100.0), 1.0, 1.0e-5);

    EXPECT_EQ (other.getDisplayCoefficients(),
               computeFilterCoefficients (FilterDisplayKind::ButterworthLowPass, 2500.0, 3.0, 1.0f, 44100.0));
}
