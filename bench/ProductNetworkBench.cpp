// The product's compressor network shape through the real containers: 32 nodes,
// seven chains, three splits and one frame2_block holding the detector,
// compressor and multiplier path, stereo at 48 kHz, 64 and 512 samples per
// block, processed the way the plug-in does it (holder -> active network).
// Reports the realtime factor (seconds of audio per second of processing).
//
// The leaf nodes are bench nodes of the same arithmetic as the product's node
// types (gain with ramp, state-variable filter, math operators, a compressor
// with envelope follower and log/exp gain computer whose gain goes out as a
// per-sample modulation value). They live under "bench_" ids in their families
// so that real node types, once registered under their own ids, never clash.

#include "dsp_network/DspNetwork.h"
#include "dsp_network/InterpretedNode.h"
#include "dsp_network/Parameter.h"
#include "tests/dsp_network/model/NetworkTestDoubles.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
using namespace scriptnode;
using namespace scriptnode::test;

constexpr double sampleRate = 48000.0;

//==============================================================================
/** Gain in decibels with a linear ramp over 20 ms (like core.gain). */
struct BenchGain
{
    void prepare (PrepareSpecs ps) { rampLength = juce::jmax (1, (int) (ps.sampleRate * 0.02)); }
    void reset() { current = target; stepsLeft = 0; }

    void setGain (double db)
    {
        target = juce::Decibels::decibelsToGain ((float) db);
        step = (target - current) / (float) rampLength;
        stepsLeft = rampLength;
    }

    void process (ProcessBlockData& d)
    {
        if (stepsLeft == 0)
        {
            for (int c = 0; c < d.numChannels; ++c)
                juce::FloatVectorOperations::multiply (d.channels[c], current, d.numSamples);

            return;
        }

        for (int i = 0; i < d.numSamples; ++i)
        {
            tick();

            for (int c = 0; c < d.numChannels; ++c)
                d.channels[c][i] *= current;
        }
    }

    void processFrame (float* f, int numChannels)
    {
        if (stepsLeft > 0)
            tick();

        for (int c = 0; c < numChannels; ++c)
            f[c] *= current;
    }

    void tick() noexcept
    {
        if (stepsLeft > 0 && --stepsLeft == 0)
            current = target;
        else if (stepsLeft > 0)
            current += step;
    }

    void createParameters (juce::Array<ParameterSpec>& list)
    {
        ParameterSpec p (0, "Gain", -100.0f, 24.0f, 0.0f);
        p.setCallback (this, [] (void* o, double v) { static_cast<BenchGain*> (o)->setGain (v); });
        list.add (p);
    }

    float current = 1.0f, target = 1.0f, step = 0.0f;
    int stepsLeft = 0, rampLength = 960;
};

/** The math operators: one value, one operation per sample (like math.*). */
enum class Op { Mul, Add, Abs, Tanh, Clip };

template <Op O> struct BenchMath
{
    void prepare (PrepareSpecs) {}
    void reset() {}

    static float apply (float x, float v) noexcept
    {
        if constexpr (O == Op::Mul) return x * v;
        else if constexpr (O == Op::Add) return x + v;
        else if constexpr (O == Op::Abs) return std::abs (x);
        else if constexpr (O == Op::Tanh) return std::tanh (x * v);
        else return juce::jlimit (-v, v, x);
    }

    void process (ProcessBlockData& d)
    {
        for (int c = 0; c < d.numChannels; ++c)
            for (int i = 0; i < d.numSamples; ++i)
                d.channels[c][i] = apply (d.channels[c][i], value);
    }

    void processFrame (float* f, int numChannels)
    {
        for (int c = 0; c < numChannels; ++c)
            f[c] = apply (f[c], value);
    }

    void createParameters (juce::Array<ParameterSpec>& list)
    {
        ParameterSpec p (0, "Value", 0.0f, 4.0f, 1.0f);
        p.setCallback (this, [] (void* o, double v) { static_cast<BenchMath*> (o)->value = (float) v; });
        list.add (p);
    }

    float value = 1.0f;
};

