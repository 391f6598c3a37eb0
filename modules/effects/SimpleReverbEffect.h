#pragma once

#include "modules/EffectProcessor.h"

namespace taiv
{

/** A master effect around JUCE's Freeverb network. The dry level follows the
    wet level (1 - wet); the "DryLevel" setter is kept for saved states but
    changes nothing. Output is the reverb's output halved. Setters hand the
    whole parameter record over on the setting thread. */
class SimpleReverbEffect : public MasterEffectProcessor
{
public:
    enum Parameters
    {
        RoomSize = 0,
        Damping,
        WetLevel,
        DryLevel,
        Width,
        FreezeMode,
        numParameters
    };

    SimpleReverbEffect (MainControllerBase* mc, const juce::String& id);

    juce::Identifier getType() const override { return "SimpleReverb"; }
    juce::String getName() const override { return "Simple Reverb"; }
    juce::String getDescription() const override { return "a algorithmic reverb based on Freeverb."; }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    bool hasTail() const override { return true; }
    void clearTail() override { reverb.reset(); }
    void applyEffect (juce::AudioBuffer<float>& stereoBuffer, int startSample, int numSamples) override;

private:
    juce::Reverb reverb;
    juce::Reverb::Parameters parameters;
};

} // namespace taiv
