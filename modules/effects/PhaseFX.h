#pragma once

#include "modules/EffectProcessor.h"

namespace taiv
{

/** The phaser: per channel six first-order all-pass stages with feedback whose
    common corner sits between "Frequency1" and "Frequency2" by the value of the
    "Phase Modulation" chain (1, the higher one, without a modulator). Audio
    thread; parameters are plain floats set from any thread. */
class PhaseFX : public MasterEffectProcessor
{
public:
    enum Parameters
    {
        Frequency1 = 0,
        Frequency2,
        Feedback,
        Mix,
        numParameters
    };

    /** One channel of six all-pass stages with a feedback path. */
    struct Phaser
    {
        void setRange (float f1, float f2) noexcept;
        void setSampleRate (float newSampleRate) noexcept;
        void setModulation (float m) noexcept;
        float process (float x) noexcept;

        float a = 0.0f;
        float z[6] = {};
        float feedbackGain = 0.7f;
        float sampleRate = -1.0f;
        float minFrequency = 440.0f, maxFrequency = 1600.0f;
        float dmin = 0.0f, dmax = 0.0f;
        float lastOutput = 0.0f;
    };

    PhaseFX (MainControllerBase* mc, const juce::String& id);

    juce::Identifier getType() const override { return "PhaseFX"; }
    juce::String getName() const override { return "Phase FX"; }
    juce::String getDescription() const override { return "A general purpose phase effect used for phasers."; }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return 1; }
    int getNumInternalChains() const override { return 1; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    bool hasTail() const override { return false; }
    void applyEffect (juce::AudioBuffer<float>& stereoBuffer, int startSample, int numSamples) override;

    /** The frequency a chain value stands for as text; a percentage once the effect is gone. */
    static juce::String getRangeText (const juce::WeakReference<Processor>& effect, float value);

    const Phaser& getPhaser (int channel) const noexcept { return channel == 0 ? left : right; }

private:
    float frequency1 = 400.0f, frequency2 = 1600.0f, feedback = 0.7f, mix = 1.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> frequency1Ramp { 0.0f }, frequency2Ramp { 0.0f };
    double lastSampleRate = 0.0;
    Phaser left, right;
};

} // namespace taiv
