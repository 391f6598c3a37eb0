/*
 * Builds networks from hand-made ValueTrees and checks how DspNetwork creates, names, finds,
 * selects, reports and removes nodes. A tree goes into the DspNetwork constructor, which builds
 * the nodes and writes defaults into the same shared tree data, so a test can keep a ValueTree
 * handle, see those writes, or change the tree and watch the network follow. The node types come
 * from the families the fixture fills, so it has to exist before a network is built. Nodes that
 * can't be built show up as load failures in the error list and, when there is a controller, as
 * dialogs once the message loop is pumped.
 */
#include "dsp_network/containers/NodeContainer.h"
#include "core/dialogs/DialogService.h"
#include "core/threads/CodeHandler.h"
#include "tests/dsp_network/model/NetworkTestDoubles.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScriptedDialogAnswerer.h"

#include <gtest/gtest.h>

#include <thread>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
// Networks are locals of the test bodies, so they are gone before these members are destroyed.
struct NetworkTree : public ::testing::Test
{
    // Declared before the controller so that the factory initialiser is installed first and
    // removed last, after the controller is destroyed.
    ScopedTestFactories factories;
    taiv::MainController mc;
};

// Gives null both for a var that holds no object and for an object that is not a node, so a failed
// create or lookup can be compared with nullptr. The returned pointer does not keep the node
// alive.
NodeBase* nodeOf (const juce::var& v)
{
    return dynamic_cast<NodeBase*> (v.getObject());
}
} // namespace

TEST_F (NetworkTree, MissingNetworkOptionsAreWrittenAndStoredOnesKept)
{
    auto t = makeNetwork ("n");
    // The constructor writes into the tree it is given. ValueTree handles share their data, so the
    // new properties can be read through t.
    DspNetwork::Ptr net = new DspNetwork (&mc, t, true);

    EXPECT_EQ (t["Version"].toString(), "0.0.0");
    EXPECT_EQ (t[ids::AllowCompilation], juce::var (false));
    EXPECT_EQ (t[ids::AllowPolyphonic], juce::var (true));
    EXPECT_EQ ((int) t[ids::CompileChannelAmount], 2);
    EXPECT_EQ (t[ids::HasTail], juce::var (true));

    auto stored = makeNetwork ("m");
    stored.setProperty ("Version", "1.2.3", nullptr);
    stored.setProperty (ids::HasTail, false, nullptr);
    stored.setProperty (ids::CompileChannelAmount, 4, nullptr);
    DspNetwork::Ptr net2 = new DspNetwork (&mc, stored, false);
    EXPECT_EQ (stored["Version"].toString(), "1.2.3");
    EXPECT_EQ ((int) stored[ids::CompileChannelAmount], 4);
    EXPECT_FALSE (net2->hasTail());

    // Changed on the tree after construction: hasTail must follow the stored property rather than
    // a value taken when the network was built, and it must read the text "1" as true.
    stored.setProperty (ids::HasTail, "1", nullptr);
    EXPECT_TRUE (net2->hasTail());
}

TEST_F (NetworkTree, NodeDefaultsWrittenAndUnknownPropertiesKept)
{
    auto gain = makeNode ("gain", "core.gain");
    auto t = makeNetwork ("n", { gain });
    // Child 0 of the network tree is the root node. No default of this name is written, so the
    // property has to come through the build and the later copy untouched.
    t.getChild (0).setProperty ("NumChannels", 2, nullptr);
    DspNetwork::Ptr net = new DspNetwork (&mc, t, false);

    EXPECT_EQ (gain[ids::Bypassed], juce::var (false));
    EXPECT_EQ ((int) gain[ids::NodeColour], 0);
    EXPECT_EQ (gain[ids::Comment].toString(), "");
    EXPECT_TRUE (gain.getChildWithName (ids::Properties).isValid());

    auto saved = net->getValueTree().createCopy();
    EXPECT_EQ ((int) saved.getChild (0)["NumChannels"], 2);
}

