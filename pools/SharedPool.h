#pragma once

#include "core/MainControllerBase.h"
#include "core/platform/Platform.h"
#include "core/util/CheckedNumber.h"
#include "core/util/ImageFileHeader.h"
#include "pools/PoolBase.h"
#include "pools/PoolDataCompressor.h"
#include "pools/PoolHelpers.h"

#include <limits>
#include <type_traits>
#include <vector>

namespace taiv
{

/** One loaded resource with its reference and metadata; shared by counting. */
template <typename DataType>
class PoolEntry : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PoolEntry>;

    explicit PoolEntry (const PoolHelpers::Reference& r) : ref (r) {}
    ~PoolEntry() override { masterReference.clear(); }

    PoolHelpers::Reference ref;
    DataType data {};
    juce::var additionalData;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PoolEntry)
};

/** The pool of one resource type: owns the loaded resources as counted
    entries, hands them out through handles, keeps them while used (or for
    good, when loaded strongly) and lets image entries be shared by every
    image pool of the process. Loads, lists and handle releases of one pool
    are serialised by its lock, so the message, script and loading threads may
    use it at once; never the audio thread. */
template <typename DataType>
class SharedPoolBase : public PoolBase
{
public:
    using Entry = PoolEntry<DataType>;

    /** A user's hold on an entry. A strong handle keeps its entry alive and
        gives it back to the pool when it goes; a weak one only looks at it.
        Handles may outlive their pool; they then only let go. */
    class EntryHandle
    {
    public:
        /** The empty handle: strong, no pool, no entry. */
        EntryHandle() = default;

        EntryHandle (SharedPoolBase* p, Entry* e, bool shouldBeStrong)
            : isStrong (shouldBeStrong), owner (p)
        {
            if (isStrong)
                strongEntry = e;
            else
                weakEntry = e;
        }

        EntryHandle (const EntryHandle& other) { copyFrom (other); }

        EntryHandle& operator= (const EntryHandle& other)
        {
            if (this != &other)
            {
                clear();
                copyFrom (other);
            }

            return *this;
        }

        ~EntryHandle() { clear(); }

        /** Gives a strong handle's entry back to its pool; a weak one just lets go. */
        void clear()
        {
            if (! isStrong)
            {
                weakEntry = nullptr;
                return;
            }

            if (strongEntry == nullptr)
                return;

            if (auto* p = owner.get())
                p->releaseEntry (*this);

            strongEntry = nullptr;
        }

        Entry* get() const noexcept { return isStrong ? strongEntry.get() : weakEntry.get(); }
        explicit operator bool() const noexcept { return get() != nullptr; }

        DataType* getData() const noexcept { return get() != nullptr ? &get()->data : nullptr; }
        PoolHelpers::Reference getRef() const { return get() != nullptr ? get()->ref : PoolHelpers::Reference(); }
        juce::var getAdditionalData() const { return get() != nullptr ? get()->additionalData : juce::var(); }
        bool isStrongHandle() const noexcept { return isStrong; }
        SharedPoolBase* getPool() const noexcept { return owner.get(); }

        bool operator== (const EntryHandle& other) const noexcept { return getRef() == other.getRef(); }

    private:
        friend class SharedPoolBase;

        void copyFrom (const EntryHandle& other)
        {
            isStrong = other.isStrong;
            owner = other.owner;
            strongEntry = other.strongEntry;
            weakEntry = other.weakEntry;
        }

        bool isStrong = true;
        juce::WeakReference<SharedPoolBase> owner;
        typename Entry::Ptr strongEntry;
        juce::WeakReference<Entry> weakEntry;
    };

    /** The process-wide entries of one type, shared by the pools that use the
        cache (the image pools); gone with its last holder. */
    struct SharedCache
    {
        juce::CriticalSection lock;
        juce::ReferenceCountedArray<Entry> entries;

        Entry* find (juce::int64 hash)
        {
            const juce::ScopedLock sl (lock);

            for (auto* e : entries)
                if (e->ref.getHashCode() == hash)
                    return e;

            return nullptr;
        }

        void addIfMissing (Entry* e)
        {
            const juce::ScopedLock sl (lock);

            if (find (e->ref.getHashCode()) == nullptr)
                entries.add (e);
        }
    };

    SharedPoolBase (MainControllerBase* mc, FileHandlerBase* handler, FileHandlerBase::SubDirectories kindOfPool)
        : PoolBase (mc, handler), poolKind (kindOfPool)
    {
    }

