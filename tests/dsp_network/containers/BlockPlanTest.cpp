// A network runs its chains and splits as one list of steps: each case renders
// the same network through the plan and through the nested containers (a
// network that measures its nodes sends its blocks the nested way) and wants
// the same samples, with the bypass states of the case set first.

#include "tests/dsp_network/containers/ContainerFixture.h"
#include "tests/support/CountingAllocator.h"

namespace scriptnode::test
{
namespace
{
struct BlockPlanTest : public ContainerTest
{
    static constexpr int blockSize = 16;

    /** A fresh input per block, so each block differs. */
    static juce::AudioBuffer<float> input (int block)
    {
        auto b = makeBuffer (2, blockSize);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                b.setSample (c, i, b.getSample (c, i) * (float) (1 + block % 3) - 0.7f * (float) c);

        return b;
    }

    /** Three blocks, one after the other, through the plan or not. */
    juce::AudioBuffer<float> render (DspNetwork* net, bool nested)
    {
        net->enableCpuProfiling = nested;
        juce::AudioBuffer<float> all (2, blockSize * 3);

        for (int k = 0; k < 3; ++k)
        {
            auto b = input (k);
            run (net, b);

            for (int c = 0; c < 2; ++c)
                all.copyFrom (c, k * blockSize, b, c, 0, blockSize);
        }

        net->enableCpuProfiling = false;
        return all;
    }

    static bool same (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;

        return true;
    }

    bool runsPlan (DspNetwork* net)
    {
        auto b = input (0);
        ProcessBlockData d { const_cast<float**> (b.getArrayOfWritePointers()), nullptr, blockSize, 0, 2 };
        return net->getBlockPlan().canProcess (net->getRootNode(), d);
    }