TEST_F (NetworkTree, StoredBooleansReadAlike)
{
    // Trees read back from XML hold their properties as text, while scripts and code store ints or
    // bools, so the same state can arrive in each of these forms.
    for (auto v : { juce::var ("1"), juce::var (1), juce::var (true), juce::var ("1.0") })
    {
        auto gain = makeNode ("gain", "core.gain");
        gain.setProperty (ids::Bypassed, v, nullptr);
        DspNetwork::Ptr net = new DspNetwork (&mc, makeNetwork ("n", { gain }), false);
        EXPECT_TRUE (net->findNodeById ("gain")->isBypassed()) << v.toString();
    }

    for (auto v : { juce::var ("0"), juce::var (0), juce::var (false), juce::var ("0.0") })
    {
        auto gain = makeNode ("gain", "core.gain");
        gain.setProperty (ids::Bypassed, v, nullptr);
        DspNetwork::Ptr net = new DspNetwork (&mc, makeNetwork ("n", { gain }), false);
        EXPECT_FALSE (net->findNodeById ("gain")->isBypassed()) << v.toString();
    }
}

TEST_F (NetworkTree, BuildsChildrenFirstAndKeepsStoredDuplicates)
{
    // Ids that are already in the tree are not made unique on load. Renaming one would break
    // connections that refer to it by name.
    auto t = makeNetwork ("n", { makeNode ("gain", "core.gain"), makeNode ("gain", "core.gain") });
    DspNetwork::Ptr net = new DspNetwork (&mc, t, false);

    // Two gains plus the root. The root comes last because a container builds its children before
    // it is itself complete.
    ASSERT_EQ (net->getNodeList().size(), 3);
    EXPECT_EQ (net->getNodeList()[0]->getId(), "gain");
    EXPECT_EQ (net->getNodeList()[1]->getId(), "gain");
    EXPECT_EQ (net->getNodeList()[2], net->getRootNode());
    // With two equal ids the first in list order wins, so the second gain can be reached by index
    // or tree but not by id.
    EXPECT_EQ (net->findNodeById ("gain"), net->getNodeList()[0].get());

    auto* root = ContainerHelpers::asContainer (net->getRootNode());
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getNumChildren(), 2);
    EXPECT_EQ (root->getChild (1)->findParentNode(), net->getRootNode());
}

TEST_F (NetworkTree, UniqueIdsTable)
{
    DspNetwork::Ptr net = new DspNetwork (&mc, makeNetwork ("n", { makeNode ("gain", "core.gain"),
                                                                   makeNode ("gain3", "core.gain"),
                                                                   makeNode ("filter10", "core.gain"),
                                                                   makeNode ("x-2", "core.gain"),
                                                                   makeNode ("top2147483647", "core.gain"),
                                                                   makeNode ("long99999999999", "core.gain") }), false);
    // A trailing number is raised by one, a taken id without one gets 1 appended, and an id nobody
    // uses comes back as it is. In "x-2" the minus counts as the sign, so -2 becomes -1 and the
    // result is "x-1". The eleven nines don't fit an int, so they count as plain text and get a 1
    // appended.
    const struct
    {
        const char* id;
        const char* expected;
    } cases[] = { { "gain", "gain1" }, { "gain3", "gain4" }, { "filter10", "filter11" }, { "free", "free" }, { "x-2", "x-1" },
                  // Past the highest int, and digits no int holds: those are no number to raise.
                  { "top2147483647", "top2147483648" }, { "long99999999999", "long999999999991" } };

    for (auto& c : cases)
    {
        // makeUniqueId adds its result to this list, so each row gets a new one and can't be
        // affected by the rows before it.
        juce::StringArray used;
        EXPECT_EQ (net->makeUniqueId (c.id, used), c.expected) << c.id;
    }

    // Ids can be taken in two places: "gain" is in the network and "gain1" only in this list, so
    // the first free one is "gain2". The result is then added to the list, which lets a caller
    // rename several nodes in a row without clashes.
    juce::StringArray used { "gain1" };
    EXPECT_EQ (net->makeUniqueId ("gain", used), "gain2");
    EXPECT_TRUE (used.contains ("gain2"));
}

