/*
 * Runs an array of equal child chains, one after the other or side by side, and keeps their value
 * trees alike. Synchronous tree listeners installed in the constructor copy an edit made inside
 * one clone to its counterparts, follow the number of children and report clones whose structure
 * differs. The parameter callbacks turn the wanted count and split mode into bypass flags and two
 * atomics, which the audio calls read. Audio calls only try the clone lock and skip their work if
 * it is taken, while prepare holds it to resize the buffers. The side-by-side modes pass the block
 * unchanged until prepare has given those buffers a size.
 */
#include "dsp_network/containers/CloneNode.h"
#include "core/util/CheckedNumber.h"
#include "core/util/NumberText.h"

#include "core/ids/NetworkTreeIds.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/NetworkTreeEditing.h"
#include "dsp_network/ParameterRange.h"

namespace scriptnode
{

namespace ids = NetworkTreeIds;

//==============================================================================
namespace wrap
{
void clone_manager::addNumClonesListener (Listener* l)
{
    if (l == nullptr)
        return;

    bool found = false;

    // The list holds weak references, so a deleted listener reads as null here and cannot match l.
    for (auto& w : listeners)
        found = found || w.get() == l;

    if (! found)
        listeners.add (l);

    l->numClonesChanged (getNumClones());
}

void clone_manager::removeNumClonesListener (Listener* l)
{
    // Runs backwards so that a removal does not shift entries still to be visited. Entries whose
    // listener was deleted are dropped on the way.
    for (int i = listeners.size(); --i >= 0;)
        if (listeners[i].get() == l || listeners[i].get() == nullptr)
            listeners.remove (i);
}

void clone_manager::setActiveClones (int n)
{
    // The exchange stores the count and returns the old one in a single step, so setting the same
    // count again notifies nobody.
    if (numClones.exchange (n) == n)
        return;

    for (auto& w : listeners)
        if (auto* l = w.get())
            l->numClonesChanged (n);
}
} // namespace wrap

//==============================================================================
namespace
{
// Channel counts the side-by-side modes accept. None exceeds 16, the size of the pointer arrays in
// processSideBySide; a block with 5 channels, for example, passes unchanged.
bool isCloneSyncBlockable (int numChannels) noexcept
{
    switch (numChannels)
    {
        case 1: case 2: case 3: case 4: case 6: case 8: case 16: return true;
        default: return false;
    }
}

// Bypassed is synced for nodes inside a clone only; syncProperty leaves it alone on the clone
// roots, where the active count decides it.
const juce::Identifier cloneNodeSyncedValueIds[] = { ids::MinValue, ids::MaxValue, ids::StepSize, ids::SkewFactor,
                                                     ids::Value, ids::Automated, ids::Bypassed };
const juce::Identifier cloneNodeSyncedUiIds[] = { ids::NodeColour, ids::Folded, ids::ShowParameters,
                                                  ids::IsVertical, ids::Comment, ids::Frozen };
const juce::Identifier cloneNodeSyncedDataIds[] = { ids::Index, ids::EmbeddedData };

// The size is deduced from the array, so an id added to a list above needs no count to be updated.
template <size_t Size> juce::Array<juce::Identifier> cloneIdList (const juce::Identifier (&list)[Size])
{
    juce::Array<juce::Identifier> a;

    for (auto& i : list)
        a.add (i);

    return a;
}
} // namespace

// listenersReady stays false until the listeners are installed, so a callback fired during set-up
// cannot overwrite a stored "NumClones" value. The default child is added after that and therefore
// goes through the same callbacks as a later edit.
CloneNode::CloneNode (DspNetwork* n, juce::ValueTree t) : SerialNode (n, t)
{
    auto* um = getUndoManager();

    if (! t.hasProperty (ids::ShowClones))
        t.setProperty (ids::ShowClones, true, um);

    showClones.referTo (t, ids::ShowClones, um, true);

    initListeners (false);
    initFixedParameters();

    auto nodes = t.getOrCreateChildWithName (ids::Nodes, um);
    using Mode = taiv::valuetree::AsyncMode;

    cloneCountListener.setCallback (nodes, Mode::Synchronous, [this] (juce::ValueTree, bool wasAdded)
    {
        // The maximum is raised before the value below is written, so a grown count already fits
        // the range.
        cloneCountChanged();

        if (listenersReady)
        {
            // "NumClones" follows the count only when it counted every clone.
            const int count = getNodesTree().getNumChildren();
            // The count before this change. With 4 clones and "NumClones" at 4, adding one gives
            // count 5 and follows 4, so the value becomes 5; had it been 2, it would stay 2.
            const auto follows = wasAdded ? count - 1 : count + 1;

            if (auto* p = getParameterFromIndex (0); p != nullptr && std::abs (p->getValue() - (double) follows) < 1.0e-9)
                p->data.setProperty (ids::Value, (double) count, getUndoManager());
        }

        // Needed even when the value did not move: a clone added past the count has to be
        // bypassed.
        applyCloneBypass();
    });

    valueSyncer.setCallback (nodes, cloneIdList (cloneNodeSyncedValueIds), Mode::Synchronous,
                             [this] (juce::ValueTree v, juce::Identifier id) { syncProperty (v, id); });

    structureListener.setTypeToWatch (ids::Nodes);
    structureListener.setCallback (nodes, Mode::Synchronous,
                                   [this] (juce::ValueTree, bool wasAdded) { structureChanged (wasAdded); });

    uiSyncer.setCallback (nodes, cloneIdList (cloneNodeSyncedUiIds), Mode::Synchronous,
                          [this] (juce::ValueTree v, juce::Identifier id) { syncProperty (v, id); });

    // Given its types after it started: the connections already there are not copied.
    connectionSyncer.setCallback (nodes, Mode::Synchronous,
                                  [this] (juce::ValueTree c, bool wasAdded) { syncConnection (c, wasAdded); });
    connectionSyncer.setTypesToWatch ({ ids::Connections, ids::ModulationTargets });

    displayedClonesListener.setCallback (t, { ids::DisplayedClones }, Mode::Synchronous,
                                         [this] (juce::Identifier, juce::var) { updateDisplayedClones(); });

    dataSyncer.setCallback (nodes, cloneIdList (cloneNodeSyncedDataIds), Mode::Synchronous,
                            [this] (juce::ValueTree v, juce::Identifier id) { syncProperty (v, id); });

    listenersReady = true;

    if (nodes.getNumChildren() == 0 && n != nullptr)
    {
        auto child = n->create ("container.chain", getId() + "_child");

        // The id is taken by a node elsewhere: the new chain gets a free one.
        if (auto* existing = dynamic_cast<NodeBase*> (child.getObject()); existing != nullptr && existing->getValueTree().getParent().isValid())
            child = n->create ("container.chain", {});

        // A tree that still has a parent would be pulled out of its old place by addChild, so a
        // chain is only taken when it is free.
        if (auto* c = dynamic_cast<NodeBase*> (child.getObject()); c != nullptr && ! c->getValueTree().getParent().isValid())
        {
            auto ct = c->getValueTree();
            ct.setProperty (ids::NodeColour, (juce::int64) 4287927444LL, um);
            nodes.addChild (ct, -1, um);
        }
    }
}

CloneNode::~CloneNode()
{
    listenersReady = false;
    // Waits until a running process, handleEvent or reset has let go of the lock.
    taiv::ReadWriteSpinLock::ScopedWriteLock sl (cloneLock);
    listeners.clear();
}

juce::Array<ParameterSpec> CloneNode::getParameterDescriptions() const
{
    // The callbacks change the node, so they need a mutable pointer although this method is const.
    auto* self = const_cast<CloneNode*> (this);

    // This must keep index 0: the child-count callback in the constructor fetches the parameter by
    // that index.
    ParameterSpec num (0, ids::NumClones.toString(), 1.0f, 16.0f, 1.0f, 1.0f, 1.0f);
    num.setCallback (self, [] (void* o, double v) { static_cast<CloneNode*> (o)->setNumClones (v); });

    ParameterSpec split (1, ids::SplitSignal.toString(), 0.0f, 2.0f, 2.0f, 1.0f, 1.0f);
    split.valueNames = { "Serial", "Parallel", "Copy" };
    split.setCallback (self, [] (void* o, double v) { static_cast<CloneNode*> (o)->setSplitSignal (v); });

    // The clone count goes through the clone lock and the children's bypass
    // (which takes the write scope off the audio thread); the split mode is
    // one atomic and writes the node's property off the audio thread.
    num.guardsItself = true;
    split.guardsItself = true;

    return { num, split };
}

//==============================================================================
void CloneNode::setNumClones (double v)
{
    // The wanted value is kept unclipped, because the number of children can change later. With 3
    // children and a value of 8 three clones run, and a fourth one starts running as soon as it is
    // added.
    numClonesValue = v;
    applyCloneBypass();
}

void CloneNode::applyCloneBypass()
{
    const int total = childList.size();

    // Truncated, at least one: the bypass of the clones agrees with what runs.
    const auto truncated = taiv::checkedInt (numClonesValue, 1, -1000000, 1000000);
    const int requested = juce::jmax (1, truncated);

    for (int i = 0; i < total; ++i)
        childList.getUnchecked (i)->setBypassed (i >= requested);

    // Without children the last count stays; the audio calls limit it to the size of the child
    // list anyway.
    if (total == 0)
        return;

    setActiveClones (juce::jmin (requested, total));
}

void CloneNode::setSplitSignal (double v)
{
    // Writing a tree property calls listeners, so it is kept off the audio thread. The value is
    // true for "Serial" alone, the one mode below 1.
    if (! NetworkWriteScope::isAudioThread (getRootNetwork()))
        if (auto pt = getPropertyTree().getChildWithProperty (ids::ID, ids::IsVertical.toString()); pt.isValid())
            pt.setProperty (ids::Value, v < 1.0, getUndoManager());

    splitMode.store (taiv::checkedInt (v, (int) Serial, -1, 3), std::memory_order_relaxed);
}

//==============================================================================
void CloneNode::prepare (PrepareSpecs specs)
{
    NodeBase::prepare (specs);
    prepareContainer (specs);

    // Preparing children clears the list's message: the findings are recorded again after them.
    checkStructure();

    // Taken only after the children are prepared, so audio calls are shut out just while the
    // buffers change.
    taiv::ReadWriteSpinLock::ScopedWriteLock sl (cloneLock);

    // Both buffers for every mode: a "SplitSignal" change then never allocates.
    bufferChannels = juce::jlimit (0, 16, specs.numChannels);
    bufferSamples = juce::jmax (0, specs.blockSize);
    const auto size = (size_t) bufferChannels * (size_t) bufferSamples;

    // Only the total matters: 2 channels of 512 and 4 of 256 both need 1024 floats, and the
    // distance between channels is worked out for each block.
    if (workBuffer.size() != size)
    {
        workBuffer.assign (size, 0.0f);
        inputCopy.assign (size, 0.0f);
    }
}

void CloneNode::process (ProcessBlockData& d)
{
    if (isBypassed())
    {
        // A bypassed container still hands the block to its first clone.
        if (! childList.isEmpty())
            childList.process (0, d);

        return;
    }

    taiv::ReadWriteSpinLock::ScopedTryReadLock sl (cloneLock);

    if (! sl.ok())
        return;

    // The child list and the published count can differ for a moment during an edit, so the
    // smaller one bounds the loop.
    const int active = juce::jmin (childList.size(), getNumClones());
    const int mode = getSplitMode();

    switch (mode)
    {
        case Serial:
            // The clones share the block in place: the output of one is the input of the next.
            for (int i = 0; i < active; ++i)
                childList.process (i, d);
            break;
        case Parallel:
        case Copy:
        {
            if (! isCloneSyncBlockable (d.numChannels) || bufferSamples <= 0)
                break;

            // A block longer than prepared is cut so that no piece exceeds the buffer length.
            ContainerHelpers::forEachPiece (d, bufferSamples, [&] (ProcessBlockData& piece)
            {
                if (mode == Copy)
                    processSideBySide<true> (piece, active);
                else
                    processSideBySide<false> (piece, active);
            });
            break;
        }
        // A mode outside the three runs no clone and leaves the block as it is.
        default:
            break;
    }
}

// Sums the clones into the block. For an input of 0.5 and two clones that double their input, the
// copy mode gives 1.0 + 1.0 = 2.0, while the other mode gives 0.5 + 0 + 0 = 0.5.
template <bool CopyInput> void CloneNode::processSideBySide (ProcessBlockData& d, int active)
{
    const int numChannels = d.numChannels;
    const int numSamples = d.numSamples;
    // Spreads the whole buffer over the block's channels. Prepared for 2 channels of 512, it holds
    // 1024 floats: a mono block gets 1024 per channel and a 4-channel block 256.
    const int stride = numChannels > 0 ? (int) (workBuffer.size() / (size_t) numChannels) : 0;

    // More channels than prepared leave too little room per channel: the block passes.
    if (stride < numSamples)
        return;

    float* work[16];
    float* saved[16];

    for (int c = 0; c < numChannels; ++c)
    {
        work[c] = workBuffer.data() + (size_t) c * (size_t) stride;
        saved[c] = inputCopy.data() + (size_t) c * (size_t) stride;

        if constexpr (CopyInput)
        {
            juce::FloatVectorOperations::copy (saved[c], d.channels[c], numSamples);
            // The input is saved by now, and the sum of the clones has to start from zero.
            juce::FloatVectorOperations::clear (d.channels[c], numSamples);
        }
    }

    // The clones get the block's other fields unchanged but write into the work buffer, so the
    // block itself keeps the running sum.
    ProcessBlockData view = d;
    view.channels = work;

    for (int i = 0; i < active; ++i)
    {
        // Refilled before every clone; otherwise a clone would start from the output of the one
        // before it.
        for (int c = 0; c < numChannels; ++c)
        {
            if constexpr (CopyInput)
                juce::FloatVectorOperations::copy (work[c], saved[c], numSamples);
            else
                juce::FloatVectorOperations::clear (work[c], numSamples);
        }

        childList.process (i, view);

        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::add (d.channels[c], work[c], numSamples);
    }
}

void CloneNode::handleEvent (taiv::TaivEvent& e)
{
    taiv::ReadWriteSpinLock::ScopedTryReadLock sl (cloneLock);

    // The event is dropped for the clones rather than making the caller wait for a writer.
    if (! sl.ok())
        return;

    const int active = juce::jmin (childList.size(), getNumClones());

    for (int i = 0; i < active; ++i)
        childList.getUnchecked (i)->handleEvent (e);
}

void CloneNode::reset()
{
    taiv::ReadWriteSpinLock::ScopedTryReadLock sl (cloneLock);

    if (! sl.ok())
        return;

    const int active = juce::jmin (childList.size(), getNumClones());

    for (int i = 0; i < active; ++i)
        childList.getUnchecked (i)->reset();
}

//==============================================================================
void CloneNode::cloneCountChanged()
{
    auto pTree = getValueTree().getOrCreateChildWithName (ids::Parameters, getUndoManager());
    auto p = pTree.getChildWithProperty (ids::ID, ids::NumClones.toString());

    // With no children left the maximum is 1 rather than 0, which keeps it from falling below the
    // parameter's minimum.
    if (p.isValid())
        p.setProperty (ids::MaxValue, juce::jmax (1, getNodesTree().getNumChildren()), getUndoManager());
}

// Compares the children by position, so the same nodes in another order do not match. Trees
// without a factory path read as void on both sides and count as equal there.
bool CloneNode::cloneTreesMatch (const juce::ValueTree& a, const juce::ValueTree& b)
{
    if (a[ids::FactoryPath] != b[ids::FactoryPath] || a.getNumChildren() != b.getNumChildren())
        return false;

    for (int i = 0; i < a.getNumChildren(); ++i)
        if (! cloneTreesMatch (a.getChild (i), b.getChild (i)))
            return false;

    return true;
}

void CloneNode::structureChanged (bool)
{
    // Checked before the broadcast, so that receivers find the error list up to date.
    checkStructure();
    cloneChangeBroadcaster.sendMessage (juce::sendNotificationSync, this);
    updateDisplayedClones();
}

void CloneNode::checkStructure()
{
    auto* network = getRootNetwork();
    auto nodes = getNodesTree();

    if (network != nullptr)
    {
        // Cleared first, so an old finding disappears once the clones match again.
        network->getErrorList().clearError (this, Error::UnequalCloneChildren);

        if (auto first = nodes.getChild (0); first.isValid())
        {
            Error e;
            e.kind = Error::UnequalCloneChildren;

            if (! first[ids::FactoryPath].toString().startsWith ("container."))
                network->getErrorList().reportError (this, e, "clone root element must be a container");

            // Comparing with the first clone is enough: two clones that both match it also match
            // each other.
            for (int i = 1; i < nodes.getNumChildren(); ++i)
                if (! cloneTreesMatch (first, nodes.getChild (i)))
                    network->getErrorList().reportError (this, e, "clone doesn't match");
        }
    }
}

// For "1-3;6" the bits 0, 1, 2 and 5 are set. With 4 existing clones the highest bit is 5, so two
// bits from bit 4 on are cleared and 0 to 2 remain.
juce::BigInteger CloneNode::parseDisplayedClones (const juce::String& text, int numExisting)
{
    auto items = juce::StringArray::fromTokens (text.replaceCharacter (';', ','), ",", "");
    items.trim();
    items.removeEmptyStrings();

    juce::BigInteger bits;

    if (items.isEmpty())
    {
        // An empty text shows the first clone.
        bits.setBit (0);
        return bits;
    }

    for (auto& item : items)
    {
        if (! item.containsChar ('-'))
        {
            const int n = taiv::numberText::readInt (item);

            // Zero, negative and unreadably large numbers are ignored; the cap bounds the size of
            // the bit set.
            if (n > 0 && n <= 4096)
                bits.setBit (n - 1);

            continue;
        }

        auto parts = juce::StringArray::fromTokens (item, "-", "");
        parts.trim();
        parts.removeEmptyStrings();

        const int a = parts.size() > 0 ? taiv::numberText::readInt (parts[0]) : 0;
        const int b = parts.size() > 1 ? taiv::numberText::readInt (parts[1]) : 0;

        // An open or reversed range such as "3-" or "5-2" sets nothing, because the end lies below
        // the start.
        for (int k = juce::jmax (1, a); k <= juce::jmin (b, 4096); ++k)
            bits.setBit (k - 1);
    }

    // Only clones that exist can be shown.
    if (numExisting > 0)
        bits.setRange (numExisting, juce::jmax (0, bits.getHighestBit() + 1 - numExisting), false);

    return bits;
}

void CloneNode::updateDisplayedClones()
{
    displayedClones = parseDisplayedClones (getValueTree()[ids::DisplayedClones].toString(), getNodesTree().getNumChildren());
}

//==============================================================================
void CloneNode::syncProperty (juce::ValueTree v, juce::Identifier id)
{
    auto nodes = getNodesTree();

    // Copying this flag between clone roots would undo the bypass set by applyCloneBypass.
    if (id == ids::Bypassed && v.getParent() == nodes)
        return;

    // Writing to the other clones triggers this callback again for the same id; the list stops
    // that round while other ids can still be synced.
    if (idsInSync.contains (id) || ! v.isAChildOf (nodes))
        return;

    idsInSync.add (id);
    const auto value = v[id];

    for (auto& t : CloneIterator (getValueTree(), v, true))
        if (t.isValid())
            t.setProperty (id, value, getUndoManager());

    idsInSync.removeFirstMatchingValue (id);
}

void CloneNode::syncConnection (juce::ValueTree child, bool wasAdded)
{
    if (connectionSyncBusy)
        return;

    // Set during the whole copy, because adding or removing a connection in another clone calls
    // this method again.
    const juce::ScopedValueSetter<bool> svs (connectionSyncBusy, true);
    auto nodes = getNodesTree();
    // A removed child no longer knows its parent, so the listener supplies it.
    auto parent = connectionSyncer.getLastParent();

    if (! parent.isAChildOf (nodes))
        return;

    if (! wasAdded)
    {
        // Removal goes by position, which relies on the connection lists of the clones having the
        // same order.
        const int index = connectionSyncer.getLastIndex();

        for (auto& p : CloneIterator (getValueTree(), parent, true))
            if (p.isValid() && juce::isPositiveAndBelow (index, p.getNumChildren()))
                p.removeChild (index, getUndoManager());

        return;
    }

    auto* network = getRootNetwork();
    auto* target = network != nullptr ? network->findNodeById (child[ids::NodeId].toString()) : nullptr;

    // A target outside the clones has no counterpart in the other clones.
    if (target == nullptr || ! target->getValueTree().isAChildOf (nodes))
        return;

    auto targetPath = DuplicateHelpers::getIndexPathInRoot (getValueTree(), target->getValueTree());

    for (auto& p : CloneIterator (getValueTree(), parent, true))
    {
        if (! p.isValid())
            continue;

        auto destPath = DuplicateHelpers::getIndexPathInRoot (getValueTree(), p);

        if (destPath.isEmpty())
            continue;

        auto path = targetPath;
        // Keeps the place inside the clone and swaps the clone itself: target path 0, 2 becomes 3,
        // 2 for a connection in the fourth clone.
        path.set (0, destPath[0]);

        auto targetTree = DuplicateHelpers::followIndexPath (nodes, path);

        if (! targetTree.isValid())
            continue;

        auto copy = child.createCopy();
        // No undo step is needed here, since the copy is not in the tree yet; adding it below is
        // the undoable step.
        copy.setProperty (ids::NodeId, targetTree[ids::ID], nullptr);
        p.addChild (copy, -1, getUndoManager());
    }
}

} // namespace scriptnode
