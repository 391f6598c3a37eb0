/*
 * Supplies sampler voices with audio frames from single audio files or from monolith files that
 * pack many samples together. A sound keeps its first stretch of frames in a preload buffer, and
 * fillSampleBuffer serves a request from that buffer, a small in-memory loop, a precomputed
 * crossfade or the disk. loopChanged and setPreloadSize rebuild those buffers after a change,
 * using readFromDisk, which opens the handles, handles reversal and leaves the transfer to
 * readInto. The recursive lock guards range and buffer changes, while the shared readLock lets
 * reads overlap but keeps handles from being opened or closed during one. Positions are frames;
 * for a reversed sound they count back from the sample's end until readFromDisk converts them.
 */
#include "sampler/StreamingSamplerSound.h"
#include "core/audio/AudioFormats.h"
#include "core/util/CheckedNumber.h"
#include "data/AudioFileLength.h"

#include <cmath>
#include <limits>

namespace taiv
{

StreamingSamplerSoundPool::StreamingSamplerSoundPool()
{
    taiv::audioformats::registerBasicFormats (formatManager);
    // The format manager takes ownership of the format object, so nothing here deletes it.
    formatManager.registerFormat (new brik::TaivLosslessAudioFormat(), false);
}

//==============================================================================
namespace
{
// File names can't hold a slash, so ids are compared in this form: "a/b" and "a_b" both become
// "a_b".
juce::String monolithIdOf (const juce::String& id)
{
    return id.replaceCharacter ('/', '_');
}

// Mirrors n frames in place from offset, in each channel. The float branch does no bounds check,
// so the caller must pass a range that lies inside the buffer.
void reverseHybridRange (brik::HybridSampleBuffer& b, int offset, int n)
{
    if (n <= 1)
        return;

    if (b.isFloatingPoint())
    {
        for (int ch = 0; ch < b.getFloatBuffer().getNumChannels(); ++ch)
            std::reverse (b.getFloatBuffer().getWritePointer (ch, offset), b.getFloatBuffer().getWritePointer (ch, offset) + n);

        return;
    }

    for (int ch = 0; ch < b.getNumChannels(); ++ch)
    {
        auto& block = b.getChannel (ch);

        // A 16-bit channel may have no data or be shorter than the range; it is then left as it
        // is.
        if (block.getData() != nullptr && offset + n <= block.size())
            std::reverse (block.getData() + offset, block.getData() + offset + n);
    }
}

/** A float copy of a buffer of either kind (same channels and length). */
std::unique_ptr<brik::HybridSampleBuffer> toFloatCopy (const brik::HybridSampleBuffer& source)
{
    auto result = std::make_unique<brik::HybridSampleBuffer> (true, source.getNumChannels(), source.size());

    if (source.isFloatingPoint())
    {
        result->getFloatBuffer().makeCopyOf (source.getFloatBuffer(), true);
        return result;
    }

    // For a mono buffer jmin gives channel 0 again, so both entries point at valid memory.
    float* channels[] = { result->getFloatBuffer().getWritePointer (0),
                          result->getFloatBuffer().getWritePointer (juce::jmin (1, result->getNumChannels() - 1)) };
    source.convertToFloatWithNormalisation (channels, source.getNumChannels(), 0, source.size());
    return result;
}
} // namespace

//==============================================================================
BrikMonolithInfo::BrikMonolithInfo (const juce::Array<juce::File>& files)
    : id (files.isEmpty() ? juce::Identifier ("unnamed")
                          : juce::Identifier (files.getFirst().getFileNameWithoutExtension().replaceCharacter ('_', '/').isEmpty()
                                                  ? juce::String ("unnamed")
                                                  : files.getFirst().getFileNameWithoutExtension().replaceCharacter ('_', '/'))),
      monolithFiles (files)
{
}

// Both ids go through the same mapping, since an id taken from a file name can't tell an original
// underscore from a replaced slash.
bool BrikMonolithInfo::matchesSampleMapId (const juce::String& sampleMapId) const
{
    return monolithIdOf (id.toString()) == monolithIdOf (sampleMapId);
}

// Zero parts means one file per channel; getFileIndex relies on the value not being negative.
void BrikMonolithInfo::setSampleInfo (juce::Array<SampleInfo> records, int channels, int parts)
{
    sampleInfo = std::move (records);
    numChannels = juce::jmax (1, channels);
    partsPerChannel = juce::jmax (0, parts);
}

// Builds one record per sample first, then maps each monolith file. Readers are appended in file
// order, which lets getFileIndex serve as the index into both lists. Throws a LoadingError at the
// first sample or file that can't be used.
void BrikMonolithInfo::fillMetadataInfo (const juce::ValueTree& sampleMap)
{
    // The first sample's child count sets the channel count for the whole map; a sample without
    // children counts as mono.
    const int channels = juce::jmax (1, sampleMap.getChild (0).getNumChildren());
    const int parts = checkedInt (sampleMap.getProperty ("MonolithSplitAmount", 0), 0);
    juce::Array<SampleInfo> records;

    for (const auto& sample : sampleMap)
    {
        // Without both values the sample can't be located inside the monolith, so loading stops
        // here and doesn't fall back to offset 0, which would play another sample's audio.
        if (! sample.hasProperty ("MonolithLength") || ! sample.hasProperty ("MonolithOffset"))
            throw StreamingSamplerSound::LoadingError { sample.getProperty ("FileName").toString(),
                                                        "\nhas no monolith metadata (probably an export error)" };

        SampleInfo r;
        r.sampleRate = checkedDouble (sample.getProperty ("SampleRate", 44100.0), 44100.0);
        r.length = checkedInt64 (sample.getProperty ("MonolithLength"), 0);
        r.offset = checkedInt64 (sample.getProperty ("MonolithOffset"), 0);
        r.partIndex = checkedInt (sample.getProperty ("MonolithSplitIndex", 0), 0);

        // Mono maps keep the file name on the sample itself, multichannel maps on one child per
        // channel.
        if (channels < 2)
            r.fileNames.add (sample.getProperty ("FileName").toString());
        else
            for (int c = 0; c < channels; ++c)
                r.fileNames.add (sample.getChild (c).getProperty ("FileName").toString());

        records.add (std::move (r));
    }

    setSampleInfo (std::move (records), channels, parts);

    for (const auto& f : monolithFiles)
    {
        if (f.getFullPathName().isEmpty() || ! f.existsAsFile() || f.getSize() == 0)
            throw StreamingSamplerSound::LoadingError { f.getFileName(), "File is corrupt" };

        std::unique_ptr<juce::MemoryMappedAudioFormatReader> reader (format.createMemoryMappedReader (f));
        auto* brikReader = dynamic_cast<brik::BrikMemoryMappedAudioFormatReader*> (reader.get());

        if (brikReader == nullptr || ! brikReader->mapEntireFile() || brikReader->getMappedSection().isEmpty())
            throw StreamingSamplerSound::LoadingError { f.getFileName(), "Error at memory mapping" };

        // The unique_ptr has to let go, or it would delete the reader that the list is about to
        // keep.
        reader.release();
        memoryMappedReaders.add (brikReader);
    }
}

juce::String BrikMonolithInfo::getFileName (int sampleIndex, int channelIndex) const
{
    if (! juce::isPositiveAndBelow (sampleIndex, sampleInfo.size()))
        return {};

    return sampleInfo.getReference (sampleIndex).fileNames[channelIndex];
}

// Files are ordered by channel, then by part. With 3 parts per channel, channel 1 and part 2 give
// 1 * 3 + 2 = 5. Returns -1 for an unknown sample, a negative channel or an index past the file
// list, and callers take that as no file.
int BrikMonolithInfo::getFileIndex (int sampleIndex, int channelIndex) const noexcept
{
    if (! juce::isPositiveAndBelow (sampleIndex, sampleInfo.size()) || channelIndex < 0)
        return -1;

    const int index = partsPerChannel > 0 ? channelIndex * partsPerChannel + sampleInfo.getReference (sampleIndex).partIndex
                                          : channelIndex;
    return juce::isPositiveAndBelow (index, monolithFiles.size()) ? index : -1;
}

brik::BrikMemoryMappedAudioFormatReader* BrikMonolithInfo::getMemoryMappedReader (int sampleIndex, int channelIndex) const noexcept
{
    const int index = getFileIndex (sampleIndex, channelIndex);
    return index >= 0 ? memoryMappedReaders[index] : nullptr;
}

// Opens a separate stream on the file, so the reader is independent of the shared mapped ones. The
// caller owns the result, and gets null if the file is gone or can't be opened.
juce::AudioFormatReader* BrikMonolithInfo::createSubsectionReader (int sampleIndex, int channelIndex)
{
    const int index = getFileIndex (sampleIndex, channelIndex);

    if (index < 0)
        return nullptr;

    const auto& file = monolithFiles.getReference (index);

    if (! file.existsAsFile())
        return nullptr;

    std::unique_ptr<platform::RegularFileStream> stream;

    if (platform::openRegularFile (file, std::numeric_limits<juce::int64>::max(), stream).failed())
        return nullptr;

    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream.release(), true));

    if (reader == nullptr)
        return nullptr;

    const auto& info = sampleInfo.getReference (sampleIndex);
    reader->sampleRate = info.sampleRate;
    // The offset is clamped first so that the length can be limited to what remains: in a file of
    // 1000 frames, offset 900 with length 300 yields 100 frames.
    const auto offset = juce::jlimit ((juce::int64) 0, reader->lengthInSamples, info.offset);
    const auto length = juce::jlimit ((juce::int64) 0, reader->lengthInSamples - offset, info.length);
    // The final true makes the subsection reader delete the reader it wraps.
    return new juce::AudioSubsectionReader (reader.release(), offset, length, true);
}

