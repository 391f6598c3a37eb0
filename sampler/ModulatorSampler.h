#pragma once

#include "core/threads/ReadWriteSpinLock.h"
#include "modules/ModulatorSynth.h"
#include "sampler/ModulatorSamplerSound.h"
#include "sampler/SampleMap.h"
#include "sampler/SamplerLowPassFilterSet.h"

#include <array>
#include <atomic>
#include <optional>

namespace taiv
{

/** The sampler sound generator. So far what the sample manager changes
    around state loads and disk-mode switches (the preload multiplier, the
    streaming buffer size, the preload-refresh request and the voices' buffer
    sizes) and its sound list with the sound lock: sounds are added and
    removed under the write side (loading thread, voices killed), readers
    iterate with a SoundIterator. Owns its sample map for its whole life, and
    the few settings the map reads (preload size, reverse, round-robin
    groups, mic positions). Message thread, or the loading thread. */
class ModulatorSampler : public ModulatorSynth
{
public:
    ModulatorSampler (MainControllerBase* mc, const juce::String& id, int numVoices)
        : ModulatorSynth (mc, id, numVoices),
          sampleMap (std::make_unique<SampleMap> (this))
    {
    }

    ~ModulatorSampler() override
    {
        // The map goes first: its sounds refer back to it.
        sampleMap = nullptr;
    }

    SampleMap* getSampleMap() noexcept { return sampleMap.get(); }

    /** Iterates the sampler's sounds under the read side of the sound lock.
        A thread that cannot take it (a writer is busy) sees no sounds, unless
        it is that writer. */
    class SoundIterator
    {
    public:
        explicit SoundIterator (ModulatorSampler* s, bool takeLock = true) noexcept
            : sampler (s)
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

    /** Loading thread, voices killed. */
    void addSamplerSound (ModulatorSamplerSound* sound)
    {
        const ReadWriteSpinLock::ScopedWriteLock sl (soundLock);
        addSound (sound);
    }

    void removeSamplerSound (ModulatorSamplerSound* sound)
    {
        const ReadWriteSpinLock::ScopedWriteLock sl (soundLock);

        for (int i = getNumSounds(); --i >= 0;)
            if (getSound (i).get() == sound)
                removeSound (i);
    }

    /** Purges and drops every sound (voices reset first); then the pool
        forgets monoliths nothing uses any more. */
    void deleteAllSamplerSounds();

    //==========================================================================
    /** The `PreloadSize` attribute: samples per streaming sound, -1 for all. */
    int getPreloadSize() const noexcept { return preloadSize; }
    void setPreloadSize (int newSize) noexcept { preloadSize = newSize; }

    /** The `Reversed` attribute. */
    bool isReversed() const noexcept { return reversed; }
    void setReversed (bool shouldBeReversed) noexcept { reversed = shouldBeReversed; }

    /** The `RRGroupAmount` attribute, at least 1. */
    int getRRGroupAmount() const noexcept { return rrGroupAmount; }
    void setRRGroupAmount (int amount) noexcept { rrGroupAmount = juce::jmax (1, amount); }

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

    /** Mic positions (1 .. 8) and the suffix of each channel. */
    int getNumMicPositions() const noexcept { return numMicPositions; }
    void setNumMicPositions (int num) noexcept { numMicPositions = juce::jlimit (1, 8, num); }
    juce::String getChannelSuffix (int index) const { return channelSuffixes[index]; }
    void setChannelSuffix (int index, const juce::String& suffix)
    {
        while (channelSuffixes.size() <= index)
            channelSuffixes.add ({});

        channelSuffixes.set (index, suffix);
    }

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

    virtual int getNumSamplerSounds() const { return getNumSounds(); }
    virtual int getNumSamplerVoices() const { return 0; }
    virtual void resetSamplerVoice (int /*voiceIndex*/) {}
    virtual void setVoiceStreamingBufferSize (int /*voiceIndex*/, int /*size*/) {}

    /** Applies preload size x multiplier to every sound; false when it failed. */
    virtual bool refreshPreloadSizes()
    {
        refreshPending = false;
        return true;
    }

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

private:
    ReadWriteSpinLock soundLock;
    juce::CriticalSection noControllerLock;
    std::unique_ptr<SampleMap> sampleMap;
    std::unique_ptr<brik::HybridSampleBuffer> temporaryVoiceBuffer;
    std::unique_ptr<SamplerLowPassFilterSet> lowPassFilters;
    std::atomic<juce::int64> memoryUsage { 0 };
    juce::StringArray channelSuffixes;
    int preloadSize = 8192;
    int rrGroupAmount = 1;
    int numMicPositions = 1;
    bool reversed = false;
    bool useStaticMatrix = false;
    bool roundRobinEnabled = true;
    RRMap rrMap {};
    int preloadMultiplier = 1;
    int streamingBufferSize = 4096;
    bool refreshPending = false;
};

} // namespace taiv
