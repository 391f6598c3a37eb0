#pragma once

#include "dsp/filters/SimpleOnePoleSubType.h"
#include "dsp/filters/StateVariableFilterSubType.h"
#include "dsp/filters/StaticBiquadSubType.h"
#include "dsp_network/data/DataWrapper.h"
#include "dsp_network/filters/FilterNodeBase.h"

namespace scriptnode
{
class NodeFactory;
}

namespace scriptnode::filters
{

/** The node object of a filter type; the network wraps it with its filter data slot. */
template <class SubType, int NV> using FilterNode = FilterNodeBase<taiv::MultiChannelFilter<SubType>, NV>;

/** What the network creates: the node object with one filter data slot. */
template <class Node> using WithFilterData = wrap::data<Node, data::dynamic::filter>;

using svf = FilterNode<taiv::StateVariableFilterSubType, 1>;
using svf_poly = FilterNode<taiv::StateVariableFilterSubType, 256>;
using biquad = FilterNode<taiv::StaticBiquadSubType, 1>;
using biquad_poly = FilterNode<taiv::StaticBiquadSubType, 256>;
using one_pole = FilterNode<taiv::SimpleOnePoleSubType, 1>;
using one_pole_poly = FilterNode<taiv::SimpleOnePoleSubType, 256>;

/** The "filters" family in its list order: one_pole, svf, svf_eq, biquad, ladder,
    ring_mod, moog, allpass, linkwitzriley, convolution (mono only). Types whose
    filter is not built yet hold their place and create nothing. */
void registerNodes (NodeFactory& f);

} // namespace scriptnode::filters
