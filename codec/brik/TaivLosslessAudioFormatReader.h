#pragma once

#include "codec/brik/BrikDecoder.h"
#include "codec/brik/BrikFileHeader.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace brik
{

/** The reading state the stream reader and the memory-mapped reader share:
    the header, the decoder and the stream it reads. Never throws; one thread
    at a time. */
struct BrikReaderCore
{
    /** Seeks when needed and decodes into the destination channels (float or
        16-bit, by targetIsFloat); samples beyond the file are not written. */
    void read (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSample,
               int numSamples);

    /** The legacy form: interleaved 16-bit frames after one byte. */
    void readRaw (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSample,
                  int numSamples, juce::int64 lengthInSamples);

    juce::InputStream* input = nullptr;
    BrikDecoder decoder;
    BrikFileHeader header;
    bool targetIsFloat = true;
    bool seekAddsHeaderSize = false;
    bool raw = false;

    /** Byte position of the input's first byte within the data area. */
    juce::int64 inputBase = 0;

    /** When set, a 16-bit read adds the normalised stretches it decoded to
        this buffer (moved by the destination offset): the buffer whose
        arrays are the destination. */
    HybridSampleBuffer* normalisationTarget = nullptr;
};

/** juce::AudioFormatReader over a brik file or legacy monolith in any stream. */
class TaivLosslessAudioFormatReader : public juce::AudioFormatReader
{
public:
    /** Takes ownership of the input and reads the header at once. */
    explicit TaivLosslessAudioFormatReader (juce::InputStream* input);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    bool isValid() const noexcept { return core.header.valid && numChannels > 0; }

    /** Switches between float and 16-bit destination arrays. */
    void setTargetIsFloat (bool shouldBeFloat) noexcept
    {
        core.targetIsFloat = shouldBeFloat;
        usesFloatingPointData = shouldBeFloat;
    }

    BrikReaderCore& getCore() noexcept { return core; }

private:
    BrikReaderCore core;
};

/** Copies the properties derived from a parsed header into a reader. */
void applyHeaderProperties (juce::AudioFormatReader& reader, const BrikFileHeader& header, juce::int64 streamLength);

} // namespace brik
