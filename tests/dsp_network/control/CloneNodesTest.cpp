/*
 * Checks how clone_cable and clone_pack hand one value to each clone, in three stages: the bare
 * law function, a node alone in a harness, and a restored network whose clone container holds
 * math.mul nodes. In the network the container tells the source node how many clones there are, a
 * call on the source's Value parameter makes it compute one value per clone, and the result is
 * read back from the mul nodes. Clone indexes count from 0 while node ids count from 1, so clone 2
 * is "mul3". The allocation checks do their first sends and lookups before the counter exists, so
 * that setup is not counted.
 */
#include "core/threads/KillStateHandler.h"
#include "dsp_network/WrapperNode.h"
#include "dsp_network/containers/CloneNode.h"
#include "dsp_network/data/DataSlots.h"
#include "dsp_network/control/CloneNodes.h"
#include "tests/dsp_network/control/ControlSourceHarness.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace scriptnode;
using namespace scriptnode::test;

TEST (CloneCable, EachLawGivesEveryCloneItsValue)
{
    using D = duplilogic::dynamic;

    struct Case
    {
        int mode, numClones;
        double value, gamma;
        std::vector<double> expected;
    };

    // Without gamma, Spread gives i / (n - 1), and a lone clone gets 0.5 instead of a division by
    // zero. Gamma 1 bends it to a sine-squared curve: clone 1 of 5 sits at 0.25 and gets sin²(pi /
    // 8) = 0.1464466. Scale raises the position to 1 + gamma, so 0.5 becomes 0.5^1.5 = 0.3535534,
    // yet at exactly 1.0 the linear 0.5 is expected again. Ducker ignores the value and gives (1 /
    // n)^(1 - gamma): 0.25^0.5 = 0.5. Harmonics multiplies the value by i + 1, and the unknown
    // mode -1 gives 0.
    const Case cases[] = {
        { D::Spread, 4, 1.0, 0.0, { 0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0 } },
        { D::Spread, 5, 1.0, 1.0, { 0.0, 0.1464466, 0.5, 0.8535534, 1.0 } },
        { D::Spread, 1, 1.0, 0.0, { 0.5 } },
        { D::Scale, 3, 1.0, 0.0, { 0.0, 0.5, 1.0 } },
        { D::Scale, 3, 1.0, 0.5, { 0.0, 0.3535534, 1.0 } },
        { D::Scale, 3, 1.0, 0.999, { 0.0, 0.2501733, 1.0 } },
        { D::Scale, 3, 1.0, 1.0, { 0.0, 0.5, 1.0 } },
        { D::Triangle, 3, 1.0, 0.0, { 0.0, 1.0, 0.0 } },
        { D::Triangle, 5, 1.0, 1.0, { 0.0, 0.5, 1.0, 0.5, 0.0 } },
        { D::Ducker, 4, 0.3, 0.0, { 0.25, 0.25, 0.25, 0.25 } },
        { D::Ducker, 4, 0.9, 0.5, { 0.5, 0.5, 0.5, 0.5 } },
        { D::Ducker, 4, 0.0, 1.0, { 1.0, 1.0, 1.0, 1.0 } },
        { D::Harmonics, 4, 0.022, 0.0, { 0.022, 0.044, 0.066, 0.088 } },
        { D::Fixed, 3, 0.7, 0.4, { 0.7, 0.7, 0.7 } },
        { -1, 3, 0.7, 0.4, { 0.0, 0.0, 0.0 } },
    };

    for (auto& c : cases)
        for (int i = 0; i < c.numClones; ++i)
            EXPECT_NEAR (D::getValue (c.mode, i, c.numClones, c.value, c.gamma, 0.0), c.expected[(size_t) i], 1.0e-6)
                << "mode " << c.mode << " n " << c.numClones << " g " << c.gamma << " clone " << i;

    // The frequency of note 69 as a fraction of 20 kHz, 0.022. The Nyquist law looks at (i + 1) *
    // 0.022 for clone i.
    const double note69 = 440.0 / 20000.0;

    // Clone 21 lies at 22 * 0.022 = 0.484, still below 0.5 where the fade begins in this case, so
    // the result is exactly 1.
    for (int i = 0; i <= 21; ++i)
        EXPECT_DOUBLE_EQ (D::getValue (D::Nyquist, i, 64, note69, 0.5, 0.0), 1.0) << i;

    // Clone 22 lies at 0.506. The expected number fits 1 - (3t² - 2t³) with t = (0.506 - 0.5) /
    // 0.5 = 0.012; clone 33 at 0.748 has t = 0.496 and lands near the middle of the fade.
    EXPECT_NEAR (D::getValue (D::Nyquist, 22, 64, note69, 0.5, 0.0), 0.99957, 1.0e-5);
    EXPECT_NEAR (D::getValue (D::Nyquist, 33, 64, note69, 0.5, 0.0), 0.506, 1.0e-3);

    // Clone 45 is the first one past 1.0, at 46 * 0.022 = 1.012, and from there on the gain is
    // exactly 0.
    for (int i = 45; i < 64; ++i)
        EXPECT_DOUBLE_EQ (D::getValue (D::Nyquist, i, 64, note69, 0.5, 0.0), 0.0) << i;
}

