/*
 * Checks the clone container, which runs several equal chains as clones, and the clone holder,
 * which sends one value to the same parameter in each clone. The fixture builds a container "cl"
 * with chains "ch1", "ch2" and so on, each with a probe "p1", "p2" that computes y = x * mul +
 * add, so the expected output follows by hand from the split mode and the number of active clones.
 * Structure tests edit the value trees and watch how the clone count, the error list and the
 * sibling clones react. The holder tests bind a parameter of the first clone and follow values by
 * clone index into the probes.
 */
#include "dsp_network/containers/CloneHolder.h"
#include "tests/dsp_network/containers/ContainerFixture.h"
#include "tests/support/CountingAllocator.h"

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
// The input sample the tests expect in a buffer from makeBuffer, so both have to use the same
// formula. It differs for each channel and position: channel 1, sample 9 is 2 + 0.09 = 2.09.
float cloneIn (int channel, int i) { return (float) (channel + 1) + (float) i / 100.0f; }

struct CloneTest : public ContainerTest
{
    /** A clone container "cl" of n chains, each holding one probe y = x * mul + add. */
    static juce::ValueTree clones (int n, float mul, float add = 0.0f, int numClones = -1, int split = 2)
    {
        juce::Array<juce::ValueTree> children;

        // Ids count from 1 while clone indices count from 0, so clone index 1 is "ch2" with the
        // probe "p2".
        for (int i = 0; i < n; ++i)
            children.add (container ("ch" + juce::String (i + 1), "chain", { probe ("p" + juce::String (i + 1), mul, add) }));

        auto c = container ("cl", "clone", children);
        auto params = c.getOrCreateChildWithName (ids::Parameters, nullptr);

        const struct
        {
            const char* id;
            // A negative numClones stands for all n clones. A smaller number leaves the remaining
            // chains in the tree but bypassed.
            double value;
        } list[] = { { "NumClones", numClones < 0 ? (double) n : (double) numClones }, { "SplitSignal", (double) split } };

        for (auto& e : list)
        {
            juce::ValueTree p (ids::Parameter);
            p.setProperty (ids::ID, e.id, nullptr);
            p.setProperty (ids::Value, e.value, nullptr);
            params.addChild (p, -1, nullptr);
        }

        return c;
    }

    /** Builds the node of a tree in the network and appends it. */
    static void addNode (DspNetwork* net, juce::ValueTree parent, juce::ValueTree tree)
    {
        // The node must exist in the network before its tree is added to the parent, so that the
        // parent finds a node for the new child.
        auto* n = net->createNodeFromTree (false, tree, true);
        ASSERT_NE (n, nullptr);
        parent.addChild (n->getValueTree(), -1, nullptr);
    }

    CloneNode* cloneOf (DspNetwork* net) { return nodeAs<CloneNode> (net, "cl"); }

    // Gives the stored parameter, not the node's running state. Tests read both, because an edit
    // has to reach the tree and the node.
    juce::ValueTree parameterTree (NodeBase* n, const char* id)
    {
        return n->getValueTree().getChildWithName (ids::Parameters).getChildWithProperty (ids::ID, id);
    }
};