/** A topology-preserving state-variable filter per channel (like filters.svf). */
struct BenchSvf
{
    void prepare (PrepareSpecs ps)
    {
        sr = ps.sampleRate;
        update();
    }

    void reset()
    {
        for (auto& s : state)
            s[0] = s[1] = 0.0f;
    }

    void update()
    {
        g = (float) std::tan (juce::MathConstants<double>::pi * juce::jmin (frequency, sr * 0.49) / sr);
        k = 1.0f / 0.707f;
        a1 = 1.0f / (1.0f + g * (g + k));
    }

    float tick (float x, int c) noexcept
    {
        auto& s = state[c & 1];
        const float v3 = x - s[1];
        const float v1 = a1 * (s[0] + g * v3);
        const float v2 = s[1] + g * v1;
        s[0] = 2.0f * v1 - s[0];
        s[1] = 2.0f * v2 - s[1];
        return x - k * v1 - v2; // high pass
    }

    void process (ProcessBlockData& d)
    {
        for (int c = 0; c < juce::jmin (2, d.numChannels); ++c)
            for (int i = 0; i < d.numSamples; ++i)
                d.channels[c][i] = tick (d.channels[c][i], c);
    }

    void processFrame (float* f, int numChannels)
    {
        for (int c = 0; c < juce::jmin (2, numChannels); ++c)
            f[c] = tick (f[c], c);
    }

    void createParameters (juce::Array<ParameterSpec>& list)
    {
        ParameterSpec p (0, "Frequency", 20.0f, 20000.0f, 80.0f);
        p.setCallback (this, [] (void* o, double v) { static_cast<BenchSvf*> (o)->frequency = v; static_cast<BenchSvf*> (o)->update(); });
        list.add (p);
    }

    double sr = 48000.0, frequency = 80.0;
    float g = 0.0f, k = 1.4f, a1 = 1.0f;
    float state[2][2] = {};
};

/** A one-pole smoother on each channel. */
struct BenchSmooth
{
    void prepare (PrepareSpecs) {}
    void reset() { state[0] = state[1] = 0.0f; }

    void process (ProcessBlockData& d)
    {
        for (int c = 0; c < juce::jmin (2, d.numChannels); ++c)
            for (int i = 0; i < d.numSamples; ++i)
                d.channels[c][i] = state[c] += coefficient * (d.channels[c][i] - state[c]);
    }

    void processFrame (float* f, int numChannels)
    {
        for (int c = 0; c < juce::jmin (2, numChannels); ++c)
            f[c] = state[c] += coefficient * (f[c] - state[c]);
    }

    void createParameters (juce::Array<ParameterSpec>& list)
    {
        ParameterSpec p (0, "Coefficient", 0.0f, 1.0f, 0.2f);
        p.setCallback (this, [] (void* o, double v) { static_cast<BenchSmooth*> (o)->coefficient = (float) v; });
        list.add (p);
    }

    float coefficient = 0.2f;
    float state[2] = {};
};

/** Compressor arithmetic (like dynamics.comp): peak detection over both
    channels, attack/release envelope, gain computer in decibels; the gain
    leaves as a modulation value after every frame. The audio passes. */
struct BenchComp
{
    void prepare (PrepareSpecs ps)
    {
        attackCoefficient = (float) std::exp (-1000.0 / (attackMs * ps.sampleRate));
        releaseCoefficient = (float) std::exp (-1000.0 / (releaseMs * ps.sampleRate));
    }

    void reset() { envelope = 0.0f; gain = 1.0f; }

    void detect (float x) noexcept
    {
        const float c = x > envelope ? attackCoefficient : releaseCoefficient;
        envelope = x + c * (envelope - x);
        const float levelDb = 20.0f * std::log10 (envelope + 1.0e-9f);
        const float over = levelDb - threshold;
        gain = over > 0.0f ? std::pow (10.0f, over * (1.0f / ratio - 1.0f) / 20.0f) : 1.0f;
    }

