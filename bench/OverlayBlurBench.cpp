// The missing-samples overlay's picture work on a 1024 x 768 interface:
// - "overlay_blur_ratio": one stack blur of radius 10 against a plain copy of
//   the same image (blur time / copy time);
// - "overlay_reblur": what each fade tick redoes (a copy of the snapshot, then
//   a blur of radius 10), in milliseconds; "fitsTick" is 1 while that stays
//   under the overlay's 30 ms timer.

#include "core/util/ImageEffects.h"
#include "core/util/ImageNoise.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
using OverlayClock = std::chrono::steady_clock;

juce::Image makeOverlaySnapshot()
{
    juce::Image image (juce::Image::ARGB, 1024, 768, true);
    juce::Graphics g (image);

    for (int i = 0; i < 40; ++i)
    {
        g.setColour (juce::Colour::fromHSV ((float) i / 40.0f, 0.7f, 0.8f, 1.0f));
        g.fillRect ((i * 97) % 900, (i * 53) % 700, 120, 60);
    }

    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    taiv::addImageNoise (pixels, 0.1f);
    return image;
}

double overlaySeconds (OverlayClock::duration d) { return std::chrono::duration<double> (d).count(); }

void overlay_blur_ratio (benchmark::State& state)
{
    const auto source = makeOverlaySnapshot();
    double blurTime = 0.0, copyTime = 0.0;

    for (auto _ : state)
    {
        auto blurred = source.createCopy();
        auto t0 = OverlayClock::now();
        taiv::ImageEffects::applyStackBlur (blurred, 10);
        auto t1 = OverlayClock::now();
        auto copy = source.createCopy();
        auto t2 = OverlayClock::now();

        benchmark::DoNotOptimize (blurred.getPixelAt (5, 5));
        benchmark::DoNotOptimize (copy.getPixelAt (5, 5));
        blurTime += overlaySeconds (t1 - t0);
        copyTime += overlaySeconds (t2 - t1);
    }

    state.counters["ratio"] = blurTime / copyTime;
}

void overlay_reblur (benchmark::State& state)
{
    const auto snapshot = makeOverlaySnapshot();
    double total = 0.0;
    int64_t runs = 0;

    for (auto _ : state)
    {
        auto t0 = OverlayClock::now();
        auto blurred = snapshot.createCopy();
        taiv::ImageEffects::applyStackBlur (blurred, 10);
        total += overlaySeconds (OverlayClock::now() - t0);
        ++runs;
        benchmark::DoNotOptimize (blurred.getPixelAt (5, 5));
    }

    const auto ms = runs > 0 ? 1000.0 * total / (double) runs : 0.0;
    state.counters["ms"] = ms;
    state.counters["fitsTick"] = ms < 30.0 ? 1.0 : 0.0;
}
} // namespace

BENCHMARK (overlay_blur_ratio)->Unit (benchmark::kMillisecond);
BENCHMARK (overlay_reblur)->Unit (benchmark::kMillisecond);
