#include "core/debug/AutoSaver.h"

namespace taiv
{

int AutoSaver::getIntervalMilliseconds (const juce::var& intervalMinutes)
{
    const int minutes = (int) intervalMinutes;
    return juce::isPositiveAndNotGreaterThan (minutes - 1, 29) ? minutes * 60000 : 300000;
}

void AutoSaver::updateFromSettings (bool enabled, const juce::var& intervalMinutes)
{
    if (enabled)
        startTimer (getIntervalMilliseconds (intervalMinutes));
    else
        stopTimer();
}

} // namespace taiv