TEST_F (NetworkTree, CreateRenamesTakenIdsAndReturnsExistingOnes)
{
    DspNetwork::Ptr net = new DspNetwork (&mc, makeNetwork ("n", { makeNode ("gain", "core.gain") }), false);

    // The id is looked up before the path is used: "gain" exists, so that node comes back although
    // it is a core.gain and math.picky was asked for.
    auto* existing = nodeOf (net->create ("math.picky", "gain"));
    EXPECT_EQ (existing, net->findNodeById ("gain"));

    auto* fresh = nodeOf (net->create ("core.gain", ""));
    ASSERT_NE (fresh, nullptr);
    EXPECT_EQ (fresh->getId(), "gain1");
    // A created node belongs to the network but has no place in the graph until its tree is added
    // to a container's list.
    EXPECT_FALSE (fresh->getValueTree().getParent().isValid());

    auto forced = makeNode ("gain", "core.gain");
    // Passing true last makes the id unique instead of returning the existing node. Both "gain"
    // and "gain1" are taken by now, so "gain2" is chosen and written back into the caller's tree.
    auto* forcedNode = net->createNodeFromTree (false, forced, true);
    ASSERT_NE (forcedNode, nullptr);
    EXPECT_EQ (forced[ids::ID].toString(), "gain2");

    // Three ways to fail: a known family without such a node, a path without a dot, and a family
    // that doesn't exist. Each gives a result without a node rather than throwing.
    EXPECT_EQ (nodeOf (net->create ("core.nothing", "x")), nullptr);
    EXPECT_EQ (nodeOf (net->create ("nofamily", "y")), nullptr);
    EXPECT_EQ (nodeOf (net->create ("unknown.gain", "z")), nullptr);
}

TEST_F (NetworkTree, LookupsByIdTreeAndIndex)
{
    auto gain = makeNode ("gain", "core.gain");
    // A node without an id still takes a place in the node list. The order here is gain at 0, this
    // one at 1, the child called "net" at 2 and the root at 3.
    auto noId = juce::ValueTree (ids::Node);
    noId.setProperty (ids::FactoryPath, "core.gain", nullptr);
    DspNetwork::Ptr net = new DspNetwork (&mc, makeNetwork ("net", { gain, noId, makeNode ("net", "core.gain") }), false);

    // The root and a child share this id. The root wins although it is last in the list, so it is
    // not found by the plain list order that decides between other duplicates.
    EXPECT_EQ (net->findNodeById ("net"), net->getRootNode());
    EXPECT_EQ (net->getNodeForTree (gain), net->findNodeById ("gain"));
    // Trees are matched by identity, not by content: a copy with equal properties is a different
    // tree and has no node.
    EXPECT_EQ (net->getNodeForTree (gain.createCopy()), nullptr);
    EXPECT_TRUE (net->get ("").isVoid());
    EXPECT_TRUE (net->get ("missing").isVoid());
    // A var that already holds a node is passed through, so callers may give either an id or a
    // node.
    EXPECT_EQ (nodeOf (net->get (juce::var (net->findNodeById ("gain")))), net->findNodeById ("gain"));

    EXPECT_EQ (net->resolveIndex ("gain"), 0);
    EXPECT_EQ (net->resolveIndex (2), 2);
    // An unknown id resolves to 0, the same answer as for the first node, so the index alone
    // doesn't tell a caller whether the id was found.
    EXPECT_EQ (net->resolveIndex ("nothing"), 0);
    EXPECT_EQ (nodeOf (net->getAssignedValue (0)), net->findNodeById ("gain"));
    // An index past the end or below zero gives a void var, not an error.
    EXPECT_TRUE (net->getAssignedValue (10).isVoid());
    EXPECT_TRUE (net->getAssignedValue (-1).isVoid());
}

TEST_F (NetworkTree, PolyphonicItemsOnlyInAPolyphonicNetwork)
{
    // Both networks use the same path. "core.gain" is registered once as a mono and once as a
    // polyphonic item, and the constructor's last argument decides which one is made.
    DspNetwork::Ptr mono = new DspNetwork (&mc, makeNetwork ("m", { makeNode ("gain", "core.gain") }), false);
    DspNetwork::Ptr poly = new DspNetwork (&mc, makeNetwork ("p", { makeNode ("gain", "core.gain") }), true);

    EXPECT_FALSE (mono->findNodeById ("gain")->isPolyphonic());
    EXPECT_TRUE (poly->findNodeById ("gain")->isPolyphonic());

    // "core.mod" has no polyphonic item, so a polyphonic network falls back to the mono one
    // instead of failing.
    auto* monoInPoly = nodeOf (poly->create ("core.mod", "m1"));
    ASSERT_NE (monoInPoly, nullptr);
    EXPECT_FALSE (monoInPoly->isPolyphonic());
}

