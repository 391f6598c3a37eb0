/*
 * Connects the brik codec to JUCE's audio format interface: it creates stream readers,
 * memory-mapped readers and writers, and offers readers for a section of another reader. A mapped
 * reader takes over the header that a short-lived stream reader has parsed, and delivers samples
 * only after mapSectionOfFile has succeeded. It then either decodes blocks from the mapped bytes
 * or, for old monoliths, reads plain 16-bit frames straight from the map. Section readers shift
 * positions and pass each call on to their source, which has to outlive them.
 */
#include "codec/brik/TaivLosslessAudioFormat.h"

#include <limits>

namespace brik
{

namespace
{
// The closing nullptr is needed: StringArray finds the end of the list by it.
const char* const extensions[] = { ".brik", ".ch1", ".ch2", ".ch3", ".ch4", ".ch5", nullptr };

// The length is left out, because a section sets its own.
void copyProperties (juce::AudioFormatReader& destination, const juce::AudioFormatReader& source)
{
    destination.sampleRate = source.sampleRate;
    destination.bitsPerSample = source.bitsPerSample;
    destination.numChannels = source.numChannels;
    destination.usesFloatingPointData = source.usesFloatingPointData;
    destination.metadataValues = source.metadataValues;
}
} // namespace

TaivLosslessAudioFormat::TaivLosslessAudioFormat()
    : juce::AudioFormat ("BRIK", juce::StringArray (extensions))
{
}

TaivLosslessAudioFormat::~TaivLosslessAudioFormat() = default;

bool TaivLosslessAudioFormat::canHandleFile (const juce::File& file)
{
    // The comparison is case-sensitive and includes the dot.
    return getFileExtensions().contains (file.getFileExtension(), false);
}

juce::Array<int> TaivLosslessAudioFormat::getPossibleSampleRates()
{
    return { 11025, 22050, 32000, 44100, 48000, 88200, 96000 };
}

juce::Array<int> TaivLosslessAudioFormat::getPossibleBitDepths() { return { 16 }; }

juce::StringArray TaivLosslessAudioFormat::getQualityOptions() { return { "EncodeMode" }; }

juce::AudioFormatReader* TaivLosslessAudioFormat::createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    if (stream == nullptr)
        return nullptr;

    // Noted before the reader is built, because parsing the header moves the stream.
    const auto start = stream->getPosition();
    auto reader = std::make_unique<TaivLosslessAudioFormatReader> (stream);

    if (reader->isValid())
        return reader.release();

    // The reader owns the stream; give it back when the caller keeps it.
    if (! deleteStreamIfOpeningFails)
    {
        reader->input = nullptr;
        stream->setPosition (start);
    }

    return nullptr;
}

juce::MemoryMappedAudioFormatReader* TaivLosslessAudioFormat::createMemoryMappedReader (const juce::File& file)
{
    // The header is read through the descriptor examined, and the map made of
    // its name, which the reader keeps: a map of the path would open whatever
    // has taken it since.
    std::unique_ptr<taiv::platform::RegularFileStream> opened;

    if (taiv::platform::openRegularFile (file, std::numeric_limits<juce::int64>::max(), opened).failed())
        return nullptr;

    // The substream does not own the opened file, so details can delete it on return while the
    // file lives on in the new reader. Declaring details after opened also makes it go first.
    TaivLosslessAudioFormatReader details (new juce::SubregionStream (opened.get(), 0, -1, false));

    if (! details.isValid())
        return nullptr;

    auto* reader = new BrikMemoryMappedAudioFormatReader (opened->getDescriptorFile(), details);
    // Moved only after getDescriptorFile() has been called on it above.
    reader->keepOpen (std::move (opened));
    return reader;
}

juce::MemoryMappedAudioFormatReader* TaivLosslessAudioFormat::createMemoryMappedReader (juce::FileInputStream* fin)
{
    if (fin == nullptr)
        return nullptr;

    // Fetched first, because fin is deleted together with details on every way out, success
    // included.
    const auto file = fin->getFile();
    TaivLosslessAudioFormatReader details (fin);   // owns and deletes fin

    if (! details.isValid())
        return nullptr;

    return new BrikMemoryMappedAudioFormatReader (file, details);
}

juce::AudioFormatWriter* TaivLosslessAudioFormat::createWriterFor (juce::OutputStream* out, double rate,
                                                                   unsigned int channels, int,
                                                                   const juce::StringPairArray& metadata, int)
{
    if (out == nullptr || channels < 1 || channels > 2)
        return nullptr;

    // Only the exact text "Block" selects mode 0; a missing or different value gives 2. The bit
    // depth and quality arguments are ignored.
    const int encodeMode = metadata.getValue ("EncodeMode", "Diff") == "Block" ? 0 : 2;

    // Left uninitialised: a writer fills the table from its start, one entry
    // per block, and writes out only the entries it filled, while clearing
    // 4 MB (page faults and all) cost more than a short sample's encoding.
    if (blockOffsets == nullptr)
        blockOffsets.malloc ((size_t) blockOffsetTableSize);

    // The writer gets a pointer into this object's table, so the format must outlive it, and
    // writers from one format object must not be filling the table at the same time.
    return new TaivLosslessAudioFormatWriter (out, rate, (int) channels, blockOffsets.get(), blockOffsetTableSize,
                                              encodeMode);
}

