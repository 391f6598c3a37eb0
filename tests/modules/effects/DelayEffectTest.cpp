/*
 * Checks a stereo delay whose times are either indices into a tempo table or milliseconds,
 * depending on the TempoSync attribute. The tests read the attributes back, ask for the resulting
 * delay in samples and send silence, sines or an impulse through the effect. A new time waits
 * while a crossfade is running, so several tests process silent blocks before they look at the
 * delay. The first block after a prepare passes unchanged, which the audio tests have to allow
 * for.
 */
#include "EffectTestHelpers.h"

#include "core/ids/TempoSyncer.h"
#include "modules/effects/DelayEffect.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace taiv;
using namespace taiv::test;

TEST (DelayEffect, AttributesFollowTheSyncSwitch)
{
    MainController mc;
    DelayEffect d (&mc, "delay");

    EXPECT_EQ (d.getType().toString(), "Delay");
    EXPECT_TRUE (d.hasTail());
    expectAttributes (d, { { "DelayTimeLeft", 6, 6 }, { "DelayTimeRight", 5, 5 }, { "FeedbackLeft", 0.3f, 0.3f },
                           { "FeedbackRight", 0.3f, 0.3f }, { "LowPassFreq", 20000, 20000 }, { "HiPassFreq", 40, 40 },
                           { "Mix", 0.5f, 0.5f }, { "TempoSync", 1, 1 } });
    EXPECT_EQ (d.getAttribute (8), 0.0f);

    // 0.5 still counts as off. The synced and the free times are kept apart: switching off shows
    // 300 and 250 ms, and switching on again brings back index 6.
    d.setAttribute (DelayEffect::TempoSync, 0.5f, juce::dontSendNotification);
    EXPECT_EQ (d.getAttribute (DelayEffect::TempoSync), 0.0f);
    EXPECT_EQ (d.getAttribute (DelayEffect::DelayTimeLeft), 300.0f);
    EXPECT_EQ (d.getAttribute (DelayEffect::DelayTimeRight), 250.0f);

    d.setAttribute (DelayEffect::TempoSync, 1.0f, juce::dontSendNotification);
    EXPECT_EQ (d.getAttribute (DelayEffect::DelayTimeLeft), 6.0f);
}

TEST (DelayEffect, DelayTimesInSamples)
{
    MainController mc;

    DelayEffect synced (&mc, "synced");
    synced.prepareToPlay (44100.0, 512);
    // A quarter note at 120 bpm lasts 0.5 s, which is 22050 samples at 44100 Hz.
    EXPECT_EQ (synced.getDelaySamples (1), 22050); // "1/4" at 120 bpm

    // An index beyond the table is read as milliseconds.
    synced.setAttribute (DelayEffect::DelayTimeLeft, 300.0f, juce::dontSendNotification);
    const auto index = (int) synced.getAttribute (DelayEffect::DelayTimeLeft);
    EXPECT_TRUE (juce::isPositiveAndBelow (index, 19));
    EXPECT_EQ (index, TempoSyncer::nearestTempoForMilliseconds (120.0, 300.0));

    DelayEffect free (&mc, "free");
    free.setAttribute (DelayEffect::TempoSync, 0.0f, juce::dontSendNotification);
    free.prepareToPlay (48000.0, 512);
    // 2000 ms at 48000 Hz would be 96000 samples, so the result ends at the length limit of the
    // delay line.
    free.setAttribute (DelayEffect::DelayTimeLeft, 2000.0f, juce::dontSendNotification);

    // The running crossfade holds the change back until a block has run.
    auto b = constantBuffer (0.0f, 0.0f, 4096);
    processInBlocks (free, b, 512);
    EXPECT_EQ (free.getDelaySamples (0), DelayEffect::maxDelaySamples);
}

