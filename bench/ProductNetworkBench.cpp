// The product's compressor network "MAINCOMP" built from the real node types
// through the node factory, with its parameter values, macro connections, the
// crossfader outputs and the compressor's modulation targets: 32 nodes, seven
// chains, three splits and one frame2_block around the side chain, compressor
// and gain multiplier. Stereo at 48 kHz, 64 and 512 samples per block,
// processed as the plug-in does it (holder -> active network). Reports the
// realtime factor (seconds of audio per second of processing).
//
// In the same run: a hand-written loop of the same compressor arithmetic
// (peak key, dB envelope, log and exp per sample in double precision), so that
// the ratio between the two is meaningful on a loaded machine, and the network
// with every leaf turned into a multiplier by one (the cost of the containers
// and of calling the nodes).

#include "controller/MainController.h"
#include "core/ids/NetworkTreeIds.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/containers/ContainerNodes.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
using namespace scriptnode;
namespace ids = NetworkTreeIds;

constexpr double productSampleRate = 48000.0;

//==============================================================================
/** One "Parameter" element: a value (none for parameters driven by a connection)
    and its range. */
struct Param
{
    // Entries are written as positional braces, so the order of these fields must stay as it is:
    // value, minimum, maximum, skew, automated. The id is a bare pointer, meant for string
    // literals.
    const char* id;
    double value;
    double minValue, maxValue;
    double skew = 1.0;
    bool automated = false;
};

// Fills the value slot of automated parameters. parameterTree drops it for them, but without the
// automated flag it would be stored as a real value of 0.0.
constexpr double none = 0.0;

juce::ValueTree parameterTree (const Param& p)
{
    juce::ValueTree t (ids::Parameter);
    t.setProperty (ids::ID, p.id, nullptr);
    t.setProperty (ids::MinValue, p.minValue, nullptr);
    t.setProperty (ids::MaxValue, p.maxValue, nullptr);
    t.setProperty (ids::SkewFactor, p.skew, nullptr);

    // A tree carries either the Automated mark or a Value, not both, so a driven parameter has no
    // stored number that could pass for its setting.
    if (p.automated)
        t.setProperty (ids::Automated, true, nullptr);
    else
        t.setProperty (ids::Value, p.value, nullptr);

    return t;
}

juce::ValueTree node (const juce::String& id, const juce::String& path, std::initializer_list<Param> parameters = {})
{
    juce::ValueTree n (ids::Node);
    n.setProperty (ids::ID, id, nullptr);
    n.setProperty (ids::FactoryPath, path, nullptr);
    n.setProperty (ids::Bypassed, false, nullptr);

    // The Parameters list is added even when it is empty. makeMainCompNetwork relies on this when
    // it looks up the list of the root, which box creates without parameters.
    juce::ValueTree list (ids::Parameters);

    for (auto& p : parameters)
        list.addChild (parameterTree (p), -1, nullptr);

    n.addChild (list, -1, nullptr);
    return n;
}

juce::ValueTree box (const juce::String& id, const juce::String& type, std::initializer_list<juce::ValueTree> children)
{
    // A container is an ordinary node with a Nodes list added. ValueTree is a handle to shared
    // data and can have one parent, so each child must be a tree that is not yet used elsewhere.
    auto c = node (id, "container." + type);
    juce::ValueTree list (ids::Nodes);

    for (auto& ch : children)
        list.addChild (ch, -1, nullptr);

    c.addChild (list, -1, nullptr);
    return c;
}

juce::ValueTree connection (const juce::String& nodeId, const juce::String& parameterId)
{
    // The target is named by text alone. Nothing here checks that such a node or parameter exists,
    // so renaming a node means changing its connections too.
    juce::ValueTree c (ids::Connection);
    c.setProperty (ids::NodeId, nodeId, nullptr);
    c.setProperty (ids::ParameterId, parameterId, nullptr);
    return c;
}

/** A core.gain with its three parameters; gain and reset value share a range. */
juce::ValueTree gain (const juce::String& id, double db, double minDb, double maxDb, double skew = 1.0,
                      bool automated = false)
{
    return node (id, "core.gain", { { "Gain", db, minDb, maxDb, skew, automated },
                                    { "Smoothing", 20.0, 0.0, 1000.0, 0.30103 },
                                    { "ResetValue", db, minDb, maxDb, skew, automated } });
}

