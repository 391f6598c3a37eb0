/*
 * Sends known sample values through small networks of probe nodes and compares what comes out with
 * results worked out by hand. A test builds a tree, tags the probes it follows through probeOf(),
 * runs one buffer in place and then reads the samples, the probe's counters or the shared log. Log
 * entries carry a kind letter, the tag and a size: "P1:64x2" is a block of 64 samples on 2
 * channels, "F1:2" a frame of 2 channels, "E1@100" an event at sample 100. Entries pile up until
 * log.clear(), so a test that compares a second run clears them first. Tables of steps change one
 * network cumulatively, while tables of cases build a new network per row.
 */
#include "tests/dsp_network/containers/ContainerFixture.h"

#include <cstdint>
#include <functional>
#include <iterator>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
using ContainerProcess = ContainerTest;

// Expected input sample, which has to equal what makeBuffer() writes at the same place. The
// channel gives the whole part and the index the hundredths, so (1, 10) is 2.1 and a swapped
// channel or shifted sample shows up. The values of neighbouring channels meet after 100 samples:
// (0, 100) and (1, 0) are both 2.
float in (int channel, int i) { return (float) (channel + 1) + (float) i / 100.0f; }

// Bypass stops processing but not reset: the probe would double the samples and log a block, yet
// the output stays equal and the log empty, while reset() on the container still reaches the
// child.
TEST_F (ContainerProcess, BypassedChainLeavesBlockAloneAndStillResets)
{
    auto* net = build ({ container ("c", "chain", { probe ("a", 2.0f) }) }, 2, 64);
    net->findNodeById ("c")->setBypassed (true);
    probeOf (net, "a", 1);

    auto b = makeBuffer (2, 64);
    run (net, b);
    EXPECT_EQ (b.getSample (1, 10), in (1, 10));
    EXPECT_TRUE (log.empty());

    // Building and running may have reset the probe already, so the test checks the difference and
    // not the total.
    auto resets = probeOf (net, "a")->numResets;
    net->findNodeById ("c")->reset();
    EXPECT_EQ (probeOf (net, "a")->numResets, resets + 1);
}

// Each child gets the original x, not the output of the child before it. For x = 2.17 with all
// three running the sum is 4.34 + 3.17 + 6.51 = 14.02; feeding the children in series would give
// another number.
TEST_F (ContainerProcess, SplitSumsChildrenFedWithTheUnprocessedInput)
{
    // In block processing a bypassed child adds nothing to the sum. With all children bypassed the
    // input passes instead of an empty sum, and the rows with C bypassed cover a last running
    // child that isn't the last in the list.
    const struct
    {
        const char* name;
        juce::Array<bool> bypassed; // of children A (x2), B (+1), C (x3)
        std::function<float (float)> expected;
    } cases[] = {
        { "all three", { false, false, false }, [] (float x) { return 2 * x + (x + 1) + 3 * x; } },
        { "B bypassed", { false, true, false }, [] (float x) { return 2 * x + 3 * x; } },
        { "A bypassed", { true, false, false }, [] (float x) { return (x + 1) + 3 * x; } },
        { "C bypassed (B is the last that runs)", { false, false, true }, [] (float x) { return 2 * x + (x + 1); } },
        { "only B runs", { true, false, true }, [] (float x) { return x + 1; } },
        { "only C runs", { true, true, false }, [] (float x) { return 3 * x; } },
        { "all bypassed", { true, true, true }, [] (float x) { return x; } },
    };

    for (auto& c : cases)
    {
        // A new network per row keeps the bypass flags of one row out of the next.
        auto* net = build ({ container ("s", "split", { probe ("a", 2.0f), probe ("b", 1.0f, 1.0f), probe ("c", 3.0f) }) }, 2, 64);
        const char* names[] = { "a", "b", "c" };

        for (int i = 0; i < 3; ++i)
            net->findNodeById (names[i])->setBypassed (c.bypassed[i]);

        auto b = makeBuffer (2, 64);
        run (net, b);

        for (int ch = 0; ch < 2; ++ch)
            for (int i : { 0, 17, 63 })
                EXPECT_FLOAT_EQ (b.getSample (ch, i), c.expected (in (ch, i))) << c.name;
    }

    // A split without children also passes its input rather than clearing the block.
    auto* empty = build ({ container ("s", "split") }, 2, 64);
    auto b = makeBuffer (2, 64);
    run (empty, b);
    EXPECT_FLOAT_EQ (b.getSample (1, 5), in (1, 5));
}