TEST (CloneCable, RandomStaysAroundEachCloneAndDiffersBetweenCalls)
{
    // The law is reached through the node's own object here, so the mode comes from the node's
    // property and not from an argument.
    ControlSourceHarness h ("clone_cable");
    auto& node = *h.object<control::clone_cable>();
    h.setMode ("Random");
    ASSERT_EQ (node.obj.getModeIndex(), duplilogic::dynamic::Random);

    std::vector<double> first, second;

    for (int i = 0; i < 5; ++i)
        first.push_back (node.obj.getValue (i, 5, 0.2, 0.0));

    for (int i = 0; i < 5; ++i)
        second.push_back (node.obj.getValue (i, 5, 0.2, 0.0));

    for (int i = 0; i < 5; ++i)
    {
        // The value 0.2 is the reach to either side of the clone's even position. The ends are cut
        // to 0..1: clone 0 stays in 0..0.2, clone 2 in 0.3..0.7, clone 4 in 0.8..1.
        const double c = (double) i / 4.0;
        EXPECT_GE (first[(size_t) i], juce::jmax (0.0, c - 0.2));
        EXPECT_LE (first[(size_t) i], juce::jmin (1.0, c + 0.2));
    }

    // Two calls in the same instant draw different values.
    EXPECT_NE (first, second);
}

TEST (CloneCable, ParametersModesAndNotes)
{
    ControlSourceHarness h ("clone_cable");
    auto& node = *h.object<control::clone_cable>();

    EXPECT_EQ (node.obj.getModeIndex(), duplilogic::dynamic::Spread);
    // A fractional count is cut, not rounded, so 3.7 gives 3. The limits are 1 and 128; the upper
    // one is tried by calling the node directly with 200.
    h.set ("NumClones", 3.7);
    EXPECT_EQ (node.numClones.load(), 3);
    h.set ("NumClones", 0.0);
    EXPECT_EQ (node.numClones.load(), 1);
    node.numClonesChanged (200);
    EXPECT_EQ (node.numClones.load(), 128);
    h.set ("Gamma", 4.0);
    EXPECT_DOUBLE_EQ (node.gamma.load(), 1.0);

    // Mode names are case-sensitive. An unmatched name selects index -1, the mode that gives every
    // clone 0 in the table of laws, and does not keep the previous mode.
    h.setMode ("spread");
    EXPECT_EQ (node.obj.getModeIndex(), -1);

    // In Harmonics a note-on sets the value itself: note 69 is 440 Hz, and 440 / 20000 = 0.022.
    h.setMode ("Harmonics");
    auto on = noteOn (69);
    node.handleEvent (on);
    EXPECT_NEAR (node.value.load(), 0.022, 1.0e-12);

    // In Spread the same event must leave the value alone, so the 0.3 set by the parameter
    // survives.
    h.setMode ("Spread");
    h.set ("Value", 0.3);
    node.handleEvent (on);
    EXPECT_DOUBLE_EQ (node.value.load(), 0.3);

    // Sending to 128 clones allocates nothing once the holder keeps their values.
    node.sendAll();
    // The count is still 128 from the clamping step, so the setValue call below is measured at the
    // largest number of clones.
    taiv::test::ScopedAllocationCounter counter;
    node.handleEvent (on);
    h.object<control::clone_cable>()->setValue (0.5);
    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}