TEST_F (CloneTest, NewCloneContainerHoldsOneColouredChain)
{
    // The child's usual id is taken: it gets another one rather than the other node.
    {
        // Takes the id "c2_child" in advance, which is the id the first chain of a new container
        // "c2" would get.
        auto* taken = build ({ container ("c2_child", "chain") });
        auto v = taken->create ("container.clone", "c2");
        auto* c = dynamic_cast<CloneNode*> (v.getObject());
        ASSERT_NE (c, nullptr);
        ASSERT_EQ (c->getNodesTree().getNumChildren(), 1);
        EXPECT_NE (c->getNodesTree().getChild (0)[ids::ID].toString(), "c2_child");
    }

    auto* net = build ({});
    auto v = net->create ("container.clone", "c1");
    auto* c = dynamic_cast<CloneNode*> (v.getObject());
    ASSERT_NE (c, nullptr);

    auto nodes = c->getNodesTree();
    ASSERT_EQ (nodes.getNumChildren(), 1);
    EXPECT_EQ (nodes.getChild (0)[ids::ID].toString(), "c1_child");
    EXPECT_EQ (nodes.getChild (0)[ids::FactoryPath].toString(), "container.chain");
    // The decimal number is 0xff949494, the colour checked two lines below. It does not fit into a
    // signed 32-bit int, hence the 64-bit comparison.
    EXPECT_EQ ((juce::int64) nodes.getChild (0)[ids::NodeColour], 4287927444LL);
    EXPECT_TRUE ((bool) c->getValueTree()[ids::ShowClones]);
    EXPECT_EQ (c->getContainerColour(), juce::Colour (0xff949494));

    auto num = parameterTree (c, "NumClones");
    EXPECT_EQ ((int) num[ids::MaxValue], 1);
    EXPECT_EQ ((double) num[ids::Value], 1.0);
    EXPECT_EQ ((double) parameterTree (c, "SplitSignal")[ids::Value], 2.0);
    // The order of the names is the numbering of the split modes: 0 is Serial, 1 is Parallel, 2 is
    // Copy.
    EXPECT_EQ (c->getParameterFromIndex (1)->valueNames, juce::StringArray ({ "Serial", "Parallel", "Copy" }));
    EXPECT_EQ (c->getNumChildren(), 1);
}

TEST_F (CloneTest, SplitModesShareTheBlockAmongTheClones)
{
    // Expected values for two clones. Serial feeds one into the next: 0.5 * 0.5 * x = 0.25 * x.
    // Copy gives both the input and sums the results: 2 * (0.5 * x + 0.25) = x + 0.5. Parallel
    // keeps the input and adds clones that start from silence: x + 2 * 0.25, the same number by
    // another way.
    const struct
    {
        const char* name;
        int split;
        float mul, add;
        std::function<float (float)> expected;
    } cases[] = {
        { "Serial", 0, 0.5f, 0.0f, [] (float x) { return 0.25f * x; } },
        { "Copy", 2, 0.5f, 0.0f, [] (float x) { return x; } },
        { "Parallel", 1, 0.5f, 0.0f, [] (float x) { return x; } },
        { "Parallel from silence", 1, 0.5f, 0.25f, [] (float x) { return x + 0.5f; } },
        { "Copy with offset", 2, 0.5f, 0.25f, [] (float x) { return x + 0.5f; } },
        { "Serial with offset", 0, 0.5f, 0.25f, [] (float x) { return (0.5f * x + 0.25f) * 0.5f + 0.25f; } },
    };

    for (auto& c : cases)
    {
        auto* net = build ({ clones (2, c.mul, c.add, 2, c.split) }, 2, 64);
        EXPECT_EQ (cloneOf (net)->getSplitMode(), c.split) << c.name;

        // A block shorter than prepared still gives every clone the exact input.
        for (int numSamples : { 64, 17 })
        {
            // The network writes its output into the buffer, so each length needs a new one with
            // the original input.
            auto b = makeBuffer (2, numSamples);
            run (net, b);

            for (int ch = 0; ch < 2; ++ch)
                for (int i : { 0, 5, numSamples - 1 })
                    EXPECT_FLOAT_EQ (b.getSample (ch, i), c.expected (cloneIn (ch, i))) << c.name << " " << numSamples;
        }
    }

    // Five channels are not shared out: the block passes.
    auto* five = build ({ clones (2, 0.5f, 0.0f, 2, 2) }, 5, 64);
    auto b = makeBuffer (5, 64);
    run (five, b);
    EXPECT_FLOAT_EQ (b.getSample (4, 3), cloneIn (4, 3));
}

