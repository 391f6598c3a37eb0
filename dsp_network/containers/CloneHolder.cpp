/*
 * Sends one value per clone to the same parameter in the clones of a container. setParameter()
 * keeps the connected target, finds the container above it and listens for its changes;
 * rebuildTargets() looks up the matching parameters and swaps in the new list under the write
 * lock. setValueForClone() stores a value before it tries the read lock, so one that meets a
 * rebuild is still there when the rebuild sends the stored values.
 */
#include "dsp_network/containers/CloneHolder.h"

#include "core/ids/NetworkTreeIds.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/NetworkTreeEditing.h"
#include "dsp_network/Parameter.h"

namespace scriptnode
{

namespace ids = NetworkTreeIds;

namespace parameter
{

namespace
{
// The search starts at the parent, so a clone container is not its own match, and the nearest one
// wins when they are nested.
CloneNode* findCloneContainerAbove (NodeBase* n)
{
    for (auto* p = n != nullptr ? n->findParentNode() : nullptr; p != nullptr; p = p->findParentNode())
        if (auto* c = dynamic_cast<CloneNode*> (p))
            return c;

    return nullptr;
}

Parameter* findParameterOwningTree (NodeBase* root, const juce::ValueTree& tree)
{
    Parameter* found = nullptr;

    root->forEach ([&] (juce::WeakReference<NodeBase> w)
    {
        if (auto* n = w.get())
        {
            for (int i = 0; i < n->getNumParameters(); ++i)
            {
                // ValueTree's == asks whether both refer to the same underlying data, not whether
                // the contents match, so look-alike parameters in other clones are not confused.
                if (auto* p = n->getParameterFromIndex (i); p != nullptr && p->data == tree)
                {
                    found = p;
                    return true;
                }
            }
        }

        return false;
    });

    return found;
}

void reportCloneHolderError (NodeBase* node, const juce::String& message)
{
    if (auto* network = node != nullptr ? node->getRootNetwork() : nullptr)
    {
        Error e;
        e.kind = Error::UnequalCloneChildren;
        network->getErrorList().reportError (node, e, message);
    }
}
} // namespace

Parameter* getParameterForDynamicParameter (NodeBase* root, const dynamic_base* target)
{
    if (root == nullptr)
        return nullptr;

    Parameter* found = nullptr;

    root->forEach ([&] (juce::WeakReference<NodeBase> w)
    {
        if (auto* n = w.get())
        {
            for (int i = 0; i < n->getNumParameters(); ++i)
            {
                if (auto* p = n->getParameterFromIndex (i); p != nullptr && p->getDynamicParameter().get() == target)
                {
                    found = p;
                    return true;
                }
            }
        }

        return false;
    });

    return found;
}

//==============================================================================
clone_holder::clone_holder()
{
    for (auto& v : cloneValues)
        v.store (0.0);
}

clone_holder::~clone_holder()
{
    unbind();
}

void clone_holder::unbind()
{
    // The container is held weakly: if it is already gone there is nothing to unregister from.
    if (auto* c = getBoundContainer())
    {
        c->cloneChangeBroadcaster.removeListener (*this);

        if (auto* l = ownerListener.get())
            c->removeNumClonesListener (l);
    }

    boundContainer = nullptr;
}

void clone_holder::setParameter (NodeBase* targetNode, dynamic_base::Ptr target)
{
    {
        taiv::ReadWriteSpinLock::ScopedWriteLock sl (cloneTargetLock);
        heldTarget = target;
    }

    // Old listeners go before a new container is bound; afterwards unbind() could no longer reach
    // the old one.
    unbind();

    // A chain of one is that one target.
    if (auto* chain = dynamic_cast<dynamic_chain<true>*> (heldTarget.get()); chain != nullptr && chain->getNumTargets() == 1)
    {
        taiv::ReadWriteSpinLock::ScopedWriteLock sl (cloneTargetLock);
        heldTarget = chain->getTarget (0);
    }

    if (targetNode == nullptr || heldTarget == nullptr)
    {
        taiv::ReadWriteSpinLock::ScopedWriteLock sl (cloneTargetLock);
        clonedTargets.clear();
        return;
    }

    auto* container = findCloneContainerAbove (targetNode);

    if (container == nullptr)
    {
        reportCloneHolderError (targetNode, "Can't connect clone source to uncloned node");
        // The nested call takes the null branch above: it drops the held target and empties the
        // list, so nothing stays half connected.
        setParameter (nullptr, nullptr);
        return;
    }

    boundContainer = container;
    rebuildTargets (container);

    container->cloneChangeBroadcaster.addListener (*this, [] (clone_holder& h, NodeBase* n)
    {
        h.rebuildTargets (dynamic_cast<CloneNode*> (n));
    }, false);

    if (auto* l = ownerListener.get())
        container->addNumClonesListener (l);
}

juce::Array<dynamic_base::Ptr> clone_holder::getClonedTargets (Parameter* p)
{
    juce::Array<dynamic_base::Ptr> result;
    auto* node = p != nullptr ? p->getParentNode() : nullptr;
    auto* container = findCloneContainerAbove (node);

    if (container == nullptr)
        return result;

    CloneIterator it (container->getValueTree(), p->data, false);

    if (it.getIndexPath().isEmpty() || it.getIndexPath()[0] != 0)
    {
        reportCloneHolderError (container, "You need to connect the first clone");
        return result;
    }

    for (auto& t : it)
        if (t.isValid())
            if (auto* found = findParameterOwningTree (container, t))
                result.add (found->getDynamicParameter());

    return result;
}

void clone_holder::rebuildTargets (CloneNode* container)
{
    if (container == nullptr)
        return;

    juce::Array<dynamic_base::Ptr> newTargets;

    // A held chain has several targets, each with its equivalents in the clones. These are
    // regrouped by clone: 2 targets and 3 clones give 3 new chains of 2 targets, so one call with
    // clone k's value serves both of its parameters.
    if (auto* chain = dynamic_cast<dynamic_chain<true>*> (heldTarget.get()))
    {
        juce::Array<dynamic_chain<true>*> chains;

        for (int j = 0; j < chain->getNumTargets(); ++j)
        {
            auto* pj = getParameterForDynamicParameter (container, chain->getTarget (j));
            auto list = getClonedTargets (pj);
            const bool unscaled = pj != nullptr && isUnscaledParameter (pj->data);

            for (int k = 0; k < list.size(); ++k)
            {
                if (j == 0)
                {
                    auto* c = new dynamic_chain<true>();
                    c->setRange ({ 0.0, 1.0 });
                    newTargets.add (c);
                    chains.add (c);
                }

                if (k < chains.size())
                    chains[k]->addTarget (list[k], unscaled);
            }
        }
    }
    else if (auto* p = getParameterForDynamicParameter (container, heldTarget.get()))
    {
        newTargets = getClonedTargets (p);
    }

    {
        // Only the swap is locked; the old targets leave with newTargets at the end of the
        // function, after the lock is released.
        taiv::ReadWriteSpinLock::ScopedWriteLock sl (cloneTargetLock);
        clonedTargets.swapWith (newTargets);
    }

    // Values kept meanwhile (also those that met the rebuild) reach the new targets.
    for (int i = 0, n = numValues.load(); i < n; ++i)
        setValueForClone (cloneValues[(size_t) i].load(), i);
}

double clone_holder::convertForTarget (const ParameterRange& r, double v) noexcept
{
    if (r.identity)
        return v;

    const double p = r.inverted ? 1.0 - v : v;
    const double start = r.rng.start, end = r.rng.end;

    // For 0 to 100 with skew 0.5, p = 0.5 gives 0.5 squared = 0.25, so 25; the interval is not
    // applied here. At p = 0 the log is minus infinity, which a positive skew turns into start.
    if (r.rng.skew != 1.0)
        return start + (end - start) * std::exp (std::log (p) / r.rng.skew);

    auto value = start + (end - start) * p;

    // Drops the remainder, so it rounds towards zero: with interval 4, 7 becomes 4.
    if (r.rng.interval != 0.0)
        value -= std::fmod (value, r.rng.interval);

    return value;
}

void clone_holder::setValueForClone (double v, int cloneIndex) noexcept
{
    if (cloneIndex < 0)
        return;

    if (cloneIndex < MaxStoredClones)
    {
        cloneValues[(size_t) cloneIndex].store (v);

        // Raises numValues to at least cloneIndex + 1 and never lowers it. A failed exchange
        // reloads n, so the loop ends if another thread has stored a higher count meanwhile.
        for (auto n = numValues.load(); n < cloneIndex + 1 && ! numValues.compare_exchange_weak (n, cloneIndex + 1);)
        {
        }
    }

    taiv::ReadWriteSpinLock::ScopedTryReadLock sl (cloneTargetLock);

    // A rebuild sends the stored value when it is done.
    if (! sl.ok())
        return;

    // There may be more values than clones; the extra ones are not sent. The read lock is held
    // through the call, so a rebuild can't swap the list meanwhile.
    if (cloneIndex < clonedTargets.size())
        if (auto* t = clonedTargets.getUnchecked (cloneIndex).get())
            t->call (convertForTarget (t->getRange(), v));
}

} // namespace parameter
} // namespace scriptnode
