/*
 * Tests the bank that maps one mode number to a filter type and sub mode and holds a filter per
 * voice. Much of the file compares the bank, sample for sample, with a lone MultiChannelFilter of
 * the expected type, both driven through run so that their blocks are cut at the same places. The
 * bank's setters store values that a later setMode has to hand to the filters it builds, which is
 * why many tests call setMode last. Other tests cover voice limits, display curves, allocation,
 * threading and the coefficients of single sub types.
 */
#include "dsp/filters/LadderSubType.h"
#include "dsp/filters/MoogFilterSubType.h"
#include "dsp/filters/PhaseAllpassSubType.h"
#include "dsp/filters/RingmodFilterSubType.h"
#include "dsp/filters/FilterBank.h"
#include "dsp/filters/SimpleOnePoleSubType.h"
#include "dsp/filters/StateVariableFilterSubType.h"
#include "dsp/filters/StaticBiquadSubType.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace taiv;

namespace
{
// Both channels carry the same unit sine, starting at phase 0, which lets later checks look at
// channel 0 alone.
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
        // The render data works on b, which was taken by value, so the caller's input stays intact
        // and can be used again for the reference or as the level to compare with. The last piece
        // may be shorter: 100 samples run as 64 and 36.
        FilterRenderData r (b, voice);
        r.startSample = s;
        r.numSamples = juce::jmin (64, b.getNumSamples() - s);
        process (r);
    }

    return b;
}

// Q and gain are not set here, so an exact match with a bank also depends on both starting from
// the same default Q and gain.
template <class SubType>
juce::AudioBuffer<float> runReference (int mode, double frequency, double sampleRate, const juce::AudioBuffer<float>& input)
{
    MultiChannelFilter<SubType> f;
    f.setType (mode);
    f.setFrequency (frequency);
    f.setSampleRate (sampleRate);
    return run ([&f] (FilterRenderData& r) { f.process (r); }, input);
}

// Compares channel 0 exactly, over the length of a, so b must be at least as long. A failed ASSERT
// leaves this helper but not the test that called it.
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
        { 7, FilterBank::StateVariableType, StateVariableFilterSubType::HP },
        { 9, FilterBank::OnePoleType, SimpleOnePoleSubType::LP },
        { 10, FilterBank::OnePoleType, SimpleOnePoleSubType::HP },
        { 12, FilterBank::StateVariableType, StateVariableFilterSubType::Notch },
        { 13, FilterBank::StateVariableType, StateVariableFilterSubType::BP },
        { 8, FilterBank::MoogType, 0 },
        { 14, FilterBank::PhaseAllpassType, 0 },
        { 15, FilterBank::LadderType, 0 },
        { 17, FilterBank::RingmodType, 0 },
    };

    for (auto& c : cases)
    {
        // Each case gets a new bank, so each change starts from mode 6. Modes 7, 12 and 13 keep
        // the state variable type, and there the sub mode is what shows the change.
        FilterBank bank (1);
        EXPECT_EQ (bank.getMode(), 6);
        EXPECT_EQ (bank.getSubType(), FilterBank::StateVariableType);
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
        // getMode reports the number that was asked for, even though no filter belongs to it. Type
        // and sub mode describe what is really running, so the two can disagree.
        EXPECT_EQ (bank.getMode(), mode);
        EXPECT_EQ (bank.getSubType(), FilterBank::StateVariableType) << mode;
        EXPECT_EQ (bank.getSubMode(), StateVariableFilterSubType::LP) << mode;

        // The previous low-pass keeps filtering.
        bank.setFrequency (500.0);
        const auto input = makeSine (4096, 5000.0, 44100.0);
        const auto out = run ([&bank] (FilterRenderData& r) { bank.process (r); }, input);
        // The 5 kHz sine lies a decade above the 500 Hz setting. Measuring only the last 512 of
        // 4096 samples leaves out the settling after the frequency change.
        EXPECT_LT (out.getRMSLevel (0, 3584, 512), 0.1f * input.getRMSLevel (0, 3584, 512)) << mode;

        bank.setMode (6);
        EXPECT_EQ (bank.getSubType(), FilterBank::StateVariableType);
    }
}

