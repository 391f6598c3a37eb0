#include "codec/brik/HybridSampleBuffer.h"

namespace brik
{

HybridSampleBuffer::HybridSampleBuffer (juce::AudioBuffer<float>& floatChannels)
    : mono (floatChannels.getNumChannels() < 2),
      numChannels (juce::jlimit (1, 2, floatChannels.getNumChannels())),
      numSamples (floatChannels.getNumSamples()),
      floatingPoint (true)
{
    floatBuffer.setDataToReferTo (floatChannels.getArrayOfWritePointers(), numChannels, numSamples);
}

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
    const int offset = startSample % 4096;
    left.getNormalisation().prepare (offset, numSamples);

    if (numChannels == 2)
        right.getNormalisation().prepare (offset, numSamples);

    const int needed = juce::jmax (numSamples / 1024, 13) + 3;
    ranges.ensureStorageAllocated (needed);
}

void HybridSampleBuffer::removeNormalisedRange (juce::Range<int> r)
{
    if (r.isEmpty())
    {
        ranges.clearQuick();
        return;
    }

    const int numBefore = ranges.size();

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
        if (e.left == r.left && e.right == r.right && (e.end == r.start || e.start == r.end))
        {
            e.start = juce::jmin (e.start, r.start);
            e.end = juce::jmax (e.end, r.end);
            return;
        }
    }

    ranges.add (r);
}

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

    for (int i = ranges.size(); --i >= 0;)
        if (ranges.getReference (i).left == 0 && ranges.getReference (i).right == 0)
            ranges.remove (i);
}

} // namespace brik
