#pragma once

#include "modules/Chain.h"
#include "modules/ModulatorSynth.h"
#include "modules/ModulatorSynthVoice.h"
#include "modules/generators/GeneratorHelpers.h"

namespace taiv
{

/** A silent sound generator that computes the modulators of its "Global
    Modulators" chain once per render segment and at its note-ons, and keeps
    their results in records that global modulators anywhere in the tree read.
    Records are rebuilt under the audio lock when the chain changes or the
    state is restored; rendering, note-ons and lookups run on the audio thread
    and never allocate. */
class GlobalModulatorContainer : public ModulatorSynth, public Chain::Handler::Listener
{
public:
    GlobalModulatorContainer (MainControllerBase* mc, const juce::String& id, int numVoices);
    ~GlobalModulatorContainer() override;

    juce::Identifier getType() const override { return "GlobalModulatorContainer"; }
    juce::String getName() const override { return "Global Modulator Container"; }
    juce::String getDescription() const override
    {
        return "A container that processes Modulator instances that can be used at different locations.";
    }

    void restoreFromValueTree (const juce::ValueTree& v) override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void renderMonophonicModulation (int startSample, int numSamples) override;
    void preStartVoice (int voiceIndex, const TaivEvent& e) override;
    int getNumActiveVoices() const override { return 0; }
    void addDefaultGainEnvelope() override {}
    bool requiresGainEnvelope() const override { return false; }

    void processorChanged (EventType, Processor*) override { rebuildModulatorData(); }

    /** The record's block of a time-variant modulator from the start sample on; null without a record. */
    const float* getBlockValuesFor (const Processor* modulator, int startSample) const noexcept;

    /** The value stored at the last note-on of the note; 1.0 without a record or for notes of 128 and above. */
    float getStoredVoiceValue (const Processor* modulator, int noteNumber) const noexcept;

    /** The value at the start of the last segment the modulator computed; 1.0 without a record. */
    float getLastComputedValue (const Processor* modulator) const noexcept;

    /** Builds one record per active voice-start and time-variant modulator of the chain. */
    void rebuildModulatorData();

    ModulatorChain* getGlobalChain() const noexcept { return globalChain; }

    //==============================================================================
    /** A modulation connection from a modulator of this container to a module
        attribute; an interface slider leaves such an attribute to its source.
        Message thread. */
    struct ParameterConnection
    {
        juce::WeakReference<Processor> source;
        juce::WeakReference<Processor> target;
        int parameterIndex = -1;
    };

    /** Replaces the attribute's connection when it has one. */
    void addParameterConnection (Processor* source, Processor* target, int parameterIndex);
    void removeParameterConnection (const Processor* target, int parameterIndex);

    /** The source connected to the attribute while it still exists, else null. */
    Processor* getModulatorForControlledParameter (const Processor* target, int parameterIndex) const;

private:
    struct VoiceStartEntry
    {
        juce::WeakReference<Processor> modulator;
        float values[128] = {};
    };

    struct TimeVariantEntry
    {
        juce::WeakReference<Processor> modulator;
        juce::AudioBuffer<float> buffer;
        bool filledWhileBypassed = false;
        float lastValue = 1.0f;
    };

    juce::OwnedArray<VoiceStartEntry> voiceStartEntries;
    juce::OwnedArray<TimeVariantEntry> timeVariantEntries;
    juce::Array<ParameterConnection> parameterConnections;
    ModulatorChain* globalChain = nullptr;

    JUCE_DECLARE_WEAK_REFERENCEABLE (GlobalModulatorContainer)
};

/** Lives for one render call after its note-on and adds silence. */
class GlobalModulatorContainerVoice : public ModulatorSynthVoice
{
public:
    explicit GlobalModulatorContainerVoice (ModulatorSynth* owner) : ModulatorSynthVoice (owner) {}

    bool canPlaySound (juce::SynthesiserSound*) override { return true; }
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel) override;
    void calculateBlock (int startSample, int numSamples) override;
};

class GlobalModulatorContainerSound : public GeneratorHelpers::SoundForEveryNote
{
};

} // namespace taiv
