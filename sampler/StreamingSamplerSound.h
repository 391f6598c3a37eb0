#pragma once

#include "codec/brik/HybridSampleBuffer.h"
#include "codec/brik/TaivLosslessAudioFormat.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace taiv
{

/** What every streaming sound of one pool shares: the format manager that
    opens single files and a count of open file handles. Message thread,
    except the count, which the loading thread lowers. */
class StreamingSamplerSoundPool
{
public:
    StreamingSamplerSoundPool();
    virtual ~StreamingSamplerSoundPool() = default;

    juce::AudioFormatManager& getFormatManager() noexcept { return formatManager; }

    int getNumOpenFileHandles() const noexcept { return numOpenFileHandles.load(); }

    /** The lock of a pool that lists sounds weakly: a sound clears its weak
        references under it, so a listing never reads one mid-clear. */
    virtual juce::CriticalSection* getSoundListLock() noexcept { return nullptr; }
    virtual void increaseNumOpenFileHandles() { ++numOpenFileHandles; }
    virtual void decreaseNumOpenFileHandles()
    {
        if (--numOpenFileHandles < 0)
            numOpenFileHandles = 0;
    }

private:
    juce::AudioFormatManager formatManager;
    std::atomic<int> numOpenFileHandles { 0 };

    JUCE_DECLARE_NON_COPYABLE (StreamingSamplerSoundPool)
};

/** The channel files of one monolith sample map and where each sample lies
    in them. Shared by every sound of the map (and every map naming the same
    monolith); its readers are mapped once and then only read. */
class BrikMonolithInfo : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<BrikMonolithInfo>;

    struct SampleInfo
    {
        double sampleRate = 44100.0;
        juce::int64 length = 0;
        juce::int64 offset = 0;
        int partIndex = 0;
        juce::StringArray fileNames;
    };

    /** The id is the first file's name without extension, "_" read as "/". */
    explicit BrikMonolithInfo (const juce::Array<juce::File>& files);

    const juce::Identifier& getId() const noexcept { return id; }
    const juce::Array<juce::File>& getFiles() const noexcept { return monolithFiles; }

    /** Both ids compared with every "/" read as "_". */
    bool matchesSampleMapId (const juce::String& sampleMapId) const;

    /** Reads the sample records of a map tree and maps every file; throws a
        LoadingError of the streaming sound on the first fault. */
    void fillMetadataInfo (const juce::ValueTree& sampleMap);

    /** An info over the files with the records of the map; throws the
        streaming sound's LoadingError when a record or file is faulty. */
    static Ptr create (const juce::ValueTree& sampleMap, const juce::Array<juce::File>& files)
    {
        Ptr info (new BrikMonolithInfo (files));
        info->fillMetadataInfo (sampleMap);
        return info;
    }

    /** Sample records only (the files are not opened). */
    void setSampleInfo (juce::Array<SampleInfo> records, int numChannels, int numParts);

    int getNumSamples() const noexcept { return sampleInfo.size(); }
    int getNumChannels() const noexcept { return numChannels; }
    const SampleInfo& getSampleInfo (int index) const noexcept { return sampleInfo.getReference (index); }
    juce::String getFileName (int sampleIndex, int channelIndex) const;

    /** The monolith file index of a sample and channel, -1 when out of range. */
    int getFileIndex (int sampleIndex, int channelIndex) const noexcept;

    /** The mapped reader of a sample's file, or null. */
    brik::BrikMemoryMappedAudioFormatReader* getMemoryMappedReader (int sampleIndex, int channelIndex) const noexcept;

    /** A reader of one sample over its own file stream; null when the index
        is outside the table or the file is missing. The caller owns it. */
    juce::AudioFormatReader* createSubsectionReader (int sampleIndex, int channelIndex);

private:
    juce::Identifier id;
    brik::TaivLosslessAudioFormat format;
    juce::Array<SampleInfo> sampleInfo;
    juce::Array<juce::File> monolithFiles;
    int numChannels = 1;
    int partsPerChannel = 0;
    juce::OwnedArray<brik::BrikMemoryMappedAudioFormatReader> memoryMappedReaders;

    JUCE_DECLARE_NON_COPYABLE (BrikMonolithInfo)
};

/** One sample file, or one sample of a monolith, ready to stream: the start
    of the sample in memory (the preload buffer), the rest read from disk on
    request of the voices, plus the loop data (wrap-around, a small in-memory
    copy of short loops, a precomputed crossfade). Preloads and fills run on
    the loading thread under the sound's lock; the audio thread only reads
    the preload buffer and the range fields. */