namespace clone_nodes_test
{
namespace ids = NetworkTreeIds;

juce::ValueTree makeNode (const juce::String& id, const juce::String& path)
{
    juce::ValueTree n (ids::Node);
    n.setProperty (ids::ID, id, nullptr);
    n.setProperty (ids::FactoryPath, path, nullptr);
    return n;
}

/** A clone_cable beside a clone container of `n` chains, each holding a math.mul. */
juce::ValueTree cableAndClones (int n)
{
    // The single connection names "mul1", a node inside the first clone. The container carries it
    // over to the matching node of each other clone, which is why no connection to "mul2" and up
    // is stored.
    auto cable = makeNode ("cable", "control.clone_cable");
    juce::ValueTree targets (ids::ModulationTargets);
    juce::ValueTree c (ids::Connection);
    c.setProperty (ids::NodeId, "mul1", nullptr);
    c.setProperty (ids::ParameterId, "Value", nullptr);
    targets.addChild (c, -1, nullptr);
    cable.addChild (targets, -1, nullptr);

    auto clones = makeNode ("clones", "container.clone");
    juce::ValueTree cloneNodes (ids::Nodes);

    // Ids start at 1, so clone index i holds "chain" and "mul" with the number i + 1.
    for (int i = 1; i <= n; ++i)
    {
        auto chain = makeNode ("chain" + juce::String (i), "container.chain");
        juce::ValueTree inner (ids::Nodes);
        inner.addChild (makeNode ("mul" + juce::String (i), "math.mul"), -1, nullptr);
        chain.addChild (inner, -1, nullptr);
        cloneNodes.addChild (chain, -1, nullptr);
    }

    clones.addChild (cloneNodes, -1, nullptr);

    auto root = makeNode ("root", "container.chain");
    juce::ValueTree nodes (ids::Nodes);
    // The source must stay the first child: packAndClones finds it by position, not by id.
    nodes.addChild (cable, -1, nullptr);
    nodes.addChild (clones, -1, nullptr);
    root.addChild (nodes, -1, nullptr);

    juce::ValueTree net (ids::Network);
    net.setProperty (ids::ID, "cable_net", nullptr);
    net.addChild (root, -1, nullptr);
    return net;
}
/** The cable-and-clones network, prepared in a holder of its own. */
struct CableAndClonesRig
{
    CableAndClonesRig() : holder (&mc)
    {
        // The network has to exist before net() can be dereferenced, and the channel count is set
        // before preparing.
        restoreSingleNetwork (holder, cableAndClones (4));
        net().setNumChannels (2);
        net().prepareToPlay (44100.0, 512.0);
    }

    DspNetwork& net() { return *holder.getActiveNetwork(); }

    // The holder takes a pointer to the controller, so mc must be declared first: it is then built
    // before the holder and destroyed after it.
    taiv::MainController mc;
    HarnessHolder holder;
};
} // namespace clone_nodes_test