TEST (DelayEffect, OutsideNumbersKeepTheTimeOrClamp)
{
    MainController mc;
    const float inf = std::numeric_limits<float>::infinity();

    // Synced: not a number keeps index 6; a huge value is read as milliseconds.
    struct SyncedCase { float value; int index; };
    // The expected indices show the limits used for the lookup: 1.0e30 acts like the largest int
    // in milliseconds, and a negative value like 0 ms.
    const SyncedCase synced[] = {
        { std::nanf (""), 6 }, { inf, 6 }, { -inf, 6 },
        { 1.0e30f, TempoSyncer::nearestTempoForMilliseconds (120.0, 2147483647.0) },
        { -1.0e30f, TempoSyncer::nearestTempoForMilliseconds (120.0, 0.0) },
    };

    for (const auto& c : synced)
    {
        DelayEffect d (&mc, "synced");
        d.prepareToPlay (44100.0, 512);
        d.setAttribute (DelayEffect::DelayTimeLeft, c.value, juce::dontSendNotification);
        EXPECT_EQ (d.getAttribute (DelayEffect::DelayTimeLeft), (float) c.index) << c.value;
    }

    // Free: not a number keeps 300 ms; the rest is clamped to the delay line.
    struct FreeCase { float value; float ms; int samples; };
    // 300 ms at 44100 Hz are 13230 samples. For finite values only the delay in samples is
    // clamped; the attribute reads back the number as it was set, even 1.0e30.
    const FreeCase free[] = {
        { std::nanf (""), 300.0f, 13230 }, { inf, 300.0f, 13230 }, { -inf, 300.0f, 13230 },
        { 1.0e30f, 1.0e30f, DelayEffect::maxDelaySamples }, { -1.0e30f, -1.0e30f, 0 },
    };

    for (const auto& c : free)
    {
        DelayEffect d (&mc, "free");
        d.setAttribute (DelayEffect::TempoSync, 0.0f, juce::dontSendNotification);
        d.prepareToPlay (44100.0, 512);
        d.setAttribute (DelayEffect::DelayTimeLeft, c.value, juce::dontSendNotification);
        EXPECT_EQ (d.getAttribute (DelayEffect::DelayTimeLeft), c.ms) << c.value;

        // Runs the crossfade to its end, because until then getDelaySamples may still give the
        // earlier time.
        auto b = constantBuffer (0.0f, 0.0f, 4096);
        processInBlocks (d, b, 512);
        EXPECT_EQ (d.getDelaySamples (0), c.samples) << c.value;
    }
}

TEST (DelayEffect, FirstBlockPassesThenEchoesWithFeedback)
{
    MainController mc;
    DelayEffect d (&mc, "delay");
    d.setAttribute (DelayEffect::TempoSync, 0.0f, juce::dontSendNotification);
    d.setAttribute (DelayEffect::DelayTimeLeft, 10.0f, juce::dontSendNotification);
    d.setAttribute (DelayEffect::DelayTimeRight, 10.0f, juce::dontSendNotification);
    d.setAttribute (DelayEffect::Mix, 1.0f, juce::dontSendNotification);
    d.setAttribute (DelayEffect::FeedbackLeft, 0.5f, juce::dontSendNotification);
    d.prepareToPlay (44100.0, 256);

    auto first = stereoSine (440.0, 44100.0, 256);
    const auto copy = first;
    // Mix is 1, so an effect already at work would not return the dry sine here.
    d.applyEffect (first, 0, 256);
    EXPECT_EQ (first.getSample (0, 100), copy.getSample (0, 100));

    // Let the crossfades to 441 samples finish in silence, then send an impulse.
    auto silence = constantBuffer (0.0f, 0.0f, 4096);
    processInBlocks (d, silence, 256);

    juce::AudioBuffer<float> b (2, 2048);
    b.clear();
    b.setSample (0, 0, 1.0f);
    b.setSample (1, 0, 1.0f);
    processInBlocks (d, b, 256);

    EXPECT_NEAR (b.getSample (0, 0), 0.0f, 1.0e-6f);  // fully wet
    EXPECT_NEAR (b.getSample (0, 441), 1.0f, 1.0e-6f);

    // What is fed back is last block's output at the same position: one block more per round.
    EXPECT_NEAR (b.getSample (0, 441 + 256 + 441), 0.5f, 1.0e-6f);
    // The echo at 441 sits at position 185 of the second block. It is fed back at position 185 of
    // the third, sample 697, and returns 441 samples later at 1138. The left side was set to 0.5,
    // the right one keeps its default of 0.3.
    EXPECT_NEAR (b.getSample (1, 441 + 256 + 441), 0.3f, 1.0e-6f);
}

