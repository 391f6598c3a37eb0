#include "plugin/PluginParameterAudioProcessor.h"

namespace taiv
{

namespace
{
    juce::String channelName (int index)
    {
        return index == 1 ? "Right" : "Left";
    }
}

juce::AudioProcessor::BusesProperties PluginParameterAudioProcessor::stereoInAndOut()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

PluginParameterAudioProcessor::PluginParameterAudioProcessor (const juce::String& name)
    : juce::AudioProcessor (stereoInAndOut()),
      pluginName (name)
{
}

PluginParameterAudioProcessor::~PluginParameterAudioProcessor() = default;

bool PluginParameterAudioProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return false;

    const auto numIn = layout.getMainInputChannels();
    const auto numOut = layout.getMainOutputChannels();

    return numIn == numOut && (numIn == 1 || numIn == 2);
}

const juce::String PluginParameterAudioProcessor::getInputChannelName (int index) const
{
    return channelName (index);
}

const juce::String PluginParameterAudioProcessor::getOutputChannelName (int index) const
{
    return channelName (index);
}

} // namespace taiv
