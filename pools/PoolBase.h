#pragma once

#include "core/ControlledObject.h"
#include "pools/PoolReference.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <cstdint>
#include <memory>

namespace taiv
{

/** The type-independent face of a pool of one resource kind: its listeners
    with a notifier that delivers on the message thread, the data provider of
    its embedded stream, and the operations that count, list, describe and
    write its entries. Pools are loaded from the message, script and loading
    threads, so each guards its lists with its own lock (getPoolLock); never
    used on the audio thread. */
class PoolBase : public ControlledObject
{
public:
    enum EventType
    {
        Added = 0,
        Removed,
        Changed,
        Reloaded
    };

    /** Told on the message thread (a reload: on the reloading thread). */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void poolWasReloaded() {}
        virtual void poolWasCleared() {}
        virtual void poolEntryAdded (PoolHelpers::Reference) {}
        virtual void poolEntryReloaded (PoolHelpers::Reference) {}

        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** Reads the pool's embedded stream (its table of contents once, each
        entry on demand) and writes one from the loaded entries. Entry reads
        move the shared stream, so they run under the pool's lock. */
    class DataProvider
    {
    public:
        class Compressor;

        explicit DataProvider (PoolBase* owner = nullptr);
        virtual ~DataProvider();

        /** Takes the stream and reads its table of contents ("PoolData"). A
            stream too short for its header, a table size beyond the stream or
            a damaged table fails and leaves no entries; size 0 is an empty pool.
            Each restore starts the list of embedded hash codes afresh. */
        virtual juce::Result restorePool (std::unique_ptr<juce::InputStream> stream);

        /** The bytes of one entry, or null: no table, no such "ID", a chunk
            that is reversed, negative or starts at or beyond the stream's end.
            A chunk cut short by the stream gives what is there. */
        virtual std::unique_ptr<juce::InputStream> createInputStream (const juce::String& referenceString);

        /** Writes the pool's loaded entries as a pool stream; "Aborted" when the
            thread is asked to exit, and a failure naming an entry that could not
            be written. Nothing reaches the output on failure. */
        virtual juce::Result writePool (std::unique_ptr<juce::OutputStream> output, double* progress = nullptr);

        /** The "Item" of that reference as an object, without "ID" and "HashCode". */
        juce::var getMetadataForId (const PoolHelpers::Reference& r) const;

        /** One embedded reference per "Item", in order. */
        juce::Array<PoolHelpers::Reference> getListOfAllEmbeddedReferences() const;

        bool containsHashCode (juce::int64 hash) const noexcept { return hashCodes.contains (hash); }
        const juce::Array<juce::int64>& getHashCodes() const noexcept { return hashCodes; }

        const juce::ValueTree& getMetadata() const noexcept { return metadata; }
        juce::int64 getDataStart() const noexcept { return dataStart; }
        Compressor& getCompressor() noexcept { return *compressor; }
        PoolBase* getPool() const noexcept { return pool; }

        /** The reader of outside bytes in one call: restores a pool stream from
            memory and opens every entry it lists. What fuzzers call. */
        static juce::Result readPoolStream (const uint8_t* data, size_t size);

        /** The table of contents may not claim more than this once expanded. */
        static constexpr size_t maximumMetadataSize = size_t (16) * 1024 * 1024;

    private:
        PoolBase* pool;
        juce::ValueTree metadata;
        juce::int64 dataStart = 0;
        std::unique_ptr<juce::InputStream> input;
        juce::Array<juce::int64> hashCodes;
        juce::int64 totalLength = 0;
        std::unique_ptr<Compressor> compressor;

        JUCE_DECLARE_NON_COPYABLE (DataProvider)
    };

    /** Holds the pool's single notifications while it lives and sends one of
        its event when it goes. */
    class ScopedNotification
    {
    public:
        ScopedNotification (PoolBase& p, EventType e);
        ~ScopedNotification();

    private:
        PoolBase& pool;
        EventType event;
        bool wasHolding;
    };

    PoolBase (MainControllerBase* mc, FileHandlerBase* handler);
    ~PoolBase() override;

    virtual int getNumLoadedFiles() const = 0;
    virtual PoolHelpers::Reference getReference (int index) const = 0;
    virtual void clearData() = 0;
    virtual juce::var getAdditionalData (const PoolHelpers::Reference& r) const = 0;
    virtual juce::StringArray getTextDataForIndex (int index) const = 0;

    /** False when no such entry is loaded or it gave no bytes. */
    virtual bool writeItemToOutput (juce::OutputStream& output, const PoolHelpers::Reference& r) = 0;
    virtual juce::Identifier getFileTypeName() const = 0;

    void addListener (Listener* l);
    void removeListener (Listener* l);

    /** Asynchronous: one pending delivery carries the last event sent. Held
        notifications are dropped, except Reloaded, which always goes at once. */
    void sendPoolChangeMessage (EventType e, juce::NotificationType n = juce::sendNotificationAsync,
                                const PoolHelpers::Reference& r = {});

    DataProvider* getDataProvider() noexcept { return dataProvider.get(); }
    FileHandlerBase* getFileHandler() const noexcept { return parentHandler; }

    /** Guards the pool's lists and its data provider's stream. */
    juce::CriticalSection& getPoolLock() const noexcept { return poolLock; }

    bool isUsingSharedCache() const noexcept { return useSharedCache; }
    void setUseSharedCache (bool shouldUse) noexcept { useSharedCache = shouldUse; }

    /** One past the last sub-folder kind, as the embedded references carry it. */
    int kind = (int) FileHandlerBase::numSubDirectories;

protected:
    bool useSharedCache = false;

private:
    class Notifier : public juce::AsyncUpdater
    {
    public:
        explicit Notifier (PoolBase& p) : pool (p) {}
        ~Notifier() override { cancelPendingUpdate(); }

        void handleAsyncUpdate() override;
        void deliver (EventType e, const PoolHelpers::Reference& r);

        juce::CriticalSection lock;
        bool holdNotifications = false;
        EventType lastEvent = Added;
        PoolHelpers::Reference lastReference;

    private:
        PoolBase& pool;
    };

    FileHandlerBase* parentHandler;
    mutable juce::CriticalSection poolLock;
    Notifier notifier { *this };
    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;
    std::unique_ptr<DataProvider> dataProvider;

    JUCE_DECLARE_NON_COPYABLE (PoolBase)
};

} // namespace taiv
