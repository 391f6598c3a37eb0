// A per-sample container runs its subtree a block at a time where the result is
// the per-sample one: each case renders the same network with the block plan
// and with every block going sample by sample, and compares.

#include "tests/dsp_network/containers/ContainerFixture.h"
#include "tests/support/CountingAllocator.h"

#include <cmath>

namespace scriptnode::test
{
namespace
{
juce::ValueTree withParameters (juce::ValueTree node, std::initializer_list<std::pair<const char*, double>> values)
{
    auto list = node.getOrCreateChildWithName (ids::Parameters, nullptr);

    for (auto& v : values)
    {
        juce::ValueTree p (ids::Parameter);
        p.setProperty (ids::ID, v.first, nullptr);
        p.setProperty (ids::Value, v.second, nullptr);
        list.addChild (p, -1, nullptr);
    }

    return node;
}

/** A compressor that ducks hard from the first samples; optionally modulating. */
juce::ValueTree comp (const juce::String& id, std::initializer_list<std::pair<const char*, const char*>> targets = {})
{
    auto n = withParameters (makeNode (id, "dynamics.comp"),
                             { { "Threshhold", -30.0 }, { "Attack", 1.0 }, { "Release", 20.0 }, { "Ratio", 8.0 } });
    auto list = n.getOrCreateChildWithName (ids::ModulationTargets, nullptr);

    for (auto& t : targets)
        list.addChild (connection (t.first, t.second), -1, nullptr);

    return n;
}

juce::ValueTree svf (const juce::String& id)
{
    return withParameters (makeNode (id, "filters.svf"), { { "Frequency", 300.0 }, { "Q", 0.9 }, { "Mode", 1.0 } });
}

/** A loud, changing stereo signal, so that compressors move every sample. */
juce::AudioBuffer<float> programme (int numSamples, int offset)
{
    juce::AudioBuffer<float> b (2, numSamples);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
        {
            const double t = (double) (i + offset);
            b.setSample (c, i, (float) (0.8 * std::sin (t * 0.031 + c) * (0.5 + 0.5 * std::sin (t * 0.0021))));
        }

    return b;
}

struct FramePlanTest : public ContainerTest
{
    /** Renders `blocks` blocks through the network, with the plan allowed or not.
        (Modulated parameters keep their last value through a reset, so each
        rendering that is compared starts from a freshly built network.) */
    juce::AudioBuffer<float> render (DspNetwork* net, bool allowPlan, int blockSize, int blocks = 6)
    {
        frameOf (net)->setBlockPlanAllowed (allowPlan);
        juce::AudioBuffer<float> all (2, blockSize * blocks);

        for (int k = 0; k < blocks; ++k)
        {
            auto b = programme (blockSize, k * blockSize);
            run (net, b);

            for (int c = 0; c < 2; ++c)
                all.copyFrom (c, k * blockSize, b, c, 0, blockSize);
        }

        return all;
    }

    FrameContainerBase* frameOf (DspNetwork* net) { return nodeAs<FrameContainerBase> (net, "f"); }

    /** Largest difference relative to the signal's peak. */
    static double difference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        double d = 0.0;

        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                d = std::max (d, (double) std::abs (a.getSample (c, i) - b.getSample (c, i)));

        return d;
    }
};
} // namespace