juce::ValueTree tanhNode (const juce::String& id) { return node (id, "math.tanh", { { "Value", 1.0, 0.0, 1.0 } }); }

juce::ValueTree makeMainCompNetwork()
{
    auto xfader = node ("mix_xfader", "control.xfader", { { "Value", none, 0.0, 1.0, 1.0, true } });
    {
        juce::ValueTree props (ids::Properties);
        juce::ValueTree numParameters (ids::Property), mode (ids::Property);
        numParameters.setProperty (ids::ID, "NumParameters", nullptr);
        numParameters.setProperty (ids::Value, 2, nullptr);
        mode.setProperty (ids::ID, "Mode", nullptr);
        mode.setProperty (ids::Value, "RMS", nullptr);
        props.addChild (numParameters, -1, nullptr);
        props.addChild (mode, -1, nullptr);
        xfader.addChild (props, -1, nullptr);

        // One SwitchTarget per crossfader output, in order: the first drives dry_gain, the second
        // wet_gain. Their number matches the NumParameters value of 2, and each sets Gain and
        // ResetValue together.
        juce::ValueTree outputs (ids::SwitchTargets);

        for (auto target : { "dry_gain", "wet_gain" })
        {
            juce::ValueTree output (ids::SwitchTarget);
            juce::ValueTree list (ids::Connections);
            list.addChild (connection (target, "Gain"), -1, nullptr);
            list.addChild (connection (target, "ResetValue"), -1, nullptr);
            output.addChild (list, -1, nullptr);
            outputs.addChild (output, -1, nullptr);
        }

        xfader.addChild (outputs, -1, nullptr);
    }

    // Threshold -18, attack 10 and ratio 50 are repeated in ReferenceCompressor, as is the release
    // of 100 that the RELEASE macro supplies. Change them in both places, or the two benchmarks no
    // longer do the same arithmetic.
    auto comp = node ("comp", "dynamics.comp", { { "Threshhold", -18.0, -100.0, 0.0, 5.42227 },
                                                 { "Attack", 10.0, 0.0, 250.0, 0.23138 },
                                                 { "Release", none, 10.0, 420.0, 0.6733, true },
                                                 { "Ratio", 50.0, 1.0, 50.0, 0.23138 } });
    {
        // The compressor's modulation goes to the multiplier and to a macro parameter. The macro
        // is addressed through the root node's id "MAINCOMP1", not through the network's id
        // "MAINCOMP".
        juce::ValueTree targets (ids::ModulationTargets);
        targets.addChild (connection ("mul", "Value"), -1, nullptr);
        targets.addChild (connection ("MAINCOMP1", "VUMETER"), -1, nullptr);
        comp.addChild (targets, -1, nullptr);
    }

    // The split puts the detector beside the path it controls. The sidechain branch ends in
    // math.clear, so its filtered signal is not passed on as audio, while "mul" applies the gain.
    // The range of "mul" is inverted, with minimum 1.0 and maximum 0.0. getProblem looks this
    // container up by the id "comp_frame".
    auto compFrame = box ("comp_frame", "frame2_block", {
        box ("comp_split", "split", {
            box ("sidechain", "chain", {
                gain ("sc_trim", 0.0, -24.0, 24.0),
                node ("sc_hpf", "filters.svf", { { "Frequency", none, 20.0, 500.0, 0.38685, true },
                                                 { "Q", 0.707, 0.3, 9.9, 0.2647 },
                                                 { "Gain", 0.0, -18.0, 18.0 },
                                                 { "Smoothing", 0.01, 0.0, 1.0, 0.30103 },
                                                 { "Mode", 1.0, 0.0, 4.0 },
                                                 { "Enabled", 1.0, 0.0, 1.0 } }),
                node ("sc_pow", "math.pow", { { "Value", 1.0, 0.0, 4.0 } }),
                comp,
                node ("sc_clear", "math.clear", { { "Value", 0.0, 0.0, 1.0 } }),
            }),
            box ("gain_path", "chain", { node ("mul", "math.mul", { { "Value", none, 1.0, 0.0, 1.0, true } }) }),
        }),
    });

    // The order is the signal order: saturation, compressor, makeup gain, soft clip, wet level.
    // clip_in lowers the signal by 3 dB before the tanh and clip_out raises it by 3 dB afterwards,
    // so quiet material passes this stage at nearly its old level.
    auto wetPath = box ("wet_path", "chain", {
        box ("saturation", "split", {
            box ("clean", "chain", { gain ("clean_gain", 0.0, -100.0, 0.0, 5.42227) }),
            box ("driven", "chain", {
                gain ("drive_pre", none, 0.0, 18.0, 1.0, true),
                tanhNode ("drive_tanh"),
                gain ("drive_post", -6.0, -24.0, 0.0),
                gain ("drive_level", none, -100.0, -3.0, 3.6, true),
            }),
        }),
        compFrame,
        gain ("makeup", 8.0, -24.0, 24.0),
        gain ("clip_in", -3.0, -24.0, 24.0),
        tanhNode ("soft_clip"),
        gain ("clip_out", 3.0, -24.0, 24.0),
        gain ("wet_gain", none, -100.0, 0.0, 11.34, true),
    });

    auto root = box ("MAINCOMP1", "chain", {
        gain ("input_gain", none, -10.0, 10.0, 1.0, true),
        xfader,
        box ("dry_wet", "split", {
            box ("dry_path", "chain", { gain ("dry_gain", none, -100.0, 0.0, 11.34, true) }),
            wetPath,
        }),
        gain ("output_gain", none, -10.0, 10.0, 1.0, true),
        tanhNode ("safety_clip"),
    });

    root.setProperty ("NumChannels", 2, nullptr);

    // The macro parameters with their stored values and connections.
    struct Macro
    {
        // The initializer_list refers to an array that lives as long as the local table below, so
        // a Macro must not be copied out of this function.
        const char* id;
        double value, minValue, maxValue, skew;
        std::initializer_list<std::pair<const char*, const char*>> targets;
    };

    // Most macros repeat the range of their target, such as 10 to 420 for RELEASE. DRIVE differs:
    // its 0 to 100 drives two gains with ranges of their own, 0 to 18 and -100 to -3. VUMETER has
    // no targets because it receives a value from the compressor.
    const Macro macros[] = {
        { "INPUT", 5.69, -10.0, 10.0, 1.0, { { "input_gain", "Gain" } } },
        { "RELEASE", 100.0, 10.0, 420.0, 0.6733, { { "comp", "Release" } } },
        { "DRIVE", 0.0, 0.0, 100.0, 1.0, { { "drive_pre", "Gain" }, { "drive_level", "Gain" } } },
        { "SCHPF", 80.0, 20.0, 500.0, 0.38685, { { "sc_hpf", "Frequency" } } },
        { "MIX", 1.0, 0.0, 1.0, 1.0, { { "mix_xfader", "Value" } } },
        { "OUTPUT", 0.0, -10.0, 10.0, 1.0, { { "output_gain", "Gain" } } },
        { "VUMETER", 0.0, 0.0, 1.0, 1.0, {} },
    };

    // This handle shares its data with the root, so children added to it below appear in the
    // root's own list.
    auto parameters = root.getChildWithName (ids::Parameters);

    for (auto& m : macros)
    {
        // The automated field is left at false, so each macro stores its Value.
        auto p = parameterTree ({ m.id, m.value, m.minValue, m.maxValue, m.skew });
        juce::ValueTree list (ids::Connections);

        for (auto& t : m.targets)
            list.addChild (connection (t.first, t.second), -1, nullptr);

        p.addChild (list, -1, nullptr);
        parameters.addChild (p, -1, nullptr);
    }

    // The lookup by ID needs the finished list, so this comes after the loop.
    parameters.getChildWithProperty (ids::ID, "VUMETER").setProperty (ids::ModulationTarget, true, nullptr);

    juce::ValueTree net (ids::Network);
    net.setProperty (ids::ID, "MAINCOMP", nullptr);
    net.setProperty ("AllowPolyphonic", false, nullptr);
    net.addChild (root, -1, nullptr);
    return net;
}

