#include "controller/MainController.h"
#include "tests/dsp_network/routing/RoutingTestSupport.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScriptedDialogAnswerer.h"
#include "ui/network_editor/routing/GlobalRoutingEditors.h"

#include <gtest/gtest.h>

#include <thread>

namespace scriptnode::test
{

namespace
{
using SignalEditor = routing::GlobalRoutingNodeBase::Editor;
using CableEditor = routing::GlobalCableNode::Editor;

juce::ValueTree globalNode (const juce::String& path, const juce::String& id, const juce::String& slot)
{
    return routingNodeTree ("routing." + path, id, { { "Connection", slot } });
}

/** Networks of global routing nodes on one controller; each holds a chain of the given nodes. */
struct EditorFixture : public ::testing::Test
{
    RoutingNetwork& add (const juce::String& id, std::initializer_list<juce::ValueTree> nodes)
    {
        networks.add (new RoutingNetwork (mc, id, routingChainTree (id + "_root", nodes)));
        return *networks.getLast();
    }

    routing::GlobalRoutingNodeBase* routingNode (RoutingNetwork& n, const juce::String& id)
    {
        return dynamic_cast<routing::GlobalRoutingNodeBase*> (n.node (id));
    }

    juce::Image paint (juce::Component& c)
    {
        return c.createComponentSnapshot (c.getLocalBounds(), false, 1.0f);
    }

    /** Runs the message loop until the posted chain (click, prompt, answer, rebuild) is through. */
    static void pump()
    {
        for (int i = 0; i < 5; ++i)
            taiv::test::pumpMessages();
    }

