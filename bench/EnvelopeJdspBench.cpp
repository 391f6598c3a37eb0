// The "jdsp" nodes and the 256-voice "ahdsr" against what they wrap, reported
// as ratios (node time / reference time; 1.0 = as fast):
// - jpanner, jcompressor, jdelay, jchorus: the node's process on 512-sample
//   stereo blocks at 48 kHz against the bare JUCE processor on the same blocks
//   (the compressor against juce::dsp::Compressor<float>, whose arithmetic it
//   copies);
// - ahdsr: 256 voices of the polyphonic node, each rendered as its own block
//   (the envelope applied to a stereo block), against the module tree's AHDSR
//   envelope computing the same 256 voices on the same model.

#include "dsp_network/envelope/AhdsrNode.h"
#include "dsp_network/jdsp/JdspNodes.h"
#include "modules/modulators/AhdsrEnvelope.h"
#include "tests/dsp_network/model/NetworkTestDoubles.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <chrono>

// Named: the benchmarks build as one unit.
namespace envelope_jdsp_bench
{
using namespace scriptnode;
using namespace scriptnode::test;
using Clock = std::chrono::steady_clock;

constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;
// Each side runs this many times between two clock reads. With one 512-sample block per run that
// is 16 * 512 = 8192 samples, which keeps the cost of reading the clock small against the work.
constexpr int repeats = 16;

/** One node as the root of a network in a test holder. */
struct BenchNode
{
    // Builds the state tree by hand, Processor > Networks > Network > node, and has the holder
    // restore it. The poly flag goes to both the holder and the tree before the restore.
    // Precondition: path names a node the holder can create, because node is used directly
    // afterwards.
    explicit BenchNode (const char* path, bool poly = false) : holder (&mc)
    {
        holder.poly = poly;
        juce::ValueTree net (ids::Network);
        net.setProperty (ids::ID, "bench", nullptr);
        net.setProperty ("AllowPolyphonic", poly, nullptr);
        net.addChild (makeNode ("node", path), -1, nullptr);

        juce::ValueTree state ("Processor");
        juce::ValueTree list ("Networks");
        list.addChild (net, -1, nullptr);
        state.addChild (list, -1, nullptr);
        holder.restoreNetworks (state);
        network = holder.getActiveNetwork();
        node = network->getRootNode();
    }

    // The parameter is looked up by its string, so name must match the node's own spelling, as
    // with "Treshold" below.
    void setParameter (const char* name, double v) { node->getParameterFromName (name)->setValueSync (v); }

    // The channel count is set first, so that prepareToPlay runs with the final count already in
    // place.
    void prepare (double rate, int blockSize, int channels)
    {
        network->setNumChannels (channels);
        network->prepareToPlay (rate, (double) blockSize);
    }

    // Selects the voice that the following calls on the node act for; the callers pass -1 when
    // they leave their voice loop.
    void setVoice (int v) { network->getPolyHandler()->setVoiceIndex (v); }

    // Declared before holder, which is constructed with its address; destruction in reverse order
    // then keeps mc alive until holder is gone.
    taiv::MainController mc;
    TestHolder holder;
    // Raw pointers into what holder restored: nothing here deletes them, and they are valid only
    // as long as holder keeps that network.
    DspNetwork* network = nullptr;
    NodeBase* node = nullptr;
};

double seconds (Clock::duration d) { return std::chrono::duration<double> (d).count(); }

// Deterministic, so two buffers of the same size get identical samples. The channel number shifts
// the phase by one radian, which makes left and right differ. One period is about 571 samples, or
// 84 Hz at 48 kHz.
void fill (juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, 0.7f * std::sin (0.011f * (float) i + (float) c));
}

