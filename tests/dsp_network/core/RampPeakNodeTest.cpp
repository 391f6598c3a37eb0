/*
 * Drives core.ramp and core.peak through a NodeHarness and compares the audio and the sent
 * modulation values with values worked out by hand. The effects are read back in two places: the
 * node object's state for each voice, and the list a capturing target fills. A processed block
 * adds one value to that list, a frame run adds one for each frame, and a ramp with a closed gate
 * adds none.
 */
#include "dsp_network/core/ModulationSourceNodes.h"
#include "tests/dsp_network/support/NodeHarness.h"

#include <gtest/gtest.h>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
using MonoRamp = core::ramp<1>;
using PolyRamp = core::ramp<256>;

/** A harness with its modulation output captured, prepared as given. */
struct SendingNode
{
    SendingNode (const juce::String& path, bool poly, double sampleRate, int numChannels)
        : h (path, poly)
    {
        h.prepare (sampleRate, 512, numChannels);
        h.connectModulationOutput (target);

        // Connecting hands the target the output's last value: not counted.
        target->values.clear();
    }

    NodeHarness h;
    // Holds the reference that keeps the target alive. It is declared before the raw pointer
    // because members are initialised in this order and target is read from it.
    parameter::dynamic_base::Ptr keep { new CapturingTarget() };
    CapturingTarget* target = static_cast<CapturingTarget*> (keep.get());
};
} // namespace

TEST (RampNodeTest, BothFormsParametersAndFlags)
{
    for (bool poly : { false, true })
    {
        NodeHarness h ("core.ramp", poly);
        ASSERT_NE (h.node(), nullptr);
        EXPECT_EQ (h.node()->isPolyphonic(), poly);
        EXPECT_FALSE (h.node()->isProcessingTaivEvent());
        EXPECT_EQ (h.node()->getNodeDescription(), "Creates a ramp signal that can be used as modulation source");
        EXPECT_TRUE (dynamic_cast<ModulationSourceNode*> (h.node())->usesNormalisedModulation());

        auto specs = h.node()->getParameterDescriptions();
        ASSERT_EQ (specs.size(), 3);
        EXPECT_EQ (specs[0].getId(), "PeriodTime");
        EXPECT_EQ (specs[0].start, 0.1f);
        EXPECT_EQ (specs[0].end, 1000.0f);
        EXPECT_EQ (specs[0].defaultValue, 100.0f);
        EXPECT_FLOAT_EQ (specs[0].interval, 0.1f);
        EXPECT_EQ (specs[1].getId(), "LoopStart");
        EXPECT_EQ (specs[2].getId(), "Gate");
        EXPECT_EQ (specs[2].defaultValue, 1.0f);
        EXPECT_EQ (specs[2].interval, 0.0f);

        ASSERT_NE (h.embeddedData<taiv::SimpleRingBuffer>(), nullptr);
        EXPECT_EQ (h.embeddedData<taiv::SimpleRingBuffer>()->getRequestedClassIndex(), 1000);
    }

    EXPECT_TRUE (NodeFlagRegistry::hasFlag ("ramp", "IsPolyphonic"));
    EXPECT_TRUE (NodeFlagRegistry::hasFlag ("ramp", "UseRingBuffer"));
}

TEST (RampNodeTest, IncrementsAndIgnoredPeriods)
{
    NodeHarness h ("core.ramp");
    h.prepare (44100.0, 64, 1);
    auto* r = h.object<MonoRamp>();
    // The default period of 100 ms at 44100 Hz makes a pass of 4410 samples, so each sample adds 1
    // / 4410.
    EXPECT_DOUBLE_EQ (r->getState (0).increment.load(), 1.0 / 4410.0);

    // Zero and negative periods are dropped: the increment of the last good period stays, not a
    // clamped one.
    for (double ignored : { 0.0, -5.0 })
    {
        h.object<MonoRamp>()->setPeriodTime (ignored);
        EXPECT_DOUBLE_EQ (r->getState (0).increment.load(), 1.0 / 4410.0);
    }

    r->setPeriodTime (1000.0);
    EXPECT_DOUBLE_EQ (r->getState (0).increment.load(), 1.0 / 44100.0);
    // 0.001 ms is 0.000001 s, but the increment is that of 0.00001 s: about 2.27 at 44100 Hz, more
    // than a whole pass in one sample.
    r->setPeriodTime (0.001);
    EXPECT_DOUBLE_EQ (r->getState (0).increment.load(), 1.0 / 0.00001 / 44100.0);
    // The increment has a floor too: 1.0e12 ms would give about 2.3e-14 and is raised to
    // 0.0000001.
    EXPECT_DOUBLE_EQ (MonoRamp::incrementFor (1.0e12, 44100.0), 0.0000001);
}

