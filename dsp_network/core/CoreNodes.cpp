/*
 * Fills a node factory with the signal and modulation nodes of this group, tying each id to a
 * function that creates the node. An id may be registered twice, once for polyphonic and once for
 * monophonic use, with a different voice count in the type. Some types are first wrapped with a
 * display buffer, table or audio file. Two helpers create a node and then clear its event flag.
 */
#include "dsp_network/core/CoreNodes.h"

#include "dsp_network/InterpretedNode.h"
#include "dsp_network/NodeFactory.h"
#include "dsp_network/core/FilePlayerNode.h"
#include "dsp_network/core/GranulatorNode.h"
#include "dsp_network/core/ModulationBridgeNodes.h"
#include "dsp_network/core/ModulationSourceNodes.h"
#include "dsp_network/core/OscillatorNode.h"
#include "dsp_network/core/RecorderNode.h"
#include "dsp_network/core/SignalNodes.h"
#include "dsp_network/data/DataWrapper.h"

namespace scriptnode::core
{

namespace
{
// Wraps a node type with its data slot; the wrapper, not the bare type, is what the create
// functions instantiate.
template <typename T> using WithDisplay = wrap::data<T, data::dynamic::displaybuffer>;
template <typename T> using WithFile = wrap::data<T, data::dynamic::audiofile>;

/** The smoother restarts on note-ons it is given, but does not ask for events;
    so do the file player and the granulator with their notes. */
template <typename T, bool Polyphonic> NodeBase* createWithoutEventFlag (DspNetwork* n, juce::ValueTree t)
{
    auto* node = InterpretedNode::createNode<T, Polyphonic> (n, t);
    // Written after creation, so it replaces whatever value creation left. The static_cast is
    // unchecked and holds because the line above created an InterpretedNode.
    static_cast<InterpretedNode*> (node)->getOpaqueNode().isProcessingEvents = false;
    return node;
}

/** The bridges run in every network with their own voice states and read
    their notes only when given them. */
template <typename T> NodeBase* createBridge (DspNetwork* n, juce::ValueTree t)
{
    // Polyphonic is fixed to true here, although the bridges are registered as mono items, because
    // they keep voice states of their own. The cast below must name InterpretedModNode, the class
    // that creates the node here.
    auto* node = InterpretedModNode::createNode<T, true> (n, t);
    static_cast<InterpretedModNode*> (node)->getOpaqueNode().isProcessingEvents = false;
    return node;
}
} // namespace

void registerNodes (NodeFactory& f)
{
    f.registerMonoItem ("fix_delay", InterpretedNode::createNode<fix_delay>);
    f.registerMonoItem ("fm", InterpretedNode::createNode<fm, true>);
    f.registerMonoItem ("table", InterpretedModNode::createNode<wrap::data<table, data::dynamic::table>>);
    // The voice count and the flag belong together: 256 goes with true and the poly item, 1 with
    // false and the mono item. A mismatched pair would still compile.
    f.registerPolyItem ("file_player", createWithoutEventFlag<WithFile<file_player<256>>, true>);
    f.registerMonoItem ("file_player", createWithoutEventFlag<WithFile<file_player<1>>, false>);
    f.registerMonoItem ("recorder", InterpretedNode::createNode<WithFile<recorder>>);
    f.registerPolyItem ("gain", InterpretedNode::createNode<gain_impl<256>, true>);
    f.registerMonoItem ("gain", InterpretedNode::createNode<gain_impl<1>, false>);
    f.registerPolyItem ("smoother", createWithoutEventFlag<smoother<256>, true>);
    f.registerMonoItem ("smoother", createWithoutEventFlag<smoother<1>, false>);
    f.registerMonoItem ("extra_mod", createBridge<WithDisplay<extra_mod>>);
    f.registerMonoItem ("pitch_mod", createBridge<WithDisplay<pitch_mod>>);
    f.registerMonoItem ("global_mod", createBridge<WithDisplay<global_mod>>);
    // Nodes that send modulation are created through InterpretedModNode, those that only process
    // signal through InterpretedNode.
    f.registerMonoItem ("peak", InterpretedModNode::createNode<WithDisplay<peak>>);
    f.registerPolyItem ("ramp", InterpretedModNode::createNode<WithDisplay<ramp<256>>, true>);
    f.registerMonoItem ("ramp", InterpretedModNode::createNode<WithDisplay<ramp<1>>, false>);
    f.registerMonoItem ("mono2stereo", InterpretedNode::createNode<mono2stereo>);
    f.registerPolyItem ("oscillator", InterpretedNode::createNode<WithDisplay<oscillator<256>>, true>);
    f.registerMonoItem ("oscillator", InterpretedNode::createNode<WithDisplay<oscillator<1>>, false>);
    // Has no poly item, so the flag is false and the type takes no voice count.
    f.registerMonoItem ("granulator", createWithoutEventFlag<WithFile<granulator>, false>);
}

} // namespace scriptnode::core
