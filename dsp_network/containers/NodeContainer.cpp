/*
 * Keeps a container node's children and parameters in step with its value tree and works out the
 * container's size for the network editor. Edits to the tree, including those made by script
 * through assign, come back synchronously through two child listeners. These update childList
 * under the network's write lock, re-prepare the subtree and have the frame and block plans
 * rebuilt. childList holds the raw pointers that a block walks, while nodeList holds the
 * references that keep those nodes alive. setContainerNode has to run before the listeners are
 * attached, because nearly everything here goes through self.
 */
#include "dsp_network/containers/NodeContainer.h"
#include "core/util/CheckedNumber.h"

#include "controller/MainController.h"
#include "core/ids/NetworkTreeIds.h"
#include "core/threads/KillStateHandler.h"
#include "dsp_network/DspNetwork.h"
#include "core/ids/Typefaces.h"
#include "dsp_network/containers/CloneNode.h"
#include "dsp_network/containers/ContainerNodes.h"

namespace scriptnode
{

namespace ids = NetworkTreeIds;

//==============================================================================
NetworkWriteScope::NetworkWriteScope (DspNetwork* network)
{
    if (network != nullptr && network->isInitialised())
        if (auto* h = network->getParentHolder())
            lock.emplace (h->getNetworkLock());
}

bool NetworkWriteScope::isAudioThread (DspNetwork* network)
{
    if (network == nullptr)
        return false;

    auto* mc = network->getMainController();
    return mc != nullptr
        && mc->getKillStateHandler().getCurrentThread() == taiv::MainController::KillStateHandler::AudioThread;
}

//==============================================================================
NodeContainer::OptionComponentFactories& NodeContainer::getOptionComponentFactories()
{
    // Created on the first call and shared by every container in the process. Callers get a
    // reference, so a factory assigned through it takes effect for later calls of
    // createOptionComponent.
    static OptionComponentFactories factories;
    return factories;
}

juce::Component* NodeContainer::createOptionComponent()
{
    // A container with dynamic child specs builds its parameters from descriptions in
    // initFixedParameters and gets no toolbar. The null check matters because calling an empty
    // std::function throws.
    auto& f = getOptionComponentFactories().macroToolbar;
    return (! hasDynamicChildSpecs() && f != nullptr) ? f (*this) : nullptr;
}

//==============================================================================
namespace
{
// A free function because the MacroParameter constructor needs the tree for its
// ConnectionSourceManager base, before its own members exist. The ValueTree returned refers to
// shared data, so changes to it show up in the parameter's tree.
juce::ValueTree getOrCreateConnections (juce::ValueTree parameterTree, NodeBase* container)
{
    auto c = parameterTree.getChildWithName (ids::Connections);

    if (! c.isValid())
    {
        c = juce::ValueTree (ids::Connections);
        parameterTree.appendChild (c, container->getUndoManager());
    }

    return c;
}
} // namespace

NodeContainer::MacroParameter::MacroParameter (NodeBase* container, const juce::ValueTree& parameterTree)
    : Parameter (container, parameterTree),
      ConnectionSourceManager (container->getRootNetwork(), getOrCreateConnections (parameterTree, container)),
      targetHolder (new parameter::dynamic_base_holder())
{
    // Any range property rebuilds the whole chain, so the current range is
    // applied once here rather than once for each of its properties.
    takeRange();
    rangeListener.setCallback (data, RangeHelpers::getRangePropertyIds (false),
                               [this] (const juce::Identifier&, const juce::var&)
                               {
                                   takeRange();
                                   rebuildConnections();
                               },
                               false);

    // The existing cables build the chain once they are all known; without
    // any it is built here.
    if (! initConnectionSourceListeners())
        rebuildConnections();
}

NodeContainer::MacroParameter::~MacroParameter()
{
    // From here on installCallback stops at its null check. The holder itself lives on for as long
    // as something else still has a reference to it.
    targetHolder = nullptr;
}

juce::ValueTree NodeContainer::MacroParameter::getConnectionTree()
{
    return getOrCreateConnections (data, parent);
}

void NodeContainer::MacroParameter::rebuildConnections()
{
    // The chain maps the macro's value through the macro's own range.
    installCallback (parameter::createChainForConnections (parent, connectionsTree, true));
}

void NodeContainer::MacroParameter::takeRange()
{
    const auto r = RangeHelpers::getDoubleRange (data);
    lowest.store (r.rng.start, std::memory_order_relaxed);
    highest.store (r.rng.end, std::memory_order_relaxed);
}

double NodeContainer::MacroParameter::limitToRange (double value) const noexcept
{
    // The two ends are separate atomics, so they can come from different edits. If the range goes
    // from 0..1 to 5..10, a reader may load 5 and 1; swapped, they limit the value to 1..5 until
    // the next call sees both new ends.
    auto lo = lowest.load (std::memory_order_relaxed);
    auto hi = highest.load (std::memory_order_relaxed);

    // A range edited meanwhile may give one new end and one old.
    if (hi < lo)
        std::swap (lo, hi);

    return taiv::checkedFloat<double> (value, lo, lo, hi);
}

// The parameter's callback is the holder, and the target sits inside it. A rebuilt chain therefore
// replaces the holder's content, and the base class is called only when the holder is not yet the
// installed callback.
void NodeContainer::MacroParameter::installCallback (parameter::dynamic_base::Ptr target)
{
    if (targetHolder == nullptr)
        return;

    targetHolder->setParameter (parent, target);

    if (getDynamicParameter().get() != targetHolder.get())
        Parameter::installCallback (targetHolder.get());
}

//==============================================================================
void ChildNodeList::processMeasured (int i, ProcessBlockData& d, uint32_t block) const noexcept
{
    // The index is not checked, so it must lie within the list. A bypassed leaf is skipped, but
    // both peak records are still made, and the output record then sees the block as it came in.
    auto* node = items[(size_t) i];
    node->recordInputPeaks (d, block);

    auto* leaf = leaves[(size_t) i];

    if (leaf != nullptr && ! isProfiling())
    {
        if (! leaf->isBypassed())
            leaf->obj.process (d);
    }
    else
    {
        node->process (d);
    }

    node->recordOutputPeaks (d, block);
}

//==============================================================================
NodeContainer::~NodeContainer()
{
    // The listeners are detached first so that no tree change can reach the lists while they are
    // emptied. The raw pointers go next, and the references that keep the nodes alive go last.
    nodeListener.setCallback ({}, taiv::valuetree::AsyncMode::Synchronous, {});
    parameterListener.setCallback ({}, taiv::valuetree::AsyncMode::Synchronous, {});
    childList.clear();
    nodeList.clear();
}

// Hands the list the addresses of the network's own flags, not their values, so switching
// profiling or the signal display needs no further call here.
void NodeContainer::setContainerNode (NodeBase* n) noexcept
{
    self = n;
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;
    childList.setProfilingFlag (network != nullptr ? &network->enableCpuProfiling : nullptr);
    childList.setSignalDisplay (network != nullptr ? &network->getSignalDisplayState() : nullptr);
}

// Although const, this can change the tree: a missing "Nodes" child is created through the undo
// manager. Before setContainerNode has run, the result is an invalid tree.
juce::ValueTree NodeContainer::getNodeTree() const
{
    if (self == nullptr)
        return {};

    return self->getValueTree().getOrCreateChildWithName (ids::Nodes, self->getUndoManager());
}

// The channel count is not stored by the container and comes from the node's last specs. A sample
// rate of 0 means the container has not been prepared yet.
PrepareSpecs NodeContainer::getStoredSpecs() const
{
    PrepareSpecs ps;
    ps.sampleRate = containerSampleRate;
    ps.blockSize = containerBlockSize;
    ps.numChannels = self != nullptr ? self->getLastSpecs().numChannels : 0;
    ps.voiceIndex = containerVoiceIndex;
    return ps;
}

void NodeContainer::initListeners (bool withParameters)
{
    // Synchronous, so the child list already matches the tree when the call that edited the tree
    // returns.
    nodeListener.setCallback (getNodeTree(), taiv::valuetree::AsyncMode::Synchronous,
                              [this] (juce::ValueTree c, bool added) { nodeAddedOrRemoved (c, added); });

    if (withParameters)
    {
        auto pTree = self->getValueTree().getOrCreateChildWithName (ids::Parameters, self->getUndoManager());
        parameterListener.setCallback (pTree, taiv::valuetree::AsyncMode::Synchronous,
                                       [this] (juce::ValueTree c, bool added) { parameterAddedOrRemoved (c, added); });
    }
}

void NodeContainer::nodeAddedOrRemoved (juce::ValueTree child, bool wasAdded)
{
    auto* network = self->getRootNetwork();
    // Without a node for the tree, childList stays as it is and only nodeList is rebuilt below.
    NodeBase* n = network != nullptr ? network->getNodeForTree (child) : nullptr;

    if (n != nullptr)
    {
        if (wasAdded)
        {
            // A node that is already listed must not be inserted again, or each block would
            // process it twice.
            if (childList.contains (n))
                return;

            // The parent is set before the insertion because preparing the child can look upwards,
            // as isPolyphonic does.
            n->setParentNode (self);
            // The position comes from the tree: a node placed between two others has index 1 and
            // pushes the second to 2. An index beyond the current list appends.
            auto index = getNodeTree().indexOf (child);

            {
                // Insertion and re-preparation share one scope, so no block can run between them
                // and meet the child before childLayoutChanged has handled it.
                NetworkWriteScope scope (network);
                childList.insert (index, n);
                childLayoutChanged();
            }

            network->runPendingInitialisers();
        }
        else
        {
            n->setParentNode (nullptr);

            {
                NetworkWriteScope scope (network);

                // Runs backwards so that a removal does not shift the entries still to be checked.
                for (int i = childList.size(); --i >= 0;)
                    if (childList.getUnchecked (i) == n)
                        childList.remove (i);

                childLayoutChanged();
            }

            network->runPendingInitialisers();
        }
    }

    // Released here, outside the write scope, once no block can reach the node.
    NodeBase::List newList;

    for (auto* c : childList)
        newList.add (c);

    // The new list takes its references before the old one lets go, so a child in both stays alive
    // throughout. After the swap newList holds the old references and drops them when the function
    // returns.
    nodeList.swapWith (newList);
}

// Expects to be called inside a write scope, as nodeAddedOrRemoved does. The order counts: the
// hook comes first, then the preparation with the new layout, and last the plans, which are built
// from the finished lists.
void NodeContainer::childLayoutChanged()
{
    childLayoutHook (nullptr);

    // The rate is above 0 only after a first preparation; before that there are no specs to pass
    // on. The call goes through the virtual prepare of the node, so every child is prepared again,
    // not just a new one.
    if (containerSampleRate > 0.0)
        self->prepare (getStoredSpecs());

    // A per-sample container above runs a plan of this subtree.
    for (auto* p = self->findParentNode(); p != nullptr; p = p->findParentNode())
        if (auto* frame = dynamic_cast<FrameContainerBase*> (p))
            frame->rebuildPlan();

    if (auto* network = self->getRootNetwork())
        network->rebuildBlockPlan();
}

void NodeContainer::storeContainerSpecs (const PrepareSpecs& specs) noexcept
{
    containerSampleRate = specs.sampleRate;
    containerBlockSize = specs.blockSize;
    containerVoiceIndex = specs.voiceIndex;
}

void NodeContainer::prepareContainer (PrepareSpecs specs)
{
    // Must come first: by default getChildSampleRate and getChildBlockSize return the members
    // written here, so the children would otherwise get the values of the previous preparation.
    storeContainerSpecs (specs);

    auto childSpecs = specs;
    childSpecs.sampleRate = getChildSampleRate();
    childSpecs.blockSize = getChildBlockSize();

    auto* network = self->getRootNetwork();

    for (auto* c : childList)
    {
        // Cleared before the new attempt, so an error that no longer occurs disappears and one
        // that does is reported again below.
        if (network != nullptr)
            network->getErrorList().clearError (c, Error::ClearAllButModeAndBypass);

        try
        {
            c->prepare (childSpecs);
            // Skipped when prepare throws, since control then goes straight to the catch block.
            c->reset();
        }
        catch (Error& e)
        {
            if (network != nullptr)
                network->getErrorList().reportError (c, e);
        }
    }
}

// The container itself is not passed to f, unlike in ContainerNode::forEach. Each child comes
// before its own children, and a true result ends the search at every level above.
bool NodeContainer::forEachNode (const std::function<bool (NodeBase*)>& f) const
{
    for (auto* c : childList)
    {
        if (f (c))
            return true;

        if (auto* sub = ContainerHelpers::asContainer (c))
            if (sub->forEachNode (f))
                return true;
    }

    return false;
}

void NodeContainer::parameterAddedOrRemoved (juce::ValueTree child, bool wasAdded)
{
    auto* network = self->getRootNetwork();

    if (network != nullptr)
        network->getErrorList().clearError (self, Error::UnequalCloneChildren);

    if (wasAdded)
    {
        // The error is only reported: the parameter is still created below, so the tree and the
        // node's parameter list stay in step.
        if (auto* p = self->findParentNode())
            if (p->getValueTree()[ids::FactoryPath].toString() == "container.clone" && network != nullptr)
                network->getErrorList().reportError (self, { Error::UnequalCloneChildren, 0, 0 },
                                                     "A cloned container must not have any parameters of its own");

        Parameter::Ptr m = new MacroParameter (self, child);
        self->insertParameter (m.get());
        return;
    }

    for (int i = 0; i < self->getNumParameters(); ++i)
    {
        // ValueTree equality means the same underlying node, not equal content, so two parameters
        // with identical properties are still told apart.
        if (self->getParameterFromIndex (i)->data == child)
        {
            self->removeParameter (i);
            return;
        }
    }
}

void NodeContainer::initFixedParameters()
{
    if (! hasDynamicChildSpecs())
        return;

    auto* um = self->getUndoManager();
    auto pTree = self->getValueTree().getOrCreateChildWithName (ids::Parameters, um);

    for (auto& d : self->getParameterDescriptions())
    {
        // Looked up by ID so that a saved parameter keeps its stored values. If the tree holds two
        // of three described parameters, only the third is created and appended.
        auto pt = pTree.getChildWithProperty (ids::ID, d.getId());

        if (! pt.isValid())
        {
            pt = d.createValueTree();
            pTree.addChild (pt, -1, um);
        }

        Parameter::Ptr p = new Parameter (self, pt);
        auto cb = self->createParameterCallback (d);
        cb->setRange ({ 0.0, 1.0 });
        p->installCallback (cb);
        p->valueNames = d.valueNames;
        self->insertParameter (p.get());
    }
}

//==============================================================================
void NodeContainer::assign (int index, const juce::var& newValue)
{
    auto* network = self->getRootNetwork();
    // Covers the whole move, so a block sees the node in its old place or its new one, not in
    // neither. The listeners triggered by the tree edits take the lock again, which is allowed on
    // the same thread.
    NetworkWriteScope scope (network);
    auto* um = self->getUndoManager();
    auto nodes = getNodeTree();

    if (auto* n = dynamic_cast<NodeBase*> (newValue.getObject()))
    {
        auto t = n->getValueTree();

        // The index counts after this removal: with A, B, C in this container, assigning A to 1
        // gives B, A, C. newValue still refers to the node, which keeps it alive while it has no
        // parent.
        if (t.getParent().isValid())
            t.getParent().removeChild (t, um);

        nodes.addChild (t, index, um);
        return;
    }

    // Any value that is not a node removes the child at this index; an index outside the list
    // changes nothing.
    if (juce::isPositiveAndBelow (index, nodes.getNumChildren()))
        nodes.removeChild (index, um);
}

juce::var NodeContainer::getAssignedValue (int index) const
{
    if (auto* n = childList[index])
        return juce::var (n);

    return {};
}

int NodeContainer::resolveIndex (const juce::var& key) const
{
    // The fallback -1 lies outside the list: reading it gives a void value, and assigning a node
    // to it appends.
    return taiv::checkedInt (key, -1);
}

//==============================================================================
namespace
{
// Passes the node itself first, then lets each child's forEach handle its own subtree, so nested
// containers are covered without a cast.
bool visitTree (NodeBase& self, const ChildNodeList& children,
                const std::function<bool (juce::WeakReference<NodeBase>)>& f)
{
    if (f (juce::WeakReference<NodeBase> (&self)))
        return true;

    for (auto* c : children)
        if (c->forEach (f))
            return true;

    return false;
}

// The question climbs from container to container, since each ContainerNode asks its own parent.
// At the top, where no parent is left, the network decides.
bool parentIsPolyphonic (const NodeBase& n)
{
    if (auto* p = n.findParentNode())
        return p->isPolyphonic();

    if (auto* net = n.getRootNetwork())
        return net->isPolyphonic();

    return false;
}
} // namespace

ContainerNode::ContainerNode (DspNetwork* network, juce::ValueTree nodeTree)
    : NodeBase (network, nodeTree)
{
    setContainerNode (this);
}

void ContainerNode::prepare (PrepareSpecs specs)
{
    NodeBase::prepare (specs);
    prepareContainer (specs);
}

bool ContainerNode::forEach (const std::function<bool (juce::WeakReference<NodeBase>)>& f)
{
    return visitTree (*this, childList, f);
}

void ContainerNode::processMonoFrame (float* frame)
{
    FrameData f { frame, 1 };
    processFrame (f);
}

void ContainerNode::processStereoFrame (float* frame)
{
    FrameData f { frame, 2 };
    processFrame (f);
}

juce::var ContainerNode::addConnectionTo (Parameter& target, const juce::var& sourceInfo)
{
    // sourceInfo is the name of a parameter of this container. An unknown name, or a parameter
    // that is not a macro, makes no connection, and the return value is void either way.
    if (auto* m = dynamic_cast<MacroParameter*> (getParameterFromName (sourceInfo.toString())))
        m->addTarget (target);

    return {};
}

bool ContainerNode::isPolyphonic() const
{
    return parentIsPolyphonic (*this);
}

SerialNode::SerialNode (DspNetwork* network, juce::ValueTree nodeTree)
    : ContainerNode (network, nodeTree)
{
    // Stored like every node property, so the editor keeps its layout.
    auto props = getPropertyTree();

    // Added only when missing, so a stored false survives loading. The new property is filled
    // without the undo manager because it is not in the tree yet; attaching it is then a single
    // undoable step.
    if (! props.getChildWithProperty (ids::ID, ids::IsVertical.toString()).isValid())
    {
        juce::ValueTree p (ids::Property);
        p.setProperty (ids::ID, ids::IsVertical.toString(), nullptr);
        p.setProperty (ids::Value, true, nullptr);
        props.addChild (p, -1, getUndoManager());
    }
}

bool SerialNode::isVertical() const
{
    auto v = getNodeProperty (ids::IsVertical);
    return v.isVoid() || (bool) v;
}

bool NodeContainer::isChildShownInEditor (int index) const
{
    auto* clone = dynamic_cast<const CloneNode*> (this);

    if (clone == nullptr || self == nullptr || (bool) self->getValueTree().getProperty (ids::ShowClones, false))
        return true;

    const auto& shown = clone->getDisplayedClones();
    // Bit i stands for clone i: with bits 0 and 2 set, the first and third clones are shown.
    return shown.isZero() ? index == 0 : shown[index];
}

juce::Rectangle<int> NodeContainer::getContainerBounds (bool vertical, juce::Point<int> topLeft) const
{
    if (self == nullptr)
        return {};

    auto tree = self->getValueTree();
    int optionWidth = 0;

    {
        // Built only to be measured: option components stay cheap to make.
        std::unique_ptr<juce::Component> c (const_cast<NodeContainer*> (this)->createOptionComponent());

        if (c != nullptr)
            optionWidth = c->getWidth();
    }

    // Each parameter takes 100 pixels beside the option component: three parameters and an 80
    // pixel toolbar need 380, while a container with neither gets 128.
    int minWidth = juce::jmax (128, 100 * self->getNumParameters() + optionWidth);
    minWidth = juce::jmax (minWidth, (int) (taiv::Typefaces::getBoldFont (14.0f).getStringWidthFloat (tree[ids::ID].toString()) + 96.0f));

    const int s = (bool) tree.getProperty (ids::ShowParameters, false) ? 144 : 58;
    int w = minWidth, h = s, x = 10, rowHeight = s, hidden = 0;

    for (int i = 0; i < childList.size(); ++i)
    {
        if (! isChildShownInEditor (i))
        {
            ++hidden;
            continue;
        }

        // A column adds up heights and a row adds up widths, with 10 pixels after each child. With
        // s at 58, two children of 200 by 100 give h = 58 + 110 + 110 = 278 in a column; in a row
        // x ends at 10 + 210 + 210 = 430 and rowHeight at 158.
        if (vertical)
        {
            const auto b = childList[i]->getBoundsInGraph ({});
            w = juce::jmax (w, b.getWidth());
            h += b.getHeight() + 10;
        }
        else
        {
            const auto b = childList[i]->getBoundsInGraph ({ x, s });
            x += b.getWidth() + 10;
            w = juce::jmax (w, x);
            rowHeight = juce::jmax (rowHeight, s + b.getHeight());
        }
    }

    // Also true when no child is hidden, as with a single clone, provided ShowClones is off and
    // the tree has DisplayedClones. The extra 128 pixels go below a column or beside a row.
    const bool cloneDisplay = hidden > 0 || (! (bool) tree.getProperty (ids::ShowClones, false)
                                             && tree.hasProperty (ids::DisplayedClones));

    if (vertical)
        return { topLeft.x, topLeft.y, w + 20, h + 24 + (cloneDisplay ? 128 : 0) };

    return { topLeft.x, topLeft.y, w + (cloneDisplay ? 128 : 0), rowHeight + 34 };
}

namespace
{
/** A folded container is a bare header; an open comment widens it. */
juce::Rectangle<int> applyFoldAndHelp (const NodeBase& n, juce::Rectangle<int> r)
{
    if ((bool) n.getValueTree().getProperty (ids::Folded, false))
        r.setSize (128, 24);

    auto& help = const_cast<NodeBase&> (n).getHelpManager();

    // Applied after folding, so a folded container still makes room for its comment: a help text
    // of 200 by 100 turns 128 by 24 into 358 by 120.
    if (help.getHelpHeight() > 0.0f)
    {
        const auto extraW = juce::roundToInt (help.getHelpWidth() + 30.0f);
        const auto extraH = juce::roundToInt (help.getHelpHeight() + 20.0f);

        if (extraW > 0 && extraH > 0)
            r.setSize (r.getWidth() + extraW, juce::jmax (r.getHeight(), extraH));
    }

    return r;
}
} // namespace

juce::Rectangle<int> SerialNode::getBoundsInGraph (juce::Point<int> topLeft) const
{
    return applyFoldAndHelp (*this, getContainerBounds (isVertical(), topLeft));
}

juce::Rectangle<int> ParallelNode::getBoundsInGraph (juce::Point<int> topLeft) const
{
    return applyFoldAndHelp (*this, getContainerBounds (false, topLeft));
}

NodeContainer* ContainerHelpers::asContainer (NodeBase* n)
{
    // NodeContainer and NodeBase are unrelated classes that meet only in the concrete node, so a
    // static_cast would not compile. Null comes back for a null pointer and for a node without the
    // container part.
    return dynamic_cast<NodeContainer*> (n);
}

} // namespace scriptnode
