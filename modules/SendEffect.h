#pragma once

#include "modules/EffectProcessor.h"

namespace taiv
{

class SendContainer;

/** A master effect that adds its stereo input, scaled by a smoothed gain, into
    the internal buffer of a send container and leaves the input unchanged.
    Renders on the audio thread; connecting to a container happens on the
    thread that sets the index, under the write side of the send's lock. */
class SendEffect : public MasterEffectProcessor
{
public:
    enum Parameters
    {
        Gain = 0,
        ChannelOffset,
        SendIndex,
        numParameters
    };

    SendEffect (MainControllerBase* mc, const juce::String& id);
    ~SendEffect() override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    juce::Identifier getType() const override { return "SendFX"; }
    float getAttribute (int index) const override;
    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override;
    juce::String getDescription() const override { return "A signal chain tool that allows to send the signal to a send container"; }
    int getNumInternalChains() const override { return 1; }
    juce::String getName() const override { return "Send Effect"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void setInternalAttribute (int index, float newValue) override;
    bool hasTail() const override { return false; }
    void setSoftBypass (bool shouldBeSoftBypassed, bool useRamp) override;
    void applyEffect (juce::AudioBuffer<float>& stereoBuffer, int startSample, int numSamples) override;

    SendContainer* getConnectedContainer() const;
    float getCurrentGain() const noexcept { return gain.getCurrentValue(); }
    float getTargetGain() const noexcept { return gain.getTargetValue(); }

private:
    void connectTo (int index);

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gain { 0.0f };
    int gainSteps = 0;
    int channelOffset = 0;
    int sendIndex = 0;
    bool previousBypass = false;
    bool bypass = false;
    ReadWriteSpinLock lock;
    juce::WeakReference<Processor> container;
};

} // namespace taiv
