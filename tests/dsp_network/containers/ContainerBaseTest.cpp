/*
 * Exercises the "container" node family: what its factory offers, how created nodes describe
 * themselves, and how a container object follows its tree. A test builds a network from value
 * trees, looks nodes up by id, then edits the tree, the error list or the child subscripts and
 * reads the result from the objects. Edits pass nullptr as undo manager, and their effects are
 * checked right after the call, with no message loop run in between. Child order, parent links,
 * errors and prepare counts are therefore expected to be settled synchronously.
 */
#include "dsp_network/containers/NodeContainerFactory.h"
#include "tests/dsp_network/containers/ContainerFixture.h"

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
using ContainerBase = ContainerTest;

// StringArray equality goes position by position, so an id registered in a different place fails
// this as surely as a missing one.
TEST_F (ContainerBase, FactoryListsTheTwentyFourIdsInOrder)
{
    auto* net = build ({});
    auto* f = net->getFactory ("container");
    ASSERT_NE (f, nullptr);

    juce::StringArray expected { "chain", "split", "multi", "modchain", "midichain", "frame1_block", "frame2_block",
                                 "framex_block", "oversample2x", "oversample4x", "oversample8x", "oversample16x",
                                 "oversample", "fix8_block", "fix16_block", "fix32_block", "fix64_block",
                                 "fix128_block", "fix256_block", "fix_blockx", "offline", "clone", "no_midi",
                                 "soft_bypass" };
    EXPECT_EQ (f->getNodeTypeIds(), expected);
    EXPECT_TRUE (f->getPolyItems().isEmpty());

    // A factory constructed directly must list the same ids as the one the network holds. The
    // fixture's initialiser adds items to "core" and "math" alone, so "container" is untouched by
    // it.
    NodeContainerFactory own (net);
    EXPECT_EQ (own.getId().toString(), "container");
    EXPECT_EQ (own.getNodeTypeIds(), expected);
}

// The built-in node types are one list per family for the process: a
// network's factory refers to it until it gets an item of its own, and then
// holds a copy that the other networks never see.
TEST_F (ContainerBase, NetworksShareTheBuiltInListsUntilAFactoryGetsItemsOfItsOwn)
{
    auto* first = build ({});
    // build() restores into the fixture's one holder, so a second network that lives beside the
    // first gets a holder of its own on the same main controller.
    TestHolder otherHolder { &mc };
    juce::ValueTree state ("Processor");
    juce::ValueTree list ("Networks");
    list.addChild (makeNetwork ("m", {}), -1, nullptr);
    state.addChild (list, -1, nullptr);
    otherHolder.restoreNetworks (state);
    auto* second = otherHolder.getActiveNetwork();
    ASSERT_NE (second, nullptr);
    ASSERT_NE (first, second);

    auto* a = first->getFactory ("container");
    auto* b = second->getFactory ("container");
    ASSERT_TRUE (a != nullptr && b != nullptr);
    EXPECT_TRUE (a->isSharingItems());
    // Compares addresses, not contents: both factories must refer to the very same list object.
    EXPECT_EQ (&a->getMonoItems(), &b->getMonoItems());

    // This fixture's test types go into "core" first: it holds a copy with both.
    auto* core = first->getFactory ("core");
    EXPECT_FALSE (core->isSharingItems());
    EXPECT_NE (core->findItem ("probe", false), nullptr);
    EXPECT_NE (core->findItem ("fix_delay", false), nullptr);

    // Read from the second network's factory before the first one registers, so that an item
    // written into the common list would show up as a changed size below.
    const auto numShared = b->getMonoItems().size();
    // This registration ends the sharing for a. Its list must then hold the built-in items plus
    // one, while b still refers to the unchanged common list.
    a->registerMonoItem ("extra", InterpretedNode::createNode<ProbeObject>);

    EXPECT_FALSE (a->isSharingItems());
    EXPECT_EQ (a->getMonoItems().size(), numShared + 1);
    EXPECT_NE (a->findItem ("split", false), nullptr);
    EXPECT_NE (a->findItem ("extra", false), nullptr);
    EXPECT_TRUE (b->isSharingItems());
    EXPECT_EQ (b->getMonoItems().size(), numShared);
    EXPECT_EQ (b->findItem ("extra", false), nullptr);
    EXPECT_NE (second->create ("container.chain", "c").getObject(), nullptr);
}

