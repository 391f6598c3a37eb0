#include "EffectTestHelpers.h"

#include "modules/FactoryType.h"
#include "modules/ModulatorChain.h"
#include "modules/effects/MdaEffects.h"
#include "modules/effects/SaturatorEffect.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;

TEST (SaturatorEffect, AttributesAndClampedAmount)
{
    MainController mc;
    SaturatorEffect s (&mc, "sat");

    EXPECT_EQ (s.getType().toString(), "Saturator");
    expectAttributes (s, { { "Saturation", 0, 0 }, { "WetAmount", 1, 1 }, { "PreGain", 0, 0 }, { "PostGain", 0, 0 } });

    struct Case { float set; float amount; float factor; };
    for (auto c : { Case { 1.0f, 0.999f, 1998.0f }, Case { 0.5f, 0.5f, 2.0f }, Case { -0.7f, 0.0f, 0.0f }, Case { 3.0f, 0.999f, 1998.0f } })
    {
        s.setAttribute (SaturatorEffect::Saturation, c.set, juce::dontSendNotification);
        EXPECT_NEAR (s.getAmount(), c.amount, 1.0e-6f) << c.set;
        EXPECT_NEAR (s.getCurveFactor(), c.factor, 0.1f) << c.set;
    }

    s.setAttribute (SaturatorEffect::PreGain, 6.0f, juce::dontSendNotification);
    EXPECT_NEAR (s.getAttribute (SaturatorEffect::PreGain), 6.0f, 1.0e-4f);
}

TEST (SaturatorEffect, ChainTakesTimeVariantModulatorsOnly)
{
    MainController mc;
    SaturatorEffect s (&mc, "sat");
    auto* chain = dynamic_cast<ModulatorChain*> (s.getChildProcessor (0));
    ASSERT_NE (chain, nullptr);
    EXPECT_EQ (chain->getId(), "Saturation Modulation");
    EXPECT_EQ (s.getChildProcessor (3), chain);

    auto* f = chain->getFactoryType();
    ASSERT_NE (f, nullptr);
    EXPECT_GE (f->getProcessorTypeIndex ("LFO"), 0);
    EXPECT_EQ (f->getProcessorTypeIndex ("Velocity"), -1);
    EXPECT_EQ (f->getProcessorTypeIndex ("AHDSR"), -1);
}

TEST (SaturatorEffect, OutputsOfTheCurve)
{
    MainController mc;

    struct Case { float saturation; float wet; float pre; float x; float expected; };
    const Case cases[] = {
        { 0.0f, 1.0f, 0.0f, 0.4f, 0.4f },                          // linear
        { 0.5f, 1.0f, 0.0f, 0.5f, 3.0f * 0.5f / (1.0f + 1.0f) },  // k = 2
        { 0.9f, 1.0f, 0.0f, 1.0f, 1.0f },                          // +-1 stays +-1
        { 0.9f, 0.0f, 0.0f, 0.3f, 0.3f },                          // fully dry
        { 0.5f, 1.0f, -100.0f, 0.3f, 0.0f },                       // silenced wet path
    };

    for (const auto& c : cases)
    {
        SaturatorEffect s (&mc, "sat");
        s.prepareToPlay (44100.0, 64);
        s.setAttribute (SaturatorEffect::Saturation, c.saturation, juce::dontSendNotification);
        s.setAttribute (SaturatorEffect::WetAmount, c.wet, juce::dontSendNotification);
        s.setAttribute (SaturatorEffect::PreGain, c.pre, juce::dontSendNotification);

        auto b = constantBuffer (c.x, -c.x, 64);
        processInBlocks (s, b, 64);
        EXPECT_NEAR (b.getSample (0, 63), c.expected, 1.0e-5f) << c.saturation;
        EXPECT_NEAR (b.getSample (1, 63), -c.expected, 1.0e-5f) << c.saturation;
    }
}

TEST (SaturatorEffect, RestoreWithoutWetAmountIsDry)
{
    MainController mc;
    SaturatorEffect s (&mc, "sat");
    s.setAttribute (SaturatorEffect::Saturation, 0.7f, juce::dontSendNotification);
    auto state = s.exportAsValueTree();
    EXPECT_EQ ((float) state.getProperty ("WetAmount"), 1.0f);

    SaturatorEffect copy (&mc, "sat");
    copy.restoreFromValueTree (state);
    EXPECT_NEAR (copy.getAttribute (SaturatorEffect::Saturation), 0.7f, 1.0e-6f);

    state.removeProperty ("WetAmount", nullptr);
    copy.restoreFromValueTree (state);
    EXPECT_EQ (copy.getAttribute (SaturatorEffect::WetAmount), 0.0f);
}

