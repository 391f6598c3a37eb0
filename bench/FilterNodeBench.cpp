// "filters.svf" as the product runs it: a high-pass on stereo material, through
// the node's block path and through its per-sample frame path (the way a stereo
// frame container calls it), each beside JUCE's TPT state-variable filter on the
// same material. The realtime counter is seconds of 48 kHz audio per second; the
// ratio to the JUCE runs of the same path is the node's cost. Also the cost of
// one parameter change of a 256-voice node outside a voice (all filters).
// Then the crossover, ladder, Moog and EQ nodes on the same stereo material,
// each beside the JUCE processor of its kind (LinkwitzRileyFilter, LadderFilter
// in LPF24, StateVariableTPTFilter); the summary prints node time / JUCE time.

#include "dsp_network/InterpretedNode.h"
#include "dsp_network/filters/FilterNodes.h"
#include "tests/dsp_network/model/NetworkTestDoubles.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <juce_dsp/juce_dsp.h>

namespace
{
using namespace scriptnode;
using namespace scriptnode::test;

constexpr double filterSampleRate = 48000.0;
// Shared by the nodes and the JUCE filters, so that both sides of a comparison run at the same
// frequency.
constexpr double cutoff = 120.0;

// The fixed seed makes every call with the same buffer size produce the same samples, so node and
// JUCE filter start from equal material. The noise stays within 0.05 either side of a sine of
// amplitude 0.5. Both channels draw from one generator in turn, so their noise differs.
void fillMaterial (juce::AudioBuffer<float>& b)
{
    juce::Random rng (17);

    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, 0.5f * std::sin (0.01f * (float) i + (float) c) + 0.1f * (rng.nextFloat() - 0.5f));
}

// Call it after the timing loop, when state.iterations() holds the full count. The library divides
// a rate counter by the measured time: 1000 iterations of 512 samples are 10.67 s of audio, and if
// they took 0.01 s the counter shows about 1067.
void setRealtime (benchmark::State& state, int blockSize)
{
    state.counters["realtime"] = benchmark::Counter ((double) blockSize / filterSampleRate * (double) state.iterations(),
                                                     benchmark::Counter::kIsRate);
}

/** The node as the root of a network in a test holder. */
struct SvfNode
{
    // Serves the other filter nodes too, through path and mode. Only Mode and Frequency are set;
    // every other parameter keeps the node's default. Both are set before prepareToPlay, and the
    // buffer is filled last, at the prepared block size.
    SvfNode (int blockSize, bool polyphonic, const char* path = "filters.svf", double mode = 1.0)
    {
        holder.poly = polyphonic;
        juce::ValueTree state ("Processor");
        juce::ValueTree list ("Networks");
        auto net = makeNetwork ("bench", {}, path);
        net.setProperty ("AllowPolyphonic", polyphonic, nullptr);
        list.addChild (net, -1, nullptr);
        state.addChild (list, -1, nullptr);
        holder.restoreNetworks (state);

        network = holder.getActiveNetwork();
        // The frame path and the object pointer are reached through InterpretedNode. Any other
        // root type would give null here and fail on the next line, so path must name an
        // interpreted node with "Mode" and "Frequency" parameters.
        node = dynamic_cast<InterpretedNode*> (network->getRootNode());
        node->getParameterFromName ("Mode")->setValueSync (mode);
        node->getParameterFromName ("Frequency")->setValueSync (cutoff);

        network->setNumChannels (2);
        network->prepareToPlay (filterSampleRate, blockSize);

        buffer.setSize (2, blockSize);
        fillMaterial (buffer);
    }

    TestHolder holder { nullptr };
    // Raw pointers into the network restored by holder, which is declared first and so outlives
    // them.
    DspNetwork* network = nullptr;
    InterpretedNode* node = nullptr;
    juce::AudioBuffer<float> buffer;
};

void SvfNodeBlock (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    SvfNode n (blockSize, false);
    ProcessBlockData d { const_cast<float**> (n.buffer.getArrayOfWritePointers()), nullptr, blockSize, 0, 2 };

    for (auto _ : state)
    {
        // Works in place, so each iteration filters the previous iteration's output; the JUCE
        // counterpart does the same.
        n.node->process (d);
        benchmark::DoNotOptimize (n.buffer.getReadPointer (0));
    }

    setRealtime (state, blockSize);
}

void SvfNodeFrame (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    SvfNode n (blockSize, false);
    auto* l = n.buffer.getWritePointer (0);
    auto* r = n.buffer.getWritePointer (1);

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            // Gathers one sample per channel, filters the pair and scatters it back. This copying
            // is part of the measured time; the JUCE run has no such step, as its filter takes one
            // channel's sample at a time.
            float frame[2] = { l[i], r[i] };
            n.node->processStereoFrame (frame);
            l[i] = frame[0];
            r[i] = frame[1];
        }

        benchmark::DoNotOptimize (l);
    }

    setRealtime (state, blockSize);
}