TEST_F (NetworkTree, FactoriesInSearchOrderAndProjectOnlyForHolders)
{
    const juce::StringArray expected { "container", "core", "math", "envelope", "routing", "analyse",
                                       "fx", "control", "dynamics", "filters", "jdsp" };

    DspNetwork::Ptr plain = new DspNetwork (&mc, makeNetwork ("n"), false);
    ASSERT_EQ (plain->getFactories().size(), 11);

    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (plain->getFactories()[i]->getId().toString(), expected[i]);

    // The holder keeps the network it creates, so the raw pointer below is good for as long as the
    // holder lives.
    TestHolder holder (&mc);
    auto* owned = holder.findOrCreateNetwork ("x");
    // A network owned by a holder gets one more family, added after the 11 common ones. It is
    // there even when it has no nodes to offer, as here.
    ASSERT_EQ (owned->getFactories().size(), 12);
    EXPECT_EQ (owned->getFactories().getLast()->getId().toString(), "project");
    EXPECT_TRUE (owned->getFactories().getLast()->getNodeTypeIds().isEmpty());
}

TEST_F (NetworkTree, UnknownNodeTypeIsReportedAndTheRestKeepsProcessing)
{
    // Has to be installed before the load, so that the error dialogs are recorded instead of
    // waiting for a user.
    auto dialogs = taiv::test::ScriptedDialogAnswerer::install (mc.getDialogService());
    // Messages may already be pending from the controller's setup, so the check further down
    // compares with this count rather than with zero.
    const auto consoleBefore = mc.getCodeHandler().getNumPendingMessages();

    // Stores 0.5 where the parameter's default is 1, so each gain that really runs halves the
    // signal and can be counted in the output.
    auto gainNode = [] (const juce::String& id)
    {
        auto g = makeNode (id, "core.gain");
        juce::ValueTree p (ids::Parameter);
        p.setProperty (ids::ID, "Gain", nullptr);
        p.setProperty (ids::Value, 0.5, nullptr);
        g.getOrCreateChildWithName (ids::Parameters, nullptr).addChild (p, -1, nullptr);
        return g;
    };

    // Restored off the message thread, as a preset load or a compile does.
    TestHolder holder (&mc);
    // The holder expects its networks in a "Networks" list inside the processor's state, so the
    // tree is wrapped the same way here.
    juce::ValueTree state ("Processor");
    juce::ValueTree list ("Networks");
    // One unknown node sits directly under the root and one in a nested chain, each with working
    // nodes after it, to show that a failure skips just that node at both levels.
    auto inner = makeNode ("inner", "container.chain");
    addChild (inner, makeNode ("lost", "math.nothing"));
    addChild (inner, gainNode ("third"));
    list.addChild (makeNetwork ("n", { gainNode ("first"), makeNode ("bad", "core.unknown"), inner, gainNode ("second") }),
                   -1, nullptr);
    state.addChild (list, -1, nullptr);
    std::thread loader ([&] { holder.restoreNetworks (state); });
    // Joined before anything is read, so the checks below don't race with the load. The dialogs
    // are still waiting for the message loop at this point.
    loader.join();

    auto* net = holder.getActiveNetwork();
    ASSERT_NE (net, nullptr);
    ASSERT_NE (net->getRootNode(), nullptr);
    EXPECT_NE (net->findNodeById ("first"), nullptr);
    EXPECT_NE (net->findNodeById ("second"), nullptr);
    EXPECT_NE (net->findNodeById ("third"), nullptr);
    EXPECT_EQ (net->findNodeById ("bad"), nullptr);

    // The error names the container that should have held the node, not the lost node itself. The
    // root node carries the network's id, hence `n`. Children are built in list order, so "bad"
    // fails before the chain with "lost" is reached, which fixes the order of the two texts.
    const juce::String expected ("Error at node `n`:  \n> Can't create node with factory path `core.unknown`");
    const juce::String nested ("Error at node `inner`:  \n> Can't create node with factory path `math.nothing`");
    EXPECT_EQ (net->getErrorList().getLoadFailures(), juce::StringArray (expected, nested));
    // Load failures are kept apart from the error list proper. If they counted as errors there,
    // the graph would not run.
    EXPECT_TRUE (net->getErrorList().isEmpty()) << "a missing node must not stop the graph";
    EXPECT_GT (mc.getCodeHandler().getNumPendingMessages(), consoleBefore);

    // Dialogs are delivered on the message thread, so none can be expected before the loop has
    // run.
    taiv::test::pumpMessages();
    ASSERT_EQ (dialogs->asked.size(), 2u);
    EXPECT_EQ (dialogs->asked[0].title, "Error");
    EXPECT_EQ (dialogs->asked[0].message, expected);
    EXPECT_EQ (dialogs->asked[0].icon, (int) taiv::DialogService::Error);
    EXPECT_EQ (dialogs->asked[1].message, nested);

    // The channel count is set before prepareToPlay, which passes the specs on to the nodes.
    net->setNumChannels (2);
    net->prepareToPlay (44100.0, 512.0);
    ASSERT_TRUE (net->isInitialised());

    float l[4] = { 1, 1, 1, 1 }, r[4] = { 1, 1, 1, 1 };
    float* ch[2] = { l, r };
    // Four samples on two channels, fewer samples than the 512 that were prepared.
    ProcessBlockData d { ch, nullptr, 4, 0, 2 };
    net->process (d);
    // Three gains are left, "first", "third" inside the nested chain and "second": 1 * 0.5 * 0.5 *
    // 0.5 = 0.125. Losing one of them along with an unknown node would give 0.25.
    EXPECT_FLOAT_EQ (l[3], 0.125f);
    EXPECT_FLOAT_EQ (r[0], 0.125f);
}