TEST_F (ContainerBase, CreatedContainersAndTheirDescriptions)
{
    auto* net = build ({});

    const struct
    {
        // The id without its family; the loop puts "container." in front of it for create() and
        // "x_" for the node id, as in "container.chain" and "x_chain".
        const char* type;
        const char* description; // null: creates nothing yet
    } cases[] = {
        { "chain", "A container for serial processing of nodes" },
        { "split", "Processes each node independently and sums up the output." },
        { "multi", "Process every channel with a different child node" },
        { "modchain", "a serial chain optimized for modulation sources" },
        { "midichain", "Sends MIDI events to child nodes" },
        { "frame1_block", "Per sample processing for 1 audio channels" },
        { "frame2_block", "Per sample processing for 2 audio channels" },
        { "framex_block", "Enables per sample processing for the child nodes." },
        { "offline", "" },
        { "soft_bypass", "Allows soft bypassing without clicks" },
        { "oversample4x", "Processes the child nodes with a higher samplerate" },
        { "oversample", "Processes the child nodes with a higher samplerate" },
        { "fix64_block", "Split the audio signal into fixed length chunks of 64 samples." },
        { "fix_blockx", "Split the audio signal into adjustable fixed length chunks" },
        { "fix512_block", nullptr },
        { "clone", "An array of equal nodes with dynamic resizing" },
        { "no_midi", "Prevents child nodes from processing MIDI events" },
    };

    for (auto& c : cases)
    {
        auto v = net->create (juce::String ("container.") + c.type, juce::String ("x_") + c.type);
        auto* n = dynamic_cast<NodeBase*> (v.getObject());

        // "fix512_block" is not among the factory's ids, so the cast must give null. The continue
        // keeps that null away from the dereferences below.
        if (c.description == nullptr)
        {
            EXPECT_EQ (n, nullptr) << c.type;
            continue;
        }

        // ASSERT rather than EXPECT because the next lines dereference n. A failure here ends the
        // test, and the remaining cases are not tried.
        ASSERT_NE (n, nullptr) << c.type;
        EXPECT_EQ (n->getNodeDescription(), c.description) << c.type;
        EXPECT_NE (ContainerHelpers::asContainer (n), nullptr) << c.type;
        EXPECT_FALSE (n->isPolyphonic()) << c.type;
    }
}

TEST_F (ContainerBase, ChildrenFollowTheNodesTree)
{
    auto* net = build ({ container ("c", "chain", { probe ("a"), probe ("b"), probe ("d") }) });
    auto* c = nodeAs<ChainNode> (net, "c");
    ASSERT_NE (c, nullptr);

    // Reads the child list afresh on each call, so the same helper shows the order after every
    // edit.
    auto ids = [c]
    {
        juce::StringArray s;

        for (auto* n : c->getChildList())
            s.add (n->getId());

        return s;
    };

    EXPECT_EQ (ids(), juce::StringArray ({ "a", "b", "d" }));
    EXPECT_EQ (c->getOwnedNodes().size(), 3);

    for (auto* n : c->getChildList())
        EXPECT_EQ (n->findParentNode(), c);

    // A move does not reorder; a remove and insert does.
    auto nodes = c->getNodeTree();
    // From here the tree reads b, a, d while the container still holds a, b, d.
    nodes.moveChild (1, 0, nullptr);
    EXPECT_EQ (ids(), juce::StringArray ({ "a", "b", "d" }));

    // Index 0 is b because of the move above. The local ValueTree shares ownership of the data, so
    // the subtree outlives its removal and can be added again.
    auto b = nodes.getChild (0);
    nodes.removeChild (b, nullptr);
    EXPECT_EQ (ids(), juce::StringArray ({ "a", "d" }));
    // Removal only detaches the node: the network still finds it by id, but its parent is cleared.
    EXPECT_EQ (net->findNodeById ("b")->findParentNode(), nullptr);
    // The tree holds a, d at this point, so inserting at 0 gives b, a, d in tree and container
    // alike.
    nodes.addChild (b, 0, nullptr);
    EXPECT_EQ (ids(), juce::StringArray ({ "b", "a", "d" }));

}

// Detaching a container also reaches the nodes below it: the error on a must go although only the
// tree of inner is removed.
TEST_F (ContainerBase, DetachedChildLosesItsErrorsExceptModeAndSoftBypass)
{
    auto* net = build ({ container ("c", "chain", { container ("inner", "chain", { probe ("a") }) }) });
    auto* inner = net->findNodeById ("inner");
    auto* a = net->findNodeById ("a");
    auto& errors = net->getErrorList();

    errors.reportError (a, { Error::InvalidBlockSize, 1, 2 });
    errors.reportError (inner, { Error::UnsupportedMode, 0, 0 });
    errors.reportError (inner, { Error::SampleRateMismatch, 1, 2 });
    auto* c = nodeAs<ChainNode> (net, "c");
    c->getNodeTree().removeChild (inner->getValueTree(), nullptr);

    // Kind 0 means no error is recorded for the node. The count of 0 then shows that nothing is
    // left for inner either, whose latest report was the sample rate mismatch.
    EXPECT_EQ (errors.getError (a).kind, 0);
    EXPECT_EQ (errors.getNumErrors(), 0);

    // Reported after inner has already left c, then setParentNode (nullptr) is called directly.
    // This kind of error has to survive that call.
    errors.reportError (inner, { Error::SoftBypassRequired, 0, 0 });
    inner->setParentNode (nullptr);
    EXPECT_EQ (errors.getError (inner).kind, (int) Error::SoftBypassRequired);
}

