/*
 * Checks the harness for single nodes: it makes a node from a factory path, prepares it, runs it
 * in blocks and frames, catches its modulation output and selects a voice for a scope.
 */
#include "tests/dsp_network/model/NetworkTestDoubles.h"
#include "tests/dsp_network/support/NodeHarness.h"

#include <gtest/gtest.h>

using namespace scriptnode;
using namespace scriptnode::test;

TEST (NodeHarnessTest, RunsTheNodeInBlocksAndFrames)
{
    ScopedTestFactories factories;
    NodeHarness h ("core.gain");
    ASSERT_NE (h.object<GainObject>(), nullptr);

    h.prepare (44100.0, 16, 2);
    h.setParameter ("Gain", 0.5);

    auto b = constantBuffer (2, 16, 1.0f);
    h.process (b);
    EXPECT_FLOAT_EQ (b.getSample (1, 15), 0.5f);
    EXPECT_EQ (h.object<GainObject>()->numBlocks, 1);

    // Processing is in place, so this pass starts from the 0.5 left by the block: 0.5 * 0.5 =
    // 0.25.
    h.processFrames (b);
    EXPECT_FLOAT_EQ (b.getSample (0, 3), 0.25f);
}

TEST (NodeHarnessTest, CapturesTheModulationOutputAndScopesTheVoice)
{
    ScopedTestFactories factories;
    NodeHarness h ("core.mod", true);

    h.prepare (44100.0, 8, 1);

    juce::ReferenceCountedObjectPtr<CapturingTarget> target (new CapturingTarget());
    ASSERT_TRUE (h.connectModulationOutput (target.get()));
    auto* mod = h.object<ModObject>();
    ASSERT_NE (mod, nullptr);
    mod->sendNext = true;
    mod->nextValue = 0.7;

    auto b = constantBuffer (1, 8, 0.0f);
    h.process (b);
    EXPECT_DOUBLE_EQ (target->last(), 0.7);

    {
        NodeHarness::ScopedVoice v (h, 5);
        EXPECT_EQ (h.voices().getVoiceIndex(), 5);
    }

    // The voice index falls back to -1 once the scope object is gone.
    EXPECT_EQ (h.voices().getVoiceIndex(), -1);
}