TEST_F (NetworkTree, UnknownRootTypeIsReportedAndPassesBlocksThrough)
{
    auto dialogs = taiv::test::ScriptedDialogAnswerer::install (mc.getDialogService());
    DspNetwork::Ptr net = new DspNetwork (&mc, makeNetwork ("n", { makeNode ("gain", "core.gain") }, "container.nothing"),
                                          false);

    EXPECT_EQ (net->getRootNode(), nullptr);
    // Just one failure is listed: without a root its children are not attempted, so the valid gain
    // below it adds nothing.
    EXPECT_EQ (net->getErrorList().getLoadFailures(),
               juce::StringArray ("Error at node `n`:  \n> Can't create node with factory path `container.nothing`"));

    taiv::test::pumpMessages();
    EXPECT_EQ (dialogs->asked.size(), 1u);

    net->setNumChannels (1);
    net->prepareToPlay (44100.0, 16.0);
    float l[2] = { 1, 1 };
    float* ch[1] = { l };
    ProcessBlockData d { ch, nullptr, 2, 0, 1 };
    // With no root node the block has to come back unchanged, neither cleared nor a crash on the
    // null root.
    net->process (d);
    EXPECT_EQ (l[1], 1.0f);

    // Without a controller the failure is still kept for whoever shows the network.
    DspNetwork::Ptr plain = new DspNetwork (nullptr, makeNetwork ("o", { makeNode ("bad", "x.y") }), false);
    EXPECT_EQ (plain->getErrorList().getLoadFailures().size(), 1);
    // The failures stay in the list until they are cleared explicitly.
    plain->getErrorList().clearLoadFailures();
    EXPECT_TRUE (plain->getErrorList().getLoadFailures().isEmpty());
}

