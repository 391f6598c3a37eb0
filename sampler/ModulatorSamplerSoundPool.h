#pragma once

#include "core/notify/SafeChangeBroadcaster.h"
#include "pools/PoolBase.h"
#include "pools/PoolReference.h"
#include "sampler/StreamingSamplerSound.h"

#include <atomic>

namespace taiv
{

/** The "Samples" pool of one file handler: every streaming sound a sampler
    sound made, keyed by the hash of its reference, so that samplers loading
    the same file share one sound and its preload. Keeps sounds only weakly;
    a 300 ms cleaner drops the entries whose sound is gone. Lookups and
    appends (loading thread) and the cleaner (message thread) share one lock. */
class ModulatorSamplerSoundPool : public StreamingSamplerSoundPool,
                                  public SafeChangeBroadcaster,
                                  public PoolBase
{
public:
    ModulatorSamplerSoundPool (MainControllerBase* mc, FileHandlerBase* handler);
    ~ModulatorSamplerSoundPool() override;

    juce::CriticalSection* getSoundListLock() noexcept override { return &entryLock; }
    void increaseNumOpenFileHandles() override;
    void decreaseNumOpenFileHandles() override;

    int getNumLoadedFiles() const override;
    PoolHelpers::Reference getReference (int index) const override;
    void clearData() override;
    juce::var getAdditionalData (const PoolHelpers::Reference&) const override { return {}; }
    juce::StringArray getTextDataForIndex (int index) const override;
    bool writeItemToOutput (juce::OutputStream&, const PoolHelpers::Reference&) override { return false; }
    juce::Identifier getFileTypeName() const override { return "Samples"; }

    /** The living sound of that hash, or null. */
    StreamingSamplerSound::Ptr findSound (juce::int64 hashCode) const;

    /** Drops the first entry of that hash (a sound of the other kind, file
        against monolith, is about to replace it). */
    void removeFirstEntry (juce::int64 hashCode);

    /** Lists a sound under its reference. */
    void addSound (const PoolHelpers::Reference& reference, StreamingSamplerSound* sound);

    /** A sampler sound was destroyed: the next cleaner pass drops dead entries. */
    void setCleanupPending() noexcept { cleanupPending.store (true); }
    bool isCleanupPending() const noexcept { return cleanupPending.load(); }

    /** The cleaner's pass; runs by its timer every 300 ms. */
    void cleanUpDeadEntries();

    /** Bytes held by every living pooled sound; 0 while a preload runs. */
    juce::int64 getTotalMemoryUsage() const;

    bool isBusy() const noexcept { return busy.load(); }
    void setBusy (bool shouldBeBusy) noexcept { busy.store (shouldBeBusy); }

    bool isAllowDuplicateSamples() const noexcept { return allowDuplicateSamples.load(); }
    void setAllowDuplicateSamplesFlag (bool shouldAllow) noexcept { allowDuplicateSamples.store (shouldAllow); }

    /** Switches sharing; on a change, every sampler of the tree whose map
        this pool serves reloads it, so its sounds share (or stop sharing)
        at once. Message or script thread. */
    void setAllowDuplicateSamples (bool shouldAllow);

    /** The loaded monolith of a map id ("/" and "_" alike), or null. */
    BrikMonolithInfo::Ptr getMonolith (const juce::String& monolithId) const;
    void addMonolith (BrikMonolithInfo::Ptr info);

    /** Drops the infos that only this list still holds. */
    void removeUnreferencedMonoliths();
    int getNumLoadedMonoliths() const;

private:
    struct Entry
    {
        PoolHelpers::Reference reference;
        juce::WeakReference<StreamingSamplerSound> sound;
    };

    struct AsyncCleaner : public juce::Timer
    {
        explicit AsyncCleaner (ModulatorSamplerSoundPool& p) : pool (p) { startTimer (300); }
        ~AsyncCleaner() override { stopTimer(); }
        void timerCallback() override { pool.cleanUpDeadEntries(); }
        ModulatorSamplerSoundPool& pool;
    };

    juce::CriticalSection entryLock;
    juce::Array<Entry> entries;
    juce::ReferenceCountedArray<BrikMonolithInfo> loadedMonoliths;
    std::atomic<bool> cleanupPending { false }, busy { false }, allowDuplicateSamples { true };
    AsyncCleaner cleaner { *this };

    JUCE_DECLARE_NON_COPYABLE (ModulatorSamplerSoundPool)
};

} // namespace taiv
