/*
 * Checks the biquad and one-pole sub types through the MultiChannelFilter shell, by output and by
 * the coefficients they hold. The helpers set mode and values first, then run an impulse, a step
 * or noise as blocks or single frames, and the tests measure the result or read the sub type's
 * public state. A block or frame is processed before coefficients are read, so that they are the
 * ones the audio used. The display curve is tested apart from the audio, because the two can
 * differ on purpose.
 */
#include "dsp/filters/SimpleOnePoleSubType.h"
#include "dsp/filters/StaticBiquadSubType.h"
#include "tests/dsp/filters/FilterTestHelpers.h"

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;

using Biquad = MultiChannelFilter<StaticBiquadSubType>;
using OnePole = MultiChannelFilter<SimpleOnePoleSubType>;

TEST (StaticBiquadTest, ModeNames)
{
    EXPECT_EQ (StaticBiquadSubType::getModes(),
               juce::StringArray ({ "LowPass", "High Pass", "Low Shelf", "High Shelf", "Peak", "Reso Low" }));
    EXPECT_EQ (StaticBiquadSubType::getStaticId().toString(), "biquad");
}

TEST (StaticBiquadTest, ShelvesAndPeakAtZeroDecibelsPass)
{
    for (int mode : { StaticBiquadSubType::LowShelf, StaticBiquadSubType::HighShelf, StaticBiquadSubType::Peak })
        for (double sampleRate : { 44100.0, 48000.0 })
        {
            Biquad f;
            prepareFilter (f, sampleRate, 1, mode, 1500.0, 2.0, 1.0);
            const auto h = runBlocks (f, impulse (64));

            // The order is three numerator values, then the two feedback values, with the leading
            // denominator term taken as 1. At a gain factor of 1 the numerator equals the
            // denominator and cancels, leaving an impulse as it came.
            const auto& c = f.getSubType().current;
            EXPECT_NEAR (c[0], 1.0f, 1.0e-6f) << mode;
            EXPECT_NEAR (c[1], c[3], 1.0e-6f) << mode;
            EXPECT_NEAR (c[2], c[4], 1.0e-6f) << mode;

            EXPECT_NEAR (h[0], 1.0f, 1.0e-5f) << mode;

            for (size_t i = 1; i < h.size(); ++i)
                EXPECT_NEAR (h[i], 0.0f, 1.0e-5f) << mode << " at " << i;
        }
}

TEST (StaticBiquadTest, ResponsesOfTheModes)
{
    const double fs = 44100.0, f0 = 2000.0;
    // The gain is a linear factor, not decibels: 12 dB becomes 10^(12/20), about 3.98.
    const double g = std::pow (10.0, 12.0 / 20.0);

    struct Case
    {
        const char* name;
        int mode;
        double q, probe, expectedDb;
    };

    // At the set frequency -3.01 dB is a factor of 1/sqrt(2), the Butterworth value. If the Q of 5
    // were used there, the level would be near 20 * log10(5), about +14 dB.
    const Case cases[] = {
        { "low-pass at DC", StaticBiquadSubType::LowPass, 5.0, 10.0, 0.0 },
        { "low-pass at the frequency, Q not used", StaticBiquadSubType::LowPass, 5.0, f0, -3.01 },
        { "high-pass at the frequency, Q not used", StaticBiquadSubType::HighPass, 5.0, f0, -3.01 },
        { "high-pass near half the rate", StaticBiquadSubType::HighPass, 1.0, 21000.0, 0.0 },
        { "peak at the frequency", StaticBiquadSubType::Peak, 1.0, f0, 12.0 },
        { "peak at DC", StaticBiquadSubType::Peak, 1.0, 1.0, 0.0 },
        { "low shelf at DC", StaticBiquadSubType::LowShelf, 0.7, 1.0, 12.0 },
        { "high shelf near half the rate", StaticBiquadSubType::HighShelf, 0.7, 22000.0, 12.0 },
    };

    for (const auto& c : cases)
    {
        Biquad f;
        prepareFilter (f, fs, 1, c.mode, f0, c.q, g);
        // The 16384 samples give the response time to decay, so that the Fourier sum over a
        // cut-off impulse response stays within the 0.15 dB tolerance, even when probed at 1 Hz.
        const auto h = runBlocks (f, impulse (1 << 14));
        EXPECT_NEAR (toDecibels (magnitudeAt (h, c.probe, fs)), c.expectedDb, 0.15) << c.name;
    }
}

