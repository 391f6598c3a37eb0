#pragma once

#include "core/threads/ReadWriteSpinLock.h"
#include "core/threads/RelaxedAtomic.h"
#include "modules/ModulatorSynth.h"
#include "modules/ProcessorWithExternalData.h"
#include "core/threads/SafeFunctionCall.h"
#include "sampler/ModulatorSamplerSound.h"
#include "sampler/SampleMap.h"
#include "sampler/SamplerLowPassFilterSet.h"

#include <array>
#include <atomic>
#include <optional>

namespace taiv
{

class ModulatorSamplerVoice;

/** The sampler sound generator ("StreamingSampler"): plays the sounds of its
    sample map through streaming voices, with round-robin groups, group fades,
    mic positions, purging and reverse playback. Owns its sample map for its
    whole life. The sound list is guarded by the sound lock: sounds are added
    and removed under the write side (loading thread, voices killed), readers
    iterate with a SoundIterator. Everything that rebuilds voices or reloads
    preloads runs on the sample loading thread (callOnLoadingThread); the
    render, the sound filter and the voice start run on the audio thread and
    never allocate or lock. */
class ModulatorSampler : public ModulatorSynth,
                         public LookupTableProcessor
{
public:
    enum Parameters
    {
        PreloadSize = ModulatorSynth::numModulatorSynthParameters,
        BufferSize,
        VoiceAmount,
        RRGroupAmount,
        SamplerRepeatMode,
        PitchTracking,
        OneShot,
        CrossfadeGroups,
        Purged,
        Reversed,
        UseStaticMatrix,
        LowPassEnvelopeOrder,
        numModulatorSamplerParameters
    };

    enum InternalChains
    {
        SampleStartModulation = ModulatorSynth::numInternalChains,
        CrossFadeModulation,
        numModulatorSamplerChains
    };

    enum EditorStates
    {
        SampleStartChainShown = ModulatorSynth::numModulatorSynthEditorStates,
        SettingsShown,
        WaveformShown,
        MapPanelShown,
        TableShown,
        MidiSelectActive,
        CrossfadeTableShown,
        BigSampleMap,
        ChannelShown,
        numModulatorSamplerEditorStates
    };

    static constexpr int maxNumMicPositions = 8;
    /** The largest preload an attribute sets (about six minutes at 44.1 kHz): a
        preset or script number beyond it would have every sound allocate gigabytes. */
    static constexpr int maxPreloadSize = 1 << 24;
    /** The largest streaming buffer an attribute sets: every voice holds two. */
    static constexpr int maxStreamingBufferSize = 1 << 16;
    static constexpr int numGroupFadeTables = 8;
    static constexpr int numGroupFlags = 256;

    /** One mic position: whether it is loaded, its level and its file-name
        suffix. The enabled flag is set by a purge on the loading or script
        thread and read by the audio thread and the purger. */
    struct ChannelData : public RestorableObject
    {
        juce::ValueTree exportAsValueTree() const override;
        void restoreFromValueTree (const juce::ValueTree& v) override;

        RelaxedAtomic<bool> enabled = true;
        float level = 1.0f;
        juce::String suffix;
    };

    /** Values the map and waveform displays read. Written by the audio thread,
        read anywhere: relaxed atomics, so no reader sees half a value. */
    struct DisplayValues
    {
        std::atomic<double> playbackPosition { -1.0 };
        std::atomic<double> sampleStartPosition { 0.0 };
        std::atomic<int> currentGroup { 1 };
        std::array<std::atomic<juce::uint8>, 128> heldNotes {};
    };

    class Documentation : public ModulatorSynth::Documentation
    {
    public:
        Documentation();
    };

    /** Keeps the sounds sorted into one list per round-robin group so that a
        note-on tests only the current group's sounds. Rebuilt on the message
        thread after map changes that can move sounds; the audio thread reads
        under the try-read side of its lock and falls back to the sampler's own
        sound filter while a rebuild swaps the lists. */
    class GroupedRoundRobinCollector : public ModulatorSynth::SoundCollectorBase,
                                       public SampleMap::Listener,
                                       public juce::AsyncUpdater
    {
    public:
        explicit GroupedRoundRobinCollector (ModulatorSampler* s);
        ~GroupedRoundRobinCollector() override;

        void collectSounds (const TaivEvent& e, SoundList& soundsToBeStarted) override;

        void sampleMapChanged (const PoolHelpers::Reference&) override { triggerAsyncUpdate(); }
        void samplePropertyChanged (ModulatorSamplerSound*, const juce::Identifier& id, const juce::var&) override;
        void sampleCountChanged() override { triggerAsyncUpdate(); }
        void sampleMapUpdated() override { triggerAsyncUpdate(); }

        /** The rebuild (message thread). */
        void handleAsyncUpdate() override;

        bool isReady() const noexcept { return ready.load(); }
        int getNumGroups() const noexcept { return (int) groups.size(); }
        int getNumRebuilds() const noexcept { return numRebuilds; }

    private:
        using Group = juce::ReferenceCountedArray<ModulatorSamplerSound>;

        ReadWriteSpinLock lock;
        juce::WeakReference<Processor> sampler;
        std::atomic<bool> ready { false };
        std::vector<Group> groups;
        int numRebuilds = 0;
    };

    /** Applies the mic positions' enabled flags to every sound on the message
        thread, then refreshes the preloads on the loading thread. Retries
        every 100 ms while the sound pool is busy. */
    class AsyncPurger : public juce::AsyncUpdater,
                        private juce::Timer
    {
    public:
        explicit AsyncPurger (ModulatorSampler& s) : sampler (s) {}
        ~AsyncPurger() override { cancelPendingUpdate(); stopTimer(); }

        void handleAsyncUpdate() override;

    private:
        void timerCallback() override;
        ModulatorSampler& sampler;
    };

    ModulatorSampler (MainControllerBase* mc, const juce::String& id, int numVoices);
    ~ModulatorSampler() override;

    /** Fills the generator factory's "StreamingSampler" row. */
    static void registerModuleCreator();

    juce::String getName() const override { return "Sampler"; }
    juce::Identifier getType() const override { return "StreamingSampler"; }
    juce::String getDescription() const override { return "The main sampler class of TAIV."; }

    std::unique_ptr<ProcessorDocumentation> createDocumentation() const override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numModulatorSamplerChains; }
    int getNumInternalChains() const override { return numModulatorSamplerChains; }

