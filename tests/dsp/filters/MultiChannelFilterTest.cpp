/*
 * Tests the shell around a sub type, mostly with the state-variable filter: clamping, ramps, the
 * moments at which coefficients are recomputed, modulation, channel limits and the display curve.
 * A setter stores a target; the values in use move towards it at update points, one per block call
 * or one per 64 frames. getLastFrequency shows the value of the latest update, while the display
 * follows the target. Many tests therefore run short blocks between a setter and a check, and the
 * number of calls matters, not their length.
 */
#include "dsp/filters/SimpleOnePoleSubType.h"
#include "dsp/filters/StateVariableFilterSubType.h"
#include "dsp/filters/StaticBiquadSubType.h"
#include "tests/dsp/filters/FilterTestHelpers.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace taiv;
using namespace taiv::test;

using Svf = MultiChannelFilter<StateVariableFilterSubType>;

TEST (MultiChannelFilterTest, SettersClampTheirValues)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    struct Case
    {
        const char* name;
        void (Svf::*setter) (double);
        double (Svf::*getter)() const;
        double input, expected;
    };

    // A NaN fails ordinary comparisons and could slip through a clamp, so the cases pin it to the
    // lower limit: 20 Hz for the frequency and 0.3 for Q.
    const Case cases[] = {
        { "frequency below range", &Svf::setFrequency, &Svf::getFrequency, 10.0, 20.0 },
        { "frequency above range", &Svf::setFrequency, &Svf::getFrequency, 30000.0, 20000.0 },
        { "frequency NaN", &Svf::setFrequency, &Svf::getFrequency, nan, 20.0 },
        { "frequency in range", &Svf::setFrequency, &Svf::getFrequency, 440.0, 440.0 },
        { "Q 0", &Svf::setQ, &Svf::getQ, 0.0, 0.3 },
        { "Q 10", &Svf::setQ, &Svf::getQ, 10.0, 9.999 },
        { "Q NaN", &Svf::setQ, &Svf::getQ, nan, 0.3 },
        { "gain 20", &Svf::setGain, &Svf::getGain, 20.0, 18.0 },
        { "gain -20", &Svf::setGain, &Svf::getGain, -20.0, -18.0 },
        { "gain 0", &Svf::setGain, &Svf::getGain, 0.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        Svf f;
        (f.*c.setter) (c.input);
        EXPECT_DOUBLE_EQ ((f.*c.getter)(), c.expected) << c.name;
    }
}

TEST (MultiChannelFilterTest, StepCountsFollowRateAndSmoothing)
{
    struct Case
    {
        double sampleRate, smoothing;
        int expectedSteps;
    };

    // Steps are the update points that fit in the smoothing time, rounded down: 44100 x 0.03 / 64
    // = 20.67 gives 20, and 48000 x 0.03 / 64 = 22.5 gives 22.
    const Case cases[] = {
        { 44100.0, 0.03, 20 }, { 48000.0, 0.03, 22 }, { 96000.0, 0.03, 45 },
        { 44100.0, 0.0, 0 }, { 44100.0, 1.0, 689 }, { 44100.0, 0.01, 6 },
    };

    for (const auto& c : cases)
    {
        Svf f;
        // Smoothing is set first, so the rate change has to work out the count anew from the
        // stored time.
        f.setSmoothing (c.smoothing);
        f.setSampleRate (c.sampleRate);
        EXPECT_EQ (f.getSmoothingSteps(), c.expectedSteps) << c.sampleRate << " Hz, " << c.smoothing << " s";
    }

    // Before any rate the initial 44100 Hz counts; without a rate only the length is kept.
    Svf before;
    before.setSmoothing (0.5);
    // The block gives the filter an update point before the count is read: 44100 x 0.5 / 64 =
    // 344.5, so 344.
    runBlocks (before, step (4));
    EXPECT_EQ (before.getSmoothingSteps(), 344);

    Svf noRate;
    noRate.setSampleRate (0.0);
    noRate.setSmoothing (0.5);
    runBlocks (noRate, step (4));
    EXPECT_EQ (noRate.getSmoothingSteps(), 0);
    EXPECT_DOUBLE_EQ (noRate.getSmoothingTime(), 0.5);
}