TEST_F (CloneTest, NumClonesBypassesTheRestAndRunsOnlyTheActiveOnes)
{
    // Three chains with two active, in Serial mode.
    auto* net = build ({ clones (3, 1.0f, 0.0f, 2, 0) }, 2, 32);
    auto* cl = cloneOf (net);

    // Gives each probe a number, which appears in the log as P1, P2 and P3.
    for (int i = 1; i <= 3; ++i)
        probeOf (net, "p" + juce::String (i), i);

    EXPECT_TRUE (net->findNodeById ("ch3")->isBypassed());
    EXPECT_FALSE (net->findNodeById ("ch2")->isBypassed());

    auto b = makeBuffer (2, 32);
    run (net, b);
    // An entry holds the probe, the samples and the channels. The order is the order of
    // processing, and the third clone is absent rather than run and discarded.
    EXPECT_EQ (log, std::vector<std::string> ({ "P1:32x2", "P2:32x2" }));

    // The count is limited to 1..3, the number of chains, and fractions are cut off: 2.7 gives 2,
    // 0 and -3 give 1, 12 gives 3.
    const struct
    {
        double value;
        int active;
    } cases[] = { { 0.0, 1 }, { -3.0, 1 }, { 2.7, 2 }, { 3.0, 3 }, { 12.0, 3 } };

    for (auto& c : cases)
    {
        cl->setNumClones (c.value);
        EXPECT_EQ (cl->getNumClones(), c.active) << c.value;
        EXPECT_EQ (net->findNodeById ("ch1")->isBypassed(), false) << c.value;
        EXPECT_EQ (net->findNodeById ("ch3")->isBypassed(), c.active < 3) << c.value;
    }

    // A bypassed clone container runs its first clone only.
    cl->setNumClones (3);
    // Three clones are active at this point, so the single log entry below comes from the bypass
    // and not from the count.
    cl->setBypassed (true);
    log.clear();
    run (net, b);
    EXPECT_EQ (log, std::vector<std::string> ({ "P1:32x2" }));
}

TEST_F (CloneTest, EmptyCloneContainerPassesOrSilences)
{
    for (int split : { 0, 1, 2 })
    {
        auto* net = build ({ clones (1, 2.0f, 0.0f, 1, split) }, 2, 32);
        // The clones are removed after building, so this also covers a prepared container that
        // loses its children.
        cloneOf (net)->getNodesTree().removeAllChildren (nullptr);
        ASSERT_EQ (cloneOf (net)->getNumChildren(), 0);

        auto b = makeBuffer (2, 32);
        run (net, b);
        // Copy outputs the sum of its clones, and a sum of none is silence. Serial and Parallel
        // leave the input as it is, here 2.09.
        EXPECT_FLOAT_EQ (b.getSample (1, 9), split == 2 ? 0.0f : cloneIn (1, 9)) << split;
    }
}