//==============================================================================
TEST (MdaLimiterEffect, AttributesAndDerivedValues)
{
    MainController mc;
    MdaLimiterEffect l (&mc, "lim");

    EXPECT_EQ (l.getType().toString(), "Limiter");
    EXPECT_EQ (l.getDescription(), "deprecated");
    expectAttributes (l, { { "Threshhold", 0.6f, 1 }, { "Output", 0.6f, 1 }, { "Release", 0.5f, 1 },
                           { "Attack", 0.15f, 1 }, { "Knee", 0.4f, 1 } });

    auto& k = l.getLimiter();
    EXPECT_NEAR (k.getThresholdFactor(), 0.15848933f, 1.0e-7f);
    EXPECT_NEAR (k.getAttackCoefficient(), 0.4897788f, 1.0e-7f);
    EXPECT_NEAR (k.getReleaseCoefficient(), 0.00031622776f, 1.0e-10f);
    EXPECT_NEAR (k.getTrim(), 1.5848933f, 1.0e-6f);

    l.setAttribute (mdaLimiter::Knee, 0.5f, juce::dontSendNotification);
    EXPECT_NEAR (k.getThresholdFactor(), 0.1585f, 1.0e-4f); // still hard
    EXPECT_EQ (k.getParameterDisplay (mdaLimiter::Knee), "HARD");
    l.setAttribute (mdaLimiter::Knee, 0.6f, juce::dontSendNotification);
    EXPECT_NEAR (k.getThresholdFactor(), std::pow (10.0f, -0.2f), 1.0e-5f);
    EXPECT_NEAR (k.getAttackCoefficient(), std::pow (10.0f, -0.3f), 1.0e-6f);
}

TEST (MdaLimiterEffect, PullsALoudSignalDownAndRecovers)
{
    MainController mc;
    MdaLimiterEffect l (&mc, "lim");
    l.prepareToPlay (44100.0, 512);
    l.setAttribute (mdaLimiter::Output, 0.5f, juce::dontSendNotification); // trim 1

    auto loud = constantBuffer (1.0f, 1.0f, 4096);
    processInBlocks (l, loud, 512);

    // Hard knee: lev = g * |L + R| / 2 settles at the threshold.
    EXPECT_NEAR (loud.getSample (0, 4095), 0.15848933f, 1.0e-3f);
    EXPECT_NEAR (l.getDisplayValue (0), 1.0f, 1.0e-6f);

    auto quiet = constantBuffer (0.01f, 0.01f, 44100 * 2);
    processInBlocks (l, quiet, 512);
    EXPECT_NEAR (quiet.getSample (0, quiet.getNumSamples() - 1), 0.01f, 2.0e-4f);
}

TEST (MdaLimiterEffect, StateUsesTheKernelNamesAndMissingKneeIsHard)
{
    MainController mc;
    MdaLimiterEffect l (&mc, "lim");
    l.setAttribute (mdaLimiter::Knee, 0.9f, juce::dontSendNotification);
    auto state = l.exportAsValueTree();

    for (auto* name : { "Thresh", "Output", "Release", "Attack", "Knee" })
        EXPECT_TRUE (state.hasProperty (name)) << name;

    state.removeProperty ("Knee", nullptr);
    MdaLimiterEffect copy (&mc, "lim");
    copy.restoreFromValueTree (state);
    EXPECT_EQ (copy.getAttribute (mdaLimiter::Knee), 0.0f);
    EXPECT_NEAR (copy.getAttribute (mdaLimiter::Thresh), 0.6f, 1.0e-6f);
}