TEST (MultiChannelFilterTest, AChangeTakesTwentyUpdatePointsAtTheDefaults)
{
    // Frames: update points at frames 0, 64, ..., so the 20th is frame 1216.
    {
        Svf f;
        prepareFilter (f, 44100.0, 1, 0);
        f.setFrequency (2000.0);

        // 19 x 64 = 1216 frames cover frames 0 to 1215 with 19 update points, the last at frame
        // 1152. The single frame after them is number 1216 and ends the ramp.
        runFrames (f, step (19 * 64));
        EXPECT_LT (f.getLastFrequency(), 2000.0);
        runFrames (f, step (1));
        EXPECT_DOUBLE_EQ (f.getLastFrequency(), 2000.0);
        runFrames (f, step (63));
        EXPECT_DOUBLE_EQ (f.getLastFrequency(), 2000.0);
    }

    // Blocks: one step per call, whatever the block length.
    {
        Svf f;
        prepareFilter (f, 44100.0, 1, 0);
        f.setFrequency (2000.0);

        for (int i = 0; i < 19; ++i)
            runBlocks (f, step (7));

        // From 1000 to 2000 Hz in 20 steps is 50 Hz a step, so 19 blocks reach 1950.
        EXPECT_NEAR (f.getLastFrequency(), 2000.0 - 1000.0 / 20.0, 1.0e-9);
        runBlocks (f, step (7));
        EXPECT_DOUBLE_EQ (f.getLastFrequency(), 2000.0);
    }
}

TEST (MultiChannelFilterTest, FramesUpdateAtCallsOneSixtyFiveAndEveryFurtherSixtyFour)
{
    Svf f;
    prepareFilter (f, 44100.0, 1, 0);
    // The far target keeps the ramp going for the whole loop: (20000 - 1000) / 20 = 950 Hz a step,
    // and 200 calls hold only four steps, so each update point shows as a change.
    f.setFrequency (20000.0);

    std::vector<int> changedAt;
    auto last = f.getLastFrequency();

    for (int call = 1; call <= 200; ++call)
    {
        float s = 0.0f;
        f.processFrame (&s, 1);

        // Compared after the call, so the recorded number is the call that made the update,
        // counted from 1: the fourth is 1 + 3 x 64 = 193.
        if (f.getLastFrequency() != last)
            changedAt.push_back (call);

        last = f.getLastFrequency();
    }

    EXPECT_EQ (changedAt, (std::vector<int> { 1, 65, 129, 193 }));
}

TEST (MultiChannelFilterTest, TheSameTargetNeverRestartsARamp)
{
    Svf f;
    prepareFilter (f, 44100.0, 1, 0);

    f.setFrequency (3000.0);

    for (int i = 0; i < 10; ++i)
        runBlocks (f, step (1));

    // Set again halfway, at 2000 Hz. A restart would spread the remaining 1000 Hz over 20 new
    // steps and stand at 2500 after the next ten blocks.
    f.setFrequency (3000.0);

    for (int i = 0; i < 10; ++i)
        runBlocks (f, step (1));

    EXPECT_DOUBLE_EQ (f.getLastFrequency(), 3000.0);
}

