#pragma once

#include "modules/ModulationChainList.h"
#include "modules/Processor.h"
#include "modules/RoutableProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace taiv
{

class TaivEventBuffer;

/** Base of every effect module: owns the effect's modulation chains, prepares
    them and forwards events to them. Rendering runs on the audio thread under
    the controller's audio lock and never allocates; chain buffers are sized
    in prepareToPlay only. */
class EffectProcessor : public Processor
{
public:
    EffectProcessor (MainControllerBase* mc, const juce::String& id, int numVoices);
    ~EffectProcessor() override;

    juce::Colour getColour() const override { return juce::Colour (0xFF3A6666); }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    /** Effects that ring on clear their internal buffers here. */
    virtual void clearTail() {}
    virtual bool hasTail() const = 0;
    virtual void renderAllChains (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) = 0;
    virtual void handleEvent (TaivEvent& e);

    bool isTailing() const noexcept { return tailing; }
    bool isInSendContainer() const noexcept { return inSendContainer; }
    void setRenderPolyFxAsMono (bool shouldRenderAsMono) noexcept { renderPolyFxAsMono = shouldRenderAsMono; }
    bool shouldRenderPolyFxAsMono() const noexcept { return renderPolyFxAsMono; }

    ModulationChainList& getModulationChains() noexcept { return modChains; }

    /** The values of a chain for the current block (indexed by sample), or
        null while the chain is constant; then getConstantModulationValue applies. */
    const float* getModulationValues (int chainIndex) const noexcept { return modChains[chainIndex].currentVoiceData; }
    float getConstantModulationValue (int chainIndex) const noexcept { return modChains[chainIndex].constantValue; }

    /** Not silent when a sample of the leading unaligned part exceeds 0.001, or
        when a group of four reaches a summed larger square above 0.0001; the
        last group of up to four samples is not looked at. */
    static bool isSilent (const float* left, const float* right, int numSamples) noexcept;

protected:
    /** The constant-value shortcut of one chain after its values for a voice were computed. */
    static void detectConstantBlock (BufferedModulatorChain& c, int voiceIndex, int startSample, int numSamples) noexcept;

    void computeChainsForVoice (int voiceIndex, int startSample, int numSamples) noexcept;

    /** Every chain's values for the block, as one voice: a bypassed or empty
        chain gives its neutral value. */
    void computeMonophonicChains (int startSample, int numSamples);
    void startVoiceOfChains (int voiceIndex);
    void stopVoiceOfChains (int voiceIndex);
    void resetVoiceOfChains (int voiceIndex);

    bool tailing = false;
    ModulationChainList modChains;
    bool inSendContainer = false;
    bool renderPolyFxAsMono = false;
};

/** An effect over the summed stereo pair its routing matrix selects, once per
    block, with a soft bypass that fades over whole blocks and crossfades the
    dry signal in. Bypass may be set from any thread; it takes effect at the
    next block. */
class MasterEffectProcessor : public EffectProcessor,
                              public RoutableProcessor
{
public:
    enum SoftBypassState
    {
        Running = 0,
        Fading,
        FullyBypassed
    };

    MasterEffectProcessor (MainControllerBase* mc, const juce::String& id);
    ~MasterEffectProcessor() override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    void setBypassed (bool shouldBeBypassed, juce::NotificationType n = juce::sendNotification) override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    juce::Path getSymbol() const override;
    void renderAllChains (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;

    bool isFadingOut() const noexcept { return softBypassState == Fading && softBypassRamp.getTargetValue() < 0.5f; }

    /** A bypassed effect is switched off at once, an active one ramps in. */
    void updateSoftBypass();
    virtual void setSoftBypass (bool shouldBeSoftBypassed, bool useRamp);

    virtual void voicesKilled() {}
    virtual void renderNextBlockEnded() {}

    virtual void startMonophonicVoice();
    virtual void stopMonophonicVoice();
    virtual void resetMonophonicVoice();

    virtual void applyEffect (juce::AudioBuffer<float>& stereoBuffer, int startSample, int numSamples) = 0;

    /** Audio thread: processes the selected pair of the block in place. */
    virtual void renderWholeBuffer (juce::AudioBuffer<float>& buffer);

    SoftBypassState getSoftBypassState() const noexcept { return softBypassState; }
    float getSoftBypassGain() const noexcept { return softBypassRamp.getCurrentValue(); }
    int getSoftBypassRampLength() const noexcept { return rampLength; }

    void setSoftBypassBuffer (juce::AudioBuffer<float>* b) noexcept { softBypassBuffer = b; }
    juce::AudioBuffer<float>* getSoftBypassBuffer() const noexcept { return softBypassBuffer; }
    void setEventBuffer (const TaivEventBuffer* b) noexcept { eventBuffer = b; }
    const TaivEventBuffer* getEventBuffer() const noexcept { return eventBuffer; }

protected:
    juce::AudioBuffer<float>* softBypassBuffer = nullptr;
    const TaivEventBuffer* eventBuffer = nullptr;

private:
    SoftBypassState softBypassState = Running;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> softBypassRamp { 1.0f };
    int rampLength = 0;
};

/** An effect that renders each voice of its sound generator separately, in
    pieces of 64 samples so per-voice modulation applies at that grain. Audio
    thread only, never allocates. */
class VoiceEffectProcessor : public EffectProcessor
{
public:
    static constexpr int pieceSize = 64;

    VoiceEffectProcessor (MainControllerBase* mc, const juce::String& id, int numVoices);

    juce::Path getSymbol() const override;

    virtual void renderMonophonicChains (int startSample, int numSamples);
    virtual void applyEffect (int voiceIndex, juce::AudioBuffer<float>& voiceBuffer, int startSample, int numSamples) = 0;
    virtual void renderVoice (int voiceIndex, juce::AudioBuffer<float>& voiceBuffer, int startSample, int numSamples);
    virtual void startVoice (int voiceIndex, const TaivEvent& e);
    virtual void stopVoice (int voiceIndex);
    virtual void reset (int voiceIndex);
};

/** An effect over the summed signal with one voice state (voice 0). Audio
    thread only, never allocates. */
class MonophonicEffectProcessor : public EffectProcessor
{
public:
    MonophonicEffectProcessor (MainControllerBase* mc, const juce::String& id, int numVoices);

    /** Computes the chains, then applies the effect in pieces of at most 64 samples. */
    void renderAllChains (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;

    virtual void startMonophonicVoice();
    virtual void stopMonophonicVoice();
    virtual void resetMonophonicVoice();
    virtual void applyEffect (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) = 0;
};

} // namespace taiv
