#include "controller/MainController.h"
#include "dsp/filters/StateVariableFilterSubType.h"
#include "modules/Chain.h"
#include "modules/effects/PolyFilterEffect.h"
#include "modules/modulators/LfoModulator.h"
#include "modules/modulators/VoiceStartModulators.h"
#include "tests/modules/effects_chain/TestEffects.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;

namespace
{
Chain& chainOf (PolyFilterEffect& fx, int index)
{
    return *dynamic_cast<Chain*> (fx.getChildProcessor (index));
}
} // namespace

TEST (PolyphonicFilter, AttributesChainsAndDefaults)
{
    MainController mc;
    PolyFilterEffect fx (&mc, "filter", 8);

    struct Case { int index; const char* id; float value; };
    const Case cases[] = { { 0, "Gain", 0.0f }, { 1, "Frequency", 20000.0f }, { 2, "Q", 1.0f },
                           { 3, "Mode", 6.0f }, { 4, "Quality", 256.0f }, { 5, "BipolarIntensity", 0.0f } };

    for (auto& c : cases)
    {
        EXPECT_EQ (fx.getAttributeId (c.index).toString(), c.id);
        EXPECT_EQ (fx.getAttribute (c.index), c.value) << c.id;
        EXPECT_EQ (fx.getDefaultValue (c.index), c.value) << c.id;
    }

    EXPECT_EQ (fx.getAttribute (6), 1.0f);
    EXPECT_EQ (fx.getDefaultValue (-1), 1.0f);

    const char* chainIds[] = { "Frequency Modulation", "Gain Modulation", "Bipolar Freq Modulation", "Q Modulation" };
    ASSERT_EQ (fx.getNumChildProcessors(), 4);

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (fx.getChildProcessor (i)->getId(), chainIds[i]);
        EXPECT_EQ (fx.getModulationChains()[i].mode == ModulationChainList::PanMode, i == 2) << i;
    }

    fx.setAttribute (PolyFilterEffect::Quality, 100.0f, juce::dontSendNotification);
    EXPECT_EQ (fx.getAttribute (PolyFilterEffect::Quality), 256.0f);
    fx.setAttribute (PolyFilterEffect::Quality, 128.0f, juce::dontSendNotification);
    EXPECT_EQ (fx.getAttribute (PolyFilterEffect::Quality), 128.0f);
    fx.setAttribute (PolyFilterEffect::Quality, 0.0f, juce::dontSendNotification);
    EXPECT_EQ (fx.getAttribute (PolyFilterEffect::Quality), 128.0f);

    fx.setAttribute (PolyFilterEffect::BipolarIntensity, 3.0f, juce::dontSendNotification);
    EXPECT_EQ (fx.getAttribute (PolyFilterEffect::BipolarIntensity), 1.0f);

    fx.setAttribute (PolyFilterEffect::Gain, -100.0f, juce::dontSendNotification);
    EXPECT_EQ (fx.getMonoBank().getGain(), 0.0f);
    fx.setAttribute (PolyFilterEffect::Gain, 6.0f, juce::dontSendNotification);
    EXPECT_NEAR (fx.getMonoBank().getGain(), 1.995f, 1.0e-3f);

    fx.setAttribute (PolyFilterEffect::Mode, 13.7f, juce::dontSendNotification);
    EXPECT_EQ (fx.getAttribute (PolyFilterEffect::Mode), 13.0f);
    EXPECT_EQ (fx.getMonoBank().getMode(), 13);
}

TEST (PolyphonicFilter, ValueTextsOfTheChains)
{
    MainController mc;
    auto fx = std::make_unique<PolyFilterEffect> (&mc, "filter", 8);
    fx->setAttribute (PolyFilterEffect::Frequency, 1000.0f, juce::dontSendNotification);
    fx->setAttribute (PolyFilterEffect::Gain, 12.0f, juce::dontSendNotification);

    juce::WeakReference<Processor> ref (fx.get());
    EXPECT_EQ (PolyFilterEffect::getFrequencyText (ref, 0.5f), "510 Hz");
    EXPECT_EQ (PolyFilterEffect::getFrequencyText (ref, 1.0f), "1.0 kHz");
    EXPECT_EQ (PolyFilterEffect::getFrequencyText (ref, 0.0f), "20.0 Hz");
    EXPECT_EQ (PolyFilterEffect::getGainText (ref, 1.0f), "12.0 dB");
    EXPECT_EQ (PolyFilterEffect::getGainText (ref, 0.25f), "-6.0 dB");

    auto* chain = dynamic_cast<ModulatorChain*> (fx->getChildProcessor (0));
    ASSERT_NE (chain, nullptr);
    auto converter = chain->getModulatorHandler().tableValueConverter;
    EXPECT_EQ (converter (0.5f), "510 Hz");

    fx.reset();
    EXPECT_EQ (converter (0.5f), "50%");
}

