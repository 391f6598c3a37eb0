/*
 * Fills the factory's list with the envelope nodes, registering most ids twice: a polyphonic item
 * built on 256 voices and a monophonic item built on one.
 */
#include "dsp_network/InterpretedNode.h"
#include "dsp_network/NodeFactory.h"
#include "dsp_network/data/DataWrapper.h"
#include "dsp_network/envelope/AhdsrNode.h"
#include "dsp_network/envelope/SimpleArNode.h"
#include "dsp_network/envelope/VoiceManagerNodes.h"

namespace scriptnode::envelope
{

namespace
{
/** An envelope with its display-buffer slot. */
template <typename T> using WithDisplay = wrap::data<T, data::dynamic::displaybuffer>;

} // namespace

void registerNodes (NodeFactory& f)
{
    // The voice count and the last template flag go together: 256 with true, 1 with false. Change
    // both along with the register call.
    f.registerPolyItem ("simple_ar", InterpretedModNode::createNode<WithDisplay<simple_ar<256>>, true>);
    f.registerMonoItem ("simple_ar", InterpretedModNode::createNode<WithDisplay<simple_ar<1>>, false>);
    f.registerPolyItem ("ahdsr", InterpretedModNode::createNode<WithDisplay<ahdsr<256>>, true>);
    f.registerMonoItem ("ahdsr", InterpretedModNode::createNode<WithDisplay<ahdsr<1>>, false>);
    // Has no polyphonic twin, and like silent_killer it takes no display-buffer slot.
    f.registerMonoItem ("voice_manager", InterpretedNode::createNode<voice_manager, false>);
    f.registerPolyItem ("silent_killer", InterpretedNode::createNode<silent_killer_impl<256>, true>);
    f.registerMonoItem ("silent_killer", InterpretedNode::createNode<silent_killer_impl<1>, false>);
}

} // namespace scriptnode::envelope
