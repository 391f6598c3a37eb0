#pragma once

#include "dsp/filters/FilterBank.h"
#include "modules/Chain.h"
#include "modules/EffectProcessor.h"
#include "modules/effects/FilterEffect.h"

namespace taiv
{

/** The filter module of a sound generator: filters each voice on its own when a
    chain holds per-voice modulators, else the generator's summed signal (kept
    running for 32 segments after the last voice). Parameter sets reach only the
    active bank; each bank's spin lock serialises its use and rebuild. Audio
    thread processing never allocates. */
class PolyFilterEffect : public VoiceEffectProcessor,
                         public FilterEffect
{
public:
    enum Parameters
    {
        Gain = 0,
        Frequency,
        Q,
        Mode,
        Quality,
        BipolarIntensity,
        numParameters
    };

    enum Chains
    {
        FrequencyChain = 0,
        GainChain,
        BipolarFrequencyChain,
        ResonanceChain,
        numChains
    };

    PolyFilterEffect (MainControllerBase* mc, const juce::String& id, int numVoices);
    ~PolyFilterEffect() override;

    juce::Identifier getType() const override { return "PolyphonicFilter"; }
    juce::String getName() const override { return "Filter"; }
    juce::String getDescription() const override { return "The filter module of TAIV."; }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    float getAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numChains; }
    int getNumInternalChains() const override { return numChains; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    bool hasTail() const override { return false; }

    void applyEffect (int voiceIndex, juce::AudioBuffer<float>& voiceBuffer, int startSample, int numSamples) override;
    void renderAllChains (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;
    void startVoice (int voiceIndex, const TaivEvent& e) override;

    juce::IIRCoefficients getCurrentCoefficients() const override;

    /** Re-evaluates per-voice against summed filtering; a change re-sends the filter values. */
    void updatePolyphony();

    bool isPolyphonic() const noexcept { return polyphonic; }
    FilterBank& getPerVoiceBank() noexcept { return perVoiceBank; }
    FilterBank& getMonoBank() noexcept { return monoBank; }
    float getCurrentIntensity() const noexcept { return intensity.getCurrentValue(); }

    /** The value texts of the chains; a percentage once the effect is gone. */
    static juce::String getFrequencyText (const juce::WeakReference<Processor>& effect, float value);
    static juce::String getGainText (const juce::WeakReference<Processor>& effect, float value);

private:
    struct ChainListener;

    FilterBank& getActiveBank() noexcept { return polyphonic ? perVoiceBank : monoBank; }
    void fillModulation (FilterRenderData& r, int sample, bool summed) noexcept;

    float gain = 0.0f, frequency = 20000.0f, q = 1.0f, bipolarIntensity = 0.0f;
    int mode = 6, quality = 256;

    FilterBank perVoiceBank, monoBank;
    bool polyphonic = false;
    bool voicesActive = false;
    int monoCountdown = 0;
    int gridOffset = 0;
    int lastStartedVoice = -1;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> intensity { 0.0f };
    juce::OwnedArray<ChainListener> chainListeners;
};

} // namespace taiv