TEST (FilterBank, ARebuildStartsAtTheStoredValuesWithoutARamp)
{
    FilterBank bank (1);
    bank.setFrequency (1000.0);
    // The frequency is set before the mode, so the new band-pass has to take 1000 Hz from the
    // bank's stored values. A glide from another frequency would change the first samples and
    // break the exact match.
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
    // The rate was set while another filter type was running. If the rebuild lost it, the biquad
    // would be tuned for a different rate and its samples would differ from the 48 kHz reference.
    bank.setMode (0);

    const auto input = makeSine (512, 3000.0, 48000.0);
    const auto out = run ([&bank] (FilterRenderData& r) { bank.process (r); }, input);
    expectSame (out, runReference<StaticBiquadSubType> (StaticBiquadSubType::LowPass, 2000.0, 48000.0, input));
}

TEST (FilterBank, APolyphonicBankHoldsAtMost256Filters)
{
    FilterBank big (300);
    EXPECT_EQ (big.getNumFilters(), 256);
    // A mode change rebuilds the set, so the limit is checked again afterwards: 300 requested
    // voices must still give 256 filters.
    big.setMode (0);
    EXPECT_EQ (big.getNumFilters(), 256);

    FilterBank small (8);
    EXPECT_EQ (small.getNumFilters(), 8);

    // Voices at or above the count share the spare filter instead of reading past the set.
    auto b = makeSine (64, 500.0, 44100.0);
    FilterRenderData r (b, 300);
    big.process (r);
    // Neither out-of-range call has a result to check; the test only requires that both return
    // normally.
    small.resetVoice (1000);
}

TEST (FilterBank, VoicesFilterIndependently)
{
    FilterBank bank (4);
    bank.setFrequency (300.0);
    const auto input = makeSine (512, 4000.0, 44100.0);
    const auto voice0 = run ([&bank] (FilterRenderData& r) { bank.process (r); }, input, 0);
    // Voice 1 runs after voice 0 has processed the same sine. The outputs match only if voice 0
    // left nothing behind in the filter of voice 1.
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
    // A rate of 0 falls back to 44100 Hz. The next lines show the limits on the inputs: 30000 Hz
    // drops to half the rate, 22050, and in the peak case 10 Hz rises to 20, Q 0.1 to 0.3 and gain
    // 100 falls to 32. Mode 15 draws Q 2 as 4, and mode 0 ignores Q.
    EXPECT_TRUE (same (FilterBank::getDisplayCoefficients (6, 1000.0, 1.0, 1.0f, 0.0), C::makeLowPass (44100.0, 1000.0, 1.0)));
    EXPECT_TRUE (same (FilterBank::getDisplayCoefficients (6, 30000.0, 1.0, 1.0f, 44100.0), C::makeLowPass (44100.0, 22050.0, 1.0)));
    EXPECT_TRUE (same (FilterBank::getDisplayCoefficients (15, 1000.0, 2.0, 1.0f, 44100.0), C::makeLowPass (44100.0, 1000.0, 4.0)));
    EXPECT_TRUE (same (FilterBank::getDisplayCoefficients (16, 1000.0, 20.0, 1.0f, 44100.0), C::makeHighPass (44100.0, 1000.0, 16.0)));
    EXPECT_TRUE (same (FilterBank::getDisplayCoefficients (4, 10.0, 0.1, 100.0f, 44100.0), C::makePeakFilter (44100.0, 20.0, 0.3, 32.0f)));
    EXPECT_TRUE (same (FilterBank::getDisplayCoefficients (0, 1000.0, 5.0, 1.0f, 44100.0), C::makeLowPass (44100.0, 1000.0)));

    // Numbers outside the modes give five zero coefficients, so a caller gets a defined result
    // instead of a leftover curve.
    for (auto mode : { -1, 18, 25 })
        for (auto c : FilterBank::getDisplayCoefficients (mode, 1000.0, 1.0, 1.0f, 44100.0).coefficients)
            EXPECT_EQ (c, 0.0f) << mode;
}

