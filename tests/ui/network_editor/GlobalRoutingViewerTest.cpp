/*
 * Checks that the routing viewer mirrors the slots of the global routing manager: one row for each
 * cable or signal slot, stacked under title areas, with a connection text and a value bar. Viewer
 * and manager meet through the fixture's controller. Slots created in the manager show up as rows
 * once the message queue has run, so tests pump messages before they count rows.
 */
#include "controller/MainController.h"
#include "tests/dsp_network/routing/RoutingTestSupport.h"
#include "tests/support/MessageLoop.h"
#include "ui/network_editor/GlobalRoutingViewer.h"

#include <gtest/gtest.h>

using namespace scriptnode;
using namespace scriptnode::routing;

namespace
{
struct Viewer : public ::testing::Test
{
    // Pending messages run while the controller member is still alive, because this body comes
    // before member destruction.
    ~Viewer() override { taiv::test::pumpMessages(); }

    // Acquiring through the same controller gives the manager the viewer listens to.
    GlobalRoutingManager::Ptr manager() { return GlobalRoutingManager::acquireForController (&mc); }

    taiv::MainController mc;
};
} // namespace

TEST_F (Viewer, EmptyWithoutSlots)
{
    GlobalRoutingViewer v (&mc);
    EXPECT_EQ (v.getName(), "Global Routing Viewer");
    EXPECT_EQ (v.getWidth(), 500);
    EXPECT_EQ (v.getHeight(), 300);
    EXPECT_TRUE (v.cableItems.isEmpty());
    EXPECT_TRUE (v.signalItems.isEmpty());
}

TEST_F (Viewer, RowsFollowTheSlotLists)
{
    GlobalRoutingViewer v (&mc);
    manager()->findOrCreateSlot (GlobalRoutingManager::SlotType::Signal, "bus");
    taiv::test::pumpMessages();

    ASSERT_EQ (v.signalItems.size(), 1);
    EXPECT_EQ (v.signalTitleArea, juce::Rectangle<float> (0.0f, 0.0f, 500.0f, 24.0f)) << "signal slots alone start at the top";
    EXPECT_EQ (v.signalItems[0]->getBounds(), juce::Rectangle<int> (0, 24, 500, 28));

    for (int i = 0; i < 12; ++i)
        manager()->findOrCreateSlot (GlobalRoutingManager::SlotType::Cable, "c" + juce::String (i));

    taiv::test::pumpMessages();
    ASSERT_EQ (v.cableItems.size(), 12);
    EXPECT_EQ (v.cableItems[0]->getY(), 24);
    // Twelve rows of 28 under a 24 pixel title end at 360, so the signal title is held at the
    // viewer's height of 300.
    EXPECT_EQ (v.signalTitleArea.getY(), 24.0f + 12.0f * 28.0f > 300.0f ? 300.0f : 24.0f + 12.0f * 28.0f)
        << "rows past the bottom get what is left";
    // Row 11 would start at 24 + 11 * 28 = 332, below the bottom edge, so no height is left for
    // it.
    EXPECT_EQ (v.cableItems[11]->getHeight(), 0);
}

TEST_F (Viewer, ConnectionTextsAndTheValueBar)
{
    EXPECT_EQ (GlobalRoutingViewer::Item::getConnectionText (0), "(no connection)");
    EXPECT_EQ (GlobalRoutingViewer::Item::getConnectionText (1), "(1 connection)");
    EXPECT_EQ (GlobalRoutingViewer::Item::getConnectionText (12), "(12 connections)");

    auto slot = manager()->findOrCreateSlot (GlobalRoutingManager::SlotType::Cable, "gain");
    auto* cable = dynamic_cast<GlobalRoutingManager::Cable*> (slot.get());
    ASSERT_NE (cable, nullptr);
    test::RecordingCableTarget a, b;
    cable->registerTarget (&a);
    cable->registerTarget (&b);
    EXPECT_EQ (slot->getTargetList().size(), 2);

    GlobalRoutingViewer::CableItem row (slot);
    row.setSize (500, 28);
    EXPECT_EQ (row.getBarArea(), juce::Rectangle<float> (381.0f, 9.0f, 82.0f, 10.0f));

    auto barPixels = [&]
    {
        juce::Image image (juce::Image::ARGB, 500, 28, true);
        juce::Graphics g (image);
        row.paint (g);

        int lit = 0;

        // Counts bright pixels along one line at mid height, over 75 columns that lie inside the
        // bar's 381 to 463.
        for (int x = 385; x < 460; ++x)
            lit += image.getPixelAt (x, 14).getBrightness() > 0.7f ? 1 : 0;

        return lit;
    };

    // The count before sending is the baseline, so only the growth of the fill is judged.
    const int empty = barPixels();
    cable->sendValue (1.0, nullptr);
    EXPECT_GT (barPixels(), empty + 50) << "at 1 the fill spans the inner width";

    GlobalRoutingViewer::CableItem narrow (slot);
    narrow.setSize (50, 28);
    // A row too narrow for the bar gives a width of zero, not a negative one.
    EXPECT_EQ (narrow.getBarArea().getWidth(), 0.0f);

    // The targets are locals, so they leave the cable before they go out of scope.
    cable->unregisterTarget (&a);
    cable->unregisterTarget (&b);
}
