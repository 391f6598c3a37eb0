#pragma once

#include "dsp/envelope/AhdsrModel.h"
#include "modules/EnvelopeVoiceStates.h"
#include "modules/ModulationChainList.h"
#include "modules/ModulatorChain.h"
#include "modules/ProcessorWithExternalData.h"

#include <memory>

namespace taiv
{

/** A voice of the AHDSR envelope: the shared model's state. */
struct AhdsrEnvelopeState : public EnvelopeModulator::ModulatorState, public scriptnode::envelope::pimpl::ahdsr_base::state_base
{
    AhdsrEnvelopeState (int voiceIndex, scriptnode::envelope::pimpl::ahdsr_base* model)
        : ModulatorState (voiceIndex), state_base (model)
    {
    }
};

/** Attack to a level, hold, decay to a sustain level, sustain and release, with
    curve shapes for the attack and for decay and release. Each time and level
    can be scaled per voice by a chain of voice-start modulators. The curves are
    the shared AHDSR model's. Voices, events and blocks come from the owning
    chain on the audio thread and never allocate; setters from any thread write
    plain values. */
class AhdsrEnvelope : public EnvelopeWithVoiceStates<AhdsrEnvelopeState, scriptnode::envelope::pimpl::ahdsr_base::IDLE>,
                      public scriptnode::envelope::pimpl::ahdsr_base,
                      public ProcessorWithStaticExternalData,
                      public SimpleRingBuffer::WriterBase
{
public:
    using Model = scriptnode::envelope::pimpl::ahdsr_base;

    /** The tile panel that draws the envelope; lives with the interface. */
    class Panel;

    enum SpecialParameters
    {
        Attack = EnvelopeModulator::numParameters,
        AttackLevel,
        Hold,
        Decay,
        Sustain,
        Release,
        AttackCurve,
        DecayCurve,
        EcoMode,
        numTotalParameters
    };

    enum InternalChains
    {
        AttackTimeChain = 0,
        AttackLevelChain,
        DecayTimeChain,
        SustainLevelChain,
        ReleaseTimeChain,
        numInternalChains
    };

    using AhdsrEnvelopeState = taiv::AhdsrEnvelopeState;

    AhdsrEnvelope (MainControllerBase* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~AhdsrEnvelope() override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    juce::Identifier getType() const override { return "AHDSR"; }
    juce::String getName() const override { return "AHDSR Envelope"; }
    juce::String getDescription() const override { return "A envelope modulator with five states"; }

    float getAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    /** The five chains; null outside 0-4. */
    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numInternalChains; }
    int getNumInternalChains() const override { return numInternalChains; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    void handleEvent (const TaivEvent& e) override;
    void reset (int voiceIndex) override;
    float startVoice (int voiceIndex) override;
    void stopVoice (int voiceIndex) override;
    ModulatorState* createVoiceState (int voiceIndex) const override;
    void calculateBlock (int startSample, int numSamples) override;

    //==============================================================================
    /** The graph's feed: one channel of the nine display values, and the phase
        with its progress posted as the display value about 30 times a second. */
    SimpleRingBuffer* getDisplayRingBuffer() const noexcept { return displayBuffer.get(); }

    /** The model's display class for the buffer the module writes. */
    SimpleRingBuffer::PropertyObject* createPropertyObjectFor (int classIndex) override;

    /** The display side of an attribute change (index 2-10, the value as given):
        a content event with index - 2 and the stored display value; skipped
        while another thread resizes the buffer. Called before the value is applied. */
    void displayAttributeChanged (int index, float newValue);

    /** Blocks between two posted positions: round (rate / block size / 30), at least 1. */
    int getDisplayInterval() const noexcept { return displayInterval; }

    /** Phase + elapsed / phase time for the voice state; 3 in sustain, -1 when idle. */
    float getDisplayPosition (const AhdsrEnvelopeState& s, double now) const noexcept;

private:
    void setUpDisplay();
    void updateDisplayPosition (const AhdsrEnvelopeState& s) noexcept;
    double getDisplayClock() const noexcept;

    SimpleRingBuffer::Ptr displayBuffer;
    double displayRate = 30.0;
    int displayInterval = 1;
    int displayCounter = 0;
    int displayPhase = IDLE;
    double phaseStartTime = 0.0;

    ModulationChainList modChains;

    JUCE_DECLARE_NON_COPYABLE (AhdsrEnvelope)
};

} // namespace taiv
