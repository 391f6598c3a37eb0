// What the rate, chunk and clone containers cost on top of the work they wrap,
// as ratios (targets: 1.1, 1.2 and 1.1):
// - "oversample4x" around one gain against juce::dsp::Oversampling with the
//   same stages and a plain gain loop, stereo 44.1 kHz, 64-sample blocks;
// - "fix32_block" on 512-sample blocks against the child on whole blocks;
// - 8 "Serial" clones against a chain of the same 8 chains.

#include "tests/dsp_network/model/NetworkTestDoubles.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <chrono>

namespace container_node_bench
{
using namespace scriptnode;
using namespace scriptnode::test;

// Measures container overhead by building two equivalent workloads, timing both with the same
// helper and dividing the times. The container side is described as a ValueTree, which Network
// restores, prepares and feeds with a test signal; the reference is a second Network or, for
// oversampling, JUCE's own class with a gain loop. Setup stays outside the timed rounds, and the
// result is the "ratio" counter, not the time the benchmark library reports.
constexpr double benchRate = 44100.0;

// One restored network with its own stereo buffer, ready to process once constructed.
struct Network
{
    Network (const juce::Array<juce::ValueTree>& children, int blockSize)
    {
        juce::ValueTree state ("Processor");
        juce::ValueTree list ("Networks");
        list.addChild (makeNetwork ("bench", children), -1, nullptr);
        state.addChild (list, -1, nullptr);
        holder.restoreNetworks (state);

        auto* n = holder.getActiveNetwork();
        // The channel count and block size have to match the buffer below, as processBlock passes
        // that buffer whole.
        n->setNumChannels (2);
        n->prepareToPlay (benchRate, blockSize);
        buffer.setSize (2, blockSize);

        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < blockSize; ++s)
                buffer.setSample (c, s, 0.25f * std::sin ((float) s * 0.05f));
    }

    void processBlock()
    {
        // The block points straight at buffer and nothing refills it between calls, so what one
        // call writes there is the next call's input.
        ProcessBlockData d { const_cast<float**> (buffer.getArrayOfWritePointers()), nullptr, buffer.getNumSamples(), 0, 2 };
        holder.processActiveNetwork (d);
    }

    // Declared before holder, so it is constructed first and destroyed after it.
    ScopedTestFactories factories;
    TestHolder holder { nullptr };
    juce::AudioBuffer<float> buffer;
};

template <typename F> double secondsPerRound (F&& f, int rounds)
{
    // Untimed warm-up of a tenth of the rounds: 20000 rounds are preceded by 2000 calls. Fewer
    // than 10 rounds get none.
    for (int i = 0; i < rounds / 10; ++i)
        f();

    const auto start = std::chrono::steady_clock::now();

    for (int i = 0; i < rounds; ++i)
        f();

    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() / rounds;
}

// The child takes its ID from the chain's, so chains with different IDs also hold gains with
// different IDs.
juce::ValueTree gainChain (const juce::String& id)
{
    auto c = makeNode (id, "container.chain");
    addChild (c, makeNode (id + "_gain", "core.gain"));
    return c;
}

void OversampleAgainstJuceOversampling (benchmark::State& state)
{
    constexpr int blockSize = 64;
    auto os = makeNode ("os", "container.oversample4x");
    addChild (os, makeNode ("g", "core.gain"));
    Network network ({ os }, blockSize);

    // The second argument is an exponent: 2 stages give 2^2 = 4 times the rate, so a 64-sample
    // block is processed as 256 samples.
    juce::dsp::Oversampling<float> plain (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false, false);
    plain.initProcessing (blockSize);
    // Copied before any round has run, so both sides start from the same signal.
    juce::AudioBuffer<float> b (network.buffer);

    for (auto _ : state)
    {
        const auto node = secondsPerRound ([&] { network.processBlock(); }, 20000);
        const auto alone = secondsPerRound ([&]
        {
            juce::dsp::AudioBlock<float> block (b);
            auto up = plain.processSamplesUp (block);

            // A factor of 1 leaves the signal as it is but still costs one pass over the upsampled
            // block.
            for (size_t c = 0; c < up.getNumChannels(); ++c)
                juce::FloatVectorOperations::multiply (up.getChannelPointer (c), 1.0f, (int) up.getNumSamples());

            plain.processSamplesDown (block);
        }, 20000);

        // 11 µs against 10 µs gives 1.1, which means 10% overhead.
        state.counters["ratio"] = node / alone;
    }
}

// The two networks differ only in the container around the same gain, so the ratio is the price of
// splitting the block.
void FixedBlockAgainstWholeBlocks (benchmark::State& state)
{
    constexpr int blockSize = 512;
    auto fb = makeNode ("fb", "container.fix32_block");
    addChild (fb, makeNode ("g", "core.gain"));
    Network chunked ({ fb }, blockSize);
    Network whole ({ makeNode ("g", "core.gain") }, blockSize);

    for (auto _ : state)
    {
        const auto a = secondsPerRound ([&] { chunked.processBlock(); }, 20000);
        const auto b = secondsPerRound ([&] { whole.processBlock(); }, 20000);
        state.counters["ratio"] = a / b;
    }
}

void SerialClonesAgainstAChain (benchmark::State& state)
{
    constexpr int blockSize = 256;
    juce::Array<juce::ValueTree> chains;

    for (int i = 0; i < 8; ++i)
        chains.add (gainChain ("c" + juce::String (i)));

    auto cl = makeNode ("cl", "container.clone");
    auto chain = makeNode ("ch", "container.chain");

    for (auto& c : chains)
    {
        // A ValueTree can have just one parent, so the clone container and the chain each need
        // their own copy.
        addChild (cl, c.createCopy());
        addChild (chain, c.createCopy());
    }

    auto params = cl.getOrCreateChildWithName (NetworkTreeIds::Parameters, nullptr);

    // Sets all eight children active and leaves the signal unsplit, to match the plain chain that
    // runs them one after another. This comes before the Network is made, because its constructor
    // restores and prepares the tree.
    for (auto [id, v] : { std::pair<const char*, double> { "NumClones", 8.0 }, { "SplitSignal", 0.0 } })
    {
        juce::ValueTree p (NetworkTreeIds::Parameter);
        p.setProperty (NetworkTreeIds::ID, id, nullptr);
        p.setProperty (NetworkTreeIds::Value, v, nullptr);
        params.addChild (p, -1, nullptr);
    }

    Network clones ({ cl }, blockSize);
    Network plain ({ chain }, blockSize);

    for (auto _ : state)
    {
        const auto a = secondsPerRound ([&] { clones.processBlock(); }, 20000);
        const auto b = secondsPerRound ([&] { plain.processBlock(); }, 20000);
        state.counters["ratio"] = a / b;
    }
}
} // namespace container_node_bench

// One iteration is enough, since each benchmark runs its thousands of rounds itself; more would
// repeat them and overwrite the ratio.
BENCHMARK (container_node_bench::OversampleAgainstJuceOversampling)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (container_node_bench::FixedBlockAgainstWholeBlocks)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (container_node_bench::SerialClonesAgainstAChain)->Iterations (1)->Unit (benchmark::kMillisecond);
