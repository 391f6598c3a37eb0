/*
 * Drives whole host blocks through a RootStandIn and checks what its debug logger counts and
 * writes. Callbacks are counted only after the log file is opened, and records are read back
 * through a hand-run timer callback, so each test opens the log first and reads the text last.
 */
#include "tests/core/audio/AudioRoadHelpers.h"
#include "tests/core/debug/LoggerTestSupport.h"

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;

namespace
{
// Runs the logger's timer callback on the test thread, so the records are in the text without
// waiting for a timer.
juce::String writtenRecords (DebugLogger& logger)
{
    logger.timerCallback();
    return readLog (logger);
}
} // namespace

TEST (AudioRoadDebugSteps, EachChunkCountsAndRecordsChangedAudioSettingsWhileLogging)
{
    TemporaryHome home;
    RootStandIn mc;
    mc.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> b (2, 256);
    juce::MidiBuffer midi;

    // Nothing is counted while the log is closed.
    mc.processBlockCommon (b, midi);
    EXPECT_EQ (mc.getDebugLogger().getCallbackIndex(), 0);

    auto& logger = mc.getDebugLogger();
    ASSERT_TRUE (logger.openLogFile().wasOk());

    mc.processBlockCommon (b, midi);
    mc.processBlockCommon (b, midi);
    EXPECT_EQ (logger.getCallbackIndex(), 2);

    // A host block of 600 samples is two chunks: two counts, and the block
    // size is the one of the chunk before.
    juce::AudioBuffer<float> longBlock (2, 600);
    mc.processBlockCommon (longBlock, midi);
    EXPECT_EQ (logger.getCallbackIndex(), 4);

    const auto text = writtenRecords (logger);
    EXPECT_TRUE (text.contains ("### SampleRateChange\n"));
    EXPECT_TRUE (text.contains ("- Old: **-1**  \n- New: **48000**  \n"));
    EXPECT_TRUE (text.contains ("### BufferSizeChange\n"));
    EXPECT_TRUE (text.contains ("- Old: **256**  \n- New: **512**  \n"));
    EXPECT_FALSE (text.contains ("PriorityInversion"));
    // One call before the log opened, two short blocks and two chunks of the long one: 1 + 2 + 2 =
    // 5. Rendering does not depend on the log.
    EXPECT_EQ (mc.numCalls, 5);
}

TEST (AudioRoadDebugSteps, AnAudioLockHeldElsewhereIsRecordedAsPriorityInversion)
{
    TemporaryHome home;
    RootStandIn mc;
    mc.prepareToPlay (44100.0, 128);
    ASSERT_TRUE (mc.getDebugLogger().openLogFile().wasOk());

    juce::AudioBuffer<float> b (2, 128);
    juce::MidiBuffer midi;
    mc.processBlockCommon (b, midi);

    {
        const test::LockHeldElsewhere busy (mc.getAudioLock());
        fill (b, 1.0f);
        mc.processBlockCommon (b, midi);
    }

    EXPECT_EQ (b.getMagnitude (0, 128), 0.0f); // the chunk went silent
    EXPECT_EQ (mc.numCalls, 1);

    const auto text = writtenRecords (mc.getDebugLogger());
    // First and last index agree when the heading occurs once, but also when it is absent (-1 both
    // times), so the next check is needed too.
    EXPECT_EQ (text.indexOf ("### PriorityInversion"), text.lastIndexOf ("### PriorityInversion"));
    EXPECT_TRUE (text.contains ("### PriorityInversion"));
}
