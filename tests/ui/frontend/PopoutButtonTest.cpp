/*
 * Checks the button panel that opens a floating tile in a popup: its defaults, what it saves, what
 * a click builds and how odd sizes are read. Each test describes the panel as JSON or as a dynamic
 * object, lets a root tile create it and reaches it through the tile's current panel. A click
 * builds the popup's content from the panel's stored data, with the panel's width and height as
 * its size.
 */
#include "controller/MainController.h"
#include "tests/support/MessageLoop.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/floating_tiles/FloatingTilePopup.h"
#include "ui/frontend/PopoutButtonPanel.h"

#include <gtest/gtest.h>

#include <limits>

namespace taiv::test
{

struct PopoutFixture : public ::testing::Test
{
    PopoutButtonPanel* panelFrom (const juce::String& json)
    {
        // The root tile owns the panel, so the returned pointer is good only until root is
        // replaced or destroyed. It is null if the JSON created another type of panel.
        root = std::make_unique<FloatingTile> (&mc, nullptr, juce::JSON::parse (json));
        root->setSize (800, 600);
        return dynamic_cast<PopoutButtonPanel*> (root->getCurrentFloatingPanel());
    }

    MainController mc;
    std::unique_ptr<FloatingTile> root;
};

TEST_F (PopoutFixture, DefaultsAndAllFourPropertiesAreWritten)
{
    auto* p = panelFrom (R"({"Type": "PopupButton"})");
    ASSERT_NE (p, nullptr);

    EXPECT_EQ (p->getNumDefaultableProperties(), 11);
    EXPECT_EQ (p->getButton().getButtonText(), "Popout Button");
    EXPECT_EQ (p->getButton().getName(), "Unused");
    EXPECT_EQ (p->getPopoutWidth(), 300);
    EXPECT_EQ (p->getPopoutHeight(), 300);
    EXPECT_TRUE (p->getPopoutData().isVoid());
    EXPECT_FALSE (p->showTitleInPresentationMode());
    EXPECT_EQ (p->getButton().findColour (juce::TextButton::textColourOffId), juce::Colours::white);

    const auto saved = p->toDynamicObject();
    auto* o = saved.getDynamicObject();
    ASSERT_NE (o, nullptr);

    // hasProperty looks for the key and not its value, so PopoutData has to be written even while
    // its value is void.
    for (auto* id : { "ButtonText", "PopoutData", "Width", "Height" })
        EXPECT_TRUE (o->hasProperty (id)) << id;

    EXPECT_EQ (saved["ButtonText"].toString(), "Popout Button");
    EXPECT_EQ ((int) saved["Width"], 300);
}

TEST_F (PopoutFixture, EachClickBuildsAFreshTileFromTheData)
{
    auto* p = panelFrom (R"({"Type": "PopupButton", "ButtonText": "More", "Width": 500, "Height": 200,
                             "PopoutData": {"Type": "Note", "LayoutData": {"ID": "extra"}}})");
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getButton().getButtonText(), "More");
    p->setBounds (root->getContentBounds());

    // The click is called directly and the popup is read straight after it, so it has to be opened
    // within the call, without the message loop.
    p->buttonClicked (&p->getButton());
    auto* popup = root->getCurrentPopup();
    ASSERT_NE (popup, nullptr);

    auto* first = dynamic_cast<FloatingTile*> (popup->getContent());
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getWidth(), 500);
    EXPECT_EQ (first->getHeight(), 200);
    EXPECT_EQ (first->getName(), "extra");

    // A second click builds another tile from the same data.
    p->buttonClicked (&p->getButton());
    // The popup and its content are fetched anew, as the pointers taken after the first click may
    // belong to a tile that is gone by now.
    auto* secondPopup = root->getCurrentPopup();
    ASSERT_NE (secondPopup, nullptr);
    auto* second = dynamic_cast<FloatingTile*> (secondPopup->getContent());
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->getName(), "extra");
    // Building two tiles must leave the stored data as it was, or a later click would open
    // something else.
    EXPECT_EQ (p->getPopoutData()["Type"].toString(), "Note");
}

TEST_F (PopoutFixture, ASizeThatIsNoIntTakesItsDefaultOrIsClamped)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    // Values that are not finite, or void, take the default of 300, while finite ones are brought
    // into the range from 0 to largestLayoutPixels. 2147483648 is one above the largest int and
    // -2147483649 one below the smallest, where a plain cast to int would be undefined. A fraction
    // is cut, so 250.9 gives 250, and the text "120" is read as 120.
    const struct { juce::var value; int size; } cases[] = {
        { nan, 300 },
        { inf, 300 },
        { -inf, 300 },
        { 1.0e300, largestLayoutPixels },
        { -1.0e300, 0 },
        { 2147483648.0, largestLayoutPixels },
        { -2147483649.0, 0 },
        { -1, 0 },
        { 250.9, 250 },
        { "120", 120 },
        { juce::var(), 300 },
    };

    for (const auto& c : cases)
    {
        // The object is reference counted: the var made from it below takes it over, so it needs
        // no delete.
        auto* o = new juce::DynamicObject();
        o->setProperty ("Type", "PopupButton");
        o->setProperty ("Width", c.value);
        o->setProperty ("Height", c.value);
        o->setProperty ("ButtonText", c.value);
        o->setProperty ("Title", c.value);
        root = std::make_unique<FloatingTile> (&mc, nullptr, juce::var (o));
        auto* p = dynamic_cast<PopoutButtonPanel*> (root->getCurrentFloatingPanel());
        ASSERT_NE (p, nullptr);

        // The value is printed on failure because the loop gives no other hint which row it was.
        EXPECT_EQ (p->getPopoutWidth(), c.size) << numberText::toText (c.value);
        EXPECT_EQ (p->getPopoutHeight(), c.size) << numberText::toText (c.value);

        // A number as a text is written as the project writes numbers, a NaN as "nan".
        EXPECT_EQ (p->getButton().getButtonText(), numberText::toText (c.value));
    }
}

} // namespace taiv::test
