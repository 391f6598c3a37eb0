/*
 * Passes audio blocks and control values between nodes through named slots that a shared manager
 * keeps in two lists. A signal slot stores one block from a single source node: setSource() fixes
 * the format and storage, push() writes the block and the pull methods mix it into receivers. A
 * cable slot holds one value in 0..1 and hands it on to its targets. Slots refer to nodes and
 * targets without keeping them alive, so dead references are skipped on use and pruned by
 * cleanup(). Audio calls only try a slot's lock and give up if it is taken, while changes to
 * connections wait for it.
 */
#include "dsp_network/routing/GlobalRoutingManager.h"

#include "controller/MainController.h"
#include "core/ids/NetworkTreeIds.h"
#include "dsp_network/NetworkError.h"
#include "dsp_network/NodeBase.h"

namespace scriptnode::routing
{

juce::Path GlobalRoutingManager::CableTargetBase::getTargetIcon() const
{
    // A plug: a round head with two prongs.
    juce::Path p;
    p.addEllipse (2.0f, 6.0f, 12.0f, 12.0f);
    p.addRectangle (5.0f, 0.0f, 2.0f, 6.0f);
    p.addRectangle (9.0f, 0.0f, 2.0f, 6.0f);
    // The cable end below the head: the whole shape is 24 high and symmetric about x = 8.
    p.addRectangle (7.0f, 18.0f, 2.0f, 6.0f);
    return p;
}

// Signal ----------------------------------------------------------------------

bool GlobalRoutingManager::Signal::cleanup()
{
    taiv::ReadWriteSpinLock::ScopedWriteLock sl (lock);

    // Backwards, so that a removal does not shift entries still to be visited.
    for (int i = targets.size(); --i >= 0;)
        if (targets.getReference (i).get() == nullptr)
            targets.remove (i);

    // True tells removeUnconnectedSlots() that the slot can go; a live source alone keeps it, even
    // with no targets.
    return targets.isEmpty() && source.get() == nullptr;
}

bool GlobalRoutingManager::Signal::isConnected() const
{
    taiv::ReadWriteSpinLock::ScopedReadLock sl (lock);
    return source.get() != nullptr && ! targets.isEmpty();
}

GlobalRoutingManager::SlotBase::TargetList GlobalRoutingManager::Signal::getTargetList() const
{
    taiv::ReadWriteSpinLock::ScopedReadLock sl (lock);
    TargetList list;

    // Nodes that are not selectable targets are left out, so the list can be shorter than the
    // connections; a selectable source comes last.
    for (auto& t : targets)
        if (auto* s = dynamic_cast<SelectableTargetBase*> (t.get()))
            list.add (s);

    if (auto* s = dynamic_cast<SelectableTargetBase*> (source.get()))
        list.add (s);

    return list;
}

NodeBase* GlobalRoutingManager::Signal::getSourceNode() const
{
    taiv::ReadWriteSpinLock::ScopedReadLock sl (lock);
    return source.get();
}

juce::Array<NodeBase*> GlobalRoutingManager::Signal::getTargetNodes() const
{
    taiv::ReadWriteSpinLock::ScopedReadLock sl (lock);
    juce::Array<NodeBase*> list;

    for (auto& t : targets)
        if (auto* n = t.get())
            list.add (n);

    return list;
}

bool GlobalRoutingManager::Signal::isSource (const NodeBase* node) const noexcept
{
    return node != nullptr && source.get() == node;
}

bool GlobalRoutingManager::Signal::hasLiveSource() const noexcept
{
    return source.get() != nullptr;
}

// Returns an empty string on success. Both refusals come before the first assignment, so a refused
// node leaves the present source and format as they were. The same node may call again to change
// its format, and null disconnects the source and resets the specs.
juce::String GlobalRoutingManager::Signal::setSource (NodeBase* node, PrepareSpecs specs)
{
    {
        taiv::ReadWriteSpinLock::ScopedWriteLock sl (lock);

        if (auto* existing = source.get(); node != nullptr && existing != nullptr && existing != node)
            return "Slot already has a send node";

        // Beyond the channel table: refused before anything changes.
        if (node != nullptr && specs.numChannels > MaxChannels)
            return Error::getMessage ({ Error::ChannelCountMismatch, MaxChannels, specs.numChannels });

        source = node;
        sourceSpecs = node != nullptr ? specs : PrepareSpecs();

        if (hasFormat())
        {
            const int needed = sourceSpecs.numChannels * sourceSpecs.blockSize;

            // Storage only grows: 2 channels of 512 need 1024 floats, and a later 2 by 128 keeps
            // them.
            if (capacity < needed)
            {
                buffer.free();
                buffer.calloc ((size_t) needed);
                capacity = needed;
            }

            // Channels are spread over the whole capacity, not packed by block size: 1024 floats
            // for 2 channels give a stride of 512, so channel 1 starts at float 512.
            const int stride = capacity / sourceSpecs.numChannels;

            for (int c = 0; c < MaxChannels; ++c)
                channels[c] = c < sourceSpecs.numChannels ? buffer.get() + c * stride : nullptr;
        }
    }

    // Called after the write lock's scope has ended, because clear() makes its own try at the lock
    // and does nothing if that fails.
    clear();
    return {};
}

// Returns an empty string if the formats fit, else the first mismatch. The node is added before
// the checks, so it stays a target even when a message comes back, and a source that arrives later
// finds it in the list.
juce::String GlobalRoutingManager::Signal::addTarget (NodeBase* node, PrepareSpecs specs)
{
    taiv::ReadWriteSpinLock::ScopedWriteLock sl (lock);

    bool found = false;

    for (auto& t : targets)
        found = found || t.get() == node;

    if (! found)
        targets.add (node);

    if (source.get() == nullptr)
        return "Unconnected";

    // Smaller receiver blocks are fine, as pull() reads the stored block in pieces: a source of
    // 512 serves a receiver of 64 in eight reads. A larger receiver block is refused.
    if (sourceSpecs.blockSize < specs.blockSize)
        return Error::getMessage ({ Error::BlockSizeMismatch, sourceSpecs.blockSize, specs.blockSize });

    if (sourceSpecs.numChannels != specs.numChannels)
        return Error::getMessage ({ Error::ChannelCountMismatch, sourceSpecs.numChannels, specs.numChannels });

    if (sourceSpecs.sampleRate != specs.sampleRate)
        return Error::getMessage ({ Error::SampleRateMismatch, (int) sourceSpecs.sampleRate, (int) specs.sampleRate });

    return {};
}

void GlobalRoutingManager::Signal::removeTarget (NodeBase* node)
{
    taiv::ReadWriteSpinLock::ScopedWriteLock sl (lock);

    for (int i = targets.size(); --i >= 0;)
        if (targets.getReference (i).get() == node)
            targets.remove (i);
}

void GlobalRoutingManager::Signal::clear() noexcept
{
    taiv::ReadWriteSpinLock::ScopedTryReadLock sl (lock);

    if (! sl.ok() || ! hasFormat())
        return;

    juce::FloatVectorOperations::clear (buffer.get(), juce::jmin (capacity, sourceSpecs.numChannels * sourceSpecs.blockSize));
}

void GlobalRoutingManager::Signal::push (const ProcessBlockData& block, float gain) noexcept
{
    // While a connection change holds the lock, this block is dropped rather than making the audio
    // thread wait.
    taiv::ReadWriteSpinLock::ScopedTryReadLock sl (lock);

    if (! sl.ok() || ! hasFormat() || block.numChannels <= 0)
        return;

    // A refused sender may have another format: never past the slot's.
    const int numChannels = juce::jmin (block.numChannels, sourceSpecs.numChannels, (int) MaxChannels);
    const int numSamples = juce::jmin (block.numSamples, sourceSpecs.blockSize);

    if (numSamples <= 0)
        return;

    for (int c = 0; c < numChannels; ++c)
    {
        auto* dst = channels[c];
        // The send gain is applied as the block is stored; the receiver's gain comes on top in the
        // pull.
        juce::FloatVectorOperations::copyWithMultiply (dst, block.channels[c], gain, numSamples);
        peaks[c].store (juce::FloatVectorOperations::findMaximum (dst, numSamples), std::memory_order_relaxed);
    }
}

// Returns the index to pass to the next call. If the lock is taken, nothing is mixed in and the
// next read begins at the start of the stored block.
int GlobalRoutingManager::Signal::pull (ProcessBlockData& block, int readIndex, float gain) noexcept
{
    taiv::ReadWriteSpinLock::ScopedTryReadLock sl (lock);

    if (! sl.ok())
        return 0;

    return pullUnlocked (block, readIndex, gain);
}

int GlobalRoutingManager::Signal::pullIfMatching (ProcessBlockData& block, int readIndex, float gain,
                                                  const PrepareSpecs& receiver) noexcept
{
    taiv::ReadWriteSpinLock::ScopedTryReadLock sl (lock);

    if (! sl.ok())
        return 0;

    // Compared under the same lock as the read, so the format cannot change in between. A mismatch
    // adds nothing and hands the caller's index back unchanged.
    if (sourceSpecs.sampleRate != receiver.sampleRate || sourceSpecs.numChannels != receiver.numChannels
        || sourceSpecs.blockSize < receiver.blockSize)
        return readIndex;

    return pullUnlocked (block, readIndex, gain);
}

// The caller must hold the lock. A request of exactly the stored block size starts at 0 whatever
// the index; otherwise the index is wrapped, negative ones too: with 512 stored, -1 becomes 511.
int GlobalRoutingManager::Signal::pullUnlocked (ProcessBlockData& block, int readIndex, float gain) noexcept
{
    if (! hasFormat())
        return 0;

    const int blockSize = sourceSpecs.blockSize;
    const int numSamples = block.numSamples;
    const int numChannels = juce::jmin (block.numChannels, sourceSpecs.numChannels);

    // Wrapped into the stored block, and a read that would pass its end goes
    // on from its start: never past a channel's storage.
    int position = numSamples == blockSize ? 0 : ((readIndex % blockSize) + blockSize) % blockSize;
    int done = 0;

    while (done < numSamples)
    {
        // Up to the end of the request or of the stored block, whichever is nearer. With 512
        // stored, index 448 and 128 samples wanted, the first pass takes 64 from 448, the second
        // 64 from 0, and 64 is returned.
        const int num = juce::jmin (numSamples - done, blockSize - position);

        // Adds to what the receiver's block already holds instead of replacing it.
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::addWithMultiply (block.channels[c] + done, channels[c] + position, gain, num);

        done += num;
        position = (position + num) % blockSize;
    }

    return position;
}

// Cable -----------------------------------------------------------------------

bool GlobalRoutingManager::Cable::cleanup()
{
    // Null means "prune the dead references". It comes before the read lock because it takes the
    // write lock itself.
    unregisterTarget (nullptr);

    taiv::ReadWriteSpinLock::ScopedReadLock sl (lock);
    return targets.isEmpty();
}

bool GlobalRoutingManager::Cable::isConnected() const
{
    taiv::ReadWriteSpinLock::ScopedReadLock sl (lock);
    return ! targets.isEmpty();
}

GlobalRoutingManager::SlotBase::TargetList GlobalRoutingManager::Cable::getTargetList() const
{
    taiv::ReadWriteSpinLock::ScopedReadLock sl (lock);
    TargetList list;

    for (auto& t : targets)
        if (auto* s = t.get())
            list.add (s);

    return list;
}

void GlobalRoutingManager::Cable::registerTarget (CableTargetBase* target)
{
    if (target == nullptr)
        return;

    taiv::ReadWriteSpinLock::ScopedWriteLock sl (lock);

    bool found = false;

    for (auto& t : targets)
        found = found || t.get() == target;

    // A second registration adds no duplicate, but the target still gets the current value below.
    if (! found)
        targets.add (target);

    target->sendValue (value.load());
}

void GlobalRoutingManager::Cable::unregisterTarget (CableTargetBase* target)
{
    taiv::ReadWriteSpinLock::ScopedWriteLock sl (lock);

    for (int i = targets.size(); --i >= 0;)
    {
        auto* t = targets.getReference (i).get();

        // With a null argument this matches references whose target is gone, otherwise just the
        // given target.
        if (target == nullptr ? t == nullptr : t == target)
            targets.remove (i);
    }
}

// The cable takes ownership here, while the target list holds only a reference like that of any
// other target. Null is ignored.
void GlobalRoutingManager::Cable::registerOwnedTarget (std::unique_ptr<CableTargetBase> target)
{
    if (target == nullptr)
        return;

    // Taken before the move, which leaves the unique_ptr empty.
    auto* t = target.get();

    {
        taiv::ReadWriteSpinLock::ScopedWriteLock sl (lock);
        ownedTargets.push_back (std::move (target));
    }

    // Outside the block above, since registerTarget() takes the write lock itself.
    registerTarget (t);
}

// The predicate runs with the write lock held, once for each owned target, so it should be short.
// Targets registered without ownership are not offered to it.
void GlobalRoutingManager::Cable::releaseOwnedTargets (const std::function<bool (const CableTargetBase&)>& shouldRelease)
{
    std::vector<std::unique_ptr<CableTargetBase>> released;

    {
        taiv::ReadWriteSpinLock::ScopedWriteLock sl (lock);

        for (auto it = ownedTargets.begin(); it != ownedTargets.end();)
        {
            if (shouldRelease (**it))
            {
                // Off the send list before it is destroyed, so no later send reaches it.
                targets.removeAllInstancesOf ((*it).get());
                released.push_back (std::move (*it));
                it = ownedTargets.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }

    // Destroyed outside the lock: a target's destructor may reach the cable.
    released.clear();
}

void GlobalRoutingManager::Cable::sendValue (double v, CableTargetBase* sender)
{
    // A value that is no number (a script's 0/0) is not sent: every target
    // keeps the last finite value.
    if (! std::isfinite (v))
        return;

    v = taiv::checkedFloat<double> (v, value.load(), 0.0, 1.0);
    // Stored before the targets are called, so one that registers afterwards starts from this
    // value.
    value.store (v);

    taiv::ReadWriteSpinLock::ScopedReadLock sl (lock);

    // The sender is skipped so that its own value does not come back to it.
    for (auto& t : targets)
        if (auto* target = t.get(); target != nullptr && target != sender)
            target->sendValue (v);
}

// Manager ---------------------------------------------------------------------

GlobalRoutingManager::~GlobalRoutingManager()
{
    slotListBroadcaster.removeAllListeners();
    // Slots are reference counted: this drops the manager's references, and a slot held elsewhere
    // lives on.
    cableSlots.clear();
    signalSlots.clear();
}

GlobalRoutingManager::Ptr GlobalRoutingManager::acquireForController (taiv::MainController* mc)
{
    if (mc == nullptr)
        return nullptr;

    if (auto* existing = dynamic_cast<GlobalRoutingManager*> (mc->getGlobalRoutingManager()))
        return existing;

    // Held by a Ptr before the raw pointer is handed out, so a short-lived reference taken in the
    // setter cannot delete it.
    Ptr m (new GlobalRoutingManager());
    mc->setGlobalRoutingManager (m.get());
    return m;
}

GlobalRoutingManager::SlotBase::Ptr GlobalRoutingManager::findOrCreateSlot (SlotType type, const juce::String& id)
{
    SlotBase::Ptr created;
    juce::StringArray ids;

    {
        // Search and insertion share one lock, so two threads asking for the same new id get the
        // same slot.
        const juce::ScopedLock sl (listLock);
        auto& list = listFor (type);

        for (auto* s : list)
            if (s->id == id)
                return s;

        if (type == SlotType::Signal)
            created = new Signal (id);
        else
            created = new Cable (id);

        list.add (created);

        for (auto* s : list)
            ids.add (s->id);
    }

    // Sent synchronously after the list lock is released, with ids copied under it, so listeners
    // do not hold up other threads' slot calls. Finding an existing slot sends nothing.
    slotListBroadcaster.sendMessage (juce::sendNotificationSync, type, ids);
    return created;
}

void GlobalRoutingManager::removeUnconnectedSlots (SlotType type)
{
    juce::StringArray ids;
    // Keeps removed slots alive until the function returns, so none is destroyed under the list
    // lock or before the listeners have been told.
    juce::ReferenceCountedArray<SlotBase> removed;

    {
        const juce::ScopedLock sl (listLock);
        auto& list = listFor (type);

        // The index advances only past a kept slot, as a removal moves the next one into its
        // place.
        for (int i = 0; i < list.size();)
        {
            if (list.getUnchecked (i)->cleanup())
            {
                removed.add (list.getUnchecked (i));
                list.remove (i);
            }
            else
            {
                ++i;
            }
        }

        if (removed.isEmpty())
            return;

        for (auto* s : list)
            ids.add (s->id);
    }

    slotListBroadcaster.sendMessage (juce::sendNotificationSync, type, ids);
}

juce::StringArray GlobalRoutingManager::getSlotIds (SlotType type) const
{
    const juce::ScopedLock sl (listLock);
    juce::StringArray ids;

    for (auto* s : listFor (type))
        ids.add (s->id);

    return ids;
}

juce::ReferenceCountedArray<GlobalRoutingManager::SlotBase> GlobalRoutingManager::getSlots (SlotType type) const
{
    const juce::ScopedLock sl (listLock);
    // A copy whose references keep the slots alive after the lock is gone, even if the manager
    // drops them.
    return listFor (type);
}

juce::Colour GlobalRoutingManager::getSlotColour (const juce::String& id)
{
    // The same id gives the same colour without storing it. Saturation, brightness and alpha are
    // fixed, so the hash decides only the hue.
    return juce::Colour ((juce::uint32) id.hashCode())
        .withSaturation (0.6f)
        .withAlpha ((juce::uint8) 255)
        .withBrightness (0.7f);
}

void GlobalRoutingManager::colourNodeBySlot (NodeBase& node, const juce::String& id)
{
    // Stored as 64 bits because an opaque ARGB value has its top bit set and would turn negative
    // in a signed 32-bit integer. The node's undo manager receives the change.
    node.getValueTree().setProperty (NetworkTreeIds::NodeColour, (juce::int64) getSlotColour (id).getARGB(),
                                     node.getUndoManager());
}

} // namespace scriptnode::routing
