#pragma once

#include "modules/EffectProcessor.h"

namespace taiv
{

/** A stereo chorus: a short feedback delay per channel swept on a parabola,
    subtracted from the dry signal at a fixed mix. Parameters are plain floats
    set from any thread; the audio thread works only on prepared memory, in
    pieces no longer than the prepared block. */
class ChorusEffect : public MasterEffectProcessor
{
public:
    enum Parameters
    {
        Rate = 0,
        Width,
        Feedback,
        Delay,
        numParameters
    };

    static constexpr int delaySize = 2048;

    ChorusEffect (MainControllerBase* mc, const juce::String& id);

    juce::Identifier getType() const override { return "Chorus"; }
    juce::String getName() const override { return "Chorus"; }
    juce::String getDescription() const override { return "A simple chorus effect."; }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    bool hasTail() const override { return false; }
    void applyEffect (juce::AudioBuffer<float>& stereoBuffer, int startSample, int numSamples) override;

    float getFeedbackGain() const noexcept { return feedbackGain; }
    float getPhase() const noexcept { return phase; }
    float getTotalDelay() const noexcept { return staticDepth + sweepDepth; }

private:
    void updateCoefficients() noexcept;
    void processPiece (juce::AudioBuffer<float>& b, int startSample, int numSamples) noexcept;

    float rate = 0.3f, width = 0.43f, feedback = 0.3f, delay = 1.0f;
    const float wet = 0.47f, dry = 0.53f;
    float phaseIncrement = 0.0f, sweepDepth = 0.0f, staticDepth = 0.0f, feedbackGain = 0.0f;
    float phase = 0.0f;
    float lastLeft = 0.0f, lastRight = 0.0f;
    float bufferLeft[delaySize] = {};
    float bufferRight[delaySize] = {};
    int writePosition = 0;
    juce::AudioBuffer<float> inputCopy { 2, 0 };
};

} // namespace taiv