    ~SharedPoolBase() override
    {
        clearData();
        masterReference.clear();
    }

    FileHandlerBase::SubDirectories getPoolKind() const noexcept { return poolKind; }
    juce::AudioFormatManager& getAudioFormatManager() noexcept { return audioFormatManager; }
    bool areAllFilesLoaded() const noexcept { return allFilesLoaded; }

    //==============================================================================
    int getNumLoadedFiles() const override
    {
        const juce::ScopedLock sl (getPoolLock());
        return (int) weakHandles.size();
    }

    PoolHelpers::Reference getReference (int index) const override
    {
        const juce::ScopedLock sl (getPoolLock());

        if (juce::isPositiveAndBelow (index, (int) weakHandles.size()))
            if (auto* e = weakHandles[(size_t) index].get())
                return e->ref;

        return {};
    }

    void clearData() override
    {
        ScopedNotification sn (*this, Removed);
        const juce::ScopedLock sl (getPoolLock());

        {
            // Moved out first: each strong handle gives its entry back into the lists.
            auto strong = std::move (strongHandles);
            strongHandles.clear();
            strong.clear();
        }

        weakHandles.clear();
        allFilesLoaded = false;
    }

    juce::var getAdditionalData (const PoolHelpers::Reference& r) const override
    {
        const juce::ScopedLock sl (getPoolLock());

        for (const auto& h : weakHandles)
            if (auto* e = h.get(); e != nullptr && e->ref == r)
                return e->additionalData;

        return {};
    }

    juce::StringArray getTextDataForIndex (int index) const override
    {
        const juce::ScopedLock sl (getPoolLock());

        if (! juce::isPositiveAndBelow (index, (int) weakHandles.size()))
            return {};

        auto* e = weakHandles[(size_t) index].get();

        if (e == nullptr)
            return {};

        const auto kiloBytes = (double) PoolHelpers::getDataSize (e->data) / 1024.0;
        return { e->ref.getReferenceString(), juce::String (kiloBytes, 1) + " kB", juce::String (e->getReferenceCount()) };
    }

    bool writeItemToOutput (juce::OutputStream& output, const PoolHelpers::Reference& r) override
    {
        const juce::ScopedLock sl (getPoolLock());
        auto h = getWeakHandle (r);
        auto* e = h.get();

        if (e == nullptr)
            return false;

        const auto before = output.getPosition();
        auto& c = getDataProvider()->getCompressor();

        if constexpr (std::is_same_v<DataType, juce::AudioBuffer<float>>)
            c.writeAudioFile (output, e->data, e->ref.getFile(), checkedDouble (e->additionalData.getProperty ("SampleRate", 0.0), 0.0));
        else if constexpr (std::is_same_v<DataType, juce::Image>)
            c.writeImage (output, e->data, e->ref.getFile());
        else if constexpr (std::is_same_v<DataType, juce::ValueTree>)
            c.writeValueTree (output, e->data);
        else if constexpr (std::is_same_v<DataType, SharedFileReference<juce::MidiFile>>)
            c.writeMidiFile (output, *e->data.get());
        else
            c.writeString (output, *e->data.get());

        return output.getPosition() > before;
    }

    juce::Identifier getFileTypeName() const override
    {
        return juce::Identifier (FileHandlerBase::getSubDirectoryName (poolKind));
    }

    //==============================================================================
    /** A weak handle to the first live entry of that hash code, or the empty handle. */
    EntryHandle getWeakHandle (const PoolHelpers::Reference& r) const
    {
        const juce::ScopedLock sl (getPoolLock());

        for (const auto& h : weakHandles)
            if (auto* e = h.get(); e != nullptr && e->ref == r)
                return EntryHandle (const_cast<SharedPoolBase*> (this), e, false);

        return {};
    }

    /** The references of the slots (Invalid for a dead one), then, when asked,
        the embedded items not listed yet. */
    juce::Array<PoolHelpers::Reference> getListOfAllReferences (bool includeEmbeddedItems) const
    {
        const juce::ScopedLock sl (getPoolLock());
        juce::Array<PoolHelpers::Reference> list;

        for (int i = 0; i < (int) weakHandles.size(); ++i)
            list.add (getReference (i));

        if (includeEmbeddedItems)
            for (const auto& r : const_cast<SharedPoolBase*> (this)->getDataProvider()->getListOfAllEmbeddedReferences())
                if (! list.contains (r))
                    list.add (r);

        return list;
    }

