#pragma once

#include "modules/EffectProcessor.h"
#include "modules/EffectProcessorChain.h"
#include "tests/modules/support/GeneratorTestDoubles.h"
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
struct VoiceGenerator : public GeneratorWithVoices<ConstantVoice>
{
    VoiceGenerator (MainController* mc, int numVoices = 4) : GeneratorWithVoices (mc, "Voices", numVoices) {}

    juce::Identifier getType() const override { return "VoiceGenerator"; }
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
        auto& v = *gen->voice (index);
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