    void process (ProcessBlockData& d)
    {
        for (int i = 0; i < d.numSamples; ++i)
        {
            float peak = 0.0f;

            for (int c = 0; c < d.numChannels; ++c)
                peak = juce::jmax (peak, std::abs (d.channels[c][i]));

            detect (peak);
        }
    }

    void processFrame (float* f, int numChannels)
    {
        float peak = std::abs (f[0]);

        if (numChannels > 1)
            peak = juce::jmax (peak, std::abs (f[1]));

        detect (peak);
    }

    int handleModulation (double& v)
    {
        v = gain;
        return 1;
    }

    static bool isNormalisedModulation() { return false; }

    void createParameters (juce::Array<ParameterSpec>& list)
    {
        ParameterSpec t (0, "Threshhold", -60.0f, 0.0f, -18.0f);
        t.setCallback (this, [] (void* o, double v) { static_cast<BenchComp*> (o)->threshold = (float) v; });
        list.add (t);
        ParameterSpec r (1, "Ratio", 1.0f, 32.0f, 4.0f);
        r.setCallback (this, [] (void* o, double v) { static_cast<BenchComp*> (o)->ratio = (float) v; });
        list.add (r);
    }

    double attackMs = 10.0, releaseMs = 100.0;
    float attackCoefficient = 0.0f, releaseCoefficient = 0.0f;
    float envelope = 0.0f, gain = 1.0f, threshold = -18.0f, ratio = 4.0f;
};

struct ScopedBenchFactories
{
    ScopedBenchFactories()
    {
        DspNetwork::setFactoryInitialiser ([] (NodeFactory& f)
        {
            const auto id = f.getId().toString();

            if (id == "core")
            {
                f.registerMonoItem ("bench_gain", InterpretedNode::createNode<BenchGain>);
                f.registerMonoItem ("bench_smooth", InterpretedNode::createNode<BenchSmooth>);
            }
            else if (id == "math")
            {
                f.registerMonoItem ("bench_mul", InterpretedNode::createNode<BenchMath<Op::Mul>>);
                f.registerMonoItem ("bench_add", InterpretedNode::createNode<BenchMath<Op::Add>>);
                f.registerMonoItem ("bench_abs", InterpretedNode::createNode<BenchMath<Op::Abs>>);
                f.registerMonoItem ("bench_tanh", InterpretedNode::createNode<BenchMath<Op::Tanh>>);
                f.registerMonoItem ("bench_clip", InterpretedNode::createNode<BenchMath<Op::Clip>>);
            }
            else if (id == "filters")
            {
                f.registerMonoItem ("bench_svf", InterpretedNode::createNode<BenchSvf>);
            }
            else if (id == "dynamics")
            {
                f.registerMonoItem ("bench_comp", InterpretedModNode::createNode<BenchComp>);
            }
        });
    }

    ~ScopedBenchFactories() { DspNetwork::setFactoryInitialiser (nullptr); }
};

//==============================================================================
juce::ValueTree node (const juce::String& id, const juce::String& path, float value = -1000.0f,
                      const juce::String& parameter = "Value")
{
    auto n = makeNode (id, path);

    if (value > -1000.0f)
    {
        juce::ValueTree p (ids::Parameter);
        p.setProperty (ids::ID, parameter, nullptr);
        p.setProperty (ids::Value, value, nullptr);
        n.getOrCreateChildWithName (ids::Parameters, nullptr).addChild (p, -1, nullptr);
    }

    return n;
}

juce::ValueTree box (const juce::String& id, const juce::String& type, const juce::Array<juce::ValueTree>& children)
{
    auto c = makeNode (id, "container." + type);

    for (auto& ch : children)
        addChild (c, ch);

    return c;
}