    /** Loads every file of the handler's folder of this kind, strongly, with one Added. */
    void loadAllFilesFromProjectFolder()
    {
        const juce::ScopedLock sl (getPoolLock());

        {
            auto strong = std::move (strongHandles);
            strongHandles.clear();
        }

        weakHandles.clear();

        ScopedNotification sn (*this, Added);

        if (getFileHandler() == nullptr)
            return;

        const auto files = getFileHandler()->getFileList (poolKind, false, true);
        const auto shared = useSharedCache;
        useSharedCache = false;

        for (const auto& f : files)
            loadFromReference (PoolHelpers::Reference (getMainController(), f.getFullPathName(), poolKind),
                               PoolHelpers::ReuseOrLoadStrong);

        allFilesLoaded = true;
        useSharedCache = shared;
    }

    /** Loads every item of the embedded data, strongly, with one Added. */
    void loadAllFilesFromDataProvider()
    {
        const juce::ScopedLock sl (getPoolLock());
        allFilesLoaded = true;
        ScopedNotification sn (*this, Added);

        for (const auto& r : getDataProvider()->getListOfAllEmbeddedReferences())
            loadFromReference (r, PoolHelpers::ReuseOrLoadStrong);
    }

    /** The one way entries come into being: the embedded data first, then the
        shared cache, a loaded entry, and last the file. An empty handle when
        nothing could be loaded (a missing file is logged). A file that is
        there and refused is logged with the reason, which `refusal`, when
        given, takes too (and stays empty otherwise): its caller tells its
        own caller why, not that nothing is there. */
    EntryHandle loadFromReference (PoolHelpers::Reference r, PoolHelpers::LoadingType type, juce::String* refusal = nullptr)
    {
        bool reloaded = false;
        juce::String why;
        auto h = loadUnderPoolLock (r, type, reloaded, why);

        if (refusal != nullptr)
            *refusal = why;

        // Told outside the pool's lock: listeners read the pool, under its lock,
        // while they hold the listeners' lock.
        if (reloaded)
            sendPoolChangeMessage (Reloaded, juce::sendNotificationSync, h.getRef());

        return h;
    }

private:
    friend class EntryHandle;

    EntryHandle loadUnderPoolLock (PoolHelpers::Reference r, PoolHelpers::LoadingType type, bool& reloaded, juce::String& refusal)
    {
        using namespace PoolHelpers;

        if (type < ReuseOrLoadWeak || type > ReuseOrLoadStrongAlt)
            type = LoadNewWeak;

        const juce::ScopedLock sl (getPoolLock());
        auto* provider = getDataProvider();

        if (r.isEmbeddedReference() || provider->containsHashCode (r.getHashCode()))
            r = Reference::createEmbedded (this, r.getReferenceString(), r.getFileType());

        if (useSharedCache)
            if (auto* cached = sharedCache->find (r.getHashCode()))
                return EntryHandle (this, cached, true);

        const bool searchFirst = type != LoadNewWeak && type != LoadNewStrong && type != LoadUncached;

        if (searchFirst)
        {
            for (size_t i = 0; i < weakHandles.size(); ++i)
            {
                auto* e = weakHandles[i].get();

                if (e == nullptr || e->ref != r)
                    continue;

                if (type == ReloadWeak || type == ReloadStrong)
                {
                    auto h = reload (e, r, refusal);
                    reloaded = h.get() != nullptr;
                    return h;
                }

                sendPoolChangeMessage (Changed, juce::sendNotificationAsync, r);
                return EntryHandle (this, e, true);
            }

            if (type == ReuseOnly)
                return {};
        }

        typename Entry::Ptr entry (new Entry (r));
        makeEmptyData (entry->data);

        switch (r.getMode())
        {
            case Reference::AbsoluteFile:
            case Reference::ExpansionFolder:
            case Reference::ProjectFolder:
            {
                auto stream = openFile (r, refusal);

                if (stream == nullptr)
                    return {};

                if (readFromStream (std::move (stream), *entry, refusal).failed())
                    return {};

                const bool strong = type == ReuseOrLoadStrong || type == ReloadStrong || type == LoadNewStrong
                                    || type == ReuseOrLoadStrongAlt;

                if (type == ReuseOrLoadStrong || ! useSharedCache)
                {
                    weakHandles.push_back (EntryHandle (this, entry.get(), false));

                    if (strong)
                        strongHandles.push_back (EntryHandle (this, entry.get(), true));
                }
                else
                {
                    sharedCache->addIfMissing (entry.get());
                }

                break;
            }

            case Reference::Embedded:
            {
                auto stream = provider->createInputStream (r.getReferenceString());

                if (stream == nullptr)
                    return {};

                readEmbedded (std::move (stream), *entry, refusal);
                entry->additionalData = provider->getMetadataForId (r);

                if (type != LoadUncached)
                {
                    if (! useSharedCache)
                    {
                        weakHandles.push_back (EntryHandle (this, entry.get(), false));
                        strongHandles.push_back (EntryHandle (this, entry.get(), true));
                    }
                    else
                    {
                        sharedCache->addIfMissing (entry.get());
                    }
                }

                break;
            }

            case Reference::Invalid:
            default:
                return logMissing (r);
        }

        sendPoolChangeMessage (Added, juce::sendNotificationAsync);
        return EntryHandle (this, entry.get(), true);
    }

