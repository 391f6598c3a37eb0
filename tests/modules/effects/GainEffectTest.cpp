/*
 * Covers a gain stage with delay, width, balance and polarity, from its attributes and modulation
 * chains to the samples it renders. Changes to gain, balance and delay do not land at once: gain
 * ramps, balance glides and delay crossfades, each over its own time. The audio tests therefore
 * choose buffer lengths that let these finish before they read a sample. All tests call the
 * setters without notification.
 */
#include "EffectTestHelpers.h"

#include "modules/ModulatorChain.h"
#include "modules/effects/GainEffect.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;

TEST (GainEffect, IdentityAttributesAndChains)
{
    MainController mc;
    GainEffect g (&mc, "gain");

    EXPECT_EQ (g.getType().toString(), "SimpleGain");
    EXPECT_EQ (g.getName(), "Simple Gain");
    // Width is constructed at 100, the unchanged stereo image, though its default is 0.
    expectAttributes (g, { { "Gain", 0.0f, 0.0f }, { "Delay", 0.0f, 0.0f }, { "Width", 100.0f, 0.0f },
                           { "Balance", 0.0f, 0.0f }, { "InvertPolarity", 0.0f, 0.0f } });
    // An index past the last attribute reads as 1 here.
    EXPECT_EQ (g.getAttribute (7), 1.0f);

    ASSERT_EQ (g.getNumChildProcessors(), 4);
    const char* chainIds[] = { "Gain Modulation", "Delay Modulation", "Width Modulation", "Pan Modulation" };

    for (int i = 0; i < 4; ++i)
    {
        auto* c = dynamic_cast<ModulatorChain*> (g.getChildProcessor (i));
        ASSERT_NE (c, nullptr);
        EXPECT_EQ (c->getId(), juce::String (chainIds[i]));
        EXPECT_EQ (c->getParent(), &g);
    }

    // One past the last chain gives null, not a stale pointer.
    EXPECT_EQ (g.getChildProcessor (4), nullptr);
    EXPECT_TRUE (g.getEditorStateIds().contains ("BalanceChainShown"));
}

TEST (GainEffect, GainReadsBackInDecibels)
{
    MainController mc;
    GainEffect g (&mc, "gain");

    struct Case { float set; float read; };
    // The last case shows the floor: anything under -100 dB reads back as -100.
    for (auto c : { Case { -6.0f, -6.0f }, Case { 6.0f, 6.0f }, Case { -100.0f, -100.0f }, Case { -140.0f, -100.0f } })
    {
        g.setAttribute (GainEffect::Gain, c.set, juce::dontSendNotification);
        EXPECT_NEAR (g.getAttribute (GainEffect::Gain), c.read, 1.0e-4f) << c.set;
    }
}

TEST (GainEffect, ChainValueTexts)
{
    MainController mc;
    // Held by pointer so that the test can destroy the effect before its converter.
    auto g = std::make_unique<GainEffect> (&mc, "gain");

    // Turns a modulation value into the text that the given chain shows for it. The text depends
    // on the current attribute, which is why the four setters run first.
    auto text = [&] (int chain, float v)
    {
        return dynamic_cast<ModulatorChain*> (g->getChildProcessor (chain))->getModulatorHandler().tableValueConverter (v);
    };

    g->setAttribute (GainEffect::Width, 200.0f, juce::dontSendNotification);
    g->setAttribute (GainEffect::Balance, 100.0f, juce::dontSendNotification);
    g->setAttribute (GainEffect::Gain, -6.0f, juce::dontSendNotification);
    g->setAttribute (GainEffect::Delay, 100.0f, juce::dontSendNotification);

    // Modulation scales the distance from the neutral 100%: 100 + (200 - 100) * 0.5 = 150.
    EXPECT_EQ (text (GainEffect::WidthChain, 0.5f), "150%");
    EXPECT_EQ (text (GainEffect::BalanceChain, 0.5f), "50 R");
    // The sign of the modulation picks the side: 100 * -0.25 = -25, shown as 25 L.
    EXPECT_EQ (text (GainEffect::BalanceChain, -0.25f), "25 L");
    EXPECT_EQ (text (GainEffect::BalanceChain, 0.0f), "C");
    EXPECT_EQ (text (GainEffect::GainChain, 1.0f), "-6.0 dB");
    // Zero modulation means silence, written as the -100 dB floor and not as minus infinity.
    EXPECT_EQ (text (GainEffect::GainChain, 0.0f), "-100.0 dB");
    EXPECT_EQ (text (GainEffect::DelayChain, 0.5f), "50 ms");

    // The chains outlive the module only inside this test; the converter then shows percent.
    auto converter = dynamic_cast<ModulatorChain*> (g->getChildProcessor (0))->getModulatorHandler().tableValueConverter;
    // The converter was copied out beforehand, so it is still callable. It has to notice that its
    // effect is gone and fall back from decibels to plain percent.
    g.reset();
    EXPECT_EQ (converter (0.5f), "50%");
}