//==============================================================================
juce::int64 StreamingSamplerSound::hashText (const juce::String& text) noexcept
{
    // Unsigned arithmetic makes overflow wrap in a defined way, so long texts still give a
    // repeatable hash. "ab" gives 97 * 101 + 98 = 9895.
    juce::uint64 h = 0;

    for (auto t = text.getCharPointer(); ! t.isEmpty();)
        h = h * 101 + (juce::uint64) t.getAndAdvance();

    return (juce::int64) h;
}

// Only records the file and whether it exists; nothing is opened until openFileHandles runs.
StreamingSamplerSound::StreamingSamplerSound (const juce::File& file, StreamingSamplerSoundPool* pool)
{
    fileReader.pool = pool;
    fileReader.file = file;
    fileReader.hashCode = hashText (file.getFullPathName());
    const auto extension = file.getFileExtension().toLowerCase();
    // The test is by substring, so "aif" also covers ".aiff".
    fileReader.useMemoryMapping = extension.contains ("wav") || extension.contains ("aif");
    fileReader.missing = ! file.existsAsFile();
    preloadBuffer = makeBuffer (0);
}

// Can only turn a missing sound into a present one; a file that vanishes later isn't noticed here.
// Monolith sounds keep the state their constructor gave them.
void StreamingSamplerSound::checkFileAgain()
{
    if (! fileReader.missing || isMonolith())
        return;

    const auto& f = fileReader.file;
    fileReader.missing = f.getFullPathName().isEmpty() || ! f.existsAsFile();
}

// Keeps a reference that has not been resolved to a file, so the sound starts as missing and reads
// nothing, yet still has a hash and a name.
StreamingSamplerSound::StreamingSamplerSound (const juce::String& reference, StreamingSamplerSoundPool* pool)
{
    fileReader.pool = pool;
    fileReader.mapReference = reference;
    fileReader.hashCode = hashText (reference);
    fileReader.missing = true;
    preloadBuffer = makeBuffer (0);
}

