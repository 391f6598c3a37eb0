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

} // namespace taiv::test