TEST (MultiChannelFilterTest, UpdatePointsRecomputeTheCoefficientsForChangesOnly)
{
    // A block start finds out from a count of setter calls whether anything was
    // set: one set to its value again, a block without any, the same modulation
    // again and a reset in the middle of a ramp recompute nothing; every real
    // change does, and a ramp recomputes once per block to its end.
    Svf f;
    prepareFilter (f, 44100.0, 1, 0);
    // Without smoothing a new value arrives in one update, so a row can expect exactly 0 or 1.
    f.setSmoothing (0.0);

    struct Step
    {
        const char* name;
        std::function<void()> before;
        double freqMod;
        int updates;
    };

    // Rows run in order on the same filter and depend on what earlier rows left behind, so moving
    // or removing one can change the counts after it. Modulation belongs to the call, not to the
    // filter's set values, so going back from 0.5 to 1.0 is a change too. The row that sets just
    // the smoothing time also expects one recompute.
    const Step steps[] = {
        { "the first block", [] {}, 1.0, 1 },
        { "nothing set", [] {}, 1.0, 0 },
        { "the frequency set to its value", [&] { f.setFrequency (1000.0); }, 1.0, 0 },
        { "a new frequency", [&] { f.setFrequency (2500.0); }, 1.0, 1 },
        { "a new Q", [&] { f.setQ (3.0); }, 1.0, 1 },
        { "another mode", [&] { f.setType (StateVariableFilterSubType::HP); }, 1.0, 1 },
        { "the same mode", [&] { f.setType (StateVariableFilterSubType::HP); }, 1.0, 0 },
        { "modulated", [] {}, 0.5, 1 },
        { "the same modulation", [] {}, 0.5, 0 },
        { "back to none", [] {}, 1.0, 1 },
        { "a smoothing time of a second, 689 update points", [&] { f.setSmoothing (1.0); }, 1.0, 1 },
        { "a new frequency: the ramp's first step", [&] { f.setFrequency (400.0); }, 1.0, 1 },
        { "its second step", [] {}, 1.0, 1 },
        { "a reset snaps it to the target and keeps the coefficients", [&] { f.reset(); }, 1.0, 0 },
        { "nothing set after the reset", [] {}, 1.0, 0 },
    };

    std::vector<float> x (8, 0.0f);
    float* ch[] = { x.data() };

    for (const auto& step : steps)
    {
        step.before();
        // Read after the setter, so the difference covers the block alone.
        const int before = f.getNumCoefficientUpdates();
        f.processChannels (ch, 1, 0, (int) x.size(), step.freqMod);
        EXPECT_EQ (f.getNumCoefficientUpdates() - before, step.updates) << step.name;
    }

    // The reset put the ramp at its target of 400 Hz, although no block since then has recomputed
    // the coefficients.
    EXPECT_EQ (f.getCurrentFrequency(), 400.0);
}

TEST (MultiChannelFilterTest, ZeroSmoothingTakesANewTargetAtOnce)
{
    Svf f;
    prepareFilter (f, 44100.0, 1, 0);
    f.setSmoothing (0.0);
    f.setFrequency (5000.0);
    runBlocks (f, step (1));

    EXPECT_EQ (f.getSmoothingSteps(), 0);
    EXPECT_DOUBLE_EQ (f.getLastFrequency(), 5000.0);
}

