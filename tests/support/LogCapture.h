#pragma once

#include <juce_core/juce_core.h>

namespace taiv::test
{

/** Captures juce::Logger lines while it lives, putting back the logger it replaced. */
struct LogCapture : public juce::Logger
{
    LogCapture() : before (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (before); }
    void logMessage (const juce::String& m) override { lines.add (m); }

    juce::StringArray lines;

private:
    juce::Logger* before;
};

} // namespace taiv::test
