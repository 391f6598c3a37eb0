/*
 * Fills the "container" family, so that each container type can be built from a short text name.
 * The constructor passes the factory to registerContainerNodes, which pairs each name with one
 * instance of the createContainer template. Nothing is built during registration: only function
 * pointers are handed over, and a node comes into being when one of them is called with a network
 * and a tree.
 */
#include "dsp_network/containers/NodeContainerFactory.h"

#include "dsp_network/containers/CloneNode.h"
#include "dsp_network/containers/ContainerNodes.h"
#include "dsp_network/containers/FixedBlockNode.h"
#include "dsp_network/containers/OversampleNode.h"

namespace scriptnode
{

namespace
{
// Turns a constructor into a plain function, since a constructor's address cannot be taken. T
// needs a constructor from a network and a tree and must derive from NodeBase. The node comes back
// as a raw pointer that nothing here keeps or deletes.
template <typename T> NodeBase* createContainer (DspNetwork* n, juce::ValueTree t)
{
    return new T (n, t);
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

    // The digit in the name and the template argument are separate literals that the compiler does
    // not compare, so both have to be changed together.
    f.registerMonoItem ("oversample2x", createContainer<OversampleNode<2>>);
    f.registerMonoItem ("oversample4x", createContainer<OversampleNode<4>>);
    f.registerMonoItem ("oversample8x", createContainer<OversampleNode<8>>);
    f.registerMonoItem ("oversample16x", createContainer<OversampleNode<16>>);
    // The argument -1 picks the variant whose factor is a parameter; it starts at 1, that is,
    // without oversampling.
    f.registerMonoItem ("oversample", createContainer<OversampleNode<-1>>);
    f.registerMonoItem ("fix8_block", createContainer<FixedBlockNode<8>>);
    f.registerMonoItem ("fix16_block", createContainer<FixedBlockNode<16>>);
    f.registerMonoItem ("fix32_block", createContainer<FixedBlockNode<32>>);
    f.registerMonoItem ("fix64_block", createContainer<FixedBlockNode<64>>);
    f.registerMonoItem ("fix128_block", createContainer<FixedBlockNode<128>>);
    f.registerMonoItem ("fix256_block", createContainer<FixedBlockNode<256>>);
    f.registerMonoItem ("fix_blockx", createContainer<FixedBlockXNode>);
    f.registerMonoItem ("offline", createContainer<OfflineChainNode>);
    f.registerMonoItem ("clone", createContainer<CloneNode>);
    f.registerMonoItem ("no_midi", createContainer<NoMidiChainNode>);
    f.registerMonoItem ("soft_bypass", createContainer<SoftBypassNode>);
}

} // namespace scriptnode
