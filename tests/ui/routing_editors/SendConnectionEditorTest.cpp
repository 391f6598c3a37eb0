/*
 * Drives the editors of send and receive nodes without a window: the tests call the mouse, drag
 * and timer callbacks directly and read back the node's Connection property, the editors' flags
 * and snapshot pixels. The fixture builds one network with two sends and two receives and gives
 * each an editor in a shared graph component. The meter tests push a block through the send and
 * then call the timers by hand, as shown levels change only there. A last test asks the factory
 * for an editor per node type.
 */
#include "controller/MainController.h"
#include "tests/dsp_network/routing/RoutingTestSupport.h"
#include "tests/widgets/data_editors/MouseEvents.h"
#include "ui/network_editor/ModulationSourceBaseComponent.h"
#include "ui/network_editor/routing/SendConnectionEditor.h"

#include <gtest/gtest.h>

namespace scriptnode::test
{

namespace
{
using Editor = cable::dynamic::editor;
using Send = routing::send<cable::dynamic>;
using Receive = routing::receive<cable::dynamic>;

/** Stands in for the network graph: the container the editors' drags run in. */
struct Graph : public juce::Component,
               public juce::DragAndDropContainer
{
};

// Editors are addressed by index in the order they are built: 0 is s, 1 is s2, 2 is r1 and 3 is
// r2. Both sends start with an empty Connection, so each test begins unconnected.
struct SendEditorFixture : public ::testing::Test
{
    SendEditorFixture()
        : net (mc, "net", routingChainTree ("root", { routingNodeTree ("routing.send", "s", { { "Connection", "" } }),
                                                     routingNodeTree ("routing.send", "s2", { { "Connection", "" } }),
                                                     routingNodeTree ("routing.receive", "r1"),
                                                     routingNodeTree ("routing.receive", "r2") }))
    {
        net.prepare (44100.0, 512, 2);

        for (auto id : { "s", "s2", "r1", "r2" })
        {
            // routing::base is what both kinds share, so one Editor type serves either; the id's
            // first letter picks the type that the object is finally looked up as.
            routing::base* object = net.object<Send> (id);

            if (juce::String (id).startsWith ("r"))
                object = net.object<Receive> (id);

            auto* e = editors.add (new Editor (object, mc.getGlobalUIUpdater()));
            graph.addAndMakeVisible (e);
            // The editor is already in the array, hence the - 1: the rows start at 0, 20, 40 and
            // 60. At 18 high the editors don't overlap and the last ends at 78, within the graph's
            // 100.
            e->setTopLeftPosition (0, 20 * (editors.size() - 1));
        }

        graph.setSize (200, 100);
    }

    ~SendEditorFixture() override
    {
        // This only detaches the editors; the OwnedArray owns and deletes them.
        graph.removeAllChildren();
    }

    Editor& editor (int i) { return *editors[i]; }
    // The property lives on the send and lists its receives by node id, joined with ";", as in
    // "r1;r2". It reads s only, not s2.
    juce::String connection() { return net.node ("s")->getNodeProperty ("Connection").toString(); }

    // The description is empty, so a target can tell what is dragged only from the source
    // component.
    static juce::DragAndDropTarget::SourceDetails from (Editor& e) { return { {}, &e, {} }; }

