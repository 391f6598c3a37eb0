/*
 * Tests a convolution reverb from its attributes and saved state through to the sound it makes and
 * the way it rebuilds its engine. Impulses enter through the effect's audio file, and
 * getNumRebuilds shows when a change took effect: at once, when the message loop is pumped, or at
 * a timer tick if the change was asked for on another thread. The tests therefore depend on the
 * order of preparing, setting, pumping and counting. Sound is checked with a two-sample impulse
 * whose result can be worked out by hand, and the final tests cover heap use and hosting in an
 * effect slot.
 */
#include "EffectTestHelpers.h"

#include "modules/effects/ConvolutionEffect.h"
#include "modules/effects/SlotFX.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/TestSignals.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <thread>

using namespace taiv;
using namespace taiv::test;

namespace
{
// Puts the listed samples into the effect's audio file as a mono impulse. On a prepared effect
// this also sets off a rebuild before the call returns, so callers have to expect the count to go
// up.
void loadImpulse (ConvolutionEffect& fx, std::initializer_list<float> samples, double rate = 44100.0)
{
    juce::AudioBuffer<float> b (1, (int) samples.size());
    int i = 0;

    for (auto s : samples)
        b.setSample (0, i++, s);

    fx.getAudioFile (0)->loadBuffer (b, rate);
}

} // namespace

TEST (ConvolutionEffect, IdentityAttributesAndDefaults)
{
    MainController mc;
    ConvolutionEffect fx (&mc, "conv");

    EXPECT_EQ (fx.getType().toString(), "Convolution");
    EXPECT_EQ (fx.getName(), "Convolution Reverb");
    EXPECT_EQ (fx.getDescription(), "A convolution reverb effect.");
    EXPECT_TRUE (fx.hasTail());
    EXPECT_EQ (fx.getNumChildProcessors(), 0);
    EXPECT_NE (fx.getAudioFile (0), nullptr);

    expectAttributes (fx, { { "DryGain", -100, -100 }, { "WetGain", 0, 0 }, { "Latency", 0, 0 }, { "ImpulseLength", 1, 1 },
                            { "ProcessInput", 1, 1 }, { "UseBackgroundThread", 0, 0 }, { "Predelay", 0, 0 },
                            { "HiCut", 20000, 20000 }, { "Damping", 0, 0 }, { "FFTType", 0, 0 } });

    // Ten attributes use indices 0 to 9, so 10 is the first one outside. Such an index reads as 1,
    // and writing 5 to it is ignored.
    EXPECT_EQ (fx.getAttribute (10), 1.0f);
    EXPECT_EQ (fx.getDefaultValue (12), 1.0f);
    fx.setAttribute (10, 5.0f, juce::dontSendNotification);
    EXPECT_EQ (fx.getAttribute (10), 1.0f);
}