/** Every leaf becomes a multiplier by one and every connection goes: what is
    left is the cost of the containers and of calling the nodes. */
void makeLeavesTrivial (juce::ValueTree t)
{
    // The tree is passed by value but still refers to the caller's data, so the edits are made in
    // place. Ids and nesting stay, which keeps the node count at 32 and lets getProblem still find
    // "comp_frame".
    if (t.hasType (ids::Node) && ! t[ids::FactoryPath].toString().startsWith ("container."))
    {
        t.setProperty (ids::FactoryPath, "math.mul", nullptr);
        t.removeAllChildren (nullptr);
        t.addChild (parameterTree ({ "Value", 1.0, 0.0, 1.0 }), -1, nullptr);
        return;
    }

    // The connections held by leaves went with the leaves' children. This empties the lists that
    // remain, those of the root's macro parameters, which would otherwise name targets on replaced
    // nodes.
    if (t.hasType (ids::Connections))
        t.removeAllChildren (nullptr);

    for (auto c : t)
        makeLeavesTrivial (c);
}

int countNodes (const juce::ValueTree& t)
{
    // Nodes sit inside Nodes lists, so the walk passes through trees of every type but counts just
    // the nodes. The product network gives 11 containers and 21 leaves, 32 in all.
    int n = t.hasType (ids::Node) ? 1 : 0;

    for (auto c : t)
        n += countNodes (c);

    return n;
}

