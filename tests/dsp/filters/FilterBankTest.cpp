#include "dsp/filters/FilterBank.h"
#include "dsp/filters/SimpleOnePoleSubType.h"
#include "dsp/filters/StateVariableFilterSubType.h"
#include "dsp/filters/StaticBiquadSubType.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <thread>

using namespace taiv;

namespace
{
juce::AudioBuffer<float> makeSine (int numSamples, double hz, double sampleRate)
{
    juce::AudioBuffer<float> b (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate));

    return b;
}

/** Runs a signal through the bank (voice -1) or a filter in 64-sample pieces. */
template <typename Processor>
juce::AudioBuffer<float> run (Processor&& process, juce::AudioBuffer<float> b, int voice = -1)
{
    for (int s = 0; s < b.getNumSamples(); s += 64)
    {
        FilterRenderData r (b, voice);
        r.startSample = s;
        r.numSamples = juce::jmin (64, b.getNumSamples() - s);
        process (r);
    }

    return b;
}

template <class SubType>
juce::AudioBuffer<float> runReference (int mode, double frequency, double sampleRate, const juce::AudioBuffer<float>& input)
{
    MultiChannelFilter<SubType> f;
    f.setType (mode);
    f.setFrequency (frequency);
    f.setSampleRate (sampleRate);
    return run ([&f] (FilterRenderData& r) { f.process (r); }, input);
}

void expectSame (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << i;
}
} // namespace

TEST (FilterBank, ModesMapToTheirFilterTypes)
{
    struct Case { int mode; int subType; int subMode; };
    const Case cases[] = {
        { 0, FilterBank::StaticBiquadType, StaticBiquadSubType::LowPass },
        { 5, FilterBank::StaticBiquadType, StaticBiquadSubType::ResoLow },
        { 7, FilterBank::StateVariableSubType, StateVariableFilterSubType::HP },
        { 9, FilterBank::OnePoleSubType, SimpleOnePoleSubType::LP },
        { 10, FilterBank::OnePoleSubType, SimpleOnePoleSubType::HP },
        { 12, FilterBank::StateVariableSubType, StateVariableFilterSubType::Notch },
        { 13, FilterBank::StateVariableSubType, StateVariableFilterSubType::BP },
    };

    for (auto& c : cases)
    {
        FilterBank bank (1);
        EXPECT_EQ (bank.getMode(), 6);
        EXPECT_EQ (bank.getSubType(), FilterBank::StateVariableSubType);
        bank.setMode (c.mode);
        EXPECT_EQ (bank.getMode(), c.mode);
        EXPECT_EQ (bank.getSubType(), c.subType) << c.mode;
        EXPECT_EQ (bank.getSubMode(), c.subMode) << c.mode;
    }
}

TEST (FilterBank, ModesWithoutAFilterKeepTheRunningOne)
{
    for (auto mode : { 11, 16, 20, -1 })
    {
        FilterBank bank (1);
        bank.setMode (mode);
        EXPECT_EQ (bank.getMode(), mode);
        EXPECT_EQ (bank.getSubType(), FilterBank::StateVariableSubType) << mode;
        EXPECT_EQ (bank.getSubMode(), StateVariableFilterSubType::LP) << mode;

        // The previous low-pass keeps filtering.
        bank.setFrequency (500.0);
        const auto input = makeSine (4096, 5000.0, 44100.0);
        const auto out = run ([&bank] (FilterRenderData& r) { bank.process (r); }, input);
        EXPECT_LT (out.getRMSLevel (0, 3584, 512), 0.1f * input.getRMSLevel (0, 3584, 512)) << mode;

        bank.setMode (6);
        EXPECT_EQ (bank.getSubType(), FilterBank::StateVariableSubType);
    }
}

TEST (FilterBank, ARebuildStartsAtTheStoredValuesWithoutARamp)
{
    FilterBank bank (1);
    bank.setFrequency (1000.0);
    bank.setMode (13);

    const auto input = makeSine (512, 1000.0, 44100.0);
    const auto out = run ([&bank] (FilterRenderData& r) { bank.process (r); }, input);
    expectSame (out, runReference<StateVariableFilterSubType> (StateVariableFilterSubType::BP, 1000.0, 44100.0, input));
}

