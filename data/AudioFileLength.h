#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>

namespace taiv::audioFile
{

/** JUCE's readers trust the header's format: a frame of no bytes divides by
    zero, a frame larger than the AIFF reader's copy block never advances, and
    a channel count read from a negative field makes billions of buffers. A
    whole frame must fit in the file (of fileBytes; negative: of unknown size). */
inline bool hasReadableFrames (const juce::AudioFormatReader& reader, juce::int64 fileBytes)
{
    constexpr juce::uint64 maxFrameBytes = 4096;

    // Both counts come from the header: their product of up to 64 bits is
    // taken unsigned.
    const auto frameBytes = (juce::uint64) reader.numChannels * (juce::uint64) reader.bitsPerSample / 8;

    return reader.bitsPerSample >= 8 && reader.numChannels > 0 && frameBytes <= maxFrameBytes
        && (fileBytes < 0 || frameBytes <= (juce::uint64) fileBytes);
}

/** The samples per channel worth reading: a header may claim far more than the
    file holds, and every claimed sample would be allocated before the read finds
    the end. Uncompressed formats can't hold more frames than their bytes allow;
    compressed ones are given a generous ratio. Buffers count samples in an int. */
inline int plausibleLength (const juce::AudioFormatReader& reader, juce::int64 fileBytes)
{
    if (fileBytes < 0)
        return (int) juce::jlimit<juce::int64> (0, std::numeric_limits<int>::max(), reader.lengthInSamples);

    const auto channels = (juce::int64) juce::jmax (1u, reader.numChannels);
    const auto name = reader.getFormatName();
    const bool uncompressed = name.startsWith ("WAV") || name.startsWith ("AIFF");
    const auto bytesPerFrame = channels * juce::jmax (1, (int) reader.bitsPerSample / 8);
    const auto limit = uncompressed ? fileBytes / bytesPerFrame : fileBytes * 1024 / channels;

    return (int) juce::jlimit<juce::int64> (0, juce::jmin<juce::int64> (limit, std::numeric_limits<int>::max()),
                                            reader.lengthInSamples);
}

/** Reads the reader's audio into buffer, of numChannels, from its start as
    far as the file holds it, and gives its length. A compressed
    reader learns where its decoder ends only by reading there, so the room
    grows with what has been read (by half of it at a time), within
    plausibleLength(), which is asked again after each block. */
inline int readHeld (juce::AudioFormatReader& reader, juce::int64 fileBytes, int numChannels,
                     juce::AudioBuffer<float>& buffer, bool useLeftChannel = true, bool useRightChannel = true)
{
    constexpr int blockSamples = 1 << 16;
    int length = 0, room = 0;

    buffer.setSize (numChannels, 0);

    for (auto end = plausibleLength (reader, fileBytes); length < end; end = plausibleLength (reader, fileBytes))
    {
        const auto n = juce::jmin (blockSamples, end - length);

        if (length + n > room)
        {
            room = (int) juce::jmin<juce::int64> (end, juce::jmax<juce::int64> (length + n, length + length / 2));
            buffer.setSize (numChannels, room, true, false, true);
        }

        reader.read (&buffer, length, n, length, useLeftChannel, useRightChannel);
        length += n;
    }

    // A reader whose decoder ended early leaves room the audio does not fill.
    length = juce::jmin (length, plausibleLength (reader, fileBytes));

    if (length != room)
        buffer.setSize (numChannels, length, true);

    return length;
}

} // namespace taiv::audioFile