// A split of two children keeps one copy of its input; the children added to
// it later are fed the unprocessed input too, the middle ones included.
TEST_F (ContainerProcess, SplitGrownFromTwoChildrenFeedsEveryChildTheInput)
{
    auto* net = build ({ container ("s", "split", { probe ("a", 2.0f), probe ("b", 1.0f, 1.0f) }) }, 2, 64);
    // A ValueTree is a handle to shared data, so adding to or removing from this one edits the
    // tree of the split itself.
    auto nodes = net->findNodeById ("s")->getValueTree().getChildWithName (ids::Nodes);
    // Makes a probe and puts it in the split at the given index, where -1 appends. Mul is set
    // before the tree is added, so the first block that includes the child already has its factor.
    auto insert = [&] (const char* id, int index, float mul)
    {
        auto made = net->create ("core.probe", id);
        auto* n = dynamic_cast<NodeBase*> (made.getObject());
        n->getParameterFromName ("Mul")->setValueSync (mul);
        nodes.addChild (n->getValueTree(), index, nullptr);
    };

    // The rows run in order on one network and build on each other. The children go from a, b to
    // a, b, c, then a, d, b, c, and end as d, b.
    const struct
    {
        const char* name;
        std::function<void()> change;
        std::function<float (float)> expected;
    } steps[] = {
        { "as built", [] {}, [] (float x) { return 2 * x + (x + 1); } },
        { "c added last", [&] { insert ("c", -1, 3.0f); }, [] (float x) { return 2 * x + (x + 1) + 3 * x; } },
        { "d added between", [&] { insert ("d", 1, 0.5f); }, [] (float x) { return 2 * x + 0.5f * x + (x + 1) + 3 * x; } },
        { "a and c removed", [&] {
              // The nodes are looked up when the step runs, since c does not exist while the table
              // is being built.
              nodes.removeChild (net->findNodeById ("a")->getValueTree(), nullptr);
              nodes.removeChild (net->findNodeById ("c")->getValueTree(), nullptr); },
          [] (float x) { return 0.5f * x + (x + 1); } },
    };

    for (auto& step : steps)
    {
        step.change();
        // Processing is in place, so each step needs a fresh input; reusing the buffer would apply
        // the factors of earlier steps again.
        auto b = makeBuffer (2, 64);
        run (net, b);

        for (int ch = 0; ch < 2; ++ch)
            for (int i : { 0, 17, 63 })
                EXPECT_FLOAT_EQ (b.getSample (ch, i), step.expected (in (ch, i))) << step.name;
    }
}

// Unlike the block path of a split, where a bypassed child adds nothing, the frame path adds the
// frame as it came in. With b bypassed, sample (0, 3) = 1.03 becomes 2.06 + 1.03 = 3.09.
TEST_F (ContainerProcess, SplitFramePathAddsABypassedChildsUnchangedFrame)
{
    auto* net = build ({ container ("f", "frame2_block", { container ("s", "split", { probe ("a", 2.0f), probe ("b", 3.0f) }) }) }, 2, 16);
    net->findNodeById ("b")->setBypassed (true);

    auto b = makeBuffer (2, 16);
    run (net, b);
    EXPECT_FLOAT_EQ (b.getSample (0, 3), 2 * in (0, 3) + in (0, 3));

    net->findNodeById ("b")->setBypassed (false);
    // The buffer holds the first result by now and has to be filled with the input again.
    b = makeBuffer (2, 16);
    run (net, b);
    EXPECT_FLOAT_EQ (b.getSample (1, 3), 2 * in (1, 3) + 3 * in (1, 3));
}