StreamingSamplerSound::StreamingSamplerSound (BrikMonolithInfo::Ptr info, int channelIndex, int sampleIndex)
{
    fileReader.monolithInfo = std::move (info);
    fileReader.monolithChannelIndex = channelIndex;
    // A null info or an index out of range becomes -1, which also marks the sound as missing, so
    // the record lookup further down only runs with a valid index.
    fileReader.monolithSampleIndex = fileReader.monolithInfo != nullptr
                                         && juce::isPositiveAndBelow (sampleIndex, fileReader.monolithInfo->getNumSamples())
                                         ? sampleIndex
                                         : -1;
    fileReader.missing = fileReader.monolithSampleIndex == -1;

    if (fileReader.monolithInfo != nullptr)
        fileReader.name = fileReader.monolithInfo->getFileName (sampleIndex, channelIndex);

    fileReader.hashCode = hashText (fileReader.name);

    // The record's rate is taken here; setPreloadSize asks a reader for the rate only while
    // sampleRate is zero or less.
    if (! fileReader.missing)
        sampleRate = fileReader.monolithInfo->getSampleInfo (sampleIndex).sampleRate;

    preloadBuffer = makeBuffer (0);
}

StreamingSamplerSound::~StreamingSamplerSound()
{
    if (! isMonolith() && getVoiceCount() == 0)
        closeFileHandles();

    // Sounds die on the loading thread while the pool's cleaner reads its list.
    if (auto* listLock = fileReader.pool != nullptr ? fileReader.pool->getSoundListLock() : nullptr)
    {
        const juce::ScopedLock sl (*listLock);
        masterReference.clear();
    }
    else
    {
        masterReference.clear();
    }
}

// The highest bit of an empty note set is -1, so a sound without notes rejects every note.
bool StreamingSamplerSound::appliesToNote (int midiNoteNumber)
{
    return midiNoteNumber >= 0 && midiNoteNumber <= midiNotes.getHighestBit() && midiNotes[midiNoteNumber];
}

void StreamingSamplerSound::decreaseVoiceCount() noexcept
{
    if (--fileReader.voiceCount < 0)
        fileReader.voiceCount = 0;
}

void StreamingSamplerSound::setSampleStart (int start)
{
    const std::lock_guard<std::recursive_mutex> sl (lock);
    sampleStart = juce::jmax (0, start);

    // INT_MAX stands for an end that isn't known yet; the length then stays as it is until the
    // file has been opened.
    if (sampleEnd != INT_MAX)
        sampleLength = juce::jmax (0, sampleEnd - sampleStart);
}

void StreamingSamplerSound::setSampleEnd (int end)
{
    const std::lock_guard<std::recursive_mutex> sl (lock);
    // A fileLength of 0 means the length isn't known yet, so the end is taken as given and limited
    // later, when the preload is built.
    sampleEnd = fileReader.fileLength > 0 ? (int) juce::jmin ((juce::int64) end, fileReader.fileLength) : end;
    sampleLength = juce::jmax (0, sampleEnd - sampleStart);
}

void StreamingSamplerSound::setReversed (bool shouldBeReversed)
{
    const std::lock_guard<std::recursive_mutex> sl (lock);
    fileReader.reversed = shouldBeReversed;
}

float StreamingSamplerSound::getEffectiveCrossfadeGamma() const noexcept
{
    // Keeps the exponent above zero; with an exponent of 0 both gains would be 1 and the fade
    // would add the two signals at full level.
    return juce::jlimit (0.03125f, 32.0f, crossfadeGamma);
}

juce::int64 StreamingSamplerSound::getActualPreloadSize() const noexcept
{
    const auto bytesOf = [] (const brik::HybridSampleBuffer* b)
    { return b == nullptr ? (juce::int64) 0 : (juce::int64) b->size() * b->getNumChannels() * b->getBytesPerSample(); };

    return bytesOf (preloadBuffer.get()) + bytesOf (smallLoopBuffer.get()) + bytesOf (loopBuffer.get());
}

juce::String StreamingSamplerSound::getFileName() const
{
    if (isMonolith())
        return fileReader.name;

    // References may carry a path or wildcard before the last backslash; a reference without one
    // is returned whole.
    if (fileReader.mapReference.isNotEmpty())
        return fileReader.mapReference.fromLastOccurrenceOf ("\\", false, false);

    return fileReader.file.getFileName();
}

// Buffers are float for single files and 16-bit for monoliths. The channel count comes from what
// openFileHandles found, so open the handles before sizing a buffer that will hold audio.
std::unique_ptr<brik::HybridSampleBuffer> StreamingSamplerSound::makeBuffer (int numSamples) const
{
    return std::make_unique<brik::HybridSampleBuffer> (! isMonolith(), fileReader.stereo ? 2 : 1, numSamples);
}

