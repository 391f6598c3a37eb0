#pragma once

#include "core/MainController.h"
#include "modules/MidiProcessorChain.h"
#include "modules/ModulatorChain.h"
#include "modules/ModulatorSynth.h"
#include "modules/ModulatorSynthSound.h"
#include "modules/ModulatorSynthVoice.h"

#include <array>
#include <functional>

namespace taiv::test
{

/** A controller whose root chain the test names. */
struct GeneratorController : public MainController
{
    Processor* getRootProcessor() const override { return root; }
    Processor* root = nullptr;
};

/** A gain envelope that writes one level while its voice plays. With
    holdAfterStop the voice keeps playing after its note-off (a long release).
    Never allocates. */
struct LevelEnvelope : public EnvelopeModulator
{
    LevelEnvelope (MainController* mc, const juce::String& id, int voices = 8, float l = 1.0f)
        : Modulation (GainMode), EnvelopeModulator (mc, id, voices), level (l)
    {
        for (int i = 0; i < voices; ++i)
            voiceStates.add (createVoiceState (i));
    }

    juce::Identifier getType() const override { return "LevelEnvelope"; }

    float startVoice (int v) override
    {
        playing[(size_t) v] = true;
        return 1.0f;
    }

    void stopVoice (int v) override
    {
        if (! holdAfterStop)
            playing[(size_t) v] = false;
    }

    void reset (int v) override { playing[(size_t) v] = false; }
    bool isPlaying (int v) const override { return playing[(size_t) v]; }
    ModulatorState* createVoiceState (int v) const override { return new ModulatorState (v); }

    void calculateBlock (int startSample, int numSamples) override
    {
        if (internalBuffer.getNumChannels() > 0 && internalBuffer.getNumSamples() >= startSample + numSamples)
            juce::FloatVectorOperations::fill (internalBuffer.getWritePointer (0, startSample), level, numSamples);
    }

    float level;
    bool holdAfterStop = false;
    std::array<bool, 256> playing {};
};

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
        uptimeDelta = 1.0;
        ++numStarts;
    }

    void calculateBlock (int startSample, int numSamples) override
    {
        for (int c = 0; c < voiceBuffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (voiceBuffer.getWritePointer (c, startSample), level, numSamples);

        if (numSegments < (int) segments.size())
            segments[(size_t) numSegments++] = { startSample, numSamples };

        voiceUptime += uptimeDelta * numSamples;
    }

    void clearSegments() noexcept { numSegments = 0; }

    float level = 1.0f;
    int numStarts = 0;
    std::array<std::pair<int, int>, 64> segments {};
    int numSegments = 0;
};

/** A sound for a range of notes, on every channel and velocity. */
struct TestSound : public ModulatorSynthSound
{
    TestSound (int low = 0, int high = 127) : lowNote (low), highNote (high) {}

    bool appliesToNote (int n) override { return n >= lowNote && n <= highNote; }
    bool appliesToChannel (int) override { return true; }
    bool appliesToVelocity (int) override { return true; }

    int lowNote, highNote;
};

/** A generator with test voices and one sound for every note. */
struct TestGenerator : public ModulatorSynth
{
    TestGenerator (MainController* mc, const juce::String& id = "Generator", int numVoices = 8)
        : ModulatorSynth (mc, id, numVoices)
    {
        finaliseModulationChains();

        for (int i = 0; i < numVoices; ++i)
            addVoice (new TestVoice (this));

        addSound (new TestSound());
    }

    juce::Identifier getType() const override { return "TestGenerator"; }
    juce::String getDescription() const override { return "a generator for tests"; }
    int getVoiceAmountMultiplier() const override { return multiplier; }

    /** Gives the gain chain an envelope, so that voices may start. */
    LevelEnvelope* addEnvelope (float level = 1.0f)
    {
        auto* env = new LevelEnvelope (getMainController(), "Envelope", getVoiceAmount(), level);
        getGainChain()->getHandler()->add (env, nullptr);
        return env;
    }

    TestVoice* voice (int index) const { return static_cast<TestVoice*> (getVoiceAt (index)); }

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

} // namespace taiv::test
