#pragma once

#include <juce_core/juce_core.h>

namespace brik
{

/** Shift amounts, one per 1024 samples of the 4096-sample block grid: a
    stored value v in a chunk with amount s stands for v / (32767 * 2^s).
    Small tables live inline; only long runs allocate, and only when the
    needed size changes. */
class NormalisationTable
{
public:
    static constexpr int numInlineAmounts = 16;

    /** Sets the grid offset of sample 0 and sizes the table for a run of
        numSamples; clears the amounts when it reallocates. */
    void prepare (int gridOffset, int numSamples);

    juce::uint8* getAmounts() noexcept { return heapAmounts != nullptr ? heapAmounts.get() : inlineAmounts; }
    const juce::uint8* getAmounts() const noexcept { return heapAmounts != nullptr ? heapAmounts.get() : inlineAmounts; }
    int getCapacity() const noexcept { return heapAmounts != nullptr ? (int) numHeapAmounts : numInlineAmounts; }

    int getOffset() const noexcept { return offset; }
    bool isInUse() const noexcept { return inUse; }
    void setInUse (bool shouldBeInUse) noexcept { inUse = shouldBeInUse; }

    /** The amount of the chunk that holds destination position p (0 outside the table). */
    juce::uint8 getAmountAt (int destinationPosition) const noexcept;

    /** Converts count stored values that go to destination position p. */
    void toFloat (float* destination, const juce::int16* source, int destinationPosition, int count) const noexcept;

    void clear() noexcept;

private:
    int offset = 0;
    juce::uint8 inlineAmounts[numInlineAmounts] {};
    juce::HeapBlock<juce::uint8> heapAmounts;
    juce::uint16 numHeapAmounts = 0;
    bool inUse = false;
};

/** A run of signed 16-bit samples with its normalisation table; owns its
    samples or refers to someone else's. */
class Int16Block
{
public:
    Int16Block() = default;

    /** Refers to external samples, which must outlive the block. */
    Int16Block (juce::int16* externalSamples, int numSamples) noexcept;

    /** Owns room for numSamples samples (zeroed). */
    void allocate (int numSamples);

    /** Converts float samples into this block, which must hold at least n
        samples. Normalisation 0: x * 32767 rounded; 2: per 1024-sample chunk,
        quiet chunks are shifted up by at least minimumShift bits (at most 8)
        and the table records the shift. */
    void fromFloat (const float* source, int n, juce::uint8 normalisation, juce::uint8 minimumShift) noexcept;

    juce::int16* getData() noexcept { return data; }
    const juce::int16* getData() const noexcept { return data; }
    int size() const noexcept { return numSamples; }

    NormalisationTable& getNormalisation() noexcept { return normalisation; }
    const NormalisationTable& getNormalisation() const noexcept { return normalisation; }

private:
    juce::HeapBlock<juce::int16> owned;
    juce::int16* data = nullptr;
    int numSamples = 0;
    NormalisationTable normalisation;
};

} // namespace brik
