/*
 * Checks the "dynamics.comp" node against an independent calculation of its gain in double
 * precision. Input runs through a node harness either frame by frame or in blocks, and a capturing
 * target records the modulation output, which is one minus the gain. The parametrised tests
 * compare every sample with the calculated gains. The remaining tests cover known curve points,
 * the display ring buffer, settled ratios, stereo keying, parameter ranges, reset and allocations.
 */
#include "dsp_network/dynamics/DynamicsNodes.h"
#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** The compressor written straight from its formulas, one gain per sample. */
std::vector<double> referenceGains (double threshold, double ratio, double attack, double release, double rate,
                                    const std::vector<float>& input)
{
    // Attack and release are in milliseconds. With 10 ms at 44100 Hz this is exp(-1/441), so the
    // distance to the target shrinks to 1/e after 441 samples.
    const double ca = std::exp (-1000.0 / (attack * rate));
    const double cr = std::exp (-1000.0 / (release * rate));
    double env = 1e-25;
    std::vector<double> gains;

    for (auto x : input)
    {
        // The tiny offset keeps the logarithm finite for a zero sample: it gives -500 dB, which
        // the next line raises to -100.
        const double level = std::abs ((double) x) + 1e-25;
        const double leveldB = std::max (-100.0, 20.0 * std::log10 (level));
        const double over = std::max (0.0, leveldB - threshold) + 1e-25;
        // A rising overshoot uses the attack coefficient. A falling or equal one uses release.
        const double c = over > env ? ca : cr;
        env = over + c * (env - over);
        // Removing the offset makes an idle envelope give exactly 0 dB, hence a gain of 1. At 20
        // dB over with ratio 4 this is 20 * (0.25 - 1) = -15 dB, a gain of about 0.1778.
        const double reduction = (env - 1e-25) * (1.0 / ratio - 1.0);
        gains.push_back (reduction > -100.0 ? std::pow (10.0, reduction / 20.0) : 0.0);
    }

    return gains;
}

/** 0.01, then 1.0, then 0.01 again. */
std::vector<float> stepSignal (int before, int high, int after)
{
    // In decibels the signal steps from -40 to 0 and back, so it starts and ends below every
    // threshold used here.
    std::vector<float> s ((size_t) (before + high + after), 0.01f);
    std::fill (s.begin() + before, s.begin() + before + high, 1.0f);
    return s;
}

struct CompCase
{
    double threshold, ratio, attack, release, rate;
};

/** A harness around "dynamics.comp" with the parameters of a case; the Ratio
    range widened to 1..50 as the product stores it. */
struct CompFixture
{
    explicit CompFixture (const CompCase& c, int blockSize, int numChannels) : h ("dynamics.comp")
    {
        // The range has to be widened before Ratio is set below, because the node's own maximum is
        // 32 and some cases ask for 50.
        if (auto* p = h.parameter ("Ratio"))
            p->data.setProperty ("MaxValue", 50.0, nullptr);

        h.setParameter ("Threshhold", c.threshold);
        h.setParameter ("Attack", c.attack);
        h.setParameter ("Release", c.release);
        h.setParameter ("Ratio", c.ratio);
        h.prepare (c.rate, blockSize, numChannels);
        target = new CapturingTarget();
        // Room for the longest curve, 96200 values at 96 kHz, so that recording doesn't regrow the
        // vector.
        target->values.reserve (200000);
        h.connectModulationOutput (target.get());
        // Drops whatever was reported during setup, so that index i in the values belongs to
        // processed frame i. The reserved capacity stays.
        target->values.clear();
    }

    dynamics::comp* comp() { return h.object<dynamics::comp>(); }

    NodeHarness h;
    juce::ReferenceCountedObjectPtr<CapturingTarget> target;
};