TEST_F (NetworkTree, WrongStoredParameterListIsReportedAndStillBuilt)
{
    // The object declares Attack as index 0 and Release as index 1, though it adds them in
    // reverse. The tree below stores Release first, so the names are right but their order is
    // wrong.
    auto mod = makeNode ("mod", "core.mod");
    auto params = mod.getOrCreateChildWithName (ids::Parameters, nullptr);

    for (auto [id, value] : { std::pair<const char*, double> { "Release", 70.0 }, { "Attack", 20.0 } })
    {
        juce::ValueTree p (ids::Parameter);
        p.setProperty (ids::ID, id, nullptr);
        p.setProperty (ids::Value, value, nullptr);
        params.addChild (p, -1, nullptr);
    }

    DspNetwork::Ptr net = new DspNetwork (&mc, makeNetwork ("n", { mod }), false);
    auto* node = net->findNodeById ("mod");

    ASSERT_EQ (net->getErrorList().getNumErrors(), 1);
    EXPECT_EQ (net->getErrorList().getError (node).kind, Error::InitialisationFailed);
    // Each name is followed by a comma and a space, also the last one. Together with the two
    // spaces of the Markdown line break this makes three spaces before the first newline, and the
    // text ends in a space.
    EXPECT_EQ (net->getErrorList().getErrorText (node),
               "mod - Error when loading mod: Wrong parameter list in XML data:  \n> `Release`, `Attack`,   \n"
               "Expected parameter list:  \n> `Attack`, `Release`, ");

    ASSERT_EQ (node->getNumParameters(), 2);
    // Stored values are matched by name: Attack keeps its 20 although it stands where Release was
    // expected.
    EXPECT_EQ (node->getParameterFromName ("Attack")->getValue(), 20.0);
    EXPECT_EQ (node->getParameterFromName ("Release")->getValue(), 70.0);
    EXPECT_EQ (node->getParameterFromIndex (0)->getId(), "Release"); // sorted by element position
}

TEST_F (NetworkTree, ShortStoredListIsReportedLongerOneIsNot)
{
    // Stores one of the two parameters that the node declares.
    auto shortList = makeNode ("a", "core.mod");
    juce::ValueTree attack (ids::Parameter);
    attack.setProperty (ids::ID, "Attack", nullptr);
    shortList.getOrCreateChildWithName (ids::Parameters, nullptr).addChild (attack, -1, nullptr);

    // Stores both declared parameters in the right order and one more that the node doesn't know.
    auto longList = makeNode ("b", "core.mod");
    auto lp = longList.getOrCreateChildWithName (ids::Parameters, nullptr);

    for (auto id : { "Attack", "Release", "Extra" })
    {
        juce::ValueTree p (ids::Parameter);
        p.setProperty (ids::ID, id, nullptr);
        lp.addChild (p, -1, nullptr);
    }

    DspNetwork::Ptr net = new DspNetwork (&mc, makeNetwork ("n", { shortList, longList }), false);
    EXPECT_EQ (net->getErrorList().getError (net->findNodeById ("a")).kind, Error::InitialisationFailed);
    // Kind 0 means no error. The stored list only has to begin with the declared names, so a
    // surplus entry at the end is accepted.
    EXPECT_EQ (net->getErrorList().getError (net->findNodeById ("b")).kind, 0);
    // The parameter that was not stored is appended to the tree, while the unknown "Extra" of the
    // longer list stays where it is.
    EXPECT_EQ (shortList.getChildWithName (ids::Parameters).getNumChildren(), 2);
    EXPECT_EQ (lp.getNumChildren(), 3);
    // The appended Release gets the default declared in ModObject, 50.
    EXPECT_EQ ((double) shortList.getChildWithName (ids::Parameters).getChild (1)[ids::Value], 50.0);
}

TEST_F (NetworkTree, DeleteIfUnusedOnlyTakesNodesOutsideTheGraph)
{
    DspNetwork::Ptr net = new DspNetwork (&mc, makeNetwork ("n", { makeNode ("gain", "core.gain") }), false);
    // Created but never added to a container's list, which is what makes it unused.
    net->create ("core.gain", "loose");

    // This one has a parent in the graph, so the call must leave it alone.
    net->deleteIfUnused ("gain");
    net->deleteIfUnused ("n");
    EXPECT_NE (net->findNodeById ("gain"), nullptr);

    net->deleteIfUnused ("loose");
    EXPECT_EQ (net->findNodeById ("loose"), nullptr);
}