// Edits and bypass changes two levels below the frame container have to reach its frame processing
// without a new build of the network.
TEST_F (ContainerProcess, FramePathThroughNestedChainsAndSplitsFollowsBypassAndEditsBelow)
{
    auto* net = build ({ container ("f", "frame2_block", {
                             container ("s", "split", {
                                 container ("c1", "chain", { probe ("a", 2.0f), probe ("b", 1.0f, 1.0f) }),
                                 container ("c2", "chain", { container ("s2", "split", { probe ("c", 3.0f), probe ("d", 0.5f) }) }),
                             }) }) }, 2, 8);

    struct Step
    {
        std::function<void()> change;
        // Gains, offsets and sums keep the whole network linear, so one factor and one offset
        // describe its output for any input sample.
        float factor, offset;
    };

    // Each step starts from the state the one before left. Bypassing c1 makes it add plain x,
    // giving x + 3.5x. Taking out b drops the offset, and taking out s2 leaves c2 an empty chain
    // that passes x, so the last sum is 2x + x = 3x.
    const Step steps[] = {
        { [] {}, 5.5f, 1.0f },                                                  // (2x + 1) + (3x + 0.5x)
        { [net] { net->findNodeById ("c1")->setBypassed (true); }, 4.5f, 0.0f }, // x + 3.5x
        { [net] { net->findNodeById ("c1")->setBypassed (false); }, 5.5f, 1.0f },
        { [net] { auto t = net->findNodeById ("b")->getValueTree(); t.getParent().removeChild (t, nullptr); }, 5.5f, 0.0f },
        { [net] { auto t = net->findNodeById ("s2")->getValueTree(); t.getParent().removeChild (t, nullptr); }, 3.0f, 0.0f },
    };

    for (int i = 0; i < (int) std::size (steps); ++i)
    {
        steps[i].change();
        auto b = makeBuffer (2, 8);
        run (net, b);

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (b.getSample (ch, 5), steps[i].factor * in (ch, 5) + steps[i].offset, 1e-5f) << "step " << i;
    }
}

// A chain and a split run plain leaves through the direct entry kept beside each
// child: the entries have to follow every edit of the child list and every bypass.
TEST_F (ContainerProcess, DirectLeafEntriesFollowChildEditsAndBypass)
{
    // The chain feeds the split, whose two children give 2y + 0.5y = 2.5y. The split has a plain
    // leaf beside a container child, so both ways of running a child are mixed in one list.
    auto* net = build ({ container ("c", "chain", { probe ("a", 2.0f), probe ("b", 1.0f, 1.0f), probe ("c3", 3.0f) }),
                         container ("s", "split", { probe ("x", 2.0f), container ("inner", "chain", { probe ("y", 0.5f) }) }) },
                       2, 16);
    auto nodesOf = [net] (const char* id) { return net->findNodeById (id)->getValueTree().getChildWithName (ids::Nodes); };
    auto insert = [&] (const char* parent, const char* id, int index, float mul)
    {
        auto made = net->create ("core.probe", id);
        auto* n = dynamic_cast<NodeBase*> (made.getObject());
        n->getParameterFromName ("Mul")->setValueSync (mul);
        nodesOf (parent).addChild (n->getValueTree(), index, nullptr);
    };

    struct Step
    {
        const char* name;
        std::function<void()> change;
        std::function<float (float)> chain; // what the chain makes of x; the split then gives 2.5 times that
    };

    // The steps are cumulative, and some edits happen while a neighbour is bypassed: b is off when
    // a goes and d arrives, and comes back at another position than before. An entry left at an
    // old index would run the wrong probe or ignore a flag. The last row has b, c3 and a bypassed
    // e: x = 1.09 gives 2.09 * 3 = 6.27 from the chain and 15.675 from the split.
    const Step steps[] = {
        { "as built", [] {}, [] (float x) { return (2 * x + 1) * 3; } },
        { "b bypassed", [net] { net->findNodeById ("b")->setBypassed (true); }, [] (float x) { return 6 * x; } },
        { "a removed", [&] { nodesOf ("c").removeChild (net->findNodeById ("a")->getValueTree(), nullptr); },
          [] (float x) { return 3 * x; } },
        { "d inserted first", [&] { insert ("c", "d", 0, 0.5f); }, [] (float x) { return 0.5f * x * 3; } },
        { "b back", [net] { net->findNodeById ("b")->setBypassed (false); }, [] (float x) { return (0.5f * x + 1) * 3; } },
        { "e inserted last", [&] { insert ("c", "e", -1, 2.0f); }, [] (float x) { return (0.5f * x + 1) * 6; } },
        { "d removed", [&] { nodesOf ("c").removeChild (net->findNodeById ("d")->getValueTree(), nullptr); },
          [] (float x) { return (x + 1) * 6; } },
        { "e bypassed", [net] { net->findNodeById ("e")->setBypassed (true); }, [] (float x) { return (x + 1) * 3; } },
    };

    for (auto& step : steps)
    {
        step.change();
        auto b = makeBuffer (2, 16);
        run (net, b);

        for (int ch = 0; ch < 2; ++ch)
            for (int i : { 0, 9 })
                EXPECT_NEAR (b.getSample (ch, i), 2.5f * step.chain (in (ch, i)), 1e-4f) << step.name;
    }

    // While the network profiles, every leaf goes through its own process and measures itself.
    ASSERT_NE (net->findNodeById ("x")->getCurrentBlockSize(), 8);
    // The block of 8 differs from the 16 used so far, so a reading of 8 shows that the leaf itself
    // took part in this run.
    net->enableCpuProfiling = true;
    auto b = makeBuffer (2, 8);
    run (net, b);
    EXPECT_EQ (net->findNodeById ("x")->getCurrentBlockSize(), 8);
    EXPECT_EQ (net->findNodeById ("c3")->getCurrentBlockSize(), 8);
}