TEST (RampNodeTest, BlockRampOnEveryChannelWithItsSends)
{
    SendingNode n ("core.ramp", false, 44100.0, 2);
    n.h.setParameter ("PeriodTime", 1.0); // 44.1 samples a pass

    auto b = constantBuffer (2, 100, 0.5f);
    n.h.process (b);

    double v = 0.0;

    for (int i = 0; i < 100; ++i)
    {
        // The wrap is checked before the output and drops the remainder: 45 / 44.1 is above 1, so
        // sample 45 starts again at exactly 0 and a pass takes 45 samples.
        if (v > 1.0)
            v = 0.0;

        ASSERT_FLOAT_EQ (b.getSample (0, i), 0.5f + (float) v) << i;
        ASSERT_EQ (b.getSample (1, i), b.getSample (0, i)) << i;
        v += 1.0 / 44.1;
    }

    // The value after the block's last step is sent: here just above 1 may
    // happen, it is never clamped.
    ASSERT_EQ (n.target->values.size(), 1u);
    // Two passes of 45 samples leave 10 steps of the third, so the sent value is 10 / 44.1, about
    // 0.227.
    EXPECT_NEAR (n.target->values[0], v, 1e-6);

    auto c = constantBuffer (1, 44, 0.0f);
    // Closing and opening the gate puts the ramp back at 0. After 44 samples it stands at 44 /
    // 44.1; one more sample moves it to 45 / 44.1, about 1.02, which is sent before the next block
    // would wrap it.
    n.h.setParameter ("Gate", 0.0);
    n.h.setParameter ("Gate", 1.0);
    n.h.process (c);
    EXPECT_NEAR (n.target->values.back(), 44.0 / 44.1, 1e-6);
    auto d = constantBuffer (1, 1, 0.0f);
    n.h.process (d);
    EXPECT_GT (n.target->values.back(), 1.0);
}

TEST (RampNodeTest, LoopStartShortensLaterPasses)
{
    for (bool frames : { false, true })
    {
        SCOPED_TRACE (frames ? "frames" : "block");
        NodeHarness h ("core.ramp");
        h.setParameter ("PeriodTime", 10.0); // 441 samples a pass
        h.setParameter ("LoopStart", 0.5);
        h.prepare (44100.0, 64, 1);

        auto b = constantBuffer (1, 2000, 0.0f);
        frames ? h.processFrames (b) : h.process (b);

        std::vector<int> jumps;

        for (int i = 1; i < 2000; ++i)
            if (b.getSample (0, i) < b.getSample (0, i - 1))
                jumps.push_back (i);

        ASSERT_GE (jumps.size(), 3u);
        EXPECT_NEAR (jumps[0], 442, 1);
        // The first pass runs from 0 and needs about 442 samples to get above 1. Later ones start
        // at 0.5 and need only 221, since the remaining half is 220.5 samples long.
        EXPECT_NEAR (jumps[1] - jumps[0], 221, 2);
        EXPECT_NEAR (jumps[2] - jumps[1], 221, 2);
        EXPECT_FLOAT_EQ (b.getSample (0, jumps[0]), 0.5f);

        // The frame path outputs the loop start twice; the block path once.
        if (frames)
            EXPECT_FLOAT_EQ (b.getSample (0, jumps[0] + 1), 0.5f);
        else
            EXPECT_GT (b.getSample (0, jumps[0] + 1), 0.5f);
    }

    NodeHarness h ("core.ramp");
    auto* r = h.object<MonoRamp>();
    h.object<MonoRamp>()->setLoopStart (-1.0);
    // Loop starts outside 0 to 1 are clamped, unlike a bad period, which is ignored.
    EXPECT_EQ (r->getState (0).loopStart.load(), 0.0);
    h.object<MonoRamp>()->setLoopStart (2.0);
    EXPECT_EQ (r->getState (0).loopStart.load(), 1.0);
}