TEST (FilterBank, ProcessingNeverAllocates)
{
    FilterBank bank (16);
    auto b = makeSine (512, 1000.0, 44100.0);
    // Declared after the bank and the buffer, because building those may allocate. From here on,
    // resetting and processing all 16 voices must not.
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
        // Steps through modes 0 to 17, including 11 and 16, which keep the running filter. The
        // last step is 199, and 199 % 18 = 1 is the mode expected at the end.
        bank.setMode (i % 18);
        bank.setFrequency (100.0 + i);
        bank.setQ (0.5 + 0.01 * i);
        bank.setGain (1.0f);
    }

    // The flag has to be set before join, since the audio loop ends on nothing else and join would
    // wait forever.
    stop = true;
    audio.join();
    EXPECT_EQ (bank.getMode(), 199 % 18);
}

TEST (FilterBank, ResponsesOfTheBankOnlyTypesOnSines)
{
    struct Case { int mode; double frequency; double q; double lowHz; double highHz; bool lowPasses; bool highPasses; };
    const Case cases[] = {
        { 8, 500.0, 1.0, 100.0, 8000.0, true, false },  // Moog low-pass
        { 15, 500.0, 1.0, 100.0, 8000.0, true, false }, // ladder low-pass
    };

    for (auto& c : cases)
    {
        // Each mode is probed with one sine below and one far above its 500 Hz setting; 8000 Hz is
        // four octaves up. A new bank for each sine keeps the first from ringing into the second.
        for (auto [hz, passes] : { std::pair { c.lowHz, c.lowPasses }, std::pair { c.highHz, c.highPasses } })
        {
            FilterBank bank (1);
            bank.setFrequency (c.frequency);
            bank.setQ (c.q);
            bank.setMode (c.mode);

            const auto input = makeSine (8192, hz, 44100.0);
            const auto out = run ([&bank] (FilterRenderData& r) { bank.process (r); }, input);
            // The level ratio uses the second half of the 8192 samples, after the start-up
            // transient. The limits are about -6 dB for passing and -26 dB for blocking.
            const auto ratio = out.getRMSLevel (0, 4096, 4096) / input.getRMSLevel (0, 4096, 4096);

            if (passes)
                EXPECT_GT (ratio, 0.5f) << c.mode << " at " << hz;
            else
                EXPECT_LT (ratio, 0.05f) << c.mode << " at " << hz;
        }
    }
}

TEST (FilterBank, AllpassNotchesAndRingModulatorMix)
{
    // Without feedback the six stages pass DC with gain 1, so the sum with the input doubles it.
    {
        PhaseAllpassSubType ap;
        ap.reset (1);
        ap.updateCoefficients (44100.0, 1000.0, 0.3, 1.0);
        EXPECT_FLOAT_EQ (ap.feedback, 0.0f);

        float x[1] = { 1.0f };
        float out = 0.0f;

        for (int i = 0; i < 20000; ++i)
        {
            // processFrame overwrites x with its output, so the constant input has to be written
            // again for each frame.
            x[0] = 1.0f;
            ap.processFrame (x, 1);
            out = x[0];
        }

        EXPECT_NEAR (out, 2.0f, 1.0e-3f);
    }

    {
        RingmodFilterSubType ring;
        ring.updateCoefficients (44100.0, 441.0, 0.3, 1.0);
        EXPECT_FLOAT_EQ (ring.modAmount, 0.0f);

        float v[2] = { 0.5f, -0.5f };
        ring.processFrame (v, 2);
        EXPECT_EQ (v[0], 0.5f) << "Q at its floor leaves the signal dry";

        ring.updateCoefficients (44100.0, 441.0, 9.9, 1.0);
        EXPECT_FLOAT_EQ (ring.modAmount, 1.0f);
        // Puts the carrier back at phase 0 after the dry frame above, so that the phase check
        // below counts from a known start.
        ring.reset (2);

        // 100 samples = one carrier period at 441 Hz: a quarter period in, the carrier is 1.
        float frame[1];

        // The phase advances after it is used: the frame with i = 25 sees 25/100 of a turn, where
        // the sine is 1, and leaves the phase at 26/100 of a turn.
        for (int i = 0; i <= 25; ++i)
        {
            frame[0] = 1.0f;
            ring.processFrame (frame, 1);
        }

        EXPECT_NEAR (frame[0], 1.0f, 1.0e-4f);
        EXPECT_NEAR (ring.phase, 26.0 * juce::MathConstants<double>::twoPi / 100.0, 1.0e-9);
    }
}

