/*
 * Checks the FM oscillator and the fixed delay node by driving them through NodeHarness and
 * comparing their output with small models worked out in the tests. Parameters go in by name, a
 * prepare turns them into per-sample units, and buffers are then processed in place, as blocks or
 * frame by frame. The oscillator tests read voice state and the shared sine table directly, while
 * the delay tests feed a counting signal whose output values reveal which input sample was read.
 * Order matters in both halves: settings made before a prepare, between blocks or during a fade
 * take effect differently, and many expected values depend on that.
 */
#include "dsp_network/core/SignalNodes.h"
#include "tests/dsp_network/support/NodeHarness.h"

#include <gtest/gtest.h>

#include <memory>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
// With the defaults the event is a plain note. Each argument shifts the pitch by its own route, so
// one target pitch can be reached in several ways.
taiv::TaivEvent fmNoteOn (int note, int coarse = 0, int fine = 0, int transpose = 0)
{
    taiv::TaivEvent e (taiv::TaivEvent::Type::NoteOn, 1, (uint8_t) note, 100);
    e.setCoarseDetune (coarse);
    e.setFineDetune (fine);
    e.setTransposeAmount (transpose);
    return e;
}

/** What the carrier gives at a phase: the table read as the node reads it. */
float tableAt (const float* t, double p)
{
    // The cast drops the fraction and the mask wraps the index, so p may grow past one period
    // without a modulo. At 2047.5 the result is half of t[2047] plus half of t[0].
    const auto i = (int64_t) p;
    const double frac = p - (double) i;
    return (float) frac * t[(i + 1) & 2047] + (float) (1.0 - frac) * t[i & 2047];
}

/** 1, 2, 3, ...: every delayed sample says where it came from. */
juce::AudioBuffer<float> countingBuffer (int numChannels, int numSamples, int start)
{
    // Values begin at start + 1, so with the starts used here a zero in an output can only be
    // silence and not a delayed sample. Channels after the first carry the negated count, which
    // shows up any mix-up between channels.
    juce::AudioBuffer<float> b (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, (float) (start + i + 1) * (c == 0 ? 1.0f : -1.0f));

    return b;
}
} // namespace

//==============================================================================
TEST (FmNodeTest, ParametersFlagsAndIncrements)
{
    for (bool poly : { false, true })
    {
        // The node reports itself as polyphonic whichever form is asked for, so both passes expect
        // the same flags.
        NodeHarness h ("core.fm", poly);
        ASSERT_NE (h.node(), nullptr);
        EXPECT_TRUE (h.node()->isPolyphonic());
        EXPECT_TRUE (h.node()->isProcessingTaivEvent());
        EXPECT_EQ (h.node()->getNodeDescription(), "A FM oscillator that uses the signal input as FM source");

        auto specs = h.node()->getParameterDescriptions();
        ASSERT_EQ (specs.size(), 4);
        EXPECT_EQ (specs[0].getId(), "Frequency");
        EXPECT_NEAR (specs[0].skew, 0.22990456f, 1e-6f);
        EXPECT_EQ (specs[0].defaultValue, 20.0f);
        EXPECT_EQ (specs[1].getId(), "Modulator");
        EXPECT_EQ (specs[2].getId(), "FreqMultiplier");
        EXPECT_EQ (specs[2].end, 12.0f);
        EXPECT_EQ (specs[3].getId(), "Gate");
        EXPECT_EQ (specs[3].defaultValue, 1.0f);
    }

    NodeHarness h ("core.fm");
    h.prepare (44100.0, 64, 1);
    auto* fm = h.object<core::fm>();
    h.setParameter ("Frequency", 441.0);
    h.setParameter ("Modulator", 0.5);
    // The increment is in table steps per sample: 441 / 44100 * 2048 = 20.48.
    EXPECT_NEAR (fm->getVoice (0).increment.load(), 20.48, 1e-9);
    // A one-voice network addresses state 0 only.
    EXPECT_EQ (fm->getVoice (255).increment.load(), 0.0);
    // The index is the Modulator value times 102.4, here 0.5 * 102.4 = 51.2.
    EXPECT_NEAR (fm->getVoice (0).modulationIndex.load(), 51.2, 1e-9);

    h.prepare (48000.0, 64, 1);
    struct Case { taiv::TaivEvent e; double increment; };
    // The first three events all arrive at note 69, which is 440 Hz: directly, as 57 + 12 by
    // coarse detune, and as 60 + 9 by transposition. That gives 440 / 48000 * 2048 = 18.7733. The
    // last adds 100 cents, one semitone, so its increment is larger by the twelfth root of two.
    const Case cases[] = { { fmNoteOn (69), 18.773333333 },
                           { fmNoteOn (57, 12), 18.773333333 },
                           { fmNoteOn (60, 0, 0, 9), 18.773333333 },
                           { fmNoteOn (69, 0, 100), 18.773333333 * std::pow (2.0, 1.0 / 12.0) } };

    for (auto c : cases)
    {
        h.node()->handleEvent (c.e);
        EXPECT_NEAR (fm->getVoice (0).increment.load(), c.increment, 1e-6);
    }
}

