/*
 * Tests two modulation effects, a chorus and a phaser, by feeding them constants, sines or silence
 * and comparing the output or the coefficients they expose. Both are driven the same way: set
 * attributes, call prepareToPlay, then apply the effect block by block to a buffer that is changed
 * in place. Since each effect carries state from block to block, comparisons use separate
 * instances or start measuring late. Block splitting, heap use, restoring incomplete states and
 * preparing twice are covered as well.
 */
#include "controller/MainController.h"
#include "modules/effects/ChorusEffect.h"
#include "modules/effects/PhaseFX.h"
#include "tests/modules/effects_chain/TestEffects.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;

namespace
{
// Both channels get the same sine with a peak of 0.5, starting at phase zero, so two calls with
// equal arguments give identical buffers.
juce::AudioBuffer<float> makeSine (int numSamples, float hz, double sampleRate = 44100.0)
{
    juce::AudioBuffer<float> b (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto v = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate);
        b.setSample (0, i, v);
        b.setSample (1, i, v);
    }

    return b;
}

// Measures from start to the end of the buffer, which lets a test leave out the part where an
// effect is still settling. start must lie inside the buffer.
float rms (const juce::AudioBuffer<float>& b, int channel, int start)
{
    return b.getRMSLevel (channel, start, b.getNumSamples() - start);
}
} // namespace

//==============================================================================
TEST (Chorus, AttributesAndCoefficients)
{
    MainController mc;
    ChorusEffect c (&mc, "chorus");

    const std::pair<const char*, float> defaults[] = { { "Rate", 0.3f }, { "Width", 0.43f }, { "Feedback", 0.3f }, { "Delay", 1.0f } };

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (c.getAttributeId (i).toString(), defaults[i].first);
        EXPECT_FLOAT_EQ (c.getAttribute (i), defaults[i].second);
    }

    EXPECT_EQ (c.getAttributeDescription (2), "The feedback amount of the chorus");
    // An index past the last attribute reads as 1, unlike a property missing from a state, which
    // reads as 0 further down.
    EXPECT_EQ (c.getAttribute (7), 1.0f);

    struct Case { float feedback; float gain; };

    // The attribute is bipolar around 0.5: the middle gives no feedback, the ends give -0.95 and
    // 0.95. Staying below 1 in size is what lets the loop die away.
    for (auto k : { Case { 0.5f, 0.0f }, Case { 0.0f, -0.95f }, Case { 1.0f, 0.95f } })
    {
        c.setAttribute (ChorusEffect::Feedback, k.feedback, juce::dontSendNotification);
        EXPECT_NEAR (c.getFeedbackGain(), k.gain, 1.0e-6f) << k.feedback;
    }

    c.setAttribute (ChorusEffect::Width, 0.5f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (c.getTotalDelay(), 500.0f);

    ChorusEffect restored (&mc, "r");
    auto v = c.exportAsValueTree();
    // With Rate gone the restored value is 0 and not the default 0.3, while Width still arrives as
    // 0.5.
    v.removeProperty ("Rate", nullptr);
    restored.restoreFromValueTree (v);
    EXPECT_EQ (restored.getAttribute (ChorusEffect::Rate), 0.0f);
    EXPECT_FLOAT_EQ (restored.getAttribute (ChorusEffect::Width), 0.5f);
}

TEST (Chorus, ZeroWidthSubtractsTheSampleJustWritten)
{
    MainController mc;
    ChorusEffect c (&mc, "chorus");
    // At zero width the delayed read falls on the current sample, which makes the output a plain
    // sum that can be worked out by hand.
    c.setAttribute (ChorusEffect::Width, 0.0f, juce::dontSendNotification);
    c.setAttribute (ChorusEffect::Feedback, 0.5f, juce::dontSendNotification); // no feedback
    c.prepareToPlay (44100.0, 64);

    auto b = makeConstantBuffer (2, 64, 1.0f);
    c.applyEffect (b, 0, 64);

    // out = in * 0.53 - 0.47 * in
    EXPECT_NEAR (b.getSample (0, 10), 0.06f, 1.0e-6f);
    // 0.53 - 0.47 leaves 0.06 for an input of 1. The last sample of the other channel is checked
    // too, so the result has to hold through the whole block.
    EXPECT_NEAR (b.getSample (1, 63), 0.06f, 1.0e-6f);
}