TEST (GainEffect, WidthAndBalanceOnAConstantPair)
{
    MainController mc;

    struct Case { float width; float balance; float expectedLeft; float expectedRight; };
    // The pair 0.8 and 0.2 has a middle of 0.5 and a side part of 0.3. Width 0 drops the side part
    // and leaves 0.5 on both channels. Full balance raises the kept side by the square root of 2
    // and mutes the other, while the centre leaves both levels alone.
    const Case cases[] = {
        { 100.0f, 0.0f, 0.8f, 0.2f },
        { 0.0f, 0.0f, 0.5f, 0.5f },
        { 100.0f, -100.0f, 0.8f * juce::MathConstants<float>::sqrt2, 0.0f },
        { 100.0f, 100.0f, 0.0f, 0.2f * juce::MathConstants<float>::sqrt2 },
    };

    for (const auto& c : cases)
    {
        // A new effect per case keeps the glide of the previous balance out of the result.
        GainEffect g (&mc, "gain");
        g.prepareToPlay (44100.0, 512);
        g.setAttribute (GainEffect::Width, c.width, juce::dontSendNotification);
        g.setAttribute (GainEffect::Balance, c.balance, juce::dontSendNotification);

        // The balance glides once per block over a second; give it time to settle.
        auto b = constantBuffer (0.8f, 0.2f, 512 * 400);
        // 400 blocks of 512 are about 4.6 seconds, several times the length of the glide.
        processInBlocks (g, b, 512);

        const auto last = b.getNumSamples() - 1;
        EXPECT_NEAR (b.getSample (0, last), c.expectedLeft, 1.0e-3f) << c.width << " " << c.balance;
        EXPECT_NEAR (b.getSample (1, last), c.expectedRight, 1.0e-3f) << c.width << " " << c.balance;
    }
}

TEST (GainEffect, DelayClampsAndDelaysAnImpulse)
{
    MainController mc;
    GainEffect g (&mc, "gain");
    g.prepareToPlay (48000.0, 256);

    // A new delay waits for the running crossfade of one block.
    g.setAttribute (GainEffect::Delay, 1000.0f, juce::dontSendNotification);
    auto silence = constantBuffer (0.0f, 0.0f, 512);
    processInBlocks (g, silence, 256);
    // 1000 ms at 48 kHz would be 48000 samples, so the request is cut to the longest delay the
    // line holds.
    EXPECT_EQ (g.getDelaySamples (0), GainEffect::maxDelaySamples);
    EXPECT_EQ (g.getDelaySamples (1), GainEffect::maxDelaySamples);

    GainEffect fresh (&mc, "fresh");
    fresh.prepareToPlay (48000.0, 256);
    fresh.setAttribute (GainEffect::Delay, 1.0f, juce::dontSendNotification);

    // After the crossfades the impulse comes out 48 samples late.
    juce::AudioBuffer<float> b (2, 2048);
    b.clear();
    // Sample 1000 lies in the fourth block, so three blocks have passed and the change from 0 to
    // 48 samples is complete.
    b.setSample (0, 1000, 1.0f);
    b.setSample (1, 1000, 1.0f);
    processInBlocks (fresh, b, 256);

    EXPECT_EQ (fresh.getDelaySamples (0), 48);
    // 1 ms at 48 kHz is 48 samples, which moves the impulse from 1000 to 1048, across a block
    // boundary. The full height shows that no part of it was lost there.
    EXPECT_NEAR (b.getSample (0, 1048), 1.0f, 1.0e-6f);
    EXPECT_NEAR (b.getSample (1, 1048), 1.0f, 1.0e-6f);
    // Nothing may remain at the original place, or the undelayed signal would still be mixed in.
    EXPECT_NEAR (b.getSample (0, 1000), 0.0f, 1.0e-6f);

    // A negative time is no delay, never a read outside the line.
    fresh.setAttribute (GainEffect::Delay, -5.0f, juce::dontSendNotification);
    processInBlocks (fresh, b, 256);
    EXPECT_EQ (fresh.getDelaySamples (0), 0);
}