TEST (FmNodeTest, FrequencyBeforeThePrepareIsKeptForIt)
{
    // The object is made without a harness, so nothing has prepared it and no sample rate is known
    // when the frequency arrives.
    auto fm = std::make_unique<core::fm>();
    fm->setFrequency (441.0);
    EXPECT_EQ (fm->getVoice (0).increment.load(), 0.0);

    // A note before the prepare must neither set an increment nor replace the stored frequency. If
    // it did the latter, the prepare below would give 440 Hz, about 20.43, and not 20.48.
    auto e = fmNoteOn (69);
    fm->handleEvent (e);
    EXPECT_EQ (fm->getVoice (0).increment.load(), 0.0);

    fm->prepare ({ 44100.0, 64, 1, nullptr });
    EXPECT_NEAR (fm->getVoice (0).increment.load(), 20.48, 1e-9);
    // The spec's last member is null here, and a high voice index gets the kept frequency just as
    // voice 0 does.
    EXPECT_NEAR (fm->getVoice (100).increment.load(), 20.48, 1e-9);
}

TEST (FmNodeTest, CarrierOnChannelZeroPushedByTheInput)
{
    for (bool frames : { false, true })
    {
        SCOPED_TRACE (frames ? "frames" : "block");
        NodeHarness h ("core.fm");
        // Both values are set before the prepare and must survive it. Together they give 2 * 20.48
        // = 40.96 table steps per sample.
        h.setParameter ("Frequency", 441.0);
        h.setParameter ("FreqMultiplier", 2.0);
        h.prepare (44100.0, 256, 2);
        const float* t = taiv::SineLookupTable::getCurrentTable();
        ASSERT_NE (t, nullptr);

        // Without modulation: a sine at twice 441 Hz whatever the input.
        auto b = countingBuffer (2, 256, 0);
        frames ? h.processFrames (b) : h.process (b);

        for (int i = 0; i < 256; ++i)
        {
            // One period is 2048 / 40.96 = 50 samples, so sample 50 reads the table start again.
            // The next check uses a true sine and a wider tolerance, since linear interpolation
            // departs slightly from the curve.
            ASSERT_NEAR (b.getSample (0, i), tableAt (t, std::fmod (i * 40.96, 2048.0)), 2e-6f) << i;
            ASSERT_NEAR (b.getSample (0, i), std::sin (2.0 * juce::MathConstants<double>::pi * 882.0 * i / 44100.0), 1e-5) << i;
            // The second channel must come through unchanged, both as a carrier target and as a
            // modulation source.
            ASSERT_EQ (b.getSample (1, i), -(float) (i + 1));
        }

        // With it: the input pushes the phase by Modulator x 102.4 per unit.
        h.node()->reset();
        h.setParameter ("Modulator", 0.25);
        juce::AudioBuffer<float> in (2, 200);

        for (int i = 0; i < 200; ++i)
        {
            // The modulator cycles through seven values from -1.0 to 0.8, so the phase step varies
            // between 40.96 - 25.6 = 15.36 and 40.96 + 20.48 = 61.44. The phase is therefore
            // slowed and hurried but never runs backwards here.
            in.setSample (0, i, (i % 7) * 0.3f - 1.0f);
            in.setSample (1, i, 0.5f);
        }

        // Processing overwrites the buffer, and the model still needs the input, so the node gets
        // a copy.
        auto out = in;
        frames ? h.processFrames (out) : h.process (out);
        double p = 0.0;

        for (int i = 0; i < 200; ++i)
        {
            ASSERT_NEAR (out.getSample (0, i), tableAt (t, p), 1e-6f) << i;
            // The output is read before the phase moves, so input sample i is first heard in
            // output i + 1. p is left unwrapped because tableAt masks the index.
            p = (p + 40.96) + (double) in.getSample (0, i) * 25.6;
            ASSERT_EQ (out.getSample (1, i), 0.5f);
        }
    }
}

