/*
 * Covers two parts of a network: the compiled twin that can process in place of its node graph,
 * and the selection of nodes in the editor. The twin tests install a library double through a
 * static setter, get networks from a holder, and read the counters of the library and its gain
 * object. The selection tests change the selection and pump the message loop before looking at
 * what a listener heard, because changes are announced asynchronously.
 */
#include "dsp_network/containers/NodeContainer.h"
#include "tests/dsp_network/model/NetworkTestDoubles.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
// Members are destroyed in reverse order, so the holder goes before the library and the
// controller. The destructor body runs earlier still: the static library is already cleared when
// the holder is destroyed, while the fixture's own reference keeps the object alive.
struct FrozenNode : public ::testing::Test
{
    FrozenNode() { DspNetwork::setProjectLibrary (library); }
    ~FrozenNode() override { DspNetwork::setProjectLibrary (nullptr); }

    // The cast is unchecked. Use it only on a network whose twin is loaded; the twin may be
    // switched off, as it keeps its object then.
    GainObject& frozenGain (DspNetwork& n)
    {
        return *static_cast<GainObject*> (n.getProjectNodeHolder().getFrozenNode().getObjectPtr());
    }

    // Sends four samples of 1 through two channels and returns the last left one, so the result
    // reads as the gain: 0.5 when the twin applies 0.5, and 1 when the block stays dry.
    static float runBlock (DspNetwork& net)
    {
        float l[4] = { 1, 1, 1, 1 }, r[4] = { 1, 1, 1, 1 };
        float* ch[2] = { l, r };
        ProcessBlockData d { ch, nullptr, 4, 0, 2 };
        net.process (d);
        return l[3];
    }

    ScopedTestFactories factories;
    taiv::MainController mc;
    juce::ReferenceCountedObjectPtr<TestProjectLibrary> library { new TestProjectLibrary() };
    TestHolder holder { &mc };
};
} // namespace

// The same name is not enough: a network constructed directly as "frozen" gets no twin, and
// neither does one from a holder once the library counts as unloaded. The single init at the end
// shows that only the first network reached the library's init.
TEST_F (FrozenNode, OnlyAHolderNetworkWithACompiledTwinStartsFrozen)
{
    auto* frozen = holder.findOrCreateNetwork ("frozen");
    EXPECT_TRUE (frozen->getProjectNodeHolder().isLoaded());
    EXPECT_TRUE (frozen->getProjectNodeHolder().isEnabled());
    EXPECT_EQ (frozen->getProjectNodeHolder().getNumParameters(), 1);

    auto* other = holder.findOrCreateNetwork ("other");
    EXPECT_FALSE (other->getProjectNodeHolder().isLoaded());
    EXPECT_FALSE (other->getProjectNodeHolder().isEnabled());

    DspNetwork::Ptr plain = new DspNetwork (&mc, makeNetwork ("frozen"), false);
    EXPECT_FALSE (plain->getProjectNodeHolder().isLoaded());

    library->unloaded = true;
    TestHolder second (&mc);
    EXPECT_FALSE (second.findOrCreateNetwork ("frozen")->getProjectNodeHolder().isLoaded());
    EXPECT_EQ (library->numInits, 1);
}

TEST_F (FrozenNode, TheTwinProcessesAndIgnoresTheGraphsErrors)
{
    auto* net = holder.findOrCreateNetwork ("frozen");
    net->setNumChannels (2);
    net->prepareToPlay (44100.0, 512.0);

    EXPECT_EQ (library->numNotifications, 1);
    EXPECT_EQ (frozenGain (*net).lastSpecs.blockSize, 512);

    net->getProjectNodeHolder().setParameter (0, 0.5f);
    EXPECT_FLOAT_EQ (net->getProjectNodeHolder().getParameter (0), 0.5f);
    EXPECT_EQ (runBlock (*net), 0.5f);

    // The error is listed for the graph's root node. It leaves the twin's output at 0.5 but stays
    // in the list, which is why the graph yields a dry block at the end of this test.
    net->getErrorList().reportError (net->getRootNode(), { Error::ChannelCountMismatch, 2, 1 });
    EXPECT_EQ (runBlock (*net), 0.5f);

    // Compared with a baseline, since preparing may already have reset the object.
    const auto resets = frozenGain (*net).numResets;
    net->reset();
    EXPECT_EQ (frozenGain (*net).numResets, resets + 1) << "reset reaches the twin, not the graph";

    net->enableCpuProfiling = true;
    EXPECT_EQ (runBlock (*net), 0.5f);
    net->enableCpuProfiling = false;

    // Out of range: set does nothing, get yields 0.
    net->getProjectNodeHolder().setParameter (20, 0.1f);
    EXPECT_EQ (net->getProjectNodeHolder().getParameter (20), 0.0f);
    EXPECT_EQ (runBlock (*net), 0.5f);

    // The graph path takes over (and honours the listed error: the block stays dry).
    net->setUseFrozenNode (false);
    EXPECT_FALSE (net->getProjectNodeHolder().isEnabled());
    EXPECT_EQ (runBlock (*net), 1.0f);
}