const CompCase gainCurveCases[] = {
    { -20.0, 4.0, 10.0, 100.0, 44100.0 },
    { -18.0, 50.0, 10.0, 150.0, 48000.0 }, // the product's setting
    { -6.0, 2.0, 1.0, 50.0, 96000.0 },
    { -30.0, 8.0, 0.5, 250.0, 44100.0 },
    { 0.0, 1.0, 10.0, 100.0, 44100.0 },
};
} // namespace

// Both tests below run once for each entry of gainCurveCases.
class CompressorGainCurve : public ::testing::TestWithParam<CompCase> {};

TEST_P (CompressorGainCurve, FramesFollowTheFormulasSampleBySample)
{
    const auto c = GetParam();
    CompFixture f (c, 1, 2);
    const auto input = stepSignal (200, (int) c.rate / 2, (int) c.rate / 2);
    const auto gains = referenceGains (c.threshold, c.ratio, c.attack, c.release, c.rate, input);

    juce::AudioBuffer<float> b (2, (int) input.size());

    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        b.setSample (0, i, input[(size_t) i]);
        // The second channel is the inverted first one. Detection works on absolute values, so
        // both must get the same gain and stay mirrored.
        b.setSample (1, i, -input[(size_t) i]);
    }

    f.h.processFrames (b);
    // One modulation value per frame. This must hold before the loop below indexes the values.
    ASSERT_EQ (f.target->values.size(), input.size());

    for (size_t i = 0; i < input.size(); ++i)
    {
        const auto expected = (float) ((double) input[i] * gains[i]);
        // The tolerance scales with the expected sample, so the quiet parts at 0.01 are checked as
        // strictly as the loud one.
        ASSERT_NEAR (b.getSample (0, (int) i), expected, 1e-6f * std::abs (expected) + 1e-12f) << "sample " << i;
        ASSERT_FLOAT_EQ (b.getSample (1, (int) i), -b.getSample (0, (int) i));
        ASSERT_NEAR (f.target->values[i], 1.0 - gains[i], 1e-9) << "modulation " << i;
    }
}