/** A fresh input for every block (a loud sine pair), so the signal neither dies
    into denormals nor grows, and the compressor works all the time. */
void fillSource (juce::AudioBuffer<float>& source)
{
    // The phase restarts at sample 0 and differs by one radian between the channels. At 0.03
    // radians per sample a cycle takes about 209 samples, so a 64-sample block holds under a third
    // of a cycle and a 512-sample block about two and a half.
    for (int c = 0; c < source.getNumChannels(); ++c)
        for (int s = 0; s < source.getNumSamples(); ++s)
            source.setSample (c, s, 0.8f * std::sin ((float) s * 0.03f + (float) c));
}

struct ProductNetwork
{
    ProductNetwork (int blockSize, bool trivialLeaves) : holder (&mc)
    {
        auto tree = makeMainCompNetwork();

        if (trivialLeaves)
            makeLeavesTrivial (tree);

        // Counted from the description before it is handed over, so getProblem can compare it with
        // what the network really built.
        expectedNodes = countNodes (tree);

        juce::ValueTree state ("Processor");
        juce::ValueTree list ("Networks");
        list.addChild (tree, -1, nullptr);
        state.addChild (list, -1, nullptr);
        holder.restoreNetworks (state);

        // A failed restore does not stop the constructor. The object is then left without an
        // active network, which getProblem reports, so call that before processBlock.
        if (auto* n = holder.getActiveNetwork())
        {
            n->setNumChannels (2);
            n->prepareToPlay (productSampleRate, blockSize);
        }

        buffer.setSize (2, blockSize);
        source.setSize (2, blockSize);
        fillSource (source);
    }

    // Returns an empty string when the network is fit to be measured, otherwise the first problem
    // found. Without these checks a half-built network would simply look fast.
    juce::String getProblem()
    {
        auto* n = holder.getActiveNetwork();

        if (n == nullptr)
            return "no active network";

        // The first test catches nodes that were not created, the second an edit to the tree that
        // changed its size. Adding a node to the description means raising 32 as well.
        if (n->getNodeList().size() != expectedNodes || expectedNodes != 32)
            return "network holds " + juce::String (n->getNodeList().size()) + " nodes";

        if (! n->getErrorList().isEmpty())
            return "network reports errors";

        // The cast gives null both for a missing node and for one of another type. The block plan
        // is asked for with the actual block size, so the runs at 64 and 512 samples are each
        // checked.
        auto* frame = dynamic_cast<FrameContainerBase*> (n->findNodeById ("comp_frame"));

        if (frame == nullptr || ! frame->runsBlockPlan (2, buffer.getNumSamples()))
            return "the per-sample container does not run as blocks";

        return {};
    }

    void processBlock()
    {
        juce::ScopedNoDenormals noDenormals;

        // Processing overwrites the buffer, so the input is copied in again; otherwise each block
        // would be fed the previous output. The copy is timed, and ReferenceCompressorLoop makes
        // the same one, so it weighs on both.
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, source, c, 0, buffer.getNumSamples());

        ProcessBlockData d { const_cast<float**> (buffer.getArrayOfWritePointers()), nullptr,
                             buffer.getNumSamples(), 0, 2 };
        holder.processActiveNetwork (d);
    }

    struct Holder : public DspNetwork::Holder
    {
        explicit Holder (taiv::MainController* c) : controller (c) {}
        taiv::MainController* getNetworkController() override { return controller; }
        bool isPolyphonic() const override { return false; }
        taiv::MainController* controller;
    };

    // The holder keeps a pointer to the controller, so the controller is declared first: it is
    // built before the holder and destroyed after it.
    taiv::MainController mc;
    Holder holder;
    int expectedNodes = 0;
    juce::AudioBuffer<float> buffer, source;
};

