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

/** The sample buffer the brik decoder writes into and the sampler streams
    from: either float channels or two 16-bit channels with their
    normalisation tables, plus the list of normalised stretches. The readers
    wrap destination arrays in one; the sampler owns its own. No lock: the
    streaming code keeps its filling and reading threads apart. Only setSize,
    map growth and flushNormalisationInfo allocate. Ranges that run past a
    channel's end are clipped to it. */
class HybridSampleBuffer
{
public:
    /** Owns its samples: float channels (not cleared) or two zeroed 16-bit
        channels, the right one even for a mono buffer. */
    HybridSampleBuffer (bool isFloat, int numChannels, int numSamples);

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
    const juce::AudioBuffer<float>& getFloatBuffer() const noexcept { return floatBuffer; }
    Int16Block& getChannel (int index) noexcept { return index == 0 ? left : right; }
    const Int16Block& getChannel (int index) const noexcept { return index == 0 ? left : right; }

    /** Sets the grid offset (startSample modulo 4096) of both tables and sizes
        them and the range list. */
    void prepareNormalisation (int startSample);

    /** Cuts a range out of the list; an empty range clears the list. */
    void removeNormalisedRange (juce::Range<int> range);

    /** Rebuilds the range list from the tables after a decode. */
    void rebuildNormalisedRanges (int numDecodedSamples);

    void clearNormalisedRanges() noexcept { ranges.clearQuick(); }

    /** Set by the codec once it decoded normalised data; never read here. */
    void setUsesNormalisation (bool shouldUse) noexcept { normalisationUsed = shouldUse; }

    /** Keeps the mono flag; 16-bit storage always reallocates (zeroed) and
        leaves the map alone, so the caller rewrites the content. */
    void setSize (int numChannels, int numSamples);

    void clear() noexcept;
    void clearRange (int start, int count) noexcept;

    /** Nothing between buffers of different kinds. */
    void copyFrom (const HybridSampleBuffer& source, int destStart, int sourceStart, int count);

    /** Scales the first count samples of one channel from startGain towards endGain. */
    void applyGainRamp (int channel, int count, float startGain, float endGain) noexcept;

    /** 16-bit storage to float, applying the map's shifts. A destination may
        be the channel's own storage at start (widened in place). */
    void convertToFloatWithNormalisation (float** destination, int numDestChannels, int start, int count) const noexcept;

    /** Bakes the map's shifts into plain 16-bit samples and empties the map. */
    void flushNormalisationInfo();

    /** True while the float storage is known to be silent. */
    bool isClear() const noexcept { return floatingPoint && floatBuffer.hasBeenCleared(); }

    /** Bytes per sample and channel: 4 for float, 2 for 16-bit. */
    int getBytesPerSample() const noexcept { return floatingPoint ? 4 : 2; }

    /** Adds a stretch, merged into a neighbour with the same amounts. */
    void addNormalisedRange (NormalisedRange r) { addRange (r); }
    const juce::Array<NormalisedRange>& getNormalisedRanges() const noexcept { return ranges; }
    bool usesNormalisation() const noexcept { return normalisationUsed; }

    static constexpr int numInlineRanges = 16;

private:
    void addRange (NormalisedRange r);
    int clippedCount (int start, int count) const noexcept;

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