//==============================================================================
void StreamingSamplerSound::openFileHandles()
{
    // The exclusive lock waits for running reads to finish before the readers are replaced.
    // readLock isn't recursive, so a caller must not hold it here.
    std::unique_lock<std::shared_mutex> sl (fileReader.readLock);

    if (fileReader.fileHandlesOpen)
        return;

    // Set before anything is tried, so a failed open isn't repeated on each read; closeFileHandles
    // clears the flag for single files.
    fileReader.fileHandlesOpen = true;
    // The mapped reader was made from mappedFile, so it has to go before the file does.
    fileReader.memoryReader.reset();
    fileReader.mappedFile.reset();
    fileReader.normalReader.reset();
    fileReader.monolithSource = nullptr;

    if (auto* info = fileReader.monolithInfo.get())
    {
        const int index = fileReader.monolithSampleIndex;

        if (auto* mapped = info->getMemoryMappedReader (index, fileReader.monolithChannelIndex))
        {
            const auto& record = info->getSampleInfo (index);
            const auto offset = juce::jlimit ((juce::int64) 0, mapped->lengthInSamples, record.offset);
            const auto length = juce::jlimit ((juce::int64) 0, mapped->lengthInSamples - offset, record.length);
            fileReader.normalReader = std::make_unique<brik::BrikSubSectionReader> (*mapped, offset, length);
            fileReader.monolithSource = mapped;
            fileReader.stereo = mapped->numChannels > 1;
            fileReader.fileLength = juce::jmax ((juce::int64) 0, record.length);
        }

        // Monolith sounds borrow the mapped reader from the shared info and don't enter the pool's
        // handle count; closeFileHandles likewise returns early for them.
        return;
    }

    if (fileReader.pool == nullptr || fileReader.missing)
        return;

    auto& manager = fileReader.pool->getFormatManager();

    if (fileReader.useMemoryMapping)
    {
        auto* format = manager.findFormatForFileExtension (fileReader.file.getFileExtension());

        if (format != nullptr
            && platform::openRegularFile (fileReader.file, std::numeric_limits<juce::int64>::max(), fileReader.mappedFile).wasOk())
        {
            fileReader.memoryReader.reset (audioformats::createMemoryMappedReader (*format, *fileReader.mappedFile));

            // Maps the sample range as it stands at this moment. readInto leaves frames outside
            // the mapping silent.
            if (fileReader.memoryReader != nullptr)
                fileReader.memoryReader->mapSectionOfFile ({ (juce::int64) sampleStart,
                                                             (juce::int64) juce::jmax (sampleStart, sampleEnd) });
            else
                fileReader.mappedFile.reset();
        }
    }

    // Opened even beside a mapped reader: it supplies the length, and reads that ask for no
    // mapping go through it, such as those for the crossfade.
    fileReader.normalReader.reset (audioformats::createReaderFor (manager, fileReader.file));
    fileReader.pool->increaseNumOpenFileHandles();

    if (fileReader.normalReader != nullptr)
    {
        // The header's word, within what the file's size can hold, until the
        // decoder's end is found.
        if (! fileReader.endFound)
            fileReader.fileLength = audioFile::plausibleLength (*fileReader.normalReader, fileReader.file.getSize());

        fileReader.stereo = fileReader.normalReader->numChannels > 1;
    }
    else if (fileReader.memoryReader != nullptr)
    {
        fileReader.fileLength = fileReader.memoryReader->lengthInSamples;
        fileReader.stereo = fileReader.memoryReader->numChannels > 1;
    }
    else
    {
        // With no reader at all the length becomes 0, which later clamps sampleEnd to 0, so the
        // sound is empty.
        fileReader.fileLength = 0;
        fileReader.stereo = false;
    }
}

// Makes a fresh reader owned by the caller, apart from the sound's own handles and their lock.
// Returns null for a missing file or a sound without a pool.
std::unique_ptr<juce::AudioFormatReader> StreamingSamplerSound::createReader() const
{
    if (auto* info = fileReader.monolithInfo.get())
        return std::unique_ptr<juce::AudioFormatReader> (info->createSubsectionReader (fileReader.monolithSampleIndex,
                                                                                      fileReader.monolithChannelIndex));

    if (fileReader.missing || fileReader.pool == nullptr)
        return nullptr;

    return std::unique_ptr<juce::AudioFormatReader> (audioformats::createReaderFor (fileReader.pool->getFormatManager(), fileReader.file));
}

// Does nothing while a voice is counted, as that voice may still stream from these readers.
void StreamingSamplerSound::closeFileHandles()
{
    if (isMonolith() || getVoiceCount() != 0)
        return;

    std::unique_lock<std::shared_mutex> sl (fileReader.readLock);

    if (! fileReader.fileHandlesOpen)
        return;

    fileReader.fileHandlesOpen = false;
    fileReader.memoryReader.reset();
    fileReader.mappedFile.reset();
    fileReader.normalReader.reset();

    if (fileReader.pool != nullptr)
        fileReader.pool->decreaseNumOpenFileHandles();
}

// Copies n frames from an absolute file position to offset, with no reversal and no clearing. It
// relies on readFromDisk having cleared the range, since frames that can't be read are simply not
// written.
void StreamingSamplerSound::readInto (brik::HybridSampleBuffer& target, int offset, int n, juce::int64 filePosition,
                                      bool useMemoryMapped)
{
    // Shared, so several reads may run at once while opening and closing wait.
    std::shared_lock<std::shared_mutex> sl (fileReader.readLock);

    if (target.isFloatingPoint())
    {
        auto& floats = target.getFloatBuffer();
        float* channels[] = { floats.getWritePointer (0, offset),
                              floats.getWritePointer (juce::jmin (1, floats.getNumChannels() - 1), offset) };
        const int numChannels = floats.getNumChannels();
        const juce::Range<juce::int64> range (filePosition, filePosition + n);

        if (useMemoryMapped && fileReader.memoryReader != nullptr)
        {
            // Only what the mapping holds; the rest stays silent.
            const auto part = fileReader.memoryReader->getMappedSection().getIntersectionWith (range);

            if (! part.isEmpty())
            {
                const int skip = (int) (part.getStart() - filePosition);
                // Moves the destination by the frames that precede the mapping: for a request of
                // 100 to 200 and a mapping that starts at 130, the first 30 target frames are left
                // alone.
                float* shifted[] = { channels[0] + skip, channels[1] + skip };
                fileReader.memoryReader->read (shifted, numChannels, part.getStart(), (int) part.getLength());
            }

            return;
        }

        // Files without a mapped reader (FLAC, OGG, a mapping that failed)
        // read through the normal reader, or they would stream silence.
        if (auto* reader = fileReader.normalReader.get())
        {
            if (fileReader.monolithSource != nullptr)
                fileReader.monolithSource->setTargetIsFloat (true);

            reader->read (channels, numChannels, filePosition, n);
        }

        return;
    }

    auto* reader = fileReader.normalReader.get();

    if (reader == nullptr)
        return;

    if (fileReader.monolithSource == nullptr)
    {
        // A single file into 16-bit streaming buffers: read as float, then narrow.
        juce::AudioBuffer<float> floats (target.getNumChannels(), n);
        reader->read (floats.getArrayOfWritePointers(), floats.getNumChannels(), filePosition, n);

        for (int ch = 0; ch < target.getNumChannels(); ++ch)
        {
            auto& block = target.getChannel (ch);
            const int count = juce::jmin (n, block.size() - offset);

            // The limit comes before the cast because a float outside the 16-bit range has no
            // defined conversion.
            for (int i = 0; i < count; ++i)
                block.getData()[offset + i] = (juce::int16) (juce::jlimit (-1.0f, 1.0f, floats.getSample (ch, i)) * 32767.0f);
        }

        return;
    }

    auto& core = fileReader.monolithSource->getCore();
    fileReader.monolithSource->setTargetIsFloat (false);
    // Limits the read to the frames left in the sample's section; a position past the end gives 0
    // and the cleared target stays silent.
    const int available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, reader->lengthInSamples - filePosition);

    if (available <= 0 || filePosition < 0)
        return;

    // The pointers hold 16-bit samples and are only typed as int to suit readSamples. They point
    // at the channel starts, since offset is passed as a separate argument.
    int* channels[] = { reinterpret_cast<int*> (target.getChannel (0).getData()),
                        target.getNumChannels() > 1 ? reinterpret_cast<int*> (target.getChannel (1).getData()) : nullptr };
    // The target belongs to the caller, so the shared reader may refer to it only during this one
    // read, and the pointer is cleared straight afterwards.
    core.normalisationTarget = &target;
    reader->readSamples (channels, target.getNumChannels(), offset, filePosition, available);
    core.normalisationTarget = nullptr;
    // The mapped reader is shared, so it goes back to float mode for whoever uses it next.
    fileReader.monolithSource->setTargetIsFloat (true);
}

