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

private:
    std::array<std::unique_ptr<std::array<Filter, numVoices>>, numFilters> filters;
    int numFiltersInUse = 1;
    bool prepared = false;
};

} // namespace taiv
