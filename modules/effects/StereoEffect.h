#pragma once

#include "modules/EffectProcessor.h"

namespace taiv
{

/** Pans each voice by its "Pan Modulation" value scaled by "Pan" (equal-power,
    +3 dB at the centre like the gain effect) and sets the mid/side width of the
    generator's summed signal. Audio thread; parameters are plain floats. */
class StereoEffect : public VoiceEffectProcessor
{
public:
    enum Parameters
    {
        Pan = 0,
        Width,
        numParameters
    };

    StereoEffect (MainControllerBase* mc, const juce::String& id, int numVoices);

    juce::Identifier getType() const override { return "StereoFX"; }
    juce::String getName() const override { return "Stereo FX"; }
    juce::String getDescription() const override { return "A polyphonic stereo panner."; }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    float getAttribute (int index) const override;
    float getDefaultValue (int index) const override { return index == Pan || index == Width ? 100.0f : 1.0f; }
    void setInternalAttribute (int index, float newValue) override;
    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return 1; }
    int getNumInternalChains() const override { return 1; }
    bool hasTail() const override { return false; }

    void applyEffect (int voiceIndex, juce::AudioBuffer<float>& voiceBuffer, int startSample, int numSamples) override;
    void renderAllChains (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override;

    /** The text of a pan chain value: "C", "25 L", ...; a percentage once the effect is gone. */
    static juce::String getPanText (const juce::WeakReference<Processor>& effect, float value);

private:
    float pan = 1.0f;
    float width = 1.0f;
};

} // namespace taiv