struct JuceSvf
{
    explicit JuceSvf (int blockSize)
    {
        filter.setType (juce::dsp::StateVariableTPTFilterType::highpass);
        filter.setCutoffFrequency ((float) cutoff);
        // prepare recalculates the coefficients for the 48 kHz rate, so the cutoff may be set
        // before it.
        filter.prepare ({ filterSampleRate, (juce::uint32) blockSize, 2 });
        buffer.setSize (2, blockSize);
        fillMaterial (buffer);
    }

    juce::dsp::StateVariableTPTFilter<float> filter;
    juce::AudioBuffer<float> buffer;
};

void JuceSvfBlock (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    JuceSvf j (blockSize);
    // A view onto j.buffer, made once outside the loop; resizing the buffer would invalidate it.
    juce::dsp::AudioBlock<float> block (j.buffer);

    for (auto _ : state)
    {
        j.filter.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (j.buffer.getReadPointer (0));
    }

    setRealtime (state, blockSize);
}

void JuceSvfFrame (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    JuceSvf j (blockSize);
    auto* l = j.buffer.getWritePointer (0);
    auto* r = j.buffer.getWritePointer (1);

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            l[i] = j.filter.processSample (0, l[i]);
            r[i] = j.filter.processSample (1, r[i]);
        }

        // JUCE's block processing clears tiny state values itself, but processSample does not.
        // Once per block gives the frame path the same protection from denormals.
        j.filter.snapToZero();
        benchmark::DoNotOptimize (l);
    }

    setRealtime (state, blockSize);
}

void SvfPolySetterOutsideAVoice (benchmark::State& state)
{
    SvfNode n (512, true);
    // The cast is unchecked: it holds only because the node was created from the default path
    // "filters.svf" with polyphonic set to true. Another path or flag would need another type
    // here.
    auto* obj = static_cast<filters::svf_poly*> (n.node->getObjectPtr());
    double f = 100.0;

    for (auto _ : state)
    {
        obj->setFrequency (f);
        // Steps through 100, 101, ... 10000 and starts again at 100. Each call thus brings a value
        // different from the last, so a setter that ignores unchanged values could not skip the
        // work.
        f = f < 10000.0 ? f + 1.0 : 100.0;
    }
}
//==============================================================================
/** A node and the JUCE processor it is measured against, on the same material. */
struct NodeAgainstJuce
{
    const char* name;
    const char* path;
    double mode;
    // Builds and prepares the JUCE filter for a block size and returns a callable that filters one
    // block. The two stages keep construction out of the timed loop.
    std::function<std::function<void (juce::dsp::AudioBlock<float>&)> (int blockSize)> makeJuce;
};

std::function<void (juce::dsp::AudioBlock<float>&)> juceLinkwitzRiley (int blockSize)
{
    // The filter is held by a shared pointer because std::function needs a copyable callable. The
    // returned lambda keeps it alive, and copies of the lambda share one filter and its state.
    auto f = std::make_shared<juce::dsp::LinkwitzRileyFilter<float>>();
    f->prepare ({ filterSampleRate, (juce::uint32) blockSize, 2 });
    f->setCutoffFrequency ((float) cutoff);
    f->setType (juce::dsp::LinkwitzRileyFilterType::lowpass);
    return [f] (juce::dsp::AudioBlock<float>& b) { f->process (juce::dsp::ProcessContextReplacing<float> (b)); };
}

std::function<void (juce::dsp::AudioBlock<float>&)> juceLadder (int blockSize)
{
    auto f = std::make_shared<juce::dsp::LadderFilter<float>>();
    f->prepare ({ filterSampleRate, (juce::uint32) blockSize, 2 });
    f->setMode (juce::dsp::LadderFilterMode::LPF24);
    f->setCutoffFrequencyHz ((float) cutoff);
    // Set on the JUCE side only; SvfNode leaves a node's resonance at its default. LadderFilter
    // smooths changes of cutoff and resonance, so the first blocks after this still ramp.
    f->setResonance (0.3f);
    return [f] (juce::dsp::AudioBlock<float>& b) { f->process (juce::dsp::ProcessContextReplacing<float> (b)); };
}

std::function<void (juce::dsp::AudioBlock<float>&)> juceStateVariable (int blockSize)
{
    auto f = std::make_shared<juce::dsp::StateVariableTPTFilter<float>>();
    f->prepare ({ filterSampleRate, (juce::uint32) blockSize, 2 });
    f->setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    f->setCutoffFrequency ((float) cutoff);
    return [f] (juce::dsp::AudioBlock<float>& b) { f->process (juce::dsp::ProcessContextReplacing<float> (b)); };
}

// A row's position is its index: the benchmark arguments 0 to 3 select it, and the summary matches
// ratios[i] to row i. A new row is picked up by the summary by itself, but the two ArgsProduct
// lists below must be extended for it.
const NodeAgainstJuce nodesAgainstJuce[] = {
    { "linkwitzriley", "filters.linkwitzriley", 0.0, juceLinkwitzRiley },
    { "ladder", "filters.ladder", 0.0, juceLadder },
    { "moog", "filters.moog", 2.0, juceLadder },
    { "svf_eq", "filters.svf_eq", 0.0, juceStateVariable },
};

