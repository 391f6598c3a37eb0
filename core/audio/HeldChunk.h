#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

namespace taiv::audioformats
{

/** A metadata chunk of an audio file as JUCE's WAV reader reads it (zeros
    after its bytes, up to at least one Chunk and one byte more), of the bytes
    the stream holds of the size its header claims: the room grows with what
    is read, within what the stream's length leaves. heldBytes: how many. */
template <class Chunk>
juce::HeapBlock<Chunk> readHeldChunk (juce::InputStream& input, juce::uint32 claimedBytes, int& heldBytes)
{
    juce::MemoryBlock held;
    input.readIntoMemoryBlock (held, (ssize_t) claimedBytes);

    juce::HeapBlock<Chunk> chunk;
    chunk.calloc (juce::jmax (held.getSize() + 1, sizeof (Chunk)), 1);
    // An empty block holds no data to copy (and no pointer memcpy may take).
    if (held.getSize() > 0)
        std::memcpy (chunk.get(), held.getData(), held.getSize());

    heldBytes = (int) held.getSize();
    return chunk;
}

} // namespace taiv::audioformats