TEST_F (NetworkTree, RemovingANodeClearsItsErrorsAndRenamingRewritesConnections)
{
    auto picky = makeNode ("picky", "math.picky");
    auto mod = makeNode ("mod", "core.mod");
    // The connection refers to its target by id text, so it would point nowhere after a rename
    // unless the network rewrites it.
    juce::ValueTree c (ids::Connection);
    c.setProperty (ids::NodeId, "gain", nullptr);
    c.setProperty (ids::ParameterId, "Gain", nullptr);
    mod.getOrCreateChildWithName (ids::ModulationTargets, nullptr).addChild (c, -1, nullptr);
    auto gain = makeNode ("gain", "core.gain");

    auto t = makeNetwork ("n", { picky, mod, gain });
    DspNetwork::Ptr net = new DspNetwork (&mc, t, false);
    net->setNumChannels (2);
    // A block size of 1024 is above PickyObject's limit of 512, so its prepare throws. The error
    // is recorded for that node and the other two prepare normally, hence a single error.
    net->prepareToPlay (44100.0, 1024.0);
    EXPECT_EQ (net->getErrorList().getNumErrors(), 1);

    // Only the tree is changed here. The network has to listen to it and update the connection
    // itself.
    gain.setProperty (ids::ID, "volume", nullptr);
    EXPECT_EQ (c[ids::NodeId].toString(), "volume");

    // Again a plain tree edit: removing the node has to drop its error too, or the list would keep
    // blocking a graph that no longer contains the cause.
    t.getChild (0).getChildWithName (ids::Nodes).removeChild (picky, nullptr);
    EXPECT_TRUE (net->getErrorList().isEmpty());
}

TEST_F (NetworkTree, SelectionFollowsTheModifierFlags)
{
    auto inner = makeNode ("inner", "container.chain");
    addChild (inner, makeNode ("deep", "core.gain"));
    DspNetwork::Ptr net = new DspNetwork (&mc, makeNetwork ("n", { makeNode ("a", "core.gain"), makeNode ("b", "core.gain"), inner }), false);
    auto* a = net->findNodeById ("a");
    auto* b = net->findNodeById ("b");

    // The steps below depend on each other: each starts from the selection the one before has
    // left.
    net->addToSelection (a, 0);
    EXPECT_TRUE (net->isSelected (a));

    net->addToSelection (a, 0); // the only selected node clicked again
    EXPECT_TRUE (net->getSelection().isEmpty());

    net->addToSelection (a, 0);
    net->addToSelection (b, 1); // shift adds
    EXPECT_EQ (net->getSelection().size(), 2);

    // Here "b" is already selected, so the toggle takes it out and leaves "a".
    net->addToSelection (b, 8); // command toggles
    EXPECT_FALSE (net->isSelected (b));

    net->addToSelection (b, 0); // plain click selects only this one
    EXPECT_EQ (net->getSelection().size(), 1);
    EXPECT_TRUE (net->isSelected (b));

    // Replaces "b" with the container. It must be selected before the next call, since that is
    // what shuts out the nodes inside it.
    net->addToSelection (net->findNodeById ("inner"), 0);
    net->addToSelection (net->findNodeById ("deep"), 1); // inside a selected container: nothing
    EXPECT_FALSE (net->isSelected (net->findNodeById ("deep")));

    // The container is still selected, so these flags can't bring in the inner node either.
    for (auto flag : { 2, 4 })
    {
        net->addToSelection (net->findNodeById ("deep"), flag);
        EXPECT_FALSE (net->isSelected (net->findNodeById ("deep"))) << flag;
    }
}

TEST_F (NetworkTree, ProjectNodeHolderWithoutACompiledNodeStaysUnloadedAndEmpty)
{
    DspNetwork::Ptr net = new DspNetwork (&mc, makeNetwork ("n"), false);
    auto& frozen = net->getProjectNodeHolder();
    EXPECT_FALSE (frozen.isLoaded());

    // Enabling needs a loaded node, so the request has no effect and the state stays false.
    frozen.setEnabled (true);
    EXPECT_FALSE (frozen.isEnabled());

    // Without a compiled node there are no parameters to keep.
    EXPECT_EQ (frozen.getNumParameters(), 0);
    frozen.setParameter (3, 0.5f);
    // Setting and reading with nothing loaded must do no harm at either index: the value is
    // dropped and reads back as 0.
    frozen.setParameter (20, 0.5f);
    EXPECT_EQ (frozen.getParameter (3), 0.0f);
    EXPECT_EQ (frozen.getParameter (20), 0.0f);
}