// What a block reads of a plain leaf: the bypass flag, the object pointer, the
// entry and a small inline object lie on two cache lines.
TEST_F (ContainerProcess, ASmallLeafsBlockStateTakesTwoLines)
{
    auto* net = build ({ probe ("a") }, 2, 16);
    auto* node = net->findNodeById ("a");
    auto* leaf = node->getDirectLeaf();
    ASSERT_NE (leaf, nullptr);
    // The layout check below applies to an object stored inline and at most 96 bytes long. These
    // two asserts stop the test if the probe no longer meets that, before the addresses are
    // compared.
    ASSERT_LE (leaf->obj.getObjectSize(), 96);
    ASSERT_FALSE (leaf->obj.isUsingHeap());

    // Dividing an address by 64 gives the number of its cache line, so equal quotients mean the
    // same line.
    const auto first = reinterpret_cast<std::uintptr_t> (leaf) / 64;
    const auto last = (reinterpret_cast<std::uintptr_t> (leaf->obj.getObject()) + (std::uintptr_t) leaf->obj.getObjectSize() - 1) / 64;
    EXPECT_EQ (first, reinterpret_cast<std::uintptr_t> (&leaf->obj.processFunc) / 64);
    // A difference of one between the first and the last line means two lines in use.
    EXPECT_LE (last - first, 1u);

    // Containers and nodes with a modulation output keep their own process.
    EXPECT_EQ (net->getRootNode()->getDirectLeaf(), nullptr);
}

// The channels are divided evenly among the children in order, using whole numbers. Four channels
// for two children give two each; eight for three also give two each, and the two left over stay
// as they were.
TEST_F (ContainerProcess, MultiGivesEachChildItsChannels)
{
    auto* net = build ({ container ("m", "multi", { probe ("a", 2.0f), probe ("b", 3.0f) }) }, 4, 32);
    auto b = makeBuffer (4, 32);
    run (net, b);

    // Factor by channel: a has channels 0 and 1, b has 2 and 3.
    const float factor[] = { 2, 2, 3, 3 };

    for (int ch = 0; ch < 4; ++ch)
        EXPECT_FLOAT_EQ (b.getSample (ch, 7), factor[ch] * in (ch, 7));

    EXPECT_EQ (probeOf (net, "a")->lastSpecs.numChannels, 2);

    // a takes channels 0-1, b 2-3 and c 4-5, so 5 is the last one processed and 6 and 7 keep the
    // input.
    auto* eight = build ({ container ("m", "multi", { probe ("a", 2.0f), probe ("b", 3.0f), probe ("c", 4.0f) }) }, 8, 32);
    auto b8 = makeBuffer (8, 32);
    run (eight, b8);
    EXPECT_FLOAT_EQ (b8.getSample (5, 1), 4.0f * in (5, 1));
    EXPECT_FLOAT_EQ (b8.getSample (6, 1), in (6, 1));
    EXPECT_FLOAT_EQ (b8.getSample (7, 1), in (7, 1));
}

