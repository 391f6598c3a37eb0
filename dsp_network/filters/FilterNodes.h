#pragma once

#include "dsp/filters/LadderSubType.h"
#include "dsp/filters/LinkwitzRiley.h"
#include "dsp/filters/MoogFilterSubType.h"
#include "dsp/filters/PhaseAllpassSubType.h"
#include "dsp/filters/RingmodFilterSubType.h"
#include "dsp/filters/SimpleOnePoleSubType.h"
#include "dsp/filters/StateVariableEqSubType.h"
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
using svf_eq = FilterNode<taiv::StateVariableEqSubType, 1>;
using svf_eq_poly = FilterNode<taiv::StateVariableEqSubType, 256>;
using ladder = FilterNode<taiv::LadderSubType, 1>;
using ladder_poly = FilterNode<taiv::LadderSubType, 256>;
using ring_mod = FilterNode<taiv::RingmodFilterSubType, 1>;
using ring_mod_poly = FilterNode<taiv::RingmodFilterSubType, 256>;
using moog = FilterNode<taiv::MoogFilterSubType, 1>;
using moog_poly = FilterNode<taiv::MoogFilterSubType, 256>;
using allpass = FilterNode<taiv::PhaseAllpassSubType, 1>;
using allpass_poly = FilterNode<taiv::PhaseAllpassSubType, 256>;
using linkwitzriley = FilterNode<taiv::LinkwitzRiley, 1>;
using linkwitzriley_poly = FilterNode<taiv::LinkwitzRiley, 256>;

/** The "filters" family in its list order: one_pole, svf, svf_eq, biquad, ladder,
    ring_mod, moog, allpass, linkwitzriley, convolution (mono only). */
void registerNodes (NodeFactory& f);

} // namespace scriptnode::filters