/** 1 root chain + 6 chains, 3 splits, 1 frame2_block, 21 leaves = 32 nodes. */
juce::ValueTree makeProductShapedNetwork()
{
    auto comp = node ("comp", "dynamics.bench_comp");
    juce::ValueTree target (ids::Connection);
    target.setProperty (ids::NodeId, "gr_mul", nullptr);
    target.setProperty (ids::ParameterId, "Value", nullptr);
    comp.getOrCreateChildWithName (ids::ModulationTargets, nullptr).addChild (target, -1, nullptr);

    auto frame = box ("comp_frame", "frame2_block", {
        box ("detector", "chain", {
            node ("det_smooth", "core.bench_smooth", 0.5f, "Coefficient"),
            node ("det_hp", "filters.bench_svf", 60.0f, "Frequency"),
            node ("det_abs", "math.bench_abs"),
            node ("det_link", "math.bench_mul", 1.0f),
            comp,
            node ("gr_mul", "math.bench_mul", 1.0f),
        }),
        box ("parallel", "split", {
            box ("wet", "chain", { node ("wet_drive", "math.bench_mul", 1.5f),
                                   node ("wet_sat", "math.bench_tanh", 1.0f),
                                   node ("wet_level", "math.bench_mul", 0.5f) }),
            box ("dry", "chain", { node ("dry_level", "math.bench_mul", 0.5f) }),
        }),
        node ("makeup", "math.bench_mul", 1.2f),
        node ("offset", "math.bench_add", 0.0f),
        node ("ceiling", "math.bench_clip", 1.0f),
    });

    return makeNetwork ("zarn", {
        node ("input_gain", "core.bench_gain", 0.0f, "Gain"),
        box ("sidechain_split", "split", {
            box ("hp_chain", "chain", { node ("hp", "filters.bench_svf", 120.0f, "Frequency"),
                                        node ("hp_gain", "core.bench_gain", -6.0f, "Gain") }),
            box ("through", "chain", { node ("through_gain", "core.bench_gain", -6.0f, "Gain") }),
        }),
        frame,
        box ("mix_split", "split", {
            box ("out_chain", "chain", { node ("tilt", "filters.bench_svf", 200.0f, "Frequency"),
                                         node ("out_gain", "core.bench_gain", -3.0f, "Gain") }),
            node ("dry_mix", "core.bench_gain", -12.0f, "Gain"),
        }),
        node ("output_gain", "core.bench_gain", -1.0f, "Gain"),
    });
}

struct ProductNetwork
{
    explicit ProductNetwork (int blockSize)
    {
        juce::ValueTree state ("Processor");
        juce::ValueTree list ("Networks");
        list.addChild (makeProductShapedNetwork(), -1, nullptr);
        state.addChild (list, -1, nullptr);
        holder.restoreNetworks (state);

        auto* n = holder.getActiveNetwork();
        n->setNumChannels (2);
        n->prepareToPlay (sampleRate, blockSize);

        jassert (n->getNodeList().size() == 32);
        jassert (n->getErrorList().isEmpty());

        buffer.setSize (2, blockSize);
        source.setSize (2, blockSize);

        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < blockSize; ++s)
                source.setSample (c, s, 0.8f * std::sin ((float) s * 0.03f + (float) c));
    }

    /** A fresh input for every block, so the signal neither dies into denormals nor grows. */
    void processBlock()
    {
        juce::ScopedNoDenormals noDenormals;

        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, source, c, 0, buffer.getNumSamples());

        ProcessBlockData d { const_cast<float**> (buffer.getArrayOfWritePointers()), nullptr,
                             buffer.getNumSamples(), 0, 2 };
        holder.processActiveNetwork (d);
    }

    ScopedBenchFactories factories;
    TestHolder holder { nullptr };
    juce::AudioBuffer<float> buffer, source;
};

void ProductShapedNetwork (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    ProductNetwork network (blockSize);

    if (network.holder.getActiveNetwork()->getNodeList().size() != 32)
    {
        state.SkipWithError ("network does not hold 32 nodes");
        return;
    }

    for (auto _ : state)
    {
        network.processBlock();
        benchmark::DoNotOptimize (network.buffer.getReadPointer (0));
    }

    state.counters["realtime"] = benchmark::Counter ((double) blockSize / sampleRate * (double) state.iterations(),
                                                     benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (ProductShapedNetwork)->Arg (64)->Arg (512);