void StreamingSamplerSound::readFromDisk (brik::HybridSampleBuffer& target, int offset, int n, juce::int64 position,
                                          bool useMemoryMapped)
{
    // Cuts the request to the room left in the target; nothing is written past its end.
    n = juce::jmin (n, target.size() - offset);

    if (n <= 0 || offset < 0)
        return;

    if (readHookForTesting)
        readHookForTesting();

    // Must come before readInto, which takes readLock shared, while opening takes it exclusively.
    openFileHandles();

    // Turns a distance from the sample's end into a file position. With sampleEnd 1000, a request
    // for 100 frames at 0 reads frames 900 to 999, and the mirroring below puts 999 first.
    if (fileReader.reversed)
        position = sampleEnd - (position + n);

    // Everything a later step can't read is silence because of this, not leftovers from the
    // buffer's last use.
    target.clearRange (offset, n);

    if (position < 0)
    {
        // The part before the file's first frame stays silent.
        const int skip = (int) juce::jmin ((juce::int64) n, -position);
        offset += skip;
        n -= skip;
        position = 0;

        if (n <= 0)
            return;
    }

    readInto (target, offset, n, position, useMemoryMapped);

    if (fileReader.reversed)
    {
        // Normalised ranges refer to frame positions, which stop matching once the frames are
        // mirrored, so they are flushed first.
        if (! target.isFloatingPoint() && target.usesNormalisation() && ! target.getNormalisedRanges().isEmpty())
            target.flushNormalisationInfo();

        reverseHybridRange (target, offset, n);
    }
}

//==============================================================================
void StreamingSamplerSound::findHeldEnd()
{
    // Opens before the shared lock is taken, because openFileHandles needs the same mutex
    // exclusively and would deadlock inside the block.
    openFileHandles();

    {
        std::shared_lock<std::shared_mutex> sl (fileReader.readLock);
        auto* reader = fileReader.normalReader.get();

        // A mapped file's frames are its bytes; a monolith sample's length is its record's.
        if (! fileReader.endFound && reader != nullptr && fileReader.memoryReader == nullptr && ! isMonolith())
        {
            // A compressed reader learns where its decoder ends only by reading
            // there: one block of room at a time, within the claim.
            constexpr int blockSamples = 1 << 16;
            juce::AudioBuffer<float> scratch ((int) juce::jlimit (1u, 2u, reader->numChannels), blockSamples);

            // The reader's length is looked up again on each pass, as reading may shorten it. For
            // a claim of 200000 frames that really ends at 150000, blocks start at 0, 65536 and
            // 131072; the third one meets the end, and the loop stops at 196608.
            for (juce::int64 p = 0; p < juce::jmin (fileReader.fileLength, reader->lengthInSamples); p += blockSamples)
                reader->read (&scratch, 0, (int) juce::jmin ((juce::int64) blockSamples, fileReader.fileLength - p), p, true, true);

            fileReader.fileLength = juce::jmin (fileReader.fileLength, reader->lengthInSamples);
            // Keeps openFileHandles from putting the header's claim back when the file is
            // reopened.
            fileReader.endFound = true;
        }
    }

    if (fileReader.endFound)
    {
        // sampleEnd, sampleLength and loopEnd depend on each other, so they are shortened together
        // and in this order.
        sampleEnd = (int) juce::jmin ((juce::int64) sampleEnd, fileReader.fileLength);
        sampleLength = juce::jmax (0, sampleEnd - sampleStart);
        loopEnd = juce::jmin (loopEnd, sampleEnd);
    }
}