    int getNumActiveVoices() const override;
    void renderNextBlockWithModulators (juce::AudioBuffer<float>& outputBuffer, const TaivEventBuffer& inputEvents) override;
    void dispatchEventToChains (const TaivEvent& e) override;
    void preStartVoice (int voiceIndex, const TaivEvent& e) override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void setVoiceLimit (int newVoiceLimit) override;
    bool soundCanBePlayed (ModulatorSynthSound* sound, int midiChannel, int midiNoteNumber, float velocity) override;
    void noteOffForEvent (const TaivEvent& e) override;
    void handleRetriggeredNote (ModulatorSynthVoice* voice) override;

    /** Passes the offline flag to every voice's loader. */
    void nonRealtimeModeChanged (bool isNonRealtime);

    //==========================================================================
    // Loading-thread work

    using ProcessorFunction = SafeFunctionCall::Function;

    /** Runs f now when this is the loading thread (or, when allowed, the
        scripting thread) and it holds the sample lock or the sampler is not
        in the running tree; else hands it to the loading thread. True when it
        ran at once. */
    bool callOnLoadingThread (const ProcessorFunction& f, bool allowScriptingThread = false);

    /** Runs f at once on any thread unless calls for this sampler are still
        queued; then it queues behind them. True when it ran at once. */
    bool deferIfJobsQueued (const ProcessorFunction& f);

    /** Deletes all sounds and loads the current pool reference again. */
    void reloadSampleMap();

    /** Loads a map tree directly (embedded or built by an importer). */
    void loadEmbeddedValueTree (const juce::ValueTree& v);

    /** Loads the map of a pool reference unless it is already loaded. */
    void loadSampleMap (const PoolHelpers::Reference& r);

    /** Rebuilds the voices (0 .. 256); with several mic positions multi-mic voices. */
    void setVoiceAmount (int numVoices);
    int getVoiceAmountSetting() const noexcept { return voiceAmount; }

    void setPreloadSizeAsync (int newPreloadSize);
    void purgeAllSamples (bool shouldBePurged);
    void setReversedAsync (bool shouldBeReversed);
    void setStreamingBufferSizeAsync (int newBufferSize);

    /** Number of purge hand-overs so far; a repeated value is dropped before. */
    int getNumPurgeRequests() const noexcept { return numPurgeRequests; }

    /** Reloads one streaming sound's preload; false (logged, overlay 11) on failure. */
    bool preloadStreamingSound (StreamingSamplerSound& s, int size);

    /** Sets the mic-position enabled flag and lets the purger apply it. */
    void setMicEnabled (int micIndex, bool shouldBeEnabled);
    AsyncPurger& getAsyncPurger() noexcept { return purger; }

    //==========================================================================
    // Queries and scripting helpers

    /** Whether any sound applies to the note; never waits for the sound lock. */
    bool isNoteNumberMapped (int noteNumber) const;

