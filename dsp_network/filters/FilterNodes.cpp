#include "dsp_network/filters/FilterNodes.h"

#include "core/MainController.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/InterpretedNode.h"
#include "dsp_network/NodeFactory.h"

namespace scriptnode::filters
{

namespace
{
template <class SubType, bool Poly> NodeBase* createFilterNode (DspNetwork* n, juce::ValueTree t)
{
    using Node = WithFilterData<FilterNode<SubType, Poly ? 256 : 1>>;
    return InterpretedNode::createNode<Node, Poly> (n, t);
}

/** The slot of a type whose filter is not built yet: the network reports the path. */
NodeBase* createNothing (DspNetwork*, juce::ValueTree) { return nullptr; }

template <class SubType> void registerFilter (NodeFactory& f)
{
    const auto id = SubType::getStaticId();
    f.registerPolyItem (id, createFilterNode<SubType, true>);
    f.registerMonoItem (id, createFilterNode<SubType, false>);
}

void registerEmpty (NodeFactory& f, const char* id, bool withPolyphonicForm)
{
    if (withPolyphonicForm)
        f.registerPolyItem (juce::Identifier (id), createNothing);

    f.registerMonoItem (juce::Identifier (id), createNothing);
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
    registerEmpty (f, "convolution", false);
}

} // namespace scriptnode::filters