    /** Called by a strong handle that lets go, even when its file has gone. */
    void releaseEntry (EntryHandle& h)
    {
        const juce::ScopedLock sl (getPoolLock());
        const auto r = h.getRef();

        auto slot = std::find_if (weakHandles.begin(), weakHandles.end(), [&] (const EntryHandle& w)
        {
            return w.weakEntry.get() == h.strongEntry.get() || (w.get() != nullptr && w.get()->ref == r);
        });

        // The last user's entry dies here, under the lock that guards the slots.
        h.strongEntry = nullptr;

        if (slot == weakHandles.end())
            return;

        if (slot->get() != nullptr)
        {
            sendPoolChangeMessage (Changed, juce::sendNotificationAsync, r);
            return;
        }

        weakHandles.erase (slot);
        sendPoolChangeMessage (Removed, juce::sendNotificationAsync);
    }

    EntryHandle reload (Entry* e, const PoolHelpers::Reference& r, juce::String& refusal)
    {
        std::unique_ptr<juce::InputStream> stream;

        if (r.isEmbeddedReference())
        {
            auto* embeddedPool = r.getPool() != nullptr ? r.getPool() : this;
            stream = embeddedPool->getDataProvider()->createInputStream (r.getReferenceString());
        }
        else if (r.isValid())
        {
            // Reported as it was refused.
            if ((stream = openFile (r, refusal)) == nullptr)
                return {};
        }

        if (stream == nullptr)
            return logMissing (r);

        // An embedded sample map is stored compressed, so it goes back through its codec.
        if constexpr (std::is_same_v<DataType, juce::ValueTree>)
        {
            if (r.isEmbeddedReference())
            {
                getDataProvider()->getCompressor().readValueTree (stream.release(), e->data);
                PoolHelpers::loadData (nullptr, e->data, e->additionalData);
            }
            else
            {
                readFromStream (std::move (stream), *e, refusal);
            }
        }
        else if (readFromStream (std::move (stream), *e, refusal).failed())
        {
            return {};
        }

        return EntryHandle (this, e, true);
    }

    EntryHandle logMissing (const PoolHelpers::Reference& r)
    {
        log (r.getReferenceString() + " wasn't found.");
        return {};
    }

    /** Logs why a file that is there was not read, which the load's caller is told too. */
    void logRefusal (const juce::String& text, juce::String& refusal)
    {
        refusal = text;
        log (text);
    }

    void log (const juce::String& text)
    {
        if (auto* mc = getMainController())
            mc->getDebugLogger().logMessage (text);

        juce::Logger::writeToLog (text);
    }

    static void makeEmptyData (DataType& d)
    {
        if constexpr (std::is_same_v<DataType, SharedFileReference<juce::MidiFile>>
                      || std::is_same_v<DataType, SharedFileReference<juce::String>>)
            d = DataType();
    }

    /** The most of a referenced file that is read. Texts and sample maps are
        read into memory whole, within the engine's one bound for outside
        texts; a MIDI file as far as JUCE's reader reads one; an image as far
        as the largest image the engine holds can need, and then as far as
        its own header's pixels can (JPEG's decoder reads its file whole); an
        audio file is read in steps into a buffer its length sizes. */
    static constexpr juce::int64 getMaxFileBytes()
    {
        if constexpr (std::is_same_v<DataType, juce::AudioBuffer<float>>)
            return std::numeric_limits<juce::int64>::max();
        else if constexpr (std::is_same_v<DataType, juce::Image>)
            return imageFile::maxFileBytes (imageFile::maxPixels);
        else if constexpr (std::is_same_v<DataType, SharedFileReference<juce::MidiFile>>)
            return platform::maxMidiFileBytes;
        else
            return platform::maxOutsideTextBytes;
    }

