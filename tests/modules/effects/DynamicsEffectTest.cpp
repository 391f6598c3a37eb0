/*
 * Checks a gate, a compressor and a limiter that sit in one effect, through its attributes, its
 * gain getters and the audio it renders. Each test builds its own controller and effect, and where
 * audio runs, prepareToPlay comes before the first block. Constant input makes the gain readable
 * from a single sample, because the settled output is the input times one factor. Switching the
 * limiter is a request that the next block carries out as a fade, so the order of setters and
 * blocks matters here.
 */
#include "EffectTestHelpers.h"

#include "modules/effects/DynamicsEffect.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;

using D = DynamicsEffect;

// Each row holds the id, the value after construction and the default. The last two differ on
// purpose in places: GateRelease starts at 100 while its default is 40, so a change to one must
// not be copied to the other.
TEST (DynamicsEffect, ANewEffectReportsTheBlocksConstructionState)
{
    MainController mc;
    D d (&mc, "dyn");

    EXPECT_EQ (d.getType().toString(), "Dynamics");
    expectAttributes (d, { { "GateEnabled", 0, 0 }, { "GateThreshold", 0, -100 }, { "GateAttack", 1, 10 },
                           { "GateRelease", 100, 40 }, { "GateReduction", 0, 0 }, { "CompressorEnabled", 0, 0 },
                           { "CompressorThreshold", 0, 0 }, { "CompressorRatio", 1, 1 }, { "CompressorAttack", 10, 10 },
                           { "CompressorRelease", 100, 40 }, { "CompressorReduction", 0, 0 }, { "CompressorMakeup", 0, 0 },
                           { "LimiterEnabled", 0, 0 }, { "LimiterThreshold", 0, 0 }, { "LimiterAttack", 1, 10 },
                           { "LimiterRelease", 10, 40 }, { "LimiterReduction", 0, 0 }, { "LimiterMakeup", 0, 0 } });
    // Index 30 lies past the last of the 18 attributes and has to yield 0 instead of reading out
    // of range.
    EXPECT_EQ (d.getDefaultValue (30), 0.0f);
    EXPECT_EQ (d.getNumChildProcessors(), 0);
}