TEST_F (ContainerBase, AddToPreparedContainerPreparesBeforeTheAddReturns)
{
    auto* net = build ({ container ("c", "chain", {}) });
    auto* c = nodeAs<ChainNode> (net, "c");

    // Unprepared: nothing is prepared by an add.
    auto first = net->create ("core.probe", "p1");
    // Adding the node's tree to c's node tree is what makes it a child; no call on the container
    // itself is needed.
    c->getNodeTree().addChild (dynamic_cast<NodeBase*> (first.getObject())->getValueTree(), -1, nullptr);
    EXPECT_EQ (probeOf (net, "p1")->numPrepares, 0);

    net->prepareToPlay (48000.0, 256);
    auto* p1 = probeOf (net, "p1");
    EXPECT_EQ (p1->lastSpecs.blockSize, 256);

    auto second = net->create ("core.probe", "p2");
    // Kept as a baseline, so the check is on what the add causes and not on how many prepares came
    // before it.
    auto preparesBefore = p1->numPrepares;
    // Inserted at 0, in front of p1. The container prepares its existing child once more along
    // with the new one, and p2 takes the network's 48000 Hz and the two channels that build() sets
    // by default.
    c->getNodeTree().addChild (dynamic_cast<NodeBase*> (second.getObject())->getValueTree(), 0, nullptr);
    EXPECT_EQ (p1->numPrepares, preparesBefore + 1);
    EXPECT_EQ (probeOf (net, "p2")->lastSpecs.sampleRate, 48000.0);
    EXPECT_EQ (probeOf (net, "p2")->lastSpecs.numChannels, 2);
    EXPECT_EQ (c->getChild (0)->getId(), "p2");
}

TEST_F (ContainerBase, PrepareRecordsAChildErrorAndPreparesTheNext)
{
    // Lowered before build(), which prepares at block size 512: that exceeds 128, so picky fails
    // during the build. The limit is static and would outlast this test, hence the assignment
    // after it.
    PickyObject::limit = 128;
    auto* net = build ({ container ("c", "chain", { makeNode ("picky", "math.picky"), probe ("after") }) }, 2, 512);
    PickyObject::limit = 512;

    auto* picky = net->findNodeById ("picky");
    EXPECT_EQ (net->getErrorList().getError (picky).kind, (int) Error::InvalidBlockSize);
    // The probe behind the failing node must still get its specs and at least one reset, so one
    // child's error does not cut the loop short.
    EXPECT_EQ (probeOf (net, "after")->lastSpecs.blockSize, 512);
    EXPECT_GE (probeOf (net, "after")->numResets, 1);
}

TEST_F (ContainerBase, SubscriptsReadAndRemoveChildren)
{
    auto* net = build ({ container ("c", "chain", { probe ("a"), probe ("b") }) });
    auto* c = nodeAs<ChainNode> (net, "c");
    NodeContainer& asContainer = *c;

    EXPECT_EQ (dynamic_cast<NodeBase*> (asContainer.getAssignedValue (1).getObject()), net->findNodeById ("b"));
    // With two children the valid subscripts are 0 and 1; an index on either side reads as void.
    EXPECT_TRUE (asContainer.getAssignedValue (-1).isVoid());
    EXPECT_TRUE (asContainer.getAssignedValue (2).isVoid());
    EXPECT_EQ (asContainer.resolveIndex ("1"), 1);

    // A value that is no node, here 0, removes the child at that index.
    asContainer.assign (1, 0);
    EXPECT_EQ (c->getNumChildren(), 1);
    EXPECT_EQ (c->getChild (0)->getId(), "a");

    // Assigning a node moves its tree here.
    asContainer.assign (0, juce::var (net->findNodeById ("b")));
    // The assignment inserts before index 0 and replaces nothing: a moves to index 1 and the count
    // goes from 1 to 2.
    EXPECT_EQ (c->getChild (0)->getId(), "b");
    EXPECT_EQ (c->getNumChildren(), 2);
}

TEST_F (ContainerBase, ForEachVisitsTheSubtreeAndStopsEarly)
{
    auto* net = build ({ container ("c", "chain", { container ("inner", "split", { probe ("a") }), probe ("b") }) });
    auto* c = net->findNodeById ("c");

    juce::StringArray visited;
    // The walk is depth first with a parent before its children, so a, inside inner, comes before
    // b. Returning false means go on.
    c->forEach ([&] (juce::WeakReference<NodeBase> n) { visited.add (n->getId()); return false; });
    EXPECT_EQ (visited, juce::StringArray ({ "c", "inner", "a", "b" }));

    visited.clear();
    // Returning true at a must end the whole walk, not just the one inside inner; otherwise b
    // would still be visited.
    c->forEach ([&] (juce::WeakReference<NodeBase> n) { visited.add (n->getId()); return n->getId() == "a"; });
    EXPECT_EQ (visited, juce::StringArray ({ "c", "inner", "a" }));
}

TEST_F (ContainerBase, ChainKeepsItsLayoutProperty)
{
    auto* net = build ({ container ("c", "chain") });
    auto* c = nodeAs<ChainNode> (net, "c");
    EXPECT_TRUE (c->isVertical());
    // isVertical() has to follow the node property: true before it is written here, false right
    // after.
    c->setNodeProperty (ids::IsVertical, false);
    EXPECT_FALSE (c->isVertical());
    EXPECT_EQ (c->getContainerColour(), juce::Colours::transparentBlack);
}
} // namespace
