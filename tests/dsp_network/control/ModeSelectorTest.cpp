/*
 * Checks the combo box that shows and edits a node's "Mode" property, using the xfader node as its
 * subject. A choice in the box writes the property, and the node's fader follows at once. In the
 * other direction the box updates itself through a posted message, so the tests pump the message
 * loop before reading its text. Undo and destroying the box with an update still posted are
 * covered as well.
 */
#include "dsp_network/control/ComboBoxWithModeProperty.h"
#include "dsp_network/control/Xfader.h"
#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** Counts the writes of one property child's "Value". */
struct ValueWriteCounter : public juce::ValueTree::Listener
{
    // Listens through the member, not the parameter: JUCE registers a listener with one ValueTree
    // instance, which has to stay alive and be the one used for removal.
    explicit ValueWriteCounter (juce::ValueTree t) : tree (t) { tree.addListener (this); }
    ~ValueWriteCounter() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override
    {
        // JUCE reports a property when its value changes, so writing an equal value again is not
        // counted.
        if (id == juce::Identifier ("Value"))
            ++numWrites;
    }

    juce::ValueTree tree;
    int numWrites = 0;
};

// Each node property is a child of "Properties" with its name in "ID". The result is an invalid
// tree if there is none.
juce::ValueTree findProperty (NodeBase* n, const juce::String& id)
{
    return n->getValueTree().getChildWithName ("Properties").getChildWithProperty ("ID", id);
}
} // namespace

TEST (ModeSelectorTest, ListsModesAndFollowsTheStoredValue)
{
    NodeHarness h ("control.xfader");
    // Set before the box exists, so the box has to read the stored mode and not show its default,
    // "Linear".
    h.node()->setNodeProperty ("Mode", "RMS");

    ComboBoxWithModeProperty box ("Linear", "Mode");
    EXPECT_EQ (box.findColour (juce::ComboBox::textColourId), juce::Colour (0xffaaaaaa));
    EXPECT_FALSE (box.isInitialised());

    box.setupModes (faders::dynamic::getModeNames(), h.node());
    ASSERT_EQ (box.getNumItems(), 6);
    EXPECT_EQ (box.getItemText (0), "Switch");
    // Item ids start at 1, because JUCE uses 0 for no selection; "RMS" at index 4 therefore has id
    // 5.
    EXPECT_EQ (box.getItemId (5), 6);
    EXPECT_EQ (box.getItemText (5), "Harmonics");

    taiv::test::pumpMessages();
    EXPECT_EQ (box.getText(), "RMS");
    EXPECT_EQ (box.getSelectedId(), 5);

    // A second set-up keeps the first one.
    box.setupModes ({ "A", "B" }, h.node());
    EXPECT_EQ (box.getNumItems(), 6);

    // A name that is no item shows as text; the node gets it unchanged.
    h.node()->setNodeProperty ("Mode", "Pitch");
    taiv::test::pumpMessages();
    EXPECT_EQ (box.getText(), "Pitch");
    EXPECT_EQ (box.getSelectedId(), 0);
    // An unknown name gives mode index -1, not a fallback to some valid mode.
    EXPECT_EQ (h.object<control::xfader>()->fader.getModeIndex(), -1);
}

TEST (ModeSelectorTest, ChoosingWritesOnceWithUndoAndNeverEchoes)
{
    NodeHarness h ("control.xfader");
    // Switched on before the choice, so that the write can be undone below.
    h.network().setEnableUndoManager (true);
    auto* x = h.object<control::xfader>();

    ComboBoxWithModeProperty box ("Linear", "Mode");
    box.setupModes (faders::dynamic::getModeNames(), h.node());
    taiv::test::pumpMessages();
    EXPECT_EQ (box.getText(), "Linear");

    // Created after the first pump, so writes made during set-up are not counted.
    ValueWriteCounter writes (findProperty (h.node(), "Mode"));
    // Id 4 is index 3, "Squared". The synchronous notification runs the change handler before this
    // call returns, so the checks need no pumping.
    box.setSelectedId (4, juce::sendNotificationSync);

    EXPECT_EQ (writes.numWrites, 1);
    EXPECT_EQ (h.node()->getNodeProperty ("Mode").toString(), "Squared");
    EXPECT_EQ (x->fader.getModeIndex(), faders::dynamic::Squared);

    // Nothing comes back: no second write once the messages are delivered.
    taiv::test::pumpMessages();
    EXPECT_EQ (writes.numWrites, 1);
    EXPECT_EQ (box.getSelectedId(), 4);

    // Undo restores the property and the fader immediately, while the box's text follows with the
    // next messages.
    ASSERT_TRUE (h.network().undo());
    EXPECT_EQ (h.node()->getNodeProperty ("Mode").toString(), "Linear");
    EXPECT_EQ (x->fader.getModeIndex(), faders::dynamic::Linear);
    taiv::test::pumpMessages();
    EXPECT_EQ (box.getText(), "Linear");
}

TEST (ModeSelectorTest, PostedUpdatesAreDroppedWithTheBox)
{
    NodeHarness h ("control.xfader");
    auto box = std::make_unique<ComboBoxWithModeProperty> ("Linear", "Mode");
    box->setupModes (faders::dynamic::getModeNames(), h.node());
    h.node()->setNodeProperty ("Mode", "Switch");
    // The box goes while the update for "Switch" may still be queued; delivering it below must not
    // reach the deleted box.
    box = nullptr;

    taiv::test::pumpMessages();
    EXPECT_EQ (h.object<control::xfader>()->fader.getModeIndex(), faders::dynamic::Switch);
}
