#include "dsp_network/containers/NodeContainerFactory.h"

#include "dsp_network/containers/ContainerNodes.h"

namespace scriptnode
{

namespace
{
template <typename T> NodeBase* createContainer (DspNetwork* n, juce::ValueTree t)
{
    return new T (n, t);
}

NodeBase* createNothing (DspNetwork*, juce::ValueTree)
{
    return nullptr;
}
} // namespace

NodeContainerFactory::NodeContainerFactory (DspNetwork* network) : NodeFactory (network)
{
    registerMonoItem ("chain", createContainer<ChainNode>);
    registerMonoItem ("split", createContainer<SplitNode>);
    registerMonoItem ("multi", createContainer<MultiChannelNode>);
    registerMonoItem ("modchain", createContainer<ModulationChainNode>);
    registerMonoItem ("midichain", createContainer<MidiChainNode>);
    registerMonoItem ("frame1_block", createContainer<SingleSampleBlock<1>>);
    registerMonoItem ("frame2_block", createContainer<SingleSampleBlock<2>>);
    registerMonoItem ("framex_block", createContainer<SingleSampleBlockX>);

    for (auto factor : { 2, 4, 8, 16 })
        registerMonoItem ("oversample" + juce::String (factor) + "x", createNothing);

    registerMonoItem ("oversample", createNothing);

    for (auto size : { 8, 16, 32, 64, 128, 256 })
        registerMonoItem ("fix" + juce::String (size) + "_block", createNothing);

    registerMonoItem ("fix_blockx", createNothing);
    registerMonoItem ("offline", createContainer<OfflineChainNode>);
    registerMonoItem ("clone", createNothing);
    registerMonoItem ("no_midi", createNothing);
    registerMonoItem ("soft_bypass", createContainer<SoftBypassNode>);
}

} // namespace scriptnode
