/*
 * Supplies test doubles for the parts of a synth chain: effects, a MIDI processor, a sound
 * generator, a factory and a listener. Each double either changes its input in a way that is easy
 * to calculate or records the calls it receives, and tests read the results from public fields.
 * Generators can be added to a chain directly or created by the factory, which also equips nested
 * chains so that whole trees can be rebuilt.
 */
#pragma once

#include "controller/MainController.h"
#include "modules/MidiProcessorChain.h"
#include "modules/ModulatorSynthChain.h"
#include "tests/modules/support/GeneratorTestDoubles.h"

#include <gtest/gtest.h>

namespace taiv::test
{

/** A master effect with memory from sample to sample (a one-pole low-pass and
    a gain), so that a block cut in the wrong place changes the result. Records
    what it renders and which events it is handed, in that order. */
struct SmoothingMasterEffect : public MasterEffectProcessor
{
    SmoothingMasterEffect (MainController* mc, const juce::String& id) : MasterEffectProcessor (mc, id) {}

    juce::Identifier getType() const override { return "SmoothingMaster"; }
    bool hasTail() const override { return withTail; }
    void clearTail() override { ++numClearTails; }

    void applyEffect (juce::AudioBuffer<float>& b, int start, int num) override
    {
        // Handles exactly two channels, so the buffer must have at least two.
        for (int c = 0; c < 2; ++c)
        {
            auto* d = b.getWritePointer (c);

            for (int i = start; i < start + num; ++i)
            {
                // From a state of 0, an input of 1.0 moves the state to 0.3 and outputs 0.24; a
                // second 1.0 gives 0.51 and 0.408. A skipped or repeated sample therefore alters
                // the samples after it.
                state[c] += 0.3f * (d[i] - state[c]);
                d[i] = state[c] * 0.8f;
            }
        }

        if (recordCalls)
            log.add ("audio:" + juce::String (num));
    }

    // Shares the log with applyEffect, so a test can see whether an event arrived before or after
    // a slice of audio. Note 60 on channel 1 is logged as "event:60/1".
    void handleEvent (TaivEvent& e) override
    {
        if (recordCalls)
            log.add ("event:" + juce::String (e.getNoteNumber()) + "/" + juce::String (e.getChannel()));
    }

    // One filter memory per channel, carried over from call to call. clearTail only counts and
    // does not reset it.
    float state[2] = {};
    bool withTail = false;
    bool recordCalls = false;
    int numClearTails = 0;
    juce::StringArray log;
};

/** Halves the buffer in the chain's modulation step. */
struct HalvingMonoEffect : public MonophonicEffectProcessor
{
    HalvingMonoEffect (MainController* mc, const juce::String& id) : MonophonicEffectProcessor (mc, id, 1) {}
    juce::Identifier getType() const override { return "TestMono"; }
    bool hasTail() const override { return false; }
    // Running twice over the same samples would leave a quarter of the level, so a repeated call
    // shows in the result.
    void applyEffect (juce::AudioBuffer<float>& b, int start, int num) override { b.applyGain (start, num, 0.5f); }
};

/** Records the ranges of its monophonic chains and what it is asked to render. */
struct RecordingVoiceEffect : public VoiceEffectProcessor
{
    RecordingVoiceEffect (MainController* mc, const juce::String& id) : VoiceEffectProcessor (mc, id, 4) {}
    juce::Identifier getType() const override { return "TestVoice"; }
    bool hasTail() const override { return false; }
    // Records the range without calling the base class, unlike the monophonic version below. Both
    // write to one list, which keeps their relative order; a start of 64 with 32 samples gives
    // "all:64+32".
    void renderAllChains (juce::AudioBuffer<float>&, int start, int num) override { calls.add ("all:" + juce::String (start) + "+" + juce::String (num)); }
    void applyEffect (int, juce::AudioBuffer<float>&, int, int) override {}

    void renderMonophonicChains (int start, int num) override
    {
        calls.add ("mono:" + juce::String (start) + "+" + juce::String (num));
        VoiceEffectProcessor::renderMonophonicChains (start, num);
    }

    juce::StringArray calls;
};

/** Transposes notes by an octave, ignores everything on channel 5 and
    records the notes it is asked to process. */
struct TransposingMidiProcessor : public MidiProcessor
{
    TransposingMidiProcessor (MainController* mc, const juce::String& id) : MidiProcessor (mc, id) {}

