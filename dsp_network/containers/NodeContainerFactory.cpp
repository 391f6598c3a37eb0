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
    registerContainerNodes (*this);
}

void registerContainerNodes (NodeFactory& f)
{
    f.registerMonoItem ("chain", createContainer<ChainNode>);
    f.registerMonoItem ("split", createContainer<SplitNode>);
    f.registerMonoItem ("multi", createContainer<MultiChannelNode>);
    f.registerMonoItem ("modchain", createContainer<ModulationChainNode>);
    f.registerMonoItem ("midichain", createContainer<MidiChainNode>);
    f.registerMonoItem ("frame1_block", createContainer<SingleSampleBlock<1>>);
    f.registerMonoItem ("frame2_block", createContainer<SingleSampleBlock<2>>);
    f.registerMonoItem ("framex_block", createContainer<SingleSampleBlockX>);

    for (auto factor : { 2, 4, 8, 16 })
        f.registerMonoItem ("oversample" + juce::String (factor) + "x", createNothing);

    f.registerMonoItem ("oversample", createNothing);

    for (auto size : { 8, 16, 32, 64, 128, 256 })
        f.registerMonoItem ("fix" + juce::String (size) + "_block", createNothing);

    f.registerMonoItem ("fix_blockx", createNothing);
    f.registerMonoItem ("offline", createContainer<OfflineChainNode>);
    f.registerMonoItem ("clone", createNothing);
    f.registerMonoItem ("no_midi", createNothing);
    f.registerMonoItem ("soft_bypass", createContainer<SoftBypassNode>);
}

} // namespace scriptnode
