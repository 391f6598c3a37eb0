/*
 * Declares an envelope that combines the voice handling of its envelope base with two tables held
 * by its table base. Each voice carries its own phase position and speeds, while times, steps and
 * tables are shared by all voices. A voice therefore moves by its speed times the shared step, and
 * the chain values are taken once, when the voice starts.
 */
#pragma once

#include "data/Table.h"
#include "modules/EnvelopeVoiceStates.h"
#include "modules/ModulatorChain.h"
#include "modules/ProcessorWithExternalData.h"

#include <memory>

namespace taiv
{

// The chain results and the progress of one voice; monophonic mode uses a single such state for
// all keys.
struct TableEnvelopeState : public AttackReleaseState
{
    explicit TableEnvelopeState (int voiceIndex) : AttackReleaseState (voiceIndex) {}

    // Reciprocals of the chain values: 1.0 leaves the time as set, 2.0 halves it.
    float attackSpeed = 1.0f;
    float releaseSpeed = 1.0f;
    float releaseStartValue = 1.0f;
    // Place in the current table in units of 1/512 of its length, set back to 0 at each start of
    // attack or release.
    double position = 0.0;
};

/** An envelope whose attack and release shapes are two drawn tables; the
    sustain holds 1.0 and the release is scaled by the value it starts from.
    Two chains of voice-start modulators scale the times per voice. Voices,
    events and blocks come from the owning chain on the audio thread and never
    allocate; setters from any thread write plain values. */
class TableEnvelope : public AttackReleaseEnvelope<TableEnvelopeState>, public LookupTableProcessor
{
public:
    enum SpecialParameters
    {
        // Continues after the shared parameters, so an index belongs either to the base class or
        // to this one.
        Attack = EnvelopeModulator::numParameters,
        Release,
        numTotalParameters
    };

    enum InternalChains
    {
        AttackChain = 0,
        ReleaseChain,
        numInternalChains
    };

    using TableEnvelopeState = taiv::TableEnvelopeState;

    TableEnvelope (MainControllerBase* mc, const juce::String& id, int numVoices, Modulation::Mode m,
                   float attackMs = 20.0f, float releaseMs = 20.0f);
    ~TableEnvelope() override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    juce::Identifier getType() const override { return "TableEnvelope"; }
    juce::String getName() const override { return "Table Envelope"; }
    juce::String getDescription() const override { return "A Envelope that uses two Tables for the attack and release time."; }

    float getAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numInternalChains; }
    int getNumInternalChains() const override { return numInternalChains; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    void handleEvent (const TaivEvent& e) override;
    void reset (int voiceIndex) override;
    float startVoice (int voiceIndex) override;
    void stopVoice (int voiceIndex) override;
    ModulatorState* createVoiceState (int voiceIndex) const override { return new TableEnvelopeState (voiceIndex); }
    void calculateBlock (int startSample, int numSamples) override;

    SampleLookupTable& getAttackTable() const noexcept { return *attackTable; }
    SampleLookupTable& getReleaseTable() const noexcept { return *releaseTable; }
    ModulatorChain& getAttackChain() noexcept { return *attackChain; }
    ModulatorChain& getReleaseChain() noexcept { return *releaseChain; }

private:
    float tick (TableEnvelopeState& s) noexcept;
    void startRelease (TableEnvelopeState& s) noexcept;
    void updateDisplay (const TableEnvelopeState& s) noexcept;

    // In milliseconds and never negative, as the setter clamps them.
    float attack = 20.0f, release = 20.0f;
    // Table units per sample, derived from the times and the sample rate; write them only through
    // setInternalAttribute, or they drift from the times.
    double attackStep = 1.0, releaseStep = 1.0;
    // Not owned here: both come from getTable in the constructor.
    SampleLookupTable* attackTable = nullptr;
    SampleLookupTable* releaseTable = nullptr;
    std::unique_ptr<ModulatorChain> attackChain, releaseChain;
    // Counted in blocks of the last started voice, not in samples.
    int displayInterval = 1, displayCounter = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TableEnvelope)
};

} // namespace taiv