    /** Chains and splits of two and three children, nested, with a frame container. */
    static juce::Array<juce::ValueTree> tree()
    {
        return {
            probe ("in", 1.5f, 0.25f),
            container ("s3", "split", {
                container ("a", "chain", { probe ("a1", 2.0f), probe ("a2", 0.5f, 1.0f) }),
                container ("b", "chain", { probe ("b1", -1.0f, 0.5f),
                                           container ("inner", "split", { probe ("i1", 3.0f), probe ("i2", 0.25f) }) }),
                probe ("c", 0.75f, -0.5f),
            }),
            container ("f", "frame2_block", { probe ("fr", 0.9f, 0.01f) }),
            container ("one", "split", { probe ("only", 1.25f) }),
            container ("tail", "chain", { probe ("t1", 0.5f) }),
        };
    }
};
} // namespace

TEST_F (BlockPlanTest, GivesTheNestedContainersResult)
{
    struct Case
    {
        const char* name;
        std::vector<const char*> bypassed;
        bool planned;  // a bypassed child of a split sends the block the nested way
    };

    const Case cases[] = {
        { "nothing bypassed", {}, true },
        { "leaves in chains bypassed", { "in", "a2", "b1", "fr", "t1" }, true },
        { "a leaf child of a split inside a split", { "i1" }, false },
        { "a chain inside a split", { "b" }, false },
        { "a leaf child of a split", { "c" }, false },
        { "a split", { "s3" }, true },
        { "a chain in the root", { "tail" }, true },
        { "the frame container", { "f" }, true },
        { "the only child of a split", { "only" }, false },
        { "the root", { "n" }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* net = build (tree(), 2, blockSize);

        for (auto* id : c.bypassed)
            net->findNodeById (id)->setBypassed (true);

        EXPECT_EQ (runsPlan (net), c.planned);

        auto planned = render (net, false);
        net->reset();
        auto nested = render (net, true);

        EXPECT_TRUE (same (planned, nested));
        EXPECT_GT (planned.getMagnitude (0, planned.getNumSamples()), 0.0f);
    }
}

TEST_F (BlockPlanTest, FollowsBypassChangesBetweenBlocks)
{
    // The steps that run are chosen again after each change: every block after
    // a change must be what the nested containers give for the new states.
    using Change = std::pair<const char*, bool>;
    const std::vector<std::vector<Change>> changes = {
        {},
        { { "a2", true } },                  // a leaf in a chain in a split
        { { "inner", true } },               // a split inside a split
        { { "a2", false }, { "fr", true } }, // back on; a leaf of the frame container
        { { "s3", true } },                  // a whole split
        { { "inner", false }, { "s3", false }, { "tail", true } },
        { { "fr", false }, { "tail", false }, { "in", true } },
        { { "in", false } },
    };

    auto renderWithChanges = [&] (bool nested)
    {
        auto* net = build (tree(), 2, blockSize);
        net->enableCpuProfiling = nested;
        juce::AudioBuffer<float> all (2, blockSize * (int) changes.size());
        std::vector<int> runSteps;

        for (size_t k = 0; k < changes.size(); ++k)
        {
            for (auto& c : changes[k])
                net->findNodeById (c.first)->setBypassed (c.second);

            if (! nested)
            {
                EXPECT_TRUE (runsPlan (net)) << "block " << k;
            }

            auto b = input ((int) k);
            run (net, b);
            runSteps.push_back (net->getBlockPlan().getNumRunSteps());

            for (int c = 0; c < 2; ++c)
                all.copyFrom (c, (int) k * blockSize, b, c, 0, blockSize);
        }

        net->enableCpuProfiling = false;
        return std::make_pair (all, runSteps);
    };

    const auto planned = renderWithChanges (false);
    const auto nested = renderWithChanges (true);

    EXPECT_TRUE (same (planned.first, nested.first));

    // Fewer steps run while something is bypassed, all of them again at the end.
    const auto& steps = planned.second;
    EXPECT_LT (steps[1], steps[0]);
    EXPECT_LT (steps[4], steps[1]);
    EXPECT_EQ (steps.back(), steps[0]);
}

TEST_F (BlockPlanTest, ShorterBlocksOfAnyLengthGiveTheNestedResult)
{
    // The sums of the splits go four samples at a time with the rest one by one.
    for (int numSamples : { 13, 6, 1 })
    {
        SCOPED_TRACE (numSamples);

        auto renderShort = [&] (bool nested)
        {
            auto* net = build (tree(), 2, blockSize);
            net->enableCpuProfiling = nested;
            juce::AudioBuffer<float> all (2, numSamples * 3);

            for (int k = 0; k < 3; ++k)
            {
                auto full = input (k);
                juce::AudioBuffer<float> b (2, numSamples);

                for (int c = 0; c < 2; ++c)
                    b.copyFrom (c, 0, full, c, 0, numSamples);

                ProcessBlockData d { const_cast<float**> (b.getArrayOfWritePointers()), nullptr, numSamples, 0, 2 };

                if (! nested)
                {
                    EXPECT_TRUE (net->getBlockPlan().canProcess (net->getRootNode(), d));
                }

                run (net, b);

                for (int c = 0; c < 2; ++c)
                    all.copyFrom (c, k * numSamples, b, c, 0, numSamples);
            }

            return all;
        };

        EXPECT_TRUE (same (renderShort (false), renderShort (true)));
    }
}

TEST_F (BlockPlanTest, CopiesAndSumsGiveTheNestedResultForAnyChannelCountAndLength)
{
    // Stereo copies and sums of short blocks have a loop of their own, longer
    // blocks and other channel counts another; both around the border.
    for (int numChannels : { 1, 2, 3 })
    {
        for (int numSamples : { 3, 8, 64, 65, 200 })
        {
            SCOPED_TRACE (std::to_string (numChannels) + " channels, " + std::to_string (numSamples) + " samples");

            auto renderBlocks = [&] (bool nested)
            {
                auto* net = build (tree(), numChannels, numSamples);
                net->enableCpuProfiling = nested;
                juce::AudioBuffer<float> all (numChannels, numSamples * 2);

                for (int k = 0; k < 2; ++k)
                {
                    auto b = makeBuffer (numChannels, numSamples);
                    b.applyGain ((float) (k + 1) * 0.5f);
                    ProcessBlockData d { const_cast<float**> (b.getArrayOfWritePointers()), nullptr, numSamples, 0, numChannels };

                    if (! nested)
                    {
                        EXPECT_TRUE (net->getBlockPlan().canProcess (net->getRootNode(), d));
                    }

                    run (net, b);

                    for (int c = 0; c < numChannels; ++c)
                        all.copyFrom (c, k * numSamples, b, c, 0, numSamples);
                }

                return all;
            };

            const auto planned = renderBlocks (false);
            EXPECT_TRUE (same (planned, renderBlocks (true)));
            EXPECT_GT (planned.getMagnitude (numChannels - 1, 0, planned.getNumSamples()), 0.0f);
        }
    }
}

TEST_F (BlockPlanTest, FollowsATreeEditAndLeavesLongerBlocksToTheContainers)
{
    auto* net = build (tree(), 2, blockSize);
    ASSERT_TRUE (runsPlan (net));
    const int steps = net->getBlockPlan().getNumSteps();

    // A node added inside a split: the plan is built again and takes it along.
    auto* added = dynamic_cast<NodeBase*> (net->create ("core.probe", "added").getObject());
    ASSERT_NE (added, nullptr);
    added->getParameterFromName ("Mul")->setValueSync (4.0);
    net->findNodeById ("a")->getValueTree().getChildWithName (ids::Nodes).addChild (added->getValueTree(), -1, nullptr);

    EXPECT_TRUE (runsPlan (net));
    EXPECT_EQ (net->getBlockPlan().getNumSteps(), steps + 1);
    EXPECT_TRUE (same (render (net, false), (net->reset(), render (net, true))));

    // More samples than prepared, or another channel count: the containers run them.
    juce::AudioBuffer<float> longer (2, blockSize * 2);
    ProcessBlockData d { const_cast<float**> (longer.getArrayOfWritePointers()), nullptr, blockSize * 2, 0, 2 };
    EXPECT_FALSE (net->getBlockPlan().canProcess (net->getRootNode(), d));
    d.numSamples = blockSize;
    d.numChannels = 1;
    EXPECT_FALSE (net->getBlockPlan().canProcess (net->getRootNode(), d));
}

TEST_F (BlockPlanTest, ProcessesWithoutAllocating)
{
    auto* net = build (tree(), 2, blockSize);
    ASSERT_TRUE (runsPlan (net));
    auto b = input (1);
    run (net, b);
    ProbeLog::get() = nullptr; // the probes' own log grows

    taiv::test::ScopedAllocationCounter counter;
    run (net, b);
    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}

} // namespace scriptnode::test