//==============================================================================
BrikMemoryMappedAudioFormatReader::BrikMemoryMappedAudioFormatReader (const juce::File& f,
                                                                      TaivLosslessAudioFormatReader& details)
    : juce::MemoryMappedAudioFormatReader (f, details, 0, details.lengthInSamples, 1),
      fileSize (details.input != nullptr ? details.input->getTotalLength() : 0)
{
    // The header the details read from the file's stream: the file is not
    // opened again by its name to read it twice.
    core.header = std::move (details.getCore().header);
    // Moving the header takes the offset table away from details, which is of no use for decoding
    // afterwards.
    core.seekAddsHeaderSize = true;
    core.decoder.setupBuffers();
    core.decoder.version = core.header.version;
    core.raw = core.header.oldMonolith;

    if (core.raw)
    {
        // Old monoliths hold interleaved 16-bit frames from byte 1 on. These values replace the
        // placeholders given to the base class, which computes sample addresses from them.
        bytesPerFrame = (int) numChannels * 2;
        dataChunkStart = 1;
        dataLength = fileSize - 1;
    }
}

BrikMemoryMappedAudioFormatReader::~BrikMemoryMappedAudioFormatReader()
{
    // The core merely borrows decodingStream, so its pointer is cleared before the stream goes.
    core.input = nullptr;
    decodingStream.reset();
}

// Maps whole blocks, as a compressed block can only be entered at its start. After a failure there
// is neither map nor stream, and readSamples returns false until a later call succeeds.
bool BrikMemoryMappedAudioFormatReader::mapSectionOfFile (juce::Range<juce::int64> samplesToMap)
{
    if (core.raw)
    {
        dataChunkStart = 1;
        dataLength = fileSize - 1;
        return juce::MemoryMappedAudioFormatReader::mapSectionOfFile (samplesToMap);
    }

    const auto& h = core.header;
    const auto blockAt = [&h] (juce::int64 sample) -> juce::int64
    {
        const auto block = sample / Format::blockSize;
        // Stored offsets count from the end of the header, hence the added headerSize. The -1
        // marks a sample outside the table.
        return block >= 0 && block < (juce::int64) h.numBlocks ? (juce::int64) h.offsets[(size_t) block] + h.headerSize : -1;
    };

    dataChunkStart = h.numBlocks > 0 ? (juce::int64) h.offsets[0] + h.headerSize : 0;
    dataLength = fileSize - dataChunkStart;

    const auto firstByte = juce::jmax ((juce::int64) 0, blockAt (samplesToMap.getStart()));
    auto endByte = fileSize;

    if (samplesToMap.getEnd() < lengthInSamples)
    {
        // One block further on is where the block holding the end sample stops: for samples
        // 5000..9000, 13096 / 4096 = 3, so blocks 1 and 2 are mapped. Without such a block the map
        // runs to the end of the file.
        const auto next = blockAt (samplesToMap.getEnd() + Format::blockSize);

        if (next >= 0)
            endByte = next;
    }

    // Torn down from user to owner: the core reads from the stream, and the stream from the mapped
    // memory.
    core.input = nullptr;
    decodingStream.reset();
    map.reset();
    mappedSection = {};

    if (h.numBlocks == 0 || endByte <= firstByte)
        return false;

    map = std::make_unique<juce::MemoryMappedFile> (file, juce::Range<juce::int64> (firstByte, endByte),
                                                    juce::MemoryMappedFile::readOnly);

    if (map->getData() == nullptr || map->getSize() == 0)
    {
        map.reset();
        return false;
    }

    mappedSection = samplesToMap.getIntersectionWith ({ 0, lengthInSamples });

    // The mapping may start a little before firstByte (page alignment).
    const auto skipped = firstByte - map->getRange().getStart();
    // The stream reads the mapped bytes in place without copying them, so it must not outlive map.
    decodingStream = std::make_unique<juce::MemoryInputStream> (juce::addBytesToPointer (map->getData(), skipped),
                                                                map->getSize() - (size_t) skipped, false);
    core.input = decodingStream.get();
    core.seekAddsHeaderSize = false;
    // Chosen so that a block's offset minus inputBase is its place in the new stream. With a
    // header of 100 bytes and a first block at offset 900, firstByte is 1000 and inputBase 900,
    // which puts that block at 0.
    core.inputBase = firstByte - h.headerSize;
    core.decoder.streamPosition = -1;   // the next read seeks in the new stream
    return true;
}