TEST (FmNodeTest, GateRestartsThePhase)
{
    NodeHarness h ("core.fm");
    h.setParameter ("Frequency", 1000.0);
    h.prepare (44100.0, 64, 1);
    auto b = constantBuffer (1, 64, 0.0f);
    h.process (b);
    // 64 samples at 1000 Hz end in mid-period, so the restart checked below cannot pass by chance.
    EXPECT_NE (h.object<core::fm>()->getVoice (0).position, 0.0);

    h.setParameter ("Gate", 0.0);
    // With the gate closed the node leaves the buffer as it is, so the input value comes back
    // exactly.
    auto held = constantBuffer (1, 64, 0.3f);
    h.process (held);

    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (held.getSample (0, i), 0.3f);

    h.setParameter ("Gate", 1.0);
    auto restarted = constantBuffer (1, 8, 0.0f);
    h.process (restarted);
    // Opening the gate sets the phase to zero: the first sample is exactly the table's first entry
    // and the second is already on the rising slope.
    EXPECT_EQ (restarted.getSample (0, 0), 0.0f);
    EXPECT_GT (restarted.getSample (0, 1), 0.0f);
}

TEST (FmNodeTest, VoicesKeepTheirOwnPitchAndPhase)
{
    NodeHarness h ("core.fm", true);
    h.prepare (44100.0, 64, 1);
    auto* fm = h.object<core::fm>();

    {
        // While this object lives, the event and the block are both addressed to voice 5. The
        // scope closes before the checks, which read the states by index.
        NodeHarness::ScopedVoice voice (h, 5);
        auto e = fmNoteOn (81);
        h.node()->handleEvent (e);
        auto b = constantBuffer (1, 64, 0.0f);
        h.process (b);
    }

    EXPECT_NEAR (fm->getVoice (5).increment.load(), 880.0 / 44100.0 * 2048.0, 1e-9);
    // Voice 4 got no note, so it still has the default 20 Hz and an unmoved phase.
    EXPECT_NEAR (fm->getVoice (4).increment.load(), 20.0 / 44100.0 * 2048.0, 1e-9);
    EXPECT_NE (fm->getVoice (5).position, 0.0);
    EXPECT_EQ (fm->getVoice (4).position, 0.0);
}

TEST (FmNodeTest, LongRunsKeepThePhaseWithinOnePeriod)
{
    NodeHarness h ("core.fm");
    h.setParameter ("Frequency", 19000.0);
    h.prepare (44100.0, 512, 1);

    // The increment is about 882.36, and 2000 blocks of 512 samples would carry an unwrapped phase
    // to roughly 903 million. The range check below therefore fails unless the phase is brought
    // back as it goes.
    for (int block = 0; block < 2000; ++block)
    {
        auto b = constantBuffer (1, 512, 0.0f);
        h.process (b);
    }

    const double p = h.object<core::fm>()->getVoice (0).position;
    EXPECT_GE (p, 0.0);
    EXPECT_LT (p, 2048.0);

    // Negative phases keep the reads they had: -0.5 weighs T[0] by 1.5.
    const auto* t = taiv::SineLookupTable::getCurrentTable();
    // Wrapping keeps the sign of its input. The truncated index for -0.5 is 0 and the fraction is
    // -0.5, so the lookup extends the line through t[0] and t[1] to the left of zero.
    EXPECT_EQ (core::fm::wrap (-2048.5), -0.5);
    EXPECT_FLOAT_EQ (h.object<core::fm>()->lookup (-0.5), -0.5f * t[1] + 1.5f * t[0]);
    EXPECT_FLOAT_EQ (h.object<core::fm>()->lookup (-2048.5), h.object<core::fm>()->lookup (-0.5));
}

