// The routing nodes against the plainest code that does the same work, as
// ratios (node time / reference time; 1.0 = as fast):
// - a global send and receive pair (two networks on one controller) against
//   copying the block aside and adding it into another;
// - "matrix" with its identity routing and with both inputs summed into the
//   right channel, against an identity copy of the block;
// - a local send and receive pair (send first, "Feedback" 1) against the same
//   copy aside and add;
// - "ms_encode" against a plain loop of the two sums;
// - "matrix" summing both inputs into the right channel against a plain loop
//   of that sum (the copy above is no fair reference for a mix).
// Stereo, 44.1 kHz, 512 samples per block.

#include "controller/MainController.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/routing/LocalRouting.h"
#include "dsp_network/routing/RoutingNodes.h"
#include "tests/dsp_network/model/NetworkTestDoubles.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace routing_bench
{
using namespace scriptnode;
using Clock = std::chrono::steady_clock;

constexpr int blockSize = 512;
// With 64 calls between two clock readings, the cost of reading the clock is small beside the
// work. Both loops of measureRatio use the same count, so it cancels out of the ratio.
constexpr int repeats = 64;

double seconds (Clock::duration d) { return std::chrono::duration<double> (d).count(); }

// The tree nests Network, Node, Properties and one Property, whose Value is the slot name. The
// network's ID is the factory path, so the send and the receive network get different IDs while
// naming the same slot.
juce::ValueTree networkWith (const juce::String& path, const juce::String& slot)
{
    juce::ValueTree property ("Property");
    property.setProperty ("ID", "Connection", nullptr);
    property.setProperty ("Value", slot, nullptr);
    juce::ValueTree properties ("Properties");
    properties.appendChild (property, nullptr);

    juce::ValueTree node ("Node");
    node.setProperty ("ID", "node", nullptr);
    node.setProperty ("FactoryPath", path, nullptr);
    node.appendChild (properties, nullptr);

    juce::ValueTree net ("Network");
    net.setProperty ("ID", path, nullptr);
    net.appendChild (node, nullptr);
    return net;
}

/** The network as a module's state would give it to its holder. */
DspNetwork* addNetwork (DspNetwork::Holder& holder, const juce::ValueTree& net)
{
    juce::ValueTree state ("Processor");
    juce::ValueTree list ("Networks");
    // A ValueTree handle shares its data, and a tree has one parent at a time, so net must arrive
    // without a parent, as networkWith returns it. The const reference does not keep it from being
    // attached here.
    list.addChild (net, -1, nullptr);
    state.addChild (list, -1, nullptr);
    holder.restoreNetworks (state);
    return holder.getActiveNetwork();
}

// A view, not a copy: process() gets the samples of b itself, so b must outlive the returned data
// and keep its size. The const_cast drops the constness of the pointers in the channel array.
ProcessBlockData blockOf (juce::AudioBuffer<float>& b)
{
    return { const_cast<float**> (b.getArrayOfWritePointers()), nullptr, b.getNumSamples(), 0, b.getNumChannels() };
}

// Each iteration times a batch of node calls and then a batch of reference calls, so load on the
// machine tends to fall on both alike. The benchmark's own time covers the two batches together;
// only the "ratio" counter compares them.
template <typename NodeWork, typename ReferenceWork>
void measureRatio (benchmark::State& state, NodeWork&& node, ReferenceWork&& reference)
{
    // Covers both sides. Blocks are processed in place over and over, and some fade: two passes of
    // the mid/side reference halve each sample, so a peak of 0.25 would reach the denormal range
    // after about 250 calls and could slow the loop.
    const juce::ScopedNoDenormals noDenormals;
    double nodeTime = 0.0, referenceTime = 0.0;

    for (auto _ : state)
    {
        auto t0 = Clock::now();

        for (int i = 0; i < repeats; ++i)
            node();

        // One reading ends the node's batch and starts the reference's, so nothing falls between
        // the two.
        auto t1 = Clock::now();

        for (int i = 0; i < repeats; ++i)
            reference();

        auto t2 = Clock::now();
        nodeTime += seconds (t1 - t0);
        referenceTime += seconds (t2 - t1);
    }

    state.counters["ratio"] = nodeTime / referenceTime;
}

// The fixed seed gives every call the same samples, so node and reference start from equal data.
// Values lie between -0.25 and 0.25: a draw of 0.5 becomes 0.5 * 0.5 - 0.25 = 0.
juce::AudioBuffer<float> noiseBlock()
{
    juce::AudioBuffer<float> b (2, blockSize);
    juce::Random r (7);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            b.setSample (c, i, r.nextFloat() * 0.5f - 0.25f);

    return b;
}

void GlobalSendReceiveVsCopyAndAdd (benchmark::State& state)
{
    taiv::MainController mc;
    // Both holders must take the same controller, since the slot "bus" pairs the two networks
    // through it.
    scriptnode::test::TestHolder txHolder (&mc), rxHolder (&mc);
    auto* tx = addNetwork (txHolder, networkWith ("routing.global_send", "bus"));
    auto* rx = addNetwork (rxHolder, networkWith ("routing.global_receive", "bus"));

    for (auto* n : { tx, rx })
    {
        n->setNumChannels (2);
        n->prepareToPlay (44100.0, (double) blockSize);
    }

    auto* sendNode = tx->getRootNode();
    auto* receiveNode = rx->getRootNode();
    auto in = noiseBlock(), out = noiseBlock(), refIn = noiseBlock(), refOut = noiseBlock();
    juce::AudioBuffer<float> aside (2, blockSize);

    measureRatio (state,
                  [&]
                  {
                      auto a = blockOf (in);
                      sendNode->process (a);
                      auto b = blockOf (out);
                      receiveNode->process (b);
                      // Keeps the compiler from dropping the work whose result nobody reads.
                      benchmark::DoNotOptimize (out.getReadPointer (0));
                  },
                  [&]
                  {
                      for (int c = 0; c < 2; ++c)
                      {
                          juce::FloatVectorOperations::copyWithMultiply (aside.getWritePointer (c), refIn.getReadPointer (c), 1.0f, blockSize);
                          // refOut is not cleared between calls, so it grows by refIn each time:
                          // both start equal, and a sample of 0.2 stands at about 0.2 + 64 * 0.2 =
                          // 13 after one batch.
                          juce::FloatVectorOperations::addWithMultiply (refOut.getWritePointer (c), aside.getReadPointer (c), 1.0f, blockSize);
                      }

                      benchmark::DoNotOptimize (refOut.getReadPointer (0));
                  });
}

void MatrixVsIdentityCopy (benchmark::State& state)
{
    routing::dynamic_matrix m;
    m.prepare ({ 44100.0, blockSize, 2, nullptr });

    // Argument 0 leaves the routing as it is after prepare(); argument 1 adds the connection from
    // input 0 to channel 1. The reference stays a plain copy in both cases.
    if (state.range (0) == 1)
        m.getMatrix().addConnection (0, 1);

    auto block = noiseBlock(), source = noiseBlock(), target = noiseBlock();

    measureRatio (state,
                  [&]
                  {
                      auto d = blockOf (block);
                      m.process (d);
                      benchmark::DoNotOptimize (block.getReadPointer (0));
                  },
                  [&]
                  {
                      for (int c = 0; c < 2; ++c)
                          juce::FloatVectorOperations::copy (target.getWritePointer (c), source.getReadPointer (c), blockSize);

                      benchmark::DoNotOptimize (target.getReadPointer (0));
                  });
}

void LocalSendReceiveVsCopyAndAdd (benchmark::State& state)
{
    const PrepareSpecs specs { 44100.0, blockSize, 2, nullptr };
    routing::send<cable::dynamic> tx;
    routing::receive<cable::dynamic> rx;
    tx.prepare (specs);
    rx.prepare (specs);
    tx.cable.connect (rx, true);
    // Matches the factor 1.0f in the reference's add, so that both sides mix at the same level.
    rx.setFeedback (1.0);

    auto in = noiseBlock(), out = noiseBlock(), refIn = noiseBlock(), refOut = noiseBlock();
    juce::AudioBuffer<float> aside (2, blockSize);

    measureRatio (state,
                  [&]
                  {
                      auto a = blockOf (in);
                      tx.process (a);
                      auto b = blockOf (out);
                      rx.process (b);
                      benchmark::DoNotOptimize (out.getReadPointer (0));
                  },
                  [&]
                  {
                      for (int c = 0; c < 2; ++c)
                      {
                          juce::FloatVectorOperations::copy (aside.getWritePointer (c), refIn.getReadPointer (c), blockSize);
                          juce::FloatVectorOperations::addWithMultiply (refOut.getWritePointer (c), aside.getReadPointer (c), 1.0f, blockSize);
                      }

                      benchmark::DoNotOptimize (refOut.getReadPointer (0));
                  });
}

void MidSideEncodeVsPlainLoop (benchmark::State& state)
{
    routing::ms_encode encoder;
    auto block = noiseBlock(), reference = noiseBlock();

    measureRatio (state,
                  [&]
                  {
                      auto d = blockOf (block);
                      encoder.process (d);
                      benchmark::DoNotOptimize (block.getReadPointer (0));
                  },
                  [&]
                  {
                      auto* l = reference.getWritePointer (0);
                      auto* r = reference.getWritePointer (1);

                      for (int i = 0; i < blockSize; ++i)
                      {
                          // The mid value waits in a local because the side value still needs the
                          // old l[i]. With l = 0.2 and r = 0.1 this gives 0.15 and 0.05; storing
                          // the mid first would make the side 0.025.
                          const auto m = (l[i] + r[i]) * 0.5f;
                          r[i] = (l[i] - r[i]) * 0.5f;
                          l[i] = m;
                      }

                      benchmark::DoNotOptimize (reference.getReadPointer (0));
                  });
}

void MatrixSumVsPlainLoop (benchmark::State& state)
{
    routing::dynamic_matrix m;
    m.prepare ({ 44100.0, blockSize, 2, nullptr });
    m.getMatrix().addConnection (0, 1);

    auto block = noiseBlock(), reference = noiseBlock();

    measureRatio (state,
                  [&]
                  {
                      auto d = blockOf (block);
                      m.process (d);
                      benchmark::DoNotOptimize (block.getReadPointer (0));
                  },
                  [&]
                  {
                      auto* l = reference.getWritePointer (0);
                      auto* r = reference.getWritePointer (1);

                      for (int i = 0; i < blockSize; ++i)
                      {
                          // The sum has to be taken before the left sample is cleared. Later
                          // passes add zero: 0.1 and 0.2 become 0 and 0.3 and then stay there, so
                          // this block does not grow.
                          r[i] = l[i] + r[i];
                          l[i] = 0.0f;
                      }

                      benchmark::DoNotOptimize (reference.getReadPointer (0));
                  });
}

BENCHMARK (GlobalSendReceiveVsCopyAndAdd);
BENCHMARK (MatrixSumVsPlainLoop);
BENCHMARK (LocalSendReceiveVsCopyAndAdd);
BENCHMARK (MidSideEncodeVsPlainLoop);
BENCHMARK (MatrixVsIdentityCopy)->Arg (0)->Arg (1);
} // namespace routing_bench
