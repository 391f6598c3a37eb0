/*
 * Declares an envelope whose attack values live in each voice's state and whose release values
 * live in the envelope itself. Its parameter indexes continue those of EnvelopeModulator, so one
 * index range serves both, and the accessors ask the base first about shared ones.
 */
#pragma once

#include "modules/EnvelopeVoiceStates.h"
#include "modules/ModulatorChain.h"

#include <memory>

namespace taiv
{

// Holds the attack of one voice, written by startVoice from the modulated time and read by the
// calculate methods for each sample.
struct SimpleEnvelopeState : public AttackReleaseState
{
    explicit SimpleEnvelopeState (int voiceIndex) : AttackReleaseState (voiceIndex) {}

    // Covers the whole range in one sample until startVoice writes the real step.
    float linearAttackStep = 1.0f;
    float attackCoefficient = 0.0f;
    float attackOffset = 0.0f;
};

/** The smallest envelope: a per-voice attack and release, linear or
    exponential, whose attack time a chain of voice-start modulators can scale
    per voice. Voices, events and blocks come from the owning chain on the
    audio thread and never allocate; attribute setters may run on any thread
    and only write plain values. */
class SimpleEnvelope : public AttackReleaseEnvelope<SimpleEnvelopeState>
{
public:
    enum SpecialParameters
    {
        // Starts where the base's parameters end; a fixed number here could collide with a shared
        // attribute.
        Attack = EnvelopeModulator::numParameters,
        Release,
        LinearMode,
        numTotalParameters
    };

    enum InternalChains
    {
        AttackChain = 0,
        numInternalChains
    };

    using SimpleEnvelopeState = taiv::SimpleEnvelopeState;

    SimpleEnvelope (MainControllerBase* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~SimpleEnvelope() override;

    //==============================================================================
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    juce::Identifier getType() const override { return "SimpleEnvelope"; }
    juce::String getName() const override { return "Simple Envelope"; }
    juce::String getDescription() const override { return "The most simple envelope (only attack and release)."; }

    float getAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int) override;
    const Processor* getChildProcessor (int) const override;
    int getNumChildProcessors() const override { return 1; }
    int getNumInternalChains() const override { return numInternalChains; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    //==============================================================================
    void handleEvent (const TaivEvent& e) override;
    void reset (int voiceIndex) override;
    float startVoice (int voiceIndex) override;
    void stopVoice (int voiceIndex) override;
    // Returns a new object through a plain pointer, so the caller has to take ownership.
    ModulatorState* createVoiceState (int voiceIndex) const override { return new SimpleEnvelopeState (voiceIndex); }
    void calculateBlock (int startSample, int numSamples) override;

    //==============================================================================
    ModulatorChain& getAttackChain() noexcept { return *attackChain; }

private:
    // Call this after changing release or linearMode; the setters do so.
    void updateReleaseCoefficients() noexcept;
    void calculateLinear (SimpleEnvelopeState& s, float* out, int numSamples) noexcept;
    void calculateExponential (SimpleEnvelopeState& s, float* out, int numSamples) noexcept;

    // Milliseconds before modulation, never below 0 once set; startVoice multiplies it by the
    // chain's value.
    float attack = 5.0f;
    float release = 10.0f;
    bool linearMode = true;
    // One set of release values for the voices, unlike the attack, because no chain modulates the
    // release time.
    float linearReleaseStep = 1.0f;
    float releaseCoefficient = 0.0f;
    float releaseOffset = 0.0f;
    // Created in the constructor body and kept until the destructor; the methods use it without a
    // null check.
    std::unique_ptr<ModulatorChain> attackChain;

    JUCE_DECLARE_NON_COPYABLE (SimpleEnvelope)
};

} // namespace taiv
