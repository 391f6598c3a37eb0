/*
 * Converts between float and 16-bit samples, storing quiet chunks of 1024 samples scaled up by a
 * power of two to keep more of their detail. Int16Block::fromFloat picks a shift per chunk and
 * records it in the block's NormalisationTable, and toFloat divides it out again. The table must
 * be prepared for the run's length before either call, since chunks beyond its capacity count as
 * unshifted.
 */
#include "codec/brik/Int16Block.h"

#include "codec/brik/BitCompressors.h"

#include <cmath>

namespace brik
{

void NormalisationTable::prepare (int gridOffset, int numSamples)
{
    offset = gridOffset;
    const int needed = gridOffset + numSamples;
    inUse = needed > 0;

    // Offset 4000 with 20000 samples needs 24000 / 1024 + 4 = 27 entries and goes to the heap; up
    // to 16384 the inline array does. If the size stays the same, the old amounts stay too, so
    // clear() is needed for a fresh start.
    if (needed > numInlineAmounts * 1024)
    {
        const int count = needed / 1024 + 4;

        if (count != (int) numHeapAmounts || heapAmounts == nullptr)
        {
            heapAmounts.calloc ((size_t) count);
            numHeapAmounts = (juce::uint16) juce::jmin (count, 65535);
            juce::zeromem (inlineAmounts, sizeof (inlineAmounts));
        }
    }
    else
    {
        heapAmounts.free();
        numHeapAmounts = 0;
    }
}

void NormalisationTable::clear() noexcept
{
    juce::zeromem (inlineAmounts, sizeof (inlineAmounts));

    if (heapAmounts != nullptr)
        juce::zeromem (heapAmounts.get(), numHeapAmounts);
}

juce::uint8 NormalisationTable::getAmountAt (int destinationPosition) const noexcept
{
    const int chunk = (destinationPosition + offset) / 1024;
    return juce::isPositiveAndBelow (chunk, getCapacity()) ? getAmounts()[chunk] : 0;
}

void NormalisationTable::toFloat (float* destination, const juce::int16* source, int destinationPosition,
                                  int count) const noexcept
{
    constexpr float plainGain = 1.0f / 32767.0f;

    if (! inUse)
    {
        for (int i = 0; i < count; ++i)
            destination[i] = (float) source[i] * plainGain;

        return;
    }

    int done = 0;

    while (done < count)
    {
        const int grid = destinationPosition + offset + done;
        // Source and destination are indexed from 0, but the amount depends on the grid, so each
        // run ends where the next chunk begins.
        const int runEnd = juce::jmin (count, done + (1024 - grid % 1024));
        const int chunk = grid / 1024;
        const int amount = juce::isPositiveAndBelow (chunk, getCapacity()) ? (getAmounts()[chunk] & 31) : 0;

        if (amount == 0)
        {
            for (int i = done; i < runEnd; ++i)
                destination[i] = (float) source[i] * plainGain;
        }
        else
        {
            const double divisor = std::ldexp (1.0, amount) * 32767.0;

            for (int i = done; i < runEnd; ++i)
                destination[i] = (float) ((double) source[i] / divisor);
        }

        done = runEnd;
    }
}

Int16Block::Int16Block (juce::int16* externalSamples, int size) noexcept
    : data (externalSamples), numSamples (size)
{
}

void Int16Block::allocate (int size)
{
    // At least one element is requested, so a null pointer afterwards means failure even for size
    // 0.
    owned.calloc ((size_t) juce::jmax (1, size));
    data = owned.get();
    numSamples = size;
}

namespace
{
juce::int16 toInt16 (float x) noexcept
{
    if (std::isnan (x))
        return 0;

    const double v = (double) x * 32767.0;

    // The range is symmetric, so -32768 is not produced here. Under the default rounding mode 0.5
    // becomes 16383.5 and then 16384.
    if (v < -32767.0)
        return -32767;

    return (juce::int16) std::nearbyint (std::min (v, 32767.0));
}
} // namespace

void Int16Block::fromFloat (const float* source, int n, juce::uint8 mode, juce::uint8 minimumShift) noexcept
{
    n = juce::jmin (n, numSamples);

    for (int i = 0; i < n; ++i)
        data[i] = toInt16 (source[i]);

    normalisation.setInUse (mode == 2);
    auto* amounts = normalisation.getAmounts();
    const int capacity = normalisation.getCapacity();

    for (int chunk = 0; chunk < capacity; ++chunk)
        amounts[chunk] = 0;

    if (mode != 2)
        return;

    for (int start = 0, chunk = 0; start < n && chunk < capacity; start += 1024, ++chunk)
    {
        const int length = juce::jmin (1024, n - start);
        const int depth = requiredBitDepth (data + start, length);
        // A depth of 10 leaves room for a shift of 6, and a depth of 5 is capped at 8. Depth 0
        // gets no shift.
        int shift = depth == 0 ? 0 : juce::jmin (16 - depth, 8);

        if (shift < minimumShift)
            shift = 0;

        amounts[chunk] = (juce::uint8) shift;

        if (shift > 0)
        {
            const float gain = (float) (1 << shift);

            for (int i = start; i < start + length; ++i)
            {
                const float x = std::isnan (source[i]) ? 0.0f : source[i];
                // Scales the float source again instead of shifting the rounded integers, whose
                // low bits are already lost.
                const float v = std::trunc ((x * gain) * 32767.0f);
                data[i] = (juce::int16) juce::jlimit (-32768.0f, 32767.0f, v);
            }
        }
    }
}

} // namespace brik