TEST_F (FramePlanTest, BlocksGiveThePerSampleResult)
{
    struct Case
    {
        const char* name;
        std::function<juce::Array<juce::ValueTree>()> children;
        bool planned;
        int perSampleSteps;  // steps left to run sample by sample
        double tolerance;    // vector maths in a recorded compressor: a few ulps
        bool streams = false; // the span's target takes the recorded values as a block
    };

    const Case cases[] = {
        { "plain leaves", [] { return juce::Array<juce::ValueTree> { probe ("a", 0.5f, 0.1f), svf ("hp"), probe ("b", 2.0f) }; },
          true, 0, 0.0 },
        { "compressor into a multiplier beside it (the product's shape)",
          [] { return juce::Array<juce::ValueTree> { container ("s", "split", {
                   container ("side", "chain", { probe ("trim", 1.5f), svf ("hp"), comp ("c", { { "m", "Mul" } }), withParameters (makeNode ("clear", "math.clear"), {}) }),
                   container ("gain", "chain", { probe ("m") }) }) }; },
          true, 2, 1.0e-6 },
        { "compressor into a math multiplier beside it and a node outside: the values go as a block",
          [] { return juce::Array<juce::ValueTree> { container ("s", "split", {
                   container ("side", "chain", { probe ("trim", 1.5f), svf ("hp"), comp ("c", { { "m", "Value" }, { "out", "Mul" } }), withParameters (makeNode ("clear", "math.clear"), {}) }),
                   container ("gain", "chain", { makeNode ("m", "math.mul") }) }) }; },
          true, 2, 1.0e-6, true },
        { "a compressor driving two multipliers beside it",
          [] { return juce::Array<juce::ValueTree> { container ("s", "split", {
                   comp ("c", { { "m", "Value" }, { "m2", "Value" } }),
                   container ("gain", "chain", { makeNode ("m", "math.mul"), makeNode ("m2", "math.mul") }) }) }; },
          true, 3, 1.0e-6 },
        { "a compressor driving a node before it",
          [] { return juce::Array<juce::ValueTree> { probe ("m"), probe ("b", 0.7f), comp ("c", { { "m", "Mul" } }) }; },
          true, 3, 0.0 },
        { "a compressor driving only a node outside",
          [] { return juce::Array<juce::ValueTree> { probe ("b", 0.7f), comp ("c", { { "out", "Mul" } }) }; },
          true, 0, 0.0 },
        { "a compressor driving a container's parameter",
          [] { return juce::Array<juce::ValueTree> { container ("inner", "chain", { probe ("b") }), comp ("c", { { "inner", "P" } }) }; },
          false, 0, 0.0 },
        { "a container without a block form here",
          [] { return juce::Array<juce::ValueTree> { container ("mc", "modchain", { probe ("b") }), probe ("a", 2.0f) }; },
          false, 0, 0.0 },
    };

    for (const auto& c : cases)
    {
        for (int blockSize : { 64, 37 })
        {
            auto make = [&] { return build ({ container ("f", "frame2_block", c.children()), probe ("out") }, 2, 64); };
            ASSERT_NE (frameOf (make()), nullptr);

            const auto perSample = render (make(), false, blockSize);
            auto* net = make();
            const auto planned = render (net, true, blockSize);

            EXPECT_EQ (frameOf (net)->runsBlockPlan (2, blockSize), c.planned) << c.name;

            if (c.planned)
            {
                EXPECT_EQ (frameOf (net)->getPlan().getNumPerSampleSteps(), c.perSampleSteps) << c.name;
                EXPECT_EQ (frameOf (net)->getPlan().streamsSpan(), c.streams) << c.name;
            }

            EXPECT_LE (difference (perSample, planned), c.tolerance) << c.name << ", blocks of " << blockSize;
            EXPECT_GT (perSample.getMagnitude (0, perSample.getNumSamples()), 0.01f) << c.name;
        }
    }
}

