#include "tests/dsp_network/containers/ContainerFixture.h"

using namespace scriptnode;
using namespace scriptnode::test;

// The signal display's peaks: while the network's switch is on, every block
// records the largest magnitude per channel entering and leaving the root, each
// child of a container and each child of a per-sample container.

namespace
{
using SignalDisplay = ContainerTest;

/** Expected peaks of one node: input and output of channels 0 and 1. */
struct Peaks
{
    const char* id;
    float in0, in1, out0, out1;
};

void expectPeaks (DspNetwork* net, const Peaks& p, const char* caseName)
{
    auto* n = net->findNodeById (p.id);
    ASSERT_NE (n, nullptr) << caseName << " " << p.id;
    EXPECT_NEAR (n->getInputPeak (0), p.in0, 1.0e-5f) << caseName << " " << p.id << " in 0";
    EXPECT_NEAR (n->getInputPeak (1), p.in1, 1.0e-5f) << caseName << " " << p.id << " in 1";
    EXPECT_NEAR (n->getOutputPeak (0), p.out0, 1.0e-5f) << caseName << " " << p.id << " out 0";
    EXPECT_NEAR (n->getOutputPeak (1), p.out1, 1.0e-5f) << caseName << " " << p.id << " out 1";
}

// The block: channel c holds c + 1 + i / 100 for i = 0 .. 63, so its peak is
// c + 1.63; "a" doubles, "b" subtracts 5 (its largest magnitude is at i = 0).
TEST_F (SignalDisplay, ABlockRecordsThePeaksOfEveryNodePerChannel)
{
    const struct
    {
        const char* name;
        juce::Array<juce::ValueTree> children;
        std::vector<Peaks> expected;
    } cases[] = {
        { "chain",
          { probe ("a", 2.0f), probe ("b", 1.0f, -5.0f) },
          { { "n", 1.63f, 2.63f, 3.0f, 1.0f }, { "a", 1.63f, 2.63f, 3.26f, 5.26f }, { "b", 3.26f, 5.26f, 3.0f, 1.0f } } },
        { "split: each child from the input, the sum out",
          { container ("s", "split", { probe ("a", 2.0f), probe ("b", 1.0f, -5.0f) }) },
          { { "s", 1.63f, 2.63f, 2.0f, 2.89f }, { "a", 1.63f, 2.63f, 3.26f, 5.26f }, { "b", 1.63f, 2.63f, 4.0f, 3.0f } } },
        { "multi: one channel per child",
          { container ("m", "multi", { probe ("a", 2.0f), probe ("b", 1.0f, -5.0f) }) },
          { { "m", 1.63f, 2.63f, 3.26f, 3.0f }, { "a", 1.63f, 0.0f, 3.26f, 0.0f }, { "b", 2.63f, 0.0f, 3.0f, 0.0f } } },
        { "per-sample container: its children frame by frame",
          { container ("f", "frame2_block", { probe ("a", 2.0f), probe ("b", 1.0f, -5.0f) }) },
          { { "f", 1.63f, 2.63f, 3.0f, 1.0f }, { "a", 1.63f, 2.63f, 3.26f, 5.26f }, { "b", 3.26f, 5.26f, 3.0f, 1.0f } } },
        { "per-sample container: the chains and splits below it too",
          { container ("f", "frame2_block", { container ("s", "split", { container ("c", "chain", { probe ("a", 2.0f) }),
                                                                          probe ("b", 1.0f, -5.0f) }) }) },
          { { "f", 1.63f, 2.63f, 2.0f, 2.89f }, { "s", 1.63f, 2.63f, 2.0f, 2.89f }, { "c", 1.63f, 2.63f, 3.26f, 5.26f },
            { "a", 1.63f, 2.63f, 3.26f, 5.26f }, { "b", 1.63f, 2.63f, 4.0f, 3.0f } } },
        { "nested chain: the inner nodes too",
          { container ("c", "chain", { container ("s", "split", { probe ("b", 1.0f, -5.0f) }) }) },
          { { "c", 1.63f, 2.63f, 4.0f, 3.0f }, { "s", 1.63f, 2.63f, 4.0f, 3.0f }, { "b", 1.63f, 2.63f, 4.0f, 3.0f } } },
    };

    for (const auto& c : cases)
    {
        auto* net = build (c.children, 2, 64);
        ASSERT_TRUE (net->getErrorList().isEmpty()) << c.name;
        net->setSignalDisplayEnabled (true);

        auto b = makeBuffer (2, 64);
        run (net, b);

        for (const auto& p : c.expected)
            expectPeaks (net, p, c.name);
    }
}

TEST_F (SignalDisplay, ANewBlockReplacesThePeaksWhilePiecesOfOneBlockAddUp)
{
    // The event at 32 runs the children of the MIDI chain in two pieces; "b"'s
    // largest magnitude lies in the first one.
    auto* net = build ({ container ("m", "midichain", { probe ("b", 1.0f, -5.0f) }) }, 2, 64);
    net->setSignalDisplayEnabled (true);

    auto b = makeBuffer (2, 64);
    taiv::TaivEvent e (taiv::TaivEvent::Type::NoteOn, 1, 60, 100);
    e.setTimestamp (32);
    run (net, b, &e, 1);

    expectPeaks (net, { "b", 1.63f, 2.63f, 4.0f, 3.0f }, "two pieces");

    // A quieter block: the peaks follow it down.
    auto quiet = makeBuffer (2, 64);
    quiet.applyGain (0.5f);
    run (net, quiet);
    expectPeaks (net, { "b", 0.815f, 1.315f, 4.5f, 4.0f }, "next block");
    expectPeaks (net, { "m", 0.815f, 1.315f, 4.5f, 4.0f }, "next block");
}

TEST_F (SignalDisplay, WhileTheSwitchIsOffThePeaksStayAsTheyWere)
{
    auto* net = build ({ probe ("a", 2.0f), container ("f", "frame2_block", { probe ("b", 1.0f, -5.0f) }) }, 2, 64);
    EXPECT_FALSE (net->isSignalDisplayEnabled());

    const juce::StringArray ids { "n", "a", "f", "b" };

    for (auto& id : ids)
        net->findNodeById (id)->setSignalPeaks (1, 0.125f, 0.25f);

    auto b = makeBuffer (2, 64);
    run (net, b);

    for (auto& id : ids)
    {
        auto* n = net->findNodeById (id);
        EXPECT_EQ (n->getInputPeak (0), 0.0f) << id;
        EXPECT_EQ (n->getInputPeak (1), 0.125f) << id;
        EXPECT_EQ (n->getOutputPeak (1), 0.25f) << id;
    }

    // Measured once, then off: a louder block leaves the measured peaks alone.
    net->setSignalDisplayEnabled (true);
    b = makeBuffer (2, 64);
    run (net, b);
    net->setSignalDisplayEnabled (false);

    auto loud = makeBuffer (2, 64);
    loud.applyGain (4.0f);
    run (net, loud);

    expectPeaks (net, { "a", 1.63f, 2.63f, 3.26f, 5.26f }, "after switching off");
    expectPeaks (net, { "b", 3.26f, 5.26f, 3.0f, 1.0f }, "after switching off");
}

TEST_F (SignalDisplay, ABypassedNodeShowsItsInputAsItsOutput)
{
    auto* net = build ({ probe ("a", 2.0f), probe ("b", 3.0f) }, 2, 64);
    net->findNodeById ("a")->setBypassed (true);
    net->setSignalDisplayEnabled (true);

    auto b = makeBuffer (2, 64);
    run (net, b);

    expectPeaks (net, { "a", 1.63f, 2.63f, 1.63f, 2.63f }, "bypassed");
    expectPeaks (net, { "b", 1.63f, 2.63f, 4.89f, 7.89f }, "after the bypassed node");
}

} // namespace
