/*
 * Checks a parametric EQ through its flat attribute list, its audio output, its saved state and
 * its use from two threads. A parameter is addressed as band index times BandOffset plus slot, so
 * removing a band shifts the indices of the bands after it. The audio tests send sines through the
 * EQ and compare the result with the input or with the response worked out from the bands'
 * coefficients. Added and removed bands show at once, while a new filter type is only stored by
 * the setter and takes effect in the next block.
 */
#include "controller/MainController.h"
#include "core/threads/LockHelpers.h"
#include "modules/ModuleCatalogue.h"
#include "modules/effects/CurveEq.h"
#include "tests/modules/effects/EffectTestHelpers.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <thread>

using namespace taiv;
using namespace taiv::test;

namespace
{
constexpr double eqRate = 44100.0;

struct EqRig
{
    EqRig() { eq.prepareToPlay (eqRate, 512); }

    // mc has to stay in front of eq: members are destroyed in reverse order, and eq is given a
    // pointer to mc.
    MainController mc;
    CurveEq eq { &mc, "eq" };
};

/** |H| of one biquad (b0 b1 b2 a1 a2) at a frequency. */
double eqMagnitude (const FilterCoefficients& c, double frequency, double sampleRate)
{
    // Evaluates (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2) on the unit circle. The
    // coefficients are taken as already divided by a0, hence the plain 1.0 in the denominator. At
    // 0 Hz both powers are 1 and the result is |b0 + b1 + b2| / |1 + a1 + a2|.
    const auto w = 2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;
    const auto z1 = std::polar (1.0, -w), z2 = std::polar (1.0, -2.0 * w);
    const auto num = (double) c[0] + (double) c[1] * z1 + (double) c[2] * z2;
    const auto den = 1.0 + (double) c[3] * z1 + (double) c[4] * z2;
    return std::abs (num) / std::abs (den);
}

double eqRms (const juce::AudioBuffer<float>& b, int channel, int start)
{
    return b.getRMSLevel (channel, start, b.getNumSamples() - start);
}
} // namespace

TEST (CurveEq, NewEqHasNoBandsAndPassesAudio)
{
    EqRig rig;
    auto& eq = rig.eq;

    EXPECT_EQ (eq.getType().toString(), "CurveEq");
    EXPECT_EQ (eq.getName(), "Parametriq EQ");
    EXPECT_EQ (eq.getNumFilterBands(), 0);

    const char* ids[] = { "Gain", "Freq", "Q", "Enabled", "Type", "BandOffset" };
    ASSERT_EQ (eq.getNumAttributes(), 6);

    // The order counts as much as the names, because the index is the address used by the setters.
    // The last entry is no band parameter: its index, 5, is the distance between two bands.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (eq.getAttributeId (i).toString(), ids[i]);

    EXPECT_EQ (eq.getAttributeDescription (1), "The frequency in Hz.");
    EXPECT_EQ (eq.getAttributeDescription (5), "the offset that can be used to get the desired formula.");

    // Without bands no index has a target: 0 and 3 would be slots of the first band, 5 the first
    // slot of the second. The write must be dropped and the read must give 0.
    for (int index : { -1, 0, 3, 5 })
    {
        eq.setAttribute (index, 1.0f, juce::dontSendNotification);
        EXPECT_EQ (eq.getAttribute (index), 0.0f) << index;
    }

    auto* display = eq.getDisplayBuffer (0);
    ASSERT_NE (display, nullptr);
    EXPECT_FALSE (display->isActive());
    ASSERT_NE (display->getPropertyObject(), nullptr);
    EXPECT_EQ (display->getPropertyObject()->getClassIndex(), 3001);

    auto b = stereoSine (440.0, eqRate, 1024);
    const auto original = b;
    processInBlocks (eq, b, 256);

    // Exact equality: with an empty band list not even a rounding difference is allowed.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ (b.getSample (c, i), original.getSample (c, i));

    EXPECT_EQ (display->getNumAvailable(), 0);
}