TEST (MdaDegradeEffect, AttributesAndDryWet)
{
    MainController mc;
    MdaDegradeEffect d (&mc, "deg");

    EXPECT_EQ (d.getType().toString(), "Degrade");
    expectAttributes (d, { { "Headroom", 0.8f, 1 }, { "Quant", 0.5f, 1 }, { "Rate", 0.5f, 1 },
                           { "PostFilt", 0.9f, 1 }, { "NonLin", 0.58f, 1 }, { "DryWet", 1.0f, 1 } });
    EXPECT_EQ (d.getDegrade().getParameter (mdaDegrade::Output), 0.5f);
    EXPECT_EQ (d.getDegrade().getHoldLength(), 1);
    ASSERT_NE (d.getChildProcessor (0), nullptr);
    EXPECT_EQ (d.getChildProcessor (0)->getId(), "FX Modulation");

    d.setAttribute (mdaDegrade::Rate, 0.8f, juce::dontSendNotification);
    EXPECT_EQ (d.getDegrade().getHoldLength(), (int) std::exp (0.3f * 18.0f));
}

TEST (MdaDegradeEffect, DryWetZeroReturnsTheInput)
{
    MainController mc;
    MdaDegradeEffect d (&mc, "deg");
    d.prepareToPlay (44100.0, 256);
    d.setAttribute (mdaDegrade::Output, 0.0f, juce::dontSendNotification);

    auto b = stereoSine (440.0, 44100.0, 1024);
    const auto input = b;
    processInBlocks (d, b, 256);

    for (int i = 0; i < 1024; i += 101)
        EXPECT_FLOAT_EQ (b.getSample (0, i), input.getSample (0, i)) << i;

    // Fully wet: the degraded signal, low-passed, quantised and clipped at the headroom.
    d.setAttribute (mdaDegrade::Output, 1.0f, juce::dontSendNotification);
    auto w = stereoSine (440.0, 44100.0, 4096, 0.9f);
    processInBlocks (d, w, 256);

    float peak = 0.0f;

    for (int i = 1024; i < 4096; ++i)
        peak = juce::jmax (peak, std::abs (w.getSample (0, i)));

    EXPECT_GT (peak, 0.1f);
    EXPECT_LE (peak, std::pow (10.0f, 1.5f * 0.8f - 1.5f) + 1.0e-3f);
}

TEST (MdaDegradeEffect, OutputIsSavedAsDryWetAndAMissingOneRestoresZero)
{
    MainController mc;
    MdaDegradeEffect d (&mc, "deg");
    d.setAttribute (mdaDegrade::Output, 0.3f, juce::dontSendNotification);
    auto state = d.exportAsValueTree();
    EXPECT_NEAR ((float) state.getProperty ("Output"), 0.3f, 1.0e-6f);
    EXPECT_TRUE (state.hasProperty ("Non-Lin"));

    state.removeProperty ("Output", nullptr);
    MdaDegradeEffect copy (&mc, "deg");
    copy.restoreFromValueTree (state);
    EXPECT_EQ (copy.getAttribute (mdaDegrade::Output), 0.0f);
    EXPECT_EQ (copy.getDegrade().getParameter (mdaDegrade::Output), 0.5f);
}

TEST (MdaDegradeEffect, CoefficientsBeforePreparationAreFinite)
{
    MainController mc;
    MdaDegradeEffect d (&mc, "deg");
    d.setAttribute (mdaDegrade::PostFilt, 0.5f, juce::dontSendNotification);

    // Before any rate is known the kernel works at 44100 Hz, never at -1.
    juce::AudioBuffer<float> b = stereoSine (440.0, 44100.0, 256);
    juce::AudioBuffer<float> scratch (2, 256);
    float* in[2] = { b.getWritePointer (0), b.getWritePointer (1) };
    float* out[2] = { scratch.getWritePointer (0), scratch.getWritePointer (1) };
    d.getDegrade().processReplacing (in, out, 256);

    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE (std::isfinite (scratch.getSample (0, i))) << i;
}

TEST (MdaEffects, LongerBlocksThanPreparedAndNoAllocation)
{
    MainController mc;
    MdaLimiterEffect l (&mc, "lim");
    MdaDegradeEffect d (&mc, "deg");
    l.prepareToPlay (44100.0, 128);
    d.prepareToPlay (44100.0, 128);

    auto b = stereoSine (440.0, 44100.0, 1000);

    ScopedAllocationCounter counter;
    l.applyEffect (b, 0, 1000);
    d.applyEffect (b, 0, 1000);
    EXPECT_EQ (counter.getNumHeapCalls(), 0u);

    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE (std::isfinite (b.getSample (0, i)));
}
