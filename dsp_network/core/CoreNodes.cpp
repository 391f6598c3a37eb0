#include "dsp_network/core/CoreNodes.h"

#include "dsp_network/InterpretedNode.h"
#include "dsp_network/NodeFactory.h"

namespace scriptnode::core
{

void registerNodes (NodeFactory& f)
{
    // Types whose nodes come later keep their place in the lists and create
    // nothing, so a path to them reports that the node cannot be created.
    const NodeFactory::CreateFunction notBuilt;

    f.registerMonoItem ("fix_delay", notBuilt);
    f.registerMonoItem ("fm", notBuilt);
    f.registerMonoItem ("table", notBuilt);
    f.registerPolyItem ("file_player", notBuilt);
    f.registerMonoItem ("file_player", notBuilt);
    f.registerMonoItem ("recorder", notBuilt);
    f.registerPolyItem ("gain", InterpretedNode::createNode<gain_impl<256>, true>);
    f.registerMonoItem ("gain", InterpretedNode::createNode<gain_impl<1>, false>);
    f.registerPolyItem ("smoother", notBuilt);
    f.registerMonoItem ("smoother", notBuilt);
    f.registerMonoItem ("extra_mod", notBuilt);
    f.registerMonoItem ("pitch_mod", notBuilt);
    f.registerMonoItem ("global_mod", notBuilt);
    f.registerMonoItem ("peak", notBuilt);
    f.registerPolyItem ("ramp", notBuilt);
    f.registerMonoItem ("ramp", notBuilt);
    f.registerMonoItem ("mono2stereo", InterpretedNode::createNode<mono2stereo>);
    f.registerPolyItem ("oscillator", notBuilt);
    f.registerMonoItem ("oscillator", notBuilt);
    f.registerMonoItem ("granulator", notBuilt);
}

} // namespace scriptnode::core