// The network comes from a saved state here, which shows that a restored one starts frozen as
// well. It is switched off before being prepared, so switching on must bring the twin to the 256
// samples set meanwhile.
TEST_F (FrozenNode, SwitchingOnPreparesOnceAndMovesTheValues)
{
    auto g = makeNode ("gain", "core.gain");
    auto netTree = makeNetwork ("frozen", { g });
    juce::ValueTree state ("Processor");
    juce::ValueTree list ("Networks");
    list.addChild (netTree, -1, nullptr);
    state.addChild (list, -1, nullptr);
    holder.restoreNetworks (state);
    auto* net = holder.getActiveNetwork();
    ASSERT_TRUE (net->getProjectNodeHolder().isEnabled());

    net->setUseFrozenNode (false);
    net->setNumChannels (2);
    net->prepareToPlay (44100.0, 256.0);
    // Taken after prepareToPlay, so that the difference counts only what the switch itself
    // prepares.
    const auto preparesBefore = frozenGain (*net).numPrepares;

    net->setUseFrozenNode (true);
    EXPECT_EQ (frozenGain (*net).numPrepares, preparesBefore + 1);
    EXPECT_EQ (frozenGain (*net).lastSpecs.blockSize, 256);
    net->setUseFrozenNode (true);
    EXPECT_EQ (frozenGain (*net).numPrepares, preparesBefore + 1) << "already on: nothing prepared";

    // A library error ends the switch with the state unchanged and no reset.
    net->setUseFrozenNode (false);
    library->failWith = { Error::SampleRateMismatch, 44100, 48000 };
    EXPECT_THROW (net->setUseFrozenNode (true), Error);
    EXPECT_FALSE (net->getProjectNodeHolder().isEnabled());
    // Clears the error so that later calls into the library do not fail with it.
    library->failWith = {};
}

TEST_F (FrozenNode, WithoutATwinTheSwitchOnlyResetsTheGraph)
{
    auto* net = holder.findOrCreateNetwork ("plain");
    // The new node comes back as a var, so it is cast to NodeBase, and the assertion stops the
    // test before a null pointer is used.
    auto gain = net->createAndAdd ("core.gain", "gain", juce::var (net->getRootNode()));
    auto* node = dynamic_cast<NodeBase*> (gain.getObject());
    ASSERT_NE (node, nullptr);
    net->setNumChannels (2);
    net->prepareToPlay (44100.0, 64.0);

    auto& obj = *getObject<GainObject> (node);
    const auto resets = obj.numResets;
    net->setUseFrozenNode (true);
    EXPECT_FALSE (net->getProjectNodeHolder().isEnabled());
    // The request to switch on is not an error without a twin: the state stays off and the gain in
    // the graph is reset exactly once.
    EXPECT_EQ (obj.numResets, resets + 1);
}

TEST_F (FrozenNode, TheTwinIsLetGoThroughItsLibraryWithTheNetwork)
{
    {
        // A holder of its own, in an inner scope, so that its network is destroyed while the test
        // can still read the library's counter.
        TestHolder h (&mc);
        h.findOrCreateNetwork ("frozen");
        EXPECT_EQ (library->numDeInits, 0);
    }

    EXPECT_EQ (library->numDeInits, 1);
}

//==============================================================================
namespace
{
struct RecordingListener : public DspNetwork::SelectionListener
{
    // Joins the ids in selection order. An empty selection is recorded as an empty string, so
    // clearing shows up as an entry too.
    void selectionChanged (const juce::Array<juce::WeakReference<NodeBase>>& s) override
    {
        juce::StringArray ids;

        for (auto& n : s)
            ids.add (n->getId());

        calls.add (ids.joinIntoString (","));
    }

