#pragma once

#include "controller/MainController.h"
#include "modules/EffectProcessorChain.h"
#include "modules/ModulatorSynth.h"
#include "modules/SendContainer.h"
#include "modules/SendEffect.h"

#include <atomic>

namespace taiv::test
{

/** A master effect that multiplies its pair by a gain and counts what it is asked. */
struct GainMasterEffect : public MasterEffectProcessor
{
    GainMasterEffect (MainController* mc, const juce::String& id, float g = 0.5f) : MasterEffectProcessor (mc, id), gain (g) {}

    juce::Identifier getType() const override { return "GainMaster"; }
    bool hasTail() const override { return withTail; }
    void clearTail() override { ++numClearTails; }

    void applyEffect (juce::AudioBuffer<float>& b, int start, int num) override
    {
        ++numApplied.value;
        // Scales the given range in every channel of the buffer it is handed.
        b.applyGain (start, num, gain);
    }

    float gain;
    bool withTail = false;
    int numClearTails = 0;
    juce::Atomic<int> numApplied { 0 };
};

/** A master effect that adds a constant, so it makes sound out of silence. */
struct OffsetMasterEffect : public MasterEffectProcessor
{
    OffsetMasterEffect (MainController* mc, const juce::String& id) : MasterEffectProcessor (mc, id) {}
    juce::Identifier getType() const override { return "OffsetMaster"; }
    bool hasTail() const override { return true; }

    // Touches channels 0 and 1 only, so the buffer needs at least two. It adds to what is there:
    // 0.5 becomes 0.75.
    void applyEffect (juce::AudioBuffer<float>& b, int start, int num) override
    {
        for (int c = 0; c < 2; ++c)
            for (int i = start; i < start + num; ++i)
                b.getWritePointer (c)[i] += 0.25f;
    }
};

// Leaves the audio alone and records the length of each piece it is given, which shows how a block
// was split. The array may allocate as it grows, so reserve it where that matters.
struct TestVoiceEffect : public VoiceEffectProcessor
{
    TestVoiceEffect (MainController* mc, const juce::String& id) : VoiceEffectProcessor (mc, id, 4) {}
    juce::Identifier getType() const override { return "TestVoice"; }
    bool hasTail() const override { return true; }
    void renderAllChains (juce::AudioBuffer<float>&, int, int) override {}
    void applyEffect (int, juce::AudioBuffer<float>&, int, int num) override { pieces.add (num); }

    juce::Array<int> pieces;
};

// Records piece lengths like the voice effect, but for a single stream and without a tail.
struct TestMonoEffect : public MonophonicEffectProcessor
{
    TestMonoEffect (MainController* mc, const juce::String& id) : MonophonicEffectProcessor (mc, id, 1) {}
    juce::Identifier getType() const override { return "TestMono"; }
    bool hasTail() const override { return false; }
    void applyEffect (juce::AudioBuffer<float>&, int, int num) override { pieces.add (num); }

    juce::Array<int> pieces;
};

/** The least owner of an effect chain: a routable module that holds it. */
struct TestOwner : public Processor,
                   public RoutableProcessor
{
    TestOwner (MainController* mc, int numSourceChannels = 2)
        : Processor (mc, "Owner", 4), chain (this, 4)
    {
        // The chain gets its parent before the channel counts are set. Destinations get the same
        // count as sources.
        chain.setParentProcessor (this);
        getMatrix().setNumSourceChannels (numSourceChannels, juce::dontSendNotification);
        getMatrix().setNumDestinationChannels (numSourceChannels, juce::dontSendNotification);
    }

    // The body runs before the members are destroyed, so the chain is still whole here.
    ~TestOwner() override
    {
        // Empties the chain before the controller's handler would defer the deletion.
        chain.getHandler()->clear();
    }

    // The chain is the only child, so the index is ignored.
    Processor* getChildProcessor (int) override { return &chain; }
    const Processor* getChildProcessor (int) const override { return &chain; }
    int getNumChildProcessors() const override { return 1; }

    EffectProcessorChain chain;
};

/** A module with any number of children, to build trees of containers. */
struct TestRoot : public Processor
{
    explicit TestRoot (MainController* mc) : Processor (mc, "Root", 1) {}

    // Takes ownership of p, which must therefore not be added twice or deleted elsewhere. Returns
    // it with its own type, so it can be created and kept in one line.
    template <typename T> T* addChild (T* p)
    {
        children.add (p);
        p->setParentProcessor (this);
        return p;
    }

    // An OwnedArray gives nullptr for an index outside its range.
    Processor* getChildProcessor (int i) override { return children[i]; }
    const Processor* getChildProcessor (int i) const override { return children[i]; }
    int getNumChildProcessors() const override { return children.size(); }

    juce::OwnedArray<Processor> children;
};

/** A modulation chain whose values a test sets. */
struct TestModulationSource : public ModulationValueSource
{
    bool isBypassed() const override { return bypassed; }
    // One flag answers all three questions, so a test turns modulation on or off as a whole.
    bool hasAnyMods() const override { return active; }
    bool hasVoiceStartModsOrEnvelopes() const override { return active; }
    bool hasEnvelopes() const override { return active; }
    void handleEvent (const TaivEvent&) override { ++numEvents; }

    // Writes a straight line from first to last, beginning at values[start]. From 0 to 1 over 5
    // samples it gives 0, 0.25, 0.5, 0.75 and 1. With a single sample the divisor is raised to 1,
    // and the value is first.
    bool calculateVoiceValues (int, float* values, int start, int num, float&) override
    {
        for (int i = 0; i < num; ++i)
            values[start + i] = first + (last - first) * (float) i / (float) juce::jmax (1, num - 1);

        return true;
    }

    bool bypassed = false, active = true;
    float first = 1.0f, last = 1.0f;
    int numEvents = 0;
};

// A new AudioBuffer does not initialise its samples, so every channel is filled.
inline juce::AudioBuffer<float> makeConstantBuffer (int numChannels, int numSamples, float value)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, numSamples);

    return b;
}

} // namespace taiv::test
