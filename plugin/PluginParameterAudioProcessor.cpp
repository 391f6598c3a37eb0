/*
 * Answers the host's bus and channel-name queries and keeps a bypassed plug-in as late as the
 * running one. updateBypassLatency builds one delay line per output channel from the latency
 * reported at that moment, and processBlockBypassed runs the buffer through those lines. The two
 * share bypassLatencyDelays and bypassLatencySamples, where 0 means that no delay has been built
 * yet.
 */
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

PluginParameterAudioProcessor::~PluginParameterAudioProcessor()
{
    for (int i = bypassLatencyDelays.size(); --i >= 0;)
        bypassLatencyDelays.remove (i);
}

void PluginParameterAudioProcessor::updateBypassLatency (double sampleRate)
{
    const auto latency = getLatencySamples();

    // A rebuild replaces the lines, so an unchanged latency keeps them together with the audio
    // they hold.
    if (latency == 0 || latency == bypassLatencySamples)
        return;

    // Stored before the host is told, so that getBypassLatencySamples gives the new value if the
    // host's reaction asks for it.
    bypassLatencySamples = latency;

    const auto details = ChangeDetails().withLatencyChanged (true)
                                        .withParameterInfoChanged (true)
                                        .withProgramChanged (true);
    updateHostDisplay (details);

    for (int i = bypassLatencyDelays.size(); --i >= 0;)
        bypassLatencyDelays.remove (i);

    const auto numChannels = getBusCount (false) > 0 ? getChannelCountOfBus (false, 0) : 0;

    for (int c = 0; c < numChannels; ++c)
    {
        auto* d = bypassLatencyDelays.add (new DelayLine<32768>());
        DelayLine<32768>::ScopedLock sl (*d);
        d->setSampleRate (sampleRate);
        d->setFadeTimeSamples (0);
        d->setDelayTimeSamples (latency);
    }
}

void PluginParameterAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (bypassLatencySamples == 0)
        return;

    const auto numChannels = juce::jmin (bypassLatencyDelays.size(), buffer.getNumChannels());

    for (int c = 0; c < numChannels; ++c)
    {
        auto& d = *bypassLatencyDelays.getUnchecked (c);
        DelayLine<32768>::ScopedLock sl (d);
        d.processBlock (buffer.getWritePointer (c), buffer.getNumSamples());
    }
}

bool PluginParameterAudioProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return false;

    const auto numIn = layout.getMainInputChannels();
    const auto numOut = layout.getMainOutputChannels();

    // Mono to mono and stereo to stereo pass. 1 in with 2 out fails the comparison, and a disabled
    // main pair fails because 0 is neither 1 nor 2.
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