// Sizes and fills the preload buffer. A size of -1 loads the whole sample and 0 holds nothing. An
// unchanged size returns early unless forceReload is set, which loopChanged uses after moving the
// loop. Throws a LoadingError if the memory can't be had.
void StreamingSamplerSound::setPreloadSize (int newPreloadSize, bool forceReload)
{
    if (delayPreloadInitialisation)
    {
        // Only remembered for now. The same size passed later doesn't count as a change, so the
        // actual load then needs forceReload.
        internalPreloadSize = newPreloadSize;
        return;
    }

    const bool changed = newPreloadSize != internalPreloadSize && ! (newPreloadSize == -1 && entireSampleLoaded);

    if (! forceReload && ! changed)
        return;

    const std::lock_guard<std::recursive_mutex> sl (lock);

    // With preloadSize at 0, fillInternal sends each request outside the crossfade to
    // readFromDisk, so the empty buffer isn't consulted.
    if (fileReader.missing || isPurged() || newPreloadSize == 0)
    {
        internalPreloadSize = preloadSize = 0;
        preloadBuffer = makeBuffer (0);
        return;
    }

    internalPreloadSize = newPreloadSize;

    // The length is still unknown, so the file is opened and the open-ended values are cut to its
    // length.
    if (sampleLength == INT_MAX)
    {
        openFileHandles();
        sampleEnd = (int) juce::jmin ((juce::int64) sampleEnd, fileReader.fileLength);
        sampleLength = juce::jmax (0, sampleEnd - sampleStart);
        loopEnd = juce::jmin (loopEnd, sampleEnd);
    }

    // A preload that reaches the sample's end, and a reversed sound, which
    // starts there, are sized and read from where the file's audio ends.
    if (internalPreloadSize == -1 || fileReader.reversed || (juce::int64) internalPreloadSize + sampleStartModulation > sampleLength)
        findHeldEnd();

    // A preload that would pass the sample's end becomes a full load. For size 8192, modulation
    // 1000 and length 9000, 9192 exceeds 9000, so needed is 9000. A full load of 500 frames with
    // size -1 still gets the 2048 minimum, and the rest stays silent.
    entireSampleLoaded = internalPreloadSize == -1 || (juce::int64) internalPreloadSize + sampleStartModulation > sampleLength;
    const int needed = entireSampleLoaded ? sampleLength : internalPreloadSize + sampleStartModulation;
    preloadSize = juce::jmax (needed, 2048, internalPreloadSize);

    // makeBuffer below needs the channel count that opening the file determines.
    openFileHandles();
    const int dataStart = getDataStart();

    try
    {
        preloadBuffer = makeBuffer (preloadSize);
    }
    catch (const std::bad_alloc&)
    {
        // An empty buffer fails the size check that follows, so running out of memory reaches the
        // caller as a LoadingError.
        preloadBuffer = makeBuffer (0);
    }

    if (preloadBuffer->size() < preloadSize || (! preloadBuffer->isFloatingPoint() && preloadBuffer->getChannel (0).size() < preloadSize))
    {
        preloadBuffer = makeBuffer (0);
        preloadSize = 0;
        throw LoadingError { getFileName(), "Preload error (max memory exceeded)." };
    }

    if (preloadBuffer->size() == 0)
        return;

    preloadBuffer->clear();
    preloadBuffer->prepareNormalisation (dataStart);

    if (sampleRate <= 0.0)
    {
        // Held so that the readers can't be closed while their rate and length are taken.
        std::shared_lock<std::shared_mutex> rl (fileReader.readLock);
        auto* reader = fileReader.memoryReader != nullptr ? static_cast<juce::AudioFormatReader*> (fileReader.memoryReader.get())
                                                          : fileReader.normalReader.get();

        if (reader != nullptr)
        {
            sampleRate = reader->sampleRate;
            sampleEnd = (int) juce::jmin ((juce::int64) sampleEnd, reader->lengthInSamples);
            sampleLength = juce::jmax (0, sampleEnd - sampleStart);
            loopEnd = juce::jmin (loopEnd, sampleEnd);
        }
    }

    const int loopEndInPreload = getSpaceLoopEnd() - dataStart;
    const int loopLength = getLoopLength();

    // If the loop ends inside the preload, the audio up to the loop end is read once and the loop
    // is then repeated to fill the buffer, so a voice can play on through the repeats without
    // going to disk.
    if (loopsWithLength() && loopEndInPreload > 0 && loopEndInPreload < preloadSize)
    {
        readFromDisk (*preloadBuffer, 0, loopEndInPreload, dataStart, true);
        const int loopStartInPreload = loopEndInPreload - loopLength;

        // For a loop from 600 to 1000 with dataStart 0 and 2048 frames of preload, copies of 400
        // go to 1000 and 1400 and one of 248 to 1800. A loop that starts before the preloaded data
        // isn't copied. The loop length must be above zero, or position would not advance.
        for (int position = loopEndInPreload; position < preloadSize && loopStartInPreload >= 0;)
        {
            const int n = juce::jmin (loopLength, preloadSize - position);
            preloadBuffer->copyFrom (*preloadBuffer, position, loopStartInPreload, n);
            position += n;
        }
    }
    else
    {
        const int n = juce::jmin (sampleLength, preloadSize);

        if (n > 0)
            readFromDisk (*preloadBuffer, 0, n, dataStart, true);
    }

    // The fade has to be built before it can be laid over the preload just read, and the reload
    // has wiped any earlier one.
    rebuildCrossfadeBuffer();
    applyCrossfadeToPreloadBuffer();
}

//==============================================================================
void StreamingSamplerSound::refreshCrossfadeArea()
{
    const int end = getSpaceLoopEnd();
    const int start = getSpaceLoopStart();
    int length = crossfadeLength;

    // The fade-in needs as many frames before the loop start as the fade is long: with a start at
    // 300, a fade of 500 is cut to 300.
    if (start < length)
        length = juce::jmax (0, start);

    crossfadeArea = loopEnabled && length > 0 ? juce::Range<int> (end - length, end) : juce::Range<int>();
}

