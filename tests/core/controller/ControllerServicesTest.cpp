/*
 * Checks that preparing a controller for playback queues exactly one console message, at level 0,
 * with the sample rate and buffer size. Taking the message empties the queue, so the last count
 * shows whether the repeated call added another.
 */
#include "controller/MainController.h"
#include "core/threads/CodeHandler.h"

#include <gtest/gtest.h>

using taiv::MainController;

TEST (ControllerServices, NewBufferSpecificationsReachTheConsole)
{
    MainController mc;
    mc.prepareToPlay (48000.0, 512);

    juce::StringArray lines;
    mc.getCodeHandler().takePendingMessages ([&lines] (taiv::CodeHandler::ConsoleMessage& m)
    {
        lines.add (m.message);
        EXPECT_EQ (m.level, 0);
    });

    ASSERT_EQ (lines.size(), 1);
    EXPECT_EQ (lines[0], "New Buffer Specifications: Samplerate: 48000, Buffersize: 512");

    // Preparing again at the same rate and size writes nothing.
    mc.prepareToPlay (48000.0, 512);
    EXPECT_EQ (mc.getCodeHandler().getNumPendingMessages(), 0);
}
