/*
 * Shows components in popups on a root FloatingTile and checks where they are placed, when they
 * are deleted and how they react to clicks, keys and drags. Most tests build a PopupFixture, pass
 * fresh content from makePopupContent to showComponentInRootPopup and compare the popup with
 * numbers worked out from the content size and the point. The root keeps one current popup and a
 * separate set of detached ones, and the move button switches a popup between the two. Button
 * clicks are posted as messages, so pumpMessages has to run before their effect is checked.
 */
#include "ui/floating_tiles/FloatingTileContainer.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/floating_tiles/FloatingTilePopup.h"
#include "ui/floating_tiles/JSONEditor.h"

#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace taiv;

namespace
{

// The caller gets a bare pointer and never deletes it: the popup that shows the component takes it
// over and deletes it when it closes. The name becomes the title of the popup.
juce::Component* makePopupContent (const juce::String& name, int w, int h)
{
    auto* c = new juce::Component (name);
    c->setSize (w, h);
    return c;
}

/** A root tile of fixed size with one component to point at. */
struct PopupFixture
{
    explicit PopupFixture (int w = 800, int h = 600)
    {
        // The attached component covers the root from (0, 0), so a point given relative to it has
        // the same coordinates in the root.
        root.setSize (w, h);
        root.addAndMakeVisible (attached);
        attached.setBounds (0, 0, w, h);
    }

    // Runs while root and attached still exist. Animations are ended first, then modal components
    // are dismissed; that dismissal completes asynchronously, so the messages are pumped before
    // the members are destroyed.
    ~PopupFixture()
    {
        juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        test::pumpMessages();
    }

    // Members are destroyed in reverse order, so attached goes before the root that is its parent.
    FloatingTile root { nullptr, nullptr };
    juce::Component attached;
};

} // namespace

TEST (FloatingTilePopup, AreasFollowTheContentSizeAndItsName)
{
    PopupFixture f;
    auto* popup = f.root.showComponentInRootPopup (makePopupContent ("Tempo", 200, 100), &f.attached, { 400, 100 });
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getParentComponent(), &f.root);
    // A margin of 20 on each side makes 200 + 40 = 240. The height is 100 + 40 plus 22 for the
    // title row, 162 in all, and the content therefore starts at y = 20 + 22 = 42.
    EXPECT_EQ (popup->getWidth(), 240);
    EXPECT_EQ (popup->getHeight(), 162);
    EXPECT_EQ (popup->getMoveButton().getBounds(), juce::Rectangle<int> (14, 14, 18, 18));
    EXPECT_EQ (popup->getCloseButton().getBounds(), juce::Rectangle<int> (216, 0, 24, 24));
    EXPECT_EQ (popup->getContent()->getBounds(), juce::Rectangle<int> (20, 42, 200, 100));
    EXPECT_TRUE ((bool) popup->getProperties()["SkipScreenshot"]);
    EXPECT_EQ (popup->findColour (FloatingTilePopup::colourIdItem).getARGB(), 0x99ffffffu);

    // A name made of white space counts as no name. The title row and the move button fall away,
    // so the height is 100 + 40 = 140 and the content starts at (20, 20).
    auto* blank = f.root.showComponentInRootPopup (makePopupContent (" \t\n", 200, 100), &f.attached, { 400, 100 });
    EXPECT_EQ (blank->getWidth(), 240);
    EXPECT_EQ (blank->getHeight(), 140);
    EXPECT_TRUE (blank->getMoveButton().getBounds().isEmpty());
    EXPECT_EQ (blank->getContent()->getPosition(), juce::Point<int> (20, 20));

    // A resize of the content resizes the popup around it.
    blank->getContent()->setSize (100, 50);
    EXPECT_EQ (blank->getWidth(), 140);
    EXPECT_EQ (blank->getHeight(), 90);
}