TEST (FilterBank, ANewRateReachesFiltersBuiltLater)
{
    FilterBank bank (1);
    bank.setSampleRate (48000.0);
    bank.setFrequency (2000.0);
    bank.setMode (0);

    const auto input = makeSine (512, 3000.0, 48000.0);
    const auto out = run ([&bank] (FilterRenderData& r) { bank.process (r); }, input);
    expectSame (out, runReference<StaticBiquadSubType> (StaticBiquadSubType::LowPass, 2000.0, 48000.0, input));
}

TEST (FilterBank, APolyphonicBankHoldsAtMost256Filters)
{
    FilterBank big (300);
    EXPECT_EQ (big.getNumFilters(), 256);
    big.setMode (0);
    EXPECT_EQ (big.getNumFilters(), 256);

    FilterBank small (8);
    EXPECT_EQ (small.getNumFilters(), 8);

    // Voices at or above the count share the spare filter instead of reading past the set.
    auto b = makeSine (64, 500.0, 44100.0);
    FilterRenderData r (b, 300);
    big.process (r);
    small.resetVoice (1000);
}

TEST (FilterBank, VoicesFilterIndependently)
{
    FilterBank bank (4);
    bank.setFrequency (300.0);
    const auto input = makeSine (512, 4000.0, 44100.0);
    const auto voice0 = run ([&bank] (FilterRenderData& r) { bank.process (r); }, input, 0);
    const auto voice1 = run ([&bank] (FilterRenderData& r) { bank.process (r); }, input, 1);
    expectSame (voice0, voice1);
}

TEST (FilterBank, DisplayCoefficients)
{
    auto same = [] (const juce::IIRCoefficients& a, const juce::IIRCoefficients& b)
    {
        for (int i = 0; i < 5; ++i)
            if (a.coefficients[i] != b.coefficients[i])
                return false;

        return true;
    };

    using C = juce::IIRCoefficients;
    EXPECT_TRUE (same (FilterBank::getDisplayCoefficients (6, 1000.0, 1.0, 1.0f, 0.0), C::makeLowPass (44100.0, 1000.0, 1.0)));
    EXPECT_TRUE (same (FilterBank::getDisplayCoefficients (6, 30000.0, 1.0, 1.0f, 44100.0), C::makeLowPass (44100.0, 22050.0, 1.0)));
    EXPECT_TRUE (same (FilterBank::getDisplayCoefficients (15, 1000.0, 2.0, 1.0f, 44100.0), C::makeLowPass (44100.0, 1000.0, 4.0)));
    EXPECT_TRUE (same (FilterBank::getDisplayCoefficients (16, 1000.0, 20.0, 1.0f, 44100.0), C::makeHighPass (44100.0, 1000.0, 16.0)));
    EXPECT_TRUE (same (FilterBank::getDisplayCoefficients (4, 10.0, 0.1, 100.0f, 44100.0), C::makePeakFilter (44100.0, 20.0, 0.3, 32.0f)));
    EXPECT_TRUE (same (FilterBank::getDisplayCoefficients (0, 1000.0, 5.0, 1.0f, 44100.0), C::makeLowPass (44100.0, 1000.0)));

    for (auto mode : { -1, 18, 25 })
        for (auto c : FilterBank::getDisplayCoefficients (mode, 1000.0, 1.0, 1.0f, 44100.0).coefficients)
            EXPECT_EQ (c, 0.0f) << mode;
}

TEST (FilterBank, ProcessingNeverAllocates)
{
    FilterBank bank (16);
    auto b = makeSine (512, 1000.0, 44100.0);
    taiv::test::ScopedAllocationCounter count;

    for (int v = 0; v < 16; ++v)
    {
        bank.resetVoice (v);
        FilterRenderData r (b, v);
        bank.process (r);
    }

    EXPECT_EQ (count.getNumAllocations(), 0u);
}

TEST (FilterBank, ModeChangesWhileTheAudioThreadProcesses)
{
    FilterBank bank (8);
    std::atomic<bool> stop { false };

    std::thread audio ([&]
    {
        auto b = makeSine (64, 1000.0, 44100.0);

        while (! stop)
            for (int v = 0; v < 8; ++v)
            {
                FilterRenderData r (b, v);
                bank.process (r);
            }
    });

    for (int i = 0; i < 200; ++i)
    {
        bank.setMode (i % 18);
        bank.setFrequency (100.0 + i);
        bank.setQ (0.5 + 0.01 * i);
        bank.setGain (1.0f);
    }

    stop = true;
    audio.join();
    EXPECT_EQ (bank.getMode(), 199 % 18);
}
