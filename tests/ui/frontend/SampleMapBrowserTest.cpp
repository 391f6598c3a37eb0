/*
 * Builds a sample map browser panel from a JSON layout inside a floating tile and checks what it
 * reports, saves and colours, then checks its row layout on a panel built without a tile. The
 * fixture keeps the controller and the tile alive for the panel, so the tests only borrow the
 * pointer they get.
 */
#include "controller/MainController.h"
#include "tests/support/MessageLoop.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/frontend/SampleMapBrowser.h"

#include <gtest/gtest.h>

namespace taiv::test
{

struct SampleMapBrowserFixture : public ::testing::Test
{
    // The result belongs to root, so it is valid until the next call or the end of the test. It is
    // null if the layout created another type of panel.
    SampleMapBrowser* panelFrom (const juce::String& json)
    {
        root = std::make_unique<FloatingTile> (&mc, nullptr, juce::JSON::parse (json));
        root->setSize (300, 50);
        return dynamic_cast<SampleMapBrowser*> (root->getCurrentFloatingPanel());
    }

    ~SampleMapBrowserFixture() override
    {
        // The tile goes first and the messages are pumped while mc still exists, so callbacks
        // posted during its deletion find the controller alive.
        root = nullptr;
        pumpMessages();
    }

    MainController mc;
    std::unique_ptr<FloatingTile> root;
};

TEST_F (SampleMapBrowserFixture, AFreshPanelSavesAnEmptyListAndNoSampler)
{
    auto* p = panelFrom (R"({"Type": "SampleMapBrowser", "SamplerId": "Sampler1", "SampleList": ["a", "b"]})");
    ASSERT_NE (p, nullptr);

    EXPECT_EQ (p->getNumDefaultableProperties(), 9);
    EXPECT_EQ (p->getDefaultablePropertyId (7), juce::Identifier ("SamplerId"));
    EXPECT_EQ (p->getDefaultablePropertyId (8), juce::Identifier ("SampleList"));
    EXPECT_TRUE (p->getDefaultProperty (8).isArray());
    EXPECT_TRUE (p->getDefaultProperty (9).isVoid());

    // The layout's values are not read.
    EXPECT_TRUE (p->getSamplerId().isEmpty());
    EXPECT_TRUE (p->getSampleList().isEmpty());

    const auto saved = p->toDynamicObject();
    auto* o = saved.getDynamicObject();
    ASSERT_NE (o, nullptr);
    EXPECT_EQ (o->getProperty ("Type").toString(), "SampleMapBrowser");
    EXPECT_FALSE (o->hasProperty ("SamplerId"));
    ASSERT_TRUE (o->getProperty ("SampleList").isArray());
    EXPECT_EQ (o->getProperty ("SampleList").size(), 0);

    // Outside a script interface there is no processor.
    EXPECT_EQ (p->getScriptProcessor(), nullptr);

    const auto& colours = p->getColourHolder();
    EXPECT_EQ (colours.getColour (FloatingTileContent::ColourHolder::bgColour), juce::Colour (0xf7000000));
    EXPECT_EQ (colours.getDefaultColour (FloatingTileContent::ColourHolder::itemColour1), juce::Colour (0xff90ffb1));
}

TEST_F (SampleMapBrowserFixture, ChildrenShareOneRowWithAMargin)
{
    SampleMapBrowser p (nullptr);
    p.setSize (300, 50);
    p.resized(); // nothing to lay out

    for (int i = 0; i < 3; ++i)
        p.addRowComponent (new juce::Component());

    // Each child gets a 100 pixel share of the 300, less 3 pixels on each side: 94 wide and 44 of
    // 50 high. At 9 x 4 the same sum gives 3 - 6 and 4 - 6, which must end at zero.
    const int expectedX[] = { 3, 103, 203 };

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (p.getChildComponent (i)->getBounds(), juce::Rectangle<int> (expectedX[i], 3, 94, 44)) << i;
    }

    // Too small for the margins: no negative sizes.
    p.setSize (9, 4);
    EXPECT_EQ (p.getChildComponent (0)->getWidth(), 0);
    EXPECT_EQ (p.getChildComponent (0)->getHeight(), 0);
}

} // namespace taiv::test
