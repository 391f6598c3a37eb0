#pragma once

#include "codec/brik/Int16Block.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace brik
{

/** A stretch of a buffer whose samples were stored with normalisation
    shifts (amounts per channel), end exclusive. */
struct NormalisedRange
{
    juce::uint8 left = 0, right = 0;
    int start = 0, end = 0;

    bool operator== (const NormalisedRange& o) const noexcept
    {
        return left == o.left && right == o.right && start == o.start && end == o.end;
    }
};

/** The sample buffer the brik decoder writes into: either float channels or
    two 16-bit channels with their normalisation tables, plus the list of
    normalised stretches. The readers wrap destination arrays in one; the
    sampler keeps its own. One thread at a time. */
class HybridSampleBuffer
{
public:
    /** Float mode over the channels of a buffer (mono when it has one
        channel); refers to them, so the buffer must outlive this one. */
    explicit HybridSampleBuffer (juce::AudioBuffer<float>& floatChannels);

    /** 16-bit mode over external arrays; right may be null for mono. */
    HybridSampleBuffer (juce::int16* left, juce::int16* right, int numSamples);

    bool isMono() const noexcept { return mono; }
    bool isFloatingPoint() const noexcept { return floatingPoint; }
    int getNumChannels() const noexcept { return numChannels; }
    int size() const noexcept { return numSamples; }

    juce::AudioBuffer<float>& getFloatBuffer() noexcept { return floatBuffer; }
    Int16Block& getChannel (int index) noexcept { return index == 0 ? left : right; }

    /** Sets the grid offset (startSample modulo 4096) of both tables and sizes
        them and the range list. */
    void prepareNormalisation (int startSample);

    /** Cuts a range out of the list; an empty range clears the list. */
    void removeNormalisedRange (juce::Range<int> range);

    /** Rebuilds the range list from the tables after a decode. */
    void rebuildNormalisedRanges (int numDecodedSamples);

    void clearNormalisedRanges() noexcept { ranges.clearQuick(); }

    /** Adds a stretch, merged into a neighbour with the same amounts. */
    void addNormalisedRange (NormalisedRange r) { addRange (r); }
    const juce::Array<NormalisedRange>& getNormalisedRanges() const noexcept { return ranges; }
    bool usesNormalisation() const noexcept { return normalisationUsed; }

private:
    void addRange (NormalisedRange r);

    bool mono = true;
    juce::Array<NormalisedRange> ranges;
    int numChannels = 1;
    int numSamples = 0;
    bool normalisationUsed = false;
    bool floatingPoint = true;
    juce::AudioBuffer<float> floatBuffer;
    Int16Block left, right;
};

} // namespace brik