TEST (GainEffect, PolarityAndGainRamp)
{
    MainController mc;
    GainEffect g (&mc, "gain");
    g.prepareToPlay (44100.0, 512);
    g.setAttribute (GainEffect::InvertPolarity, 1.0f, juce::dontSendNotification);

    auto b = constantBuffer (0.5f, 0.25f, 512);
    processInBlocks (g, b, 512);
    // The sign flip is complete by sample 10; it does not wait for the slow gain ramp.
    EXPECT_FLOAT_EQ (b.getSample (0, 10), -0.5f);
    EXPECT_FLOAT_EQ (b.getSample (1, 10), -0.25f);

    g.setAttribute (GainEffect::InvertPolarity, 0.0f, juce::dontSendNotification);
    g.setAttribute (GainEffect::Gain, -100.0f, juce::dontSendNotification);
    auto s = constantBuffer (1.0f, 1.0f, 44100);
    processInBlocks (g, s, 512);

    // A 50 ms ramp, then silence.
    EXPECT_GT (s.getSample (0, 100), 0.9f);
    // Exactly zero, although -100 dB as a factor would be 0.00001: the floor counts as silence.
    EXPECT_EQ (s.getSample (0, 44099), 0.0f);
}

TEST (GainEffect, StateRoundTripAndMissingProperties)
{
    MainController mc;
    GainEffect g (&mc, "gain");
    g.setAttribute (GainEffect::Gain, -3.0f, juce::dontSendNotification);
    g.setAttribute (GainEffect::Width, 150.0f, juce::dontSendNotification);
    g.setAttribute (GainEffect::Balance, -20.0f, juce::dontSendNotification);
    g.setAttribute (GainEffect::InvertPolarity, 1.0f, juce::dontSendNotification);

    const auto state = g.exportAsValueTree();
    EXPECT_TRUE (state.getChildWithName ("RoutingMatrix").isValid());

    GainEffect copy (&mc, "gain");
    copy.restoreFromValueTree (state);

    for (int i = 0; i < GainEffect::numParameters; ++i)
        EXPECT_NEAR (copy.getAttribute (i), g.getAttribute (i), 1.0e-4f) << i;

    auto partial = state.createCopy();
    partial.removeProperty ("Width", nullptr);
    partial.removeProperty ("InvertPolarity", nullptr);
    // The copy held 150 and an inverted polarity, so this shows that a missing property is read as
    // 0. It neither keeps the old value nor returns to the constructed width of 100.
    copy.restoreFromValueTree (partial);
    EXPECT_EQ (copy.getAttribute (GainEffect::Width), 0.0f);
    EXPECT_EQ (copy.getAttribute (GainEffect::InvertPolarity), 0.0f);
}

TEST (GainEffect, ApplyEffectDoesNotAllocate)
{
    MainController mc;
    GainEffect g (&mc, "gain");
    g.prepareToPlay (44100.0, 512);
    // A delay, a width and a balance away from neutral make the counted blocks run those stages,
    // including the first crossfade.
    g.setAttribute (GainEffect::Delay, 10.0f, juce::dontSendNotification);
    g.setAttribute (GainEffect::Width, 50.0f, juce::dontSendNotification);
    g.setAttribute (GainEffect::Balance, 30.0f, juce::dontSendNotification);
    auto b = stereoSine (440.0, 44100.0, 512);

    // Counting starts only after the setters and the buffer are done, so just the rendering is
    // measured.
    ScopedAllocationCounter counter;

    for (int i = 0; i < 8; ++i)
        g.applyEffect (b, 0, 512);

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}
