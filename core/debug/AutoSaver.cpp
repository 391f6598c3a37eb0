/*
 * Starts or stops the timer from the two settings, restarting a running one with the new interval.
 */
#include "core/debug/AutoSaver.h"

#include "core/ids/SettingIds.h"

namespace taiv
{

int AutoSaver::getIntervalMilliseconds (const juce::var& intervalMinutes)
{
    // 5 minutes give 300000 ms.
    return SettingTables::getAutosaveIntervalMinutes (intervalMinutes) * 60000;
}

void AutoSaver::updateFromSettings (bool enabled, const juce::var& intervalMinutes)
{
    if (enabled)
        startTimer (getIntervalMilliseconds (intervalMinutes));
    else
        stopTimer();
}

} // namespace taiv
