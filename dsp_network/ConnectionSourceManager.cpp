/*
 * Watches a connection list and keeps one CableRemoveListener per entry, then has the owner
 * rebuild its chain. Each listener looks up its target node, now or in a pending step of the
 * network if the graph is still incomplete, and marks the target parameter as automated. When a
 * watched node is removed, the listener takes its entry out of the list; that change comes back
 * through connectionChanged(), which deletes the listener and rebuilds. All tree callbacks are
 * synchronous, so these steps nest within the edit that caused them.
 */
#include "dsp_network/ConnectionSourceManager.h"

#include "core/ids/NetworkTreeIds.h"
#include "dsp_network/ConnectionBase.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/Parameter.h"

namespace scriptnode
{

namespace ids = NetworkTreeIds;

ConnectionSourceManager::ConnectionSourceManager (DspNetwork* n, juce::ValueTree tree)
    : network (n), connectionsTree (tree)
{
}

ConnectionSourceManager::~ConnectionSourceManager()
{
    // The listeners' destructors reach the network through this object to clear "Automated", so
    // they are deleted while its members are all still alive.
    connections.clear();
}

DspNetwork* ConnectionSourceManager::getConnectionNetwork() const
{
    return network.get();
}

bool ConnectionSourceManager::initConnectionSourceListeners()
{
    // The cables already in the list are reported one by one; the source's
    // chain is built once after the last of them instead of after each.
    reportingExisting = true;
    missedRebuild = false;
    connectionListener.setCallback (connectionsTree, taiv::valuetree::AsyncMode::Synchronous,
                                    [this] (juce::ValueTree child, bool wasAdded) { connectionChanged (child, wasAdded); });
    reportingExisting = false;
    initialised = true;

    // No entry was reported, so the owner's chain is not rebuilt here and the caller learns that
    // from the result.
    if (! missedRebuild)
        return false;

    missedRebuild = false;
    // Taken only after the reports, because connectionChanged() takes and releases the same lock
    // for each entry. It is held until the rebuild returns; a network that is still being
    // initialised goes without it.
    std::unique_ptr<taiv::ReadWriteSpinLock::ScopedWriteLock> writeScope;

    if (auto* n = network.get(); n != nullptr && n->isInitialised())
        if (auto* h = n->getParentHolder())
            writeScope = std::make_unique<taiv::ReadWriteSpinLock::ScopedWriteLock> (h->getNetworkLock());

    rebuildCallback();
    return true;
}

void ConnectionSourceManager::connectionChanged (juce::ValueTree child, bool wasAdded)
{
    // A live network's cables change under its write lock, as its parameters' callbacks
    // do: no block, prepare or other rebuild meets the half-built chain.
    std::unique_ptr<taiv::ReadWriteSpinLock::ScopedWriteLock> writeScope;

    if (auto* n = network.get(); n != nullptr && n->isInitialised())
        if (auto* h = n->getParentHolder())
            writeScope = std::make_unique<taiv::ReadWriteSpinLock::ScopedWriteLock> (h->getNetworkLock());

    if (wasAdded)
    {
        juce::ValueTree source;

        // The nearest node element at or above the list is the source. It stays invalid if the
        // list is not yet inside a node, which sends the new listener to the pending step.
        for (auto t = connectionsTree; t.isValid(); t = t.getParent())
        {
            if (t.hasType (ids::Node))
            {
                source = t;
                break;
            }
        }

        connections.add (new CableRemoveListener (*this, child, source));
    }
    else
    {
        // Runs backwards because a removal shifts the later entries down. Removing also deletes
        // the listener, and its destructor clears the target's "Automated" flag.
        for (int i = connections.size(); --i >= 0;)
            if (connections[i]->getConnectionTree() == child)
                connections.remove (i);
    }

    // The listeners are already up to date here, so a rebuild sees the list as it now stands.
    // During the first report it is only noted, and initConnectionSourceListeners() does it once.
    if (reportingExisting)
        missedRebuild = true;
    else
        rebuildCallback();
}

juce::var ConnectionSourceManager::addTarget (Parameter& target)
{
    // Adding to a list that is already watched calls connectionChanged() before the add returns,
    // so the listener exists and the chain is rebuilt by the time the flag is set below.
    auto* um = network != nullptr ? network->getUndoManager() : nullptr;
    auto c = parameter::addConnectionToList (connectionsTree, target.parent != nullptr ? target.parent->getId() : juce::String(),
                                             target.getId(), um);

    // Only a parameter that now has its connection counts as automated.
    if (c.getParent().isValid())
        target.data.setProperty (ids::Automated, true, um);

    return juce::var (new ConnectionBase (network.get(), c));
}

//==============================================================================
ConnectionSourceManager::CableRemoveListener::CableRemoveListener (ConnectionSourceManager& p, juce::ValueTree connection,
                                                                   juce::ValueTree source)
    : data (connection), sourceNodeTree (source), parent (p)
{
    if (auto* n = parent.getConnectionNetwork())
        targetNodeTree = findTarget (data, n->getValueTree().getChildWithName (ids::Node));

    if (! sourceNodeTree.isValid() || ! targetNodeTree.isValid())
    {
        if (auto* n = parent.getConnectionNetwork())
        {
            // The pending step may run after this listener has been deleted, so it holds a weak
            // reference. A vanished listener reports true, as there is nothing left to wait for.
            juce::WeakReference<CableRemoveListener> safeThis (this);

            n->addPendingInitialiser ([safeThis]()
            {
                if (auto* l = safeThis.get())
                    return l->initListeners();

                return true;
            });
        }
    }

    // A target not found above is not searched for again until the pending step.
    if (targetNodeTree.isValid())
        initListeners();
}

ConnectionSourceManager::CableRemoveListener::~CableRemoveListener()
{
    // Valid only once initListeners() has found a parameter; a bypass connection or an unresolved
    // one has no flag to clear.
    if (targetParameterTree.isValid())
    {
        auto* n = parent.getConnectionNetwork();
        targetParameterTree.setProperty (ids::Automated, false, n != nullptr ? n->getUndoManager() : nullptr);
    }

    masterReference.clear();
}

namespace
{
/** The node at or below tree with that id and parameter; the ids are read
    from the connection once, not again at every node of the walk. */
juce::ValueTree findNodeWithParameter (const juce::ValueTree& tree, const juce::String& nodeId, const juce::String& parameterId)
{
    if (! tree.isValid())
        return {};

    // A matching id alone is not enough: the node must also own the parameter, or the walk goes on
    // through its children. "Bypassed" is accepted straight away, without looking for a parameter
    // element of that name.
    if (tree.hasType (ids::Node) && tree[ids::ID].toString() == nodeId)
    {
        if (parameterId == "Bypassed")
            return tree;

        if (tree.getChildWithName (ids::Parameters).getChildWithProperty (ids::ID, parameterId).isValid())
            return tree;
    }

    for (auto c : tree.getChildWithName (ids::Nodes))
        if (auto r = findNodeWithParameter (c, nodeId, parameterId); r.isValid())
            return r;

    return {};
}
} // namespace

juce::ValueTree ConnectionSourceManager::CableRemoveListener::findTarget (const juce::ValueTree& connection,
                                                                          const juce::ValueTree& tree)
{
    return findNodeWithParameter (tree, connection[ids::NodeId].toString(), connection[ids::ParameterId].toString());
}

// True means finished, which includes a network that is gone; false means the target is still
// missing and no listener has been set up.
bool ConnectionSourceManager::CableRemoveListener::initListeners()
{
    auto* n = parent.getConnectionNetwork();

    if (n == nullptr)
        return true;

    if (! targetNodeTree.isValid())
        targetNodeTree = findTarget (data, n->getValueTree().getChildWithName (ids::Node));

    if (! targetNodeTree.isValid())
        return false;

    auto* um = n->getUndoManager();

    // Range values on the connection element are dropped; the range watched further down is the
    // one on the target parameter. Removing a property that is absent changes nothing.
    for (auto id : { ids::MinValue, ids::MaxValue, ids::StepSize, ids::SkewFactor })
        data.removeProperty (id, um);

    static const juce::Identifier enabledId ("Enabled");
    data.removeProperty (enabledId, um);

    // Both ends share this callback, so losing either the source or the target node drops the
    // connection. It captures this, and the two listeners holding it are members of the same
    // object.
    auto onRemove = [this] (juce::ValueTree& t) { removeCable (t); };
    targetRemoveListener.setCallback (targetNodeTree, taiv::valuetree::AsyncMode::Synchronous, false, onRemove);

    if (sourceNodeTree.isValid())
        sourceRemoveListener.setCallback (sourceNodeTree, taiv::valuetree::AsyncMode::Synchronous, false, onRemove);

    auto parameterId = data[ids::ParameterId].toString();

    // A bypass connection targets the node itself. It leaves targetParameterTree invalid, so there
    // is no flag to set or clear and no range to watch.
    if (parameterId != "Bypassed")
    {
        targetParameterTree = targetNodeTree.getChildWithName (ids::Parameters).getChildWithProperty (ids::ID, parameterId);
        targetParameterTree.setProperty (ids::Automated, true, um);

        rangeListener.setCallback (targetParameterTree, RangeHelpers::getRangePropertyIds (false),
                                   [this] (const juce::Identifier&, const juce::var&) { parent.rebuildCallback(); },
                                   false);
    }

    resolved = true;
    return true;
}

void ConnectionSourceManager::CableRemoveListener::removeCable (juce::ValueTree& removedTree)
{
    auto* n = parent.getConnectionNetwork();

    if (n == nullptr)
        return;

    auto* node = n->getNodeForTree (removedTree);

    // A node that is only being moved leaves its old place in the tree as well; its cables must
    // survive that.
    if (node == nullptr || node->isBeingMoved (true))
        return;

    // The list is held in a local because removing the entry can come back through
    // connectionChanged() and delete this listener. No member may be used after the removal. If
    // the entry has already left its list, the parent is invalid and the call does nothing.
    auto p = data.getParent();
    p.removeChild (data, n->getUndoManager());
}

} // namespace scriptnode
