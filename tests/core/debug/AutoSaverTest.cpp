/*
 * Checks how the auto-save setting, in minutes, becomes a timer interval, and that the timer runs
 * while saving is on and stops when it is off.
 */
#include "core/debug/AutoSaver.h"
#include "core/util/NumberText.h"

#include <gtest/gtest.h>

#include <limits>

TEST (AutoSaver, IntervalFromTheSettings)
{
    // Accepted minutes are multiplied by 60000, with fractions cut: 2.5 becomes 2 and gives
    // 120000. Zero, 45, negative, huge and non-finite values fall back to five minutes, 300000.
    const std::pair<juce::var, int> cases[] = {
        { 0, 300000 }, { 45, 300000 }, { 10, 600000 }, { 1, 60000 }, { 30, 1800000 }, { "7", 420000 },
        { std::numeric_limits<double>::quiet_NaN(), 300000 }, { std::numeric_limits<double>::infinity(), 300000 },
        { 1.0e300, 300000 }, { -2147483649.0, 300000 }, { 2147483648.0, 300000 }, { 2.5, 120000 },
    };

    for (auto& c : cases)
        EXPECT_EQ (taiv::AutoSaver::getIntervalMilliseconds (c.first), c.second) << taiv::numberText::toText (c.first);

    taiv::AutoSaver saver (nullptr);
    saver.updateFromSettings (true, 10);
    EXPECT_TRUE (saver.isTimerRunning());
    EXPECT_EQ (saver.getTimerInterval(), 600000);
    saver.updateFromSettings (false, 10);
    EXPECT_FALSE (saver.isTimerRunning());
}
