#pragma once

#include "dsp/delay/DelayLine.h"
#include "modules/EffectProcessor.h"
#include "modules/effects/EffectHelpers.h"

namespace taiv
{

/** The utility master effect: smoothed gain, a short static delay per channel,
    width by mid/side, balance and polarity, the first four modulatable. Setters
    run on any thread and write atomics or the delay lines under their spin
    locks; applyEffect runs on the audio thread and never allocates. */
class GainEffect : public MasterEffectProcessor
{
public:
    enum Parameters
    {
        Gain = 0,
        Delay,
        Width,
        Balance,
        InvertPolarity,
        numParameters
    };

    enum Chains
    {
        GainChain = 0,
        DelayChain,
        WidthChain,
        BalanceChain
    };

    static constexpr int maxDelaySamples = 16383;

    GainEffect (MainControllerBase* mc, const juce::String& id);
    ~GainEffect() override;

    juce::Identifier getType() const override { return "SimpleGain"; }
    juce::String getName() const override { return "Simple Gain"; }
    juce::String getDescription() const override
    {
        return "A utility effect that allows smooth gain changes, static delays and panning.";
    }

    float getAttribute (int index) const override;
    float getDefaultValue (int) const override { return 0.0f; }
    void setInternalAttribute (int index, float newValue) override;
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    int getNumInternalChains() const override { return 4; }
    int getNumChildProcessors() const override { return 4; }
    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    bool hasTail() const override { return false; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void applyEffect (juce::AudioBuffer<float>& b, int startSample, int numSamples) override;

    int getDelaySamples (int channel) const noexcept { return delayLines[channel].getDelayTimeSamples(); }

private:
    void setDelayInSamples (int numSamples);
    int delayMsToSamples (double ms) const noexcept;

    std::atomic<bool> invertPolarity { false };
    AtomicFloat gain { 1.0f };
    AtomicFloat delay { 0.0f };
    AtomicFloat balance { 0.0f };
    AtomicFloat width { 1.0f };

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gainLeft { 1.0f }, gainRight { 1.0f };
    Smoother balanceSmoother;
    DelayLine<16384> delayLines[2];

};

} // namespace taiv
