/*
 * Holds one or two channels of audio as float or 16-bit samples and, for the 16-bit form, a list
 * of stretches whose stored values must be divided by a power of two when read. A decode fills the
 * samples and the per-chunk tables sized by prepareNormalisation, rebuildNormalisedRanges turns
 * those tables into the list, and convertToFloatWithNormalisation then works from the list alone.
 * Clearing and copying cut the touched stretch out of the list so that it stays in step with the
 * samples. Entries must not overlap, because each entry that covers a sample scales it again.
 */
#include "codec/brik/HybridSampleBuffer.h"

namespace brik
{

HybridSampleBuffer::HybridSampleBuffer (bool isFloat, int channels, int size)
    : mono (channels == 1),
      numChannels (juce::jlimit (1, 2, channels)),
      numSamples (juce::jmax (0, size)),
      floatingPoint (isFloat)
{
    ranges.ensureStorageAllocated (numInlineRanges);

    if (floatingPoint)
        floatBuffer.setSize (numChannels, numSamples, false, false, true);
    else
        setSize (numChannels, numSamples);
}

HybridSampleBuffer::HybridSampleBuffer (juce::AudioBuffer<float>& floatChannels)
    : mono (floatChannels.getNumChannels() < 2),
      numChannels (juce::jlimit (1, 2, floatChannels.getNumChannels())),
      numSamples (floatChannels.getNumSamples()),
      floatingPoint (true)
{
    floatBuffer.setDataToReferTo (floatChannels.getArrayOfWritePointers(), numChannels, numSamples);
}

// A null right array gives one channel and a right block of size 0. The samples stay with the
// caller and must outlive this buffer, unless setSize replaces them with storage of its own.
HybridSampleBuffer::HybridSampleBuffer (juce::int16* leftSamples, juce::int16* rightSamples, int size)
    : mono (rightSamples == nullptr),
      numChannels (rightSamples == nullptr ? 1 : 2),
      numSamples (size),
      floatingPoint (false),
      left (leftSamples, size),
      right (rightSamples, rightSamples != nullptr ? size : 0)
{
}

void HybridSampleBuffer::prepareNormalisation (int startSample)
{
    // Only the place within a 4096-sample block matters, as the 1024-sample chunks repeat with it:
    // startSample 5000 gives offset 904, so the first chunk ends after 120 samples.
    const int offset = startSample % 4096;
    left.getNormalisation().prepare (offset, numSamples);

    if (numChannels == 2)
        right.getNormalisation().prepare (offset, numSamples);

    // A run of n samples touches at most n / 1024 + 2 chunks, so a list that starts empty can take
    // one entry per chunk without growing during the rebuild. 44100 samples give 43 + 3 = 46
    // entries, short runs 16.
    const int needed = juce::jmax (numSamples / 1024, 13) + 3;
    ranges.ensureStorageAllocated (needed);
}

void HybridSampleBuffer::removeNormalisedRange (juce::Range<int> r)
{
    // Empty means "everything" here, so a caller with a computed range must rule out zero length
    // first or it loses the whole list.
    if (r.isEmpty())
    {
        ranges.clearQuick();
        return;
    }

    const int numBefore = ranges.size();

    // Going backwards keeps the indices still to visit valid after a remove, and leaves out the
    // entries appended by a split, which already lie outside the cut.
    for (int i = numBefore; --i >= 0;)
    {
        auto& e = ranges.getReference (i);

        if (e.start >= r.getStart() && e.end <= r.getEnd())
            ranges.remove (i);
        else if (e.start >= r.getStart() && e.start < r.getEnd())
            e.start = r.getEnd();
        else if (e.end > r.getStart() && e.end <= r.getEnd())
            e.end = r.getStart();
        else if (e.start < r.getStart() && e.end > r.getEnd())
        {
            // The cut lies strictly inside the entry: cutting 1000..2000 from 0..4096 leaves
            // 0..1000 and appends 2000..4096. The tail is copied and e shortened before the add,
            // since add may move the storage that e refers to.
            NormalisedRange behind { e.left, e.right, r.getEnd(), e.end };
            e.end = r.getStart();
            ranges.add (behind);
        }
    }
}

void HybridSampleBuffer::addRange (NormalisedRange r)
{
    for (auto& e : ranges)
    {
        // Only touching ends are compared and overlaps go unnoticed, so the caller must have cut
        // the stretch out beforehand. The first match wins: a piece that closes a gap between two
        // equal entries joins one of them, and the two then lie side by side.
        if (e.left == r.left && e.right == r.right && (e.end == r.start || e.start == r.end))
        {
            e.start = juce::jmin (e.start, r.start);
            e.end = juce::jmax (e.end, r.end);
            return;
        }
    }

    ranges.add (r);
}

// Walks the decoded samples chunk by chunk and joins neighbours with equal amounts. It adds to
// whatever the list already holds, so older entries for these samples have to be gone before the
// call.
void HybridSampleBuffer::rebuildNormalisedRanges (int numDecodedSamples)
{
    normalisationUsed = true;
    const int end = juce::jmin (numSamples, numDecodedSamples);
    const auto& leftTable = left.getNormalisation();
    const auto& rightTable = right.getNormalisation();
    const int offset = leftTable.getOffset();

    bool hasPrevious = false;
    NormalisedRange previous;

    for (int position = 0; position < end;)
    {
        const int grid = position + offset;
        // Each step stops at the next chunk boundary of the grid, not of the buffer: with offset
        // 904 the steps end at 120, 1144, 2168 and so on.
        const int runEnd = juce::jmin (end, position + (1024 - grid % 1024));
        const auto l = leftTable.getAmountAt (position);
        const auto r = mono ? (juce::uint8) 0 : rightTable.getAmountAt (position);

        if (hasPrevious && previous.left == l && previous.right == r && ! ranges.isEmpty()
            && ranges.getReference (ranges.size() - 1).end == position)
        {
            ranges.getReference (ranges.size() - 1).end = runEnd;
        }
        else
        {
            addRange ({ l, r, juce::jlimit (0, numSamples, position), juce::jlimit (0, numSamples, runEnd) });
        }

        previous = { l, r, position, runEnd };
        hasPrevious = true;
        position = runEnd;
    }

    // Stretches without a shift took part in the walk like the others. They are dropped here
    // because a missing entry already means gain 1.
    for (int i = ranges.size(); --i >= 0;)
        if (ranges.getReference (i).left == 0 && ranges.getReference (i).right == 0)
            ranges.remove (i);
}

namespace
{
// This is 1 / 32767, the full scale that NormalisationTable::toFloat uses too.
constexpr float hybridPlainGain = 3.0518509e-05f;

void resetHybridChannel (Int16Block& block, int size)
{
    if (size > 0)
    {
        block.allocate (size);

        // A failed allocation still leaves the requested size in the block, so it is replaced by
        // an empty one whose size of 0 the other methods can check.
        if (block.getData() == nullptr)
            block = Int16Block();
    }
    else
    {
        block = Int16Block();
    }

    block.getNormalisation().prepare (0, 0);
    block.getNormalisation().clear();
    block.getNormalisation().setInUse (false);
}

float hybridShiftGain (juce::uint8 shift) noexcept
{
    // Shift 3 gives 0.125. The modulo keeps the bit shift below the width of the integer, where it
    // is defined.
    return 1.0f / (float) (1u << (shift % 32));
}
} // namespace

int HybridSampleBuffer::clippedCount (int start, int count) const noexcept
{
    if (count <= 0 || start < 0 || start >= numSamples)
        return 0;

    return juce::jmin (count, numSamples - start);
}

void HybridSampleBuffer::setSize (int channels, int size)
{
    numChannels = juce::jlimit (1, 2, channels);
    numSamples = juce::jmax (0, size);

    if (floatingPoint)
    {
        // An unchanged size keeps the old float samples as they are; the 16-bit path below has no
        // such shortcut.
        if (floatBuffer.getNumChannels() == numChannels && floatBuffer.getNumSamples() == numSamples)
            return;

        floatBuffer.setSize (numChannels, numSamples, false, false, false);
        return;
    }

    resetHybridChannel (left, numSamples);
    resetHybridChannel (right, numChannels >= 2 ? numSamples : 0);

    // Without left samples the buffer reports itself as empty. A right channel that alone failed
    // is caught by the checks of its size.
    if (left.size() == 0)
        numSamples = 0;
}

void HybridSampleBuffer::clear() noexcept
{
    if (floatingPoint)
    {
        floatBuffer.clear();
        return;
    }

    if (left.getData() != nullptr)
        juce::zeromem (left.getData(), sizeof (juce::int16) * (size_t) left.size());

    if (numChannels == 2 && right.getData() != nullptr)
        juce::zeromem (right.getData(), sizeof (juce::int16) * (size_t) right.size());

    ranges.clearQuick();
}

void HybridSampleBuffer::clearRange (int start, int count) noexcept
{
    count = clippedCount (start, count);

    // Besides saving work, this keeps an empty range from reaching removeNormalisedRange, which
    // would clear the whole list.
    if (count <= 0)
        return;

    if (floatingPoint)
    {
        if (! floatBuffer.hasBeenCleared())
            floatBuffer.clear (start, juce::jmin (count, floatBuffer.getNumSamples() - start));

        return;
    }

    if (start < left.size())
        juce::zeromem (left.getData() + start, sizeof (juce::int16) * (size_t) juce::jmin (count, left.size() - start));

    if (numChannels == 2 && start < right.size())
        juce::zeromem (right.getData() + start, sizeof (juce::int16) * (size_t) juce::jmin (count, right.size() - start));

    removeNormalisedRange ({ start, start + count });
}

void HybridSampleBuffer::copyFrom (const HybridSampleBuffer& source, int destStart, int sourceStart, int count)
{
    if (count <= 0 || source.floatingPoint != floatingPoint || destStart < 0 || sourceStart < 0)
        return;

    count = juce::jmin (count, numSamples - destStart, source.numSamples - sourceStart);

    if (count <= 0)
        return;

    if (floatingPoint)
    {
        const int sourceRight = source.numChannels == 2 ? 1 : 0;
        floatBuffer.copyFrom (0, destStart, source.floatBuffer, 0, sourceStart, count);

        if (numChannels == 2)
            floatBuffer.copyFrom (1, destStart, source.floatBuffer, sourceRight, sourceStart, count);

        return;
    }

    const auto copyChannel = [count, destStart, sourceStart] (Int16Block& to, const Int16Block& from)
    {
        // Each channel is clipped to its own blocks, which may be shorter than numSamples says.
        // The memcpy needs source and destination stretches that do not overlap.
        const int n = juce::jmin (count, to.size() - destStart, from.size() - sourceStart);

        if (n > 0)
            std::memcpy (to.getData() + destStart, from.getData() + sourceStart, sizeof (juce::int16) * (size_t) n);
    };

    copyChannel (left, source.left);

    if (numChannels == 2)
        copyChannel (right, source.numChannels == 2 && ! source.mono ? source.right : source.left);

    // The old shifts of the overwritten stretch must go before the source's are added, or both
    // would apply to the new samples.
    removeNormalisedRange ({ destStart, destStart + count });

    if (ranges.size() + source.ranges.size() > juce::jmax (numInlineRanges, ranges.size()))
        ranges.ensureStorageAllocated (ranges.size() + source.ranges.size());

    const juce::Range<int> sourceRange (sourceStart, sourceStart + count);

    for (const auto& e : source.ranges)
    {
        if (e.left == 0 && e.right == 0)
            continue;

        const auto overlap = sourceRange.getIntersectionWith ({ e.start, e.end });

        if (overlap.isEmpty())
            continue;

        // Moves the overlap from source to destination positions: entry 1024..2048, copied from
        // sourceStart 1000 to destStart 0 with count 500, becomes 24..500.
        addRange ({ e.left, e.right, overlap.getStart() - sourceStart + destStart, overlap.getEnd() - sourceStart + destStart });
    }
}

void HybridSampleBuffer::applyGainRamp (int channel, int count, float startGain, float endGain) noexcept
{
    if (count <= 0)
        return;

    if (floatingPoint)
    {
        // Silence stays silent under any gain, and asking for a write pointer would drop the
        // buffer's cleared flag.
        if (floatBuffer.hasBeenCleared() || ! juce::isPositiveAndBelow (channel, floatBuffer.getNumChannels()))
            return;

        count = juce::jmin (count, floatBuffer.getNumSamples());

        if (startGain == endGain)
        {
            if (startGain == 1.0f)
                return;

            if (startGain == 0.0f)
                juce::FloatVectorOperations::clear (floatBuffer.getWritePointer (channel), count);
            else
                juce::FloatVectorOperations::multiply (floatBuffer.getWritePointer (channel), startGain, count);

            return;
        }

        auto* d = floatBuffer.getWritePointer (channel);
        // The float ramp stops one step short of endGain, so 4 samples from 1 to 0 get 1, 0.75,
        // 0.5 and 0.25.
        const float step = (endGain - startGain) / (float) count;

        for (int i = 0; i < count; ++i)
            d[i] *= startGain + (float) i * step;

        return;
    }

    Int16Block* block = channel == 0 ? &left : (channel == 1 && numChannels == 2 ? &right : nullptr);

    if (block == nullptr)
        return;

    const int m = juce::jmin (count, block->size());

    if (m < 1)
        return;

    auto* d = block->getData();
    // The 16-bit ramp reaches endGain on its last sample. The step comes from the requested count,
    // so a shorter block cuts the ramp off without making it steeper.
    const float step = count > 1 ? (endGain - startGain) / (float) (count - 1) : 0.0f;

    for (int i = 0; i < m; ++i)
        d[i] = (juce::int16) ((float) d[i] * (startGain + (float) i * step));
}

void HybridSampleBuffer::convertToFloatWithNormalisation (float** destination, int numDestChannels, int start,
                                                          int count) const noexcept
{
    if (floatingPoint || numDestChannels < 1)
        return;

    count = juce::jmin (clippedCount (start, count), left.size() - start);

    if (count <= 0)
        return;

    // Backwards, so that widening into the 16-bit storage itself never
    // overwrites a value before it was read.
    const auto widen = [count] (float* to, const juce::int16* from)
    {
        for (int i = count; --i >= 0;)
            to[i] = (float) from[i] * hybridPlainGain;
    };

    const bool twoOutputs = numDestChannels >= 2;
    widen (destination[0], left.getData() + start);

    // The right block counts only if it covers the whole stretch; otherwise the second output
    // takes the left samples, and below also the left shifts.
    const bool separateRight = twoOutputs && ! mono && numChannels == 2 && right.size() >= start + count;

    if (twoOutputs && ! mono)
        widen (destination[1], (separateRight ? right : left).getData() + start);

    const juce::Range<int> range (start, start + count);

    for (const auto& e : ranges)
    {
        const auto overlap = range.getIntersectionWith ({ e.start, e.end });

        if (overlap.isEmpty())
            continue;

        const int offset = overlap.getStart() - start;

        if (e.left != 0)
            juce::FloatVectorOperations::multiply (destination[0] + offset, hybridShiftGain (e.left), overlap.getLength());

        if (twoOutputs && ! mono)
        {
            const auto shift = separateRight ? e.right : e.left;

            if (shift != 0)
                juce::FloatVectorOperations::multiply (destination[1] + offset, hybridShiftGain (shift), overlap.getLength());
        }
    }

    // Copied last so that the second output receives the left channel with its shifts already
    // applied.
    if (twoOutputs && mono)
        juce::FloatVectorOperations::copy (destination[1], destination[0], count);
}

// Goes through float copies of the whole buffer, so a stored 1001 with shift 2 becomes 250 and the
// fraction is lost. The channels' tables keep their amounts: rebuilding the list from them
// afterwards would shift the samples a second time.
void HybridSampleBuffer::flushNormalisationInfo()
{
    if (floatingPoint || left.size() == 0)
        return;

    const int n = left.size();
    const bool hasRight = numChannels == 2 && right.size() >= n;
    juce::HeapBlock<float> l ((size_t) n), r ((size_t) n);
    float* channels[] = { l.get(), r.get() };
    convertToFloatWithNormalisation (channels, hasRight ? 2 : 1, 0, n);

    for (int i = 0; i < n; ++i)
        left.getData()[i] = (juce::int16) (l[i] * 32767.0f);

    if (hasRight)
        for (int i = 0; i < n; ++i)
            right.getData()[i] = (juce::int16) (r[i] * 32767.0f);

    ranges.clearQuick();
}

} // namespace brik
