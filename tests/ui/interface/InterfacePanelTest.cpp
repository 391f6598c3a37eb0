/*
 * Builds an InterfaceContentPanel on a floating tile and checks its two states: a content
 * component that shows the script interface, or a message with a refresh button while no script
 * has declared itself the interface. The script runs before the panel is made, so each test starts
 * in one of these states and then moves on by a click, a recompile or a preset load.
 */
#include "tests/ui/interface/LiveInterfaceFixture.h"
#include "ui/FrontendPanels.h"
#include "ui/floating_tiles/FloatingTile.h"

namespace taiv::test
{
namespace
{

struct InterfacePanelFixture : public LiveInterfaceFixture
{
    std::unique_ptr<InterfaceContentPanel> makePanel (int w, int h)
    {
        auto p = std::make_unique<InterfaceContentPanel> (&tile);
        p->setSize (w, h);
        return p;
    }

    // The panels are given its address and are locals of the test bodies, so they are destroyed
    // before it.
    FloatingTile tile { &mc, nullptr };
};

TEST_F (InterfacePanelFixture, WithoutAnInterfaceItSaysSoAndOffersARefresh)
{
    runInit ("Content.addKnob(\"K\", 0, 0);");
    auto panel = makePanel (400, 300);

    EXPECT_EQ (panel->getContentComponent(), nullptr);
    ASSERT_NE (panel->getRefreshButton(), nullptr);
    EXPECT_EQ (panel->getRefreshButton()->getButtonText(), "Refresh");
    // Centred in 400 x 300: (400 - 200) / 2 = 100 and (300 - 30) / 2 = 135.
    EXPECT_EQ (panel->getRefreshButton()->getBounds(), juce::Rectangle<int> (100, 135, 200, 30));
    EXPECT_EQ (panel->getRefreshButton()->findColour (juce::TextButton::textColourOffId), juce::Colours::white);

    // White text across the top 40 pixels, nothing below it but the button.
    panel->getRefreshButton()->setVisible (false);
    const auto image = paintComponent (*panel);
    EXPECT_TRUE (anyPainted (image, { 0, 0, 400, 40 }));
    EXPECT_FALSE (anyPainted (image, { 0, 40, 400, 260 }));
    panel->getRefreshButton()->setVisible (true);

    // The script declares itself the interface later: the button finds it.
    processor->setIsFrontInterface (true);
    panel->buttonClicked (panel->getRefreshButton());
    ASSERT_NE (panel->getContentComponent(), nullptr);
    EXPECT_FALSE (panel->getRefreshButton()->isVisible());
    EXPECT_EQ (panel->getContentComponent()->getBounds(), panel->getLocalBounds());
    EXPECT_EQ (panel->getConnectedProcessor(), processor);
}

TEST_F (InterfacePanelFixture, APresetLoadMakesANewContentComponentARecompileDoesNot)
{
    runInit ("Content.makeFrontInterface(300, 200);\nContent.addKnob(\"K\", 0, 0);");
    auto panel = makePanel (300, 200);
    EXPECT_EQ (panel->getRefreshButton(), nullptr);
    EXPECT_EQ (panel->getInterfaceBounds(), juce::Rectangle<int> (0, 0, 300, 200));

    auto* first = panel->getContentComponent();
    ASSERT_NE (first, nullptr);
    EXPECT_NE (first->getWrapperFor ("K"), nullptr);

    ASSERT_TRUE (compileWith ("Content.makeFrontInterface(300, 200);\nContent.addKnob(\"K2\", 0, 0);").r.wasOk());
    pumpMessages();
    EXPECT_EQ (panel->getContentComponent(), first);
    EXPECT_NE (first->getWrapperFor ("K2"), nullptr);

    // A SafePointer and not `first`, because the new component could be allocated at the address
    // of the deleted one and then look like the same.
    juce::Component::SafePointer<juce::Component> watch (first);
    panel->presetLoaded();
    EXPECT_EQ (watch.getComponent(), nullptr);
    ASSERT_NE (panel->getContentComponent(), nullptr);
    EXPECT_EQ (panel->getContentComponent()->getBounds(), panel->getLocalBounds());
}

TEST_F (InterfacePanelFixture, NothingIsPaintedOverAShownInterface)
{
    runInit ("Content.makeFrontInterface(300, 200);");
    auto panel = makePanel (300, 200);
    // This is the strip that takes the message when there is no interface; here it has to show one
    // flat colour without text.
    EXPECT_TRUE (areaIs (paintComponent (*panel), { 0, 0, 300, 40 }, juce::Colour (0xff252525)));
}

} // namespace
} // namespace taiv::test