void setRealtimeCounter (benchmark::State& state, int blockSize)
{
    // kIsRate divides the total by the measured time. A 512-sample block is 10.67 ms of audio, so
    // processing it in 0.1 ms gives a factor of about 107.
    state.counters["realtime"] = benchmark::Counter ((double) blockSize / productSampleRate * (double) state.iterations(),
                                                     benchmark::Counter::kIsRate);
}

void runProductNetwork (benchmark::State& state, bool trivialLeaves)
{
    const int blockSize = (int) state.range (0);
    ProductNetwork network (blockSize, trivialLeaves);

    if (auto problem = network.getProblem(); problem.isNotEmpty())
    {
        state.SkipWithError (problem.toRawUTF8());
        return;
    }

    for (auto _ : state)
    {
        network.processBlock();
        benchmark::DoNotOptimize (network.buffer.getReadPointer (0));
    }

    setRealtimeCounter (state, blockSize);
}

//==============================================================================
/** The compressor written as one plain loop: the yardstick of the run. */
struct ReferenceCompressor
{
    ReferenceCompressor()
    {
        // One-pole coefficients for 10 ms and 100 ms. Attack is exp(-1/480), about 0.9979, so
        // after 480 samples some 37% of a step is still left; release is exp(-1/4800), about
        // 0.9998.
        attack = std::exp (-1000.0 / (10.0 * productSampleRate));
        release = std::exp (-1000.0 / (100.0 * productSampleRate));
    }

    void process (float* l, float* r, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // The louder channel sets the key and both channels get the same gain, which keeps the
            // stereo balance.
            const double key = std::max (std::abs ((double) l[i]), std::abs ((double) r[i])) + 1e-25;
            // The level in dB above the threshold, with the logarithm skipped below it. For a key
            // of 0.8, 20 * log10(0.8) is -1.94 dB, so over is 16.06.
            const double over = (key > thresholdGain ? std::max (0.0, 8.685889638065037 * std::log (key) - threshold) : 0.0) + 1e-25;
            // A level above the envelope uses the attack coefficient, anything else the release.
            const double c = over > envelope ? attack : release;
            envelope = over + c * (envelope - over);
            // Taking the 1e-25 offset off again makes an idle envelope give exactly zero, so exp
            // is skipped and the gain is 1. A settled envelope of 16.06 dB gives 16.06 * (0.02 -
            // 1) = -15.74 dB, a gain of about 0.163.
            const double reduction = (envelope - 1e-25) * (slope - 1.0);
            const double g = reduction != 0.0 ? std::exp (reduction * 0.11512925464970228) : 1.0;
            l[i] = (float) (l[i] * g);
            r[i] = (float) (r[i] * g);
        }
    }

    // thresholdGain is the threshold as a linear level, about 0.126, and repeats the -18 instead
    // of reading it, so change both together. The envelope starts at the offset used in process,
    // which means no reduction.
    double threshold = -18.0, thresholdGain = std::pow (10.0, -18.0 / 20.0), slope = 1.0 / 50.0;
    double attack, release, envelope = 1e-25;
};

void ReferenceCompressorLoop (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    juce::AudioBuffer<float> buffer (2, blockSize), source (2, blockSize);
    fillSource (source);
    // Created outside the loop so that the envelope carries on from block to block instead of
    // starting its attack again in each iteration.
    ReferenceCompressor comp;

    for (auto _ : state)
    {
        juce::ScopedNoDenormals noDenormals;

        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, source, c, 0, blockSize);

        comp.process (buffer.getWritePointer (0), buffer.getWritePointer (1), blockSize);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    setRealtimeCounter (state, blockSize);
}

void ProductNetworkMainComp (benchmark::State& state) { runProductNetwork (state, false); }
void ProductNetworkStructureOnly (benchmark::State& state) { runProductNetwork (state, true); }
} // namespace

// Arg supplies the block size that the functions read through state.range (0). All three use the
// same two sizes so that their realtime factors can be compared pair by pair.
BENCHMARK (ProductNetworkMainComp)->Arg (64)->Arg (512);
BENCHMARK (ReferenceCompressorLoop)->Arg (64)->Arg (512);
BENCHMARK (ProductNetworkStructureOnly)->Arg (64)->Arg (512);