TEST (FilterBank, MoogAndLadderCoefficients)
{
    MoogFilterSubType moog;
    // The frequency is chosen so that 1.16 * frequency / 22050 comes to 1, the point where
    // oneMinusF vanishes.
    moog.updateCoefficients (44100.0, 22050.0 / 1.16, 20.0, 1.0);
    EXPECT_NEAR (moog.f4, 1.0, 1.0e-9);
    EXPECT_NEAR (moog.oneMinusF, 0.0, 1.0e-9);
    EXPECT_NEAR (moog.fb, 0.85 * 4.0, 1.0e-9) << "resonance capped at 4";

    LadderSubType ladder;
    ladder.updateCoefficients (44100.0, 20000.0, 20.0, 1.0);
    EXPECT_FLOAT_EQ (ladder.cutoff, 0.8f);
    EXPECT_FLOAT_EQ (ladder.resonance, 4.0f);
    // Together with the call above this shows both ends of the resonance range: Q 20 arrives as 4
    // and Q 0.1 as 0.3.
    ladder.updateCoefficients (44100.0, 100.0, 0.1, 1.0);
    EXPECT_FLOAT_EQ (ladder.resonance, 0.3f);
}

TEST (FilterBank, MovedTypesRunInTheirModesAndVoicesStartWithoutATail)
{
    struct Case
    {
        int mode;
        // The std::function hides the sub type, so that one table can hold references built from
        // four different templates.
        std::function<juce::AudioBuffer<float> (const juce::AudioBuffer<float>&)> reference;
    };

    const Case cases[] = {
        { FilterBank::Moog, [] (auto& in) { return runReference<MoogFilterSubType> (0, 2000.0, 44100.0, in); } },
        { FilterBank::Allpass, [] (auto& in) { return runReference<PhaseAllpassSubType> (0, 2000.0, 44100.0, in); } },
        { FilterBank::LadderFourPoleLP, [] (auto& in) { return runReference<LadderSubType> (0, 2000.0, 44100.0, in); } },
        { FilterBank::RingMod, [] (auto& in) { return runReference<RingmodFilterSubType> (0, 2000.0, 44100.0, in); } },
    };

    const auto input = makeSine (1024, 700.0, 44100.0);

    for (const auto& c : cases)
    {
        FilterBank bank (1);
        bank.setFrequency (2000.0);
        bank.setMode (c.mode);
        const auto out = run ([&bank] (FilterRenderData& r) { bank.process (r); }, input);
        expectSame (out, c.reference (input));

        // A voice of a polyphonic bank starts fresh: silence in, silence out.
        FilterBank poly (4);
        poly.setFrequency (2000.0);
        poly.setMode (c.mode);
        // The returned audio is dropped, as this run is there to fill the state of voice 2.
        // Without it the silence check after resetVoice would prove nothing.
        run ([&poly] (FilterRenderData& r) { poly.process (r); }, input, 2);
        poly.resetVoice (2);

        juce::AudioBuffer<float> silence (2, 256);
        silence.clear();
        const auto tail = run ([&poly] (FilterRenderData& r) { poly.process (r); }, silence, 2);
        EXPECT_EQ (tail.getMagnitude (0, 256), 0.0f) << c.mode;
    }
}
