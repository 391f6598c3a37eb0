/*
 * Keeps a pool's embedded stream and tells listeners what changed. A pool stream is an 8-byte
 * size, a zstd frame holding the "PoolData" table, then the entries' bytes end to end.
 * restorePool() reads the table, createInputStream() cuts single entries out of the retained
 * stream, and writePool() builds the same layout from the loaded entries. Events pass from
 * sendPoolChangeMessage() or the end of a ScopedNotification through the notifier to deliver(), at
 * once or by an async update. The pool lock covers the stream, the notifier's lock the last event
 * and hold flag, listenerLock the listener list.
 */
#include "pools/PoolBase.h"

#include "codec/zstd/ZCompressor.h"
#include "core/threads/ListenerDelivery.h"
#include "core/valuetree/NumericProperty.h"
#include "core/valuetree/ValueTreeConversion.h"
#include "pools/PoolDataCompressor.h"

namespace taiv
{

//==============================================================================
PoolBase::DataProvider::DataProvider (PoolBase* owner)
    : pool (owner),
      compressor (std::make_unique<Compressor>())
{
}

PoolBase::DataProvider::~DataProvider() = default;

juce::Result PoolBase::DataProvider::restorePool (std::unique_ptr<juce::InputStream> stream)
{
    // The pool is emptied before the new stream is checked, so a restore that fails leaves it
    // without its former entries too.
    if (pool != nullptr)
        pool->clearData();

    juce::CriticalSection ownLock;
    // A provider without an owner, as in readPoolStream(), has no pool lock to take; a local one
    // stands in.
    const juce::ScopedLock sl (pool != nullptr ? pool->getPoolLock() : ownLock);

    // Everything is reset before the first check, so after a failure the table is invalid and
    // lookups find nothing.
    input = std::move (stream);
    metadata = {};
    dataStart = 0;
    totalLength = 0;

    // Codes of a stream restored before would send their references here for good.
    hashCodes.clearQuick();

    if (input == nullptr)
        return juce::Result::fail ("No pool stream");

    // A stream that cannot tell its length reports a negative number here and fails as well.
    if (input->getNumBytesRemaining() < 8)
        return juce::Result::fail ("Pool stream: too short for its header");

    const auto metadataSize = input->readInt64();

    if (metadataSize == 0)
        return juce::Result::ok();

    // The claimed size is held against the bytes really there before it sizes a read.
    if (metadataSize < 0 || metadataSize > input->getNumBytesRemaining())
        return juce::Result::fail ("Pool stream: invalid metadata size");

    juce::MemoryBlock frame;

    if (input->readIntoMemoryBlock (frame, (ssize_t) metadataSize) != (size_t) metadataSize)
        return juce::Result::fail ("Pool stream: metadata cut short");

    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> expander (1, 19);
    // A small frame can expand to a very large tree; the limit bounds the expanded side, which the
    // size check above does not cover.
    expander.setMaximumContentSize (maximumMetadataSize);

    juce::ValueTree tree;
    const auto result = expander.expand (frame, tree);

    if (result.failed())
        return juce::Result::fail ("Pool stream: " + result.getErrorMessage());

    if (! tree.hasType ("PoolData"))
        return juce::Result::fail ("Pool stream: no \"PoolData\" table");

    metadata = tree;

    for (const auto& item : metadata)
        hashCodes.add (checkedInt64 (item.getProperty ("HashCode"), 0));

    // Chunk offsets count from the first byte after the frame. With a frame of 120 bytes in a
    // stream read from its start, dataStart is 8 + 120 = 128.
    dataStart = input->getPosition();
    totalLength = input->getTotalLength();
    return juce::Result::ok();
}

// Moves the shared stream without locking, so the caller must hold the pool lock. The result is a
// copy in memory and stays usable after the lock is released and other entries are read.
std::unique_ptr<juce::InputStream> PoolBase::DataProvider::createInputStream (const juce::String& referenceString)
{
    if (! metadata.isValid() || input == nullptr)
        return {};

    const auto item = metadata.getChildWithProperty ("ID", referenceString);

    if (! item.isValid())
        return {};

    const auto start = checkedInt64 (item.getProperty ("ChunkStart"), -1);
    const auto end = checkedInt64 (item.getProperty ("ChunkEnd"), -1);

    // Checked before anything is allocated: the length read is bounded by the stream.
    if (start < 0 || end < start || start >= totalLength - dataStart)
        return {};

    // With dataStart 128, totalLength 200 and a chunk from 40 to 100, 32 bytes are available and
    // the length is min (60, 32) = 32. The checks above keep both the sum and the difference from
    // overflowing. A chunk whose start equals its end gives an empty stream, not null.
    const auto available = totalLength - (dataStart + start);
    const auto length = juce::jmin (end - start, available);

    if (! input->setPosition (dataStart + start))
        return {};

    juce::MemoryBlock bytes;
    input->readIntoMemoryBlock (bytes, (ssize_t) length);
    return std::make_unique<juce::MemoryInputStream> (std::move (bytes));
}

juce::Result PoolBase::DataProvider::writePool (std::unique_ptr<juce::OutputStream> output, double* progress)
{
    if (pool == nullptr || output == nullptr)
        return juce::Result::fail ("No pool to write");

    const juce::ScopedLock sl (pool->getPoolLock());

    auto isAborted = []
    {
        // Null on a thread that JUCE did not start; the write cannot be aborted there.
        auto* t = juce::Thread::getCurrentThread();
        return t != nullptr && t->threadShouldExit();
    };

    juce::ValueTree newMetadata ("PoolData");
    juce::MemoryOutputStream entryData (256);
    const auto numEntries = pool->getNumLoadedFiles();

    for (int i = 0; i < numEntries; ++i)
    {
        if (progress != nullptr)
            *progress = (double) i / (double) numEntries;

        if (isAborted())
            return juce::Result::fail ("Aborted");

        const auto ref = pool->getReference (i);

        // A slot whose entry has gone has nothing to store.
        if (! ref.isValid())
            continue;

        juce::ValueTree item ("Item");

        if (auto* additional = pool->getAdditionalData (ref).getDynamicObject())
        {
            for (const auto& p : additional->getProperties())
            {
                // Plain values become properties of the item, a nested object becomes a child
                // named after its property. Nesting is unfolded one level deep.
                if (auto* nested = p.value.getDynamicObject())
                {
                    juce::ValueTree child (p.name);

                    for (const auto& np : nested->getProperties())
                        child.setProperty (np.name, np.value, nullptr);

                    item.addChild (child, -1, nullptr);
                }
                else
                {
                    item.setProperty (p.name, p.value, nullptr);
                }
            }
        }

        // Set after the additional data, so a property of the same name there cannot replace the
        // entry's identity. The chunk offsets below follow the same order.
        item.setProperty ("ID", ref.getReferenceString(), nullptr);
        item.setProperty ("HashCode", ref.getHashCode(), nullptr);

        // The entry goes into a buffer of its own first, so an empty result is noticed before it
        // gets a chunk. One such entry fails the whole write.
        juce::MemoryOutputStream entry (256);

        if (! pool->writeItemToOutput (entry, ref) || entry.getDataSize() == 0)
            return juce::Result::fail ("Could not write " + ref.getReferenceString());

        // The end is exclusive: entries of 300 and 50 bytes get the chunks 0 to 300 and 300 to
        // 350.
        item.setProperty ("ChunkStart", (juce::int64) entryData.getDataSize(), nullptr);
        entryData.write (entry.getData(), entry.getDataSize());
        item.setProperty ("ChunkEnd", (juce::int64) entryData.getDataSize(), nullptr);
        newMetadata.addChild (item, -1, nullptr);
    }

    if (isAborted())
        return juce::Result::fail ("Aborted");

    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> packer (2, 19);
    juce::MemoryBlock frame;
    const auto r = packer.compress (newMetadata, frame);

    if (r.failed())
        return r;

    metadata = newMetadata;
    // The output is first touched here, once the table and all entries are complete in memory.
    output->writeInt64 ((juce::int64) frame.getSize());
    output->write (frame.getData(), frame.getSize());
    output->write (entryData.getData(), entryData.getDataSize());
    output->flush();
    return juce::Result::ok();
}

juce::var PoolBase::DataProvider::getMetadataForId (const PoolHelpers::Reference& r) const
{
    if (! metadata.isValid())
        return {};

    const auto item = metadata.getChildWithProperty ("ID", r.getReferenceString());

    if (! item.isValid())
        return {};

    juce::var object (new juce::DynamicObject());
    ValueTreeConversion::toDynamicObject (object, item);
    // ChunkStart and ChunkEnd are not removed, so callers can find them among the metadata.
    object.getDynamicObject()->removeProperty ("ID");
    object.getDynamicObject()->removeProperty ("HashCode");
    return object;
}

juce::Array<PoolHelpers::Reference> PoolBase::DataProvider::getListOfAllEmbeddedReferences() const
{
    juce::Array<PoolHelpers::Reference> list;

    for (const auto& item : metadata)
        list.add (PoolHelpers::Reference::createEmbedded (pool, item.getProperty ("ID").toString(),
                                          (FileHandlerBase::SubDirectories) (pool != nullptr ? pool->kind : (int) FileHandlerBase::numSubDirectories)));

    return list;
}

juce::Result PoolBase::DataProvider::readPoolStream (const uint8_t* data, size_t size)
{
    DataProvider provider;
    auto result = provider.restorePool (std::make_unique<juce::MemoryInputStream> (data, size, true));

    if (result.failed())
        return result;

    int numRead = 0;

    for (const auto& item : provider.getMetadata())
        if (provider.createInputStream (item.getProperty ("ID").toString()) != nullptr)
            ++numRead;

    // The count does not affect the result: a listed entry that cannot be opened still ends in ok.
    juce::ignoreUnused (numRead);
    return juce::Result::ok();
}

//==============================================================================
PoolBase::ScopedNotification::ScopedNotification (PoolBase& p, EventType e)
    : pool (p), event (e)
{
    const juce::ScopedLock sl (pool.notifier.lock);
    // Remembering the former flag is what makes scopes nest: the outer one saw false and will
    // send, an inner one saw true and leaves the hold in place.
    wasHolding = pool.notifier.holdNotifications;
    pool.notifier.holdNotifications = true;
}

PoolBase::ScopedNotification::~ScopedNotification()
{
    {
        const juce::ScopedLock sl (pool.notifier.lock);

        // A scope inside another leaves the sending to the outer one.
        if (wasHolding)
            return;

        pool.notifier.holdNotifications = false;
        pool.notifier.lastEvent = event;
        pool.notifier.lastReference = {};
    }

    pool.notifier.triggerAsyncUpdate();
}

//==============================================================================
PoolBase::PoolBase (MainControllerBase* mc, FileHandlerBase* handler)
    : ControlledObject (mc),
      parentHandler (handler),
      dataProvider (std::make_unique<DataProvider> (this))
{
}

PoolBase::~PoolBase()
{
    dataProvider.reset();
    // The notifier is destroyed after the listener list, being declared before it, so a pending
    // update is cancelled while the list still exists.
    notifier.cancelPendingUpdate();
}

void PoolBase::addListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.addIfNotAlreadyThere (l);
}