TEST (CloneCable, SendsThroughTheContainerToEveryClone)
{
    clone_nodes_test::CableAndClonesRig rig;
    auto& net = rig.net();

    auto* cable = net.findNodeById ("cable");
    ASSERT_NE (cable, nullptr);
    // The static cast is unchecked. It relies on the node having been created from the path
    // "control.clone_cable".
    auto& node = *static_cast<control::clone_cable*> (dynamic_cast<WrapperNode*> (cable)->getObjectPtr());

    // The container's count arrives when the output is connected, and every change of it.
    EXPECT_EQ (node.numClones.load(), 1);
    auto* clones = dynamic_cast<CloneNode*> (net.findNodeById ("clones"));
    ASSERT_NE (clones, nullptr);
    clones->setNumClones (4);
    EXPECT_EQ (node.numClones.load(), 4);

    // The change made through the parameter may still be waiting, so it is applied before the
    // targets are read. Value 1.0 with four clones in Spread gives 0, 1/3, 2/3 and 1.
    cable->getParameterFromName ("Value")->getDynamicParameter()->call (1.0);
    applyWaitingChanges (net);

    const double expected[] = { 0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0 };

    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (net.findNodeById ("mul" + juce::String (i + 1))->getParameterFromName ("Value")->getValue(), expected[i], 1.0e-6) << i;

    // A mode change sends nothing; the next change sends the new law.
    cable->setNodeProperty ("Mode", "Fixed");
    // "mul2" still shows the Spread result although the mode is already Fixed. The 0.6 sent next
    // reaches all four clones unchanged.
    EXPECT_NEAR (net.findNodeById ("mul2")->getParameterFromName ("Value")->getValue(), 1.0 / 3.0, 1.0e-6);
    cable->getParameterFromName ("Value")->getDynamicParameter()->call (0.6);
    applyWaitingChanges (net);

    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (net.findNodeById ("mul" + juce::String (i + 1))->getParameterFromName ("Value")->getValue(), 0.6, 1.0e-6) << i;
}

TEST (CloneCable, ValuesStoredOnAnotherThreadMeetCloneListRebuilds)
{
    clone_nodes_test::CableAndClonesRig rig;
    auto& net = rig.net();
    auto* cable = net.findNodeById ("cable");
    auto* clones = dynamic_cast<CloneNode*> (net.findNodeById ("clones"));
    ASSERT_NE (cable, nullptr);
    ASSERT_NE (clones, nullptr);
    clones->setNumClones (4);
    auto& holder = static_cast<control::clone_cable*> (dynamic_cast<WrapperNode*> (cable)->getObjectPtr())->getParameter();

    std::atomic<bool> stop { false };
    std::atomic<int> numSent { 0 };

    // Values for clones the list does not hold yet are only stored; every
    // rebuild reads them all. The clones that exist hear only this thread.
    std::thread sender ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
        {
            // The index runs from 4 to MaxStoredClones - 1 and never touches clones 0 to 3, so the
            // sender thread writes to no existing mul node.
            holder.setValueForClone ((double) (i % 10) * 0.1, 4 + i % (parameter::clone_holder::MaxStoredClones - 4));
            numSent.fetch_add (1);
        }
    });

    // Waits for the first value, so that the rebuilds overlap with a running sender instead of
    // finishing before it starts.
    while (numSent.load() == 0)
        std::this_thread::yield();

    for (int i = 0; i < 200; ++i)
        holder.rebuildTargets (clones);

    // Every slot has had its value.
    while (numSent.load() < parameter::clone_holder::MaxStoredClones)
        std::this_thread::yield();

    stop = true;
    // The join comes before the checks, so nothing is stored while they read. One cycle of indexes
    // takes MaxStoredClones - 4 sends, hence the wait above covers each slot at least once.
    sender.join();
    EXPECT_EQ (holder.getNumStoredValues(), parameter::clone_holder::MaxStoredClones);

    // After all the rebuilds the list must still point at the live clones: index 2 reaches "mul3"
    // at once, with no waiting changes to apply.
    holder.setValueForClone (0.3, 2);
    EXPECT_NEAR (net.findNodeById ("mul3")->getParameterFromName ("Value")->getValue(), 0.3, 1.0e-6);
}

