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

/** Compressed files of heldClaimSamples of quiet noise (mono, 44.1 kHz)
    whose headers claim two billion samples: what a few kilobytes of a file
    make a reader claim. */
inline constexpr int heldClaimSamples = 40000;

inline juce::AudioBuffer<float> quietNoiseHeld()
{
    juce::AudioBuffer<float> b (1, heldClaimSamples);
    juce::Random random (176);

    for (int i = 0; i < heldClaimSamples; ++i)
        b.setSample (0, i, (random.nextFloat() - 0.5f) * 0.01f);

    return b;
}

inline juce::MemoryBlock encodedNoise (juce::AudioFormat& format, int quality)
{
    juce::MemoryBlock bytes;
    {
        auto* out = new juce::MemoryOutputStream (bytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (out, 44100.0, 1, 16, {}, quality));
        const auto audio = quietNoiseHeld();
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    return bytes;
}

inline juce::uint32 oggCrc (const juce::uint8* data, size_t size)
{
    juce::uint32 crc = 0;

    for (size_t i = 0; i < size; ++i)
    {
        crc ^= (juce::uint32) data[i] << 24;

        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }

    return crc;
}

/** The Ogg file's last page states a length of two billion samples. */
inline juce::MemoryBlock oggClaimingALongLength()
{
    juce::OggVorbisAudioFormat ogg;
    auto bytes = encodedNoise (ogg, 0);
    auto* d = static_cast<juce::uint8*> (bytes.getData());
    size_t last = 0;

    for (size_t i = 0; i + 27 < bytes.getSize(); ++i)
        if (std::memcmp (d + i, "OggS", 4) == 0)
            last = i;

    const juce::int64 claimed = 0x7ffffff0;

    for (int i = 0; i < 8; ++i)
        d[last + 6 + (size_t) i] = (juce::uint8) (claimed >> (8 * i));

    std::memset (d + last + 22, 0, 4);
    const auto crc = oggCrc (d + last, bytes.getSize() - last);

    for (int i = 0; i < 4; ++i)
        d[last + 22 + (size_t) i] = (juce::uint8) (crc >> (8 * i));

    return bytes;
}

/** The FLAC stream's information claims two billion samples. */
inline juce::MemoryBlock flacClaimingALongLength()
{
    juce::FlacAudioFormat flac;
    auto bytes = encodedNoise (flac, 0);
    auto* d = static_cast<juce::uint8*> (bytes.getData());
    d[21] &= 0xf0;
    const juce::uint8 claimed[] { 0x7f, 0xff, 0xff, 0xf0 };
    std::memcpy (d + 22, claimed, 4);
    return bytes;
}

struct ClaimCase
{
    const char* what;
    juce::MemoryBlock (*bytes)();
    const char* extension;
};

inline const ClaimCase compressedLongClaims[] {
    { "an Ogg file whose last page claims a long length", oggClaimingALongLength, ".ogg" },
    { "a FLAC file whose stream information claims a long length", flacClaimingALongLength, ".flac" },
};

// The room a read of the held audio justifies: what it holds, the block a
// read grows by and the copy made as the room grows.
inline constexpr size_t roomForHeldClaims = 3 * (heldClaimSamples + (1 << 16)) * sizeof (float);

} // namespace taiv::test