TEST (CurveEq, BandParametersAreLimitedAndReportedAsTheTableSays)
{
    EqRig rig;
    auto& eq = rig.eq;
    eq.addFilterBand (1000.0, 6.0);

    EXPECT_NEAR (eq.getAttribute (CurveEq::Gain), 6.0f, 1.0e-4f);
    EXPECT_EQ (eq.getAttribute (CurveEq::Freq), 1000.0f);
    EXPECT_EQ (eq.getAttribute (CurveEq::Enabled), 1.0f);
    EXPECT_EQ (eq.getAttribute (CurveEq::Type), 4.0f);

    struct Row
    {
        int slot;
        float set;
        float expected;
        float tolerance;
    };

    // Values outside a range are pulled to its limit, not refused. The upper gain limit of 25.105
    // dB is a linear factor of about 18, and -120 dB reads back as -100. Enabled is on from 0.5
    // upwards, and Type drops the fraction, so 2.7 selects 2.
    const Row rows[] = {
        { CurveEq::Freq, 10.0f, 20.0f, 0.0f },       { CurveEq::Freq, 30000.0f, 20000.0f, 0.0f },
        { CurveEq::Q, 20.0f, 9.999f, 1.0e-5f },      { CurveEq::Q, 0.0f, 0.3f, 1.0e-6f },
        { CurveEq::Gain, 30.0f, 25.105f, 0.01f },    { CurveEq::Gain, -100.0f, -100.0f, 0.0f },
        { CurveEq::Gain, -120.0f, -100.0f, 0.0f },   { CurveEq::Gain, -12.0f, -12.0f, 1.0e-4f },
        { CurveEq::Enabled, 0.49f, 0.0f, 0.0f },     { CurveEq::Enabled, 0.5f, 1.0f, 0.0f },
        { CurveEq::Type, 2.7f, 2.0f, 0.0f },         { CurveEq::Type, 5.0f, 5.0f, 0.0f },
    };

    for (const auto& r : rows)
    {
        eq.setAttribute (r.slot, r.set, juce::dontSendNotification);
        EXPECT_NEAR (eq.getAttribute (r.slot), r.expected, r.tolerance) << r.slot << " set " << r.set;
    }

    // The second band answers five indices further on; past the list nothing answers.
    eq.addFilterBand (200.0, -3.0);
    EXPECT_EQ (eq.getAttribute (CurveEq::BandOffset + CurveEq::Freq), 200.0f);
    // Two bands end at index 9, so 2 * 5 + 1 = 11 has no band behind it and reads 0.
    EXPECT_EQ (eq.getAttribute (2 * CurveEq::BandOffset + CurveEq::Freq), 0.0f);
}

TEST (CurveEq, RampsTakeFifteenMillisecondsInSixtyFourSampleSteps)
{
    MainController mc;
    CurveEq eq (&mc, "eq");
    eq.addFilterBand (1000.0, 0.0);

    // Before any prepare the band runs at 44100.
    EXPECT_EQ (eq.getFilterBand (0)->filter.getSampleRate(), 44100.0);
    // 15 ms at 44100 Hz are 661.5 samples; divided by 64 that is 10.3, and the fraction is
    // dropped.
    EXPECT_EQ (eq.getFilterBand (0)->filter.getSmoothingSteps(), 10);

    // 48000 Hz gives 720 / 64 = 11.25, 96000 Hz gives 1440 / 64 = 22.5 and 22050 Hz gives 5.17,
    // each cut to a whole number. The band already exists, so each prepare has to pass the new
    // rate on to it.
    for (auto [rate, steps] : { std::pair<double, int> { 48000.0, 11 }, { 96000.0, 22 }, { 22050.0, 5 } })
    {
        eq.prepareToPlay (rate, 256);
        EXPECT_EQ (eq.getFilterBand (0)->filter.getSmoothingSteps(), steps) << rate;
        EXPECT_EQ (eq.getFilterBand (0)->filter.getSampleRate(), rate);
    }

    // A band added later takes the prepared rate.
    eq.addFilterBand (500.0, 0.0);
    EXPECT_EQ (eq.getFilterBand (1)->filter.getSmoothingSteps(), 5);
}