void PoolBase::removeListener (Listener* l)
{
    // Waits for a delivery running on another thread, which holds this lock throughout; after the
    // return that delivery no longer calls the listener.
    const juce::ScopedLock sl (listenerLock);
    listeners.removeAllInstancesOf (l);
}

void PoolBase::sendPoolChangeMessage (EventType e, juce::NotificationType n, const PoolHelpers::Reference& r)
{
    const bool referenceKept = e == Changed || e == Reloaded;

    // Reloaded takes this path whatever the notification type, even dontSendNotification, and is
    // delivered on the calling thread.
    if (e == Reloaded || n == juce::sendNotificationSync)
    {
        {
            const juce::ScopedLock sl (notifier.lock);

            if (notifier.holdNotifications && e != Reloaded)
                return;

            notifier.lastEvent = e;
            notifier.lastReference = referenceKept ? r : PoolHelpers::Reference();
        }

        // Called without the notifier's lock: listeners run under listenerLock and may send
        // messages that need the notifier's lock, so holding both in the opposite order could
        // deadlock.
        notifier.deliver (e, referenceKept ? r : PoolHelpers::Reference());
        return;
    }

    if (n == juce::dontSendNotification)
        return;

    {
        const juce::ScopedLock sl (notifier.lock);

        if (notifier.holdNotifications)
            return;

        notifier.lastEvent = e;
        notifier.lastReference = referenceKept ? r : PoolHelpers::Reference();
    }

    notifier.triggerAsyncUpdate();
}