    // The order matters: net is built from mc, and the editors from net's objects and mc's
    // updater. Members are destroyed in reverse, so the editors go first and mc last.
    taiv::MainController mc;
    RoutingNetwork net;
    Graph graph;
    juce::OwnedArray<Editor> editors;
};
} // namespace

TEST_F (SendEditorFixture, HintsLayoutAndCableEnds)
{
    struct Case
    {
        int index;
        const char* hint;
        double circleX;
    };

    for (auto c : { Case { 0, "Drag to receive", 41.0 }, Case { 2, "Drag to send", -41.0 } })
    {
        auto& e = editor (c.index);
        SCOPED_TRACE (c.hint);
        EXPECT_EQ (e.getHintText(), c.hint);
        EXPECT_EQ (e.getWidth(), 100);
        EXPECT_EQ (e.getHeight(), 18);
        // The meter leaves 16 at each side and 1 above and below: 16 + 68 + 16 = 100 and 1 + 16 +
        // 1 = 18. It stays hidden while nothing is connected.
        EXPECT_EQ (e.meter.getBounds(), juce::Rectangle<int> (16, 1, 68, 16));
        EXPECT_FALSE (e.meter.isVisible());
        EXPECT_EQ ((double) e.getProperties()["circleOffsetX"], c.circleX);
        EXPECT_EQ ((double) e.getProperties()["circleOffsetY"], -11.5);
    }
}

TEST_F (SendEditorFixture, DropConnectsOppositeKindsOnly)
{
    auto& send = editor (0);
    auto& otherSend = editor (1);
    auto& r1 = editor (2);

    EXPECT_TRUE (send.isInterestedInDragSource (from (r1)));
    EXPECT_TRUE (r1.isInterestedInDragSource (from (send)));
    EXPECT_FALSE (send.isInterestedInDragSource (from (otherSend)));
    EXPECT_FALSE (send.isInterestedInDragSource (from (send)));

    send.itemDropped (from (r1));
    // The drop itself connects and shows the meters at both ends; no timer callback is needed in
    // between.
    EXPECT_TRUE (r1.getReceive()->isConnected());
    EXPECT_TRUE (r1.meter.isVisible());
    EXPECT_TRUE (send.meter.isVisible());
    EXPECT_EQ (connection(), "r1");

    // The other way round: a send dropped onto a receive.
    editor (3).itemDropped (from (send));
    // A further receive is appended and r1 stays: one send can feed several. The send's property
    // is written whichever end the drop lands on.
    EXPECT_EQ (connection(), "r1;r2");
    EXPECT_TRUE (editor (3).isConnected());
}

TEST_F (SendEditorFixture, RightClickAndDoubleClickDetachAConnectedReceiveOnly)
{
    auto& send = editor (0);
    send.itemDropped (from (editor (2)));
    send.itemDropped (from (editor (3)));
    ASSERT_EQ (connection(), "r1;r2");

    auto& r1 = editor (2);
    r1.mouseDown (taiv::test::mouseEventAt (r1, { 5.0f, 5.0f }, taiv::test::rightButton));
    EXPECT_FALSE (r1.getReceive()->isConnected());
    // Only the id of the clicked receive is taken out of "r1;r2"; the send's other connection
    // stays.
    EXPECT_EQ (connection(), "r2");
    EXPECT_TRUE (r1.meter.isVisible()); // shown until the next refresh

    auto& r2 = editor (3);
    r2.mouseDoubleClick (taiv::test::mouseEventAt (r2, { 5.0f, 5.0f }));
    EXPECT_FALSE (r2.getReceive()->isConnected());
    // Unlike the right click above, the double click leaves the meter hidden at once.
    EXPECT_FALSE (r2.meter.isVisible());
    EXPECT_EQ (connection(), "");

    // Nothing to detach: an unconnected receive, a send.
    r2.mouseDoubleClick (taiv::test::mouseEventAt (r2, { 5.0f, 5.0f }));
    send.mouseDown (taiv::test::mouseEventAt (send, { 5.0f, 5.0f }, taiv::test::rightButton));
    EXPECT_EQ (connection(), "");
}

TEST_F (SendEditorFixture, PressMarksTheOtherKindAndReleaseClears)
{
    auto& send = editor (0);
    send.mouseDown (taiv::test::mouseEventAt (send, { 5.0f, 5.0f }));

    // Pressing s marks r1 and r2 as possible targets, but neither s2, which is of the same kind,
    // nor s itself.
    const bool expected[] = { false, false, true, true };

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (editor (i).isDropCandidate, expected[i]) << i;

    // This has to be taken before mouseUp, which removes the mark and with it the tint. At scale 1
    // a pixel of the image is a unit of the component.
    auto tinted = editor (2).createComponentSnapshot (editor (2).getLocalBounds(), false, 1.0f);
    send.mouseUp (taiv::test::mouseEventAt (send, { 5.0f, 5.0f }));
    auto plain = editor (2).createComponentSnapshot (editor (2).getLocalBounds(), false, 1.0f);

    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE (editor (i).isDropCandidate) << i;

    // The light green tint shows where nothing else is drawn.
    EXPECT_NE (tinted.getPixelAt (12, 9), plain.getPixelAt (12, 9));
    EXPECT_GT (tinted.getPixelAt (12, 9).getGreen(), plain.getPixelAt (12, 9).getGreen());
}

TEST_F (SendEditorFixture, HoverOutlineIsGreenOrRedOnAMismatch)
{
    auto& send = editor (0);
    auto& r1 = editor (2);

    send.itemDragEnter (from (r1));
    EXPECT_TRUE (send.isDragHovering);
    auto image = send.createComponentSnapshot (send.getLocalBounds(), false, 1.0f);
    EXPECT_EQ (image.getPixelAt (50, 0).getARGB(), Editor::hoverColour);
    send.itemDragExit (from (r1));
    EXPECT_FALSE (send.isDragHovering);

    // What the send's cable saw of its receives decides, as its own check does.
    auto& cable = send.getSend()->cable;
    // With the specs made equal first, the channel count is the one difference, so the check can
    // report nothing else. The cable is held by reference, so the change reaches the send's own.
    // The 2 expected below is the count the network was prepared with, the 1 is set here.
    cable.targetSpecs = cable.sourceSpecs;
    cable.targetSpecs.numChannels = 1;
    // Entering again runs the check against the changed specs, and the outline's top row turns
    // from hoverColour to opaque red.
    send.itemDragEnter (from (r1));
    EXPECT_EQ (send.dragCheck.kind, Error::ChannelCountMismatch);
    EXPECT_EQ (send.dragCheck.expected, 2);
    EXPECT_EQ (send.dragCheck.actual, 1);
    image = send.createComponentSnapshot (send.getLocalBounds(), false, 1.0f);
    EXPECT_EQ (image.getPixelAt (50, 0).getARGB(), 0xFFFF0000u);
}

TEST_F (SendEditorFixture, DragsCarryTheModulationDragPictures)
{
    const auto image = Editor::createDragImage();
    EXPECT_TRUE (image.isValid());
    EXPECT_GE (image.getWidth(), 28);
    EXPECT_EQ (image.getWidth(), image.getHeight());
    EXPECT_EQ (image.getWidth(), ModulationSourceBaseComponent::makeDragIcon (false).getWidth());

    for (int i = 0; i < 4; ++i)
        EXPECT_NE (editor (i).getMouseCursor(), juce::MouseCursor (juce::MouseCursor::DraggingHandCursor)) << i;
}

TEST_F (SendEditorFixture, MeterShowsTheCablesLevelTimesFeedback)
{
    auto& send = editor (0);
    auto& r1 = editor (2);
    send.itemDropped (from (r1));
    r1.getReceive()->setFeedback (0.5);

    juce::AudioBuffer<float> block (2, 512);
    // A new AudioBuffer holds undefined samples; without the clear, leftovers could exceed the two
    // peaks set below.
    block.clear();
    block.setSample (0, 10, -0.8f);
    block.setSample (1, 10, 0.4f);
    auto d = blockOf (block);
    send.getSend()->process (d);

    // The receive has processed nothing: its meter takes the level from the cable the send has
    // just written.
    r1.timerCallback();
    send.timerCallback();

    // Shown values live on -100 .. 0: the largest magnitude of each channel.
    EXPECT_NEAR (send.getShownLevel (0), -20.0f, 1e-4f);
    EXPECT_NEAR (send.getShownLevel (1), -60.0f, 1e-4f);
    EXPECT_NEAR (r1.getShownLevel (0), -60.0f, 1e-4f);
    EXPECT_NEAR (r1.getShownLevel (1), -80.0f, 1e-4f);

    block.clear();
    d = blockOf (block);
    send.getSend()->process (d);
    send.timerCallback();
    // After a silent block the meter falls by 3 in one callback, from -20 to -23, instead of
    // dropping straight to -100.
    EXPECT_NEAR (send.getShownLevel (0), -23.0f, 1e-4f);
}

// While the network gets no blocks (a host that stopped calling) a feedback
// set on the message thread waits for the audio thread; the meter applies it
// at once, as it will once the next entry has given it to the receive.
TEST_F (SendEditorFixture, TheMeterAppliesAFeedbackThatWaitsForTheAudioThread)
{
    auto& send = editor (0);
    auto& r1 = editor (2);
    send.itemDropped (from (r1));
    // Setting the parameter is not enough here: applyWaitingChanges stands in for the audio
    // thread's part, so the test starts with 0.5 in force.
    net.node ("r1")->getParameterFromName ("Feedback")->setValueSync (0.5);
    applyWaitingChanges (net.network());

    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    block.setSample (0, 10, -0.8f);
    auto d = blockOf (block);
    send.getSend()->process (d);
    r1.timerCallback();
    ASSERT_NEAR (r1.getShownLevel (0), -60.0f, 1e-4f);

    net.node ("r1")->getParameterFromName ("Feedback")->setValueAsync (1.0);
    ASSERT_EQ (net.network().getPendingChanges().getNumListed(), 1) << "the value waits";
    // No new block has run, so the cable still holds 0.8. With the waiting 1.0 the meter rises
    // from -60 to -20 in a single callback; only falling is gradual.
    r1.timerCallback();
    EXPECT_NEAR (r1.getShownLevel (0), -20.0f, 1e-4f);

    // Once the value has arrived the reading must stay the same, so the user sees no jump at the
    // handover.
    applyWaitingChanges (net.network());
    r1.timerCallback();
    EXPECT_NEAR (r1.getShownLevel (0), -20.0f, 1e-4f);
}

} // namespace scriptnode::test

