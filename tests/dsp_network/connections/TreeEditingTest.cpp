/*
 * Checks the edits a network makes on its value trees: cloning with new ids, renaming nodes in
 * references, finding positions and index paths, and finding the matching trees in sibling clones.
 * Most cases build small trees by hand and compare ids or positions afterwards. Index paths are
 * the link between two parts: a path taken from one tree can be followed in another of the same
 * shape, which is how equivalents in clones can be located. The last test covers initialisers that
 * stay queued in the network until they report success.
 */
#include "tests/dsp_network/connections/ConnectionTestDoubles.h"

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
struct Editing : public ConnectionFixture
{
    // Builds one entry of a Properties list. The renaming test needs the ID and the Value apart,
    // because the ID decides whether the Value is treated as a node reference.
    static juce::ValueTree property (const juce::String& id, const juce::var& value)
    {
        juce::ValueTree p (ids::Property);
        p.setProperty (ids::ID, id, nullptr);
        p.setProperty (ids::Value, value, nullptr);
        return p;
    }
};
} // namespace

TEST_F (Editing, CopiesGetNewIdsOnlyWhereTheNetworkUsesThem)
{
    // "gain1" and "gain12" are taken on purpose: the first makes the search skip a number, the
    // second gives an id that already ends in digits.
    auto* n = build ({ makeNode ("gain", "core.gain"), makeNode ("gain1", "core.gain"), makeNode ("gain12", "core.gain") });

    struct Case { const char* name; juce::StringArray ids; juce::StringArray expected; int numChanges; };
    // "gain" skips the used "gain1" and becomes "gain2". Two copies named "gain" must also avoid
    // each other, so the second becomes "gain3" although "gain2" is not in the network yet.
    // "gain12" counts its whole trailing number up to "gain13" instead of getting another digit
    // appended.
    const Case cases[] = {
        { "unused ids stay", { "other", "free" }, { "other", "free" }, 0 },
        { "gain beside gain and gain1", { "gain" }, { "gain2" }, 1 },
        { "two copies in one operation", { "gain", "gain" }, { "gain2", "gain3" }, 2 },
        { "trailing number", { "gain12" }, { "gain13" }, 1 },
    };

    for (const auto& c : cases)
    {
        // The id "copy" is free in the network, so the chain itself never adds to the number of
        // changes.
        auto chain = makeNode ("copy", "container.chain");

        for (auto& id : c.ids)
            addChild (chain, makeNode (id, "core.gain"));

        juce::Array<DspNetwork::IdChange> changes;
        auto copy = n->cloneValueTreeWithNewIds (chain, changes, false);

        // The copy comes back without a parent; putting it into the network is a separate step.
        EXPECT_FALSE (copy.getParent().isValid()) << c.name;
        EXPECT_EQ (changes.size(), c.numChanges) << c.name;

        for (int i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ (copy.getChildWithName (ids::Nodes).getChild (i)[ids::ID].toString(), c.expected[i]) << c.name;

        if (c.numChanges == 0)
        {
            EXPECT_TRUE (copy.isEquivalentTo (chain)) << c.name;
        }
    }
}

TEST_F (Editing, ReferencesFollowTheCopyOnRequest)
{
    auto* n = build ({ makeNode ("lfo", "core.mod") });

    for (bool changeReferences : { true, false })
    {
        auto chain = makeNode ("wrap", "container.chain");
        auto lfo = addChild (chain, makeNode ("lfo", "core.mod"));
        // The connection points at the node that owns it, so the id it refers to is one that gets
        // replaced in the copy.
        lfo.getOrCreateChildWithName (ids::ModulationTargets, nullptr).addChild (connection ("lfo", "Attack"), -1, nullptr);

        juce::Array<DspNetwork::IdChange> changes;
        auto copy = n->cloneValueTreeWithNewIds (chain, changes, changeReferences);
        auto copiedLfo = copy.getChildWithName (ids::Nodes).getChild (0);

        // The node is renamed in both rounds, because "lfo" is taken. The flag decides only
        // whether the connection follows to "lfo1" or keeps pointing at the "lfo" in the network.
        EXPECT_EQ (copiedLfo[ids::ID].toString(), "lfo1");
        EXPECT_EQ (copiedLfo.getChildWithName (ids::ModulationTargets).getChild (0)[ids::NodeId].toString(),
                   changeReferences ? "lfo1" : "lfo");
    }
}

TEST_F (Editing, RenamingTouchesConnectionsAndConnectionPropertiesOnly)
{
    // One tree of each kind, with "old" in each of them. The NodeId of a connection, a modulation
    // target and a switch target counts as a reference, while the same property on an unknown type
    // and a node's own ID do not.
    juce::ValueTree root (ids::Node);
    root.setProperty (ids::ID, "keep", nullptr);
    auto c = connection ("old", "Gain");
    juce::ValueTree mt (ids::ModulationTarget);
    mt.setProperty (ids::NodeId, "old", nullptr);
    juce::ValueTree st (ids::SwitchTarget);
    st.setProperty (ids::NodeId, "old", nullptr);
    juce::ValueTree other ("Other");
    other.setProperty (ids::NodeId, "old", nullptr);
    juce::ValueTree node (ids::Node);
    node.setProperty (ids::ID, "old", nullptr);
    auto props = juce::ValueTree (ids::Properties);
    props.addChild (property ("Connection", "old"), -1, nullptr);
    props.addChild (property ("Connection", "another"), -1, nullptr);
    props.addChild (property ("Something", "old"), -1, nullptr);

    // Copies of a juce::ValueTree share their data, so the variables above show the changes made
    // through root.
    for (auto t : { c, mt, st, other, node, props })
        root.addChild (t, -1, nullptr);

    DspNetwork::changeNodeId (root, "old", "new", nullptr);

    EXPECT_EQ (c[ids::NodeId].toString(), "new");
    EXPECT_EQ (mt[ids::NodeId].toString(), "new");
    EXPECT_EQ (st[ids::NodeId].toString(), "new");
    EXPECT_EQ (other[ids::NodeId].toString(), "old");
    EXPECT_EQ (node[ids::ID].toString(), "old");
    // A property entry is rewritten only if its ID is "Connection" and its Value equals the old
    // id; the two entries after it each fail one of these conditions.
    EXPECT_EQ (props.getChild (0)[ids::Value].toString(), "new");
    EXPECT_EQ (props.getChild (1)[ids::Value].toString(), "another");
    EXPECT_EQ (props.getChild (2)[ids::Value].toString(), "old");

    DspNetwork::changeNodeId (root, "NEW", "x", nullptr);
    EXPECT_EQ (c[ids::NodeId].toString(), "new") << "case-sensitive";
}

TEST_F (Editing, ANodeRenameRewritesTheNetworksConnections)
{
    auto* n = build ({ makeNode ("mod", "core.mod"), makeNode ("gain", "core.gain") });
    auto* mod = dynamic_cast<ModulationSourceNode*> (n->findNodeById ("mod"));
    mod->addConnectionTo (*n->findNodeById ("gain")->getParameterFromName ("Gain"), 0);

    // Setting the ID on the tree is enough: the network reacts to the property change and rewrites
    // the connection held by "mod".
    n->findNodeById ("gain")->getValueTree().setProperty (ids::ID, "volume", nullptr);
    EXPECT_EQ (mod->getConnectionTree().getChild (0)[ids::NodeId].toString(), "volume");
}

TEST_F (Editing, PositionsAndIndexPaths)
{
    auto root = makeNode ("root", "container.chain");
    auto a = addChild (root, makeNode ("a", "core.gain"));
    auto b = addChild (root, makeNode ("b", "core.gain"));

    // Positions count each tree on the way down, parents before children and starting at 1: root
    // 1, its Nodes list 2, a 3, b 4.
    EXPECT_EQ (DuplicateHelpers::getIndexInRoot (root), 1);
    EXPECT_EQ (DuplicateHelpers::getIndexInRoot (root.getChildWithName (ids::Nodes)), 2);
    EXPECT_EQ (DuplicateHelpers::getIndexInRoot (a), 3);
    EXPECT_LT (DuplicateHelpers::getIndexInRoot (a), DuplicateHelpers::getIndexInRoot (b));

    int count = 0;
    // The result is true as soon as a callback returns true. Returning false throughout visits the
    // whole tree, here root, Nodes, a and b.
    EXPECT_FALSE (DuplicateHelpers::forEachTree (root, [&] (juce::ValueTree) { ++count; return false; }));
    EXPECT_EQ (count, 4);
    EXPECT_TRUE (DuplicateHelpers::forEachTree (root, [&] (juce::ValueTree t) { return t == a; }));

    // The path leaves out the root's Nodes list, so b is just { 1 }. Deeper levels count every
    // tree: b, then its Parameters, then the Parameter gives { 1, 0, 0 }.
    EXPECT_EQ (DuplicateHelpers::getIndexPathInRoot (root, b), juce::Array<int> ({ 1 }));
    auto gainParameter = b.getOrCreateChildWithName (ids::Parameters, nullptr).getOrCreateChildWithName (ids::Parameter, nullptr);
    EXPECT_EQ (DuplicateHelpers::getIndexPathInRoot (root, gainParameter), juce::Array<int> ({ 1, 0, 0 }));
    // Following has to start at the Nodes list, since the path does not contain that step.
    EXPECT_EQ (DuplicateHelpers::followIndexPath (root.getChildWithName (ids::Nodes), { 1, 0, 0 }), gainParameter);
    // The last argument is the number of leading entries to skip, so the 9 is ignored.
    EXPECT_EQ (DuplicateHelpers::followIndexPath (root.getChildWithName (ids::Nodes), { 9, 1, 0, 0 }, 1), gainParameter);
    // An index past the children ends in an invalid tree, while an empty path returns the starting
    // tree.
    EXPECT_FALSE (DuplicateHelpers::followIndexPath (root, { 9 }).isValid());
    EXPECT_EQ (DuplicateHelpers::followIndexPath (root, {}), root);
}

TEST_F (Editing, NodesSortFromTheLastPositionToTheFirst)
{
    auto* n = build ({ makeNode ("a", "core.gain"), makeNode ("b", "core.gain") });
    auto* a = n->findNodeById ("a");
    auto* b = n->findNodeById ("b");

    // The result is 1 when the first node comes earlier in the tree, so a sort puts later nodes in
    // front. Null compares as equal.
    EXPECT_EQ (DuplicateHelpers::compareByIndexInRoot (a, b), 1);
    EXPECT_EQ (DuplicateHelpers::compareByIndexInRoot (b, a), -1);
    EXPECT_EQ (DuplicateHelpers::compareByIndexInRoot (a, a), 0);
    EXPECT_EQ (DuplicateHelpers::compareByIndexInRoot (a, nullptr), 0);
}

TEST_F (Editing, CloneIteratorFindsTheEquivalentTrees)
{
    auto clones = makeNode ("clones", "container.chain");

    for (int i = 0; i < 3; ++i)
    {
        auto clone = addChild (clones, makeNode ("clone" + juce::String (i), "container.chain"));
        addChild (clone, makeNode ("gain" + juce::String (i), "core.gain"));
    }

    // This is "gain1" in the middle clone, so it has an equivalent on either side.
    auto second = clones.getChildWithName (ids::Nodes).getChild (1).getChildWithName (ids::Nodes).getChild (0);

    // With true the tree itself is left out and the others keep the order of the clones.
    CloneIterator skipping (clones, second, true);
    ASSERT_EQ (skipping.getEquivalentTrees().size(), 2);
    EXPECT_EQ (skipping.getEquivalentTrees()[0][ids::ID].toString(), "gain0");
    EXPECT_EQ (skipping.getEquivalentTrees()[1][ids::ID].toString(), "gain2");

    CloneIterator all (clones, second, false);
    EXPECT_EQ (all.getEquivalentTrees().size(), 3);

    // A clone without the path's child yields an invalid tree, added like any other.
    clones.getChildWithName (ids::Nodes).getChild (2).getChildWithName (ids::Nodes).removeAllChildren (nullptr);
    CloneIterator shortened (clones, second, true);
    ASSERT_EQ (shortened.getEquivalentTrees().size(), 2);
    EXPECT_FALSE (shortened.getEquivalentTrees()[1].isValid());
}

TEST_F (Editing, PendingInitialisersRunUntilTheyAreDone)
{
    auto* n = build ({});
    // The initialisers capture these by reference, so they must live as long as the queue can
    // still run them.
    int runs = 0, lateRuns = 0;
    bool ready = false;

    n->addPendingInitialiser ([&]
    {
        ++runs;

        // Added in the first run only, otherwise each retry would queue another one and lateRuns
        // would grow.
        if (runs == 1)
            n->addPendingInitialiser ([&] { ++lateRuns; return true; });

        return ready;
    });

    n->runPendingInitialisers();
    EXPECT_EQ (runs, 1);
    EXPECT_EQ (lateRuns, 1) << "added while running, run in the same pass";
    // The late initialiser returned true and is gone; the outer one returned false and waits for
    // the next pass.
    EXPECT_EQ (n->getNumPendingInitialisers(), 1);

    ready = true;
    // Preparing runs the queue as well. The outer initialiser now returns true on its second run
    // and is removed.
    n->prepareToPlay (44100.0, 512);
    EXPECT_EQ (runs, 2);
    EXPECT_EQ (n->getNumPendingInitialisers(), 0);
}
