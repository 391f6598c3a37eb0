#include "dsp_network/math/MathNodes.h"

#include "dsp_network/InterpretedNode.h"
#include "dsp_network/NodeFactory.h"

namespace scriptnode::math
{

namespace
{
template <typename Op> void registerMono (NodeFactory& f)
{
    f.registerMonoItem (Op::getId(), InterpretedNode::createNode<OpNode<Op, 1>, false>);
}

template <typename Op> void registerPoly (NodeFactory& f)
{
    f.registerPolyItem (Op::getId(), InterpretedNode::createNode<OpNode<Op, 256>, true>);
}
} // namespace

void registerNodes (NodeFactory& f)
{
    using namespace Operations;

    // Both lists in the order of their ids; abs, sig2mod, pi, sin and clear have
    // no polyphonic form, so a polyphonic network makes their monophonic one.
    registerMono<abs> (f);
    registerMono<add> (f);
    registerMono<clear> (f);
    registerMono<clip> (f);
    registerMono<div> (f);
    registerMono<mul> (f);
    registerMono<pi> (f);
    registerMono<pow> (f);
    registerMono<sig2mod> (f);
    registerMono<sin> (f);
    registerMono<sqrt> (f);
    registerMono<square> (f);
    registerMono<sub> (f);
    registerMono<tanh> (f);

    registerPoly<add> (f);
    registerPoly<clip> (f);
    registerPoly<div> (f);
    registerPoly<mul> (f);
    registerPoly<pow> (f);
    registerPoly<sqrt> (f);
    registerPoly<square> (f);
    registerPoly<sub> (f);
    registerPoly<tanh> (f);
}

} // namespace scriptnode::math