//==============================================================================
TEST (ClonePack, CountsAreTruncatedAndClampedAndFitThePack)
{
    ControlSourceHarness h ("clone_pack");
    auto& node = *h.object<control::clone_pack>();
    auto* pack = h.embeddedData<taiv::SliderPackData>();
    ASSERT_NE (pack, nullptr);
    EXPECT_EQ (pack->getNumSliders(), 1);

    // The pack follows the clamped count, not the raw one: 3.7 gives 3 sliders, and 200 gives 128.
    h.set ("NumClones", 3.7);
    EXPECT_EQ (node.numClones.load(), 3);
    EXPECT_EQ (pack->getNumSliders(), 3);
    h.set ("NumClones", 0.0);
    EXPECT_EQ (node.numClones.load(), 1);
    node.numClonesChanged (200);
    EXPECT_EQ (node.numClones.load(), 128);
    EXPECT_EQ (pack->getNumSliders(), 128);

    // 4 -> 2 -> 4 gives the returning sliders the default value.
    node.numClonesChanged (4);
    for (int i = 0; i < 4; ++i)
        pack->setValue (i, 0.1f * (float) (i + 1), juce::sendNotificationSync);

    node.numClonesChanged (2);
    node.numClonesChanged (4);
    // Slider 1 lay inside the shrunken pack and keeps 0.2; sliders 2 and 3 were dropped, so their
    // old 0.3 and 0.4 must not come back.
    EXPECT_FLOAT_EQ (pack->getValue (1), 0.2f);
    EXPECT_FLOAT_EQ (pack->getValue (2), pack->getDefaultValue());
    EXPECT_FLOAT_EQ (pack->getValue (3), pack->getDefaultValue());
}

namespace clone_nodes_test
{
// Turns the clone_cable network into a clone_pack one by changing the source's path; its
// connection to "mul1" stays. With an empty storedPack nothing else is added and storedCount is
// ignored.
juce::ValueTree packAndClones (int n, const juce::String& storedPack, int storedCount)
{
    auto net = cableAndClones (n);
    // A ValueTree is a reference to shared data, so the edits to this copy change the tree that is
    // returned.
    auto cable = net.getChild (0).getChildWithName (ids::Nodes).getChild (0);
    cable.setProperty (ids::FactoryPath, "control.clone_pack", nullptr);

    if (storedPack.isNotEmpty())
    {
        juce::ValueTree entry ("SliderPack");
        entry.setProperty (ids::Index, -1, nullptr);
        entry.setProperty (ids::EmbeddedData, storedPack, nullptr);
        juce::ValueTree list ("SliderPacks");
        list.addChild (entry, -1, nullptr);
        juce::ValueTree complex (ids::ComplexData);
        complex.addChild (list, -1, nullptr);
        cable.addChild (complex, -1, nullptr);

        juce::ValueTree params (ids::Parameters);
        juce::ValueTree p (ids::Parameter);
        p.setProperty (ids::ID, "NumClones", nullptr);
        p.setProperty (ids::Value, storedCount, nullptr);
        params.addChild (p, -1, nullptr);
        cable.addChild (params, -1, nullptr);
    }

    return net;
}

// Takes the clone's index from 0 and reads the mul node whose id is one higher.
double valueOf (DspNetwork& net, int clone)
{
    return net.findNodeById ("mul" + juce::String (clone + 1))->getParameterFromName ("Value")->getValue();
}
} // namespace clone_nodes_test