TEST (FloatingTilePopup, PlacedBelowAboveOrPinnedAndClampedToTheRoot)
{
    // The popup is centred on the point and then moved inside the root. For x = 400 the left edge
    // is 400 - 120 = 280; for x = 790 it would be 670 and is held at 800 - 240 = 560; for x = 10
    // it would be -110 and becomes 0.
    struct Case
    {
        int rootHeight;
        juce::Point<int> point;
        juce::Rectangle<int> bounds;
        bool arrowAtBottom;
        // Measured from the left edge of the popup, so it still marks the point after clamping:
        // 790 - 560 = 230. It is -1 when the popup is pinned to the top and cannot point at
        // anything.
        int arrowX;
    };

    // The popup is 240 x 162 ("Tempo", 200 x 100).
    const Case cases[] = {
        { 600, { 400, 100 }, { 280, 100, 240, 162 }, false, 120 },
        { 600, { 790, 100 }, { 560, 100, 240, 162 }, false, 230 },
        { 600, { 10, 100 }, { 0, 100, 240, 162 }, false, 10 },
        { 600, { 400, 500 }, { 280, 308, 240, 162 }, true, 120 },
        { 300, { 400, 180 }, { 280, 0, 240, 162 }, true, -1 },
    };

    // Below the point 500 + 162 = 662 exceeds the height 600, so the popup goes above it, 30
    // pixels clear: 500 - 162 - 30 = 308. In the root of height 300 neither place fits, as 180 +
    // 162 = 342 is too low and 180 - 192 = -12 too high, and the top is pinned to 0.
    for (const auto& c : cases)
    {
        PopupFixture f (800, c.rootHeight);
        auto* popup = f.root.showComponentInRootPopup (makePopupContent ("Tempo", 200, 100), &f.attached, c.point);
        EXPECT_EQ (popup->getBounds(), c.bounds) << c.point.toString();
        EXPECT_EQ (popup->isArrowAtBottom(), c.arrowAtBottom) << c.point.toString();
        EXPECT_EQ (popup->getArrowX(), c.arrowX) << c.point.toString();
    }

    // Moving the attached component moves the popup with it.
    PopupFixture f;
    juce::Component knob;
    f.root.addAndMakeVisible (knob);
    knob.setBounds (300, 50, 40, 40);
    auto* popup = f.root.showComponentInRootPopup (makePopupContent ("Tempo", 200, 100), &knob, { 20, 40 });
    // The point (20, 40) in the knob is (320, 90) in the root, and half the width of 240 is taken
    // off x: 320 - 120 = 200. Moving the knob by (10, 10) moves the popup by the same amount.
    EXPECT_EQ (popup->getPosition(), juce::Point<int> (200, 90));
    knob.setTopLeftPosition (310, 60);
    EXPECT_EQ (popup->getPosition(), juce::Point<int> (210, 100));
}

TEST (FloatingTilePopup, ASecondShowReplacesTheFirstUnlessItWasDetached)
{
    PopupFixture f;
    // A SafePointer turns null when its component is deleted, which lets the test see the end of a
    // popup or its content without touching freed memory.
    juce::Component::SafePointer<juce::Component> firstContent (makePopupContent ("One", 100, 50));
    juce::Component::SafePointer<FloatingTilePopup> first (
        f.root.showComponentInRootPopup (firstContent.getComponent(), &f.attached, { 100, 100 }));
    ASSERT_NE (first, nullptr);

    juce::Component::SafePointer<juce::Component> secondContent (makePopupContent ("Two", 100, 50));
    auto* second = f.root.showComponentInRootPopup (secondContent.getComponent(), &f.attached, { 100, 100 });
    EXPECT_NE (second, nullptr);
    EXPECT_EQ (first, nullptr);
    EXPECT_EQ (firstContent, nullptr);
    EXPECT_EQ (f.root.getCurrentPopup(), second);

    // Detached, it stays when the next one comes.
    second->getMoveButton().triggerClick();
    test::pumpMessages();
    EXPECT_TRUE (second->isDetached());
    EXPECT_EQ (f.root.getCurrentPopup(), nullptr);
    EXPECT_EQ (f.root.getNumDetachedPopups(), 1);

    // The detached popup is no longer the current one, so this show has nothing to replace and the
    // second content survives.
    auto* third = f.root.showComponentInRootPopup (makePopupContent ("Three", 100, 50), &f.attached, { 100, 100 });
    EXPECT_EQ (f.root.getCurrentPopup(), third);
    EXPECT_NE (secondContent, nullptr);

    // Attached again it becomes current and the other one goes.
    juce::Component::SafePointer<FloatingTilePopup> safeThird (third);
    second->getMoveButton().triggerClick();
    test::pumpMessages();
    EXPECT_FALSE (second->isDetached());
    EXPECT_EQ (f.root.getCurrentPopup(), second);
    EXPECT_EQ (safeThird, nullptr);
    EXPECT_EQ (f.root.getNumDetachedPopups(), 0);

    // A null component closes it.
    EXPECT_EQ (f.root.showComponentInRootPopup (nullptr, nullptr, {}), nullptr);
    EXPECT_EQ (f.root.getCurrentPopup(), nullptr);
    EXPECT_EQ (secondContent, nullptr);
}

