#include "core/debug/AutoSaver.h"

#include <gtest/gtest.h>

TEST (AutoSaver, IntervalFromTheSettings)
{
    const std::pair<juce::var, int> cases[] = {
        { 0, 300000 }, { 45, 300000 }, { 10, 600000 }, { 1, 60000 }, { 30, 1800000 }, { "7", 420000 },
    };

    for (auto& c : cases)
        EXPECT_EQ (taiv::AutoSaver::getIntervalMilliseconds (c.first), c.second) << c.first.toString();

    taiv::AutoSaver saver (nullptr);
    saver.updateFromSettings (true, 10);
    EXPECT_TRUE (saver.isTimerRunning());
    EXPECT_EQ (saver.getTimerInterval(), 600000);
    saver.updateFromSettings (false, 10);
    EXPECT_FALSE (saver.isTimerRunning());
}