TEST (StaticBiquadTest, ResoLowAtButterworthQIsTheLowPass)
{
    Biquad low, reso;
    // This Q is 1/sqrt(2), where a resonant second-order low-pass has the Butterworth shape, so
    // both modes must arrive at the same five coefficients.
    prepareFilter (low, 48000.0, 1, StaticBiquadSubType::LowPass, 3000.0, 0.7071067811865476);
    prepareFilter (reso, 48000.0, 1, StaticBiquadSubType::ResoLow, 3000.0, 0.7071067811865476);
    runBlocks (low, step (1));
    runBlocks (reso, step (1));

    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR (low.getSubType().current[i], reso.getSubType().current[i], 1.0e-6f) << i;
}

TEST (StaticBiquadTest, AModeChangeClearsTheFirstChannels)
{
    Biquad f;
    prepareFilter (f, 44100.0, 2, StaticBiquadSubType::LowPass);

    juce::AudioBuffer<float> b (2, 32);

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), 1.0f, 32);

    FilterRenderData r (b);
    f.process (r);
    // Without a non-zero state here, the later checks for zero would pass even if nothing was ever
    // cleared. Index 1 shows that the second channel was filtered too.
    ASSERT_NE (f.getSubType().channelFilters[1].z1, 0.0f);

    // The same mode again leaves the state alone.
    f.setType (StaticBiquadSubType::LowPass);
    // A block of no samples lets process take over a pending mode without filtering anything. Real
    // samples would refill z1 and z2 and hide whether the mode change cleared them.
    juce::AudioBuffer<float> empty (2, 0);
    FilterRenderData none (empty);
    f.process (none);
    EXPECT_NE (f.getSubType().channelFilters[1].z1, 0.0f);

    f.setType (StaticBiquadSubType::Peak);
    f.process (none);

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (f.getSubType().channelFilters[c].z1, 0.0f) << c;
        EXPECT_EQ (f.getSubType().channelFilters[c].z2, 0.0f) << c;
    }
}

TEST (StaticBiquadTest, AZeroGainFactorKeepsPeakAndShelvesFinite)
{
    for (int mode : { StaticBiquadSubType::LowShelf, StaticBiquadSubType::HighShelf, StaticBiquadSubType::Peak })
    {
        Biquad f;
        // The last argument is a gain factor of 0, which is minus infinity in decibels. A formula
        // that divides by the gain or its root would yield infinities or NaN from it.
        prepareFilter (f, 44100.0, 1, mode, 1000.0, 1.0, 0.0);
        const auto h = runBlocks (f, impulse (4096));

        for (auto c : f.getSubType().current)
            EXPECT_TRUE (std::isfinite (c)) << mode;

        for (auto c : f.getDisplayCoefficients())
            EXPECT_TRUE (std::isfinite (c)) << mode;

        // Poles inside the unit circle: the response dies away.
        EXPECT_LT (std::abs (h.back()), 1.0e-3f) << mode;
    }
}

TEST (StaticBiquadTest, DisplayOfTheHighPassUsesTheSetQ)
{
    Biquad f;
    prepareFilter (f, 44100.0, 1, StaticBiquadSubType::HighPass, 1000.0, 4.0);
    runBlocks (f, step (1));

    const auto display = f.getDisplayCoefficients();
    EXPECT_EQ (display, computeFilterCoefficients (FilterDisplayKind::HighPass, 1000.0, 4.0, 1.0f, 44100.0));
    // With Q 4 a second-order high-pass reaches about 4 at its own frequency, hence the limit of
    // 3. The coefficients that filter the audio give 0.7071 at the same point, as they leave Q
    // out.
    EXPECT_GT (magnitudeOf (display, 1000.0, 44100.0), 3.0);
    EXPECT_NEAR (magnitudeOf (f.getSubType().current, 1000.0, 44100.0), 0.7071, 1.0e-3);
}

TEST (StaticBiquadTest, FramesFlushTinyValuesAndUnpreparedFramesAreSilent)
{
    Biquad never;
    // Starts away from zero, so the check shows that the frame was overwritten with silence and
    // not just left alone.
    float x = 0.5f;
    never.getSubType().processFrame (&x, 1);
    EXPECT_EQ (x, 0.0f);

    Biquad f;
    prepareFilter (f, 44100.0, 1, StaticBiquadSubType::LowPass);
    const auto y = runFrames (f, step (64, 1.0e-12f));

    for (auto s : y)
        EXPECT_EQ (s, 0.0f);
}

