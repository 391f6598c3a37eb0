/*
 * Checks where a help button places itself, how it follows its owner and what its popup holds.
 * Placement is tested first as a plain calculation, then through a real parent and owner whose
 * moves, hiding and deletion must carry over to the button. createPopupContent() gives nothing
 * without a text, the help itself when it is short and a viewport around it when it is tall.
 */
#include "ui/documentation/MarkdownHelpButton.h"

#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

namespace taiv::test
{

TEST (MarkdownHelpButton, PlacesItselfByAttachmentType)
{
    using B = MarkdownHelpButton;

    // The button is 16 by 16. For the owner at 10, 10 with size 100 by 24, Overlay centres it: x =
    // 10 + 50 - 8 = 52, y = 10 + 12 - 8 = 14. OverlayRight keeps 2 pixels from the right edge: 110
    // - 16 - 2 = 92. An owner 12 wide is narrower than the button, so OverlayLeft centres too: 10
    // + 6 - 8 = 8.
    const struct
    {
        const char* name;
        juce::Rectangle<int> owner;
        int type;
        juce::Point<int> expected;
    } cases[] = {
        { "overlay", { 10, 10, 100, 24 }, B::Overlay, { 52, 14 } },
        { "overlay left", { 10, 10, 100, 24 }, B::OverlayLeft, { 12, 14 } },
        { "overlay left, narrow owner: centred", { 10, 10, 12, 24 }, B::OverlayLeft, { 8, 14 } },
        { "overlay right", { 10, 10, 100, 24 }, B::OverlayRight, { 92, 14 } },
        { "top right", { 10, 30, 100, 24 }, B::TopRight, { 94, 14 } },
        { "left", { 30, 10, 100, 24 }, B::Left, { 10, 12 } },
        { "unknown type: stays", { 10, 10, 100, 24 }, 9, { 3, 4 } },
    };

    for (const auto& c : cases)
    {
        const auto b = B::getBoundsFor (c.owner, c.type, { 3, 4, 16, 16 });
        EXPECT_EQ (b.getPosition(), c.expected) << c.name;
        EXPECT_EQ (b.getWidth(), 16) << c.name;
        EXPECT_EQ (b.getHeight(), 16) << c.name;
    }
}

TEST (MarkdownHelpButton, FollowsItsOwnersPlaceVisibilityAndLifetime)
{
    juce::Component parent;
    parent.setSize (300, 200);
    auto owner = std::make_unique<juce::Component>();
    parent.addAndMakeVisible (*owner);
    owner->setBounds (10, 10, 100, 24);

    // Held by a plain pointer and not deleted here: the button goes away with its owner, as the
    // end of the test checks.
    auto* button = new MarkdownHelpButton();
    button->attachTo (owner.get(), MarkdownHelpButton::OverlayRight);
    EXPECT_EQ (button->getParentComponent(), &parent);
    EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (92, 14, 16, 16));
    EXPECT_TRUE (button->isVisible());
    EXPECT_EQ (button->getName(), "?");
    EXPECT_FALSE (button->getWantsKeyboardFocus());

    owner->setTopLeftPosition (50, 50);
    // The same rule at the new place: 50 + 100 - 16 - 2 = 132 and 50 + 12 - 8 = 54.
    EXPECT_EQ (button->getPosition(), juce::Point<int> (132, 54));

    owner->setVisible (false);
    EXPECT_FALSE (button->isVisible());
    owner->setVisible (true);
    EXPECT_TRUE (button->isVisible());

    juce::Component::SafePointer<juce::Component> watch (button);
    owner.reset();
    EXPECT_EQ (watch.getComponent(), nullptr) << "deleted with its owner";
    EXPECT_EQ (parent.getNumChildComponents(), 0);
}

TEST (MarkdownHelpButton, TallHelpOpensInASevenHundredPixelViewport)
{
    MarkdownHelpButton button;
    EXPECT_EQ (button.createPopupContent(), nullptr) << "no help text";
    button.triggerClick();
    // triggerClick() only posts a message, so the click happens while the messages are pumped.
    pumpMessages();
    EXPECT_EQ (button.getOpenPopup(), nullptr);

    button.setHelpText ("# Help\nA short text.");
    button.popupWidth = 300;
    auto shortContent = button.createPopupContent();
    ASSERT_NE (shortContent, nullptr);
    auto* help = dynamic_cast<MarkdownHelpButton::MarkdownHelp*> (shortContent.get());
    ASSERT_NE (help, nullptr) << "short help: no viewport";
    // The popup width of 300 plus a margin of 20 on both sides; the height adds the same 40 to the
    // image.
    EXPECT_EQ (help->getWidth(), 340);
    EXPECT_EQ (help->getHeight(), help->image.getHeight() + 40);

    juce::Image image (juce::Image::ARGB, help->getWidth(), help->getHeight(), true);
    {
        // The inner scope ends the Graphics before a pixel is read from the image.
        juce::Graphics g (image);
        help->paintEntireComponent (g, false);
    }
    EXPECT_EQ (image.getPixelAt (5, 5).getARGB(), 0xff333333u) << "the margin";

    juce::String longText;

    for (int i = 0; i < 80; ++i)
        longText << "Paragraph " << i << "\n\n";

    button.setHelpText (longText);
    auto tallContent = button.createPopupContent();
    auto* viewport = dynamic_cast<juce::Viewport*> (tallContent.get());
    ASSERT_NE (viewport, nullptr);
    EXPECT_EQ (viewport->getHeight(), 700);
    ASSERT_NE (viewport->getViewedComponent(), nullptr);
    EXPECT_GT (viewport->getViewedComponent()->getHeight(), 700);
    // The scroll bar's width is added to the 340 of the content, so the vertical bar covers no
    // text and no horizontal one is needed.
    EXPECT_EQ (viewport->getWidth(), 340 + viewport->getScrollBarThickness());
    EXPECT_TRUE (viewport->isVerticalScrollBarShown());
    EXPECT_FALSE (viewport->isHorizontalScrollBarShown());

    // Without a top-level window among its parents a click shows nothing.
    button.triggerClick();
    pumpMessages();
    EXPECT_EQ (button.getOpenPopup(), nullptr);
}

} // namespace taiv::test
