#pragma once

#include "modules/EffectProcessor.h"
#include "modules/effects/EffectHelpers.h"

namespace taiv
{

/** A rational soft clipper whose hardness is "Saturation" times a chain of
    time-variant modulators, with gains around the curve and a dry/wet mix.
    Setters store atomics on any thread; applyEffect reads them once per block. */
class SaturatorEffect : public MasterEffectProcessor
{
public:
    enum Parameters
    {
        Saturation = 0,
        WetAmount,
        PreGain,
        PostGain,
        numParameters
    };

    /** The amount's bound: at 1 the curve's factor would be infinite. */
    static constexpr float maxAmount = 0.999f;

    SaturatorEffect (MainControllerBase* mc, const juce::String& id);

    juce::Identifier getType() const override { return "Saturator"; }
    juce::String getName() const override { return "Saturator"; }
    juce::String getDescription() const override { return "deprecated"; }

    float getAttribute (int index) const override;
    float getDefaultValue (int index) const override { return index == WetAmount ? 1.0f : 0.0f; }
    void setInternalAttribute (int index, float newValue) override;
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    int getNumInternalChains() const override { return 1; }
    int getNumChildProcessors() const override { return 1; }
    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    bool hasTail() const override { return false; }

    void applyEffect (juce::AudioBuffer<float>& b, int startSample, int numSamples) override;

    float getAmount() const noexcept { return amount; }
    float getCurveFactor() const noexcept { return curveFactor; }

    /** The curve's factor for an amount, clamped into 0 .. 0.999. */
    static float factorForAmount (float a) noexcept
    {
        a = juce::jlimit (0.0f, maxAmount, a);
        return 2.0f * a / (1.0f - a);
    }

    static float shape (float x, float k) noexcept { return (1.0f + k) * x / (1.0f + k * std::abs (x)); }

private:
    AtomicFloat dryGain { 0.0f }, wetGain { 1.0f }, saturation { 0.0f };
    AtomicFloat preGain { 1.0f }, postGain { 1.0f };
    AtomicFloat amount { 0.0f }, curveFactor { 0.0f };
};

} // namespace taiv
