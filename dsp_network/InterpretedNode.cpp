#include "dsp_network/InterpretedNode.h"

#include "dsp_network/DspNetwork.h"

namespace scriptnode
{

namespace
{
const std::atomic<bool>* getProfilingFlag (DspNetwork* n)
{
    return n != nullptr ? &n->enableCpuProfiling : nullptr;
}
} // namespace

void ModulationSourceNode::prepareModulationSource (ModulationSourceNode& node, OpaqueNode& object, PrepareSpecs specs)
{
    auto* n = node.getRootNetwork();

    if (n != nullptr)
        n->getErrorList().clearError (&node, Error::ClearAllButModeAndBypass);

    // A thrown error ends the sequence; the node stays listed until a later prepare succeeds.
    try
    {
        node.NodeBase::prepare (specs);
        node.prepareWasCalled = true;
        node.rebuildModulationConnections();
        object.prepare (specs);
    }
    catch (Error& e)
    {
        if (n != nullptr)
            n->getErrorList().reportError (&node, e);
    }
}

InterpretedNode::InterpretedNode (DspNetwork* n, juce::ValueTree t)
    : WrapperNode (n, t),
      InterpretedNodeBase (getProfilingFlag (n))
{
}

// The object goes before the node's parameters: no waiting change may reach it then.
InterpretedNode::~InterpretedNode()
{
    forgetPendingChanges();
}

void InterpretedNode::prepare (PrepareSpecs specs)
{
    auto* n = getRootNetwork();

    if (n != nullptr)
        n->getErrorList().clearError (this, Error::ClearAllButModeAndBypass);

    try
    {
        obj.obj.prepare (specs);
    }
    catch (Error& e)
    {
        if (n != nullptr)
            n->getErrorList().reportError (this, e);
    }

    NodeBase::prepare (specs);
}

void InterpretedNode::setBypassed (bool b)
{
    // The object's flag first: the node's own store counts the change.
    obj.bypassed.store (b, std::memory_order_relaxed);
    NodeBase::setBypassed (b);
}

//==============================================================================
InterpretedModNode::InterpretedModNode (DspNetwork* n, juce::ValueTree t)
    : ModulationSourceNode (n, t),
      InterpretedNodeBase (getProfilingFlag (n))
{
}

InterpretedModNode::~InterpretedModNode()
{
    forgetPendingChanges();

    // The holder lets go of its target before the object it belongs to.
    obj.obj.p.setParameter (nullptr, nullptr);
}

void InterpretedModNode::prepare (PrepareSpecs specs)
{
    prepareModulationSource (*this, obj.obj.obj, specs);
}

void InterpretedModNode::setBypassed (bool b)
{
    // The object's flag first: the node's own store counts the change.
    obj.bypassed.store (b, std::memory_order_relaxed);
    NodeBase::setBypassed (b);
}

//==============================================================================
InterpretedCableNode::InterpretedCableNode (DspNetwork* n, juce::ValueTree t)
    : ModulationSourceNode (n, t)
{
}

InterpretedCableNode::~InterpretedCableNode()
{
    forgetPendingChanges();
}

void InterpretedCableNode::prepare (PrepareSpecs specs)
{
    prepareModulationSource (*this, obj, specs);
}

} // namespace scriptnode