TEST (FloatingTilePopup, EscapeCloseButtonAndAGoneAttachedComponentClose)
{
    PopupFixture f;

    auto* popup = f.root.showComponentInRootPopup (makePopupContent ("One", 100, 50), &f.attached, { 100, 100 });
    const juce::KeyPress shiftEscape (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0);
    // The modifier counts: Escape with Shift is not consumed and leaves the popup open, while
    // plain Escape closes it.
    EXPECT_FALSE (popup->keyPressed (shiftEscape));
    EXPECT_EQ (f.root.getCurrentPopup(), popup);
    EXPECT_TRUE (popup->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (f.root.getCurrentPopup(), nullptr);

    // The earlier popup is gone by now, so the pointer is set again before it is used.
    popup = f.root.showComponentInRootPopup (makePopupContent ("One", 100, 50), &f.attached, { 100, 100 });
    popup->getCloseButton().triggerClick();
    test::pumpMessages();
    EXPECT_EQ (f.root.getCurrentPopup(), nullptr);

    // Deleting the attached component takes the popup and its content with it.
    auto knob = std::make_unique<juce::Component>();
    f.root.addAndMakeVisible (*knob);
    juce::Component::SafePointer<juce::Component> content (makePopupContent ("One", 100, 50));
    f.root.showComponentInRootPopup (content.getComponent(), knob.get(), { 0, 0 });
    knob.reset();
    EXPECT_EQ (f.root.getCurrentPopup(), nullptr);
    EXPECT_EQ (content, nullptr);

    // A detached popup goes too.
    auto other = std::make_unique<juce::Component>();
    f.root.addAndMakeVisible (*other);
    popup = f.root.showComponentInRootPopup (makePopupContent ("One", 100, 50), other.get(), { 0, 0 });
    popup->getMoveButton().triggerClick();
    test::pumpMessages();
    ASSERT_EQ (f.root.getNumDetachedPopups(), 1);
    // Closing a detached popup directly takes it out of the detached count, here while the
    // component it points at still exists.
    popup->deleteAndClose();
    EXPECT_EQ (f.root.getNumDetachedPopups(), 0);
}

TEST (FloatingTilePopup, AShowFromInsideAPopupOpensACallOutBox)
{
    PopupFixture f;
    auto* popup = f.root.showComponentInRootPopup (makePopupContent ("One", 100, 50), &f.attached, { 100, 100 });
    auto* inside = popup->getContent();

    const taiv::test::OffTheScreenFocus offTheScreen;
    // The attached component is the content of the open popup, so that popup has to stay. The call
    // returns the existing popup, and the new content goes into a call-out box that is found among
    // the root's children.
    EXPECT_EQ (f.root.showComponentInRootPopup (makePopupContent ("Two", 60, 30), inside, { 5, 5 }), popup);
    EXPECT_EQ (f.root.getCurrentPopup(), popup);

    bool calloutShown = false;

    for (auto* c : f.root.getChildren())
        calloutShown = calloutShown || dynamic_cast<juce::CallOutBox*> (c) != nullptr;

    EXPECT_TRUE (calloutShown);
}

TEST (FloatingTilePopup, TilesBelowTheRootShowOnTheRoot)
{
    FloatingTile root (nullptr, nullptr, juce::JSON::parse (R"({"Type": "HorizontalTile", "Content": [{"Type": "Note"}, {"Type": "Note"}]})"));
    root.setSize (800, 600);
    auto* container = dynamic_cast<FloatingTileContainer*> (root.getCurrentContent());
    auto* inner = container->getComponent (1);

    auto* popup = inner->showComponentInRootPopup (makePopupContent ("One", 100, 50), inner, { 10, 10 });
    EXPECT_EQ (root.getCurrentPopup(), popup);
    EXPECT_EQ (popup->getParentComponent(), &root);
    // The popup is 100 + 40 = 140 wide, so it starts 70 left of the point, but not left of 0. The
    // point must first be converted, because the inner tile does not start at the root's origin.
    const auto p = root.getLocalPoint (inner, juce::Point<int> (10, 10));
    EXPECT_EQ (popup->getPosition(), juce::Point<int> (juce::jmax (0, p.x - 70), p.y));

    // There is no fixture here, so running animations are ended by hand before the root is
    // destroyed.
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
}

TEST (FloatingTilePopup, TheCloseButtonIsADarkRingedCircle)
{
    FloatingTilePopup::CloseButton button;
    button.setSize (24, 24);
    juce::Image image (juce::Image::ARGB, 24, 24, true);
    {
        // The inner scope ends the Graphics before the pixels are read.
        juce::Graphics g (image);
        button.paintEntireComponent (g, false);
    }

    EXPECT_EQ (image.getPixelAt (12, 4).getARGB(), 0xff212121u);
    // The ring is lighter than the 0x21 fill. A range is checked instead of one colour because the
    // edge of the circle is blended.
    EXPECT_GT (image.getPixelAt (12, 2).getRed(), 0x21);
    EXPECT_LE (image.getPixelAt (12, 2).getRed(), 0x6a);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
}

TEST (ResizableViewport, ATallComponentStartsAtThreeQuartersAndMaximises)
{
    PopupFixture f (1000, 768);
    // The last argument asks for the content to be wrapped in a ResizableViewport, which takes
    // over the content's name.
    auto* popup = f.root.showComponentInRootPopup (makePopupContent ("List", 300, 2000), &f.attached, { 10, 10 }, true);
    auto* viewport = dynamic_cast<ResizableViewport*> (popup->getContent());
    ASSERT_NE (viewport, nullptr);

    EXPECT_EQ (viewport->getName(), "List");
    // The width is 300 + 24. Three quarters of the root height, 768 * 0.75 = 576, go to the
    // visible part, and a strip of 18 below it for the button makes 594.
    EXPECT_EQ (viewport->getWidth(), 324);
    EXPECT_EQ (viewport->getHeight(), 594);
    EXPECT_EQ (viewport->getRestoreHeight(), 576);
    EXPECT_EQ (viewport->getViewport().getBounds(), juce::Rectangle<int> (12, 0, 312, 576));
    EXPECT_EQ (viewport->getMaximiseButton().getBounds(), juce::Rectangle<int> (307, 577, 16, 16));

    viewport->getMaximiseButton().triggerClick();
    test::pumpMessages();
    // Maximised, the height is 768 - 80 = 688 and the resizer is hidden; the popup adds its
    // margins and title row. The second click goes back to the restore height of 576 plus the
    // strip.
    EXPECT_EQ (viewport->getHeight(), 688);
    EXPECT_FALSE (viewport->getResizer().isVisible());
    EXPECT_EQ (popup->getHeight(), 688 + 40 + 22);

    viewport->getMaximiseButton().triggerClick();
    test::pumpMessages();
    EXPECT_EQ (viewport->getHeight(), 594);
    EXPECT_TRUE (viewport->getResizer().isVisible());

    // A component with its own resize corner is not wrapped.
    auto* editor = new JSONEditor (juce::var());
    editor->setSize (300, 300);
    auto* plain = f.root.showComponentInRootPopup (editor, &f.attached, { 10, 10 }, true);
    EXPECT_EQ (plain->getContent(), editor);
}

TEST (FloatingTilePopup, ADetachedPopupIsDraggedAndNoLongerFollows)
{
    PopupFixture f;
    juce::Component knob;
    f.root.addAndMakeVisible (knob);
    knob.setBounds (300, 50, 40, 40);

    auto* popup = f.root.showComponentInRootPopup (makePopupContent ("Tempo", 200, 100), &knob, { 20, 40 });
    popup->getMoveButton().triggerClick();
    test::pumpMessages();
    ASSERT_TRUE (popup->isDetached());

    const auto start = popup->getPosition();
    const auto now = juce::Time::getCurrentTime();
    // Builds a left-button event on the popup whose press position is fixed at (50, 50), whatever
    // the current position is.
    auto event = [&] (juce::Point<float> pos, bool dragged)
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos,
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 popup, popup, now, { 50.0f, 50.0f }, now, 1, dragged);
    };

    popup->mouseDown (event ({ 50.0f, 50.0f }, false));
    popup->mouseDrag (event ({ 60.0f, 55.0f }, true));
    popup->mouseDrag (event ({ 80.0f, 70.0f }, true));
    popup->mouseUp (event ({ 80.0f, 70.0f }, true));
    // The drag is measured from the press and not summed over the events. Offsets of (10, 5) and
    // then (30, 20) end at (30, 20), where a sum would give (40, 25).
    EXPECT_EQ (popup->getPosition(), start.translated (30, 20));

    // Detached, it stays where it was dragged when its component moves.
    knob.setTopLeftPosition (400, 200);
    EXPECT_EQ (popup->getPosition(), start.translated (30, 20));
}