    /** A referenced path is read only when a regular file within its bound
        lies there (an image: one whose header claims what the engine holds
        and what its size can be): a device or a pipe would hold the loading
        thread for ever. A file that is there and refused is reported with
        the reason, which names it and the bound; nothing there, as missing. */
    std::unique_ptr<juce::InputStream> openFile (const PoolHelpers::Reference& r, juce::String& refusal)
    {
        std::unique_ptr<platform::RegularFileStream> stream;
        auto opened = platform::openRegularFile (r.getFile(), getMaxFileBytes(), stream);

        if constexpr (std::is_same_v<DataType, juce::Image>)
            if (opened.wasOk() && (opened = imageFile::checkFile (*stream)).failed())
                stream.reset();

        if (opened.failed())
        {
            if (r.getFile().exists())
                logRefusal (opened.getErrorMessage(), refusal);
            else
                logMissing (r);
        }

        return stream;
    }

    /** Fails, reported with the reason, for a file that claims an image and
        is none: refused as its header would be, its entry left as it was. */
    juce::Result readFromStream (std::unique_ptr<juce::InputStream> stream, Entry& e, juce::String& refusal)
    {
        juce::ignoreUnused (refusal);

        if constexpr (std::is_same_v<DataType, juce::AudioBuffer<float>>)
            PoolHelpers::loadData (audioFormatManager, std::move (stream), e.data, e.additionalData);
        else if constexpr (std::is_same_v<DataType, juce::Image>)
        {
            const auto read = PoolHelpers::loadData (std::move (stream), e.ref.getHashCode(), e.data, e.additionalData);

            const auto& ref = e.ref;

            if (read.failed())
                logRefusal ((ref.isEmbeddedReference() ? ref.getReferenceString() : ref.getFile().getFullPathName()).quoted()
                            + " " + read.getErrorMessage(), refusal);

            return read;
        }
        else if constexpr (std::is_same_v<DataType, SharedFileReference<juce::String>>)
        {
            // A reload keeps the metadata object of the entry.
            auto keep = e.additionalData;
            PoolHelpers::loadData (std::move (stream), e.data, e.additionalData);

            if (keep.isObject())
                e.additionalData = keep;
        }
        else
            PoolHelpers::loadData (std::move (stream), e.data, e.additionalData);

        return juce::Result::ok();
    }

    void readEmbedded (std::unique_ptr<juce::InputStream> stream, Entry& e, juce::String& refusal)
    {
        juce::ignoreUnused (refusal);

        auto& c = getDataProvider()->getCompressor();

        if constexpr (std::is_same_v<DataType, juce::AudioBuffer<float>>)
        {
            c.readAudioFile (stream.release(), e.data);
        }
        else if constexpr (std::is_same_v<DataType, juce::Image>)
        {
            // Reported as a referenced file's image would be.
            if (const auto read = c.readImage (stream.release(), e.data); read.failed())
                logRefusal (e.ref.getReferenceString().quoted() + " " + read.getErrorMessage(), refusal);
        }
        else if constexpr (std::is_same_v<DataType, juce::ValueTree>)
            c.readValueTree (stream.release(), e.data);
        else if constexpr (std::is_same_v<DataType, SharedFileReference<juce::MidiFile>>)
            c.readMidiFile (stream.release(), *e.data.get());
        else
            c.readString (stream.release(), *e.data.get());
    }

    bool allFilesLoaded = false;
    juce::SharedResourcePointer<SharedCache> sharedCache;
    std::vector<EntryHandle> weakHandles;
    std::vector<EntryHandle> strongHandles;
    const FileHandlerBase::SubDirectories poolKind;
    juce::AudioFormatManager audioFormatManager;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SharedPoolBase)
};

using AudioSampleBufferPool = SharedPoolBase<juce::AudioBuffer<float>>;
using ImagePool = SharedPoolBase<juce::Image>;
using SampleMapPool = SharedPoolBase<juce::ValueTree>;
using MidiFilePool = SharedPoolBase<SharedFileReference<juce::MidiFile>>;
using AdditionalDataPool = SharedPoolBase<SharedFileReference<juce::String>>;

} // namespace taiv
