// "control.smoothed_parameter" stepped once per sample inside a frame container
// against juce::SmoothedValue stepped in a plain loop, as a ratio (node time /
// reference time; 1.0 = as fast). Both ramp linearly over 10 ms towards a target
// that changes every block, so every sample is a smoothing step. Mono, 44.1 kHz,
// 512 samples per block.

#include "controller/MainController.h"
#include "dsp_network/DspNetwork.h"
#include "tests/dsp_network/model/NetworkTestDoubles.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace smoothed_parameter_bench
{
using namespace scriptnode;
using namespace scriptnode::test;
using Clock = std::chrono::steady_clock;

constexpr int blockSize = 512;
constexpr int repeats = 32;

void SmoothedParameterPerSampleVsSmoothedValue (benchmark::State& state)
{
    taiv::MainController mc;
    TestHolder holder (&mc);

    // The container hands its children one sample at a time, which is what makes the smoother step
    // per sample and not once per block.
    auto frame = makeNode ("frame", "container.frame1_block");
    addChild (frame, makeNode ("smoother", "control.smoothed_parameter"));

    // The tree restoreNetworks reads: "Processor", then "Networks", then the network with the
    // frame container and the smoother inside.
    juce::ValueTree s ("Processor");
    juce::ValueTree list ("Networks");
    list.addChild (makeNetwork ("bench", { frame }), -1, nullptr);
    s.addChild (list, -1, nullptr);
    holder.restoreNetworks (s);

    auto* net = holder.getActiveNetwork();
    // The channel count is set before prepareToPlay, so the network is prepared for the mono
    // blocks it gets.
    net->setNumChannels (1);
    net->prepareToPlay (44100.0, blockSize);

    auto* node = net->findNodeById ("smoother");
    // In milliseconds, to match the 0.01 seconds of the reference below; a change to one needs the
    // same change to the other.
    node->getParameterFromName ("SmoothingTime")->setValueSync (10.0);
    auto value = node->getParameterFromName ("Value")->getDynamicParameter();

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> reference;
    // 10 ms at 44.1 kHz are 441 steps, so a ramp ends within its block of 512 samples and each new
    // target starts from a settled value.
    reference.reset (44100.0, 0.01);

    juce::AudioBuffer<float> buffer (1, blockSize);
    buffer.clear();
    float target = 0.0f;
    double nodeTime = 0.0, referenceTime = 0.0;

    for (auto _ : state)
    {
        auto t0 = Clock::now();

        for (int i = 0; i < repeats; ++i)
        {
            // Flips between 1 and 0. The 32 flips of this loop are an even number, so target is 0
            // again at its end and the reference loop gets the same sequence, 1 first.
            target = target > 0.5f ? 0.0f : 1.0f;
            value->call (target);
            ProcessBlockData d { const_cast<float**> (buffer.getArrayOfWritePointers()), nullptr, blockSize, 0, 1 };
            net->process (d);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        auto t1 = Clock::now();

        for (int i = 0; i < repeats; ++i)
        {
            target = target > 0.5f ? 0.0f : 1.0f;
            reference.setTargetValue (target);
            auto* out = buffer.getWritePointer (0);

            for (int k = 0; k < blockSize; ++k)
                out[k] = reference.getNextValue();

            // Keeps the compiler from dropping the loop whose output nothing else reads.
            benchmark::DoNotOptimize (out);
        }

        auto t2 = Clock::now();
        nodeTime += std::chrono::duration<double> (t1 - t0).count();
        referenceTime += std::chrono::duration<double> (t2 - t1).count();
    }

    // Both sides ran the same number of blocks, so the totals can be divided without scaling to a
    // block.
    state.counters["ratio"] = nodeTime / referenceTime;
}

BENCHMARK (SmoothedParameterPerSampleVsSmoothedValue)->Unit (benchmark::kMicrosecond);
} // namespace smoothed_parameter_bench