TEST (PolyphonicFilter, RestoreWithoutModeSelectsLowPass)
{
    MainController mc;
    PolyFilterEffect a (&mc, "a", 8);
    a.setAttribute (PolyFilterEffect::Frequency, 800.0f, juce::dontSendNotification);
    a.setAttribute (PolyFilterEffect::Mode, 13.0f, juce::dontSendNotification);

    PolyFilterEffect b (&mc, "b", 8);
    b.restoreFromValueTree (a.exportAsValueTree());
    EXPECT_EQ (b.getAttribute (PolyFilterEffect::Frequency), 800.0f);
    EXPECT_EQ (b.getAttribute (PolyFilterEffect::Mode), 13.0f);

    auto v = a.exportAsValueTree();
    v.removeProperty ("Mode", nullptr);
    v.removeProperty ("Frequency", nullptr);
    b.restoreFromValueTree (v);
    EXPECT_EQ (b.getAttribute (PolyFilterEffect::Mode), 0.0f);
    EXPECT_EQ (b.getMonoBank().getMode(), 0);
    EXPECT_EQ (b.getAttribute (PolyFilterEffect::Frequency), 0.0f);
}

TEST (PolyphonicFilter, PerVoiceModulatorsSwitchToPerVoiceFilters)
{
    MainController mc;
    PolyFilterEffect fx (&mc, "filter", 8);
    fx.setAttribute (PolyFilterEffect::Frequency, 700.0f, juce::dontSendNotification);
    fx.setAttribute (PolyFilterEffect::Mode, 0.0f, juce::dontSendNotification);

    chainOf (fx, 0).getHandler()->add (new LfoModulator (&mc, "lfo", 1, Modulation::GainMode), nullptr);
    EXPECT_FALSE (fx.isPolyphonic()) << "time-variant modulators filter the sum";

    auto* constant = new ConstantModulator (&mc, "c", 8, Modulation::GainMode);
    chainOf (fx, 0).getHandler()->add (constant, nullptr);
    EXPECT_TRUE (fx.isPolyphonic());
    EXPECT_EQ (fx.getPerVoiceBank().getFrequency(), 700.0);
    EXPECT_EQ (fx.getPerVoiceBank().getMode(), 0);

    constant->setBypassed (true);
    EXPECT_FALSE (fx.isPolyphonic());

    constant->setBypassed (false);
    EXPECT_TRUE (fx.isPolyphonic());

    chainOf (fx, 0).getHandler()->remove (constant);
    EXPECT_FALSE (fx.isPolyphonic());

    chainOf (fx, 3).getHandler()->add (new ConstantModulator (&mc, "q", 8, Modulation::GainMode), nullptr);
    EXPECT_TRUE (fx.isPolyphonic());
    chainOf (fx, 3).getHandler()->clear();
    EXPECT_FALSE (fx.isPolyphonic());
}

