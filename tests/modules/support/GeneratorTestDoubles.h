#pragma once

#include "controller/MainController.h"
#include "modules/ModulatorChain.h"
#include "modules/ModulatorSynth.h"
#include "modules/ModulatorSynthSound.h"
#include "modules/ModulatorSynthVoice.h"

#include <array>

namespace taiv::test
{

/** A controller whose root chain the test names. */
struct RootController : public MainController
{
    ~RootController() override { root = nullptr; }
    Processor* getRootProcessor() const override { return root; }
    Processor* root = nullptr;
};

/** A gain envelope that writes one level while its voice plays, and counts the
    stops and resets of each voice. With holdAfterStop the voice keeps playing
    after its note-off (a long release). Never allocates. */
struct HoldEnvelope : public EnvelopeModulator
{
    HoldEnvelope (MainController* mc, const juce::String& id, int voices, float l = 1.0f)
        : Modulation (GainMode), EnvelopeModulator (mc, id, voices), level (l)
    {
        for (int i = 0; i < voices; ++i)
            voiceStates.add (createVoiceState (i));
    }

    juce::Identifier getType() const override { return "HoldEnvelope"; }

    float startVoice (int v) override
    {
        playing[(size_t) v] = true;
        return 1.0f;
    }

    void stopVoice (int v) override
    {
        ++numStops[(size_t) v];

        if (! holdAfterStop)
            playing[(size_t) v] = false;
    }

    void reset (int v) override
    {
        ++numResets[(size_t) v];
        playing[(size_t) v] = false;
    }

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
    std::array<int, 256> numStops {}, numResets {};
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

/** A generator of test voices with one sound for every note; the derived test
    generator names its type. */
template <typename VoiceType>
struct GeneratorWithVoices : public ModulatorSynth
{
    GeneratorWithVoices (MainController* mc, const juce::String& id, int numVoices)
        : ModulatorSynth (mc, id, numVoices)
    {
        finaliseModulationChains();

        for (int i = 0; i < numVoices; ++i)
            addVoice (new VoiceType (this));

        addSound (sound = new TestSound());
    }

    juce::String getDescription() const override { return "a generator for tests"; }

    VoiceType* voice (int index) const { return static_cast<VoiceType*> (getVoiceAt (index)); }

    /** Gives the gain chain an envelope, so that voices may start. */
    HoldEnvelope* addEnvelope (float level = 1.0f)
    {
        auto* env = new HoldEnvelope (asMainController (getMainController()), "Envelope", getVoiceAmount(), level);
        getGainChain()->getHandler()->add (env, nullptr);
        return env;
    }

    TestSound* sound = nullptr;
};

} // namespace taiv::test
