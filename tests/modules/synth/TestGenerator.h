/*
 * Supplies the doubles that synth tests are built from: a modulator and a voice with constant
 * output, a generator that holds such voices, a MIDI processor steered by callbacks, and helpers
 * that build events. Constant output lets a test work out expected samples by hand, while counters
 * and fixed arrays record what the code under test called. The voice and MIDI records stop at 64
 * entries, so later calls still run but leave no entry. The fixture ties a generator to a
 * controller.
 */
#pragma once

#include "modules/MidiProcessorChain.h"
#include "tests/modules/support/GeneratorTestDoubles.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace taiv::test
{

/** A time-variant gain modulator that writes one level for every sample. */
struct LevelTimeVariant : public TimeVariantModulator
{
    LevelTimeVariant (MainController* mc, const juce::String& id, float l)
        : Modulation (GainMode), TimeVariantModulator (mc, id, 1), level (l)
    {
    }

    juce::Identifier getType() const override { return "LevelTimeVariant"; }
    void handleEvent (const TaivEvent&) override {}

    void calculateBlock (int startSample, int numSamples) override
    {
        // Writes nothing when the buffer has no channel or is too short for the range: with 64
        // samples, start 48 and length 16 fit exactly, while length 17 is skipped whole, not
        // clipped.
        if (internalBuffer.getNumChannels() > 0 && internalBuffer.getNumSamples() >= startSample + numSamples)
            juce::FloatVectorOperations::fill (internalBuffer.getWritePointer (0, startSample), level, numSamples);
    }

    float level;
};

/** A voice that writes a constant level and remembers the ranges it rendered. */
struct TestVoice : public ModulatorSynthVoice
{
    explicit TestVoice (ModulatorSynth* owner) : ModulatorSynthVoice (owner) {}

    void startNote (int note, float velocity, juce::SynthesiserSound* sound, int pitchWheel) override
    {
        ModulatorSynthVoice::startNote (note, velocity, sound, pitchWheel);
        // Set after the base call so that this value stands whatever the base start leaves behind;
        // a step of one per sample makes the uptime count samples.
        uptimeDelta = 1.0;
        ++numStarts;
    }

    void calculateBlock (int startSample, int numSamples) override
    {
        for (int c = 0; c < voiceBuffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (voiceBuffer.getWritePointer (c, startSample), level, numSamples);

        // A full record drops further ranges while the render goes on, so a test with more than 64
        // calls has to clear in between.
        if (numSegments < (int) segments.size())
            segments[(size_t) numSegments++] = { startSample, numSamples };

        voiceUptime += uptimeDelta * numSamples;
    }

    // Just the count goes back to zero; old pairs stay in the array, so entries from numSegments
    // on are stale.
    void clearSegments() noexcept { numSegments = 0; }

    float level = 1.0f;
    int numStarts = 0;
    std::array<std::pair<int, int>, 64> segments {};
    int numSegments = 0;
};

/** A generator with eight test voices and one sound for every note. */
struct TestGenerator : public GeneratorWithVoices<TestVoice>
{
    TestGenerator (MainController* mc, const juce::String& id = "Generator", int numVoices = 8)
        : GeneratorWithVoices (mc, id, numVoices)
    {
    }

    juce::Identifier getType() const override { return "TestGenerator"; }
    int getVoiceAmountMultiplier() const override { return multiplier; }

    /** The active voice that plays the note, or nullptr. */
    TestVoice* voicePlaying (int note) const
    {
        // Searches by index, so when two active voices hold the same note the lower one is
        // returned.
        for (int i = 0; i < getNumVoices(); ++i)
            if (voice (i)->isActive() && voice (i)->getCurrentlyPlayingNote() == note)
                return voice (i);

        return nullptr;
    }

    int multiplier = 1;
};

/** A MIDI processor whose work the test gives it. */
struct TestMidiProcessor : public MidiProcessor
{
    TestMidiProcessor (MainController* mc, const juce::String& id, bool wholeBuffer = false)
        : MidiProcessor (mc, id), processesWhole (wholeBuffer)
    {
    }

    juce::Identifier getType() const override { return "TestMidiProcessor"; }
    float getAttribute (int) const override { return 0.0f; }
    bool processesWholeBuffer() const override { return processesWhole; }

    void processEvent (TaivEvent& e) override
    {
        // The copy is taken before the callback, so it shows the event as it arrived even if
        // onEvent changes it.
        if (numSeen < (int) seen.size())
            seen[(size_t) numSeen++] = e;

        if (onEvent)
            onEvent (e);
    }

    void preprocessBuffer (TaivEventBuffer& b, int numSamples) override
    {
        ++numPreprocessed;

        if (onBuffer)
            onBuffer (b, numSamples);
    }

    bool processesWhole;
    std::function<void (TaivEvent&)> onEvent;
    std::function<void (TaivEventBuffer&, int)> onBuffer;
    std::array<TaivEvent, 64> seen {};
    int numSeen = 0;
    int numPreprocessed = 0;
};

/** An event with a timestamp and an id. */
inline TaivEvent makeEvent (TaivEvent::Type type, int number, int value, int timestamp, int eventId = 0, int channel = 1)
{
    TaivEvent e (type, (uint8_t) channel, (uint8_t) number, (uint8_t) value);
    e.setTimestamp (timestamp);
    e.setEventId ((uint16_t) eventId);
    return e;
}

inline TaivEventBuffer makeEvents (std::initializer_list<TaivEvent> events)
{
    TaivEventBuffer b;

    for (const auto& e : events)
        b.addEvent (e);

    return b;
}

/** A test generator in its controller; messages the test left behind are
    delivered before both go. */
struct GeneratorFixture : public ::testing::Test
{
    ~GeneratorFixture() override { pumpMessages(); }

    // Declared before the generator, which takes its address: members are destroyed in reverse
    // order, so the controller outlives it.
    RootController mc;
    TestGenerator gen { &mc };
};

} // namespace taiv::test
