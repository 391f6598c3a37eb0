#pragma once

#include <juce_core/juce_core.h>

namespace taiv::test
{

/** Captures juce::Logger lines while it lives. */
struct LogCapture : public juce::Logger
{
    LogCapture() { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& m) override { lines.add (m); }

    juce::StringArray lines;
};

} // namespace taiv::test