class StreamingSamplerSound : public juce::SynthesiserSound
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<StreamingSamplerSound>;

    struct LoadingError
    {
        juce::String fileName, errorDescription;
    };

    /** A single file; the memory-mapped path is used for WAV and AIFF files. */
    StreamingSamplerSound (const juce::File& file, StreamingSamplerSoundPool* pool);

    /** A path that is not absolute here (a foreign or relative reference):
        kept as text, the sound stays missing. */
    StreamingSamplerSound (const juce::String& reference, StreamingSamplerSoundPool* pool);

    /** A monolith sample; binds it at once (missing when the index is -1). */
    StreamingSamplerSound (BrikMonolithInfo::Ptr info, int channelIndex, int sampleIndex);

    ~StreamingSamplerSound() override;

    bool appliesToNote (int midiNoteNumber) override;
    bool appliesToChannel (int) override { return true; }

    /** -1 loads the whole sample. Throws LoadingError when the buffer cannot
        be allocated. Loading or message thread. */
    void setPreloadSize (int newPreloadSize, bool forceReload = false);

    /** Fills the first n samples of the target with the playback from
        position p (from the playable start), looping. Loading thread. */
    void fillSampleBuffer (brik::HybridSampleBuffer& target, int n, int p);

    /** After range or loop changes: clamps the loop, rebuilds the loop
        buffers and reloads the preload when needed. */
    void loopChanged();

    //==========================================================================
    // Range and loop settings; the sampler sound writes them, then calls
    // loopChanged() or setPreloadSize(). Loading or message thread.
    void setSampleStart (int start);
    void setSampleEnd (int end);
    void setSampleStartModulation (int samples) noexcept { sampleStartModulation = juce::jmax (0, samples); }
    void setLoopEnabled (bool on) noexcept { loopEnabled = on; }
    void setLoopStart (int start) noexcept { loopStart = start; }
    void setLoopEnd (int end) noexcept { loopEnd = end; }
    void setLoopCrossfade (int length) noexcept { crossfadeLength = juce::jmax (0, length); }
    void setCrossfadeGamma (float gamma) noexcept { crossfadeGamma = gamma; }
    void setReversed (bool shouldBeReversed);
    void setPurged (bool shouldBePurged) noexcept { purged.store (shouldBePurged); }
    void setDelayPreloadInitialisation (bool shouldDelay) noexcept { delayPreloadInitialisation = shouldDelay; }
    void setMidiNotes (const juce::BigInteger& notes) { midiNotes = notes; }

    int getSampleStart() const noexcept { return sampleStart; }
    int getSampleEnd() const noexcept { return sampleEnd; }
    int getSampleLength() const noexcept { return sampleLength; }
    int getSampleStartModulation() const noexcept { return sampleStartModulation; }
    bool isLoopEnabled() const noexcept { return loopEnabled; }
    int getLoopStart() const noexcept { return loopStart; }
    int getLoopEnd() const noexcept { return loopEnd; }
    int getLoopLength() const noexcept { return loopEnd - loopStart; }
    bool loopsWithLength() const noexcept { return loopEnabled && loopEnd > loopStart; }
    int getLoopCrossfade() const noexcept { return crossfadeLength; }
    float getCrossfadeGamma() const noexcept { return crossfadeGamma; }

    /** The crossfade curve's exponent as used: 0.03125 .. 32. */
    float getEffectiveCrossfadeGamma() const noexcept;
    juce::Range<int> getCrossfadeArea() const noexcept { return crossfadeArea; }

    bool isReversed() const noexcept { return fileReader.reversed; }
    bool isPurged() const noexcept { return purged.load(); }
    bool isMissing() const noexcept { return fileReader.missing; }

    /** A file sound flagged missing looks at its file again: it is found once
        its path names an existing file. Monolith sounds keep their flag. On
        the loading thread, with no voice playing the sound. */
    void checkFileAgain();
    bool isMonolith() const noexcept { return fileReader.monolithInfo != nullptr; }
    bool isEntireSampleLoaded() const noexcept { return entireSampleLoaded; }
    bool isStereo() const noexcept { return fileReader.stereo; }
    double getSampleRate() const noexcept { return sampleRate; }
    void setSampleRate (double rate) noexcept { sampleRate = rate; }
    int getPreloadSize() const noexcept { return preloadSize; }
    int getInternalPreloadSize() const noexcept { return internalPreloadSize; }
    juce::int64 getFileLength() const noexcept { return fileReader.fileLength; }

    brik::HybridSampleBuffer& getPreloadBuffer() noexcept { return *preloadBuffer; }
    const brik::HybridSampleBuffer* getLoopBuffer() const noexcept { return loopBuffer.get(); }
    const brik::HybridSampleBuffer* getSmallLoopBuffer() const noexcept { return smallLoopBuffer.get(); }

    /** Bytes held in memory: preload, small loop and crossfade. */
    juce::int64 getActualPreloadSize() const noexcept;

    /** The name for messages: the monolith name, else the map reference's
        last part, else the file's name. */
    juce::String getFileName() const;
    const juce::File& getFile() const noexcept { return fileReader.file; }
    juce::int64 getHashCode() const noexcept { return fileReader.hashCode; }
    void setMapReference (const juce::String& reference) { fileReader.mapReference = reference; }
    const juce::String& getMapReference() const noexcept { return fileReader.mapReference; }

    /** The pool that lists this sound (monolith sounds get it when pooled). */
    void setPool (StreamingSamplerSoundPool* pool) noexcept { fileReader.pool = pool; }
    StreamingSamplerSoundPool* getPool() const noexcept { return fileReader.pool; }
    int getMonolithChannelIndex() const noexcept { return fileReader.monolithChannelIndex; }

    /** Voices that read this sound from disk; never below 0. */
    int getVoiceCount() const noexcept { return fileReader.voiceCount.load(); }
    void increaseVoiceCount() noexcept { ++fileReader.voiceCount; }
    void decreaseVoiceCount() noexcept;

    void openFileHandles();
    void closeFileHandles();

    /** A new reader of the whole sample, owned by the caller: the monolith's
        sub-section reader, or a reader of the file; null when none can be made. */
    std::unique_ptr<juce::AudioFormatReader> createReader() const;
    bool hasOpenFileHandles() const noexcept { return fileReader.fileHandlesOpen; }

    std::recursive_mutex& getSampleLock() noexcept { return lock; }

    /** The 64-bit text hash the pool looks sounds up by. */
    static juce::int64 hashText (const juce::String& text) noexcept;

    /** Loading thread stand-in for a slow disk: called before every read. */
    std::function<void()> readHookForTesting;

