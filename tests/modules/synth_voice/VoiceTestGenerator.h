#pragma once

#include "core/MainController.h"
#include "modules/EffectProcessor.h"
#include "modules/EffectProcessorChain.h"
#include "modules/ModulatorChain.h"
#include "modules/ModulatorSynth.h"
#include "modules/ModulatorSynthSound.h"
#include "modules/ModulatorSynthVoice.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <array>

namespace taiv::test
{

/** A voice whose signal is one constant level on both channels. */
struct ConstantVoice : public ModulatorSynthVoice
{
    explicit ConstantVoice (ModulatorSynth* owner) : ModulatorSynthVoice (owner) {}

    void calculateBlock (int startSample, int numSamples) override
    {
        for (int c = 0; c < voiceBuffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (voiceBuffer.getWritePointer (c, startSample), level, numSamples);

        if (applyGain)
            applyGainModulation (startSample, numSamples, false);
    }

    float level = 1.0f;
    bool applyGain = false; ///< as a real voice does: the owner's gain values shape the signal
};

struct AnySound : public ModulatorSynthSound
{
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
    bool appliesToVelocity (int) override { return true; }
};

/** A gain envelope that plays from its voice's start until it is stopped or
    reset, and counts both. Never allocates. */
struct HoldEnvelope : public EnvelopeModulator
{
    HoldEnvelope (MainController* mc, int voices)
        : Modulation (GainMode), EnvelopeModulator (mc, "Hold", voices)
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
        juce::FloatVectorOperations::fill (getCalculatedValues() + startSample, 1.0f, numSamples);
    }

    bool holdAfterStop = false;
    std::array<bool, 256> playing {};
    std::array<int, 256> numStops {}, numResets {};
};

/** A voice effect whose tail the test switches; it counts the voice calls. */
struct TailEffect : public VoiceEffectProcessor
{
    explicit TailEffect (MainController* mc) : VoiceEffectProcessor (mc, "Tail", 256) {}

    juce::Identifier getType() const override { return "TailEffect"; }
    bool hasTail() const override { return true; }
    void renderAllChains (juce::AudioBuffer<float>&, int, int) override {}
    void applyEffect (int, juce::AudioBuffer<float>&, int, int) override {}
    void stopVoice (int) override { ++numStops; }
    void reset (int) override { ++numResets; }

    void setTailing (bool shouldTail) noexcept { tailing = shouldTail; }

    int numStops = 0, numResets = 0;
};

/** A generator of constant voices with one sound for everything. */
struct VoiceGenerator : public ModulatorSynth
{
    VoiceGenerator (MainController* mc, int numVoices = 4) : ModulatorSynth (mc, "Voices", numVoices)
    {
        finaliseModulationChains();

        for (int i = 0; i < numVoices; ++i)
            addVoice (new ConstantVoice (this));

        addSound (sound = new AnySound());
    }

    juce::Identifier getType() const override { return "VoiceGenerator"; }
    juce::String getDescription() const override { return "a generator for voice tests"; }

    ConstantVoice& voice (int index) const { return *static_cast<ConstantVoice*> (getVoiceAt (index)); }

    HoldEnvelope* addHoldEnvelope()
    {
        auto* env = new HoldEnvelope (getMainController(), getVoiceAmount());
        getGainChain()->getHandler()->add (env, nullptr);
        return env;
    }

    AnySound* sound = nullptr;
};

/** A prepared generator; voices are driven by hand. */
struct VoiceTest : public ::testing::Test
{
    static constexpr int blockSize = 64;

    void SetUp() override
    {
        gen = std::make_unique<VoiceGenerator> (&mc);
        gen->prepareToPlay (44100.0, blockSize);
    }

    void TearDown() override
    {
        gen.reset();
        pumpMessages();
    }

    /** Starts a voice as the generator would, with its envelopes playing. */
    ConstantVoice& start (int index = 0)
    {
        auto& v = gen->voice (index);
        v.setGainFactor (1.0f); // as the generator does at each note-on
        gen->getGainChain()->startVoice (index);
        v.startNote (60, 1.0f, gen->sound, 8192);
        return v;
    }

    juce::AudioBuffer<float> render (ModulatorSynthVoice& v, int numChannels = 2, int numSamples = blockSize)
    {
        juce::AudioBuffer<float> out (numChannels, numSamples);
        out.clear();
        v.renderNextBlock (out, 0, numSamples);
        return out;
    }

    MainController mc;
    std::unique_ptr<VoiceGenerator> gen;
};

} // namespace taiv::test