TEST (CurveEq, SinesComeOutAtTheMagnitudeOfTheBandsDisplayCoefficients)
{
    struct BandRow
    {
        int type;
        double frequency, gainDb, q;
    };

    const std::vector<std::vector<BandRow>> setups = {
        { { CurveEq::Peak, 1000.0, 12.0, 1.0 } },
        { { CurveEq::LowShelf, 300.0, -9.0, 0.7 }, { CurveEq::HighShelf, 5000.0, 6.0, 0.7 } },
        { { CurveEq::HighPass, 200.0, 0.0, 0.7 }, { CurveEq::Peak, 2500.0, -18.0, 4.0 }, { CurveEq::LowPass, 8000.0, 0.0, 0.7 } },
        { { CurveEq::ResoLow, 1500.0, 0.0, 3.0 } },
    };

    for (size_t s = 0; s < setups.size(); ++s)
    {
        EqRig rig;
        auto& eq = rig.eq;

        for (const auto& band : setups[s])
        {
            // addFilterBand appends and takes only frequency and gain, so type and Q follow
            // through the attributes of the last band. For the third band the base is (3 - 1) * 5
            // = 10.
            eq.addFilterBand (band.frequency, band.gainDb);
            const auto base = (eq.getNumFilterBands() - 1) * CurveEq::BandOffset;
            eq.setAttribute (base + CurveEq::Type, (float) band.type, juce::dontSendNotification);
            eq.setAttribute (base + CurveEq::Q, (float) band.q, juce::dontSendNotification);
        }

        for (double f : { 60.0, 200.0, 1000.0, 2500.0, 6000.0, 12000.0 })
        {
            // Only the second half is measured. The first 8192 samples, about 186 ms, let the 15
            // ms ramps finish and the rest of the previous frequency die away, since one EQ runs
            // through all six frequencies.
            auto b = stereoSine (f, eqRate, 16384);
            processInBlocks (eq, b, 512);

            auto expected = 1.0;

            // The bands run in series, so their magnitudes multiply.
            for (int i = 0; i < eq.getNumFilterBands(); ++i)
                expected *= eqMagnitude (eq.getCoefficients (i), f, eqRate);

            // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt (2), about 0.354, so the quotient
            // is the gain of the EQ. In dB the tolerance of 0.1 is equally strict for a boost and
            // a deep cut.
            const auto measured = eqRms (b, 0, 8192) / (0.5 / std::sqrt (2.0));
            EXPECT_NEAR (juce::Decibels::gainToDecibels (measured), juce::Decibels::gainToDecibels (expected), 0.1)
                << "setup " << s << " at " << f << " Hz";
            EXPECT_EQ (b.getSample (0, 10000), b.getSample (1, 10000));
        }
    }
}

TEST (CurveEq, DisabledBandIsSkippedButKeepsAndSavesItsValues)
{
    EqRig rig;
    auto& eq = rig.eq;
    eq.addFilterBand (1000.0, 12.0);
    eq.setAttribute (CurveEq::Enabled, 0.0f, juce::dontSendNotification);

    auto b = stereoSine (1000.0, eqRate, 4096);
    const auto original = b;
    processInBlocks (eq, b, 512);

    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (b.getSample (0, i), original.getSample (0, i));

    const auto state = eq.exportAsValueTree();
    EXPECT_EQ ((int) state["NumFilters"], 1);
    // The properties are named after the flat attribute index: Band0 is the gain, Band1 the
    // frequency, Band3 the switch, Band4 the type. Band5 would already belong to a second band.
    EXPECT_NEAR ((double) state["Band0"], 12.0, 1.0e-4);
    EXPECT_EQ ((double) state["Band1"], 1000.0);
    EXPECT_EQ ((double) state["Band3"], 0.0);
    EXPECT_EQ ((double) state["Band4"], 4.0);
    EXPECT_FALSE (state.hasProperty ("Band5"));
    EXPECT_FALSE ((bool) state["FFTEnabled"]);
}

