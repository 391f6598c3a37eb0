#pragma once

#include "controller/MainController.h"
#include "modules/ModulationChainList.h"
#include "modules/ModulatorChain.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace taiv::test
{

/** A voice-start modulator whose value the test sets before a voice starts. */
struct SetVoiceStart : public VoiceStartModulator
{
    SetVoiceStart (MainController* mc, const juce::String& id, Modulation::Mode m, float v)
        : Modulation (m), VoiceStartModulator (mc, id, 256), value (v)
    {
    }

    juce::Identifier getType() const override { return "SetVoiceStart"; }
    float calculateVoiceStartValue (const TaivEvent&) override { return value; }

    /** Gives a voice a new start value without starting it in the chain. */
    void setValueOfVoice (int voiceIndex, float v)
    {
        value = v;
        handleEvent (TaivEvent (TaivEvent::Type::NoteOn, 1, 60, 100));
        VoiceStartModulator::startVoice (voiceIndex);
    }

    float value;
};

/** A time-variant modulator whose block is sample k -> block (k) of the segment. */
struct BlockTimeVariant : public TimeVariantModulator
{
    BlockTimeVariant (MainController* mc, const juce::String& id, Modulation::Mode m, std::function<float (int)> f)
        : Modulation (m), TimeVariantModulator (mc, id, 1), block (std::move (f))
    {
    }

    juce::Identifier getType() const override { return "BlockTimeVariant"; }
    void handleEvent (const TaivEvent&) override {}

    void calculateBlock (int startSample, int numSamples) override
    {
        auto* out = getCalculatedValues();

        for (int k = 0; k < numSamples; ++k)
            out[startSample + k] = block (k);
    }

    std::function<float (int)> block;
};

/** An envelope writing a constant value per voice; it notes the voice index
    it was asked for while computing. */
struct ValueEnvelope : public EnvelopeModulator
{
    ValueEnvelope (MainController* mc, const juce::String& id, Modulation::Mode m, float v = 1.0f)
        : Modulation (m), EnvelopeModulator (mc, id, 256), value (v)
    {
    }

    juce::Identifier getType() const override { return "ValueEnvelope"; }
    float startVoice (int) override { return value; }
    void stopVoice (int) override {}
    bool isPlaying (int) const override { return true; }
    ModulatorState* createVoiceState (int v) const override { return new ModulatorState (v); }

    void calculateBlock (int startSample, int numSamples) override
    {
        voicesAsked.push_back (getCurrentVoice());
        juce::FloatVectorOperations::fill (getCalculatedValues() + startSample, value, numSamples);
    }

    float value;
    std::vector<int> voicesAsked;
};

/** An envelope that only decides when voices end: its values are always one. */
struct OneEnvelope : public ValueEnvelope
{
    OneEnvelope (MainController* mc, const juce::String& id, Modulation::Mode m)
        : Modulation (m), ValueEnvelope (mc, id, m, 1.0f)
    {
    }

    bool alwaysGivesOne() const noexcept override { return true; }
};

/** A module whose chain list the tests fill. */
struct ChainOwner : public Processor
{
    explicit ChainOwner (MainController* mc) : Processor (mc, "owner", 256) {}

    /** Adds one normal chain and builds the list. */
    BufferedModulatorChain& makeChain (int mode, int blockSize = 64)
    {
        chains.addChainInfo ({ this, "Chain", 0, mode });
        chains.createChains();
        chains[0].getChain()->setParentProcessor (this);
        chains.prepare (44100.0, blockSize);
        return chains[0];
    }

    ModulationChainList chains;
};

/** Owner and controller, with the message queue emptied after each test. */
struct ChainTest : public ::testing::Test
{
    void TearDown() override
    {
        owner.reset();
        pumpMessages();
    }

    BufferedModulatorChain& makeChain (int mode, int blockSize = 64)
    {
        owner = std::make_unique<ChainOwner> (&mc);
        return owner->makeChain (mode, blockSize);
    }

    template <typename T>
    T* add (BufferedModulatorChain& c, T* m)
    {
        c.getChain()->getHandler()->add (m, nullptr);
        m->prepareToPlay (44100.0, 64);
        return m;
    }

    MainController mc;
    std::unique_ptr<ChainOwner> owner;
};

} // namespace taiv::test