TEST_F (CloneTest, StructureErrorsAndTheCountThatFollowsTheClones)
{
    auto* net = build ({ clones (3, 1.0f) }, 2, 32);
    auto* cl = cloneOf (net);
    auto num = parameterTree (cl, "NumClones");
    auto nodes = cl->getNodesTree();

    EXPECT_TRUE (net->getErrorList().isEmpty());

    // The value stood at its maximum of 3, so it follows the new maximum to 4 and the added clone
    // is active at once.
    addNode (net, nodes, container ("ch4", "chain", { probe ("p4") }));
    EXPECT_EQ ((int) num[ids::MaxValue], 4);
    EXPECT_EQ ((double) num[ids::Value], 4.0);
    EXPECT_EQ (cl->getNumClones(), 4);

    // Removing a clone lowers the maximum to 3, and a value of 4 cannot stay above it.
    nodes.removeChild (3, nullptr);
    EXPECT_EQ ((double) num[ids::Value], 3.0);
    EXPECT_EQ ((int) num[ids::MaxValue], 3);

    // Now the value is below its maximum. Adding a clone leaves it at 2, and the new chain starts
    // bypassed.
    num.setProperty (ids::Value, 2.0, nullptr);
    addNode (net, nodes, container ("ch5", "chain", { probe ("p5") }));
    EXPECT_EQ ((double) num[ids::Value], 2.0);
    EXPECT_TRUE (net->findNodeById ("ch5")->isBypassed());

    // One node more in a clone: no match until it is gone again.
    addNode (net, nodes.getChild (1).getChildWithName (ids::Nodes), probe ("extra"));
    // Keeps a handle to the added tree, so that exactly this child can be removed again.
    auto extra = net->findNodeById ("extra")->getValueTree();
    // The error belongs to the container, not to the clone that differs. It goes away by itself
    // once the clones match again.
    EXPECT_EQ (net->getErrorList().getError (cl).kind, (int) Error::UnequalCloneChildren);
    EXPECT_EQ (net->getErrorList().getCustomMessage(), "clone doesn't match");

    nodes.getChild (1).getChildWithName (ids::Nodes).removeChild (extra, nullptr);
    EXPECT_TRUE (net->getErrorList().isEmpty());

    // A probe placed directly in the clone container has no child nodes to compare, so it is
    // refused as the root of a clone.
    auto* leaf = build ({ container ("cl", "clone", { probe ("p") }) }, 2, 32);
    EXPECT_EQ (leaf->getErrorList().getCustomMessage(), "clone root element must be a container")
        << leaf->getErrorList().getNumErrors() << " " << leaf->getErrorList().getErrorText (0);
}

TEST_F (CloneTest, DisplayedClonesTexts)
{
    // The text counts clones from 1, the bits from 0: "1-3" sets bits 0, 1 and 2. Comma and
    // semicolon both separate entries, and spaces are ignored. An empty text shows the first
    // clone, while reversed ranges, words, "0" and "-2" show none. Numbers past the clone count
    // are dropped, so "2;5" with four clones leaves bit 1, and a huge range ends at the last
    // clone.
    const struct
    {
        const char* text;
        int numClones;
        std::vector<int> bits;
    } cases[] = {
        { "1-3", 4, { 0, 1, 2 } },
        { "2;5", 8, { 1, 4 } },
        { " 2 , 4 ", 4, { 1, 3 } },
        { "", 4, { 0 } },
        { "3-1", 4, {} },
        { "abc", 4, {} },
        { "1-5", 4, { 0, 1, 2, 3 } },
        { "2;5", 4, { 1 } },
        { "-2", 4, {} },
        { "0", 4, {} },
        { "1-99999999", 2, { 0, 1 } },
    };

    for (auto& c : cases)
    {
        auto bits = CloneNode::parseDisplayedClones (c.text, c.numClones);
        std::vector<int> set;

        // getHighestBit returns -1 when no bit is set, so the loop is skipped and the set stays
        // empty.
        for (int b = 0; b <= bits.getHighestBit(); ++b)
            if (bits[b])
                set.push_back (b);

        EXPECT_EQ (set, c.bits) << c.text;
    }

    auto* net = build ({ clones (4, 1.0f) });
    cloneOf (net)->getValueTree().setProperty (ids::DisplayedClones, "2-3", nullptr);
    // Clones 2 and 3 are bits 1 and 2, which reads 110 in binary with the lowest bit on the right.
    EXPECT_EQ (cloneOf (net)->getDisplayedClones().toString (2), "110");
}