TEST (ClonePack, SendsEachCloneItsSliderTimesValue)
{
    using namespace clone_nodes_test;
    taiv::MainController mc;
    HarnessHolder holder (&mc);
    restoreSingleNetwork (holder, packAndClones (4, {}, 0));
    auto& net = *holder.getActiveNetwork();
    net.setNumChannels (2);
    net.prepareToPlay (44100.0, 512.0);

    auto* source = net.findNodeById ("cable");
    auto& node = *static_cast<control::clone_pack*> (dynamic_cast<WrapperNode*> (source)->getObjectPtr());
    // The container's new count also resizes the pack to four sliders, which the loop below needs.
    dynamic_cast<CloneNode*> (net.findNodeById ("clones"))->setNumClones (4);
    ASSERT_EQ (node.numClones.load(), 4);

    auto* pack = dynamic_cast<taiv::SliderPackData*> (data::getDataSlot (source)->getCurrentData());
    ASSERT_NE (pack, nullptr);
    ASSERT_EQ (pack->getNumSliders(), 4);

    for (int i = 0; i < 4; ++i)
        pack->setValue (i, 0.1f * (float) (i + 1), juce::sendNotificationSync);

    source->getParameterFromName ("Value")->getDynamicParameter()->call (0.5);
    applyWaitingChanges (net);

    // Slider i holds 0.1 * (i + 1), and times the Value of 0.5 that is 0.05 for clone 0 up to 0.2
    // for clone 3.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (valueOf (net, i), 0.05 * (i + 1), 1.0e-6) << i;

    // Moving a slider sends by itself, without a new Value: 1.0 * 0.5 = 0.5 arrives at clone 2.
    pack->setValue (2, 1.0f, juce::sendNotificationSync);
    EXPECT_NEAR (valueOf (net, 2), 0.5, 1.0e-6);

    // Handed another object, the node stops listening to the old pack (its slot still does).
    const auto listening = pack->getUpdater().getNumListeners();
    // Empty data detaches the node, and exactly one listener must go.
    node.attachExternalData ({}, 0);
    EXPECT_EQ (pack->getUpdater().getNumListeners(), listening - 1);

    // Sending allocates nothing.
    data::getDataSlot (source)->updateExternalData();
    taiv::test::ScopedAllocationCounter counter;
    node.setValue (0.25);
    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}

TEST (ClonePack, StoredValuesSurviveLoading)
{
    using namespace clone_nodes_test;
    taiv::SliderPackData::Ptr source (new taiv::SliderPackData());
    source->setNumSliders (4);

    for (int i = 0; i < 4; ++i)
        source->setValue (i, 0.2f * (float) (i + 1), juce::dontSendNotification);

    taiv::MainController mc;
    HarnessHolder holder (&mc);
    // The tree carries both the slider values and a NumClones of 4. Since setting the count can
    // resize the pack and resized sliders take the default, loading both must still leave 0.2,
    // 0.4, 0.6 and 0.8 in place.
    restoreSingleNetwork (holder, packAndClones (4, source->getAsString(), 4));
    auto& net = *holder.getActiveNetwork();
    auto* node = net.findNodeById ("cable");
    auto* pack = dynamic_cast<taiv::SliderPackData*> (data::getDataSlot (node)->getCurrentData());
    ASSERT_NE (pack, nullptr);
    ASSERT_EQ (pack->getNumSliders(), 4);

    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (pack->getValue (i), 0.2f * (float) (i + 1)) << i;
}

TEST (ClonePack, ACountModulatedOnTheAudioThreadResizesThePackLater)
{
    ControlSourceHarness h ("clone_pack");
    auto& node = *h.object<control::clone_pack>();
    auto* pack = h.embeddedData<taiv::SliderPackData>();
    // The parameter is looked up before the thread starts, so only the call itself is counted.
    auto numClones = h.parameter ("NumClones")->getDynamicParameter();
    h.set ("NumClones", 4);
    ASSERT_EQ (pack->getNumSliders(), 4);
    // A start value other than 0, so the check below can pass only if the thread really wrote its
    // count.
    size_t heapCalls = 99;

    std::thread audio ([&]
    {
        // Registers the thread as an audio thread, so the count change is made under that role. On
        // the test's own thread, setting the count to 4 resized the pack at once.
        h.mc.getKillStateHandler().registerAudioThread();
        {
            taiv::test::ScopedAllocationCounter counter;
            numClones->call (6);
            heapCalls = counter.getNumHeapCalls();
        }
        h.mc.getKillStateHandler().unregisterAudioThread();
    });

    // The join orders the thread's write to the plain heapCalls before the read below.
    audio.join();
    EXPECT_EQ (heapCalls, 0u);
    EXPECT_EQ (node.numClones.load(), 6);
    // Between the call and the update the two differ: the node already counts 6 clones while the
    // pack still has 4 sliders.
    EXPECT_EQ (pack->getNumSliders(), 4);
    ASSERT_TRUE (node.isUpdatePending());

    // Runs the pending update by hand, as no message loop delivers it here.
    node.handleAsyncUpdate();
    EXPECT_EQ (pack->getNumSliders(), 6);
}
