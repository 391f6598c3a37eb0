// The waveform thumbnail's outline of 10 minutes of stereo audio at 1000
// pixels (both channels built and fitted, as the worker does) against a plain
// min/max scan of the same columns (target: at most 2 times).

#include "widgets/data_editors/TaivAudioThumbnail.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{

constexpr int outlineSampleRate = 44100;
// 44100 * 600 = 26,460,000 samples per channel, about 106 MB as floats; the product still fits an
// int.
constexpr int outlineLength = outlineSampleRate * 600;
constexpr int outlinePixels = 1000;

// Channel must be 0 or 1. Both signals are built together on the first call and kept until the
// program ends, so later calls only return a reference.
const std::vector<float>& outlineChannel (int channel)
{
    static const std::vector<float> channels[2] = { [] {
                                                       std::vector<float> d ((size_t) outlineLength);
                                                       // A sine whose level climbs from 0 to 0.999 and
                                                       // drops back every 1000 samples, so neighbouring
                                                       // peaks differ.
                                                       for (int i = 0; i < outlineLength; ++i)
                                                           d[(size_t) i] = std::sin ((float) i * 0.01f) * (float) (i % 1000) / 1000.0f;
                                                       return d;
                                                   }(),
                                                    [] {
                                                        std::vector<float> d ((size_t) outlineLength);
                                                        for (int i = 0; i < outlineLength; ++i)
                                                            d[(size_t) i] = std::cos ((float) i * 0.013f) * 0.5f;
                                                        return d;
                                                    }() };
    return channels[channel];
}

void thumbnailOutline (benchmark::State& state)
{
    // Fetched before the loop, so that building the signals is not part of the time.
    const auto& l = outlineChannel (0);
    const auto& r = outlineChannel (1);
    taiv::TaivAudioThumbnail::RenderOptions o;
    // One work buffer for both channels and all iterations, while the paths and ranges below are
    // new each time.
    juce::AudioSampleBuffer ds;

    for (auto _ : state)
    {
        juce::Path lp, rp;
        juce::Range<float> lr, rr;
        taiv::TaivAudioThumbnail::buildChannelOutline (l.data(), outlineLength, (float) outlinePixels, true, true, o, lp, ds, {}, &lr);
        taiv::TaivAudioThumbnail::buildChannelOutline (r.data(), outlineLength, (float) outlinePixels, false, true, o, rp, ds, {}, &rr);
        // The range that building the outline gave for a channel is passed on to fit it: left into
        // the upper 50 pixels, right into the 50 below.
        taiv::TaivAudioThumbnail::fitOutline (lp, lr, { 0.0f, 0.0f, 1000.0f, 50.0f });
        taiv::TaivAudioThumbnail::fitOutline (rp, rr, { 0.0f, 50.0f, 1000.0f, 50.0f });
        benchmark::DoNotOptimize (lp.getBounds());
        benchmark::DoNotOptimize (rp.getBounds());
    }
}

void plainMinMaxScan (benchmark::State& state)
{
    // 26,460,000 / 1000 = 26,460 with no remainder, so the columns cover every sample. Another
    // length or width could leave a tail unscanned.
    const int perColumn = outlineLength / outlinePixels;
    // Room for both channels one after the other: column x of channel c is at c * 1000 + x, so
    // channel 1 starts at 1000.
    std::vector<float> minima ((size_t) outlinePixels * 2), maxima ((size_t) outlinePixels * 2);

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
        {
            const auto* d = outlineChannel (c).data();

            for (int x = 0; x < outlinePixels; ++x)
            {
                const auto r = juce::FloatVectorOperations::findMinAndMax (d + x * perColumn, perColumn);
                minima[(size_t) (c * outlinePixels + x)] = r.getStart();
                maxima[(size_t) (c * outlinePixels + x)] = r.getEnd();
            }
        }

        benchmark::DoNotOptimize (minima.data());
        benchmark::DoNotOptimize (maxima.data());
    }
}

} // namespace

// Neither benchmark computes the ratio; it is this time divided by that of plainMinMaxScan.
BENCHMARK (thumbnailOutline)->Unit (benchmark::kMillisecond);
BENCHMARK (plainMinMaxScan)->Unit (benchmark::kMillisecond);
