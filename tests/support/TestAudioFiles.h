#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace taiv::test
{

/** Makes a WAV file's "data" chunk claim two gigabytes while the file keeps its
    few real samples: what a damaged or hostile header looks like. */
inline bool inflateWavDataClaim (const juce::File& wav)
{
    juce::MemoryBlock bytes;

    if (! wav.loadFileAsData (bytes))
        return false;

    auto* raw = static_cast<char*> (bytes.getData());
    const auto* end = raw + bytes.getSize();
    const char chunkId[] = { 'd', 'a', 't', 'a' };
    const auto* found = std::search (raw, raw + bytes.getSize(), std::begin (chunkId), std::end (chunkId));

    if (found == end)
        return false;

    const juce::uint32 claimed = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x7ffffff0u);
    std::memcpy (raw + (found - raw) + 4, &claimed, 4);
    return wav.replaceWithData (bytes.getData(), bytes.getSize());
}

/** An AIFF of 44.1 kHz with the given header fields and dataBytes of samples;
    with the data chunk first, JUCE's reader keeps the header's length claim. */
inline juce::MemoryBlock aiffOf (juce::uint16 channels, juce::uint32 frames, juce::uint16 bits, size_t dataBytes, bool dataFirst = false)
{
    juce::MemoryOutputStream out;
    const auto chunk = [&] (const char* id, juce::uint32 size)
    {
        out.write (id, 4);
        out.writeIntBigEndian ((int) size);
    };

    chunk ("FORM", (juce::uint32) (4 + 8 + 18 + 8 + 8 + dataBytes));
    out.write ("AIFF", 4);
    const auto format = [&]
    {
        chunk ("COMM", 18);
        out.writeShortBigEndian ((short) channels);
        out.writeIntBigEndian ((int) frames);
        out.writeShortBigEndian ((short) bits);
        const juce::uint8 rate[] { 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 };
        out.write (rate, sizeof (rate));
    };

    if (! dataFirst)
        format();

    chunk ("SSND", (juce::uint32) (8 + dataBytes));
    out.writeIntBigEndian (0);
    out.writeIntBigEndian (0);
    out.writeRepeatedByte (0x10, dataBytes);

    if (dataFirst)
        format();

    return out.getMemoryBlock();
}

/** AIFF headers whose frame format JUCE's readers take and then fail on:
    each once divided by zero, made billions of buffers or never finished
    reading. */
struct FrameFormatCase
{
    const char* what;
    juce::uint16 channels, bits;
    size_t dataBytes;
};

inline constexpr FrameFormatCase unreadableFrameFormats[] {
    { "frames of no bytes", 1, 4, 64 },
    { "fewer than 8 bits", 8, 1, 64 },
    { "a negative channel count", 0xFFFF, 16, 64 },
    { "a frame larger than the file", 300, 32, 64 },
    { "a frame larger than a read block", 2000, 32, 9000 },
};

} // namespace taiv::test
