/*
 * Computes the note-synchronised capture length, implements the specs node and registers the
 * analyser family with a node factory. SpecNode stores what its last prepare received, and its
 * label and value lists are built from that state whenever they are asked for. Both lists depend
 * on getActiveVoiceSource, which keeps them the same length.
 */
#include "dsp_network/analyse/AnalyseNodes.h"

#include "dsp_network/DynamicParameter.h"
#include "dsp_network/InterpretedNode.h"
#include "dsp_network/NetworkError.h"
#include "dsp_network/NodeFactory.h"
#include "dsp_network/data/DataWrapper.h"

#include <cmath>

namespace scriptnode::analyse
{

int Helpers::getNoteSyncLength (const taiv::TaivEvent& e, double sampleRate) noexcept
{
    // Note 69 is 440 Hz. At 44100 Hz its period is 100.2 samples, which is under 128 and doubles
    // once to 200.5, so the result is 200.
    double f = 440.0 * std::pow (2.0, ((double) e.getNoteNumber() + (double) e.getTransposeAmount() - 69.0) / 12.0);
    const int coarse = e.getCoarseDetune();
    const int fine = e.getFineDetune();

    if (coarse != 0 || fine != 0)
        f *= std::pow (2.0, ((double) fine / 100.0 + (double) coarse) / 12.0);

    double p = sampleRate * (1.0 / f);

    // The test for p > 0 ends the loop for a rate of 0, which doubling would never lift to 128.
    while (p > 0.0 && p < 128.0)
        p *= 2.0;

    // A rate of 0 or a silly note: the property object raises it to its minimum.
    if (! std::isfinite (p) || p > 1.0e9)
        return 0;

    return (int) std::nearbyint (p);
}

//==============================================================================
SpecNode::SpecNode (DspNetwork* network, juce::ValueTree nodeTree)
    : NodeBase (network, nodeTree)
{
    NodeFlagRegistry::addNodeId ("specs", "UncompileableNode");
}

NodeBase* SpecNode::createNode (DspNetwork* network, juce::ValueTree nodeTree)
{
    return new SpecNode (network, nodeTree);
}

void SpecNode::prepare (PrepareSpecs ps)
{
    specs = ps;

    try
    {
        // The check reports a missing MIDI parent by throwing, so the next line is reached only
        // when there is one.
        checkMidiParent (this);
        midi = true;
    }
    catch (const Error&)
    {
        midi = false;
    }
}

juce::StringArray SpecNode::getLabels() const
{
    juce::StringArray labels { "Channel Amount: ", "Samplerate: ", "Block Size: ", "MIDI: ", "Polyphony: " };

    if (getActiveVoiceSource() != nullptr)
        labels.add ("NumActiveVoices: ");

    return labels;
}

juce::StringArray SpecNode::getValueTexts() const
{
    const bool poly = specs.voiceIndex != nullptr && specs.voiceIndex->isEnabled();

    // The separators belong to the values: joined with the labels they put the sample rate and
    // block size on one row, and MIDI and polyphony on the next.
    juce::StringArray values { juce::String (specs.numChannels) + "\n",
                               juce::String (juce::roundToInt (specs.sampleRate)) + " | ",
                               juce::String (specs.blockSize) + "\n",
                               midi ? "true | " : "false |",
                               poly ? "true\n" : "false\n" };

    if (auto* r = getActiveVoiceSource())
        values.add (juce::String (r->getNumActiveVoices()) + "\n");

    return values;
}

// Null in a monophonic network, and also when a polyphonic one has no voice resetter set.
snex::Types::VoiceResetter* SpecNode::getActiveVoiceSource() const
{
    if (specs.voiceIndex != nullptr && specs.voiceIndex->isEnabled())
        return specs.voiceIndex->getVoiceResetter();

    return nullptr;
}

//==============================================================================
namespace
{
template <typename T> using WithDisplay = wrap::data<T, data::dynamic::displaybuffer>;
} // namespace

void registerNodes (NodeFactory& f)
{
    // The same registration also runs at process start, so repeating it for a class index has to
    // stay harmless.
    Helpers::registerPropertyObjects();
    f.registerMonoItem ("fft", InterpretedNode::createNode<WithDisplay<fft>>);
    f.registerMonoItem ("oscilloscope", InterpretedNode::createNode<WithDisplay<oscilloscope>>);
    f.registerMonoItem ("goniometer", InterpretedNode::createNode<WithDisplay<goniometer>>);
    // One class serves both forms, since SpecNode reads at prepare time whether voices are
    // enabled.
    f.registerPolyItem ("specs", SpecNode::createNode);
    f.registerMonoItem ("specs", SpecNode::createNode);
}

} // namespace scriptnode::analyse
