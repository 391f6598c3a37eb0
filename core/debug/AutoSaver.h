#pragma once

#include <juce_events/juce_events.h>

namespace taiv
{

class MainControllerBase;

/** The controller's auto-save timer, started and stopped by the "EnableAutosave" and
    "AutosaveInterval" settings. Nothing in this system is saved by it: its
    tick does nothing. Message thread. */
class AutoSaver : public juce::Timer
{
public:
    explicit AutoSaver (MainControllerBase* mc) : mainController (mc) {}
    ~AutoSaver() override { stopTimer(); }

    void timerCallback() override {}

    /** Starts the timer at the interval the settings give, or stops it. */
    void updateFromSettings (bool enabled, const juce::var& intervalMinutes);

    /** N x 60000 ms for an interval N of 1 to 30 minutes, five minutes otherwise. */
    static int getIntervalMilliseconds (const juce::var& intervalMinutes);

private:
    // The owning controller; the tick does nothing, so nothing reads it.
    [[maybe_unused]] MainControllerBase* mainController;
    juce::StringArray fileList;
};

} // namespace taiv