TEST_F (CloneTest, EditsInOneCloneReachTheOthersOnceAndUndoably)
{
    auto* net = build ({ clones (3, 1.0f) }, 2, 32);
    net->setEnableUndoManager (true);
    auto* um = net->getUndoManager();
    ASSERT_NE (um, nullptr);

    // Counts changes of Value alone, so a copy that came back to its origin or was sent twice
    // would show up as a number above 1.
    struct ChangeCounter : public juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override { numChanges += id == ids::Value ? 1 : 0; }
        int numChanges = 0;
    } counter1, counter3;

    auto mulOf = [&] (const char* id) { return net->findNodeById (id)->getValueTree().getChildWithName (ids::Parameters).getChild (0); };
    // JUCE keeps listeners on the ValueTree object and not on the shared data, so these must be
    // named variables that stay alive during the edit.
    auto mul1 = mulOf ("p1"), mul3 = mulOf ("p3");
    mul1.addListener (&counter1);
    mul3.addListener (&counter3);

    um->beginNewTransaction();
    auto mul2 = mulOf ("p2");
    // The edit is made in the middle clone to show that any clone can be the source, not just the
    // first.
    mul2.setProperty (ids::Value, 3.0, um);
    EXPECT_EQ (counter1.numChanges, 1);
    EXPECT_EQ (counter3.numChanges, 1);
    mul1.removeListener (&counter1);
    mul3.removeListener (&counter3);

    for (auto id : { "p1", "p3" })
        EXPECT_EQ ((double) net->findNodeById (id)->getValueTree().getChildWithName (ids::Parameters).getChild (0)[ids::Value], 3.0) << id;

    // The edit and its copies lie in one transaction, so a single undo also takes back the value
    // in "p1", which was never edited directly.
    um->beginNewTransaction();
    um->undo();
    EXPECT_EQ ((double) net->findNodeById ("p1")->getValueTree().getChildWithName (ids::Parameters).getChild (0)[ids::Value], 1.0);

    // The clone roots' bypass and every ID stay their own.
    net->findNodeById ("ch2")->getValueTree().setProperty (ids::Bypassed, true, um);
    // Bypassing a clone root is how the clone count switches clones off. If that were copied,
    // switching one off would switch off its siblings.
    EXPECT_FALSE ((bool) net->findNodeById ("ch1")->getValueTree()[ids::Bypassed]);

    // Below the clone root the bypass state is ordinary content and is copied like a parameter
    // value.
    net->findNodeById ("p2")->getValueTree().setProperty (ids::Bypassed, true, um);
    EXPECT_TRUE ((bool) net->findNodeById ("p1")->getValueTree()[ids::Bypassed]);
    EXPECT_TRUE ((bool) net->findNodeById ("p3")->getValueTree()[ids::Bypassed]);

    net->findNodeById ("p2")->getValueTree().setProperty (ids::ID, "renamed", um);
    // "p1" is still found under its old id. Copying the ID would give several nodes the same one.
    EXPECT_NE (net->findNodeById ("p1"), nullptr);
}

TEST_F (CloneTest, ConnectionsAreCopiedWithTheirTargetInEachClone)
{
    auto* net = build ({ clones (3, 1.0f), probe ("outside") }, 2, 32);
    auto* um = net->getUndoManager();
    auto connectionsOf = [&] (const char* chain)
    {
        return net->findNodeById (chain)->getValueTree().getOrCreateChildWithName (ids::ModulationTargets, nullptr);
    };

    // Each chain gets its list first, so every clone has one in the same place before the first
    // connection is added.
    connectionsOf ("ch1");
    connectionsOf ("ch2");
    connectionsOf ("ch3");

    connectionsOf ("ch1").addChild (connection ("p1", "Mul"), -1, um);
    // The copy does not keep the id "p1": each clone's connection points at the node in the
    // matching place of its own chain, "p2" and "p3".
    ASSERT_EQ (connectionsOf ("ch2").getNumChildren(), 1);
    EXPECT_EQ (connectionsOf ("ch2").getChild (0)[ids::NodeId].toString(), "p2");
    EXPECT_EQ (connectionsOf ("ch3").getChild (0)[ids::NodeId].toString(), "p3");
    EXPECT_EQ (connectionsOf ("ch3").getChild (0)[ids::ParameterId].toString(), "Mul");

    // A target outside the clones has no counterpart: not copied.
    connectionsOf ("ch1").addChild (connection ("outside", "Mul"), -1, um);
    EXPECT_EQ (connectionsOf ("ch2").getNumChildren(), 1);
    // Index 1 is the connection to "outside", which the other lists do not have. Removing it
    // brings the three lists back to one entry each.
    connectionsOf ("ch1").removeChild (1, um);

    // Removal is copied too, and it works from the last clone as well as from the first.
    connectionsOf ("ch3").removeChild (0, um);
    EXPECT_EQ (connectionsOf ("ch1").getNumChildren(), 0);
    EXPECT_EQ (connectionsOf ("ch2").getNumChildren(), 0);
}