TEST (MultiChannelFilterTest, ModulationOfTheBlockProcess)
{
    struct Case
    {
        const char* name;
        double setFrequency, freqMod, bipolar, gainMod;
        double expectedFrequency, expectedGain;
    };

    // The modulated frequency is clamped again: 15000 x 2 = 30000 ends at 20000. The gain may
    // leave the range at the bottom of its factor: 1 x 0 stays 0.
    const Case cases[] = {
        { "factor 0 and offset 1 give the top", 1000.0, 0.0, 1.0, 1.0, 20000.0, 1.0 },
        { "offset -1 ends at the bottom", 1000.0, 1.0, -1.0, 1.0, 20.0, 1.0 },
        { "factor 2 is clamped", 15000.0, 2.0, 0.0, 1.0, 20000.0, 1.0 },
        { "gain factor 0 has no lower limit", 1000.0, 1.0, 0.0, 0.0, 1000.0, 0.0 },
        { "neutral", 1000.0, 1.0, 0.0, 1.0, 1000.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        Svf f;
        prepareFilter (f, 44100.0, 1, 0, c.setFrequency);

        std::vector<float> x (16, 0.0f);
        float* ch[] = { x.data() };
        juce::AudioBuffer<float> b (ch, 1, 16);
        FilterRenderData r (b);
        r.freqModValue = c.freqMod;
        r.bipolarDelta = c.bipolar;
        r.gainModValue = c.gainMod;
        f.process (r);

        EXPECT_DOUBLE_EQ (f.getLastFrequency(), c.expectedFrequency) << c.name;
        EXPECT_DOUBLE_EQ (f.getLastGain(), c.expectedGain) << c.name;
    }
}

TEST (MultiChannelFilterTest, AChangedChannelCountClearsStateAndSnapsRamps)
{
    Svf f;
    prepareFilter (f, 44100.0, 2, 0);

    juce::AudioBuffer<float> two (2, 64);
    two.clear();
    two.setSample (0, 0, 1.0f);
    two.setSample (1, 0, 1.0f);
    FilterRenderData r2 (two);
    f.process (r2);
    // Without state to clear, the zero checks below would prove nothing.
    ASSERT_NE (f.getSubType().s2[0], 0.0f);

    f.setFrequency (4000.0);
    juce::AudioBuffer<float> three (3, 64);
    three.clear();
    FilterRenderData r3 (three);
    // The third channel makes this block start with a reset. The input is silent, so the cleared
    // state stays 0, and the ramp stands at 4000 Hz instead of its first step, 1000 + 3000 / 20 =
    // 1150.
    f.process (r3);

    EXPECT_EQ (f.getNumChannels(), 3);
    EXPECT_DOUBLE_EQ (f.getCurrentFrequency(), 4000.0);
    EXPECT_TRUE (f.isDirty());

    for (int c = 0; c < 3; ++c)
        EXPECT_EQ (f.getSubType().s2[c], 0.0f) << c;

    // That block ran with the coefficients of its start; the next one recomputes.
    f.process (r3);
    EXPECT_FALSE (f.isDirty());
    EXPECT_DOUBLE_EQ (f.getLastFrequency(), 4000.0);
}

TEST (MultiChannelFilterTest, ChannelsBeyondSixteenPassUnchanged)
{
    Svf f;
    prepareFilter (f, 44100.0, 20, 0);
    EXPECT_EQ (f.getNumChannels(), 16);

    juce::AudioBuffer<float> b (20, 32);

    for (int c = 0; c < 20; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), 1.0f, 32);

    FilterRenderData r (b);
    f.process (r);
    // The second block is the one that would find a changed count if 20 were compared with the
    // stored 16.
    f.process (r);

    EXPECT_EQ (f.getNumChannels(), 16);
    EXPECT_FALSE (f.isDirty()) << "a wide buffer must not count as a new channel count every block";
    EXPECT_NE (b.getSample (15, 31), 1.0f);

    for (int c = 16; c < 20; ++c)
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ (b.getSample (c, i), 1.0f) << c << ", " << i;

    // Wide frames too: the 17th sample stays.
    float frame[20];
    std::fill (std::begin (frame), std::end (frame), 1.0f);
    f.processFrame (frame, 20);
    EXPECT_EQ (frame[16], 1.0f);
    EXPECT_NE (frame[0], 1.0f);
}

