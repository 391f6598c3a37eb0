/*
 * Inflates through a 16 KB stack buffer into a local stream, which reaches the caller only once
 * all of it fitted.
 */
#include "core/util/Inflate.h"

namespace taiv::inflate
{

bool inflateBounded (const void* data, size_t numBytes, juce::MemoryBlock& result, size_t maxBytes)
{
    juce::MemoryInputStream source (data, numBytes, false);
    juce::GZIPDecompressorInputStream inflater (source);
    juce::MemoryOutputStream inflated;
    char buffer[16384];

    for (;;)
    {
        const auto n = inflater.read (buffer, (int) sizeof (buffer));

        if (n <= 0)
            break;

        // Exactly maxBytes still passes: with 20000, chunks of 16384 and 3616 fit, one byte more
        // fails.
        if (inflated.getDataSize() + (size_t) n > maxBytes)
            return false;

        inflated.write (buffer, (size_t) n);
    }

    result = inflated.getMemoryBlock();
    return true;
}

} // namespace taiv::inflate