TEST (Chorus, ALongerBlockThanPreparedRunsInPiecesLikeShortOnes)
{
    MainController mc;
    // Two instances are needed because the delay line and the sweep move on with each block; a
    // second run on the same one would start from a different state.
    ChorusEffect a (&mc, "a"), b (&mc, "b");
    a.prepareToPlay (44100.0, 64);
    b.prepareToPlay (44100.0, 64);

    const auto input = makeSine (1000, 440.0f);
    auto whole = input;
    auto pieces = input;

    {
        ScopedAllocationCounter count;
        a.applyEffect (whole, 0, 1000);
        EXPECT_EQ (count.getNumAllocations(), 0u);
    }

    // 1000 is 15 pieces of 64 and a last one of 40, starting at 960; jmin keeps that one inside
    // the buffer.
    for (int start = 0; start < 1000; start += 64)
        b.applyEffect (pieces, start, juce::jmin (64, 1000 - start));

    for (int i = 0; i < 1000; ++i)
        ASSERT_FLOAT_EQ (whole.getSample (0, i), pieces.getSample (0, i)) << i;

    // Two silent outputs would also be equal, so this makes sure there was something to compare.
    EXPECT_GT (rms (whole, 0, 500), 0.0f);
}

TEST (Chorus, SilenceEndsTheFeedbackExactly)
{
    MainController mc;
    ChorusEffect c (&mc, "chorus");
    c.prepareToPlay (44100.0, 512);

    auto b = makeSine (512, 300.0f);
    c.applyEffect (b, 0, 512);

    juce::AudioBuffer<float> silence (2, 512);

    for (int i = 0; i < 400; ++i)
    {
        // applyEffect writes its output into the same buffer. Without clearing it each time, the
        // tail would be fed back in as new input.
        silence.clear();
        c.applyEffect (silence, 0, 512);
    }

    silence.clear();
    c.applyEffect (silence, 0, 512);
    // The comparison is with exactly zero after 401 blocks, about 4.7 seconds. Tiny leftovers
    // circling in the feedback loop would fail it.
    EXPECT_EQ (silence.getMagnitude (0, 0, 512), 0.0f);
}

TEST (Chorus, SlowRateStopsTheSweep)
{
    MainController mc;
    ChorusEffect c (&mc, "chorus");
    c.prepareToPlay (44100.0, 64);
    c.setAttribute (ChorusEffect::Rate, 0.005f, juce::dontSendNotification);

    auto b = makeConstantBuffer (2, 64, 0.1f);
    c.applyEffect (b, 0, 64);
    // A rate this low counts as standing still: the phase is exactly 0 after 64 samples, where a
    // running sweep would have moved on.
    EXPECT_EQ (c.getPhase(), 0.0f);
}

//==============================================================================
TEST (PhaseFX, AttributesAndRangeText)
{
    MainController mc;
    // Held by pointer so that the test can destroy the effect halfway and then ask for the text
    // with a dead reference.
    auto fx = std::make_unique<PhaseFX> (&mc, "phaser");

    const std::pair<const char*, float> defaults[] = { { "Frequency1", 400.0f }, { "Frequency2", 1600.0f }, { "Feedback", 0.7f }, { "Mix", 1.0f } };

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (fx->getAttributeId (i).toString(), defaults[i].first);
        EXPECT_FLOAT_EQ (fx->getAttribute (i), defaults[i].second);
    }

    EXPECT_EQ (fx->getNumChildProcessors(), 1);
    EXPECT_TRUE (fx->getEditorStateIds().contains ("PhaseModulationChainShown"));
    EXPECT_FLOAT_EQ (fx->getPhaser (0).feedbackGain, 0.7f);

    fx->setAttribute (PhaseFX::Feedback, 1.0f, juce::dontSendNotification);
    // The gain used in the loop stops at 0.99 in both channels, while the attribute itself keeps
    // 1.0, as the restored copy shows below.
    EXPECT_FLOAT_EQ (fx->getPhaser (0).feedbackGain, 0.99f);
    EXPECT_FLOAT_EQ (fx->getPhaser (1).feedbackGain, 0.99f);

    juce::WeakReference<Processor> ref (fx.get());
    // The text follows the two frequencies: halfway between 400 and 1600 is 1000 Hz, shown in kHz.
    // Once the effect is gone there is no range to look up, and the same 0.5 becomes a percentage.
    EXPECT_EQ (PhaseFX::getRangeText (ref, 0.5f), "1.0 kHz");
    EXPECT_EQ (PhaseFX::getRangeText (ref, 0.0f), "400 Hz");

    PhaseFX restored (&mc, "r");
    auto v = fx->exportAsValueTree();
    v.removeProperty ("Mix", nullptr);
    restored.restoreFromValueTree (v);
    EXPECT_EQ (restored.getAttribute (PhaseFX::Mix), 0.0f);
    EXPECT_FLOAT_EQ (restored.getAttribute (PhaseFX::Feedback), 1.0f);

    fx.reset();
    EXPECT_EQ (PhaseFX::getRangeText (ref, 0.5f), "50%");
}