TEST (DynamicsEffect, RatioAndMakeupGains)
{
    MainController mc;
    D d (&mc, "dyn");

    d.setAttribute (D::CompressorRatio, 4.0f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (d.getAttribute (D::CompressorRatio), 4.0f);
    // A ratio of 0 would mean a division by zero in the gain formula; it reads back as 1, which is
    // no compression.
    d.setAttribute (D::CompressorRatio, 0.0f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (d.getAttribute (D::CompressorRatio), 1.0f);

    d.setAttribute (D::CompressorMakeup, 1.0f, juce::dontSendNotification);
    // Threshold 0 and ratio 1 leave nothing to make up, so switching makeup on gives exactly
    // unity.
    EXPECT_EQ (d.getCompressorMakeupGain(), 1.0f);

    d.setAttribute (D::CompressorThreshold, -20.0f, juce::dontSendNotification);
    d.setAttribute (D::CompressorRatio, 4.0f, juce::dontSendNotification);
    // Makeup restores what a full-scale signal loses: 20 dB over the threshold at 4:1 loses 20 *
    // (1 - 1/4) = 15 dB, and 15 dB is 10^(15/20) = 10^0.75, about 5.62.
    EXPECT_NEAR (d.getCompressorMakeupGain(), std::pow (10.0f, 0.75f), 1.0e-4f);

    d.setAttribute (D::LimiterMakeup, 1.0f, juce::dontSendNotification);
    d.setAttribute (D::LimiterThreshold, -6.0f, juce::dontSendNotification);
    // A limiter takes away the whole overshoot, so the makeup is the full 6 dB: 10^(6/20) =
    // 10^0.3, about 2.0.
    EXPECT_NEAR (d.getLimiterMakeupGain(), std::pow (10.0f, 0.3f), 1.0e-5f);
    d.setAttribute (D::LimiterMakeup, 0.0f, juce::dontSendNotification);
    // The threshold is still -6 here; the switch alone brings the gain back to 1.
    EXPECT_EQ (d.getLimiterMakeupGain(), 1.0f);
}

TEST (DynamicsEffect, LimiterSwitchCrossfadesOverOneBlock)
{
    MainController mc;
    D d (&mc, "dyn");
    d.setAttribute (D::LimiterAttack, 0.0f, juce::dontSendNotification);
    d.setAttribute (D::LimiterThreshold, -6.0f, juce::dontSendNotification);
    d.prepareToPlay (44100.0, 512);
    // With an attack of 0 there is no look-ahead delay, so dry and limited samples line up and can
    // be compared index by index below.
    EXPECT_EQ (d.getLimiterLatency(), 0);

    d.setAttribute (D::LimiterEnabled, 1.0f, juce::dontSendNotification);
    EXPECT_TRUE (d.isLimiterFadePending());

    // 0.25 is about -12 dB, well under the -6 dB threshold.
    auto b = constantBuffer (0.25f, 0.25f, 512);
    d.applyEffect (b, 0, 512);
    EXPECT_FALSE (d.isLimiterFadePending());

    // Below the threshold the limiter passes the signal: the fade sums to the input.
    for (int i : { 0, 100, 511 })
        EXPECT_NEAR (b.getSample (0, i), 0.25f, 1.0e-5f) << i;

    // Twice to the same new value before a block: nothing left to fade.
    d.setAttribute (D::LimiterEnabled, 0.0f, juce::dontSendNotification);
    // The last rendered block ended with the limiter on, so off and on again returns to that state
    // and withdraws the fade.
    d.setAttribute (D::LimiterEnabled, 1.0f, juce::dontSendNotification);
    EXPECT_FALSE (d.isLimiterFadePending());
    d.setAttribute (D::LimiterEnabled, 0.0f, juce::dontSendNotification);
    // Repeating the same request does not cancel it: off still differs from the rendered state, so
    // a fade stays due. A plain toggle per call would fail here.
    d.setAttribute (D::LimiterEnabled, 0.0f, juce::dontSendNotification);
    EXPECT_TRUE (d.isLimiterFadePending());
}

TEST (DynamicsEffect, FadeInOfALimitingStageRampsFromDryToLimited)
{
    MainController mc;
    D d (&mc, "dyn");
    d.setAttribute (D::LimiterAttack, 0.0f, juce::dontSendNotification);
    // -20 dB is a ceiling of 0.1, so input at 1.0 is limited strongly and the two ends of the fade
    // are easy to tell apart.
    d.setAttribute (D::LimiterThreshold, -20.0f, juce::dontSendNotification);
    d.prepareToPlay (44100.0, 256);
    d.setAttribute (D::LimiterEnabled, 1.0f, juce::dontSendNotification);

    auto b = constantBuffer (1.0f, 1.0f, 256);
    d.applyEffect (b, 0, 256);

    // The first sample is still almost all dry signal; by the last one the limited signal has
    // taken over.
    EXPECT_NEAR (b.getSample (0, 0), 1.0f, 1.0e-3f);
    EXPECT_LT (b.getSample (0, 255), 0.2f);

    auto next = constantBuffer (1.0f, 1.0f, 256);
    d.applyEffect (next, 0, 256);
    // The second block has no fade left, so only the limited level remains.
    EXPECT_NEAR (next.getSample (0, 255), 0.1f, 1.0e-3f);
    EXPECT_GT (d.getAttribute (D::LimiterReduction), 0.0f);
}

TEST (DynamicsEffect, CompressorSettlesAtItsStaticCurve)
{
    MainController mc;
    D d (&mc, "dyn");
    d.setAttribute (D::CompressorEnabled, 1.0f, juce::dontSendNotification);
    d.setAttribute (D::CompressorThreshold, -20.0f, juce::dontSendNotification);
    d.setAttribute (D::CompressorRatio, 4.0f, juce::dontSendNotification);
    d.setAttribute (D::CompressorAttack, 1.0f, juce::dontSendNotification);
    d.prepareToPlay (44100.0, 512);

    // One second of audio gives the 1 ms attack ample time to settle. The channels have opposite
    // signs, which shows that the gain keeps polarity and is the same on both sides.
    auto b = constantBuffer (1.0f, -1.0f, 44100);
    processInBlocks (d, b, 512);
    // Full scale is 20 dB over the threshold; at 4:1 it leaves 5 dB over, so -15 dB or 10^-0.75,
    // about 0.178.
    EXPECT_NEAR (b.getSample (0, 44099), std::pow (10.0f, -0.75f), 1.0e-3f);
    EXPECT_NEAR (b.getSample (1, 44099), -std::pow (10.0f, -0.75f), 1.0e-3f);
    // The meter fell from its start at 1 until it met the settled gain.
    EXPECT_NEAR (d.getAttribute (D::CompressorReduction), std::pow (10.0f, -0.75f), 1.0e-3f);

    // The compressor keeps its settled state from the first run. Its gain of 0.178 times the
    // makeup of 5.62 gives 1 again.
    d.setAttribute (D::CompressorMakeup, 1.0f, juce::dontSendNotification);
    auto c = constantBuffer (1.0f, 1.0f, 512);
    processInBlocks (d, c, 512);
    EXPECT_NEAR (c.getSample (0, 511), 1.0f, 1.0e-3f);
}

TEST (DynamicsEffect, GateClosesBelowItsThreshold)
{
    MainController mc;
    D d (&mc, "dyn");
    d.setAttribute (D::GateEnabled, 1.0f, juce::dontSendNotification);
    d.setAttribute (D::GateThreshold, -20.0f, juce::dontSendNotification);
    d.setAttribute (D::GateRelease, 1.0f, juce::dontSendNotification);
    d.prepareToPlay (44100.0, 512);

    // 0.05 is about -26 dB, under the gate's -20 dB. Eight blocks last some 93 ms, long enough for
    // the short release to close it.
    auto quiet = constantBuffer (0.05f, 0.05f, 4096);
    processInBlocks (d, quiet, 512);
    EXPECT_LT (std::abs (quiet.getSample (0, 4095)), 1.0e-6f);

    // 0.5 is about -6 dB, so the same closed gate has to open again.
    auto loud = constantBuffer (0.5f, 0.5f, 4096);
    processInBlocks (d, loud, 512);
    EXPECT_NEAR (loud.getSample (0, 4095), 0.5f, 1.0e-4f);
}

TEST (DynamicsEffect, StateRoundTripAndAMissingLimiterAttack)
{
    MainController mc;
    D d (&mc, "dyn");
    d.setAttribute (D::GateThreshold, -40.0f, juce::dontSendNotification);
    d.setAttribute (D::CompressorRatio, 3.0f, juce::dontSendNotification);
    d.setAttribute (D::LimiterEnabled, 1.0f, juce::dontSendNotification);
    d.setAttribute (D::LimiterAttack, 5.0f, juce::dontSendNotification);
    d.setAttribute (D::CompressorMakeup, 1.0f, juce::dontSendNotification);

    const auto state = d.exportAsValueTree();
    // The reduction values are meters, not settings, so they stay out of the saved state.
    EXPECT_FALSE (state.hasProperty ("GateReduction"));

    D copy (&mc, "dyn");
    copy.restoreFromValueTree (state);

    // The meters are compared too; they match because neither effect has rendered a block.
    for (int i = 0; i < D::numParameters; ++i)
        EXPECT_NEAR (copy.getAttribute (i), d.getAttribute (i), 1.0e-4f) << d.getAttributeId (i).toString();

    // A new effect starts with its limiter off, so restoring it as on goes through the same
    // pending fade as a setter call.
    EXPECT_TRUE (copy.isLimiterFadePending());

    auto partial = state.createCopy();
    partial.removeProperty ("LimiterAttack", nullptr);
    D third (&mc, "dyn");
    third.restoreFromValueTree (partial);
    third.prepareToPlay (44100.0, 512);
    // Without the property the attack ends up at the small value 0.02, not at the constructed 1,
    // and adds no latency.
    EXPECT_NEAR (third.getAttribute (D::LimiterAttack), 0.02f, 1.0e-6f);
    EXPECT_EQ (third.getLimiterLatency(), 0);
}

TEST (DynamicsEffect, ApplyEffectDoesNotAllocate)
{
    MainController mc;
    D d (&mc, "dyn");

    for (auto p : { D::GateEnabled, D::CompressorEnabled, D::LimiterEnabled, D::CompressorMakeup, D::LimiterMakeup })
        d.setAttribute (p, 1.0f, juce::dontSendNotification);

    // Preparation and the test buffer may allocate, so both come before the counter starts.
    d.prepareToPlay (44100.0, 512);
    auto b = stereoSine (440.0, 44100.0, 512);

    ScopedAllocationCounter counter;

    for (int i = 0; i < 4; ++i)
    {
        // Moving the threshold inside the counted scope covers the setter as well as the block.
        // The first pass also runs the pending limiter fade.
        d.setAttribute (D::LimiterThreshold, -3.0f * i, juce::dontSendNotification);
        d.applyEffect (b, 0, 512);
    }

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}