TEST (PolyphonicFilter, BipolarIntensityAddsItsCubeOfTheRangeAfterTheRamp)
{
    MainController mc;
    PolyFilterEffect fx (&mc, "filter", 4);
    fx.setAttribute (PolyFilterEffect::Frequency, 1000.0f, juce::dontSendNotification);
    fx.setAttribute (PolyFilterEffect::BipolarIntensity, 0.5f, juce::dontSendNotification);
    chainOf (fx, 2).getHandler()->add (new ConstantModulator (&mc, "c", 4, Modulation::PanMode), nullptr);
    ASSERT_TRUE (fx.isPolyphonic());
    fx.prepareToPlay (44100.0, 512);

    // 0.5^3 x 20000 Hz = 2500 Hz on top of 1000 Hz.
    MultiChannelFilter<StateVariableFilterSubType> reference;
    reference.setType (StateVariableFilterSubType::LP);
    reference.setFrequency (3500.0);
    reference.setSampleRate (44100.0);

    fx.startVoice (0, TaivEvent (TaivEvent::Type::NoteOn, 1, 60, 100));
    auto voice = taiv::test::noiseBuffer (2, 512 * 20, 3);
    auto expected = voice;

    juce::AudioBuffer<float> block (2, 512);

    for (int s = 0; s < voice.getNumSamples(); s += 512)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, voice, c, s, 512);

        {
            ScopedAllocationCounter count;
            fx.renderVoice (0, block, 0, 512);
            EXPECT_EQ (count.getNumAllocations(), 0u);
        }

        for (int c = 0; c < 2; ++c)
            voice.copyFrom (c, s, block, c, 0, 512);
    }

    for (int s = 0; s < expected.getNumSamples(); s += 64)
    {
        FilterRenderData r (expected);
        r.startSample = s;
        r.numSamples = 64;
        reference.process (r);
    }

    EXPECT_FLOAT_EQ (fx.getCurrentIntensity(), 0.5f);

    for (int i = expected.getNumSamples() - 512; i < expected.getNumSamples(); ++i)
        ASSERT_NEAR (voice.getSample (0, i), expected.getSample (0, i), 1.0e-4f) << i;
}

TEST (PolyphonicFilter, SummedSignalRunsOnA64SampleGridAndStops32SegmentsAfterTheLastVoice)
{
    MainController mc;
    PolyFilterEffect fx (&mc, "filter", 4);
    fx.setAttribute (PolyFilterEffect::Frequency, 500.0f, juce::dontSendNotification);
    fx.prepareToPlay (44100.0, 512);

    auto b = taiv::test::noiseBuffer (2, 512, 3);
    const auto input = b;
    fx.renderAllChains (b, 0, 512);
    EXPECT_EQ (b.getSample (0, 100), input.getSample (0, 100)) << "no voice yet: the sum passes";

    fx.startVoice (0, TaivEvent (TaivEvent::Type::NoteOn, 1, 60, 100));

    // Segments of 30 then 100 samples: pieces of 30 | 34, 64, 2 — the same as one run.
    MultiChannelFilter<StateVariableFilterSubType> reference;
    reference.setType (StateVariableFilterSubType::LP);
    reference.setFrequency (500.0);
    reference.setSampleRate (44100.0);

    auto sum = taiv::test::noiseBuffer (2, 130, 3);
    auto expected = sum;
    fx.renderAllChains (sum, 0, 30);
    fx.renderAllChains (sum, 30, 100);

    for (auto [start, num] : { std::pair { 0, 30 }, std::pair { 30, 34 }, std::pair { 64, 64 }, std::pair { 128, 2 } })
    {
        FilterRenderData r (expected);
        r.startSample = start;
        r.numSamples = num;
        reference.process (r);
    }

    for (int i = 0; i < 130; ++i)
        ASSERT_FLOAT_EQ (sum.getSample (0, i), expected.getSample (0, i)) << i;

    // 32 segments in all after the voice start, then the sum passes again.
    for (int i = 0; i < 29; ++i)
    {
        auto seg = taiv::test::noiseBuffer (2, 64, 3);
        fx.renderAllChains (seg, 0, 64);
    }

    auto last = taiv::test::noiseBuffer (2, 64, 3);
    const auto lastInput = last;
    fx.renderAllChains (last, 0, 64);
    EXPECT_NE (last.getSample (0, 50), lastInput.getSample (0, 50));

    auto after = taiv::test::noiseBuffer (2, 64, 3);
    const auto afterInput = after;
    fx.renderAllChains (after, 0, 64);
    EXPECT_EQ (after.getSample (0, 50), afterInput.getSample (0, 50));
}

TEST (PolyphonicFilter, CurrentCoefficientsFollowTheActiveBank)
{
    MainController mc;
    PolyFilterEffect fx (&mc, "filter", 4);
    fx.setAttribute (PolyFilterEffect::Frequency, 1000.0f, juce::dontSendNotification);
    fx.setAttribute (PolyFilterEffect::Q, 2.0f, juce::dontSendNotification);

    const auto c = fx.getCurrentCoefficients();
    const auto expected = juce::IIRCoefficients::makeLowPass (44100.0, 1000.0, 2.0);

    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ (c.coefficients[i], expected.coefficients[i]);
}