void FilterNodeOfKind (benchmark::State& state)
{
    // The first argument is the table row, the second the block size. The row is not
    // range-checked, so the registered arguments must stay within the table.
    const auto& kind = nodesAgainstJuce[state.range (0)];
    const auto blockSize = (int) state.range (1);
    SvfNode n (blockSize, false, kind.path, kind.mode);
    ProcessBlockData d { const_cast<float**> (n.buffer.getArrayOfWritePointers()), nullptr, blockSize, 0, 2 };

    for (auto _ : state)
    {
        n.node->process (d);
        benchmark::DoNotOptimize (n.buffer.getReadPointer (0));
    }

    state.SetLabel (kind.name);
    setRealtime (state, blockSize);
}

void JuceFilterOfKind (benchmark::State& state)
{
    const auto& kind = nodesAgainstJuce[state.range (0)];
    const auto blockSize = (int) state.range (1);
    juce::AudioBuffer<float> buffer (2, blockSize);
    fillMaterial (buffer);
    juce::dsp::AudioBlock<float> block (buffer);
    // Creates a fresh filter for each benchmark run, so no state carries over from another block
    // size.
    auto run = kind.makeJuce (blockSize);

    for (auto _ : state)
    {
        run (block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetLabel (kind.name);
    setRealtime (state, blockSize);
}

/** Seconds per block of a callable, over enough blocks to be steady. */
template <typename F> double secondsPerBlock (F&& f)
{
    constexpr int rounds = 4000;

    // 500 untimed calls first, so that caches are warm and start-up ramps are over before the
    // clock starts. The 4000 timed calls are then averaged: 0.02 s in total gives 5 microseconds
    // per block.
    for (int i = 0; i < 500; ++i)
        f();

    const auto start = std::chrono::steady_clock::now();

    for (int i = 0; i < rounds; ++i)
        f();

    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() / rounds;
}

void FilterNodesAgainstJuceSummary (benchmark::State& state)
{
    constexpr int blockSize = 512;
    std::vector<double> ratios;

    for (auto _ : state)
    {
        // Keeps only the last iteration's ratios, so that the entries stay aligned with the table
        // however often the loop runs.
        ratios.clear();

        for (const auto& kind : nodesAgainstJuce)
        {
            SvfNode n (blockSize, false, kind.path, kind.mode);
            ProcessBlockData d { const_cast<float**> (n.buffer.getArrayOfWritePointers()), nullptr, blockSize, 0, 2 };
            // The node is timed to the end before the JUCE filter is built, each on its own copy
            // of the same material. A ratio of 1.5 means the node takes half as much time again as
            // JUCE.
            const auto node = secondsPerBlock ([&] { n.node->process (d); });

            juce::AudioBuffer<float> buffer (2, blockSize);
            fillMaterial (buffer);
            juce::dsp::AudioBlock<float> block (buffer);
            auto run = kind.makeJuce (blockSize);
            const auto juceTime = secondsPerBlock ([&] { run (block); });

            ratios.push_back (node / juceTime);
        }
    }

    std::printf ("\nstereo, %d-sample blocks at 48 kHz: node time / JUCE time\n", blockSize);

    for (size_t i = 0; i < ratios.size(); ++i)
    {
        // Gives one counter per row, such as "moog/juce". The printed table pads names to 14
        // characters, enough for "linkwitzriley" with its 13.
        state.counters[std::string (nodesAgainstJuce[i].name) + "/juce"] = ratios[i];
        std::printf ("  %-14s %.2f\n", nodesAgainstJuce[i].name, ratios[i]);
    }

    std::printf ("\n");
}
} // namespace

// Node and JUCE benchmarks are registered with the same block sizes, so that their "realtime"
// counters can be compared row by row.
BENCHMARK (SvfNodeBlock)->Arg (64)->Arg (512);
BENCHMARK (JuceSvfBlock)->Arg (64)->Arg (512);
BENCHMARK (SvfNodeFrame)->Arg (64)->Arg (512);
BENCHMARK (JuceSvfFrame)->Arg (64)->Arg (512);
BENCHMARK (SvfPolySetterOutsideAVoice);
BENCHMARK (FilterNodeOfKind)->ArgsProduct ({ { 0, 1, 2, 3 }, { 64, 512 } });
BENCHMARK (JuceFilterOfKind)->ArgsProduct ({ { 0, 1, 2, 3 }, { 64, 512 } });
// One iteration is enough, since secondsPerBlock does its own repeating. The reported time
// includes building the nodes and filters and the warm-up; the results are the ratios.
BENCHMARK (FilterNodesAgainstJuceSummary)->Iterations (1)->Unit (benchmark::kMillisecond);