// With three children on two channels a child would be left without a channel. The error names the
// channels as expected and the children as actual.
TEST_F (ContainerProcess, MultiWithMoreChildrenThanChannelsReportsError8)
{
    auto* net = build ({ container ("m", "multi", { probe ("a"), probe ("b"), probe ("c") }) }, 2, 32);
    auto* m = net->findNodeById ("m");
    auto e = net->getErrorList().getError (m);
    EXPECT_EQ (e.kind, (int) Error::TooManyChildNodes);
    EXPECT_EQ (e.expected, 2);
    EXPECT_EQ (e.actual, 3);
    EXPECT_TRUE (Error::getMessage (e).contains ("Number of child nodes (3) exceed channels (2)."));
    // The check comes before the children are prepared, so the first child has not seen a prepare
    // either.
    EXPECT_EQ (probeOf (net, "a")->numPrepares, 0);
}

// The node is prepared for four channels, with a on 0-1 and b on 2-3, but the frame has two. The
// range of b begins past its end and has to be left out: the array holds just two floats.
TEST_F (ContainerProcess, MultiFrameNarrowerThanARangeSkipsIt)
{
    // Two children on four channels, frames of two channels from a frame container above.
    auto* net = build ({ container ("m", "multi", { probe ("a", 2.0f), probe ("b", 3.0f) }) }, 4, 32);
    auto* m = net->findNodeById ("m");
    float frame[2] = { 1.0f, 1.0f };
    FrameData f { frame, 2 };
    m->processFrame (f);
    EXPECT_FLOAT_EQ (frame[0], 2.0f);
    EXPECT_FLOAT_EQ (frame[1], 2.0f);
}

// The child adds 0.5 to what it gets, so if its output were mixed back the block would come out
// higher than the input. The child runs on one channel although the block has two.
TEST_F (ContainerProcess, ModulationChainKeepsAudioAndRunsChildrenOnSilence)
{
    auto* net = build ({ container ("mc", "modchain", { probe ("a", 1.0f, 0.5f) }) }, 2, 64);
    probeOf (net, "a", 1);
    auto b = makeBuffer (2, 64);
    run (net, b);

    EXPECT_FLOAT_EQ (b.getSample (0, 9), in (0, 9));
    EXPECT_FLOAT_EQ (b.getSample (1, 9), in (1, 9));
    ASSERT_EQ (log.size(), 1u);
    EXPECT_EQ (log[0], "P1:64x1");
    EXPECT_EQ (probeOf (net, "a")->lastSpecs.numChannels, 1);
}

TEST_F (ContainerProcess, MidiChainCutsTheBlockAtEvents)
{
    auto* net = build ({ container ("mc", "midichain", { probe ("a") }) }, 2, 256);
    probeOf (net, "a", 1);

    // The third event is copied from the first and not from the second, so it does not inherit the
    // ignored flag. That leaves cuts at 0 and 100 but none at 64.
    taiv::TaivEvent events[3];
    events[0] = taiv::TaivEvent (taiv::TaivEvent::Type::NoteOn, 1, 60, 100);
    events[1] = events[0];
    events[1].setTimestamp (64);
    events[1].ignoreEvent (true);
    events[2] = events[0];
    events[2].setTimestamp (100);

    auto b = makeBuffer (2, 256);
    run (net, b, events, 3);
    // Each event is delivered before the piece that starts at its position, and keeps its
    // timestamp within the whole block. 256 samples become 100 + 156.
    EXPECT_EQ (log, (std::vector<std::string> { "E1@0", "P1:100x2", "E1@100", "P1:156x2" }));

    log.clear();
    // Passing the ignored event alone leaves the block in one piece, with no event delivered.
    run (net, b, events + 1, 1);
    EXPECT_EQ (log, (std::vector<std::string> { "P1:256x2" }));
}