private:
    struct FileReader
    {
        bool reversed = false;
        StreamingSamplerSoundPool* pool = nullptr;
        BrikMonolithInfo::Ptr monolithInfo;
        int monolithSampleIndex = -1;
        int monolithChannelIndex = 0;
        juce::String name;
        std::shared_mutex readLock;
        bool stereo = false;
        juce::int64 fileLength = 0;
        juce::File file;
        juce::String mapReference;
        juce::int64 hashCode = 0;
        // The checked file whose descriptor memoryReader maps by name: it
        // outlives the reader.
        std::unique_ptr<platform::RegularFileStream> mappedFile;
        std::unique_ptr<juce::MemoryMappedAudioFormatReader> memoryReader;
        std::unique_ptr<juce::AudioFormatReader> normalReader;
        brik::BrikMemoryMappedAudioFormatReader* monolithSource = nullptr;
        bool fileHandlesOpen = false;
        std::atomic<int> voiceCount { 0 };
        bool useMemoryMapping = false;
        bool missing = false;
        // fileLength is where the decoder ended, no longer the header's claim.
        bool endFound = false;
    };

    // Positions in "space": file frames for a forward sound, playback
    // positions (0 at the sample end) for a reversed one.
    int getDataStart() const noexcept { return fileReader.reversed ? 0 : sampleStart; }
    int getSpaceLoopStart() const noexcept { return fileReader.reversed ? sampleEnd - loopEnd : loopStart; }
    int getSpaceLoopEnd() const noexcept { return fileReader.reversed ? sampleEnd - loopStart : loopEnd; }

    void fillInternal (brik::HybridSampleBuffer& target, int n, int p, int offset);
    void readFromDisk (brik::HybridSampleBuffer& target, int offset, int n, juce::int64 position, bool useMemoryMapped);
    void readInto (brik::HybridSampleBuffer& target, int offset, int n, juce::int64 filePosition, bool useMemoryMapped);
    /** A compressed file's header claims its length: reads the file through
        once, so that its length, and the sample's range and loop in it, end
        where its audio does. Under the sound's lock. */
    void findHeldEnd();
    void refreshCrossfadeArea();
    void rebuildCrossfadeBuffer();
    void applyCrossfadeToPreloadBuffer();
    std::unique_ptr<brik::HybridSampleBuffer> makeBuffer (int numSamples) const;

    std::recursive_mutex lock;
    FileReader fileReader;
    std::unique_ptr<brik::HybridSampleBuffer> preloadBuffer;
    double sampleRate = -1.0;
    int internalPreloadSize = 0;
    int preloadSize = 0;
    bool entireSampleLoaded = false;
    int sampleStart = 0;
    int sampleEnd = INT_MAX;
    int sampleLength = INT_MAX;
    int sampleStartModulation = 0;
    bool loopEnabled = false;
    int loopStart = 0, loopEnd = INT_MAX;
    int crossfadeLength = 0;
    float crossfadeGamma = 1.0f;
    juce::Range<int> crossfadeArea;
    juce::BigInteger midiNotes, velocityRange;
    std::atomic<bool> purged { false };
    bool delayPreloadInitialisation = false;
    std::unique_ptr<brik::HybridSampleBuffer> loopBuffer, smallLoopBuffer;

    // Declared by hand: the usual macro clears once more, without the pool's lock.
    friend class juce::WeakReference<StreamingSamplerSound>;
    juce::WeakReference<StreamingSamplerSound>::Master masterReference;

    JUCE_DECLARE_NON_COPYABLE (StreamingSamplerSound)
};

} // namespace taiv