TEST (FmNodeTest, SharedTableGoesWithItsLastUserAndComesBackAlike)
{
    // Other holders may exist while this test runs, so the counts are compared with this starting
    // value and not with zero.
    const int before = taiv::SineLookupTable::getNumHolders();
    std::vector<float> copy;

    {
        NodeHarness a ("core.fm");
        NodeHarness b ("core.fm", true);
        // Each node counts as one holder, whichever form was asked for.
        EXPECT_EQ (taiv::SineLookupTable::getNumHolders(), before + 2);
        const float* t = taiv::SineLookupTable::getCurrentTable();
        ASSERT_NE (t, nullptr);
        // The values are copied because the pointer may not outlive the two nodes.
        copy.assign (t, t + 2048);
        EXPECT_EQ (copy[0], 0.0f);
        // Entry 512 is a quarter of the period and 1536 three quarters, the peak and the trough of
        // the sine.
        EXPECT_FLOAT_EQ (copy[512], 1.0f);
        EXPECT_FLOAT_EQ (copy[1536], -1.0f);
    }

    EXPECT_EQ (taiv::SineLookupTable::getNumHolders(), before);

    // The table can only be expected to be gone if nobody held it before the two nodes were made.
    if (before == 0)
    {
        EXPECT_EQ (taiv::SineLookupTable::getCurrentTable(), nullptr);
    }

    NodeHarness again ("core.fm");
    const float* t = taiv::SineLookupTable::getCurrentTable();
    ASSERT_NE (t, nullptr);
    // The comparison is exact: a table built again must match the earlier one bit for value, not
    // just closely.
    EXPECT_EQ (std::vector<float> (t, t + 2048), copy);
}

//==============================================================================
TEST (FixDelayNodeTest, ParametersAndDelaySamples)
{
    NodeHarness h ("core.fix_delay", true);
    ASSERT_NE (h.node(), nullptr);
    EXPECT_FALSE (h.node()->isPolyphonic());
    EXPECT_EQ (h.node()->getNodeDescription(), "a non-interpolating delay line");
    auto specs = h.node()->getParameterDescriptions();
    ASSERT_EQ (specs.size(), 2);
    EXPECT_EQ (specs[0].getId(), "DelayTime");
    // A skew of 0.30103 maps a tenth of the range to its middle, since 0.1 to that power is 0.5.
    EXPECT_NEAR (specs[0].skew, 0.30103f, 1e-5f);
    EXPECT_EQ (specs[0].defaultValue, 100.0f);
    EXPECT_EQ (specs[1].getId(), "FadeTime");
    EXPECT_EQ (specs[1].end, 1024.0f);
    EXPECT_EQ (specs[1].defaultValue, 512.0f);

    struct Case { double ms, sampleRate; int samples; };
    // Lengths are cut to whole samples (10.01 ms at 48000 Hz is 480.48, giving 480) and held to 0
    // to 65535, so one second at 96000 Hz stops at the upper end. NaN and infinity give 0, whereas
    // a huge finite time such as 1e300 gives the maximum.
    const Case cases[] = { { 100.0, 44100.0, 4410 }, { 10.0, 48000.0, 480 }, { 10.01, 48000.0, 480 },
                           { 1000.0, 96000.0, 65535 }, { 0.0, 44100.0, 0 }, { -5.0, 44100.0, 0 },
                           { std::numeric_limits<double>::quiet_NaN(), 44100.0, 0 },
                           { std::numeric_limits<double>::infinity(), 44100.0, 0 }, { 1.0e300, 44100.0, 65535 } };

    for (auto c : cases)
    {
        SCOPED_TRACE (juce::String (c.ms) + " ms at " + juce::String (c.sampleRate));
        NodeHarness d ("core.fix_delay");
        // Starting from 50 ms, which is 2205 samples at 44100 Hz, makes an expected 0 a real
        // change and not just an untouched line.
        d.setParameter ("DelayTime", 50.0);
        d.prepare (c.sampleRate, 64, 2);
        d.object<core::fix_delay>()->setDelayTime (c.ms);
        d.object<core::fix_delay>()->setFadeTime (0.0);
        // The time is set once under the default fade and again with no fade, and both lines must
        // then report the converted length.
        d.object<core::fix_delay>()->setDelayTime (c.ms);

        for (int l = 0; l < 2; ++l)
            EXPECT_EQ (d.object<core::fix_delay>()->getLine (l).getDelayTimeSamples(), c.samples);
    }

    NodeHarness f ("core.fix_delay");
    f.prepare (44100.0, 64, 1);
    f.setParameter ("FadeTime", 300.7);
    // The fade length is already in samples and is cut the same way, from 300.7 to 300.
    EXPECT_EQ (f.object<core::fix_delay>()->getLine (0).getFadeTimeSamples(), 300);
}