    /** Multi-group mode: entries other than -1 enable their group. */
    bool setMultiGroupState (const int* state128, int numSet);
    void setMultiGroupIndex (int groupIndex, bool enabled);
    /** In 64 bits: a stored group may be the lowest int. */
    bool isGroupActive (int group) const noexcept { return activeGroups[(size_t) ((((juce::int64) group - 1) % numGroupFlags + numGroupFlags) % numGroupFlags)]; }
    int getNumActiveGroups() const noexcept { return numActiveGroups; }

    /** Installs or removes the grouped round-robin collector (audio lock). */
    void setSortByRRGroup (bool shouldSort);
    GroupedRoundRobinCollector* getRoundRobinCollector() const noexcept;

    /** Group-gain mode: one gain per group. */
    void setGroupGain (int group, float gain);
    void setUseGroupGains (bool shouldUse) noexcept { groupGainMode = shouldUse; }
    float getGroupGainForCurrentGroup() const noexcept;

    /** The active group, stored as given: 0 or a negative group matches no sound. */
    int getCurrentRRGroup() const noexcept { return currentGroup; }
    void setCurrentRRGroup (int g) noexcept { currentGroup = g; }

    /** Fills a selection from a file-name regex; "add:", "sub:" and "&". */
    static void selectSoundsByPattern (const juce::String& pattern, ModulatorSampler* sampler,
                                       juce::SelectedItemSet<ModulatorSamplerSound::Ptr>& selection);

    /** The sampler metadata of a WAV or AIFF file as a "Metadata" tree;
        invalid when no reader opens the file. */
    static juce::ValueTree parseSampleFile (MainControllerBase* mc, const juce::File& f);

    /** The same from bytes already read (a format manager of the basic formats). */
    static juce::ValueTree parseSampleMetadata (juce::AudioFormatReader& reader, const juce::String& fileReference);

    //==========================================================================
    SampleMap* getSampleMap() noexcept { return sampleMap.get(); }
    const SampleMap* getSampleMap() const noexcept { return sampleMap.get(); }

    /** Iterates the sampler's sounds under the read side of the sound lock.
        A thread that cannot take it (a writer is busy) sees no sounds, unless
        it is that writer. The lock order is the controller's sample lock
        first, then the sound lock. */
    class SoundIterator
    {
    public:
        explicit SoundIterator (const ModulatorSampler* s, bool takeLock = true) noexcept
            : sampler (const_cast<ModulatorSampler*> (s))
        {
            if (takeLock && sampler != nullptr)
            {
                readLock.emplace (sampler->getSamplerLock());
                lockTaken = readLock->ok();
            }
        }

        /** The next sound, or null past the end (or without the lock). */
        ModulatorSamplerSound::Ptr getNextSound()
        {
            if (sampler == nullptr)
                return nullptr;

            if (! lockTaken && ! sampler->getSamplerLock().isWriteLockedByCurrentThread())
                return nullptr;

            while (index < sampler->getNumSounds())
                if (auto* s = dynamic_cast<ModulatorSamplerSound*> (sampler->getSound (index++).get()))
                    return s;

            return nullptr;
        }

        bool holdsLock() const noexcept { return lockTaken; }

    private:
        std::optional<ReadWriteSpinLock::ScopedTryReadLock> readLock;
        int index = 0;
        ModulatorSampler* sampler;
        bool lockTaken = false;
    };

    /** The sound lock: written while sounds are added or removed. */
    ReadWriteSpinLock& getSamplerLock() noexcept { return soundLock; }

    /** Loading thread, voices killed; the sample lock before the sound lock. */
    void addSamplerSound (ModulatorSamplerSound* sound);
    void removeSamplerSound (ModulatorSamplerSound* sound);

    /** Whether the sound is (still) one of the sampler's. */
    bool containsSound (const ModulatorSamplerSound* sound) const
    {
        for (auto* s : sounds)
            if (s == sound)
                return true;

        return false;
    }

    /** Purges and drops every sound (voices reset first); then the pool
        forgets monoliths nothing uses any more. */
    void deleteAllSamplerSounds();

    //==========================================================================
    /** The `PreloadSize` attribute: samples per streaming sound, -1 for all. */
    int getPreloadSize() const noexcept { return preloadSize; }
    void setPreloadSize (int newSize) noexcept { preloadSize = newSize; }

    /** The `Reversed` attribute (the flag only; setReversedAsync reloads). */
    bool isReversed() const noexcept { return reversed; }
    void setReversed (bool shouldBeReversed) noexcept { reversed = shouldBeReversed; }

