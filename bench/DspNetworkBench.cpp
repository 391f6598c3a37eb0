// A DSP network of interpreted gain-like nodes processed the way the product's
// effect runs its compressor network: a chain root around a per-sample frame
// container, and the same nodes per block. Reports the realtime factor for
// stereo 48 kHz at 64 and 512 samples per block.

#include "tests/dsp_network/model/NetworkTestDoubles.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace scriptnode;
using namespace scriptnode::test;

constexpr double sampleRate = 48000.0;
constexpr int numGainNodes = 4;

struct BenchNetwork
{
    BenchNetwork (bool perSample, int blockSize)
    {
        juce::Array<juce::ValueTree> children;

        if (perSample)
        {
            auto frame = makeNode ("frame", "container.frame");

            for (int i = 0; i < numGainNodes; ++i)
                addChild (frame, makeNode ("gain" + juce::String (i), "core.gain"));

            children.add (frame);
        }
        else
        {
            for (int i = 0; i < numGainNodes; ++i)
                children.add (makeNode ("gain" + juce::String (i), "core.gain"));
        }

        juce::ValueTree state ("Processor");
        juce::ValueTree list ("Networks");
        list.addChild (makeNetwork ("bench", children), -1, nullptr);
        state.addChild (list, -1, nullptr);
        holder.restoreNetworks (state);

        auto* n = holder.getActiveNetwork();
        n->setNumChannels (2);
        n->prepareToPlay (sampleRate, blockSize);

        // Values that keep the signal from dying away over many blocks.
        for (int i = 0; i < numGainNodes; ++i)
            n->findNodeById ("gain" + juce::String (i))->getParameterFromIndex (0)->setValueSync (0.999);

        buffer.setSize (2, blockSize);

        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < blockSize; ++s)
                buffer.setSample (c, s, 0.5f);
    }

    void processBlock()
    {
        ProcessBlockData d { const_cast<float**> (buffer.getArrayOfWritePointers()), nullptr,
                             buffer.getNumSamples(), 0, 2 };
        holder.processActiveNetwork (d);
    }

    ScopedTestFactories factories;
    TestHolder holder { nullptr };
    juce::AudioBuffer<float> buffer;
};

void runNetwork (benchmark::State& state, bool perSample)
{
    const int blockSize = (int) state.range (0);
    BenchNetwork network (perSample, blockSize);

    // The gains still let the signal fade over a long run; as on the engine's
    // audio road, denormals flush to zero, or the timing would depend on how
    // many blocks a run takes.
    const juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        network.processBlock();
        benchmark::DoNotOptimize (network.buffer.getReadPointer (0));
    }

    // Seconds of audio per second of processing.
    state.counters["realtime"] = benchmark::Counter ((double) blockSize / sampleRate * (double) state.iterations(),
                                                     benchmark::Counter::kIsRate);
}

void DspNetworkPerSample (benchmark::State& state) { runNetwork (state, true); }
void DspNetworkPerBlock (benchmark::State& state) { runNetwork (state, false); }
} // namespace

BENCHMARK (DspNetworkPerSample)->Arg (64)->Arg (512);
BENCHMARK (DspNetworkPerBlock)->Arg (64)->Arg (512);