TEST (RampNodeTest, GateRestartsHoldsAndSendsNothingWhenClosed)
{
    SendingNode n ("core.ramp", false, 44100.0, 1);
    auto b = constantBuffer (1, 100, 0.0f);
    n.h.process (b);
    const auto sent = n.target->values.size();

    // The gate is already open, so 0.7 is no new opening: the ramp goes on from sample 100 instead
    // of starting at 0.
    n.h.setParameter ("Gate", 0.7);
    auto still = constantBuffer (1, 1, 0.0f);
    n.h.process (still);
    EXPECT_FLOAT_EQ (still.getSample (0, 0), 100.0f / 4410.0f);

    n.h.setParameter ("Gate", 0.0);
    auto closed = constantBuffer (1, 64, 0.25f);
    n.h.process (closed);
    n.h.processFrames (closed);
    EXPECT_EQ (closed.getMagnitude (0, 64), 0.25f);
    // The one extra value belongs to the single sample block above; neither path sent anything
    // while closed.
    EXPECT_EQ (n.target->values.size(), sent + 1);
    EXPECT_EQ (n.h.object<MonoRamp>()->getState (0).position, 0.0);

    n.h.setParameter ("Gate", 1.0);
    auto opened = constantBuffer (1, 2, 0.0f);
    n.h.processFrames (opened);
    EXPECT_EQ (opened.getSample (0, 0), 0.0f);
    EXPECT_FLOAT_EQ (opened.getSample (0, 1), 1.0f / 4410.0f);
    EXPECT_EQ (n.target->values.size(), sent + 3);
    // Frames send the value they have just added, here 1 / 4410 for the second one, whereas a
    // block sends the value after its last step.
    EXPECT_FLOAT_EQ ((float) n.target->values.back(), 1.0f / 4410.0f);
}

TEST (RampNodeTest, VoicesRunTheirOwnRamps)
{
    NodeHarness h ("core.ramp", true);
    h.prepare (44100.0, 64, 1);
    auto* r = h.object<PolyRamp>();

    {
        NodeHarness::ScopedVoice voice (h, 2);
        auto b = constantBuffer (1, 64, 0.0f);
        h.process (b);
        // The gate is set from inside a block while voice 2 is current, so voice 3 keeps its open
        // gate. The position has not moved back yet at this point.
        callInsideABlock (h.network(), *h.parameter ("Gate")->getDynamicParameter(), 0.0);
        EXPECT_GT (r->getState (2).position, 0.0);

        // The closed gate's restart is taken by the voice's next block.
        h.process (b);
    }

    EXPECT_FALSE (r->getState (2).gate.load());
    EXPECT_TRUE (r->getState (3).gate.load());
    EXPECT_EQ (r->getState (3).position, 0.0);
    EXPECT_EQ (r->getState (2).position, 0.0);
}

//==============================================================================
TEST (PeakNodeTest, OneObjectAndItsDescription)
{
    NodeHarness h ("core.peak", true);
    ASSERT_NE (h.node(), nullptr);
    EXPECT_FALSE (h.node()->isPolyphonic());
    EXPECT_EQ (h.node()->getNodeDescription(), "create a modulation signal from the input peak");
    EXPECT_EQ (h.node()->getNumParameters(), 0);
    EXPECT_TRUE (dynamic_cast<ModulationSourceNode*> (h.node())->usesNormalisedModulation());
}

TEST (PeakNodeTest, SendsTheBlockPeakAndLeavesTheSignal)
{
    SendingNode n ("core.peak", false, 44100.0, 2);

    // The cases put the peak in a negative sample, in the right channel and above 1, where it is
    // not clamped; the last one holds silence with a negative zero.
    struct Case { float left[3]; float right[3]; double peak; };
    const Case cases[] = { { { -0.8f, 0.5f, 0.1f }, { 0.0f, 0.2f, -0.3f }, 0.8 },
                           { { 0.3f, -0.1f, 0.0f }, { -0.6f, 0.2f, 0.1f }, 0.6 },
                           { { 0.0f, 1.5f, 0.0f }, { 0.0f, 0.0f, 0.0f }, 1.5 },
                           { { 0.0f, 0.0f, 0.0f }, { -0.0f, 0.0f, 0.0f }, 0.0 } };

    for (auto& c : cases)
    {
        juce::AudioBuffer<float> b (2, 3);
        b.copyFrom (0, 0, c.left, 3);
        b.copyFrom (1, 0, c.right, 3);
        n.h.process (b);
        // The expected peak passes through float first, because 0.8 as a double is not the value a
        // float sample holds.
        EXPECT_DOUBLE_EQ (n.target->last(), (double) (float) c.peak);

        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ (b.getSample (0, i), c.left[i]);
            EXPECT_EQ (b.getSample (1, i), c.right[i]);
        }
    }

    // Frames: each frame's own level, the larger of a stereo pair.
    n.target->values.clear();
    juce::AudioBuffer<float> f (2, 3);
    f.copyFrom (0, 0, cases[0].left, 3);
    f.copyFrom (1, 0, cases[0].right, 3);
    n.h.processFrames (f);
    // Worked out per frame: 0.8 against 0, 0.5 against 0.2, then 0.1 against 0.3, where the right
    // channel wins.
    EXPECT_EQ (n.target->values, std::vector<double> ({ (double) 0.8f, (double) 0.5f, (double) 0.3f }));

    // A reset sends a 0 of its own, without a block being processed.
    n.h.node()->reset();
    EXPECT_EQ (n.target->last(), 0.0);
}