    taiv::MainController mc;
    juce::OwnedArray<RoutingNetwork> networks;
};
} // namespace

TEST_F (EditorFixture, EmptyBoxesSizesAndLayout)
{
    auto& n = add ("n", { globalNode ("global_send", "tx", {}), globalNode ("global_receive", "rx", {}),
                          globalNode ("global_cable", "cab", {}) });

    SignalEditor send (routingNode (n, "tx"));
    SignalEditor receive (routingNode (n, "rx"));
    CableEditor cable (dynamic_cast<routing::GlobalCableNode*> (n.node ("cab")));

    EXPECT_EQ (send.getBounds(), juce::Rectangle<int> (0, 0, 256, 130));
    EXPECT_EQ (cable.getBounds(), juce::Rectangle<int> (0, 0, 256, 114));

    for (auto* box : { &send.getSlotBox(), &cable.getSlotBox() })
    {
        EXPECT_EQ (box->getNumItems(), 0);
        EXPECT_EQ (box->getTextWhenNothingSelected(), "No slot selected");
        EXPECT_EQ (box->getTextWhenNoChoicesAvailable(), "No Slots available");
        EXPECT_EQ (box->getSelectedId(), 0);
    }

    struct Case
    {
        juce::Component& c;
        juce::Rectangle<int> expected;
        bool visible;
    };

    const Case cases[] = {
        { send.getNewButton(), { 5, 5, 22, 22 }, true },
        { send.getSlotBox(), { 34, 2, 188, 28 }, true },
        { send.getDebugButton(), { 229, 5, 22, 22 }, true },
        { send.getMeter(), { 8, 40, 240, 14 }, true },
        { receive.getSlotBox(), { 2, 2, 220, 28 }, true },
        { receive.getNewButton(), receive.getNewButton().getBounds(), false },
        { cable.getNewButton(), { 5, 5, 22, 22 }, true },
        { cable.getSlotBox(), { 34, 2, 188, 28 }, true },
        { cable.getDebugButton(), { 229, 5, 22, 22 }, true },
        { cable.getMeter(), { 10, 52, 236, 14 }, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.c.getName() + " " + c.expected.toString());
        EXPECT_EQ (c.c.getBounds(), c.expected);
        EXPECT_EQ (c.c.isVisible(), c.visible);
    }

    EXPECT_EQ (cable.getDragHandleArea(), juce::Rectangle<int> (0, 86, 256, 28));
}

TEST_F (EditorFixture, StatusLinesFollowTheSlot)
{
    auto& a = add ("a", { globalNode ("global_send", "tx", "bus"), globalNode ("global_send", "tx2", "bus"),
                          globalNode ("global_send", "lonely", "quiet"), globalNode ("global_send", "none", {}) });
    auto& b = add ("b", { globalNode ("global_receive", "rx1", "bus"), globalNode ("global_receive", "orphan", "nobody") });

    a.prepare (44100.0, 512, 2);
    b.prepare (44100.0, 512, 2);

    SignalEditor tx (routingNode (a, "tx"));
    EXPECT_EQ (tx.getStatusText(), "Connected to `rx1`");

    struct Case
    {
        RoutingNetwork& n;
        const char* id;
        const char* text;
    };

    const Case cases[] = {
        { b, "rx1", "Connected to `tx`" },
        { a, "tx2", "Slot already has a send node" },
        { a, "lonely", "" },
        { a, "none", "Unconnected" },
        { b, "orphan", "Unconnected" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        SignalEditor e (routingNode (c.n, c.id));
        EXPECT_EQ (e.getStatusText(), c.text);
    }

    auto& more = add ("c", { globalNode ("global_receive", "rx2", "bus"), globalNode ("global_receive", "rx3", "bus") });
    more.prepare (44100.0, 512, 2);
    EXPECT_EQ (tx.getStatusText(), "Connected to 3 targets");

    // The status panel is painted under the meter.
    auto image = paint (tx);
    EXPECT_EQ (image.getPixelAt (7, 100).getARGB(), 0xff262626u);
    EXPECT_EQ (image.getPixelAt (5, 37).getARGB(), 0xff060609u);
}

TEST_F (EditorFixture, MeterTypeAndVisibilityFromTheConnection)
{
    auto& a = add ("a", { globalNode ("global_send", "tx", "bus"), globalNode ("global_send", "monoTx", "mono") });
    auto& b = add ("b", { globalNode ("global_receive", "rx", "bus") });
    a.prepare (44100.0, 512, 2);
    b.prepare (44100.0, 512, 2);

    SignalEditor tx (routingNode (a, "tx"));
    EXPECT_EQ (tx.getMeter().getType(), taiv::VuMeter::StereoHorizontal);
    EXPECT_TRUE (tx.getMeter().isVisible());
    EXPECT_EQ (tx.getShownLeft(), -100.0f);

    // Peaks of the stereo slot: the shown values jump up and fall by 3 a tick.
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    block.setSample (0, 3, 0.5f);
    block.setSample (1, 3, 1.0f);
    auto d = blockOf (block);
    routingNode (a, "tx")->process (d);
    tx.timerCallback();
    EXPECT_FLOAT_EQ (tx.getShownLeft(), -50.0f);
    EXPECT_FLOAT_EQ (tx.getShownRight(), 0.0f);
    block.clear();
    d = blockOf (block);
    routingNode (a, "tx")->process (d);
    tx.timerCallback();
    EXPECT_FLOAT_EQ (tx.getShownLeft(), -53.0f);

    // A mono slot without receivers: a mono meter, hidden.
    a.network().setNumChannels (1);
    a.network().prepareToPlay (44100.0, 512.0);
    SignalEditor monoTx (routingNode (a, "monoTx"));
    EXPECT_EQ (monoTx.getMeter().getType(), taiv::VuMeter::MonoHorizontal);
    EXPECT_FALSE (monoTx.getMeter().isVisible());

    // A receive joining later shows the status at once, the meter only after
    // the node's own connection changes.
    add ("m", { globalNode ("global_receive", "monoRx", "mono") });
    EXPECT_EQ (monoTx.getStatusText(), "Connected to `monoRx`");
    EXPECT_FALSE (monoTx.getMeter().isVisible());
}

TEST_F (EditorFixture, ReceiveIsOfferedOnlyFittingSlots)
{
    auto& fit = add ("fit", { globalNode ("global_send", "s1", "longer") });
    auto& rate = add ("rate", { globalNode ("global_send", "s2", "faster") });
    auto& mono = add ("mono", { globalNode ("global_send", "s3", "single") });
    auto& shorter = add ("short", { globalNode ("global_send", "s4", "shorter") });
    auto& rx = add ("rx", { globalNode ("global_receive", "r", {}), globalNode ("global_send", "t", {}) });

    fit.prepare (44100.0, 1024, 2);
    rate.prepare (48000.0, 512, 2);
    mono.prepare (44100.0, 512, 1);
    shorter.prepare (44100.0, 256, 2);
    rx.prepare (44100.0, 512, 2);

    SignalEditor receive (routingNode (rx, "r"));
    ASSERT_EQ (receive.getSlotBox().getNumItems(), 1);
    EXPECT_EQ (receive.getSlotBox().getItemText (0), "longer");
    EXPECT_EQ (receive.getSlotBox().getItemId (0), 1);

    SignalEditor send (routingNode (rx, "t"));
    EXPECT_EQ (send.getSlotBox().getNumItems(), 4);
}

TEST_F (EditorFixture, ListMessagesOfTheOwnKindCoalesceIntoOneRebuild)
{
    auto& n = add ("n", { globalNode ("global_send", "tx", "a"), globalNode ("global_cable", "cab", {}) });
    SignalEditor e (routingNode (n, "tx"));
    pump();
    const auto before = e.getNumRebuilds();

    auto m = routingNode (n, "tx")->getManager();
    m->findOrCreateSlot (SlotType::Signal, "b");
    m->findOrCreateSlot (SlotType::Signal, "c");
    m->findOrCreateSlot (SlotType::Signal, "d");
    pump();

    EXPECT_EQ (e.getNumRebuilds(), before + 1);
    EXPECT_EQ (e.getSlotBox().getNumItems(), 4);
    EXPECT_EQ (e.getSlotBox().getText(), "a");
    EXPECT_EQ (e.getSlotBox().getSelectedId(), 1);

    m->findOrCreateSlot (SlotType::Cable, "other kind");
    pump();
    EXPECT_EQ (e.getNumRebuilds(), before + 1);

    // Taking the node out and putting it back rebuilds the list once as well.
    auto tree = routingNode (n, "tx")->getValueTree();
    auto parent = tree.getParent();
    const auto index = parent.indexOf (tree);
    parent.removeChild (tree, nullptr);
    parent.addChild (tree, index, nullptr);
    pump();
    EXPECT_EQ (e.getNumRebuilds(), before + 2);
}

TEST_F (EditorFixture, SelectingAndNamingWriteTheConnection)
{
    auto answers = taiv::test::ScriptedDialogAnswerer::install (mc.getDialogService());
    auto& n = add ("n", { globalNode ("global_send", "tx", "a"), globalNode ("global_send", "other", "b") });
    auto* node = routingNode (n, "tx");
    SignalEditor e (node);
    pump();

    // Picking an item writes exactly its text.
    e.getSlotBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (node->getNodeProperty ("Connection").toString(), "b");
    EXPECT_EQ (e.getSlotBox().getText(), "b");

    // "new", then Cancel: the connection stays.
    answers->answers.push_back (taiv::test::ScriptedDialogAnswerer::cancel());
    e.getNewButton().triggerClick();
    pump();
    ASSERT_EQ (answers->asked.size(), 1u);
    EXPECT_EQ (answers->asked[0].title, "Enter name for Slot");
    EXPECT_EQ (node->getNodeProperty ("Connection").toString(), "b");

    // "new" with a fresh name: the slot is made, listed and selected.
    answers->answers.push_back (taiv::test::ScriptedDialogAnswerer::ok ("fresh"));
    e.getNewButton().triggerClick();
    pump();
    EXPECT_EQ (node->getNodeProperty ("Connection").toString(), "fresh");
    EXPECT_TRUE (node->getManager()->getSlotIds (SlotType::Signal).contains ("fresh"));
    EXPECT_EQ (e.getSlotBox().getText(), "fresh");
    EXPECT_GT (e.getSlotBox().getSelectedId(), 0);
}

TEST_F (EditorFixture, AConnectionWrittenOnAnotherThreadShowsOnTheMessageThread)
{
    auto& n = add ("n", { globalNode ("global_send", "tx", "a") });
    auto* node = routingNode (n, "tx");
    SignalEditor e (node);
    pump();

    std::thread script ([node] { node->setNodeProperty ("Connection", "from script"); });
    script.join();

    EXPECT_EQ (e.getSlotBox().getText(), "a");
    pump();
    EXPECT_EQ (e.getSlotBox().getText(), "from script");
    EXPECT_EQ (e.getSlotBox().getSelectedId(), 1);
}

TEST_F (EditorFixture, CableEditorShowsTheValueAndHidesTheDrivenKnob)
{
    auto& n = add ("n", { globalNode ("global_cable", "cab", "gain") });
    auto* node = dynamic_cast<routing::GlobalCableNode*> (n.node ("cab"));
    ASSERT_NE (node, nullptr);

    juce::Component nodeComponent;
    juce::Slider knob;
    nodeComponent.addAndMakeVisible (knob);
    auto* editor = new CableEditor (node);
    nodeComponent.addAndMakeVisible (editor);

    editor->timerCallback();
    EXPECT_TRUE (knob.isVisible());

    node->getCurrentCable()->sendValue (0.25, nullptr);
    editor->timerCallback();
    auto image = editor->createComponentSnapshot (editor->getLocalBounds(), false, 1.0f);
    EXPECT_EQ (image.getPixelAt (6, 48).getARGB(), 0xff262626u);
    EXPECT_FLOAT_EQ (editor->getMeter().getLastLevel(), 0.25f);

    node->getModulationTargetHolder()->setParameter (nullptr, new CapturingTarget());
    editor->timerCallback();
    EXPECT_FALSE (knob.isVisible());

    node->getModulationTargetHolder()->setParameter (nullptr, nullptr);
    editor->timerCallback();
    EXPECT_TRUE (knob.isVisible());

    nodeComponent.removeChildComponent (editor);
    delete editor;
}

TEST_F (EditorFixture, AnEditorGoneStaysUnreached)
{
    auto& n = add ("n", { globalNode ("global_send", "tx", "a") });
    auto m = routingNode (n, "tx")->getManager();

    {
        SignalEditor e (routingNode (n, "tx"));
    }

    m->findOrCreateSlot (SlotType::Signal, "later");
    pump();
    SUCCEED();
}

} // namespace scriptnode::test