// Mixes the last n frames of the loop, fading out, with the n frames just before the loop start,
// fading in. By the loop end the sound has nearly become what leads into the loop start, so the
// jump back is smooth.
void StreamingSamplerSound::rebuildCrossfadeBuffer()
{
    refreshCrossfadeArea();
    const int n = crossfadeArea.getLength();
    const int fadeInStart = getSpaceLoopStart() - n;

    if (n <= 0 || fadeInStart < 0)
    {
        loopBuffer.reset();
        return;
    }

    auto fadeIn = makeBuffer (n);
    auto fadeOut = makeBuffer (n);
    // Uses the normal reader, because the fade-in may begin before sampleStart, where the mapping
    // holds nothing.
    readFromDisk (*fadeIn, 0, n, fadeInStart, false);
    readFromDisk (*fadeOut, 0, n, crossfadeArea.getStart(), false);

    auto in = toFloatCopy (*fadeIn);
    auto out = toFloatCopy (*fadeOut);
    auto result = std::make_unique<brik::HybridSampleBuffer> (true, 2, n);
    result->clear();
    result->copyFrom (*in, 0, 0, n);

    const float exponent = getEffectiveCrossfadeGamma();

    for (int ch = 0; ch < 2; ++ch)
    {
        auto* d = result->getFloatBuffer().getWritePointer (ch);
        const auto* o = out->getFloatBuffer().getReadPointer (juce::jmin (ch, out->getNumChannels() - 1));

        for (int i = 0; i < n; ++i)
        {
            // x runs from 0 to just under 1: for n = 4 and an exponent of 1, gainIn is 0, 0.25,
            // 0.5, 0.75. The first frame is thus pure loop audio and joins what comes before it
            // without a step.
            const float x = (float) i / (float) n;
            const float gainIn = exponent == 1.0f ? x : std::pow (x, exponent);
            const float gainOut = exponent == 1.0f ? 1.0f - x : std::pow (1.0f - x, exponent);
            d[i] = d[i] * gainIn + o[i] * gainOut;
        }
    }

    loopBuffer = std::move (result);

    if (getVoiceCount() == 0)
        closeFileHandles();
}

void StreamingSamplerSound::applyCrossfadeToPreloadBuffer()
{
    if (crossfadeArea.isEmpty() || loopBuffer == nullptr || preloadBuffer == nullptr)
        return;

    const int length = crossfadeArea.getLength();
    // Where the fade begins inside the preload; if that is outside the buffer, the preload holds
    // no fade start and is left alone.
    int position = getSpaceLoopEnd() - getDataStart() - length;

    if (juce::isPositiveAndBelow (position, preloadBuffer->size()))
    {
        // The fade is float, so a 16-bit preload is converted first and stays float until it is
        // next rebuilt.
        if (! preloadBuffer->isFloatingPoint())
            preloadBuffer = toFloatCopy (*preloadBuffer);

        const int loopLength = juce::jmax (1, getLoopLength());

        // Lays the fade over each repeat of the loop that setPreloadSize copied in, cutting the
        // last one at the buffer's end. The minimum step of 1 ensures that the loop ends.
        for (; position < preloadBuffer->size(); position += loopLength)
            preloadBuffer->copyFrom (*loopBuffer, position, 0, juce::jmin (length, preloadBuffer->size() - position));
    }

    if (smallLoopBuffer != nullptr)
    {
        const int n = juce::jmin (smallLoopBuffer->size(), length);

        if (! smallLoopBuffer->isFloatingPoint())
            smallLoopBuffer = toFloatCopy (*smallLoopBuffer);

        // Aligns both ends, as the fade belongs to the loop's last frames. With a loop of 400 and
        // a fade of 500, only fade frames 100 to 499 are used.
        smallLoopBuffer->copyFrom (*loopBuffer, smallLoopBuffer->size() - n, length - n, n);
    }
}

// Brings the loop points into range and picks how the loop is held: repeated inside the preload,
// in a small buffer of its own, or streamed from disk.
void StreamingSamplerSound::loopChanged()
{
    if (delayPreloadInitialisation)
        return;

    // setPreloadSize takes the same lock again further down, which is why the mutex has to be
    // recursive.
    const std::lock_guard<std::recursive_mutex> sl (lock);

    if (sampleEnd == INT_MAX && loopEnabled)
    {
        openFileHandles();
        sampleEnd = (int) juce::jmin ((juce::int64) INT_MAX, fileReader.fileLength);
        sampleLength = juce::jmax (0, sampleEnd - sampleStart);
    }

    // A reversed loop lies as far from the sample's end as the file's audio makes it.
    if (fileReader.reversed && loopEnabled)
        findHeldEnd();

    // The start is settled before the end, which is checked against it; an end before the start
    // collapses to an empty loop.
    loopStart = juce::jmax (loopStart, sampleStart);
    loopEnd = loopEnd < loopStart ? loopStart : juce::jmin (loopEnd, sampleEnd);
    refreshCrossfadeArea();

    const int preloadLength = preloadBuffer != nullptr ? preloadBuffer->size() : 0;

    if (loopEnabled)
    {
        // The distance from the point where playback begins: the sample's end for a reversed
        // sound, where loopStart is the last loop point reached.
        const int loopEndInPreload = fileReader.reversed ? sampleEnd - loopStart : loopEnd - sampleStart;

        if (loopEndInPreload <= preloadLength)
        {
            smallLoopBuffer.reset();
            // The reload repeats the loop in the preload and rebuilds the crossfade, so nothing
            // else is left to do on this path.
            setPreloadSize (internalPreloadSize, true);
            return;
        }

        // Loops of up to 8191 frames are kept whole in memory, so short repeats don't cause a disk
        // read each time round; longer ones are streamed.
        if (getLoopLength() > 8191)
        {
            smallLoopBuffer.reset();
        }
        else
        {
            openFileHandles();
            auto small = makeBuffer (getLoopLength());
            small->clear();
            readFromDisk (*small, 0, getLoopLength(), getSpaceLoopStart(), true);
            smallLoopBuffer = std::move (small);

            if (getVoiceCount() == 0)
                closeFileHandles();
        }

        if (crossfadeLength != 0)
        {
            rebuildCrossfadeBuffer();
            applyCrossfadeToPreloadBuffer();
        }

        return;
    }

    // With the loop off, the preload may still hold repeats or a crossfade in place of the plain
    // audio, so it is read again even though its size is unchanged.
    if (sampleEnd - loopStart < preloadSize)
    {
        smallLoopBuffer.reset();
        setPreloadSize (internalPreloadSize, true);
    }
}