TEST_F (CloneTest, CountListenersAreToldOnceEachAndOnEveryAdd)
{
    struct Counter : public wrap::clone_manager::Listener
    {
        void numClonesChanged (int n) override { calls.add (n); }
        juce::Array<int> calls;
    } counter;

    auto* net = build ({ clones (3, 1.0f) }, 2, 32);
    auto* cl = cloneOf (net);
    cl->addNumClonesListener (&counter);
    cl->addNumClonesListener (&counter);
    cl->setNumClones (2);
    // Each add reports the current count at once, which gives 3 and 3. The change to 2 arrives a
    // single time, because the second add did not register the listener again.
    EXPECT_EQ (counter.calls, juce::Array<int> ({ 3, 3, 2 }));
    // The counter is a local variable and must be removed while it still exists, since the
    // container would go on calling it.
    cl->removeNumClonesListener (&counter);
}

TEST_F (CloneTest, EveryModeProcessesWithoutTheHeap)
{
    // The log of the probes grows while they run. It is switched off, and the clones hold gain
    // nodes instead of probes.
    ProbeLog::get() = nullptr;

    for (int split : { 0, 1, 2 })
    {
        juce::Array<juce::ValueTree> children;

        for (int i = 0; i < 3; ++i)
            children.add (container ("ch" + juce::String (i), "chain", { makeNode ("g" + juce::String (i), "core.gain") }));

        auto c = container ("cl", "clone", children);
        auto* net = build ({ c }, 2, 128);
        auto* cl = cloneOf (net);
        cl->setSplitSignal (split);
        auto b = makeBuffer (2, 128);
        taiv::TaivEvent e (taiv::TaivEvent::Type::NoteOn, 1, 60, 100);

        // Starts after building and after the mode is set, but without a trial block, so the very
        // first block must already do without the heap.
        taiv::test::ScopedAllocationCounter counter;

        for (int i = 0; i < 4; ++i)
            run (net, b, &e, 1);

        // Events, a reset and a new clone count are inside the counted part too, and a block has
        // to run with the changed count.
        cl->handleEvent (e);
        cl->reset();
        cl->setNumClones (2);
        run (net, b);

        EXPECT_EQ (counter.getNumHeapCalls(), 0u) << split;
    }
}

} // namespace

