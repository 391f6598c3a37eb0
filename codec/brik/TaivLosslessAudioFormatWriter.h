#pragma once

#include "codec/brik/BrikEncoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace brik
{

/** Writes brik files from float audio of one or two channels. Encodes into a
    temporary store (memory or a temporary file) and writes the header and
    the data on flush or destruction. One thread at a time; the block offset
    table belongs to the format, which clears it for each writer, and serves
    one writer at a time. */
class TaivLosslessAudioFormatWriter : public juce::AudioFormatWriter
{
public:
    TaivLosslessAudioFormatWriter (juce::OutputStream* output, double sampleRate, int numChannels,
                                   juce::uint32* blockOffsetTable, int blockOffsetTableSize, int encodeMode);
    ~TaivLosslessAudioFormatWriter() override;

    /** Takes float channel pointers (the writer is a floating-point writer).
        Returns false when the encoded data cannot be stored. */
    bool write (const int** samplesToWrite, int numSamples) override;

    /** Writes header and data; false when writing fails (nothing is lost:
        the encoded data stays for another attempt). */
    bool flush() override;

    /** For very large samples: encodes into a temporary file instead of memory. */
    void useTemporaryFile();
    void reserveMemory (juce::int64 numFrames, int numChannelsToReserve);
    void setSettings (const EncoderSettings& s);

    int getEncodeMode() const noexcept { return encodeMode; }

private:
    std::unique_ptr<juce::OutputStream> store;
    std::unique_ptr<juce::TemporaryFile> temporaryFile;
    bool usesTemporaryFile = false;
    bool finished = true;
    juce::uint32* blockOffsets;
    int blockOffsetTableSize;
    BrikEncoder encoder;
    EncoderSettings settings;
    int encodeMode;
    bool encodingFailed = false;
    juce::Random random;
};

} // namespace brik