#include "ui/network_editor/routing/GlobalRoutingEditors.h"
#include "ui/network_editor/routing/RoutingEditorFactory.h"

namespace scriptnode::test
{

TEST (RoutingEditorFactory, EachRoutingNodeGetsItsEditor)
{
    taiv::MainController mc;
    RoutingNetwork net (mc, "net", routingChainTree ("root", { routingNodeTree ("routing.send", "s", { { "Connection", "" } }),
                                                              routingNodeTree ("routing.receive", "r"),
                                                              routingNodeTree ("routing.global_send", "gs"),
                                                              routingNodeTree ("routing.global_receive", "gr"),
                                                              routingNodeTree ("routing.global_cable", "gc"),
                                                              routingNodeTree ("routing.ms_encode", "ms") }));

    struct Case
    {
        const char* id;
        // A predicate rather than a type, since s and r get the same editor class and differ only
        // in the end it reports, and some nodes must get no editor.
        std::function<bool (juce::Component*)> isExpected;
    };

    const Case cases[] = {
        { "s", [] (juce::Component* c) { auto* e = dynamic_cast<cable::dynamic::editor*> (c); return e != nullptr && e->isSend(); } },
        { "r", [] (juce::Component* c) { auto* e = dynamic_cast<cable::dynamic::editor*> (c); return e != nullptr && e->getReceive() != nullptr; } },
        { "gs", [] (juce::Component* c) { return dynamic_cast<routing::GlobalRoutingNodeBase::Editor*> (c) != nullptr; } },
        { "gr", [] (juce::Component* c) { return dynamic_cast<routing::GlobalRoutingNodeBase::Editor*> (c) != nullptr; } },
        { "gc", [] (juce::Component* c) { return dynamic_cast<routing::GlobalCableNode::Editor*> (c) != nullptr; } },
        { "ms", [] (juce::Component* c) { return c == nullptr; } },
        { "root", [] (juce::Component* c) { return c == nullptr; } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // The editor is released at the end of each turn, while the network it was made from still
        // exists.
        auto editor = routing::createRoutingEditor (net.node (c.id));
        EXPECT_TRUE (c.isExpected (editor.get()));
    }

    EXPECT_EQ (routing::createRoutingEditor (nullptr), nullptr);
}

} // namespace scriptnode::test