/** Times `repeats` runs of each side per iteration; reports node / reference. */
template <typename NodeWork, typename ReferenceWork>
void measureRatio (benchmark::State& state, NodeWork&& node, ReferenceWork&& reference)
{
    // The wrapped nodes and the bare processors work in place on one buffer, run after run, so a
    // gain below one shrinks the samples towards zero. Without flushing, slow denormal arithmetic
    // could end up in the figures.
    const juce::ScopedNoDenormals noDenormals;
    double nodeTime = 0.0, referenceTime = 0.0;

    for (auto _ : state)
    {
        auto t0 = Clock::now();

        for (int i = 0; i < repeats; ++i)
            node();

        auto t1 = Clock::now();

        for (int i = 0; i < repeats; ++i)
            reference();

        auto t2 = Clock::now();
        // Times are summed over all iterations and divided once at the end, so the ratio does not
        // depend on the iteration count. For example, 3 ms of node time and 2 ms of reference time
        // give 1.5.
        nodeTime += seconds (t1 - t0);
        referenceTime += seconds (t2 - t1);
    }

    state.counters["ratio"] = nodeTime / referenceTime;
}

/** One wrapped node (set up by `setup`) against its bare processor P. */
template <typename P, typename Setup, typename BareSetup>
void wrappedAgainstBare (benchmark::State& state, const char* path, Setup&& setup, BareSetup&& bareSetup)
{
    BenchNode h (path);
    // Both setups run before their prepare call, so each side is prepared with its parameters
    // already set.
    setup (h);
    h.prepare (benchRate, benchBlock, 2);

    P bare;
    bareSetup (bare);
    bare.prepare ({ benchRate, (juce::uint32) benchBlock, 2 });

    juce::AudioBuffer<float> a (2, benchBlock), b (2, benchBlock);
    fill (a);
    fill (b);
    // Points at the channel memory of a, so a must neither be resized nor destroyed while d is in
    // use. The const_cast only drops the constness of JUCE's pointer array; the samples are
    // writable anyway.
    ProcessBlockData d { const_cast<float**> (a.getArrayOfWritePointers()), nullptr, benchBlock, 0, 2 };
    auto* node = h.node;

    measureRatio (state,
                  [&] { node->process (d); benchmark::DoNotOptimize (a.getReadPointer (0)); },
                  [&]
                  {
                      // The block is a view onto b and copies no samples. The replacing context
                      // makes b both input and output, matching the node's in-place work on a.
                      juce::dsp::AudioBlock<float> block (b);
                      juce::dsp::ProcessContextReplacing<float> ctx (block);
                      bare.process (ctx);
                      benchmark::DoNotOptimize (b.getReadPointer (0));
                  });
}

void JPannerVsPanner (benchmark::State& state)
{
    // The balanced rule at 0.3 leaves the right channel at unity and settles the left at (1 -
    // 0.65) * 2 = 0.7.
    wrappedAgainstBare<juce::dsp::Panner<float>> (state, "jdsp.jpanner",
        [] (BenchNode& h) { h.setParameter ("Pan", 0.3); },
        [] (juce::dsp::Panner<float>& p) { p.setRule (juce::dsp::PannerRule::balanced); p.setPan (0.3f); });
}

void JCompressorVsCompressor (benchmark::State& state)
{
    // The sine's peak of 0.7 is about -3 dB, so the first blocks lie well above the -18 dB
    // threshold and gain reduction is really computed.
    wrappedAgainstBare<juce::dsp::Compressor<float>> (state, "jdsp.jcompressor",
        [] (BenchNode& h) { h.setParameter ("Treshold", -18.0); h.setParameter ("Ratio", 4.0); },
        [] (juce::dsp::Compressor<float>& c) { c.setThreshold (-18.0f); c.setRatio (4.0f); });
}

void JDelayVsDelayLine (benchmark::State& state)
{
    using Line = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;

    BenchNode h ("jdsp.jdelay");
    h.prepare (benchRate, benchBlock, 2);
    h.setParameter ("DelayTime", 10.01);

    // The linear delay line gets its capacity in samples at construction: 48000, one second at
    // this rate. wrappedAgainstBare default-constructs its processor and has no place for such an
    // argument.
    Line bare ((int) benchRate);
    bare.prepare ({ benchRate, (juce::uint32) benchBlock, 2 });
    // The same delay as the node's 10.01 ms: 10.01 * 48 = 480.48 samples. The fractional part
    // makes the linear interpolation blend two neighbouring samples.
    bare.setDelay (480.48f);

    juce::AudioBuffer<float> a (2, benchBlock), b (2, benchBlock);
    fill (a);
    fill (b);
    ProcessBlockData d { const_cast<float**> (a.getArrayOfWritePointers()), nullptr, benchBlock, 0, 2 };
    auto* node = h.node;

    measureRatio (state,
                  [&] { node->process (d); benchmark::DoNotOptimize (a.getReadPointer (0)); },
                  [&]
                  {
                      juce::dsp::AudioBlock<float> block (b);
                      juce::dsp::ProcessContextReplacing<float> ctx (block);
                      bare.process (ctx);
                      benchmark::DoNotOptimize (b.getReadPointer (0));
                  });
}

