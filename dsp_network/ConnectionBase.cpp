/*
 * Resolves one connection element into its target parameter, source node, real signal source and
 * the container enclosing both ends. This happens once, in the constructor, and the results are
 * kept as weak references that turn null when the objects go. Whether the connection still exists
 * and its update rate are instead read afresh on each call.
 */
#include "dsp_network/ConnectionBase.h"

#include "core/ids/NetworkTreeIds.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/InterpretedNode.h"
#include "dsp_network/Parameter.h"

namespace scriptnode
{

namespace ids = NetworkTreeIds;

juce::ValueTree findCommonAncestor (const juce::ValueTree& first, const juce::ValueTree& second)
{
    // Starts at first itself, so a node that contains second is its own answer. Each step up tests
    // whether second lies anywhere below, which makes the first hit the nearest one.
    for (auto t = first; t.isValid(); t = t.getParent())
        if (t == second || second.isAChildOf (t))
            return t;

    return {};
}

NodeBase* findRealModulationSource (NodeBase* node)
{
    // A loop of cables has no source; the depth bounds the walk.
    for (int depth = 0; node != nullptr && depth < 64; ++depth)
    {
        auto* cable = dynamic_cast<InterpretedCableNode*> (node);

        if (cable == nullptr)
            return node;

        auto* first = cable->getParameterFromIndex (0);

        // An unautomated first parameter means nothing drives the cable, so the search of the node
        // list is spared.
        if (first == nullptr || ! (bool) first->data.getProperty (ids::Automated, false))
            return nullptr;

        auto* network = node->getRootNetwork();
        NodeBase* next = nullptr;

        // The first modulation source whose list holds the parameter becomes the next node to
        // test. If that is a cable too, the walk goes on from it; if none is found, next stays
        // null and the loop ends.
        for (auto* n : network->getNodeList())
        {
            if (auto* m = dynamic_cast<ModulationSourceNode*> (n); m != nullptr && Parameter::isInConnectionList (*m, *first))
            {
                next = n;
                break;
            }
        }

        node = next;
    }

    return nullptr;
}

juce::String getUpdateRateText (int updateRate)
{
    return updateRate == 1 ? juce::String ("1 sample") : juce::String (updateRate) + " samples";
}

ConnectionBase::ConnectionBase (DspNetwork* n, juce::ValueTree connection)
    : taiv::ConstScriptingObject (0),
      network (n),
      data (connection)
{
    using V = const juce::var&;

    addFunction ("getTarget", [] (taiv::ApiClass* o) -> juce::var { return juce::var (static_cast<ConnectionBase*> (o)->getTarget()); });
    addFunction ("getSourceNode", [] (taiv::ApiClass* o, V signal) -> juce::var
    {
        auto* c = static_cast<ConnectionBase*> (o);

        if (! c->isConnected())
            return {};

        if (auto* node = c->getSourceNode ((bool) signal))
            return juce::var (node);

        return {};
    });
    addFunction ("disconnect", [] (taiv::ApiClass* o) -> juce::var { static_cast<ConnectionBase*> (o)->disconnect(); return {}; });
    addFunction ("isConnected", [] (taiv::ApiClass* o) -> juce::var { return static_cast<ConnectionBase*> (o)->isConnected(); });
    addFunction ("getConnectionType", [] (taiv::ApiClass* o) -> juce::var { return static_cast<ConnectionBase*> (o)->getConnectionType(); });
    addFunction ("getUpdateRate", [] (taiv::ApiClass* o) -> juce::var { return static_cast<ConnectionBase*> (o)->getUpdateRate(); });

    // The script functions are registered before this return, so the object answers calls even
    // without a network.
    if (n == nullptr)
        return;

    const auto list = data.getParent();

    // Bypass is tested first because such an entry can sit in any kind of list. An entry that
    // matches no case keeps the default MacroConnection.
    if (data[ids::ParameterId].toString() == "Bypassed")
        connectionType = BypassConnection;
    else if (list.hasType (ids::ModulationTargets))
        connectionType = ModulationConnection;
    else if (list.getParent().hasType (ids::SwitchTarget))
        connectionType = OutputConnection;

    sourceNode = n->getNodeForTree (DspNetwork::findParentOfType (data, ids::Node));

    if (auto* t = n->findNodeById (data[ids::NodeId].toString()))
        target = t->getParameterFromName (data[ids::ParameterId].toString());

    signalSource = findRealModulationSource (sourceNode.get());

    if (auto* s = signalSource.get(); s != nullptr && target != nullptr && target->getParentNode() != nullptr)
    {
        // For two sibling nodes the common ancestor is the child list holding them, and its parent
        // is the container that runs both.
        auto common = findCommonAncestor (s->getValueTree(), target->getParentNode()->getValueTree());
        processingContainer = n->getNodeForTree (common.getParent());
    }
}

Parameter* ConnectionBase::getTarget() const
{
    return target.get();
}

NodeBase* ConnectionBase::getSourceNode (bool wantsSignalSource) const
{
    return wantsSignalSource ? signalSource.get() : sourceNode.get();
}

void ConnectionBase::disconnect()
{
    // An element already out of its list has no parent, so a second call does nothing. The element
    // itself is kept, and isConnected() turns false.
    auto list = data.getParent();

    if (list.isValid())
        list.removeChild (data, network != nullptr ? network->getUndoManager() : nullptr);
}

int ConnectionBase::getUpdateRate() const
{
    if (auto* c = processingContainer.get())
        return c->getCurrentBlockSize();

    return 0;
}

} // namespace scriptnode
