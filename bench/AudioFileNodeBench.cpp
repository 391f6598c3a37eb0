// The audio-file players against a plain interpolated read loop, reported as
// ratios (node time / reference time; 1.0 = as fast):
// - "file_player" in MIDI mode, one voice playing a looped stereo sample at a
//   note's speed, against a loop that reads the same sample at the same speed
//   with linear interpolation and wraps the position;
// - "granulator" with all 128 grains running (short grains, dense, seven held
//   notes) against the same plain read done 128 times per frame.
// Stereo, 44.1 kHz, 512 samples per block.

#include "data/MultiChannelAudioBuffer.h"
#include "dsp_network/core/FilePlayerNode.h"
#include "dsp_network/core/GranulatorNode.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <memory>

namespace
{
using namespace scriptnode;
using FileNodeClock = std::chrono::steady_clock;

constexpr double fileNodeRate = 44100.0;
constexpr int fileNodeBlock = 512;
constexpr int fileNodeRepeats = 16;
constexpr int fileNodeSampleLength = 44100;

double fileNodeSeconds (FileNodeClock::duration d) { return std::chrono::duration<double> (d).count(); }

template <typename NodeWork, typename ReferenceWork>
void measureFileNodeRatio (benchmark::State& state, NodeWork&& node, ReferenceWork&& reference)
{
    const juce::ScopedNoDenormals noDenormals;
    double nodeTime = 0.0, referenceTime = 0.0;

    for (auto _ : state)
    {
        auto t0 = FileNodeClock::now();

        for (int i = 0; i < fileNodeRepeats; ++i)
            node();

        auto t1 = FileNodeClock::now();

        for (int i = 0; i < fileNodeRepeats; ++i)
            reference();

        auto t2 = FileNodeClock::now();
        nodeTime += fileNodeSeconds (t1 - t0);
        referenceTime += fileNodeSeconds (t2 - t1);
    }

    state.counters["ratio"] = nodeTime / referenceTime;
}

taiv::MultiChannelAudioBuffer::Ptr makeBenchFile()
{
    juce::AudioBuffer<float> b (2, fileNodeSampleLength);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < fileNodeSampleLength; ++i)
            b.setSample (c, i, (float) std::sin (0.01 * i * (c + 1)));

    taiv::MultiChannelAudioBuffer::Ptr f (new taiv::MultiChannelAudioBuffer());
    f->loadBuffer (b, fileNodeRate);
    return f;
}

void bindBenchFile (data::base& node, taiv::MultiChannelAudioBuffer& file)
{
    const snex::ExternalData d (&file);
    const taiv::ReadWriteSpinLock::ScopedWriteLock sl (file.getDataLock());
    node.attachExternalData (d, 0);
}

/** The reference: a stereo linear read at a fixed speed, wrapping at the end. */
struct PlainRead
{
    float process (const juce::AudioBuffer<float>& src, float* l, float* r, int n, double& pos, double step) const noexcept
    {
        const int len = src.getNumSamples();
        const float* a = src.getReadPointer (0);
        const float* b = src.getReadPointer (1);

        for (int i = 0; i < n; ++i)
        {
            const int k = (int) pos;
            const float f = (float) (pos - k);
            const int k1 = k + 1 < len ? k + 1 : 0;
            l[i] += a[k] + (a[k1] - a[k]) * f;
            r[i] += b[k] + (b[k1] - b[k]) * f;
            pos += step;

            if (pos >= len)
                pos -= len;
        }

        return l[0];
    }
};

void FilePlayerMidiVsPlainRead (benchmark::State& state)
{
    auto file = makeBenchFile();
    auto player = std::make_unique<core::file_player<1>>();
    player->prepare ({ fileNodeRate, fileNodeBlock, 2, nullptr });
    bindBenchFile (*player, *file);
    player->setPlaybackMode (2.0);
    taiv::TaivEvent on (taiv::TaivEvent::Type::NoteOn, 1, 67, 100);
    player->handleEvent (on);

    juce::AudioBuffer<float> a (2, fileNodeBlock), b (2, fileNodeBlock);
    a.clear();
    b.clear();
    float* ch[2] = { a.getWritePointer (0), a.getWritePointer (1) };
    ProcessBlockData d { ch, nullptr, fileNodeBlock, 0, 2 };

    const auto& src = file->getBuffer();
    const double step = std::pow (2.0, 7.0 / 12.0);
    double pos = 0.0;
    PlainRead plain;

    measureFileNodeRatio (
        state, [&] { player->process (d); },
        [&] { benchmark::DoNotOptimize (plain.process (src, b.getWritePointer (0), b.getWritePointer (1), fileNodeBlock, pos, step)); });
}

void Granulator128GrainsVsPlainRead (benchmark::State& state)
{
    auto file = makeBenchFile();
    auto grains = std::make_unique<core::granulator>();
    grains->setRandomSeed (3);
    grains->prepare ({ fileNodeRate, fileNodeBlock, 2, nullptr });
    bindBenchFile (*grains, *file);
    grains->setGrainSize (800.0);
    grains->setDensity (0.99);
    grains->setPosition (0.2);
    grains->setPitch (0.5);

    // Low notes at half pitch: every grain outlives 128 starts.
    for (int n = 0; n < 7; ++n)
    {
        taiv::TaivEvent on (taiv::TaivEvent::Type::NoteOn, 1, (uint8_t) (52 + n), 100);
        on.setEventId ((uint16_t) (n + 1));
        grains->handleEvent (on);
    }

    juce::AudioBuffer<float> a (2, fileNodeBlock), b (2, fileNodeBlock);
    a.clear();
    b.clear();
    float* ch[2] = { a.getWritePointer (0), a.getWritePointer (1) };
    ProcessBlockData d { ch, nullptr, fileNodeBlock, 0, 2 };

    // Until every grain runs: 800 ms grains start every 400 frames.
    for (int i = 0; i < 200 && grains->getNumActiveGrains() < core::granulator::NumGrains; ++i)
    {
        a.clear();
        grains->process (d);
    }

    const auto& src = file->getBuffer();
    std::array<double, core::granulator::NumGrains> positions {};

    for (size_t g = 0; g < positions.size(); ++g)
        positions[g] = (double) (g * 97);

    PlainRead plain;

    measureFileNodeRatio (
        state, [&] { grains->process (d); },
        [&]
        {
            for (auto& p : positions)
                benchmark::DoNotOptimize (plain.process (src, b.getWritePointer (0), b.getWritePointer (1), fileNodeBlock, p, 1.0));
        });

    state.counters["grains"] = grains->getNumActiveGrains();
}
} // namespace

BENCHMARK (FilePlayerMidiVsPlainRead);
BENCHMARK (Granulator128GrainsVsPlainRead);
