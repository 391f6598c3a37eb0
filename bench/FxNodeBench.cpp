// The heaviest "fx" and "analyse" nodes in a network against the same work as
// plain code, at 512-sample stereo blocks and 44.1 kHz, as realtime factors:
// reverb node / juce::Reverb alone (target 1.05), oscilloscope node / no node
// (1.2), bitcrush and sampleandhold nodes / plain loops (1.1). The ratios of
// the paired counters are the figures.

#include "dsp_network/analyse/AnalyseNodes.h"
#include "dsp_network/fx/FxNodes.h"
#include "tests/dsp_network/model/NetworkTestDoubles.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
using namespace scriptnode;
using namespace scriptnode::test;

constexpr double fxSampleRate = 44100.0;
// One block lasts 512 / 44100 s, about 11.6 ms of audio.
constexpr int blockSize = 512;

void fillSignal (juce::AudioBuffer<float>& b)
{
    // The fixed seed gives a node and its plain counterpart the same noise between -1 and 1.
    juce::Random r (3);

    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, r.nextFloat() * 2.0f - 1.0f);
}

void setRealtime (benchmark::State& state)
{
    // Audio seconds processed over time taken: 1000 iterations hold 11.6 s of audio, so finishing
    // in 0.1 s reads 116. Higher is faster, so a node's relative cost is the plain run's figure
    // divided by the node's.
    state.counters["realtime"] = benchmark::Counter ((double) blockSize / fxSampleRate * (double) state.iterations(),
                                                     benchmark::Counter::kIsRate);
}

/** One node as the root of a prepared stereo network, processed in blocks. */
struct SingleNodeNetwork
{
    explicit SingleNodeNetwork (const juce::String& path)
    {
        juce::ValueTree net (ids::Network);
        net.setProperty (ids::ID, "bench", nullptr);
        net.addChild (makeNode ("node", path), -1, nullptr);

        juce::ValueTree state ("Processor");
        juce::ValueTree list ("Networks");
        list.addChild (net, -1, nullptr);
        state.addChild (list, -1, nullptr);
        holder.restoreNetworks (state);

        // The network and its root can be fetched only once restoreNetworks() has built them from
        // the tree.
        network = holder.getActiveNetwork();
        root = network->getRootNode();
        source.setSize (2, blockSize);
        fillSignal (source);
        // This also sizes buffer, which run() copies into without resizing.
        buffer.makeCopyOf (source);
    }

    // The name has to be a parameter of the root node, as the lookup result is used at once.
    void setParameter (const char* name, double v) { root->getParameterFromName (name)->setValueSync (v); }

    // Belongs after the parameter calls and before run(), whose blocks have this same channel
    // count and size.
    void prepare()
    {
        network->setNumChannels (2);
        network->prepareToPlay (fxSampleRate, (double) blockSize);
    }

    void run (benchmark::State& state)
    {
        for (auto _ : state)
        {
            // The network writes into buffer, so without a fresh copy each block would be fed the
            // previous block's output. The copy is timed, which is why runPlain() makes it too.
            buffer.copyFrom (0, 0, source, 0, 0, blockSize);
            buffer.copyFrom (1, 0, source, 1, 0, blockSize);
            ProcessBlockData d { const_cast<float**> (buffer.getArrayOfWritePointers()), nullptr, blockSize, 0, 2 };
            network->process (d);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        setRealtime (state);
    }

    TestHolder holder { nullptr };
    DspNetwork* network = nullptr;
    NodeBase* root = nullptr;
    juce::AudioBuffer<float> buffer, source;
};

/** The copy of the input every block, as the node runs do. */
template <typename F> void runPlain (benchmark::State& state, F&& perBlock)
{
    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);
    fillSignal (source);

    for (auto _ : state)
    {
        buffer.copyFrom (0, 0, source, 0, 0, blockSize);
        buffer.copyFrom (1, 0, source, 1, 0, blockSize);
        perBlock (buffer.getWritePointer (0), buffer.getWritePointer (1));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    setRealtime (state);
}

void ReverbNode (benchmark::State& state)
{
    SingleNodeNetwork n ("fx.reverb");
    n.prepare();
    n.run (state);
}

void JuceReverbAlone (benchmark::State& state)
{
    juce::Reverb r;
    // This is a copy, so the change takes effect only through setParameters(); a dry level of 0
    // leaves just the wet signal.
    auto p = r.getParameters();
    p.dryLevel = 0.0f;
    r.setParameters (p);
    r.setSampleRate (fxSampleRate);
    runPlain (state, [&] (float* l, float* rr) { r.processStereo (l, rr, blockSize); });
}

void OscilloscopeNode (benchmark::State& state)
{
    // The note sync's update polls on a message-thread timer.
    const juce::ScopedJuceInitialiser_GUI runtime;
    // Declared after the runtime, so the network is destroyed while JUCE is still initialised.
    SingleNodeNetwork n ("analyse.oscilloscope");
    n.prepare();
    n.run (state);
}

void NoNode (benchmark::State& state)
{
    // The empty callback leaves the cost of the input copy, so the ratio shows what the
    // oscilloscope node adds to it.
    runPlain (state, [] (float*, float*) {});
}

void BitcrushNode (benchmark::State& state)
{
    SingleNodeNetwork n ("fx.bitcrush");
    // Has to match the exponent 6 in the plain loop.
    n.setParameter ("BitDepth", 6.0);
    n.setParameter ("Mode", 1.0);
    n.prepare();
    n.run (state);
}

void PlainBitcrushLoop (benchmark::State& state)
{
    runPlain (state, [] (float* l, float* r)
    {
        for (auto* x : { l, r })
        {
            // With e = 64, both signs round towards zero: 0.3 gives floor (19.2) / 64 = 0.296875
            // and -0.3 gives ceil (-19.2) / 64 = -0.296875.
            const float e = std::pow (2.0f, 6.0f), inv = 1.0f / e;

            for (int i = 0; i < blockSize; ++i)
                x[i] = (x[i] > 0.0f ? std::floor (e * x[i]) : std::ceil (e * x[i])) * inv;
        }
    });
}

void SampleAndHoldNode (benchmark::State& state)
{
    SingleNodeNetwork n ("fx.sampleandhold");
    n.setParameter ("Counter", 7.0);
    n.prepare();
    n.run (state);
}

void PlainSampleAndHoldLoop (benchmark::State& state)
{
    // Kept outside the callback so that a hold carries on from one block to the next.
    int counter = 0;
    float held[2] = {};

    runPlain (state, [&] (float* l, float* r)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            if (counter != 0)
            {
                l[i] = held[0];
                r[i] = held[1];
                --counter;
            }
            else
            {
                held[0] = l[i];
                held[1] = r[i];
                // The sample just taken is repeated seven times, a period of 8: samples 0, 8, 16
                // and so on are taken, and 64 periods fill a block exactly.
                counter = 7;
            }
        }
    });
}
} // namespace

BENCHMARK (ReverbNode);
BENCHMARK (JuceReverbAlone);
BENCHMARK (OscilloscopeNode);
BENCHMARK (NoNode);
BENCHMARK (BitcrushNode);
BENCHMARK (PlainBitcrushLoop);
BENCHMARK (SampleAndHoldNode);
BENCHMARK (PlainSampleAndHoldLoop);