//==============================================================================
void StreamingSamplerSound::fillSampleBuffer (brik::HybridSampleBuffer& target, int n, int p)
{
    const std::lock_guard<std::recursive_mutex> sl (lock);

    // A full refill replaces all frames, so the old normalised ranges no longer apply; a partial
    // fill keeps them for the rest of the buffer.
    if (n == target.size())
        target.clearNormalisedRanges();

    // Without a counted voice nothing is read and the target's frames are left as they were.
    if (getVoiceCount() == 0)
        return;

    // Forward requests count from sampleStart and become file positions here; reversed ones remain
    // distances from the sample's end.
    if (! fileReader.reversed)
        p += sampleStart;

    const int ls = getSpaceLoopStart();
    const int le = getSpaceLoopEnd();
    const int loopLength = le - ls;

    // Requests that end by the loop end, or have no usable loop, need no wrapping and go through
    // in one piece.
    if (! loopEnabled || p + n <= le || loopLength <= 0)
    {
        fillInternal (target, n, p, 0);
        return;
    }

    int i = p - ls;
    // Folds the position into the loop: for a loop from 100 to 300 and p = 750, i is 650 % 200 =
    // 50, with 150 frames left before the wrap. A negative i means that playback hasn't reached
    // the loop yet.
    i = i >= 0 ? i % loopLength : i;
    const int untilLoopEnd = loopLength - i;
    int done = 0;

    // Repeats the loop from its start until n frames are filled. The callbacks use done as the
    // target offset, so it may only be raised after each call.
    const auto copyLoopsFrom = [&] (auto&& fillFromLoopStart)
    {
        while (n - done > loopLength)
        {
            fillFromLoopStart (loopLength);
            done += loopLength;
        }

        if (n - done > 0)
        {
            fillFromLoopStart (n - done);
            done = n;
        }
    };

    if (smallLoopBuffer != nullptr)
    {
        if (i < 0)
        {
            // Plays the lead-in up to the loop start; the small buffer holds only the loop itself.
            const int c = juce::jmin (ls - p, n);
            fillInternal (target, c, p, 0);
            done = c;
        }
        else
        {
            const int c = juce::jmin (untilLoopEnd, n);
            target.copyFrom (*smallLoopBuffer, 0, i, c);
            done = c;
        }

        copyLoopsFrom ([&] (int c) { target.copyFrom (*smallLoopBuffer, done, 0, c); });
        return;
    }

    // A request no longer than the loop wraps at most once. For a loop from 100 to 300, p = 280
    // and n = 50 take 20 frames from 280 and then 30 from 100.
    if (loopLength >= n && i >= 0)
    {
        if (untilLoopEnd > n)
        {
            fillInternal (target, n, ls + i, 0);
        }
        else
        {
            fillInternal (target, untilLoopEnd, ls + i, 0);
            fillInternal (target, n - untilLoopEnd, ls, untilLoopEnd);
        }

        return;
    }

    // What remains starts before the loop or is longer than it: first the stretch up to the loop
    // start or loop end, then repeats from the loop start.
    const int first = i >= 0 ? untilLoopEnd : juce::jmin (n, ls - p);
    fillInternal (target, juce::jmin (first, n), i >= 0 ? ls + i : p, 0);
    done = juce::jmin (first, n);
    copyLoopsFrom ([&] (int c) { fillInternal (target, c, ls, done); });
}

// Serves one stretch without wrapping, from the crossfade, the preload or the disk. When the loop
// has a length, fillSampleBuffer splits requests at the loop end, so nothing has to follow the
// crossfade area here.
void StreamingSamplerSound::fillInternal (brik::HybridSampleBuffer& target, int n, int p, int offset)
{
    if (n <= 0)
        return;

    const juce::Range<int> request (p, p + n);

    if (loopEnabled && ! crossfadeArea.isEmpty() && request.intersects (crossfadeArea))
    {
        // The part ahead of the fade no longer touches the area, so this call goes only one level
        // deep.
        if (p < crossfadeArea.getStart())
            fillInternal (target, crossfadeArea.getStart() - p, p, offset);

        if (loopBuffer == nullptr)
            return;

        // For an area from 900 to 1000, a request of 100 frames at 880 puts 20 plain frames first;
        // sourceStart is then 0, destStart is offset + 20 and count is 80.
        const int sourceStart = juce::jmax (0, p - crossfadeArea.getStart());
        const int destStart = offset + juce::jmax (0, crossfadeArea.getStart() - p);
        const int count = juce::jmin (request.getIntersectionWith (crossfadeArea).getLength(), loopBuffer->size() - sourceStart);

        if (target.isFloatingPoint())
        {
            target.copyFrom (*loopBuffer, destStart, sourceStart, count);
        }
        else
        {
            // The crossfade is float; a 16-bit stream takes it as plain values.
            for (int ch = 0; ch < target.getNumChannels(); ++ch)
                for (int k = 0; k < count; ++k)
                    if (destStart + k < target.getChannel (ch).size())
                        target.getChannel (ch).getData()[destStart + k]
                            = (juce::int16) (loopBuffer->getFloatBuffer().getSample (ch, sourceStart + k) * 32767.0f);

            // The values just written are at their final level, so a range left over them would
            // have them scaled again.
            target.removeNormalisedRange ({ destStart, destStart + count });
        }

        return;
    }

    // A request that reaches preloadSize is read from disk as a whole, not split between the two
    // sources.
    if (p + n >= preloadSize)
    {
        readFromDisk (target, offset, n, p, true);
        return;
    }

    // The preload begins at the data start, not at frame 0, so the position is shifted before
    // copying. A request that starts ahead of it gets silence.
    const int inPreload = p - getDataStart();

    if (inPreload >= 0 && inPreload + n <= preloadBuffer->size())
        target.copyFrom (*preloadBuffer, offset, inPreload, n);
    else
        target.clearRange (offset, n);
}

} // namespace taiv