//==============================================================================
TEST (OnePoleTest, CoefficientsAtReferencePoints)
{
    struct Case
    {
        double sampleRate, frequency, expectedU;
    };

    // The expected u is exp(-2 * pi * frequency / rate). For 1000 Hz at 44100 Hz the exponent is
    // -0.14248, which gives 0.8672. The filter keeps b1 = -u and a0 = 1 - u, so the low-pass has
    // gain 1 at DC.
    const Case cases[] = {
        { 44100.0, 1000.0, 0.867208491 },
        { 48000.0, 1000.0, 0.877305769 },
        { 44100.0, 20000.0, 0.057872258 },
        { 44100.0, 20.0, 0.997154539 },
    };

    for (const auto& c : cases)
    {
        OnePole f;
        prepareFilter (f, c.sampleRate, 1, SimpleOnePoleSubType::LP, c.frequency);
        runBlocks (f, step (1));
        EXPECT_NEAR (-f.getSubType().b1, c.expectedU, 1.0e-7) << c.frequency;
        EXPECT_NEAR (f.getSubType().a0, 1.0 - c.expectedU, 1.0e-7) << c.frequency;
    }
}

TEST (OnePoleTest, StepResponses)
{
    const double u = 0.867208491;

    for (int mode : { SimpleOnePoleSubType::LP, SimpleOnePoleSubType::HP })
    {
        OnePole f;
        prepareFilter (f, 44100.0, 1, mode);
        const auto y = runBlocks (f, step (32));

        for (size_t n = 0; n < y.size(); ++n)
        {
            // From a cleared state the low-pass answers a step of 1 with 1 - u^(n+1), and the
            // high-pass with the rest. At n = 0 that is 0.1328 and 0.8672.
            const auto un = std::pow (u, (double) n + 1.0);
            EXPECT_NEAR (y[n], mode == SimpleOnePoleSubType::LP ? 1.0 - un : un, 1.0e-5) << mode << " at " << n;
        }
    }
}

TEST (OnePoleTest, LowPassPlusHighPassIsTheInput)
{
    OnePole lowPass, highPass;
    prepareFilter (lowPass, 48000.0, 1, SimpleOnePoleSubType::LP, 700.0);
    prepareFilter (highPass, 48000.0, 1, SimpleOnePoleSubType::HP, 700.0);

    // The fixed seed makes the noise repeatable, and both filters receive the same samples.
    juce::Random rng (5);
    std::vector<float> x (2048);

    for (auto& s : x)
        s = rng.nextFloat() - 0.5f;

    const auto l = runFrames (lowPass, x);
    const auto h = runFrames (highPass, x);

    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR (l[i] + h[i], x[i], 1.0e-6f) << i;
}

TEST (OnePoleTest, GainAndQLeaveTheAudioAlone)
{
    OnePole plain, changed;
    prepareFilter (plain, 44100.0, 1, SimpleOnePoleSubType::HP);
    prepareFilter (changed, 44100.0, 1, SimpleOnePoleSubType::HP, 1000.0, 7.0, 5.0);

    // Compared without a tolerance: Q 7 and gain 5 must not reach the audio path at all, not even
    // as a rounding difference.
    EXPECT_EQ (runBlocks (plain, impulse (256)), runBlocks (changed, impulse (256)));
    EXPECT_NE (plain.getDisplayCoefficients(), changed.getDisplayCoefficients()) << "Q shapes the HP display";
}

TEST (OnePoleTest, AModeSwitchContinuesTheLowPassState)
{
    OnePole f;
    prepareFilter (f, 44100.0, 1, SimpleOnePoleSubType::LP);
    runFrames (f, step (64));
    const auto z = f.getSubType().lastValues[0];

    f.setType (SimpleOnePoleSubType::HP);
    float x = 1.0f;
    f.processFrame (&x, 1);

    // This is the low-pass step continued from z, and the high-pass returns input minus that
    // value. After 64 samples of 1, z lies about 0.0001 below 1, so the output is near 0.0001. Had
    // the switch cleared the state, it would be 0.867.
    const auto y = f.getSubType().a0 * 1.0f - f.getSubType().b1 * z;
    EXPECT_FLOAT_EQ (x, 1.0f - y);
}

TEST (OnePoleTest, UnknownModesPassTheSignal)
{
    EXPECT_TRUE (unknownModePasses<SimpleOnePoleSubType> (2));
    EXPECT_TRUE (unknownModePasses<SimpleOnePoleSubType> (-3));
    // The display does not follow the audio here: an unknown mode passes the signal but is still
    // drawn as a Butterworth low-pass.
    EXPECT_EQ (SimpleOnePoleSubType::getDisplayKind (2), FilterDisplayKind::ButterworthLowPass);
}