TEST_F (ContainerProcess, MidiChainRefusesFramesAndOtherRates)
{
    auto* net = build ({ container ("f", "frame2_block", { container ("mc", "midichain"), probe ("a", 2.0f) }) }, 2, 64);
    auto* mc = net->findNodeById ("mc");
    EXPECT_EQ (net->getErrorList().getError (mc).kind, (int) Error::FrameProcessingNotSupported);
    EXPECT_EQ (net->getErrorList().getError (mc).expected, 0);
    EXPECT_EQ (net->getErrorList().getError (mc).actual, 0);
    EXPECT_TRUE (Error::getMessage (net->getErrorList().getError (mc)).contains ("Can't be used in frame processing context"));
    // The error of the midichain does not keep its sibling from being prepared: the probe still
    // gets the block size of 1 that a frame container hands down.
    EXPECT_EQ (probeOf (net, "a")->lastSpecs.blockSize, 1);

    // Another rate than the network's.
    auto* chain = nodeAs<MidiChainNode> (build ({ container ("mc", "midichain") }, 2, 64), "mc");
    PrepareSpecs ps { 88200.0, 64, 2, nullptr };
    // Calling prepare() on the node directly lets the error come out as an exception, while one
    // raised during the build ends in the error list. FAIL() is reached when nothing is thrown.
    try
    {
        chain->prepare (ps);
        FAIL();
    }
    catch (Error& e)
    {
        EXPECT_EQ (e.kind, (int) Error::SampleRateMismatch);
        EXPECT_EQ (e.expected, 44100);
        EXPECT_EQ (e.actual, 88200);
    }
}

// Normal blocks pass the container without running its child. renderOffline() does run it, in
// pieces of up to 512 samples whatever the prepared size of 64: 1000 samples go as 512 + 488, with
// one reset for the whole render. Zero samples return false.
TEST_F (ContainerProcess, OfflineChainPassesBlocksAndRendersInPiecesOf512)
{
    auto* net = build ({ container ("o", "offline", { probe ("a", 0.5f) }) }, 2, 64);
    probeOf (net, "a", 1);
    auto b = makeBuffer (2, 64);
    run (net, b);
    EXPECT_FLOAT_EQ (b.getSample (0, 3), in (0, 3));
    EXPECT_TRUE (log.empty());

    auto file = makeBuffer (2, 1000);
    auto* offline = nodeAs<OfflineChainNode> (net, "o");
    auto resets = probeOf (net, "a")->numResets;
    EXPECT_TRUE (offline->renderOffline (file.getArrayOfWritePointers(), 2, 1000));
    EXPECT_EQ (log, (std::vector<std::string> { "P1:512x2", "P1:488x2" }));
    EXPECT_EQ (probeOf (net, "a")->numResets, resets + 1);
    EXPECT_FLOAT_EQ (file.getSample (1, 999), 0.5f * in (1, 999));
    EXPECT_FALSE (offline->renderOffline (file.getArrayOfWritePointers(), 2, 0));
}

TEST_F (ContainerProcess, FrameContainerPassesEachSampleThroughEveryChild)
{
    auto* net = build ({ container ("f", "frame2_block", { probe ("a", 2.0f), probe ("b", 1.0f, 1.0f) }) }, 2, 4);
    probeOf (net, "a", 1);
    probeOf (net, "b", 2);

    // The per-sample way, and the block plan that gives its results.
    auto* frame = nodeAs<FrameContainerBase> (net, "f");
    // Forces the per-sample path, whose log alternates between the children: four samples with two
    // children give eight entries. The block plan has to produce the same samples from one call
    // per child.
    frame->setBlockPlanAllowed (false);
    auto b = makeBuffer (2, 4);
    run (net, b);
    EXPECT_EQ (log, (std::vector<std::string> { "F1:2", "F2:2", "F1:2", "F2:2", "F1:2", "F2:2", "F1:2", "F2:2" }));
    EXPECT_FLOAT_EQ (b.getSample (1, 3), 2 * in (1, 3) + 1);
    // Children are prepared for a block size of 1 whichever of the two ways runs them.
    EXPECT_EQ (probeOf (net, "a")->lastSpecs.blockSize, 1);

    frame->setBlockPlanAllowed (true);
    log.clear();
    auto planned = makeBuffer (2, 4);
    run (net, planned);
    EXPECT_EQ (log, (std::vector<std::string> { "P1:4x2", "P2:4x2" }));
    EXPECT_FLOAT_EQ (planned.getSample (1, 3), 2 * in (1, 3) + 1);
}