void JChorusVsChorus (benchmark::State& state)
{
    wrappedAgainstBare<juce::dsp::Chorus<float>> (state, "jdsp.jchorus",
        [] (BenchNode& h) { h.setParameter ("Rate", 2.0); },
        [] (juce::dsp::Chorus<float>& c) { c.setRate (2.0f); });
}

void PolyAhdsrVsModuleAhdsr (benchmark::State& state)
{
    constexpr int numVoices = 256;

    BenchNode h ("envelope.ahdsr", true);
    h.prepare (benchRate, benchBlock, 2);
    h.setParameter ("Attack", 500.0);
    h.setParameter ("Decay", 5000.0);
    auto* node = h.node;

    // Shares the controller owned by h; being declared after h, the module is destroyed first.
    taiv::AhdsrEnvelope module (&h.mc, "AHDSR", numVoices, taiv::Modulation::GainMode);
    module.prepareToPlay (benchRate, benchBlock);
    module.setAttribute (taiv::AhdsrEnvelope::Attack, 500.0f, juce::dontSendNotification);
    module.setAttribute (taiv::AhdsrEnvelope::Decay, 5000.0f, juce::dontSendNotification);

    // Starts each voice on both sides before any timing. The voice is selected before the event so
    // that the note reaches that voice's state, and the event is built anew each time so that
    // nothing done to it carries over. No note-off follows, so no voice is released during the
    // measurement.
    for (int v = 0; v < numVoices; ++v)
    {
        h.setVoice (v);
        auto on = taiv::TaivEvent (taiv::TaivEvent::Type::NoteOn, 1, 60, 100);
        node->handleEvent (on);
        module.startVoice (v);
    }

    h.setVoice (-1);

    juce::AudioBuffer<float> a (2, benchBlock);
    fill (a);
    // One block of envelope values, overwritten by each voice in turn.
    std::vector<float> values ((size_t) benchBlock);
    ProcessBlockData d { const_cast<float**> (a.getArrayOfWritePointers()), nullptr, benchBlock, 0, 2 };

    measureRatio (state,
                  [&]
                  {
                      // One run covers all 256 voices, so an iteration renders 16 * 256 = 4096
                      // voice blocks per side. The voices share the same buffer, each working on
                      // what the previous one left there.
                      for (int v = 0; v < numVoices; ++v)
                      {
                          h.setVoice (v);
                          node->process (d);
                      }

                      h.setVoice (-1);

                      benchmark::DoNotOptimize (a.getReadPointer (0));
                  },
                  [&]
                  {
                      module.setOutputBuffer (values.data(), benchBlock);

                      for (int v = 0; v < numVoices; ++v)
                      {
                          module.setCurrentVoice (v);
                          module.calculateBlock (0, benchBlock);
                      }

                      module.setCurrentVoice (-1);
                      benchmark::DoNotOptimize (values.data());
                  });
}

} // namespace envelope_jdsp_bench

// The time column of these benchmarks covers node and reference together, 16 runs of each; the
// comparison is in the "ratio" counter.
BENCHMARK (envelope_jdsp_bench::JPannerVsPanner);
BENCHMARK (envelope_jdsp_bench::JCompressorVsCompressor);
BENCHMARK (envelope_jdsp_bench::JDelayVsDelayLine);
BENCHMARK (envelope_jdsp_bench::JChorusVsChorus);
BENCHMARK (envelope_jdsp_bench::PolyAhdsrVsModuleAhdsr);
