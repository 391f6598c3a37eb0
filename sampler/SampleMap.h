#pragma once

#include "core/threads/Dispatchable.h"
#include "core/threads/ListenerCalls.h"
#include "core/util/CheckedNumber.h"
#include "pools/PoolReference.h"
#include "pools/SharedPool.h"
#include "sampler/StreamingSamplerSound.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <memory>

namespace taiv
{

class MainControllerBase;
class ModulatorSampler;
class ModulatorSamplerSound;
class ModulatorSamplerSoundPool;

/** The sample map of one sampler: its "samplemap" tree, kept in step with
    the sampler's sounds. Every child of the tree is one sound; adding or
    removing a child builds or drops it on the sample loading thread (or at
    once while editing synchronously), and a changed property reaches its
    sound. Monolith maps (`SaveMode` 2) also hold the info of their channel
    files. Loads, clears and sound changes run on the loading thread with the
    voices killed, under the sampler's sound lock. */
class SampleMap : public juce::ValueTree::Listener,
                  public PoolBase::Listener
{
public:
    /** Editors, displays and collectors of the map. Called on the message
        thread (a synchronous map change: on the changing thread). */
    class Listener
    {
    public:
        virtual ~Listener() { masterReference.clear(); }

        /** A load or clear; an empty reference when the map came from no pool. */
        virtual void sampleMapChanged (const PoolHelpers::Reference& newSampleMap) = 0;
        virtual void samplePropertyChanged (ModulatorSamplerSound* sound, const juce::Identifier& id, const juce::var& newValue)
        {
            juce::ignoreUnused (sound, id, newValue);
        }
        virtual void sampleCountChanged() {}
        virtual void sampleMapUpdated() {}

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** Gathers what changed and tells the listeners once per message-thread
        turn: a map change swallows a count change, and property changes wait
        until neither is pending. Per sound, a later value of an identifier
        replaces the earlier one. Any thread may add; the lock guards the lists. */
    class Notifier : public Dispatchable
    {
    public:
        explicit Notifier (SampleMap& m) : parent (m) {}

        void addPropertyChange (int soundIndex, const juce::Identifier& id, const juce::var& newValue);
        void triggerLightWeightUpdate();

        /** Async posts the delivery; any other type delivers at once. */
        void sendMapChangeMessage (juce::NotificationType n);

        /** Message thread: one of map change, count change or the pending property changes. */
        void handleLightWeightPropertyChanges();

        /** One batched change of a property that reloads streaming data:
            the sounds and their new values. */
        struct AsyncPropertyChange
        {
            juce::ReferenceCountedArray<ModulatorSamplerSound> selection;
            juce::Array<juce::var> values;
            juce::Identifier id;
        };

        /** Any thread: merged into the record of its identifier; the
            collector applies the batch 30 ms after the first change. */
        void addHeavyweightPropertyChange (ModulatorSamplerSound* sound, const juce::Identifier& id, const juce::var& newValue);

        /** The collector (message thread): hands the batch to the loading
            thread, where it runs at once when it may. */
        void flushHeavyweightChanges();

        /** Loading thread, under the sample lock: applies every pending
            change to its sound, then tells the listeners on the message thread. */
        void handleHeavyweightPropertyChanges();

        /** Message thread: each sound and value of the applied changes to every listener. */
        void handleHeavyweightPropertyChangesIdle (const juce::Array<AsyncPropertyChange>& changes);

        int getNumPendingHeavyweightChanges() const;
        int getNumHeavyweightPasses() const noexcept { return numHeavyweightPasses.load(); }

    private:
        struct PropertyChange
        {
            int index = -1;
            juce::NamedValueSet values;
        };

        void postUpdate();

        /** Polls once, 30 ms after the first heavyweight change of a batch. */
        struct Collector : public juce::Timer
        {
            explicit Collector (Notifier& n) : notifier (n) {}
            ~Collector() override { stopTimer(); }

            void timerCallback() override
            {
                stopTimer();
                notifier.flushHeavyweightChanges();
            }

            Notifier& notifier;
        };

        SampleMap& parent;
        Collector collector { *this };
        juce::CriticalSection heavyWeightLock;
        juce::Array<AsyncPropertyChange> pendingHeavyweightChanges;
        std::atomic<bool> heavyweightPending { false };
        std::atomic<int> numHeavyweightPasses { 0 };
        juce::CriticalSection lightWeightLock;
        juce::Array<PropertyChange> pendingChanges;
        std::atomic<bool> updatePending { false };
        bool mapChanged = false, sampleCountChanged = false;
    };

    explicit SampleMap (ModulatorSampler* owner);
    ~SampleMap() override;

    /** Empty when the map needs no sample or every sample it needs is among
        the files; else what is missing: a file path, an absolute reference or
        "Sample Root folder does not exist". Paths compare case-sensitively:
        a file present only in other letter case would not load. Writes
        nothing; a multi-mic map with an absolute path shows one message. */
    static juce::String findMissingReference (MainControllerBase* mc, const juce::ValueTree& sampleMap,
                                              const juce::File& sampleRootFolder, const juce::Array<juce::File>& existingFiles);

    /** Empties the map: no sounds, an empty tree, no monolith. Listeners hear
        of it at once (sync), later (async) or not at all. */
    void clear (juce::NotificationType n = juce::dontSendNotification);

    /** Adds a listener once; removes every entry of it. */
    void addListener (Listener* l);
    void removeListener (Listener* l);
    Notifier& getNotifier() noexcept { return notifier; }

    /** Loads a tree that comes from no pool (embedded maps, imports, scripts);
        the map uses the tree itself. A tree that is no "samplemap" tree is
        refused with the reason, also told to the debug log and the overlay,
        and the current map stays as it is. */
    juce::Result loadFromValueTree (const juce::ValueTree& v);

    /** Loads a private copy of the map of a pool reference and keeps its
        entry; the pooled tree is never edited. The same reference again does
        nothing; one the pool cannot load leaves the map cleared. */
    void load (const PoolHelpers::Reference& r);

    /** The pool told of a reload: the entry this map came from loads again
        on the loading thread. */
    void poolEntryReloaded (PoolHelpers::Reference r) override;

    /** Ends the reloads handed on past a pool's delivery: waits for one that
        runs on another thread now, and the rest do nothing. The sampler calls
        it first when it goes; it must not hold the sample lock then. */
    void cancelHandedOnReloads();

    /** The pool this map was loaded from and listens to, or null. */
    SampleMapPool* getCurrentPool() const noexcept { return currentPool.get(); }

    /** The reference of the pool entry the map was loaded from; invalid after
        a clear or a load from a tree. */
    PoolHelpers::Reference getReference() const { return poolEntry.getRef(); }
    bool hasPoolEntry() const noexcept { return (bool) poolEntry; }

    /** Every load's steps: drops the old sounds, attaches the monolith files,
        sets round-robin groups and mic positions and builds one sound per
        child. A child that cannot be built stops the loop; what was built stays. */
    void parseValueTree (const juce::ValueTree& v);

    /** Drops the old sounds and listens to v (adding `CrossfadeGamma` 1.0 when
        it has none). */
    void setNewValueTree (const juce::ValueTree& v);

    /** Builds the sound of a "sample" entry and adds it to the sampler. Throws
        "Can't find monolith" (as text) for a monolith map without its info,
        and the streaming sound's LoadingError when a preload fails. */
    void addSound (juce::ValueTree& sampleEntry);

    /** Drops the sound built from that entry (the same tree object). */
    void removeSound (const juce::ValueTree& sampleEntry);

    /** While on, added and removed entries build or drop their sound at once
        on the calling thread. */
    void setSynchronousEdit (bool shouldBeSynchronous) noexcept { synchronousEdit = shouldBeSynchronous; }
    bool isSynchronousEdit() const noexcept { return synchronousEdit; }

    //==========================================================================
    const juce::ValueTree& getValueTree() const noexcept { return data; }
    int getSaveMode() const { return checkedInt (data.getProperty ("SaveMode", 0), 0); }
    bool isMonolith() const { return getSaveMode() == 2; }
    const juce::Identifier& getId() const noexcept { return sampleMapId; }
    BrikMonolithInfo::Ptr getMonolithInfo() const noexcept { return monolithInfo; }
    ModulatorSampler* getSampler() const noexcept { return sampler; }

    /** The "Samples" pool of the project's file handler, or null. */
    ModulatorSamplerSoundPool* getSoundPool() const;

    /** True once the tree was edited since the last load or clear. */
    bool hasUnsavedChanges() const noexcept { return changeWatcher != nullptr && changeWatcher->changed; }

    /** A sample-added message is owed when the parse or clear ends. */
    bool isNotificationPending() const noexcept { return notificationPending; }

private:
    /** Notes any edit of the tree it watches. */
    struct ChangeWatcher : public juce::ValueTree::Listener
    {
        explicit ChangeWatcher (const juce::ValueTree& v) : watched (v) { watched.addListener (this); }
        ~ChangeWatcher() override { watched.removeListener (this); }

        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { changed = true; }
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { changed = true; }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { changed = true; }

        juce::ValueTree watched;
        bool changed = false;
    };

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;

    void attachMonolithFiles();
    void setMicPositionsFromMap();
    void updateCrossfades (float gamma);
    void sampleAdded();
    void callListeners (const std::function<void (Listener&)>& f);
    void resetChangeWatcher() { changeWatcher = std::make_unique<ChangeWatcher> (data); }

    /** At once while synchronous, else on the loading thread. */
    void runOnLoadingThread (std::function<void (SampleMap&)> f);

    juce::CriticalSection& getSampleLock() noexcept;

    /** The sample-map pool that serves a reference: its expansion's, or the
        project's; in full-instrument mode the current file handler's. */
    SampleMapPool* findPoolForReference (const PoolHelpers::Reference& r) const;
    /** The reference to load: in full-instrument mode rebuilt from the text
        after "{PROJECT_FOLDER}", else the one given. */
    PoolHelpers::Reference resolveReference (const PoolHelpers::Reference& r) const;
    void setCurrentPool (SampleMapPool* pool);
    /** Loads the entry again from its pool, if it is still this map's. */
    void reloadEntry (const PoolHelpers::Reference& r);
    /** Under the sample lock, after the entry changed. */
    void publishPoolEntry();

    ModulatorSampler* sampler;

    /** Reaches the sampler from a reload handed on past a pool's delivery. */
    struct HandedOnReloads
    {
        juce::CriticalSection lock;
        ModulatorSampler* sampler = nullptr;
    };

    const std::shared_ptr<HandedOnReloads> handedOnReloads;
    SampleMapPool::EntryHandle poolEntry;
    /** The entry's reference, for a look from a pool's listener delivery. */
    std::atomic<bool> hasLoadedEntry { false };
    std::atomic<juce::int64> loadedEntryHash { 0 };
    juce::WeakReference<SampleMapPool> currentPool;
    /** The reference of the map being loaded, while it is parsed. */
    juce::String loadingReference;
    juce::CriticalSection noControllerLock;
    juce::ValueTree data { "samplemap" };
    juce::Identifier sampleMapId;
    BrikMonolithInfo::Ptr monolithInfo;
    std::unique_ptr<ChangeWatcher> changeWatcher;
    Notifier notifier { *this };
    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;
    ListenerCalls calls;
    bool delayNotifications = false;
    bool notificationPending = false;
    bool synchronousEdit = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SampleMap)
    JUCE_DECLARE_NON_COPYABLE (SampleMap)
};

} // namespace taiv