TEST (MultiChannelFilterTest, FrequenciesStayBelowHalfTheSampleRate)
{
    // At these rates the 20000 Hz asked for lies above the limit of 0.49 times the rate: 10804.5,
    // 15680 and 19600 Hz.
    for (double sampleRate : { 22050.0, 32000.0, 40000.0 })
    {
        MultiChannelFilter<StateVariableFilterSubType> svf;
        MultiChannelFilter<StaticBiquadSubType> biquad;
        MultiChannelFilter<SimpleOnePoleSubType> onePole;
        prepareFilter (svf, sampleRate, 1, StateVariableFilterSubType::HP, 20000.0);
        prepareFilter (biquad, sampleRate, 1, StaticBiquadSubType::LowPass, 20000.0);
        prepareFilter (onePole, sampleRate, 1, SimpleOnePoleSubType::LP, 20000.0);

        juce::Random rng (7);
        std::vector<float> noise (4096);

        for (auto& s : noise)
            s = rng.nextFloat() * 2.0f - 1.0f;

        for (auto& out : { runBlocks (svf, noise), runBlocks (biquad, noise), runBlocks (onePole, noise) })
        {
            float peak = 0.0f;

            // A non-finite sample sets a huge peak that later samples cannot lower, so it fails
            // the limit below.
            for (auto s : out)
                peak = std::isfinite (s) ? juce::jmax (peak, std::abs (s)) : 1.0e9f;

            EXPECT_LT (peak, 4.0f) << sampleRate;
        }

        EXPECT_DOUBLE_EQ (svf.getLastFrequency(), sampleRate * FilterLimits::maxFrequencyFraction);

        // The display curve of the set values stays finite and below half the rate too.
        for (auto c : svf.getDisplayCoefficients())
            EXPECT_TRUE (std::isfinite (c)) << sampleRate;

        const auto c = svf.getDisplayCoefficients();
        // The factor is written out here, so changing maxFrequencyFraction breaks this equality
        // and has to be done on purpose.
        const auto reference = computeFilterCoefficients (FilterDisplayKind::HighPass, sampleRate * 0.49, 1.0, 1.0f, sampleRate);
        EXPECT_EQ (c, reference);
    }
}

TEST (MultiChannelFilterTest, DisplayFollowsTheSetValuesNotTheRamp)
{
    Svf f;
    prepareFilter (f, 48000.0, 1, StateVariableFilterSubType::Notch);
    f.setFrequency (5000.0);
    f.setQ (2.0);
    runBlocks (f, step (4));
    // Makes sure the ramp is still under way; at its end, target and current value would agree and
    // the display check would show nothing.
    ASSERT_LT (f.getLastFrequency(), 5000.0);

    EXPECT_EQ (f.getDisplayCoefficients(),
               computeFilterCoefficients (FilterDisplayKind::BandPass, 5000.0, 2.0, 1.0f, 48000.0));

    Svf never;
    EXPECT_EQ (never.getDisplayCoefficients(),
               computeFilterCoefficients (FilterDisplayKind::ButterworthLowPass, 1000.0, 1.0, 1.0f, 44100.0));
}

TEST (MultiChannelFilterTest, ResetEndsARampAtTheSetValue)
{
    Svf f;
    prepareFilter (f, 44100.0, 1, 0);
    f.setFrequency (8000.0);
    runBlocks (f, step (3));
    // One block has moved the ramp by 7000 / 20 = 350 Hz to 1350; the reset skips the rest.
    f.reset();
    EXPECT_DOUBLE_EQ (f.getCurrentFrequency(), 8000.0);
}

TEST (MultiChannelFilterTest, ProcessingNeverAllocates)
{
    Svf f;
    prepareFilter (f, 44100.0, 2, 0);
    juce::AudioBuffer<float> b (2, 512);
    b.clear();

    // Starts after the filter and the buffer exist, so that their own allocations do not count.
    ScopedAllocationCounter counter;

    for (int i = 0; i < 8; ++i)
    {
        f.setFrequency (500.0 + i * 100.0);
        f.setType (i % 5);
        // Runs from 0 to 0.07 s, so ramps of new lengths have to make do with memory already held.
        f.setSmoothing (0.01 * i);
        FilterRenderData r (b);
        f.process (r);

        float frame[2] = { 0.5f, 0.5f };
        f.processFrame (frame, 2);
        juce::ignoreUnused (f.getDisplayCoefficients());
    }

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}