TEST (FixDelayNodeTest, SilenceForTheDelayAfterAReset)
{
    for (bool frames : { false, true })
    {
        NodeHarness h ("core.fix_delay");
        h.setParameter ("DelayTime", 10.0);
        h.prepare (48000.0, 1024, 2);
        // These samples start at 5001, so anything left in the line after the reset would stand
        // out among the small expected values.
        auto earlier = countingBuffer (2, 1024, 5000);
        h.process (earlier);
        h.node()->reset();

        auto b = countingBuffer (2, 1024, 0);
        frames ? h.processFrames (b) : h.process (b);

        for (int i = 0; i < 1024; ++i)
        {
            // 10 ms at 48000 Hz is 480 samples: outputs 0 to 479 are silent and output 480 is the
            // first input, 1.
            const float expected = i < 480 ? 0.0f : (float) (i - 480 + 1);
            ASSERT_EQ (b.getSample (0, i), expected) << i;
            ASSERT_EQ (b.getSample (1, i), -expected) << i;
        }
    }
}

TEST (FixDelayNodeTest, DelayChangesCrossfadeSampleBySample)
{
    NodeHarness h ("core.fix_delay");
    h.setParameter ("DelayTime", 10.0);
    h.prepare (48000.0, 2048, 1);

    int n = 0;
    // The counter n carries over between calls, so the separate buffers form one unbroken count
    // and a delayed value can be checked across block borders.
    auto run = [&] (int numSamples)
    {
        auto b = countingBuffer (1, numSamples, n);
        h.process (b);
        n += numSamples;
        return b;
    };

    // The history is longer than the largest delay used, 960 samples, so no expected value reaches
    // back before the first input.
    run (2048);

    // 10 -> 20 ms: the new path's weight rises by 1/512 per sample.
    h.setParameter ("DelayTime", 20.0);
    auto faded = run (100);

    // A change during the fade waits for its end, then fades on from 20 ms.
    h.setParameter ("DelayTime", 5.0);
    auto rest = run (1200);

    auto in = [] (int index) { return (float) (index + 1); };
    const int start = 2048;

    for (int k = 0; k < 1300; ++k)
    {
        const int i = start + k;
        const float out = k < 100 ? faded.getSample (0, k) : rest.getSample (0, k - 100);
        float expected;

        if (k < 512)
        {
            // The first sample after the change still has weight 0 for the new path. Halfway, at k
            // = 256, the reads are 1825 and 1345 and the output is 1585.
            const float t = (float) k / 512.0f;
            expected = (1.0f - t) * in (i - 480) + t * in (i - 960);
        }
        else if (k < 1024)
        {
            // The waiting change starts its own full fade at k = 512, from 960 to 240 samples. At
            // k = 768 the reads are 1857 and 2577, which gives 2217.
            const float t = (float) (k - 512) / 512.0f;
            expected = (1.0f - t) * in (i - 960) + t * in (i - 240);
        }
        else
        {
            expected = in (i - 240);
        }

        ASSERT_FLOAT_EQ (out, expected) << k;
    }
}