    bool isPurged() const noexcept { return purged; }
    bool isPitchTrackingEnabled() const noexcept { return pitchTracking; }
    bool isOneShot() const noexcept { return oneShot; }
    bool isCrossfadingGroups() const noexcept { return crossfadeGroups; }
    bool isUsingGroupGains() const noexcept { return groupGainMode; }
    int getRepeatMode() const noexcept { return repeatMode; }

    /** The `RRGroupAmount` attribute, at least 1: releases channel 1's
        voices, refreshes the sounds' groups and the voice limit. */
    int getRRGroupAmount() const noexcept { return rrGroupAmount; }
    void setRRGroupAmount (int amount);

    /** Whether note-ons advance the current group (`enableRoundRobin`). */
    bool isRoundRobinEnabled() const noexcept { return roundRobinEnabled; }
    void setRoundRobinEnabled (bool shouldBeEnabled) noexcept { roundRobinEnabled = shouldBeEnabled; }

    /** For each key and velocity the highest `RRGroup` of the sounds covering
        it, 0 where none does. Kept by the sample map while round robin is off. */
    using RRMap = std::array<std::array<juce::int8, 128>, 128>;
    const RRMap& getRRMap() const noexcept { return rrMap; }
    void clearRRMap() noexcept
    {
        for (auto& key : rrMap)
            key.fill (0);
    }

    /** Raises the map to the sound's group over its keys and velocities;
        purged sounds and sounds with a missing file are left out. */
    void addSoundToRRMap (ModulatorSamplerSound& sound);

    /** Mic positions (1 .. 8): resizes the routing matrix (unless static),
        rebuilds the voices and resets the channel data. */
    int getNumMicPositions() const noexcept { return numMicPositions; }
    void setNumMicPositions (int num);
    juce::String getChannelSuffix (int index) const { return juce::isPositiveAndBelow (index, maxNumMicPositions) ? channelData[(size_t) index].suffix : juce::String(); }
    void setChannelSuffix (int index, const juce::String& suffix)
    {
        if (juce::isPositiveAndBelow (index, maxNumMicPositions))
            channelData[(size_t) index].suffix = suffix;
    }
    const ChannelData& getChannelData (int index) const noexcept { return channelData[(size_t) juce::jlimit (0, maxNumMicPositions - 1, index)]; }
    ChannelData& getChannelData (int index) noexcept { return channelData[(size_t) juce::jlimit (0, maxNumMicPositions - 1, index)]; }

    /** `UseStaticMatrix`: the map's mic positions leave the channels alone. */
    bool isUsingStaticMatrix() const noexcept { return useStaticMatrix; }
    void setUseStaticMatrix (bool shouldUse) noexcept { useStaticMatrix = shouldUse; }

    /** 1 normally, 2 in disk mode. */
    int getPreloadMultiplier() const noexcept { return preloadMultiplier; }
    void setPreloadMultiplier (int m) noexcept { preloadMultiplier = m; }

    int getStreamingBufferSize() const noexcept { return streamingBufferSize; }
    void setStreamingBufferSize (int size) noexcept { streamingBufferSize = size; }

    /** Set while the engine is busy loading: the preload sizes wait for the next preload. */
    bool isPreloadRefreshPending() const noexcept { return refreshPending; }
    void setPreloadRefreshPending (bool pending) noexcept { refreshPending = pending; }
    bool isRefreshRunning() const noexcept { return refreshRunning; }

    virtual int getNumSamplerSounds() const { return getNumSounds(); }
    virtual int getNumSamplerVoices() const { return getNumVoices(); }
    virtual void resetSamplerVoice (int voiceIndex);

    /** Resets the voices that play this sound, before its buffers change or it
        goes. On the loading thread with the voices killed (or with no audio). */
    void resetVoicesPlaying (const ModulatorSamplerSound& sound);

    /** Resets the voices that stream this sample, whichever sound sharing it
        they play: before a sound that joins with it reads its preload again,
        which frees the buffer they read. Same threads as above. */
    void resetVoicesReading (const StreamingSamplerSound& sample);

    virtual void setVoiceStreamingBufferSize (int voiceIndex, int size);

    /** Applies preload size x multiplier to every sound (deferred while the
        sample manager has a preload pass pending); false when it failed. */
    virtual bool refreshPreloadSizes();

    /** Bytes the sampler holds: the preloads and loop crossfades of its
        sounds' streaming sounds (for the mic positions in use) plus the
        streaming buffers of its voices. Also sizes the temporary voice
        buffer. Message or loading thread, never the audio thread. */
    virtual void recalculateMemoryUsage();

    juce::int64 getMemoryUsage() const noexcept { return memoryUsage.load(); }

