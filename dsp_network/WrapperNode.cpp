/*
 * Works out the box a wrapper node takes in the graph and turns its stored connections into live
 * modulation targets. The box follows from the parameter count and from an extra editor that is
 * measured once and then remembered. New connections go into the node's value tree;
 * rebuildModulationConnections reads the tree's target list, builds one chain from it and gives
 * that to the target holder. NodeBase::prepare and the prepared flag come before the first
 * rebuild, which does nothing while the flag is unset.
 */
#include "dsp_network/WrapperNode.h"

#include "core/ids/NetworkTreeIds.h"
#include "core/util/CheckedNumber.h"
#include "dsp_network/ConnectionBase.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/Parameter.h"
#include "dsp_network/containers/CloneHolder.h"
#include "dsp_network/containers/ContainerNodes.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace scriptnode
{

namespace ids = NetworkTreeIds;

WrapperNode::WrapperNode (DspNetwork* n, juce::ValueTree t)
    : NodeBase (n, t)
{
}

juce::Point<int> WrapperNode::getExtraComponentSize() const
{
    // A y of -1 marks a size that has not been measured yet, so the component is built for
    // measuring only until one attempt succeeds.
    if (extraComponentSize.y != -1)
        return extraComponentSize;

    if (extraComponentFactory)
    {
        auto* self = const_cast<WrapperNode*> (this);
        // The component exists just for this measurement and is deleted at the end of the block.
        // It gets no updater, so a factory has to cope with a null one.
        std::unique_ptr<juce::Component> c (extraComponentFactory (static_cast<char*> (self->getObjectPtr()) + uiOffset, nullptr));

        // Only a size that was measured is kept: editors are registered when
        // the network editor first opens, which may be after this is asked.
        if (c != nullptr)
            extraComponentSize = { c->getWidth(), c->getHeight() + 10 };
    }

    return extraComponentSize.y != -1 ? extraComponentSize : juce::Point<int>();
}

// Seven parameters are a special case with 4 columns. Otherwise the first of 5, 4, 3 and 2 that
// divides n wins, so 10 gives 5 columns and 6 gives 3.
juce::Rectangle<int> WrapperNode::getBoundsForParameters (juce::Point<int> topLeft, int n, juce::Point<int> extra,
                                                          bool folded, bool hasEmbeddedNetwork)
{
    int columns = 0;

    if (n == 7)
        columns = 4;
    else if (n == 0)
        columns = 0;
    else if (n % 5 == 0)
        columns = 5;
    else if (n % 4 == 0)
        columns = 4;
    else if (n % 3 == 0)
        columns = 3;
    else if (n % 2 == 0)
        columns = 2;
    else if (n == 1)
        columns = 1;
    else
        return {};

    int h = (hasEmbeddedNetwork ? 48 : 24) + extra.y;
    int w = 0;

    if (columns > 0)
    {
        // Rounds the row count up: 7 parameters in 4 columns need (7 + 3) / 4 = 2 rows, so 132
        // pixels. With no extra component the unfolded box ends up 420 by 176.
        h += ((n + columns - 1) / columns) * 66;
        w = n <= columns ? n * 100 : columns * 100;
    }
    else
    {
        w = extra.x > 0 ? extra.x : 256;
    }

    w = juce::jmax (w, extra.x);

    if (folded)
    {
        w = 128;
        h = 24;
    }
    else
    {
        // The margin of 20 is added after the lower limit, so a negative size ends at 0 and not
        // below.
        w = juce::jmax (w, -20) + 20;
        h = juce::jmax (h, -20) + 20;
    }

    return { topLeft.x, topLeft.y, w, h };
}

juce::Rectangle<int> WrapperNode::getBoundsInGraph (juce::Point<int> topLeft) const
{
    return getBoundsForParameters (topLeft, getNumParameters(), getExtraComponentSize(),
                                   (bool) data.getProperty (ids::Folded, false));
}

juce::var WrapperNode::addConnectionTo (Parameter& target, const juce::var& sourceInfo)
{
    // A missing output (or an index that is no number) leaves the element
    // detached; its object says it is not connected.
    auto list = data.getChildWithName (ids::SwitchTargets).getChild (taiv::checkedInt (sourceInfo, -1)).getChildWithName (ids::Connections);
    // The change goes through the node's undo manager, and a target without a parent node is
    // stored with an empty node ID.
    auto c = parameter::addConnectionToList (list, target.parent != nullptr ? target.parent->getId() : juce::String(),
                                             target.getId(), getUndoManager());
    return juce::var (new ConnectionBase (getRootNetwork(), c));
}

//==============================================================================
ModulationSourceNode::ModulationSourceNode (DspNetwork* n, juce::ValueTree t)
    : WrapperNode (n, t),
      ConnectionSourceManager (n, t.getOrCreateChildWithName (ids::ModulationTargets, nullptr))
{
    // Needs the target list, which the initialiser above creates outside the undo history when the
    // tree has none.
    initConnectionSourceListeners();
}

ModulationSourceNode::~ModulationSourceNode()
{
    // Weak references to this node turn null here, before its members and bases are destroyed.
    masterReference.clear();
}

void ModulationSourceNode::prepare (PrepareSpecs specs)
{
    NodeBase::prepare (specs);
    // Set before the rebuild, which returns at once while the flag is false.
    prepareWasCalled = true;
    rebuildModulationConnections();
}

juce::var ModulationSourceNode::addConnectionTo (Parameter& target, const juce::var& sourceInfo)
{
    // Without a SwitchTargets child the node has a single output and sourceInfo is ignored; with
    // one, sourceInfo is the index of the output.
    if (! data.getChildWithName (ids::SwitchTargets).isValid())
        return addTarget (target);

    return WrapperNode::addConnectionTo (target, sourceInfo);
}

void ModulationSourceNode::rebuildModulationConnections()
{
    if (! prepareWasCalled)
        return;

    auto* holder = getModulationTargetHolder();

    if (holder == nullptr)
        return;

    auto list = getModulationTargetTree();
    auto chain = parameter::createChainForConnections (this, list, usesNormalisedModulation());

    NodeBase* first = nullptr;

    // Only the node of the first connection is looked up, while the chain covers the whole list.
    if (auto* n = getRootNetwork())
        first = n->findNodeById (list.getChild (0)[ids::NodeId].toString());

    // A per-clone output derives its targets from the clones of the first one.
    if (auto* clones = dynamic_cast<parameter::clone_holder*> (holder))
        clones->setParameter (first, chain);
    else
        holder->setParameter (first, chain);

    // A per-sample container above works out again where its blocks may run.
    if (auto* network = getRootNetwork(); ! NetworkWriteScope::isAudioThread (network))
    {
        // The walk goes on to the root, because frame containers can be nested and each one keeps
        // a plan of its own. The write scope is opened per container, not for the whole walk.
        for (auto* p = findParentNode(); p != nullptr; p = p->findParentNode())
        {
            if (auto* frame = dynamic_cast<FrameContainerBase*> (p))
            {
                NetworkWriteScope scope (network);
                frame->rebuildPlan();
            }
        }
    }
}

} // namespace scriptnode