TEST (CurveEq, RemovingBandsMovesLaterOnesDownAndSendsTheChangeMessage)
{
    EqRig rig;
    auto& eq = rig.eq;

    struct Counter : public SafeChangeListener
    {
        void changeListenerCallback (SafeChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;

    eq.addChangeListener (&counter);

    for (double f : { 100.0, 1000.0, 10000.0 })
        eq.addFilterBand (f, 3.0);

    // The change message arrives through the message loop, so the count means something only after
    // pumping. At least one message is asked for, not one per band.
    pumpMessages();
    const auto afterAdding = counter.count;
    EXPECT_GE (afterAdding, 1);

    // The remaining bands close up: 1000 Hz moves from index 6 to 1 and 10000 Hz from 11 to 6. An
    // attribute index kept across a removal addresses another band.
    eq.removeFilterBand (0);
    ASSERT_EQ (eq.getNumFilterBands(), 2);
    EXPECT_EQ (eq.getAttribute (CurveEq::Freq), 1000.0f);
    EXPECT_EQ (eq.getAttribute (CurveEq::BandOffset + CurveEq::Freq), 10000.0f);
    EXPECT_EQ (eq.getAttribute (2 * CurveEq::BandOffset + CurveEq::Freq), 0.0f);

    pumpMessages();
    EXPECT_GT (counter.count, afterAdding);

    // An index outside the list changes nothing but still tells.
    const auto beforeOutside = counter.count;
    eq.removeFilterBand (7);
    eq.removeFilterBand (-1);
    pumpMessages();
    EXPECT_EQ (eq.getNumFilterBands(), 2);
    EXPECT_GT (counter.count, beforeOutside);

    eq.removeAllBands();
    EXPECT_EQ (eq.getNumFilterBands(), 0);
    // counter is declared after rig and destroyed before it, so it has to leave the listener list
    // while it still exists.
    eq.removeChangeListener (&counter);
}

TEST (CurveEq, RestoreBuildsTheStoredBands)
{
    struct Case
    {
        const char* name;
        juce::var numFilters;
        int expectedBands;
    };

    // A void var means that the property is not written at all. Text without digits converts to 0,
    // a negative count gives no bands, and a huge one stops at maxRestoredBands.
    const Case cases[] = {
        { "two without values", 2, 2 },
        { "missing", juce::var(), 0 },
        { "negative", -4, 0 },
        { "not a number", "abc", 0 },
        { "absurdly many", 1.0e9, CurveEq::maxRestoredBands },
    };

    for (const auto& c : cases)
    {
        EqRig rig;
        // This band must be gone afterwards: a restore replaces the list, as the cases that expect
        // 0 bands show.
        rig.eq.addFilterBand (500.0, 3.0);

        juce::ValueTree state ("Processor");
        state.setProperty ("Type", "CurveEq", nullptr);
        state.setProperty ("ID", "eq", nullptr);

        if (! c.numFilters.isVoid())
            state.setProperty ("NumFilters", c.numFilters, nullptr);

        rig.eq.restoreFromValueTree (state);
        ASSERT_EQ (rig.eq.getNumFilterBands(), c.expectedBands) << c.name;
        EXPECT_FALSE (rig.eq.isSpectrumEnabled());

        // Missing band values end as a disabled low-pass at 20 Hz, 0 dB, Q 0.3.
        for (int band = 0; band < juce::jmin (2, c.expectedBands); ++band)
        {
            const auto base = band * CurveEq::BandOffset;
            EXPECT_EQ (rig.eq.getAttribute (base + CurveEq::Gain), 0.0f) << c.name;
            // The lower limits of the setters hold for restored values too, so frequency and Q do
            // not end at 0.
            EXPECT_EQ (rig.eq.getAttribute (base + CurveEq::Freq), 20.0f);
            EXPECT_NEAR (rig.eq.getAttribute (base + CurveEq::Q), 0.3f, 1.0e-6f);
            EXPECT_EQ (rig.eq.getAttribute (base + CurveEq::Enabled), 0.0f);
            EXPECT_EQ (rig.eq.getAttribute (base + CurveEq::Type), 0.0f);
        }
    }
}

TEST (CurveEq, ExportAndRestoreGiveBackTheSameBands)
{
    EqRig a;
    a.eq.addFilterBand (120.0, -6.0);
    a.eq.addFilterBand (3000.0, 4.5);
    a.eq.setAttribute (CurveEq::BandOffset + CurveEq::Type, (float) CurveEq::HighShelf, juce::dontSendNotification);
    a.eq.setAttribute (CurveEq::Q, 2.5f, juce::dontSendNotification);
    a.eq.setAttribute (CurveEq::BandOffset + CurveEq::Enabled, 0.0f, juce::dontSendNotification);
    a.eq.enableSpectrumAnalyser (true);

    const auto state = a.eq.exportAsValueTree();
    EXPECT_TRUE ((bool) state["FFTEnabled"]);
    EXPECT_TRUE (state.getChildWithName ("RoutingMatrix").isValid());

    EqRig b;
    b.eq.restoreFromValueTree (state);
    ASSERT_EQ (b.eq.getNumFilterBands(), 2);
    EXPECT_TRUE (b.eq.isSpectrumEnabled());

    for (int i = 0; i < 2 * CurveEq::BandOffset; ++i)
        EXPECT_EQ (b.eq.getAttribute (i), a.eq.getAttribute (i)) << i;

    EXPECT_TRUE (b.eq.exportAsValueTree().isEquivalentTo (state));
}

TEST (CurveEq, SpectrumGetsTheEqualisedSignalEvenWithoutBands)
{
    EqRig rig;
    auto* display = rig.eq.getDisplayBuffer (0);
    rig.eq.enableSpectrumAnalyser (true);

    auto b = stereoSine (440.0, eqRate, 1024);
    processInBlocks (rig.eq, b, 256);
    EXPECT_GT (display->getNumAvailable(), 0);
    EXPECT_EQ (display->getSamplerate(), eqRate);

    // Off again: nothing more reaches it.
    juce::AudioBuffer<float> copy;
    // Reading empties the buffer, which the check for 0 below relies on.
    display->read (copy);
    rig.eq.enableSpectrumAnalyser (false);
    processInBlocks (rig.eq, b, 256);
    EXPECT_EQ (display->getNumAvailable(), 0);
}

TEST (CurveEq, TypeChangeClearsTheChannelStateAtTheNextBlock)
{
    EqRig rig;
    auto& eq = rig.eq;
    eq.addFilterBand (1000.0, 12.0);

    auto b = stereoSine (1000.0, eqRate, 1024);
    processInBlocks (eq, b, 512);

    auto& section = eq.getFilterBand (0)->filter.getSubType().channelFilters[0];
    EXPECT_NE (section.z1, 0.0f);

    eq.setAttribute (CurveEq::Type, (float) CurveEq::LowShelf, juce::dontSendNotification);
    // The setter only stored it; the block applies it.
    EXPECT_NE (section.z1, 0.0f);

    // A block without samples is enough to apply the stored type. As no audio runs through the
    // filter afterwards, the cleared state can still be read.
    juce::AudioBuffer<float> empty (2, 0);
    eq.applyEffect (empty, 0, 0);
    EXPECT_EQ (section.z1, 0.0f);
    EXPECT_EQ (section.z2, 0.0f);
}

TEST (CurveEq, ProcessingNeverTouchesTheHeap)
{
    EqRig rig;

    for (int i = 0; i < 5; ++i)
        rig.eq.addFilterBand (100.0 * (i + 1), 3.0);

    rig.eq.enableSpectrumAnalyser (true);
    auto b = stereoSine (440.0, eqRate, 4096);
    processInBlocks (rig.eq, b, 512);

    // Counting starts after one warm-up run and covers the two setters and the block that applies
    // them. That block is eight times the 512 samples given to prepareToPlay.
    ScopedAllocationCounter counter;
    rig.eq.setAttribute (CurveEq::Freq, 900.0f, juce::dontSendNotification);
    rig.eq.setAttribute (CurveEq::Type, 2.0f, juce::dontSendNotification);
    rig.eq.applyEffect (b, 0, 4096);
    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}

TEST (CurveEq, SettersDuringProcessingOnAnotherThread)
{
    EqRig rig;

    for (int i = 0; i < 3; ++i)
        rig.eq.addFilterBand (300.0 * (i + 1), 3.0);

    std::atomic<bool> stop { false };

    std::thread audio ([&]
    {
        auto b = stereoSine (440.0, eqRate, 256);

        while (! stop.load())
        {
            // The lock is held for one block at a time, which leaves the other thread its turns in
            // between. The calls in the loop below take no lock of their own here.
            LockHelpers::ScopedLockByType sl (&rig.mc, LockHelpers::Type::AudioLock);
            rig.eq.applyEffect (b, 0, 256);
        }
    });

    for (int i = 0; i < 2000; ++i)
    {
        // 3, 5 and 7 share no divisor, so 105 rounds bring each combination of band, slot and
        // value once. For i = 8 this writes 300 to slot 3 of band 2, which is index 13.
        const auto band = i % 3;
        rig.eq.setAttribute (band * CurveEq::BandOffset + (i % 5), (float) (i % 7) * 300.0f, juce::dontSendNotification);

        if (i % 500 == 0)
        {
            // The new band lands at index 3 and is the one removed again, so the count is still 3
            // at the end.
            rig.eq.addFilterBand (1000.0, 1.0);
            rig.eq.removeFilterBand (3);
        }
    }

    stop = true;
    audio.join();
    EXPECT_EQ (rig.eq.getNumFilterBands(), 3);
}

TEST (CurveEq, ReadersOnAnotherThreadNeverMeetADeletedBand)
{
    EqRig rig;

    for (int i = 0; i < 4; ++i)
        rig.eq.addFilterBand (200.0 * (i + 1), 2.0);

    std::atomic<bool> stop { false };
    std::atomic<int> numReads { 0 };

    // A script or a preset save reading the bands while the user deletes them.
    std::thread reader ([&]
    {
        while (! stop.load())
        {
            // At most four bands exist, so asking for eight also reads past the end of the list.
            for (int i = 0; i < 8 * CurveEq::BandOffset; ++i)
                EXPECT_TRUE (std::isfinite (rig.eq.getAttribute (i)));

            const auto saved = rig.eq.exportAsValueTree();
            // Count and values of one export must come from the same moment: with four bands
            // Band19 must exist and Band20 must not. With no bands the first name would be Band-1,
            // hence the exception.
            const int numSaved = saved.getProperty ("NumFilters");
            EXPECT_TRUE (saved.hasProperty ("Band" + juce::String (numSaved * CurveEq::BandOffset - 1)) || numSaved == 0);
            EXPECT_FALSE (saved.hasProperty ("Band" + juce::String (numSaved * CurveEq::BandOffset)));

            for (int b = 0; b < 8; ++b)
                EXPECT_TRUE (std::isfinite (rig.eq.getCoefficients (b)[0]));

            numReads.fetch_add (1);
        }
    });

    // Waits for one full round, so that the removals really meet a running reader.
    while (numReads.load() == 0)
        std::this_thread::yield();

    for (int i = 0; i < 300; ++i)
    {
        rig.eq.removeFilterBand (i % 4);
        rig.eq.addFilterBand (500.0 + i, 1.0);

        if (i % 50 == 0)
        {
            rig.eq.removeAllBands();

            for (int k = 0; k < 4; ++k)
                rig.eq.addFilterBand (300.0 * (k + 1), -3.0);
        }
    }

    // Reads also after the last change.
    const auto readsBefore = numReads.load();

    // The round under way when readsBefore was taken may have begun before the last change. The
    // one after it cannot have, so two more rounds guarantee a complete read of the final list.
    while (numReads.load() < readsBefore + 2)
        std::this_thread::yield();

    stop = true;
    reader.join();
    EXPECT_EQ (rig.eq.getNumFilterBands(), 4);
}

TEST (CurveEq, CatalogueBuildsItAndAnEffectSlotCanHoldIt)
{
    MainController mc;
    const auto* entry = ModuleCatalogue::findEntry ("CurveEq");
    ASSERT_NE (entry, nullptr);
    ASSERT_NE (entry->create, nullptr);

    ModuleCatalogue::CreationContext c;
    c.mainController = &mc;
    c.id = "eq";
    // The unique_ptr takes ownership of the new processor; mc is declared earlier and outlives it.
    std::unique_ptr<Processor> p (entry->create (c));
    ASSERT_NE (dynamic_cast<CurveEq*> (p.get()), nullptr);
    EXPECT_EQ (p->getDescription(), "A parametric EQ with a variable amount of filter bands.");
}