TEST_F (FramePlanTest, SplitsCopyTheInputOnlyForTheChildrenAfterTheFirst)
{
    // The first child works in place, the last on the copy of the input; only
    // children between them take a buffer of their own. Plain leaves give the
    // per-sample samples exactly.
    struct Case
    {
        const char* name;
        std::function<juce::Array<juce::ValueTree>()> children;
        int buffers; // the block's own included
    };

    const Case cases[] = {
        { "one child", [] { return juce::Array<juce::ValueTree> { container ("s", "split", { probe ("a", 2.0f, 0.1f) }) }; }, 1 },
        { "two children", [] { return juce::Array<juce::ValueTree> { container ("s", "split", { probe ("a", 2.0f, 0.1f), probe ("b", -0.5f) }) }; }, 2 },
        { "three children", [] { return juce::Array<juce::ValueTree> { container ("s", "split", {
              probe ("a", 2.0f, 0.1f), probe ("b", -0.5f), probe ("c", 0.25f, -0.2f) }) }; }, 3 },
        { "a split as the last child of a split", [] { return juce::Array<juce::ValueTree> { container ("s", "split", {
              probe ("a", 2.0f, 0.1f), container ("inner", "split", { probe ("b", -0.5f), probe ("c", 0.25f, -0.2f) }) }) }; }, 3 },
        { "a bypassed last child adds its input", [] { auto last = probe ("b", -0.5f); last.setProperty (ids::Bypassed, true, nullptr);
              return juce::Array<juce::ValueTree> { container ("s", "split", { probe ("a", 2.0f, 0.1f), last }) }; }, 2 },
    };

    for (const auto& c : cases)
    {
        for (int blockSize : { 64, 37 })
        {
            auto make = [&] { return build ({ container ("f", "frame2_block", c.children()), probe ("out") }, 2, 64); };
            const auto perSample = render (make(), false, blockSize);
            auto* net = make();
            const auto planned = render (net, true, blockSize);

            ASSERT_TRUE (frameOf (net)->runsBlockPlan (2, blockSize)) << c.name;
            EXPECT_EQ (frameOf (net)->getPlan().getNumBuffers(), c.buffers) << c.name;
            EXPECT_EQ (difference (perSample, planned), 0.0) << c.name << ", blocks of " << blockSize;
        }
    }
}

TEST_F (FramePlanTest, EditsBelowAndBypassStillGiveThePerSampleResult)
{
    // Each edit is made after the network has run as blocks, then the next
    // blocks are compared with the same network, edited the same way, per sample.
    using Edit = std::function<void (DspNetwork*)>;

    const Edit edits[] = {
        [] (DspNetwork*) {},
        [] (DspNetwork* net) { net->findNodeById ("side")->setBypassed (true); },
        [] (DspNetwork* net) { net->findNodeById ("c")->setBypassed (true); },
        [] (DspNetwork* net) { auto t = net->findNodeById ("x")->getValueTree(); t.getParent().removeChild (t, nullptr); },
        [] (DspNetwork* net) { addChild (net->findNodeById ("gain")->getValueTree(), probe ("z", 3.0f)); },
        [] (DspNetwork* net) { net->findNodeById ("c")->getValueTree().getChildWithName (ids::ModulationTargets).removeAllChildren (nullptr); },
        [] (DspNetwork* net) { net->findNodeById ("c")->getValueTree().getChildWithName (ids::ModulationTargets).addChild (connection ("y", "Mul"), -1, nullptr); },
    };

    // The target per sample (a probe) and as a block (a math multiplier).
    for (bool mathTarget : { false, true })
    {
        auto make = [this, mathTarget]
        {
            auto target = mathTarget ? makeNode ("m", "math.mul") : probe ("m");
            return build ({ container ("f", "frame2_block", {
                                container ("s", "split", {
                                    container ("side", "chain", { probe ("x", 1.2f), comp ("c", { { "m", mathTarget ? "Value" : "Mul" } }) }),
                                    container ("gain", "chain", { probe ("y", 0.5f), target }) }) }) },
                          2, 64);
        };

        int step = 0;

        for (auto& edit : edits)
        {
            auto* reference = make();
            render (reference, false, 64, 2);
            edit (reference);
            const auto perSample = render (reference, false, 64);

            auto* net = make();
            render (net, true, 64, 2);
            edit (net);
            const auto planned = render (net, true, 64);

            EXPECT_TRUE (frameOf (net)->runsBlockPlan (2, 64)) << "edit " << step;
            EXPECT_LE (difference (perSample, planned), 1.0e-6) << "edit " << step << (mathTarget ? ", math target" : "");
            ++step;
        }
    }
}