TEST (DelayEffect, MixZeroLeavesTheInputAndClearTailSilences)
{
    MainController mc;
    DelayEffect d (&mc, "delay");
    d.setAttribute (DelayEffect::Mix, 0.0f, juce::dontSendNotification);
    d.prepareToPlay (44100.0, 256);

    auto b = stereoSine (440.0, 44100.0, 2048);
    const auto input = b;
    processInBlocks (d, b, 256);

    // A step of 97 is no divisor of 256, so the samples checked fall on changing positions within
    // the blocks.
    for (int i = 0; i < 2048; i += 97)
        EXPECT_FLOAT_EQ (b.getSample (0, i), input.getSample (0, i));

    d.clearTail();
    // Fully wet with silent input, so anything heard could come only from the delay line.
    d.setAttribute (DelayEffect::Mix, 1.0f, juce::dontSendNotification);
    auto after = constantBuffer (0.0f, 0.0f, 256);
    processInBlocks (d, after, 256);
    EXPECT_EQ (after.getMagnitude (0, 0, 256), 0.0f);
}

TEST (DelayEffect, LongerBlocksThanPreparedRunInPieces)
{
    MainController mc;
    DelayEffect d (&mc, "delay");
    d.prepareToPlay (44100.0, 64);

    auto b = stereoSine (440.0, 44100.0, 1000);

    ScopedAllocationCounter counter;
    // 1000 samples are far more than the 64 prepared for. The second call is there because the
    // first block after a prepare only passes through.
    d.applyEffect (b, 0, 1000);
    d.applyEffect (b, 0, 1000);
    EXPECT_EQ (counter.getNumHeapCalls(), 0u);

    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE (std::isfinite (b.getSample (0, i)));
}

TEST (DelayEffect, RestoreWithoutTempoSyncIsFree)
{
    MainController mc;
    DelayEffect d (&mc, "delay");
    auto state = d.exportAsValueTree();
    EXPECT_EQ ((float) state.getProperty ("DelayTimeLeft"), 6.0f);

    DelayEffect copy (&mc, "delay");
    copy.restoreFromValueTree (state);
    EXPECT_EQ (copy.getAttribute (DelayEffect::DelayTimeLeft), 6.0f);
    EXPECT_EQ (copy.getAttribute (DelayEffect::TempoSync), 1.0f);

    state.removeProperty ("TempoSync", nullptr);
    // copy was synced before this restore, so a missing property switches the sync off and does
    // not keep the current setting. The same stored 6 is then read as milliseconds.
    copy.restoreFromValueTree (state);
    EXPECT_EQ (copy.getAttribute (DelayEffect::TempoSync), 0.0f);
    EXPECT_EQ (copy.getAttribute (DelayEffect::DelayTimeLeft), 6.0f); // now 6 ms
}

TEST (DelayEffect, TempoChangesMoveSyncedTimes)
{
    MainController mc;
    DelayEffect d (&mc, "delay");
    d.prepareToPlay (44100.0, 512);

    // The crossfade the prepare started has played no sample: the time applies at once.
    d.tempoChanged (60.0);
    EXPECT_EQ (d.getDelaySamples (1), 44100);

    // The first block after a prepare is skipped; the second starts the fade.
    auto few = constantBuffer (0.0f, 0.0f, 16);
    processInBlocks (d, few, 8);
    d.tempoChanged (120.0);
    EXPECT_EQ (d.getDelaySamples (1), 44100); // pending behind the running crossfade

    // 8192 samples are enough for the running crossfade and the pending change to 120 bpm.
    auto b = constantBuffer (0.0f, 0.0f, 8192);
    processInBlocks (d, b, 512);
    EXPECT_EQ (d.getDelaySamples (1), 22050);

    d.tempoChanged (60.0);

    // A tempo change also updates the free time of a synced side. Switching off therefore shows
    // 1000 ms, a quarter note at 60 bpm, and not the default of 250.
    d.setAttribute (DelayEffect::TempoSync, 0.0f, juce::dontSendNotification);
    EXPECT_NEAR (d.getAttribute (DelayEffect::DelayTimeRight), 1000.0f, 1.0e-3f);
}
