// The modulation plotter's refresh (peak of every column of its 65536-sample
// copy plus the path) against a plain peak scan of the same columns (target:
// at most 2 times). Both run on the message thread at the display's rate.

#include "widgets/data_editors/RingBufferComponentBase.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{

constexpr int plotterWidth = 260;

taiv::SimpleRingBuffer::Ptr makeFilledPlotterBuffer()
{
    taiv::SimpleRingBuffer::Ptr rb (new taiv::SimpleRingBuffer());
    rb->setPropertyObject (new taiv::ModPlotterPropertyObject());

    juce::AudioBuffer<float> block (1, rb->getBufferLength());

    for (int i = 0; i < block.getNumSamples(); ++i)
        block.setSample (0, i, std::sin ((float) i * 0.001f));

    rb->write (block.getArrayOfReadPointers(), 1, block.getNumSamples());
    rb->getUpdater().sendEvent (taiv::ComplexDataUIUpdaterBase::EventType::ContentEdit, 0, juce::sendNotificationSync,
                                true);
    return rb;
}

void modPlotterRefresh (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto rb = makeFilledPlotterBuffer();
    taiv::ModPlotter plotter;
    plotter.setSize (plotterWidth, 84);
    plotter.setComplexDataUIBase (rb.get());

    for (auto _ : state)
    {
        plotter.refresh();
        benchmark::DoNotOptimize (plotter.getPath().getBounds());
    }
}

void plainPeakScan (benchmark::State& state)
{
    auto rb = makeFilledPlotterBuffer();
    const auto& b = rb->getReadBuffer();
    const int columns = plotterWidth - 4;
    const int samplesPerColumn = 65536 / columns;
    float peaks[plotterWidth] = {};

    for (auto _ : state)
    {
        const float* data = b.getReadPointer (0);

        for (int x = 0; x < columns; ++x)
        {
            const auto r = juce::FloatVectorOperations::findMinAndMax (data + x * samplesPerColumn, samplesPerColumn);
            peaks[x] = juce::jmax (std::abs (r.getStart()), std::abs (r.getEnd()));
        }

        benchmark::DoNotOptimize (peaks);
    }
}

} // namespace

BENCHMARK (modPlotterRefresh);
BENCHMARK (plainPeakScan);
