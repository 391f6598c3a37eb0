#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/delay/DelayLine.h"

namespace taiv
{

/** The host-facing half of the front end: the product's name, its buses and
    the fixed answers to the host's program and channel queries. Engine work
    lives in the classes derived from it. */
class PluginParameterAudioProcessor : public juce::AudioProcessor
{
public:
    explicit PluginParameterAudioProcessor (const juce::String& name);
    ~PluginParameterAudioProcessor() override;

    const juce::String getName() const override { return pluginName; }

    bool isBusesLayoutSupported (const BusesLayout& layout) const override;
    bool canAddBus (bool) const override { return false; }
    bool canRemoveBus (bool) const override { return false; }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    const juce::String getInputChannelName (int index) const override;
    const juce::String getOutputChannelName (int index) const override;
    bool isInputChannelStereoPair (int) const override { return true; }
    bool isOutputChannelStereoPair (int) const override { return true; }

    void releaseResources() override {}

    /** Audio thread: delays every channel by the reported latency, so that
        bypassing keeps the host's latency compensation right. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    int getBypassLatencySamples() const noexcept { return bypassLatencySamples; }

protected:
    /** From prepareToPlay: rebuilds the bypass delays when the reported
        latency changed to a value other than 0. */
    void updateBypassLatency (double sampleRate);

    const juce::String pluginName;

private:
    static BusesProperties stereoInAndOut();

    juce::OwnedArray<DelayLine<32768>> bypassLatencyDelays;
    int bypassLatencySamples = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginParameterAudioProcessor)
};

} // namespace taiv
