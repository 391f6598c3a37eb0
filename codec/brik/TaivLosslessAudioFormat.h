#pragma once

#include "codec/brik/TaivLosslessAudioFormatReader.h"
#include "codec/brik/TaivLosslessAudioFormatWriter.h"
#include "core/platform/Platform.h"

namespace brik
{

/** Reads monolith sample files from a memory mapping of the whole file,
    decoding straight from the mapped bytes. Maps nothing until
    mapSectionOfFile() succeeds; reads fail until then. One thread at a time. */
class BrikMemoryMappedAudioFormatReader : public juce::MemoryMappedAudioFormatReader
{
public:
    /** Takes the header the details read; maps `file`, the name of the file they read. */
    BrikMemoryMappedAudioFormatReader (const juce::File& file, TaivLosslessAudioFormatReader& details);
    ~BrikMemoryMappedAudioFormatReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;
    bool mapSectionOfFile (juce::Range<juce::int64> samplesToMap) override;

    /** Single samples cannot be decoded on their own: stores 0 in result[0]. */
    void getSample (juce::int64 sampleIndex, float* result) const noexcept override;

    void setTargetIsFloat (bool shouldBeFloat) noexcept
    {
        core.targetIsFloat = shouldBeFloat;
        usesFloatingPointData = shouldBeFloat;
    }

    BrikReaderCore& getCore() noexcept { return core; }

    /** Keeps the checked file whose descriptor's name the reader maps. */
    void keepOpen (std::unique_ptr<taiv::platform::RegularFileStream> file) noexcept { opened = std::move (file); }

private:
    std::unique_ptr<taiv::platform::RegularFileStream> opened;
    const juce::int64 fileSize;
    std::unique_ptr<juce::MemoryInputStream> decodingStream;
    BrikReaderCore core;
};

/** A sample range of another brik reader, exposed as a reader of its own.
    Does not own its source, which must outlive it. */
class BrikSubSectionReader : public juce::AudioFormatReader
{
public:
    BrikSubSectionReader (BrikMemoryMappedAudioFormatReader& source, juce::int64 start, juce::int64 length);
    BrikSubSectionReader (TaivLosslessAudioFormatReader& source, juce::int64 start, juce::int64 length);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;
    void readMaxLevels (juce::int64 startSample, juce::int64 numSamples, juce::Range<float>* results,
                        int numChannelsToRead) override;

    BrikReaderCore& getCore() noexcept { return *core; }

private:
    juce::AudioFormatReader& getSource() noexcept;

    bool raw;
    BrikMemoryMappedAudioFormatReader* memoryMappedSource = nullptr;
    TaivLosslessAudioFormatReader* streamSource = nullptr;
    BrikReaderCore* core;
    juce::int64 start, length;
};

/** The engine's lossless format "BRIK": ".brik" sample files and the monolith
    channel files ".ch1" to ".ch5". Each part of the engine that needs it owns
    one; the block offset table it lends to its writers serves one writer at
    a time. */
class TaivLosslessAudioFormat : public juce::AudioFormat
{
public:
    TaivLosslessAudioFormat();
    ~TaivLosslessAudioFormat() override;

    /** Exactly ".brik" and ".ch1" to ".ch5". */
    bool canHandleFile (const juce::File& file) override;
    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }
    juce::StringArray getQualityOptions() override;

    /** No reader (and the stream deleted when asked) when the header fails its check. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (const juce::File& file) override;
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (juce::FileInputStream* fin) override;

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues,
                                              int qualityOptionIndex) override;

    static constexpr int blockOffsetTableSize = Format::maxBlocks;

private:
    juce::HeapBlock<juce::uint32> blockOffsets;
};

} // namespace brik