void PoolBase::Notifier::handleAsyncUpdate()
{
    EventType e;
    PoolHelpers::Reference r;

    {
        // Events sent before this runs overwrite one another: Changed for one entry, then for a
        // second, gives a single delivery naming the second.
        const juce::ScopedLock sl (lock);
        e = lastEvent;
        r = lastReference;
    }

    deliver (e, r);
}

void PoolBase::Notifier::deliver (EventType e, const PoolHelpers::Reference& r)
{
    const ListenerDelivery delivery;

    // Held for the whole delivery, so no listener goes while it is told;
    // recursive, so listeners may add or remove listeners. They are told from
    // a copy: one that leaves and joins again must not move another past the loop.
    const juce::ScopedLock sl (pool.listenerLock);
    const auto listeners = pool.listeners;

    for (auto& weak : listeners)
    {
        auto* l = weak.get();

        if (l == nullptr)
            continue;

        // The event names differ from the callbacks: Added and Removed concern the whole pool,
        // while Changed reports one added entry.
        switch (e)
        {
            case Added:    l->poolWasReloaded(); break;
            case Removed:  l->poolWasCleared(); break;
            case Changed:  l->poolEntryAdded (r); break;
            case Reloaded: l->poolEntryReloaded (r); break;
        }
    }
}

} // namespace taiv