    /** A fresh low-pass set replaces the old one, prepared when the sampler is.
        A sound's low-pass envelope asks for it; deleting all sounds drops it. */
    void rebuildLowPassFilterSet();
    SamplerLowPassFilterSet* getLowPassFilterSet() const noexcept { return lowPassFilters.get(); }

    /** The voices' shared scratch buffer: 16-bit for monolith maps, floats
        otherwise; null before the first accounting after a prepare. */
    const brik::HybridSampleBuffer* getTemporaryVoiceBuffer() const noexcept { return temporaryVoiceBuffer.get(); }

    //==========================================================================
    // Voice helpers (audio thread)

    DisplayValues& getDisplayValues() noexcept { return displayValues; }
    const DisplayValues& getDisplayValues() const noexcept { return displayValues; }
    float getGroupFadeValue() const noexcept { return groupFadeValue.load (std::memory_order_relaxed); }

    ModulatorChain* getSampleStartChain() const noexcept { return sampleStartChain; }
    ModulatorChain* getGroupFadeChain() const noexcept { return groupFadeChain; }
    BufferedModulatorChain& getSampleStartEntry() noexcept { return modChains[sampleStartEntry]; }
    BufferedModulatorChain& getGroupFadeEntry() noexcept { return modChains[groupFadeEntry]; }

    /** The group-fade gains for a voice and range of group index g: false when
        the gain is constant (then in the group fade value); else the gains
        are in the chain's voice buffer. */
    bool applyGroupFade (int voiceIndex, int startSample, int numSamples, int groupIndex, float*& gains);

    /** The low-pass envelope order (attribute 15 / 6). */
    int getLowPassEnvelopeOrder() const noexcept { return lowPassEnvelopeOrder; }

private:
    /** Before a sound leaves: a voice's fill that began reads it still,
        whatever the voice did since (SampleLoader::waitUntilARunningFillEnded).
        With no lock held. */
    void waitUntilNoFillReadsASound();

    friend class ModulatorSamplerVoice;

    static constexpr int sampleStartEntry = 2;
    static constexpr int groupFadeEntry = 3;

    void refreshVoiceLimit() { setVoiceLimit (realVoiceAmount); }
    SafeFunctionCall::Status rebuildVoices();
    SafeFunctionCall::Status refreshPreloadWork();
    void purgeLogged (bool shouldBePurged);
    juce::CriticalSection& getSampleLockOrLocal() noexcept;

    ReadWriteSpinLock soundLock;
    juce::CriticalSection noControllerLock;
    std::unique_ptr<SampleMap> sampleMap;
    AsyncPurger purger { *this };
    std::unique_ptr<brik::HybridSampleBuffer> temporaryVoiceBuffer;
    std::unique_ptr<SamplerLowPassFilterSet> lowPassFilters;
    std::atomic<juce::int64> memoryUsage { 0 };
    std::array<ChannelData, maxNumMicPositions> channelData;
    ModulatorChain* sampleStartChain = nullptr;
    ModulatorChain* groupFadeChain = nullptr;
    DisplayValues displayValues;
    std::atomic<float> groupFadeValue { 1.0f };

    int realVoiceAmount = 2;
    int voiceAmount = -1;
    int preloadSize = 8192;
    // The round-robin state: set by scripts on their threads (note callbacks
    // included), read by the audio thread at every note.
    RelaxedAtomic<int> rrGroupAmount = 1;
    RelaxedAtomic<int> currentGroup = 1;
    int numMicPositions = 1;
    int repeatMode = 3;
    int lowPassEnvelopeOrder = 0;
    RelaxedAtomic<int> numActiveGroups = 0;
    int numPurgeRequests = 0;
    bool reversed = false;
    bool pitchTracking = true;
    bool oneShot = false;
    RelaxedAtomic<bool> crossfadeGroups = false;
    bool purged = false;
    bool useStaticMatrix = false;
    RelaxedAtomic<bool> roundRobinEnabled = true;
    RelaxedAtomic<bool> groupGainMode = false;
    bool deleting = false;
    std::atomic<bool> refreshRunning { false };
    std::array<RelaxedAtomic<bool>, numGroupFlags> activeGroups {};
    // Fixed slots, never reallocated while a voice reads one; the entries in
    // use are the first numGroupGains (the group count, at most 256).
    std::array<RelaxedAtomic<float>, numGroupFlags> groupGains {};
    RelaxedAtomic<int> numGroupGains = 0;
    RRMap rrMap {};
    int preloadMultiplier = 1;
    int streamingBufferSize = 4096;
    std::atomic<bool> refreshPending { false };
};

} // namespace taiv