TEST_P (CompressorGainCurve, BlocksGiveTheSameAudioAndReportTheLastGain)
{
    const auto c = GetParam();
    CompFixture f (c, 512, 2);
    const auto input = stepSignal (200, (int) c.rate / 2, (int) c.rate / 2);
    const auto gains = referenceGains (c.threshold, c.ratio, c.attack, c.release, c.rate, input);

    const int total = (int) input.size();

    for (int start = 0; start < total; start += 512)
    {
        // The last block is shorter than 512: 44300 samples make 86 full blocks and one of 268.
        // The envelope must carry over from block to block, since the gains were calculated in one
        // run.
        const int n = juce::jmin (512, total - start);
        juce::AudioBuffer<float> b (2, n);

        for (int i = 0; i < n; ++i)
            b.setSample (0, i, input[(size_t) (start + i)]), b.setSample (1, i, input[(size_t) (start + i)]);

        f.h.process (b);

        for (int i = 0; i < n; ++i)
        {
            const auto expected = (float) ((double) input[(size_t) (start + i)] * gains[(size_t) (start + i)]);
            ASSERT_NEAR (b.getSample (1, i), expected, 1e-6f * std::abs (expected) + 1e-12f) << "sample " << start + i;
        }

        // A block is judged by its latest modulation value, which must match the gain of its final
        // sample.
        ASSERT_NEAR (f.target->last(), 1.0 - gains[(size_t) (start + n - 1)], 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, CompressorGainCurve, ::testing::ValuesIn (gainCurveCases));

TEST (CompressorNode, KnownPointsOfTheCurveAndTheRingBuffer)
{
    CompFixture f ({ -20.0, 4.0, 10.0, 100.0, 44100.0 }, 1, 2);
    taiv::SimpleRingBuffer::Ptr rb (new taiv::SimpleRingBuffer());
    f.comp()->attachExternalData (rb.get(), 0);
    rb->createPropertyObjectForType();
    ASSERT_EQ (rb->getBufferLength(), 65536);
    ASSERT_EQ (rb->getNumChannels(), 1);

    auto b = constantBuffer (2, 100 + 44100 + 4410, 0.01f);

    for (int i = 100; i < 100 + 44100; ++i)
        b.setSample (0, i, 1.0f), b.setSample (1, i, 1.0f);

    f.h.processFrames (b);
    f.comp()->flushDisplayValues();

    auto gainAt = [&] (int i) { return 1.0 - f.target->values[(size_t) i]; };
    // After 441 samples of attack the envelope is 20 * (1 - 1/e) = 12.64 dB, so ratio 4 reduces by
    // 9.48 dB.
    EXPECT_NEAR (gainAt (100 + 440), 0.33567, 1e-5);
    EXPECT_NEAR (gainAt (100 + 44099), 0.17783, 1e-5);
    // After 4410 samples of release, 20 / e = 7.36 dB remain, a reduction of 5.52 dB.
    EXPECT_NEAR (gainAt (100 + 44100 + 4409), 0.52977, 1e-5);

    // One display value per frame, oldest first from 4096 samples on.
    juce::AudioBuffer<float> copy (1, 65536);
    EXPECT_EQ (rb->read (copy), b.getNumSamples());
    const int w = rb->getWriteIndex();
    // 48610 frames fit into the 65536 slots, so the index hasn't wrapped yet.
    EXPECT_EQ (w, b.getNumSamples() % 65536);
    // The newest value sits at the end of the copy. The copy holds floats, too coarse for the 1e-9
    // used elsewhere.
    EXPECT_NEAR (copy.getSample (0, 65535), f.target->values.back(), 1e-6);
    // Stepping back over the 4410 release frames lands on the last loud frame.
    EXPECT_NEAR (copy.getSample (0, 65535 - 4410), f.target->values[(size_t) (100 + 44099)], 1e-6);
}

TEST (CompressorNode, SettlesAtTheRatioAndRatioOneIsIdentity)
{
    struct Case { double ratio; double settledGain; };
    // Ratios 0 and 1 must both leave the signal alone. At 50 the 20 dB overshoot shrinks by 19.6
    // dB, a gain of about 0.105.
    const Case cases[] = { { 4.0, 0.17782794 }, { 1.0, 1.0 }, { 0.0, 1.0 }, { 50.0, std::pow (10.0, 20.0 * (0.02 - 1.0) / 20.0) } };

    for (auto& c : cases)
    {
        CompFixture f ({ -20.0, c.ratio, 10.0, 100.0, 44100.0 }, 44100, 2);
        // One second is 100 attack times, so the envelope has settled by the last sample.
        auto b = constantBuffer (2, 44100, 1.0f);
        f.h.process (b);
        EXPECT_NEAR (b.getSample (0, 44099), c.settledGain, 1e-5) << "ratio " << c.ratio;
        EXPECT_NEAR (f.target->last(), 1.0 - c.settledGain, 1e-5) << "ratio " << c.ratio;
    }

    CompFixture widened ({ -20.0, 50.0, 10.0, 100.0, 44100.0 }, 64, 2);
    // The object holds the reciprocal, 1 / 50. A ratio limited to 32 would show up as 0.03125.
    EXPECT_DOUBLE_EQ (widened.comp()->obj.getRatio(), 0.02);
}

TEST (CompressorNode, StereoIsKeyedByTheLouderChannelAndOtherWidthsPass)
{
    // An attack of 0.01 ms is shorter than one sample, so a single frame already covers about 90%
    // of the way and ducks clearly.
    CompFixture f ({ -20.0, 4.0, 0.01, 100.0, 44100.0 }, 64, 2);
    // The louder channel is the second one and negative, so neither keying from the first channel
    // nor skipping the absolute value would pass.
    float frame[2] = { 0.5f, -0.9f };
    FrameData fd { frame, 2 };
    f.h.node()->processFrame (fd);
    const double expectedGain = f.comp()->obj.getGain();
    EXPECT_LT (expectedGain, 1.0);
    EXPECT_FLOAT_EQ (frame[0], (float) (0.5 * expectedGain));
    EXPECT_FLOAT_EQ (frame[1], (float) (-0.9 * expectedGain));

    // Keyed by 0.9: the same gain as a mono step of 0.9 from the same state.
    CompFixture mono ({ -20.0, 4.0, 0.01, 100.0, 44100.0 }, 64, 1);
    float m = 0.9f;
    FrameData md { &m, 1 };
    mono.h.node()->processFrame (md);
    EXPECT_DOUBLE_EQ (mono.comp()->obj.getGain(), expectedGain);

    CompFixture wide ({ -20.0, 4.0, 10.0, 100.0, 44100.0 }, 16, 3);
    auto b = constantBuffer (3, 16, 1.0f);
    wide.h.process (b);

    for (int c = 0; c < 3; ++c)
        EXPECT_EQ (b.getSample (c, 15), 1.0f);

    EXPECT_EQ (wide.comp()->numSamples, 16);
}

TEST (CompressorNode, DescriptionParametersAndAFreshNodeReportsFullDucking)
{
    // Uses the bare harness, because CompFixture changes the Ratio range and sets the parameters.
    NodeHarness h ("dynamics.comp");
    EXPECT_EQ (h.node()->getNodeDescription(), "A compressor with the ducking amount as modulation signal");

    auto specs = h.node()->getParameterDescriptions();
    ASSERT_EQ (specs.size(), 4);

    struct Expected { const char* name; float start, end, def, skew; };
    // Each skew maps a centre value to half of the range: -12 for the threshold, 50 for the times
    // and 4 for the ratio. For the times, (50 / 250) ^ 0.43068 = 0.5.
    const Expected expected[] = {
        { "Threshhold", -100.0f, 0.0f, 0.0f, 5.4223f },
        { "Attack", 0.0f, 250.0f, 50.0f, 0.43068f },
        { "Release", 0.0f, 250.0f, 50.0f, 0.43068f },
        { "Ratio", 1.0f, 32.0f, 1.0f, 0.29680f },
    };

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (specs[i].getId(), expected[i].name);
        EXPECT_EQ (specs[i].start, expected[i].start);
        EXPECT_EQ (specs[i].end, expected[i].end);
        EXPECT_EQ (specs[i].defaultValue, expected[i].def);
        EXPECT_NEAR (specs[i].skew, expected[i].skew, 1e-4);
        EXPECT_FLOAT_EQ (specs[i].interval, 0.1f);
    }

    h.prepare (44100.0, 64, 2);
    juce::ReferenceCountedObjectPtr<CapturingTarget> t (new CapturingTarget());
    h.connectModulationOutput (t.get());
    // Cleared after connecting, so the value checked below can only come from the reset.
    t->values.clear();
    h.node()->reset();
    ASSERT_FALSE (t->values.empty());
    // Before any frame is processed the reported value is 1, which corresponds to a gain of 0.
    EXPECT_DOUBLE_EQ (t->last(), 1.0);
}

TEST (CompressorNode, ProcessingAllocatesNothing)
{
    CompFixture f ({ -18.0, 50.0, 10.0, 150.0, 48000.0 }, 512, 2);
    taiv::SimpleRingBuffer::Ptr rb (new taiv::SimpleRingBuffer());
    f.comp()->attachExternalData (rb.get(), 0);
    rb->createPropertyObjectForType();

    auto b = constantBuffer (2, 512, 0.5f);
    f.target->values.reserve (f.target->values.size() + 2048);

    // Counting starts here, after the buffers and the target's storage exist, so only the two
    // processing calls are measured.
    taiv::test::ScopedAllocationCounter counter;
    f.h.process (b);
    f.h.processFrames (b);
    EXPECT_EQ (counter.getNumAllocations(), 0);
}