namespace
{
using CloneHolderTest = CloneTest;

TEST_F (CloneHolderTest, ValuesGoToTheSameParameterInEveryClone)
{
    auto* net = build ({ clones (3, 1.0f), probe ("outside") }, 2, 32);
    parameter::clone_holder holder;
    auto* mul1 = net->findNodeById ("p1")->getParameterFromIndex (0);
    // The holder is given one parameter, in the first clone, and finds the same parameter in the
    // others through the container around it.
    holder.setParameter (net->findNodeById ("p1"), mul1->getDynamicParameter());

    ASSERT_EQ (holder.getBoundContainer(), cloneOf (net));
    ASSERT_EQ (holder.getNumClonedTargets(), 3);

    // Clone index 1 is "p2". The value is normalised and becomes 0.5 * 10 = 5 in the target's
    // range, while "p1" keeps its 1.0.
    holder.setValueForClone (0.5, 1);
    // The probes are read after the waiting changes are applied, because a sent value need not
    // have arrived before that.
    applyWaitingChanges (*net);
    EXPECT_FLOAT_EQ (probeOf (net, "p2")->mul, 5.0f);
    EXPECT_FLOAT_EQ (probeOf (net, "p1")->mul, 1.0f);

    // A negative index neither stores nor sends; past the targets it is kept.
    holder.setValueForClone (0.9, -1);
    // Storing index 1 made room for two values, and the negative index leaves that number alone.
    EXPECT_EQ (holder.getNumStoredValues(), 2);
    holder.setValueForClone (0.3, 3);
    // Index 3 has no target yet, but the value is stored, which extends the list to four entries.
    EXPECT_EQ (holder.getNumStoredValues(), 4);

    addNode (net, cloneOf (net)->getNodesTree(), container ("ch4", "chain", { probe ("p4") }));
    applyWaitingChanges (*net);
    EXPECT_EQ (holder.getNumClonedTargets(), 4);
    // The new clone picks up the 0.3 stored for index 3 before it existed, scaled to 3.0.
    EXPECT_FLOAT_EQ (probeOf (net, "p4")->mul, 3.0f);
}

TEST_F (CloneHolderTest, ConnectionsOutsideTheFirstCloneAreRefused)
{
    auto* net = build ({ clones (3, 1.0f), probe ("outside") }, 2, 32);

    parameter::clone_holder uncloned;
    // A refused connection leaves the holder empty: no container, no target, just the message in
    // the error list.
    uncloned.setParameter (net->findNodeById ("outside"), net->findNodeById ("outside")->getParameterFromIndex (0)->getDynamicParameter());
    EXPECT_EQ (net->getErrorList().getCustomMessage(), "Can't connect clone source to uncloned node");
    EXPECT_EQ (uncloned.getBoundContainer(), nullptr);
    EXPECT_EQ (uncloned.getTarget(), nullptr);

    parameter::clone_holder second;
    // "p2" lies inside a clone, but not in the first one, so it gets its own message and the
    // holder has no targets.
    second.setParameter (net->findNodeById ("p2"), net->findNodeById ("p2")->getParameterFromIndex (0)->getDynamicParameter());
    EXPECT_EQ (net->getErrorList().getCustomMessage(), "You need to connect the first clone");
    EXPECT_EQ (second.getNumClonedTargets(), 0);
}

TEST_F (CloneHolderTest, ValuesAreScaledIntoTheTargetRange)
{
    // Values go from 0..1 into the range. With a step of 3 the 5 halfway through 0..10 goes down
    // to 3, not to the nearer 6. An inverted range turns 0.25 into 0.75 * 10 = 7.5. With a skew of
    // 0.3 the value 0.5 becomes 0.5 to the power 1 / 0.3, about 0.099, which lands near 2002 in
    // 20..20000.
    const struct
    {
        ParameterRange range;
        double in, out;
    } cases[] = {
        { ParameterRange (0.0, 1.0), 0.37, 0.37 },
        { ParameterRange (0.0, 10.0, 3.0), 0.5, 3.0 },
        { ParameterRange (0.0, 10.0), 0.25, 2.5 },
        { ParameterRange (0.0, 10.0, 0.0, 1.0, true), 0.25, 7.5 },
        { ParameterRange (20.0, 20000.0, 0.0, 0.3), 0.5, 20.0 + 19980.0 * std::exp (std::log (0.5) / 0.3) },
    };

    for (auto& c : cases)
    {
        // The table is const, so a copy is taken, and its flag is brought up to date with the
        // range before it is used to convert.
        auto r = c.range;
        r.updateIdentityFlag();
        EXPECT_NEAR (parameter::clone_holder::convertForTarget (r, c.in), c.out, 1.0e-9) << c.in;
    }
}
} // namespace