// A frame container with a fixed width processes the first channels, leaves the rest alone and
// fills missing ones with silence. framex_block takes the width of the block, but at three
// channels the child is not called and the block stays as it was.
TEST_F (ContainerProcess, FrameContainerChannelTable)
{
    const struct
    {
        const char* type;
        int numChannels;
        int framesOf;           // channel count the probe sees, 0: not called
        juce::Array<bool> processed; // per block channel
    } cases[] = {
        { "frame2_block", 1, 2, { true } },
        { "frame2_block", 4, 2, { true, true, false, false } },
        { "frame1_block", 2, 1, { true, false } },
        { "framex_block", 1, 1, { true } },
        { "framex_block", 2, 2, { true, true } },
        { "framex_block", 3, 0, { false, false, false } },
    };

    for (auto& c : cases)
    {
        auto* net = build ({ container ("f", c.type, { probe ("a", 2.0f) }) }, c.numChannels, 8);
        auto* p = probeOf (net, "a", 1);
        // The marker makes the later check for 0 meaningful: it shows that silence was really
        // handed to the probe, not that the field was zero from the start.
        p->lastFrame[1] = 99.0f;
        log.clear();

        auto b = makeBuffer (c.numChannels, 8);
        run (net, b);

        if (c.framesOf == 0)
            EXPECT_TRUE (log.empty()) << c.type;
        else
            EXPECT_EQ (log.front(), "F1:" + std::to_string (c.framesOf)) << c.type;

        // A missing channel is silence in every frame.
        if (c.framesOf == 2 && c.numChannels == 1)
        {
            EXPECT_EQ (p->lastFrame[1], 0.0f) << c.type;
        }

        for (int ch = 0; ch < c.numChannels; ++ch)
            EXPECT_FLOAT_EQ (b.getSample (ch, 5), (c.processed[ch] ? 2.0f : 1.0f) * in (ch, 5)) << c.type << " " << ch;
    }
}

// The outer container hands on frames of one channel, which the inner one widens to two. The probe
// adds 1, so a lastFrame[1] of 0 is what it received and not what it produced.
TEST_F (ContainerProcess, FrameTwoInsideFrameOnePadsItsFrame)
{
    auto* net = build ({ container ("f1", "frame1_block", { container ("f2", "frame2_block", { probe ("a", 1.0f, 1.0f) }) }) }, 1, 8);
    auto* p = probeOf (net, "a", 1);
    auto b = makeBuffer (1, 8);
    run (net, b);
    EXPECT_FLOAT_EQ (b.getSample (0, 2), in (0, 2) + 1.0f);
    EXPECT_EQ (p->lastFrame[1], 0.0f);
    EXPECT_EQ (log.front(), "F1:2");
}

// Bypassing a frame container does not skip its children, as it does for a chain: they are
// prepared again for the full block size and run once per block. Switching back prepares them per
// sample again.
TEST_F (ContainerProcess, BypassSwitchesFrameChildrenBetweenBlockSizes)
{
    for (auto type : { "frame1_block", "frame2_block", "framex_block" })
    {
        auto* net = build ({ container ("f", type, { probe ("a", 2.0f) }) }, 2, 128);
        auto* p = probeOf (net, "a", 1);
        EXPECT_EQ (p->lastSpecs.blockSize, 1) << type;

        net->findNodeById ("f")->setBypassed (true);
        EXPECT_EQ (p->lastSpecs.blockSize, 128) << type;
        log.clear();
        auto b = makeBuffer (2, 128);
        run (net, b);
        EXPECT_EQ (log, (std::vector<std::string> { "P1:128x2" })) << type;

        net->findNodeById ("f")->setBypassed (false);
        EXPECT_EQ (p->lastSpecs.blockSize, 1) << type;
    }

    // Before the first prepare only the state is stored.
    auto* net = build ({ container ("f", "frame2_block", { probe ("a") }) }, 2);
    // Without a block size the network is not prepared yet, so setBypassed() has nothing to
    // prepare the child with. The stored flag then decides the size in prepareToPlay(): 64 and not
    // 1.
    net->findNodeById ("f")->setBypassed (true);
    EXPECT_EQ (probeOf (net, "a")->numPrepares, 0);
    net->prepareToPlay (44100.0, 64);
    EXPECT_EQ (probeOf (net, "a")->lastSpecs.blockSize, 64);
}