    juce::Identifier getType() const override { return "TestTranspose"; }

    void processEvent (TaivEvent& e) override
    {
        // Recorded before any change, so this holds the incoming number, also for events on
        // channel 5. With two of these in a row, note 60 is seen as 60 by the first and as 72 by
        // the second.
        seen.add (e.getNoteNumber());

        if (e.getChannel() == 5)
            e.ignoreEvent (true);
        else if (e.isNoteOn())
            e.setNoteNumber (e.getNoteNumber() + 12);
    }

    juce::Array<int> seen;
};

/** The least sound generator: counts what the chain asks of it. */
struct TestGenerator : public ModulatorSynth
{
    TestGenerator (MainController* mc, const juce::String& id, int numVoices = 4)
        : ModulatorSynth (mc, id, numVoices)
    {
        finaliseModulationChains();
    }

    juce::Identifier getType() const override { return "TestSynth"; }
    juce::String getDescription() const override { return "A generator of the tests"; }

    // Activity is whatever the test puts into the two fields; it does not follow from notes or
    // from real voices.
    int getNumActiveVoices() const override { return numActiveVoices; }
    bool hasActiveVoicesOrTail() override { return ringing; }

    void resetAllVoices() override
    {
        ++numResets;
        ModulatorSynth::resetAllVoices();
    }

    void killAllVoices() override
    {
        ++numKills;
        ModulatorSynth::killAllVoices();
    }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override
    {
        preparations.add ({ sampleRate, samplesPerBlock });
        // Evaluated before the base class prepares, and overwritten by each further call. It is
        // true for any processor in the watched chain, so that chain must be empty beforehand if
        // the result is to tell whether this generator was already added.
        heldByChainWhenPrepared = watchedChain != nullptr && watchedChain->getHandler()->getNumProcessors() > 0;
        ModulatorSynth::prepareToPlay (sampleRate, samplesPerBlock);
    }

    // Leaves the buffer untouched, so the generator adds no sound of its own.
    void renderNextBlockWithModulators (juce::AudioBuffer<float>&, const TaivEventBuffer&) override { ++numRenders; }

    struct Preparation
    {
        double sampleRate;
        int blockSize;
    };

    int numActiveVoices = 0;
    bool ringing = false;
    int numResets = 0, numKills = 0, numRenders = 0;
    juce::Array<Preparation> preparations;
    ModulatorSynthChain* watchedChain = nullptr;
    bool heldByChainWhenPrepared = false;
};

/** Creates test generators and nested chains (which get this factory too). */
struct TestGeneratorFactory : public FactoryType
{
    explicit TestGeneratorFactory (Processor* owner)
        : FactoryType (owner)
    {
        // The order must match the cases in createProcessor: index 0 is the generator and index 1
        // the nested chain.
        addEntries (types, { { "TestSynth", "Test Synth" }, { "SynthChain", "Container" } });
    }

    Processor* createProcessor (int index, const juce::String& id) override
    {
        auto* o = owner.get();

        // Without an owner there is no controller to build a processor with.
        if (o == nullptr)
            return nullptr;

        switch (index)
        {
            case 0: return new TestGenerator (asMainController (o->getMainController()), id);
            case 1:
            {
                auto* c = new ModulatorSynthChain (o->getMainController(), id, 4);
                // The new chain becomes the owner of its own factory, so chains can be nested to
                // any depth.
                c->setFactoryType (new TestGeneratorFactory (c));
                return c;
            }
            default: return nullptr;
        }
    }

    const juce::Array<ProcessorEntry>& getTypeNames() const override { return types; }

    juce::Array<ProcessorEntry> types;
};

struct RecordingChainListener : public Chain::Handler::Listener
{
    void processorChanged (EventType type, Processor* p) override
    {
        // Writes the numeric event type and the id, such as "0:Osc", or "-" in place of the id
        // when no processor is passed.
        events.add (juce::String ((int) type) + ":" + (p != nullptr ? p->getId() : juce::String ("-")));
    }

    juce::StringArray events;
};

// Channel and note are narrowed to eight bits, so a value of 256 would become 0.
inline TaivEvent makeNoteOn (int channel, int note, int timestamp)
{
    TaivEvent e (TaivEvent::Type::NoteOn, (uint8_t) channel, (uint8_t) note, 100);
    e.setTimestamp (timestamp);
    return e;
}

} // namespace taiv::test