TEST (PhaseFX, WithoutAModulatorTheCornerSitsAtTheHigherFrequency)
{
    // The same pair in both orders, so the result must not depend on which attribute holds the
    // higher value.
    struct Case { float f1, f2; };

    for (auto k : { Case { 400.0f, 1600.0f }, Case { 1600.0f, 400.0f } })
    {
        MainController mc;
        PhaseFX fx (&mc, "phaser");
        fx.setAttribute (PhaseFX::Frequency1, k.f1, juce::dontSendNotification);
        fx.setAttribute (PhaseFX::Frequency2, k.f2, juce::dontSendNotification);
        fx.prepareToPlay (44100.0, 256);

        auto b = makeSine (256, 440.0f);
        // The modulation chain is rendered for the same range before the effect is applied to it.
        fx.renderAllChains (b, 0, 256);
        fx.applyEffect (b, 0, 256);

        // The corner as a fraction of half the sample rate: 1600 / 22050 is about 0.0726, which
        // gives a coefficient of about 0.8647.
        const auto d = 1600.0f / 22050.0f;
        EXPECT_NEAR (fx.getPhaser (0).a, (1.0f - d) / (1.0f + d), 1.0e-6f) << k.f1;
        EXPECT_NEAR (fx.getPhaser (1).minFrequency, 400.0f, 1.0e-3f);
    }
}

TEST (PhaseFX, MixZeroPassesTheInputAndNotchesAppearAtFullMix)
{
    MainController mc;
    PhaseFX fx (&mc, "phaser");
    fx.setAttribute (PhaseFX::Feedback, 0.0f, juce::dontSendNotification);
    fx.prepareToPlay (44100.0, 512);

    // Set after preparing, yet it must hold from the first block on, because samples such as 97
    // and 194 are compared below.
    fx.setAttribute (PhaseFX::Mix, 0.0f, juce::dontSendNotification);
    const auto input = makeSine (4096, 1000.0f);
    auto b = input;

    {
        ScopedAllocationCounter count;

        for (int s = 0; s < 4096; s += 512)
            fx.applyEffect (b, s, 512);

        EXPECT_EQ (count.getNumAllocations(), 0u);
    }

    for (int i = 0; i < 4096; i += 97)
        ASSERT_FLOAT_EQ (b.getSample (0, i), input.getSample (0, i));

    // At full mix a sine at the frequency where six stages turn the phase by
    // an odd multiple of pi cancels; far below it the sum nearly doubles.
    fx.setAttribute (PhaseFX::Mix, 1.0f, juce::dontSendNotification);
    auto low = makeSine (8192, 20.0f);

    for (int s = 0; s < 8192; s += 512)
        fx.applyEffect (low, s, 512);

    // A perfect sum would double the level; 1.8 leaves room for the small phase turn at 20 Hz.
    // Both levels cover the same second half, after the filters have settled.
    EXPECT_GT (rms (low, 0, 4096), 1.8f * rms (makeSine (8192, 20.0f), 0, 4096));
}

TEST (PhaseFX, SecondPrepareAtTheSameRateKeepsTheRamps)
{
    MainController mc;
    PhaseFX fx (&mc, "phaser");
    fx.prepareToPlay (44100.0, 512);
    // Changed only after preparing, so the upper limit has to travel from 1600 to 3000 by ramp.
    fx.setAttribute (PhaseFX::Frequency2, 3000.0f, juce::dontSendNotification);

    auto b = makeSine (512, 440.0f);
    fx.applyEffect (b, 0, 512); // one ramp step
    const auto range = fx.getPhaser (0).maxFrequency;
    EXPECT_GT (range, 1600.0f);
    EXPECT_LT (range, 3000.0f);

    // Same rate and block size as before: the half-finished ramp must neither restart nor jump to
    // its target.
    fx.prepareToPlay (44100.0, 512);
    EXPECT_FLOAT_EQ (fx.getPhaser (0).maxFrequency, range);
}
