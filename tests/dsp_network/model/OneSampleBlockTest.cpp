#include "tests/dsp_network/containers/ContainerFixture.h"

#include <gtest/gtest.h>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
using OneSampleBlocks = ContainerTest;

/** A split beside a MIDI chain and a frame container that holds a split. */
juce::Array<juce::ValueTree> mixedTree()
{
    return { container ("s", "split", { probe ("a", 2.0f), probe ("b", 1.0f, 1.0f) }),
             container ("mc", "midichain", { probe ("m", 0.5f) }),
             container ("f", "frame2_block", { container ("fs", "split", { probe ("c", 3.0f), probe ("d", 1.0f) }) }) };
}
} // namespace

TEST_F (OneSampleBlocks, RenderAsWholeBlocksDo)
{
    // The host's one-sample blocks still reach the root as blocks: the nodes are
    // prepared for two samples, and only a frame container's children for one.
    auto expected = makeBuffer (2, 64);
    run (build (mixedTree(), 2, 64), expected);

    auto* net = build (mixedTree(), 2, 1);
    EXPECT_TRUE (net->getErrorList().isEmpty());
    EXPECT_EQ (net->getCurrentSpecs().blockSize, 2);
    EXPECT_EQ (probeOf (net, "a")->lastSpecs.blockSize, 2);
    EXPECT_EQ (probeOf (net, "m")->lastSpecs.blockSize, 2);
    EXPECT_EQ (probeOf (net, "c")->lastSpecs.blockSize, 1);

    auto b = makeBuffer (2, 64);

    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        float* channels[2] = { b.getWritePointer (0) + i, b.getWritePointer (1) + i };
        ProcessBlockData d { channels, nullptr, 1, 0, 2 };
        net->process (d);
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            ASSERT_EQ (b.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << ", sample " << i;

    // Other sizes stay as asked.
    for (double size : { 2.0, 3.0, 512.0 })
    {
        net->prepareToPlay (44100.0, size);
        EXPECT_EQ (net->getCurrentSpecs().blockSize, (int) size) << size;
    }
}