TEST (FixDelayNodeTest, SecondChangeWaitsOnlyForAFadeThatHasBegun)
{
    // 10 -> 20 -> 5 ms, with no sample or one sample between the two changes.
    for (const int gap : { 0, 1 })
    {
        SCOPED_TRACE (gap);
        NodeHarness h ("core.fix_delay");
        h.setParameter ("DelayTime", 10.0);
        h.prepare (48000.0, 2048, 1);
        auto first = countingBuffer (1, 2048, 0);
        h.process (first);

        h.setParameter ("DelayTime", 20.0);
        auto between = countingBuffer (1, gap, 2048);

        // With a gap of 0 the buffer is empty and no block runs, so the node sees both changes
        // before its next sample.
        if (gap > 0)
            h.process (between);

        h.setParameter ("DelayTime", 5.0);
        auto rest = countingBuffer (1, 1100, 2048 + gap);
        h.process (rest);

        auto in = [] (int index) { return (float) (index + 1); };

        for (int k = 0; k < 1100 + gap; ++k)
        {
            const int i = 2048 + k;
            const float out = k < gap ? between.getSample (0, k) : rest.getSample (0, k - gap);
            float expected;

            if (gap == 0)
            {
                // Applied at once: one fade from the read position the first change set.
                const float t = (float) juce::jmin (k, 512) / 512.0f;
                // At k = 0 the output is 2048 - 960 + 1 = 1089 and not the 1569 that the 10 ms
                // path would give: the fade starts from 20 ms although no sample was ever played
                // there.
                expected = k < 512 ? (1.0f - t) * in (i - 960) + t * in (i - 240) : in (i - 240);
            }
            else if (k < 512)
            {
                // One processed sample is enough to start the first fade, so it runs its whole 512
                // samples before the 5 ms change begins.
                const float t = (float) k / 512.0f;
                expected = (1.0f - t) * in (i - 480) + t * in (i - 960);
            }
            else
            {
                const float t = (float) juce::jmin (k - 512, 512) / 512.0f;
                expected = k < 1024 ? (1.0f - t) * in (i - 960) + t * in (i - 240) : in (i - 240);
            }

            ASSERT_FLOAT_EQ (out, expected) << k;
        }
    }
}

TEST (FixDelayNodeTest, FadeTimeZeroSwitchesAtTheNextSample)
{
    NodeHarness h ("core.fix_delay");
    h.setParameter ("DelayTime", 10.0);
    h.setParameter ("FadeTime", 0.0);
    h.prepare (48000.0, 1024, 1);
    auto first = countingBuffer (1, 1024, 0);
    h.process (first);
    h.setParameter ("DelayTime", 1.0);
    auto second = countingBuffer (1, 8, 1024);
    h.process (second);

    // 1 ms is 48 samples, so the first output is 1024 - 48 + 1 = 977 at once, with no share of the
    // old path's 545.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (second.getSample (0, i), (float) (1024 + i - 48 + 1));
}

TEST (FixDelayNodeTest, ChannelCountChangeRebuildsTheLines)
{
    NodeHarness h ("core.fix_delay");
    h.setParameter ("DelayTime", 1.0);
    h.prepare (44100.0, 64, 2);
    auto* node = h.object<core::fix_delay>();
    EXPECT_EQ (node->getNumLines(), 2);
    auto* line = &node->getLine (0);

    // A new block size with the same channel count must keep the existing lines, which the
    // unchanged address shows.
    h.prepare (44100.0, 128, 2);
    EXPECT_EQ (&node->getLine (0), line);

    auto b = countingBuffer (2, 64, 0);
    h.process (b);
    h.prepare (44100.0, 64, 1);
    EXPECT_EQ (node->getNumLines(), 1);

    // 1 ms at 44100 Hz is 44.1, cut to 44 samples. A rebuilt line starts silent, so none of the
    // counting signal may appear in these 44 outputs.
    auto after = constantBuffer (1, 44, 1.0f);
    h.process (after);

    for (int i = 0; i < 44; ++i)
        EXPECT_EQ (after.getSample (0, i), 0.0f);

    // A stereo frame after a one-channel prepare: the right sample has no line.
    float frame[2] = { 3.0f, 4.0f };
    h.node()->processStereoFrame (frame);
    // The 45th sample reads the first 1.0 written above, while the right sample passes through.
    EXPECT_EQ (frame[0], 1.0f);
    EXPECT_EQ (frame[1], 4.0f);
}