// The event at sample 4 has to reach the probe once, next to the eight frames of the block; a
// frame path that handed events on with each frame would count more.
TEST_F (ContainerProcess, EventsReachFrameChildrenOnlyThroughHandleEvent)
{
    auto* net = build ({ container ("mc", "midichain", { container ("f", "framex_block", { probe ("a") }) }) }, 2, 8);
    probeOf (net, "a", 1);
    taiv::TaivEvent e (taiv::TaivEvent::Type::NoteOn, 1, 60, 100);
    e.setTimestamp (4);
    auto b = makeBuffer (2, 8);
    run (net, b, &e, 1);

    int frames = 0, events = 0;

    for (auto& s : log)
    {
        // The comparison adds 1 or 0, so the first letter of each entry sorts it into frames or
        // events.
        frames += s[0] == 'F';
        events += s[0] == 'E';
    }

    EXPECT_EQ (frames, 8);
    EXPECT_EQ (events, 1);
}

// A block of 200 on a network prepared for 64 is cut into 64 + 64 + 64 + 8. Samples 63 and 64 lie
// on both sides of a cut, and 199 is in the short last piece.
TEST_F (ContainerProcess, BlocksLongerThanPreparedGoInPieces)
{
    auto* net = build ({ container ("s", "split", { probe ("a", 2.0f), probe ("b", 3.0f) }),
                         container ("mc", "modchain", { probe ("m") }) }, 2, 64);
    probeOf (net, "m", 9);

    auto b = makeBuffer (2, 200);
    run (net, b);

    for (int i : { 0, 63, 64, 150, 199 })
        EXPECT_FLOAT_EQ (b.getSample (1, i), 5.0f * in (1, i)) << i;

    std::vector<std::string> modPieces;

    // rfind with position 0 matches at the start of the string alone, so it works as a prefix test
    // for the tag 9.
    for (auto& s : log)
        if (s.rfind ("P9", 0) == 0)
            modPieces.push_back (s);

    EXPECT_EQ (modPieces, (std::vector<std::string> { "P9:64x1", "P9:64x1", "P9:64x1", "P9:8x1" }));
}

// The fade takes 0.02 * 44100 = 882 samples. 28 blocks of 32 make 896 and are enough, while 27
// would stop at 864, still inside the ramp.
TEST_F (ContainerProcess, SoftBypassRampsOverTwentyMillisecondsAndResetsOnReturn)
{
    auto* net = build ({ container ("sb", "soft_bypass", { probe ("a", 2.0f) }) }, 2, 32);
    auto* sb = net->findNodeById ("sb");
    sb->setBypassed (true);

    // 882 samples of ramp at 44.1 kHz, then the input passes.
    for (int i = 0; i < 28; ++i)
    {
        auto b = makeBuffer (2, 32);
        run (net, b);
    }

    auto b = makeBuffer (2, 32);
    run (net, b);
    EXPECT_FLOAT_EQ (b.getSample (0, 1), in (0, 1));

    auto resets = probeOf (net, "a")->numResets;
    // Switching the bypass off resets the child at once, before the next block, so it does not
    // resume from its old state.
    sb->setBypassed (false);
    EXPECT_EQ (probeOf (net, "a")->numResets, resets + 1);

    // The way back is a ramp as well, so the doubled signal is checked after another 896 samples.
    for (int i = 0; i < 28; ++i)
    {
        b = makeBuffer (2, 32);
        run (net, b);
    }

    b = makeBuffer (2, 32);
    run (net, b);
    EXPECT_FLOAT_EQ (b.getSample (0, 1), 2 * in (0, 1));
}
} // namespace