TEST_F (FramePlanTest, BypassChangesBetweenPlannedBlocksGiveThePerSampleResult)
{
    // The plan chooses its steps again after every bypass change and when the
    // network starts or stops profiling; nothing else rebuilds it here.
    using Change = std::function<void (DspNetwork*)>;
    auto bypass = [] (const char* id, bool b) { return [id, b] (DspNetwork* net) { net->findNodeById (id)->setBypassed (b); }; };
    auto profile = [] (bool b) { return [b] (DspNetwork* net) { net->enableCpuProfiling = b; }; };

    const Change changes[] = {
        [] (DspNetwork*) {},
        bypass ("x", true),     // a leaf before the span
        bypass ("y", true),     // a leaf moved ahead of the span
        bypass ("x", false),
        bypass ("c", true),     // the recorded source
        profile (true),
        bypass ("c", false),
        profile (false),
        bypass ("side", true),  // a chain around the source
        bypass ("y", false),
        bypass ("side", false),
        bypass ("gain", true),  // the chain around the target
        bypass ("gain", false),
    };

    for (bool mathTarget : { false, true })
    {
        auto renderWithChanges = [&] (bool allowPlan)
        {
            auto target = mathTarget ? makeNode ("m", "math.mul") : probe ("m");
            auto* net = build ({ container ("f", "frame2_block", {
                                     container ("s", "split", {
                                         container ("side", "chain", { probe ("x", 1.2f), comp ("c", { { "m", mathTarget ? "Value" : "Mul" } }) }),
                                         container ("gain", "chain", { probe ("y", 0.5f), target }) }) }) },
                               2, 64);
            frameOf (net)->setBlockPlanAllowed (allowPlan);
            juce::AudioBuffer<float> all (2, 64 * (int) std::size (changes));

            for (size_t k = 0; k < std::size (changes); ++k)
            {
                changes[k] (net);
                EXPECT_EQ (frameOf (net)->runsBlockPlan (2, 64), allowPlan) << "block " << k;

                auto b = programme (64, (int) k * 64);
                run (net, b);

                for (int c = 0; c < 2; ++c)
                    all.copyFrom (c, (int) k * 64, b, c, 0, 64);
            }

            return all;
        };

        const auto perSample = renderWithChanges (false);
        const auto planned = renderWithChanges (true);
        EXPECT_LE (difference (perSample, planned), 1.0e-6) << (mathTarget ? "math target" : "probe target");
    }
}

TEST_F (FramePlanTest, AStaleConnectionListFallsBackToSamples)
{
    auto* net = build ({ container ("f", "frame2_block", {
                             container ("s", "split", { comp ("c", { { "m", "Mul" } }), probe ("m") }) }) },
                       2, 64);
    ASSERT_TRUE (frameOf (net)->runsBlockPlan (2, 64));

    // A target change the plan has not seen yet (as a swap on another thread
    // would leave it until its rebuild) sends the block the per-sample way.
    auto* output = nodeAs<ModulationSourceNode> (net, "c")->getModulationTargetHolder();
    output->setParameter (nullptr, nullptr);
    EXPECT_FALSE (frameOf (net)->runsBlockPlan (2, 64));

    frameOf (net)->rebuildPlan();
    EXPECT_TRUE (frameOf (net)->runsBlockPlan (2, 64));
    EXPECT_FALSE (frameOf (net)->runsBlockPlan (2, 65)) << "a block longer than prepared";
}

TEST_F (FramePlanTest, BlocksThroughThePlanDoNotAllocate)
{
    // Values sent per sample (a probe target) and handed over as a block (a math target).
    for (bool mathTarget : { false, true })
    {
        auto* net = build ({ container ("f", "frame2_block", {
                                 container ("s", "split", {
                                     container ("side", "chain", { svf ("hp"), comp ("c", { { "m", mathTarget ? "Value" : "Mul" } }) }),
                                     container ("gain", "chain", { mathTarget ? makeNode ("m", "math.mul") : probe ("m") }) }) }) },
                           2, 64);
        ASSERT_TRUE (frameOf (net)->runsBlockPlan (2, 64));
        EXPECT_EQ (frameOf (net)->getPlan().streamsSpan(), mathTarget);

        auto b = programme (64, 0);
        run (net, b);

        ProbeLog::get() = nullptr; // the probes' own log grows
        size_t heapCalls = 0;

        {
            taiv::test::ScopedAllocationCounter counter;

            for (int k = 0; k < 8; ++k)
                run (net, b);

            heapCalls = counter.getNumHeapCalls();
        }

        EXPECT_EQ (heapCalls, 0u) << (mathTarget ? "math target" : "probe target");
    }
}

} // namespace scriptnode::test
