/*
 * Registers the filter nodes with the factory. Each filter type is entered twice under one id,
 * polyphonic and mono, and the convolution only as mono.
 */
#include "dsp_network/filters/FilterNodes.h"

#include "controller/MainController.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/InterpretedNode.h"
#include "dsp_network/NodeFactory.h"
#include "dsp_network/filters/ConvolutionNode.h"

namespace scriptnode::filters
{

namespace
{
// Poly sets both the voice count (256 or 1) and the flag given to createNode, so the two always
// agree.
template <class SubType, bool Poly> NodeBase* createFilterNode (DspNetwork* n, juce::ValueTree t)
{
    using Node = WithFilterData<FilterNode<SubType, Poly ? 256 : 1>>;
    return InterpretedNode::createNode<Node, Poly> (n, t);
}

template <class SubType> void registerFilter (NodeFactory& f)
{
    const auto id = SubType::getStaticId();
    f.registerPolyItem (id, createFilterNode<SubType, true>);
    f.registerMonoItem (id, createFilterNode<SubType, false>);
}
} // namespace

void registerNodes (NodeFactory& f)
{
    registerFilter<taiv::SimpleOnePoleSubType> (f);
    registerFilter<taiv::StateVariableFilterSubType> (f);
    registerFilter<taiv::StateVariableEqSubType> (f);
    registerFilter<taiv::StaticBiquadSubType> (f);
    registerFilter<taiv::LadderSubType> (f);
    registerFilter<taiv::RingmodFilterSubType> (f);
    registerFilter<taiv::MoogFilterSubType> (f);
    registerFilter<taiv::PhaseAllpassSubType> (f);
    registerFilter<taiv::LinkwitzRiley> (f);
    // Bypasses createFilterNode, which would wrap the type in FilterNode and give it a filter data
    // slot; the convolution needs an audio file slot.
    f.registerMonoItem (convolution::getStaticId(), InterpretedNode::createNode<wrap::data<convolution, data::dynamic::audiofile>, false>);
}

} // namespace scriptnode::filters
