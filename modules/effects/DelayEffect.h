#pragma once

#include "core/audio/TempoListener.h"
#include "dsp/delay/DelayLine.h"
#include "modules/EffectProcessor.h"
#include "modules/effects/EffectHelpers.h"

namespace taiv
{

/** A stereo feedback delay with free or tempo-synced times and a dry/wet mix.
    Setters write atomics on any thread and change the delay lines under their
    spin locks; applyEffect (audio thread) never allocates and never runs past
    the feedback buffers, which hold one prepared block. */
class DelayEffect : public MasterEffectProcessor,
                    public TempoListener
{
public:
    enum Parameters
    {
        DelayTimeLeft = 0,
        DelayTimeRight,
        FeedbackLeft,
        FeedbackRight,
        LowPassFreq,
        HiPassFreq,
        Mix,
        TempoSync,
        numParameters
    };

    static constexpr int maxDelaySamples = 65535;

    DelayEffect (MainControllerBase* mc, const juce::String& id);
    ~DelayEffect() override;

    juce::Identifier getType() const override { return "Delay"; }
    juce::String getName() const override { return "Delay"; }
    juce::String getDescription() const override { return "A stereo delay effect"; }

    float getAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    bool hasTail() const override { return true; }
    void clearTail() override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void applyEffect (juce::AudioBuffer<float>& b, int startSample, int numSamples) override;
    void tempoChanged (double newTempo) override;

    int getDelaySamples (int channel) const noexcept { return delayLines[channel].getDelayTimeSamples(); }

private:
    double getCurrentBpm() const noexcept;
    void updateDelayTimes() { updateDelayTimes (getCurrentBpm()); }
    void updateDelayTimes (double bpm);
    void processPiece (float* l, float* r, int numSamples) noexcept;

    AtomicFloat delayTimeLeft { 300.0f }, delayTimeRight { 250.0f };
    std::atomic<int> tempoIndexLeft { 6 }, tempoIndexRight { 5 };
    AtomicFloat feedbackLeft { 0.3f }, feedbackRight { 0.3f };
    AtomicFloat lowPassFreq { 20000.0f }, highPassFreq { 40.0f }, mix { 0.5f };
    std::atomic<bool> tempoSync { true };

    juce::AudioBuffer<float> feedbackBuffers { 2, 0 };
    DelayLine<65536> delayLines[2];
    bool skipFirstBlock = true;
    bool registering = false;
};

} // namespace taiv