bool BrikMemoryMappedAudioFormatReader::readSamples (int* const* destChannels, int numDestChannels,
                                                     int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                                                     int numSamples)
{
    if (! core.raw)
    {
        if (decodingStream == nullptr)
            return false;

        core.read (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
        return true;
    }

    // A read past the end first zeroes the full request and then shrinks it: with 1000 samples in
    // the file, 300 from 900 clear 300 and load 100. The int pointers really address float or
    // 16-bit samples, so byte offsets follow targetIsFloat.
    if (destChannels != nullptr && numSamples > lengthInSamples - startSampleInFile)
    {
        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destChannels[ch] != nullptr)
                juce::zeromem (reinterpret_cast<char*> (destChannels[ch])
                                   + (core.targetIsFloat ? sizeof (float) : sizeof (juce::int16)) * (size_t) startOffsetInDestBuffer,
                               (core.targetIsFloat ? sizeof (float) : sizeof (juce::int16)) * (size_t) numSamples);

        numSamples = (int) juce::jmax ((juce::int64) 0, lengthInSamples - startSampleInFile);
    }

    if (map == nullptr || ! mappedSection.contains ({ startSampleInFile, startSampleInFile + numSamples }))
        return false;

    const auto* frames = static_cast<const juce::uint8*> (sampleToPointer (startSampleInFile));
    const int channels = (int) numChannels;

    for (int ch = 0; ch < numDestChannels; ++ch)
    {
        if (destChannels[ch] == nullptr)
            continue;

        for (int i = 0; i < numSamples; ++i)
        {
            juce::int16 v = 0;

            // Destination channels the file does not have are filled with zeros.
            if (ch < channels)
            {
                const auto* b = frames + i * bytesPerFrame + ch * 2;
                // Put together byte by byte, low byte first, so neither alignment nor the
                // machine's byte order matters.
                v = (juce::int16) (juce::uint16) (b[0] | (b[1] << 8));
            }

            // Full scale is 32768 here, so -32768 becomes exactly -1.
            if (core.targetIsFloat)
                reinterpret_cast<float*> (destChannels[ch])[startOffsetInDestBuffer + i] = (float) v * (1.0f / 32768.0f);
            else
                reinterpret_cast<juce::int16*> (destChannels[ch])[startOffsetInDestBuffer + i] = v;
        }
    }

    return true;
}

void BrikMemoryMappedAudioFormatReader::getSample (juce::int64, float* result) const noexcept
{
    result[0] = 0.0f;
}

//==============================================================================
BrikSubSectionReader::BrikSubSectionReader (BrikMemoryMappedAudioFormatReader& source, juce::int64 s, juce::int64 l)
    : juce::AudioFormatReader (nullptr, source.getFormatName()),
      raw (source.getCore().raw), memoryMappedSource (&source), core (&source.getCore()), start (s),
      length (juce::jmin (l, juce::jmax ((juce::int64) 0, source.lengthInSamples - s)))
{
    copyProperties (*this, source);
    lengthInSamples = length;
}

BrikSubSectionReader::BrikSubSectionReader (TaivLosslessAudioFormatReader& source, juce::int64 s, juce::int64 l)
    : juce::AudioFormatReader (nullptr, source.getFormatName()),
      raw (source.getCore().raw), streamSource (&source), core (&source.getCore()), start (s),
      length (juce::jmin (l, juce::jmax ((juce::int64) 0, source.lengthInSamples - s)))
{
    copyProperties (*this, source);
    lengthInSamples = length;
}

juce::AudioFormatReader& BrikSubSectionReader::getSource() noexcept
{
    // Each constructor sets just one of the two source pointers, and this picks that one.
    return memoryMappedSource != nullptr ? static_cast<juce::AudioFormatReader&> (*memoryMappedSource) : *streamSource;
}

bool BrikSubSectionReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                        juce::int64 startSampleInFile, int numSamples)
{
    // The section's end has to be enforced here, because the source would carry on with the
    // samples that follow it. The whole request is zeroed first, so the part beyond the end stays
    // silent.
    if (destChannels != nullptr && length - startSampleInFile < numSamples)
    {
        const auto bytesPerSample = core->targetIsFloat ? sizeof (float) : sizeof (juce::int16);

        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destChannels[ch] != nullptr)
                juce::zeromem (reinterpret_cast<char*> (destChannels[ch]) + bytesPerSample * (size_t) startOffsetInDestBuffer,
                               bytesPerSample * (size_t) numSamples);

        numSamples = (int) juce::jmax ((juce::int64) 0, length - startSampleInFile);
    }

    return getSource().readSamples (destChannels, numDestChannels, startOffsetInDestBuffer,
                                    startSampleInFile + start, numSamples);
}

void BrikSubSectionReader::readMaxLevels (juce::int64 startSample, juce::int64 numSamples, juce::Range<float>* results,
                                          int numChannelsToRead)
{
    // The start is clamped first because the remaining length is computed from it. A start beyond
    // the section leaves a count of 0.
    startSample = juce::jmax ((juce::int64) 0, startSample);
    numSamples = juce::jmax ((juce::int64) 0, juce::jmin (numSamples, length - startSample));
    getSource().readMaxLevels (startSample + start, numSamples, results, numChannelsToRead);
}

} // namespace brik
