/*
 * Gives logger tests a controllable environment, a capture of reveal requests and a way to read
 * the written log back as text. The environment answers each query from its public fields at the
 * moment of the call, so a test steers it by assigning to them.
 */
#pragma once

#include "core/debug/DebugLogger.h"
#include "core/platform/Platform.h"
#include "modules/Processor.h"
#include "tests/support/AudioRoadFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace taiv::test
{

/** A controller stand-in: a clock the test moves, module ids and timings it sets. */
struct FakeEnvironment : public DebugLogger::Environment
{
    // Indexing inserts an empty id for a processor the test has not registered.
    juce::String getProcessorId (Processor& p) override { return ids[&p]; }
    double getProcessorSampleRate (Processor&) override { return sampleRate; }
    int getProcessorBlockSize (Processor&) override { return blockSize; }
    int getNumActiveVoices() override { return voices; }
    bool isFrontInterface (Processor& p) override { return &p == frontInterface; }
    double getMillisecondCounter() override { return clock; }
    double getSampleRate() override { return sampleRate; }

    std::map<Processor*, juce::String> ids;
    double sampleRate = 44100.0;
    int blockSize = 512;
    int voices = 3;
    Processor* frontInterface = nullptr;
    double clock = 1000.0;
};

/** Records every reveal request instead of opening a file browser. */
struct RevealRecorder
{
    // The installed function captures this, so the recorder must stay where it was constructed
    // until its destructor clears the hook.
    RevealRecorder() { platform::setRevealFunction ([this] (const juce::File& f) { revealed.add (f); }); }
    ~RevealRecorder() { platform::setRevealFunction ({}); }

    juce::Array<juce::File> revealed;
};

inline juce::String readLog (const DebugLogger& logger)
{
    return logger.getLogFile().loadFileAsString();
}

} // namespace taiv::test
