#pragma once

#include "dsp/filters/MultiChannelFilter.h"
#include "dsp/filters/SimpleOnePoleSubType.h"

#include <array>
#include <memory>

namespace taiv
{

/** The polyphonic one-pole low-passes a sampler keeps while one of its sounds
    has a low-pass envelope: five filters with a state per voice. Made and
    replaced on the loading or message thread; voices read theirs on the
    audio thread. */
class SamplerLowPassFilterSet
{
public:
    using Filter = MultiChannelFilter<SimpleOnePoleSubType>;

    static constexpr int numFilters = 5;
    static constexpr int numVoices = 256;

    /** Every voice state cleared, cut-off 20 kHz. */
    SamplerLowPassFilterSet()
    {
        for (auto& f : filters)
        {
            f = std::make_unique<std::array<Filter, numVoices>>();

            for (auto& v : *f)
            {
                v.reset();
                v.setFrequency (20000.0);
            }
        }
    }

    /** Stereo at the sampler's rate; every voice state cleared again. */
    void prepare (double sampleRate, int blockSize)
    {
        juce::ignoreUnused (blockSize);

        for (auto& f : filters)
        {
            for (auto& v : *f)
            {
                v.setSampleRate (sampleRate);
                v.setNumChannels (2);
                v.reset();
            }
        }

        prepared = true;
    }

    bool isPrepared() const noexcept { return prepared; }
    int getNumFiltersInUse() const noexcept { return numFiltersInUse; }

    Filter& getFilter (int filterIndex, int voiceIndex) noexcept
    {
        return (*filters[(size_t) juce::jlimit (0, numFilters - 1, filterIndex)])[(size_t) juce::jlimit (0, numVoices - 1, voiceIndex)];
    }

    /** Clears every filter's state of one voice (all five, not only those in use). */
    void resetVoice (int voiceIndex) noexcept
    {
        for (int i = 0; i < numFilters; ++i)
            getFilter (i, voiceIndex).reset();
    }

    /** The filters in use low-pass the voice's first two channels at a cut-off. Audio thread. */
    void processVoice (int voiceIndex, juce::AudioBuffer<float>& b, int startSample, int numSamples, double cutoff) noexcept
    {
        const int m = (numSamples <= 0 || startSample + numSamples > b.getNumSamples()) ? b.getNumSamples() - startSample : numSamples;

        if (m <= 0)
            return;

        for (int i = 0; i < numFiltersInUse; ++i)
        {
            auto& f = getFilter (i, voiceIndex);
            f.setFrequency (cutoff);
            f.processChannels (b.getArrayOfWritePointers(), juce::jmin (2, b.getNumChannels()), startSample, m);
        }
    }

    /** Keeps the number in use within 1 .. the number of filters. */
    void clampFiltersInUse() noexcept { numFiltersInUse = juce::jlimit (1, numFilters, numFiltersInUse); }

private:
    std::array<std::unique_ptr<std::array<Filter, numVoices>>, numFilters> filters;
    int numFiltersInUse = 1;
    bool prepared = false;
};

} // namespace taiv