    juce::StringArray calls;
};

struct Selection : public ::testing::Test
{
    Selection()
    {
        auto c = makeNode ("c", "container.chain");
        addChild (c, makeNode ("inner", "core.gain"));
        net = new DspNetwork (&mc, makeNetwork ("n", { c, makeNode ("g", "core.gain") }), false);
        // Delivers what the construction has posted before the listener is added, so that its list
        // starts empty.
        taiv::test::pumpMessages();
        net->addSelectionListener (&listener);
    }

    NodeBase* node (const char* id) { return net->findNodeById (id); }

    ScopedTestFactories factories;
    taiv::MainController mc;
    DspNetwork::Ptr net;
    RecordingListener listener;
};
} // namespace

TEST_F (Selection, ClicksAndModifiersFollowTheEditorRules)
{
    struct Case
    {
        const char* node;
        int flags;
        const char* selectedAfter;
    };

    // The rows share one selection, so each starts from the result of the row before and their
    // order matters. For example, "g" with 8 takes g out of "c,g" and the next, identical row puts
    // it back.
    const Case cases[] = {
        { "g", 0, "g" },           // plain click selects only it
        { "g", 0, "" },            // clicking the only selected node clears
        { "c", 0, "c" },
        { "inner", 1, "c" },       // shift inside a selected container: nothing
        { "inner", 8, "c" },       // command too
        { "g", 1, "c,g" },         // shift adds
        { "g", 8, "c" },           // command toggles off
        { "g", 8, "c,g" },         // and on
        { "inner", 0, "inner" },   // a plain click may pick a child
    };

    for (const auto& c : cases)
    {
        net->addToSelection (node (c.node), c.flags);

        juce::StringArray ids;

        for (auto& n : net->getSelection())
            ids.add (n->getId());

        EXPECT_EQ (ids.joinIntoString (","), c.selectedAfter) << c.node << " " << c.flags;
    }

    EXPECT_TRUE (net->isSelected (node ("inner")));
    EXPECT_FALSE (net->isSelected (node ("g")));
}

TEST_F (Selection, ListenersHearTheChangeOnTheMessageThread)
{
    net->addToSelection (node ("g"), 0);
    EXPECT_TRUE (listener.calls.isEmpty()) << "the change message is asynchronous";

    taiv::test::pumpMessages();
    ASSERT_EQ (listener.calls.size(), 1);
    EXPECT_EQ (listener.calls[0], "g");

    net->addToSelection (node ("c"), 1);
    net->deselect (node ("g"));
    taiv::test::pumpMessages();
    // Two changes were made before pumping. Only the last entry is compared, so it does not matter
    // whether they arrive as one message or two.
    EXPECT_EQ (listener.calls[listener.calls.size() - 1], "c");

    net->removeSelectionListener (&listener);
    net->deselectAll();
    taiv::test::pumpMessages();
    // Had the listener still been registered, deselectAll would have added an empty string after
    // "c".
    EXPECT_EQ (listener.calls[listener.calls.size() - 1], "c");
}

TEST_F (Selection, NetworksBuiltAndDestroyedOffTheMessageThreadNeverWaitForIt)
{
    DspNetwork::Ptr other;
    std::thread builder ([&] { other = new DspNetwork (&mc, makeNetwork ("o", { makeNode ("g", "core.gain") }), false); });
    // This thread also runs the message loop and is blocked in join. A constructor waiting for the
    // message thread would therefore hang here; the same holds for the release below.
    builder.join();

    // The updater is hooked up on the message thread.
    taiv::test::pumpMessages();
    RecordingListener l;
    other->addSelectionListener (&l);
    other->addToSelection (other->findNodeById ("g"), 0);
    taiv::test::pumpMessages();
    EXPECT_EQ (l.calls, juce::StringArray ("g"));

    // Released on a worker while the selection still holds a node: the
    // selection goes to the message thread to die.
    other->addToSelection (other->findNodeById ("o"), 0);
    std::thread releaser ([&] { other = nullptr; });
    releaser.join();
    // Lets the message thread handle the selection passed to it, so that its destruction happens
    // within this test.
    taiv::test::pumpMessages();
    EXPECT_EQ (other, nullptr);
}
