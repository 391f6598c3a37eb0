#include "EffectTestHelpers.h"

#include "modules/effects/PolyshapeFX.h"
#include "modules/effects/ShapeFX.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;

namespace
{
float shapeOne (ShapeFX::ShaperBase& s, float x)
{
    float l = x, r = x;
    s.shapeBlock (&l, &r, 1);
    EXPECT_EQ (l, s.shapeValue (x)) << x;
    return l;
}
} // namespace

TEST (Shapers, FunctionValues)
{
    MainController mc;
    ShapeFX fx (&mc, "shape");
    PolyshapeFX poly (&mc, "poly", 4);

    struct Case { ShapeFX::ShaperBase* shaper; float x; float y; };
    const Case cases[] = {
        { fx.getShaper (ShapeFX::Square), 0.5f, 0.25f },
        { fx.getShaper (ShapeFX::Square), -0.5f, -0.25f },
        { fx.getShaper (ShapeFX::Square), 2.0f, 1.0f },
        { fx.getShaper (ShapeFX::Square), -3.0f, -1.0f },
        { fx.getShaper (ShapeFX::SquareRoot), 0.25f, 0.5f },
        { fx.getShaper (ShapeFX::SquareRoot), -0.25f, -0.5f },
        { fx.getShaper (ShapeFX::SquareRoot), 0.0f, 0.0f },
        { fx.getShaper (ShapeFX::Tanh), 0.5f, std::tanh (0.5f) },
        { fx.getShaper (ShapeFX::Linear), 7.0f, 7.0f },
        { fx.getShaper (20), 0.3f, 0.3f },
        { poly.getShaper (10), 4.0f, 1.0f },
        { poly.getShaper (10), 1.0f, -0.6875f },
        { poly.getShaper (10), 0.0f, 0.0f },
        { poly.getShaper (11), 1.0f, 1.0f },
        { poly.getShaper (11), -1.0f, -1.0f },
        { poly.getShaper (12), 1.0f, 1.0f },
        { poly.getShaper (12), -1.0f, -1.0f },
        { poly.getShaper (9), 0.0f, 0.0f },
        { poly.getShaper (3), 0.7f, 0.7f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (shapeOne (*c.shaper, c.x), c.y, 1.0e-5f) << c.x;

    ShapeFX::InternalSaturator sat;
    sat.setAmount (0.5f);
    EXPECT_FLOAT_EQ (sat.getFactor(), 2.0f);
    EXPECT_NEAR (shapeOne (sat, 1.0f), 1.0f, 1.0e-6f);
    EXPECT_NEAR (shapeOne (sat, 0.5f), 0.75f, 1.0e-6f);
    EXPECT_NEAR (shapeOne (sat, -0.5f), -0.75f, 1.0e-6f);
}

TEST (Shapers, ModeNamesAndPlaces)
{
    MainController mc;
    ShapeFX fx (&mc, "shape");
    PolyshapeFX poly (&mc, "poly", 4);

    const auto& names = fx.getModeNames();
    ASSERT_EQ (names.size(), 34);
    const char* expected[] = { "unused", "Linear", "Atan", "Tanh", "Sin", "Asinh", "Saturate", "Square", "SquareRoot", "unused" };

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (names[i], juce::String (expected[i])) << i;

    EXPECT_EQ (names[32], "Curve");
    EXPECT_EQ (names[33], "unused");

    const auto& polyNames = poly.getModeNames();
    ASSERT_EQ (polyNames.size(), 34);

    for (int i : { 1, 2, 4, 9, 5, 10, 11, 12, 32, 33 })
        EXPECT_NE (polyNames[i], "unused") << i;

    EXPECT_EQ (polyNames[3], "unused");
    EXPECT_EQ (polyNames[33], "Asymetrical Curve");
}

TEST (Shapers, TableLookups)
{
    MainController mc;
    ShapeFX fx (&mc, "shape");
    PolyshapeFX poly (&mc, "poly", 4);

    // The default line runs from 0 to 1, so the lookups are |x| with the input's sign.
    auto& curve = *fx.getShaper (ShapeFX::Curve);
    EXPECT_NEAR (shapeOne (curve, 0.0f), 0.0f, 1.0e-6f);
    EXPECT_NEAR (shapeOne (curve, 0.5f), 0.5f, 2.0e-3f);
    EXPECT_NEAR (shapeOne (curve, -0.5f), -0.5f, 2.0e-3f);
    EXPECT_NEAR (shapeOne (curve, 3.0f), 1.0f, 1.0e-6f);

    auto& asym = *poly.getShaper (33);
    const auto* t = poly.getTable (1)->getReadPointer();
    EXPECT_NEAR (shapeOne (asym, -1.0f), 2.0f * t[0] - 1.0f, 1.0e-6f);
    EXPECT_NEAR (shapeOne (asym, 1.0f), 2.0f * t[511] - 1.0f, 1.0e-6f);
    EXPECT_NEAR (shapeOne (asym, -4.0f), 2.0f * t[0] - 1.0f, 1.0e-6f);
}

TEST (ShapeFX, AttributesAndDefaults)
{
    MainController mc;
    ShapeFX fx (&mc, "shape");

    EXPECT_EQ (fx.getType().toString(), "ShapeFX");
    EXPECT_EQ (fx.getDescription(), "A general purpose waveshaper effect. ");
    expectAttributes (fx, { { "BiasLeft", 0, 0 }, { "BiasRight", 0, 0 }, { "HighPass", 20, 20 }, { "LowPass", 20000, 20000 },
                            { "Mode", 1, 1 }, { "Oversampling", 1, 1 }, { "Gain", 0, 0 }, { "Reduce", 0, 0 },
                            { "Autogain", 1, 1 }, { "LimitInput", 1, 1 }, { "Drive", 0, 0 }, { "Mix", 1, 1 },
                            { "BypassFilters", 0, 0 } });
    EXPECT_FLOAT_EQ (fx.getAutogainFactor(), 1.0f);

    fx.setAttribute (ShapeFX::HighPass, 5.0f, juce::dontSendNotification);
    EXPECT_EQ (fx.getAttribute (ShapeFX::HighPass), 20.0f);

    fx.setAttribute (ShapeFX::Mode, ShapeFX::Saturate, juce::dontSendNotification);
    fx.setAttribute (ShapeFX::Gain, 60.0f, juce::dontSendNotification);
    EXPECT_NEAR (fx.getSaturator().getAmount(), 0.99f, 1.0e-5f);
    EXPECT_NEAR (fx.getSaturator().getFactor(), 198.0f, 0.05f);
    fx.setAttribute (ShapeFX::Gain, 0.0f, juce::dontSendNotification);
    EXPECT_EQ (fx.getSaturator().getFactor(), 0.0f);
}

TEST (ShapeFX, LinearModePassesTheSignalOnceSmoothersSettle)
{
    MainController mc;
    ShapeFX fx (&mc, "shape");
    fx.setAttribute (ShapeFX::BypassFilters, 1.0f, juce::dontSendNotification);
    fx.setAttribute (ShapeFX::LimitInput, 0.0f, juce::dontSendNotification);
    fx.prepareToPlay (44100.0, 512);

    auto b = stereoSine (441.0, 44100.0, 44100);
    const auto input = b;
    processInBlocks (fx, b, 512);

    for (int i = 40000; i < 44100; i += 37)
        EXPECT_NEAR (b.getSample (0, i), input.getSample (0, i), 1.0e-4f) << i;
}

TEST (ShapeFX, OutOfRangeModesShapeAsLinear)
{
    MainController mc;

    for (float m : { -3.0f, 0.0f, 20.0f, 33.0f, 34.0f, 1000.0f })
    {
        ShapeFX fx (&mc, "shape");
        fx.setAttribute (ShapeFX::BypassFilters, 1.0f, juce::dontSendNotification);
        fx.setAttribute (ShapeFX::LimitInput, 0.0f, juce::dontSendNotification);
        fx.setAttribute (ShapeFX::Mode, m, juce::dontSendNotification);
        EXPECT_FLOAT_EQ (fx.getAutogainFactor(), 1.0f) << m;
        fx.prepareToPlay (44100.0, 512);

        auto b = stereoSine (441.0, 44100.0, 22050);
        const auto input = b;
        processInBlocks (fx, b, 512);
        EXPECT_NEAR (b.getSample (0, 22000), input.getSample (0, 22000), 1.0e-4f) << m;
    }
}

TEST (ShapeFX, ReduceQuantisesTheNormalisedSignal)
{
    MainController mc;
    ShapeFX fx (&mc, "shape");
    fx.setAttribute (ShapeFX::BypassFilters, 1.0f, juce::dontSendNotification);
    fx.setAttribute (ShapeFX::LimitInput, 0.0f, juce::dontSendNotification);
    fx.setAttribute (ShapeFX::Reduce, 8.0f, juce::dontSendNotification);
    fx.prepareToPlay (44100.0, 512);

    auto b = stereoSine (441.0, 44100.0, 44100, 0.37f);
    processInBlocks (fx, b, 512);

    // Steps of 1/256 offset by half a step.
    for (int i = 40000; i < 44100; i += 53)
    {
        const auto scaled = b.getSample (0, i) * 256.0f + 0.5f;
        EXPECT_NEAR (scaled, std::round (scaled), 2.0e-3f) << i;
    }
}

TEST (ShapeFX, MixZeroGivesTheDryInputDelayedByTheLatency)
{
    MainController mc;

    for (float factor : { 1.0f, 4.0f })
    {
        ShapeFX fx (&mc, "shape");
        fx.setAttribute (ShapeFX::Mix, 0.0f, juce::dontSendNotification);
        fx.setAttribute (ShapeFX::Oversampling, factor, juce::dontSendNotification);
        fx.setAttribute (ShapeFX::Mode, ShapeFX::Tanh, juce::dontSendNotification);
        fx.prepareToPlay (44100.0, 256);

        const auto latency = fx.getLatencySamples();
        EXPECT_EQ (latency > 0, factor > 1.0f);

        auto b = stereoSine (441.0, 44100.0, 8192);
        const auto input = b;
        processInBlocks (fx, b, 256);

        for (int i = 4096; i < 8192; i += 41)
            EXPECT_NEAR (b.getSample (0, i), input.getSample (0, i - latency), 1.0e-5f) << factor << " " << i;
    }

    // Setting the factor it already has changes nothing.
    ShapeFX fx (&mc, "shape");
    fx.setAttribute (ShapeFX::Oversampling, 2.0f, juce::dontSendNotification);
    const auto l = fx.getLatencySamples();
    fx.setAttribute (ShapeFX::Oversampling, 2.0f, juce::dontSendNotification);
    EXPECT_EQ (fx.getLatencySamples(), l);
    EXPECT_GT (l, 0);
}

TEST (ShapeFX, DisplayCurveIsTheRampAtUnitGain)
{
    MainController mc;
    ShapeFX fx (&mc, "shape");
    fx.getTable (0)->setTablePoint (0, 0.0f, 0.0f, 0.5f);

    const float* values = nullptr;
    int num = 0;
    float norm = 0.0f;
    fx.getWaveformTableValues (0, &values, num, norm);

    ASSERT_EQ (num, 512);
    EXPECT_FLOAT_EQ (values[0], -1.0f);
    EXPECT_FLOAT_EQ (values[511], 0.99609375f);
    EXPECT_FLOAT_EQ (norm, 1.0f);
    EXPECT_TRUE (fx.isWaveformUpdatePending());
}

TEST (ShapeFX, StateRoundTripAndMissingProperties)
{
    MainController mc;
    ShapeFX fx (&mc, "shape");
    fx.setAttribute (ShapeFX::Mode, ShapeFX::Atan, juce::dontSendNotification);
    fx.setAttribute (ShapeFX::Gain, 12.0f, juce::dontSendNotification);
    fx.setAttribute (ShapeFX::BiasLeft, 0.1f, juce::dontSendNotification);
    fx.setAttribute (ShapeFX::BypassFilters, 1.0f, juce::dontSendNotification);
    fx.getTable (0)->addTablePoint (0.5f, 0.8f);

    const auto state = fx.exportAsValueTree();
    EXPECT_TRUE (state.getProperty ("Curve").toString().isNotEmpty());

    ShapeFX copy (&mc, "shape");
    copy.restoreFromValueTree (state);

    for (int i = 0; i < ShapeFX::numParameters; ++i)
        EXPECT_NEAR (copy.getAttribute (i), fx.getAttribute (i), 1.0e-4f) << i;

    EXPECT_EQ (copy.getTable (0)->getNumGraphPoints(), 3);

    auto partial = state.createCopy();
    partial.removeProperty ("LowPass", nullptr);
    partial.removeProperty ("BypassFilters", nullptr);
    partial.removeProperty ("Curve", nullptr);
    copy.restoreFromValueTree (partial);
    EXPECT_EQ (copy.getAttribute (ShapeFX::LowPass), 20.0f);
    EXPECT_EQ (copy.getAttribute (ShapeFX::BypassFilters), 0.0f);
    EXPECT_EQ (copy.getTable (0)->getNumGraphPoints(), 2);
}

TEST (ShapeFX, ExtremeFilterSettingsStayFinite)
{
    MainController mc;
    ShapeFX fx (&mc, "shape");
    fx.setAttribute (ShapeFX::HighPass, 30000.0f, juce::dontSendNotification);
    fx.setAttribute (ShapeFX::LowPass, 96000.0f, juce::dontSendNotification);
    fx.prepareToPlay (44100.0, 512);

    auto b = stereoSine (441.0, 44100.0, 8192);
    processInBlocks (fx, b, 512);

    for (int i = 0; i < 8192; ++i)
        ASSERT_TRUE (std::isfinite (b.getSample (0, i))) << i;
}

TEST (ShapeFX, ApplyEffectDoesNotAllocateAndSplitsLongBlocks)
{
    MainController mc;
    ShapeFX fx (&mc, "shape");
    fx.setAttribute (ShapeFX::Oversampling, 4.0f, juce::dontSendNotification);
    fx.setAttribute (ShapeFX::Mode, ShapeFX::Tanh, juce::dontSendNotification);
    fx.setAttribute (ShapeFX::Reduce, 4.0f, juce::dontSendNotification);
    fx.prepareToPlay (44100.0, 128);

    auto b = stereoSine (441.0, 44100.0, 1000);

    ScopedAllocationCounter counter;
    fx.applyEffect (b, 0, 1000);
    fx.applyEffect (b, 0, 1000);
    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}

//==============================================================================
TEST (PolyshapeFX, AttributesAndChain)
{
    MainController mc;
    PolyshapeFX p (&mc, "poly", 8);

    EXPECT_EQ (p.getType().toString(), "PolyshapeFX");
    expectAttributes (p, { { "Drive", 0, 0 }, { "Mode", 1, 1 }, { "Oversampling", 0, 0 }, { "Bias", 0, 0 } });
    ASSERT_NE (p.getChildProcessor (0), nullptr);
    EXPECT_EQ (p.getChildProcessor (0)->getId(), "Drive Modulation");
    EXPECT_EQ (p.getNumChildProcessors(), 1);
}

TEST (PolyshapeFX, CompensationDcFilterAndVoiceRange)
{
    MainController mc;

    struct Case { int mode; float bias; bool expectDcRemoved; };
    const Case cases[] = { { 1, 0.0f, false }, { 33, 0.0f, true }, { 1, 0.5f, true } };

    for (const auto& c : cases)
    {
        PolyshapeFX p (&mc, "poly", 4);
        p.setAttribute (PolyshapeFX::Mode, (float) c.mode, juce::dontSendNotification);
        p.setAttribute (PolyshapeFX::Bias, c.bias, juce::dontSendNotification);
        p.prepareToPlay (44100.0, 512);
        p.startVoice (0, {});

        auto b = constantBuffer (0.5f, 0.5f, 44100);

        for (int start = 0; start < b.getNumSamples(); start += 64)
            p.applyEffect (0, b, start, juce::jmin (64, b.getNumSamples() - start));

        const auto last = b.getSample (0, 44099);

        if (c.expectDcRemoved)
            EXPECT_NEAR (last, 0.0f, 1.0e-3f) << c.mode;
        else
            EXPECT_NEAR (last, 0.5f / 1.03162f, 1.0e-6f) << c.mode;
    }

    PolyshapeFX p (&mc, "poly", 4);
    p.prepareToPlay (44100.0, 512);
    auto b = constantBuffer (0.5f, 0.5f, 64);
    p.applyEffect (256, b, 0, 64);
    p.applyEffect (6, b, 0, 64);
    EXPECT_EQ (b.getSample (0, 10), 0.5f);
}

TEST (PolyshapeFX, DriveAndDisplayNormalisation)
{
    MainController mc;
    PolyshapeFX p (&mc, "poly", 4);
    p.setAttribute (PolyshapeFX::Mode, 2.0f, juce::dontSendNotification);

    const float* values = nullptr;
    int num = 0;
    float norm = 0.0f;
    p.getWaveformTableValues (0, &values, num, norm);
    EXPECT_EQ (num, 512);
    EXPECT_FLOAT_EQ (norm, 1.0f / std::atan (1.0f));
    EXPECT_FLOAT_EQ (values[0], std::atan (-1.0f));

    p.setAttribute (PolyshapeFX::Drive, 20.0f, juce::dontSendNotification);
    p.setAttribute (PolyshapeFX::Mode, 1.0f, juce::dontSendNotification);
    p.prepareToPlay (44100.0, 512);
    p.startVoice (1, {});

    // No modulator: the chain value is 1, so the gain is the full drive of 10.
    auto b = constantBuffer (0.01f, 0.01f, 64);
    p.applyEffect (1, b, 0, 64);
    EXPECT_NEAR (b.getSample (0, 63), 0.1f / (0.03162f * 10.0f + 1.0f), 1.0e-6f);
}

TEST (PolyshapeFX, OversampledVoicesDoNotAllocate)
{
    MainController mc;
    PolyshapeFX p (&mc, "poly", 4);
    p.setAttribute (PolyshapeFX::Oversampling, 1.0f, juce::dontSendNotification);
    p.setAttribute (PolyshapeFX::Mode, 10.0f, juce::dontSendNotification);
    p.setAttribute (PolyshapeFX::Bias, 0.1f, juce::dontSendNotification);
    p.prepareToPlay (44100.0, 512);
    p.startVoice (2, {});

    auto b = stereoSine (441.0, 44100.0, 512);

    ScopedAllocationCounter counter;
    p.renderVoice (2, b, 0, 512);
    EXPECT_EQ (counter.getNumHeapCalls(), 0u);

    for (int i = 0; i < 512; ++i)
        ASSERT_TRUE (std::isfinite (b.getSample (0, i)));
}

TEST (PolyshapeFX, StateRoundTrip)
{
    MainController mc;
    PolyshapeFX p (&mc, "poly", 4);
    p.setAttribute (PolyshapeFX::Drive, 6.0f, juce::dontSendNotification);
    p.setAttribute (PolyshapeFX::Mode, 33.0f, juce::dontSendNotification);
    p.setAttribute (PolyshapeFX::Oversampling, 1.0f, juce::dontSendNotification);
    p.getTable (1)->addTablePoint (0.5f, 0.2f);

    const auto state = p.exportAsValueTree();
    EXPECT_TRUE (state.hasProperty ("AsymetricalCurve"));

    PolyshapeFX copy (&mc, "poly", 4);
    copy.restoreFromValueTree (state);

    for (int i = 0; i < PolyshapeFX::numParameters; ++i)
        EXPECT_NEAR (copy.getAttribute (i), p.getAttribute (i), 1.0e-4f) << i;

    EXPECT_EQ (copy.getTable (1)->getNumGraphPoints(), 3);
}