TEST_F (NetworkTree, TreeSearches)
{
    // No network is built in this test. The searches are static and work on plain trees, so no
    // nodes or factories take part.
    auto t = makeNetwork ("n", { makeNode ("gain", "core.gain") });
    auto mod = t.getChild (0).getChildWithName (ids::Nodes).getChild (0);
    juce::ValueTree c (ids::Connection);
    c.setProperty (ids::NodeId, "soft", nullptr);
    // A bypass connection is recognised by this parameter name together with the target's id. The
    // target "soft" need not exist in the tree.
    c.setProperty (ids::ParameterId, "Bypassed", nullptr);
    mod.getOrCreateChildWithName (ids::ModulationTargets, nullptr).addChild (c, -1, nullptr);

    EXPECT_EQ (DspNetwork::findBypassConnection (t, "soft"), c);
    // Ids are compared with regard to case.
    EXPECT_FALSE (DspNetwork::findBypassConnection (t, "Soft").isValid());
    EXPECT_EQ (DspNetwork::findParentOfType (c, ids::Network), t);
    // The search goes upwards and stops at the nearest match. The root is a Node as well, but it
    // lies further up.
    EXPECT_EQ (DspNetwork::findParentOfType (c, ids::Node), mod);
    EXPECT_FALSE (DspNetwork::findParentOfType (c, ids::Bookmark).isValid());
}

TEST_F (NetworkTree, BuiltNodesGetTheirDefaultsInOrderAndUnbuildableTreesStayAsTheyWere)
{
    auto gain = makeNode ("g", "core.gain");
    auto kept = makeNode ("k", "core.gain");
    // Stored ahead of the defaults, so these two properties must keep both their values and their
    // places.
    kept.setProperty (ids::Comment, "mine", nullptr);
    kept.setProperty (ids::Bypassed, true, nullptr);
    auto unknown = makeNode ("u", "nosuchfamily.nosuchnode");
    auto t = makeNetwork ("n", { gain, kept, unknown });

    DspNetwork::Ptr net = new DspNetwork (&mc, t, false);

    // The tree handles share their data with the network's tree, so each case shows what the build
    // has written.
    struct Case { juce::ValueTree tree; juce::StringArray names; juce::var bypassed; juce::var comment; };

    // Missing defaults are appended in the order Bypassed, NodeColour, Comment, and stored ones
    // are skipped. "k" already has Comment and Bypassed, so only NodeColour is added, at the end.
    for (auto& c : { Case { gain, { "ID", "FactoryPath", "Bypassed", "NodeColour", "Comment" }, false, "" },
                     Case { kept, { "ID", "FactoryPath", "Comment", "Bypassed", "NodeColour" }, true, "mine" } })
    {
        juce::StringArray names;
        for (int i = 0; i < c.tree.getNumProperties(); ++i)
            names.add (c.tree.getPropertyName (i).toString());

        // The comparison covers the order as well as the names, so a change in the order in which
        // defaults are written fails here and would also alter saved files.
        EXPECT_EQ (names, c.names);
        EXPECT_EQ (c.tree[ids::Bypassed], c.bypassed);
        EXPECT_EQ (c.tree[ids::Comment], c.comment);
        EXPECT_EQ ((int) c.tree[ids::NodeColour], 0);
        EXPECT_TRUE (c.tree.getChildWithName (ids::Properties).isValid());
        EXPECT_NE (net->getNodeForTree (c.tree), nullptr);
    }

    EXPECT_EQ (nodeOf (net->get ("k"))->isBypassed(), true);

    // A tree no factory builds keeps exactly what it had.
    EXPECT_EQ (unknown.getNumProperties(), 2);
    // The built trees gained a Properties child. This one must not, so that a node of an
    // unavailable type can be saved again without changes.
    EXPECT_EQ (unknown.getNumChildren(), 0);
    EXPECT_EQ (net->getNodeForTree (unknown), nullptr);

    // The root is built too, and a node made afterwards still gets them itself.
    EXPECT_TRUE (t.getChild (0).hasProperty (ids::NodeColour));
    auto later = nodeOf (net->create ("core.gain", "later"));
    ASSERT_NE (later, nullptr);
    EXPECT_EQ (later->getValueTree()[ids::Bypassed], juce::var (false));
    EXPECT_TRUE (later->getValueTree().getChildWithName (ids::Properties).isValid());
}
