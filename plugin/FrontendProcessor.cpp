#include "plugin/FrontendProcessor.h"
#include "core/valuetree/ValueTreeStream.h"

namespace taiv
{

namespace StateIds
{
    static const juce::Identifier ControlData ("ControlData");
    static const juce::Identifier MidiChannelFilterData ("MidiChannelFilterData");
    static const juce::Identifier Program ("Program");
    static const juce::Identifier HostTempo ("HostTempo");
    static const juce::Identifier UserPreset ("UserPreset");
    static const juce::Identifier Version ("Version");
}

static constexpr const char* productVersion = "1.0.0";

// Bit 0 alone: every MIDI channel enabled.
static constexpr int allMidiChannels = 1;

FrontendProcessor::FrontendProcessor()
    : PluginParameterAudioProcessor ("Quandrel ZARN")
{
}

FrontendProcessor::~FrontendProcessor() = default;

void FrontendProcessor::prepareToPlay (double, int)
{
}

void FrontendProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Host MIDI never reaches the module tree; output channels beyond the
    // inputs carry no signal.
    midi.clear();

    for (int ch = getTotalNumInputChannels(); ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
}

juce::ValueTree FrontendProcessor::exportControlData() const
{
    juce::ValueTree v (StateIds::ControlData);
    v.setProperty (StateIds::MidiChannelFilterData, allMidiChannels, nullptr);
    v.setProperty (StateIds::Program, currentProgram, nullptr);
    v.setProperty (StateIds::HostTempo, -1.0, nullptr);
    v.setProperty (StateIds::UserPreset, currentUserPreset, nullptr);
    v.setProperty (StateIds::Version, productVersion, nullptr);
    return v;
}

void FrontendProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();
    juce::MemoryOutputStream out (destData, false);
    exportControlData().writeToStream (out);
}

void FrontendProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0)
        return;

    const auto result = restoreStateBlock (data, (size_t) sizeInBytes);

    if (result.failed())
        DBG ("State block refused: " + result.getErrorMessage());
}

juce::Result FrontendProcessor::restoreStateBlock (const void* data, size_t sizeInBytes)
{
    juce::ValueTree v;
    const auto result = ValueTreeStream::read (data, sizeInBytes, v, StateIds::ControlData);

    if (result.failed())
        return result;

    currentProgram = (int) v.getProperty (StateIds::Program, 0);
    currentUserPreset = v.getProperty (StateIds::UserPreset).toString();
    return juce::Result::ok();
}

} // namespace taiv
