// What the audio thread pays for reading shared data objects: a table lookup
// with its display post against a bare interpolated read of float[512] (target:
// at most 1.5 times), and a slider-pack value (through the data lock's read
// side) against a plain array read. Each iteration reads 64 positions.

#include "data/SliderPackData.h"
#include "data/Table.h"

#include <benchmark/benchmark.h>

#include <array>

namespace
{

constexpr int numReads = 64;

std::array<double, numReads> makePositions()
{
    std::array<double, numReads> p {};

    for (int i = 0; i < numReads; ++i)
        p[(size_t) i] = (double) ((i * 37) % 101) / 100.0;

    return p;
}

float bareInterpolatedRead (const float* values, double x) noexcept
{
    if (! (x > 0.0))
        return values[0];

    const double index = x * 512.0;

    if (index >= 511.0)
        return values[511];

    const int i = (int) index;
    const float f = (float) (index - (double) i);
    return (1.0f - f) * values[i] + f * values[i + 1];
}

void tableLookupWithDisplayPost (benchmark::State& state)
{
    taiv::SampleLookupTable table;
    const auto positions = makePositions();

    for (auto _ : state)
        for (auto x : positions)
            benchmark::DoNotOptimize (table.getInterpolatedValue (x));

    state.SetItemsProcessed (state.iterations() * numReads);
}

void bareInterpolatedFloatArray (benchmark::State& state)
{
    float values[512];

    for (int i = 0; i < 512; ++i)
        values[i] = (float) i / 511.0f;

    const auto positions = makePositions();

    for (auto _ : state)
    {
        for (auto x : positions)
            benchmark::DoNotOptimize (bareInterpolatedRead (values, x));

        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * numReads);
}

void sliderPackGetValue (benchmark::State& state)
{
    taiv::SliderPackData pack;
    pack.setNumSliders (numReads);

    for (auto _ : state)
        for (int i = 0; i < numReads; ++i)
            benchmark::DoNotOptimize (pack.getValue (i));

    state.SetItemsProcessed (state.iterations() * numReads);
}

void plainArrayRead (benchmark::State& state)
{
    std::array<float, numReads> values {};
    values.fill (1.0f);

    for (auto _ : state)
    {
        for (int i = 0; i < numReads; ++i)
            benchmark::DoNotOptimize (values[(size_t) i]);

        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * numReads);
}

} // namespace

BENCHMARK (tableLookupWithDisplayPost);
BENCHMARK (bareInterpolatedFloatArray);
BENCHMARK (sliderPackGetValue);
BENCHMARK (plainArrayRead);