TEST (ConvolutionEffect, SettingAttributes)
{
    // One value to set and what the attribute must report afterwards, which differs wherever the
    // effect limits, cuts or switches the value.
    struct Case
    {
        int index;
        float value, reported;
    };

    // Gains stop at -100, so -140 reads as -100. Latency 3.7 and FFTType 2.9 lose their fraction,
    // FFTType 5 falls back to 0, and ProcessInput switches on from 0.5 upwards.
    const Case cases[] = {
        { ConvolutionEffect::DryGain, -6.0f, -6.0f },   { ConvolutionEffect::DryGain, -100.0f, -100.0f },
        { ConvolutionEffect::DryGain, -140.0f, -100.0f }, { ConvolutionEffect::WetGain, -12.0f, -12.0f },
        { ConvolutionEffect::Latency, 3.7f, 3.0f },     { ConvolutionEffect::ImpulseLength, 5.0f, 1.0f },
        { ConvolutionEffect::ProcessInput, 0.4f, 0.0f }, { ConvolutionEffect::ProcessInput, 0.5f, 1.0f },
        { ConvolutionEffect::Predelay, 250.0f, 250.0f }, { ConvolutionEffect::HiCut, 1000.0f, 1000.0f },
        { ConvolutionEffect::Damping, -100.0f, -100.0f }, { ConvolutionEffect::Damping, -6.0f, -6.0f },
        { ConvolutionEffect::FFTType, 2.9f, 2.0f },     { ConvolutionEffect::FFTType, 5.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        // A new effect for each case keeps one setting from influencing the next.
        MainController mc;
        ConvolutionEffect fx (&mc, "conv");
        fx.setAttribute (c.index, c.value, juce::dontSendNotification);
        EXPECT_NEAR (fx.getAttribute (c.index), c.reported, 1.0e-4f) << fx.getAttributeId (c.index).toString() << " " << c.value;
    }

    MainController mc;
    ConvolutionEffect fx (&mc, "conv");
    fx.setAttribute (ConvolutionEffect::DryGain, -100.0f, juce::dontSendNotification);
    // -100 dB counts as silence. Plain conversion would give 0.00001 and let a trace of the dry
    // signal through.
    EXPECT_EQ (fx.getDryGain(), 0.0f);

    // Non-finite values change nothing.
    for (int i = 0; i < ConvolutionEffect::numParameters; ++i)
    {
        const auto before = fx.getAttribute (i);
        fx.setAttribute (i, std::numeric_limits<float>::quiet_NaN(), juce::dontSendNotification);
        fx.setAttribute (i, std::numeric_limits<float>::infinity(), juce::dontSendNotification);
        // Compared exactly, and for each attribute, since a single NaN accepted here could spread
        // through all later output.
        EXPECT_EQ (fx.getAttribute (i), before) << i;
    }
}

TEST (ConvolutionEffect, StateRoundTripAndMissingProperties)
{
    MainController mc;
    ConvolutionEffect fx (&mc, "conv");
    fx.setAttribute (ConvolutionEffect::DryGain, -6.0f, juce::dontSendNotification);
    fx.setAttribute (ConvolutionEffect::WetGain, -3.0f, juce::dontSendNotification);
    fx.setAttribute (ConvolutionEffect::Predelay, 40.0f, juce::dontSendNotification);
    fx.setAttribute (ConvolutionEffect::HiCut, 5000.0f, juce::dontSendNotification);
    fx.setAttribute (ConvolutionEffect::Damping, -12.0f, juce::dontSendNotification);
    fx.setAttribute (ConvolutionEffect::FFTType, 3.0f, juce::dontSendNotification);

    const auto state = fx.exportAsValueTree();

    // The audio file's own properties, from FileName to loopEnd, are stored in the same tree as
    // the ten attributes.
    for (auto* id : { "DryGain", "WetGain", "Latency", "ImpulseLength", "ProcessInput", "UseBackgroundThread", "Predelay",
                      "HiCut", "Damping", "FFTType", "FileName", "min", "max", "loopStart", "loopEnd" })
        EXPECT_TRUE (state.hasProperty (id)) << id;

    ConvolutionEffect copy (&mc, "conv");
    copy.restoreFromValueTree (state);

    for (int i = 0; i < ConvolutionEffect::numParameters; ++i)
        EXPECT_NEAR (copy.getAttribute (i), fx.getAttribute (i), 1.0e-4f) << i;

    // A bare state: processing off, both gains 0 dB, the rest at their defaults.
    auto bare = fx.exportAsValueTree();

    // Only the ten attributes are removed; the audio file's properties stay, so the restore below
    // still finds those.
    for (auto* id : { "DryGain", "WetGain", "Latency", "ImpulseLength", "ProcessInput", "UseBackgroundThread", "Predelay",
                      "HiCut", "Damping", "FFTType" })
        bare.removeProperty (id, nullptr);

    ConvolutionEffect restored (&mc, "conv");
    restored.restoreFromValueTree (bare);
    // This is not the state of a new effect, where ProcessInput is 1 and DryGain is -100.
    EXPECT_EQ (restored.getAttribute (ConvolutionEffect::ProcessInput), 0.0f);
    EXPECT_FALSE (restored.isProcessingEnabled());
    EXPECT_EQ (restored.getAttribute (ConvolutionEffect::DryGain), 0.0f);
    EXPECT_EQ (restored.getAttribute (ConvolutionEffect::WetGain), 0.0f);
    EXPECT_EQ (restored.getAttribute (ConvolutionEffect::Damping), 0.0f);
    EXPECT_EQ (restored.getAttribute (ConvolutionEffect::Predelay), 0.0f);
    // HiCut is an exception to reading as zero: a cutoff of 0 would leave nothing of the impulse,
    // so a missing value means 20000.
    EXPECT_EQ (restored.getAttribute (ConvolutionEffect::HiCut), 20000.0f);
    EXPECT_EQ (restored.getAttribute (ConvolutionEffect::FFTType), 0.0f);
}

TEST (ConvolutionEffect, ConvolvesItsAudioFileAndRebuildsOnLoad)
{
    MainController mc;
    ConvolutionEffect fx (&mc, "conv");
    fx.prepareToPlay (44100.0, 256);
    // Preparing rebuilds as well, so the test counts from here and not from zero.
    const auto rebuildsAfterPrepare = fx.getNumRebuilds();

    // Loading while prepared rebuilds at once, on the loading thread.
    loadImpulse (fx, { 0.0f, 1.0f });
    EXPECT_EQ (fx.getNumRebuilds(), rebuildsAfterPrepare + 1);
    // Drops what the engine still holds, so that the first output sample depends on no earlier
    // input.
    fx.clearTail();

    const auto in = taiv::test::noiseBuffer (2, 1024, 1);
    // The impulse { 0, 1 } is a delay of one sample, and the wet path halves the level at 0 dB.
    // Output sample i is therefore half of input sample i - 1, and the comparison starts at 1
    // because sample 0 has no predecessor in the buffer.
    auto out = in;
    processInBlocks (fx, out, 256);

    for (int c = 0; c < 2; ++c)
        for (int i = 1; i < 1024; ++i)
            ASSERT_NEAR (out.getSample (c, i), 0.5f * in.getSample (c, i - 1), 1.0e-5f) << i;

    // With the dry gain at 0 dB the input is added.
    fx.setAttribute (ConvolutionEffect::DryGain, 0.0f, juce::dontSendNotification);
    fx.clearTail();
    // Processing happened in place, so out has to be filled with the input again before the second
    // run.
    out = in;
    processInBlocks (fx, out, 256);
    // Sample 500 is the input at 500 plus half the input at 499. It lies in the second block of
    // 256, away from the start of the run.
    EXPECT_NEAR (out.getSample (0, 500), in.getSample (0, 500) + 0.5f * in.getSample (0, 499), 1.0e-5f);
}

TEST (ConvolutionEffect, SeveralRebuildTriggersGiveOneRebuild)
{
    MainController mc;
    ConvolutionEffect fx (&mc, "conv");

    // Not prepared: nothing is posted.
    fx.setAttribute (ConvolutionEffect::HiCut, 3000.0f, juce::dontSendNotification);
    // Pumping gives a wrongly posted rebuild the chance to run; without it the count of 0 would
    // prove nothing.
    pumpMessages();
    EXPECT_EQ (fx.getNumRebuilds(), 0);

    fx.prepareToPlay (44100.0, 256);
    EXPECT_EQ (fx.getNumRebuilds(), 1);

    fx.setAttribute (ConvolutionEffect::HiCut, 2000.0f, juce::dontSendNotification);
    fx.setAttribute (ConvolutionEffect::Damping, -6.0f, juce::dontSendNotification);
    fx.setAttribute (ConvolutionEffect::Latency, 4.0f, juce::dontSendNotification);
    fx.setAttribute (ConvolutionEffect::ImpulseLength, 4.0f, juce::dontSendNotification);
    // Four changes have been made and the count has not moved, because they only ask for a
    // rebuild. Pumping then answers all four with one, taking it from 1 to 2.
    EXPECT_EQ (fx.getNumRebuilds(), 1);
    pumpMessages();
    EXPECT_EQ (fx.getNumRebuilds(), 2);

    // FFTType rebuilds on the calling thread.
    fx.setAttribute (ConvolutionEffect::FFTType, 1.0f, juce::dontSendNotification);
    // Checked without pumping, which is how the test tells this direct rebuild from a posted one.
    EXPECT_EQ (fx.getNumRebuilds(), 3);
}

// A MIDI-learned or modulated value reaches the setters on the audio thread;
// what it asks of the message thread takes no message there.
TEST (ConvolutionEffect, ARebuildOrThreadSwitchAskedOnTheAudioThreadTakesNoHeapAndRunsAtTheNextTick)
{
    MainController mc;
    ConvolutionEffect fx (&mc, "conv");
    fx.prepareToPlay (44100.0, 256);
    // Clears whatever preparing may have left in the queue, so the baseline below cannot shift by
    // itself.
    pumpMessages();
    const auto rebuildsBefore = fx.getNumRebuilds();

    // Starts at 1 so that the check for 0 fails unless the thread really stored its count.
    size_t heapCalls = 1;
    std::thread audio ([&]
    {
        // Created inside the thread, so the memory needed to start the thread itself is not
        // counted.
        ScopedAllocationCounter counter;
        fx.setAttribute (ConvolutionEffect::HiCut, 2000.0f, juce::dontSendNotification);
        fx.setAttribute (ConvolutionEffect::Damping, -6.0f, juce::dontSendNotification);
        fx.setAttribute (ConvolutionEffect::UseBackgroundThread, 1.0f, juce::dontSendNotification);
        heapCalls = counter.getNumHeapCalls();
    });
    // After the join heapCalls can be read without a race, and all three requests have been made.
    audio.join();

    EXPECT_EQ (heapCalls, 0u);
    // The setters have returned but left only requests behind; the rebuild itself is still to
    // come.
    EXPECT_EQ (fx.getNumRebuilds(), rebuildsBefore);

    {
        // The loop below ends only when the count changes, so the watchdog keeps a lost request
        // from hanging the whole test run.
        const taiv::test::Watchdog watchdog ("the rebuild at the timer's tick", 120);

        while (fx.getNumRebuilds() == rebuildsBefore)
            fireDueTimers();
    }

    EXPECT_EQ (fx.getNumRebuilds(), rebuildsBefore + 1) << "two wishes before the tick give one rebuild";
    EXPECT_EQ (fx.getAttribute (ConvolutionEffect::UseBackgroundThread), 1.0f);
}

TEST (ConvolutionEffect, BackgroundThreadOptionWaitsForTheEndOfOfflineRendering)
{
    MainController mc;
    ConvolutionEffect fx (&mc, "conv");
    fx.prepareToPlay (44100.0, 256);

    fx.nonRealtimeModeChanged (true);
    fx.setAttribute (ConvolutionEffect::UseBackgroundThread, 1.0f, juce::dontSendNotification);
    // The attribute reports what is in use, not what was asked for, so it stays 0 while offline
    // rendering lasts. The request is remembered and applied when that mode ends.
    EXPECT_EQ (fx.getAttribute (ConvolutionEffect::UseBackgroundThread), 0.0f);

    fx.nonRealtimeModeChanged (false);
    EXPECT_EQ (fx.getAttribute (ConvolutionEffect::UseBackgroundThread), 1.0f);

    fx.setAttribute (ConvolutionEffect::UseBackgroundThread, 0.0f, juce::dontSendNotification);
    EXPECT_EQ (fx.getAttribute (ConvolutionEffect::UseBackgroundThread), 0.0f);
}

TEST (ConvolutionEffect, ApplyingTheEffectNeverTouchesTheHeap)
{
    MainController mc;
    ConvolutionEffect fx (&mc, "conv");
    fx.prepareToPlay (44100.0, 256);

    // 30000 samples are about 117 blocks of 256, so the convolution has to carry its tail across
    // many calls.
    juce::AudioBuffer<float> ir (2, 30000);
    auto n = taiv::test::noiseBuffer (2, 30000, 3);
    ir.makeCopyOf (n);
    fx.getAudioFile (0)->loadBuffer (ir, 44100.0);
    fx.setAttribute (ConvolutionEffect::Predelay, 20.0f, juce::dontSendNotification);

    auto b = taiv::test::noiseBuffer (2, 256, 4);

    for (bool threaded : { false, true })
    {
        // The switch is made before counting starts, as changing the thread mode may allocate;
        // only processing has to do without the heap.
        fx.setAttribute (ConvolutionEffect::UseBackgroundThread, threaded ? 1.0f : 0.0f, juce::dontSendNotification);

        ScopedAllocationCounter counter;

        // 200 blocks make 51200 samples, more than the whole impulse. Input processing goes off at
        // block 50 and on again at 100, so both changes happen while heap calls are counted.
        for (int i = 0; i < 200; ++i)
        {
            if (i == 50)
                fx.setAttribute (ConvolutionEffect::ProcessInput, 0.0f, juce::dontSendNotification);

            if (i == 100)
                fx.setAttribute (ConvolutionEffect::ProcessInput, 1.0f, juce::dontSendNotification);

            fx.applyEffect (b, 0, 256);
        }

        EXPECT_EQ (counter.getNumHeapCalls(), 0u) << threaded;
    }
}

TEST (ConvolutionEffect, AnEffectSlotHoldsIt)
{
    MainController mc;

    {
        // The inner scope destroys the slot and its effect first. Messages they left behind are
        // then pumped while the controller still exists.
        SlotFX slot (&mc, "slot");
        slot.prepareToPlay (44100.0, 256);
        ASSERT_TRUE (slot.setEffect ("Convolution"));

        auto* fx = dynamic_cast<ConvolutionEffect*> (slot.getCurrentEffect());
        ASSERT_NE (fx, nullptr);
        // The effect's id is built from the slot's own id and the type name, joined by an
        // underscore.
        EXPECT_EQ (fx->getId(), "slot_Convolution");
        // The slot was prepared before it had this effect, so it must pass its settings on when
        // the effect is created; otherwise the block size of 256 would not be known here.
        EXPECT_TRUE (fx->isPrepared());
        EXPECT_EQ (fx->getLastBlockSize(), 256);
    }

    pumpMessages();
}
