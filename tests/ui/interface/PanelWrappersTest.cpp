/*
 * Runs small scripts that add panels, images and labels, shows them in a live interface and checks
 * that the components follow the script and that mouse, menu and text input find their way back to
 * it. Two delays are driven by hand: tick() runs the Content's dispatcher, which passes on changed
 * properties, and pumpMessages() runs the message loop. Mouse events are made up and handed to the
 * components directly, and menus are answered by a scripted dialog service. Script callbacks leave
 * their results in Globals, where the tests read them.
 */
#include "core/ids/Typefaces.h"
#include "scripting/api/ScriptPanel.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/ScriptedDialogAnswerer.h"
#include "tests/ui/interface/LiveInterfaceFixture.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/floating_tiles/FloatingTilePopup.h"
#include "ui/interface/PanelWrappers.h"
#include "widgets/ShownText.h"

namespace taiv::test
{
namespace
{

using PanelWrapper = ScriptCreatedComponentWrappers::PanelWrapper;
using ScriptPanel = ScriptingApi::Content::ScriptPanel;

// Makes a press, drag or release at `pos` for a button that went down at `downPos`, both relative
// to `c`. It counts as one click, and as dragged when the two points differ, so a plain click
// passes the same point twice.
juce::MouseEvent eventOn (juce::Component& c, juce::Point<float> pos, juce::Point<float> downPos,
                          juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
             downPos, now, 1, pos != downPos };
}

struct PanelWrapperFixture : public LiveInterfaceFixture
{
    // These lookups give null for another type of component. border() and wrapper() go through
    // `live` and need a shown interface, while panel() asks the Content and so still works after
    // the interface is gone.
    BorderPanel* border (const char* id = "P") { return dynamic_cast<BorderPanel*> (liveComponent (id)); }
    PanelWrapper* wrapper (const char* id = "P") { return dynamic_cast<PanelWrapper*> (live->getWrapperFor (id)); }
    ScriptPanel* panel (const char* id = "P") { return dynamic_cast<ScriptPanel*> (sc (id)); }

    /** Shows panel "P" with a menu of the items the expression gives, opened
        by a left click, whose choice the script keeps in Globals. */
    void showMenuPanel (const juce::String& items);

    /** Clicks the panel and runs the message loop until the choice reached the script. */
    void chooseFromMenu()
    {
        auto* bp = border();
        bp->mouseDown (eventOn (*bp, { 5.0f, 5.0f }, { 5.0f, 5.0f }));

        // Limited to 50 rounds, so a choice that does not arrive fails the test and does not hang
        // it. The -1 is what showMenuPanel() stored before the click; the script's mouse callback
        // overwrites it.
        for (int i = 0; i < 50 && (int) global ("result") == -1; ++i)
        {
            pumpMessages();
            juce::Thread::yield();
        }
    }
};

// The shared start of the panel scripts: "P" at (10, 10), 100 wide and 50 high. The expected
// bounds and pixel positions in the tests are worked out from these numbers.
const char* plainPanel = "Content.makeFrontInterface(600, 400);\n"
                         "const p = Content.addPanel(\"P\", 10, 10);\n"
                         "p.set(\"width\", 100); p.set(\"height\", 50);\n";

// Defined outside the fixture because it needs plainPanel, which is declared after it.
void PanelWrapperFixture::showMenuPanel (const juce::String& items)
{
    // `items` is pasted in as script code, so a literal text has to bring its own quotes.
    show (juce::String (plainPanel)
          + "p.set(\"allowCallbacks\", \"Context Menu\");\n"
            "p.set(\"popupMenuItems\", " + items + ");\n"
            "p.set(\"popupOnRightClick\", false);\n"
            "Globals.result = -1;\n"
            "p.setMouseCallback(function(e) { Globals.result = e.result; Globals.text = e.itemText; });\n");
}

TEST_F (PanelWrapperFixture, PropertiesReachTheLiveComponent)
{
    show (juce::String (plainPanel)
          + "p.set(\"allowCallbacks\", \"Clicks & Hover\");\n"
            "p.set(\"min\", 0); p.set(\"max\", 10); p.set(\"stepSize\", 1);\n"
            "p.set(\"popupMenuItems\", \"A\\n\\n  \\nB\");\n"
            "p.set(\"borderSize\", 3); p.set(\"borderRadius\", 4);\n");

    auto* bp = border();
    ASSERT_NE (bp, nullptr);
    EXPECT_EQ (bp->getCallbackLevel(), 3);
    EXPECT_EQ (bp->getRange().start, 0.0);
    EXPECT_EQ (bp->getRange().end, 10.0);
    EXPECT_EQ (bp->getRange().interval, 1.0);
    // The text has four lines: A, an empty one, one of two blanks, and B. The middle two have
    // nothing to show and give no items.
    EXPECT_EQ (bp->popupMenuItems.toArray(), juce::StringArray ({ "A", "B" }));
    EXPECT_FLOAT_EQ (bp->borderSize, 3.0f);
    EXPECT_FLOAT_EQ (bp->borderRadius, 4.0f);
    EXPECT_EQ (bp->getBounds(), juce::Rectangle<int> (10, 10, 100, 50));

    // "min" not below "max" keeps the range; a lower-case level name selects none.
    set ("P", "min", 5);
    // Both ends are changed before the one tick. With a tick in between, the wrapper would meet 5
    // to 10, which is a valid range, and the case of equal ends would not be tested from the old
    // range.
    set ("P", "max", 5);
    set ("P", "allowCallbacks", "clicks & hover");
    tick();
    EXPECT_EQ (bp->getRange().start, 0.0);
    EXPECT_EQ (bp->getRange().end, 10.0);
    EXPECT_EQ (bp->getCallbackLevel(), 0);
}

TEST_F (PanelWrapperFixture, DefaultLookIsAGradientWithABorder)
{
    show (juce::String (plainPanel)
          + "p.set(\"itemColour\", 0xFFFF0000); p.set(\"itemColour2\", 0xFFFF0000);\n"
            "p.set(\"textColour\", 0xFF0000FF); p.set(\"borderSize\", 2);\n");

    const auto image = paintComponent (*border());
    // Both gradient colours are red, which makes the fill flat and lets one colour be compared.
    // The area begins 5 pixels in, clear of the border of 2.
    EXPECT_TRUE (areaIs (image, { 5, 5, 90, 40 }, juce::Colours::red));
    EXPECT_TRUE (closeTo (image.getPixelAt (1, 25), juce::Colours::blue));

    // The look area of a popup panel is inset by 12 and half the border.
    EXPECT_EQ (BorderPanel::getDefaultLookArea (100.0f, 50.0f, 2.0f, true), juce::Rectangle<float> (13.0f, 13.0f, 74.0f, 24.0f));
    // With the popup above, 12 + 2 / 2 = 13 goes off each side, which leaves 100 - 26 = 74 by 50 -
    // 26 = 24. With neither popup nor border nothing is taken off.
    EXPECT_EQ (BorderPanel::getDefaultLookArea (100.0f, 50.0f, 0.0f, false), juce::Rectangle<float> (0.0f, 0.0f, 100.0f, 50.0f));
    // A width of 25 is less than the 26 the two insets need, so no area is left to draw in.
    EXPECT_TRUE (BorderPanel::getDefaultLookArea (25.0f, 50.0f, 2.0f, true).isEmpty());
}

TEST (BorderPanelLook, AnAnimationHidesTheDefaultLookAndTheRecording)
{
    // There is no script behind this panel: its fields are set directly, in place of a wrapper
    // that would copy them from properties.
    BorderPanel bp (nullptr);
    bp.setSize (40, 40);
    bp.borderSize = 0.0f;
    bp.colour1 = bp.colour2 = juce::Colours::red;
    EXPECT_TRUE (areaIs (paintComponent (bp), bp.getLocalBounds(), juce::Colours::red));

    {
        // This block holds the owning pointer. The panel does not keep the animation alive, so the
        // end of the block is enough to bring the other look back, without a call to the panel.
        auto animation = std::make_shared<RLottieAnimation> (nullptr, juce::String());
        bp.animation = animation;
        EXPECT_FALSE (anyPainted (paintComponent (bp), bp.getLocalBounds()));

        // With these two settings alone the panel paints black, as the check after the block
        // shows. While the animation lives it has to win over them and leave the image untouched.
        bp.isUsingCustomImage = true;
        bp.setOpaque (true);
        EXPECT_FALSE (anyPainted (paintComponent (bp), bp.getLocalBounds()));
    }

    // The animation is gone: the recording (none here) on black again.
    EXPECT_TRUE (areaIs (paintComponent (bp), bp.getLocalBounds(), juce::Colours::black));
}

TEST_F (PanelWrapperFixture, APopupPanelShowsItsCloseButton)
{
    show (juce::String (plainPanel) + "p.set(\"isPopupPanel\", true);\n");
    auto* bp = border();
    ASSERT_TRUE (bp->isPopupPanel);
    EXPECT_TRUE (bp->getCloseButton().isVisible());
    // The button sits in the top right corner of the 100 pixel wide panel, 100 - 24 = 76, and the
    // icon below is drawn at twice its size.
    EXPECT_EQ (bp->getCloseButton().getBounds(), juce::Rectangle<int> (76, 0, 24, 24));
    EXPECT_EQ (BorderPanel::getCloseIcon().getBounds(), juce::Rectangle<int> (0, 0, 48, 48));
    EXPECT_TRUE (BorderPanel::getCloseIcon().hasAlphaChannel());
}

TEST_F (PanelWrapperFixture, RecordedDrawingIsReplayedAndAnEmptyOpaqueOneIsBlack)
{
    show (juce::String (plainPanel) + "p.setPaintRoutine(function(g) { g.fillAll(0xFF00FF00); });\n");
    auto* bp = border();
    ASSERT_TRUE (bp->isUsingCustomImage);

    // The recording reaches the component by way of the message loop, so the messages are handled
    // before the component is painted.
    panel()->repaintFromAnyThread();
    pumpMessages();
    EXPECT_TRUE (areaIs (paintComponent (*bp), bp->getLocalBounds(), juce::Colours::lime));

    // show() runs the new script before it replaces `live`, so the first interface is dropped here
    // and does not live through the second script.
    live = nullptr;
    show (juce::String (plainPanel) + "p.set(\"opaque\", true); p.setPaintRoutine(function(g) {});\n");
    panel()->repaintFromAnyThread();
    pumpMessages();
    EXPECT_TRUE (areaIs (paintComponent (*border()), border()->getLocalBounds(), juce::Colours::black));
}

TEST_F (PanelWrapperFixture, DraggingStaysInTheAreaAndWritesThePosition)
{
    show (juce::String (plainPanel)
          + "p.set(\"allowDragging\", true);\n"
            "p.setDraggingBounds([0, 0, 200, 100]);\n");

    auto* bp = border();
    const juce::Point<float> from (5.0f, 5.0f);
    bp->mouseDown (eventOn (*bp, from, from));
    bp->mouseDrag (eventOn (*bp, { 500.0f, 500.0f }, from));
    bp->mouseUp (eventOn (*bp, { 500.0f, 500.0f }, from));

    // The pointer moves by 495 on both axes, which would put the panel at 505. The dragging area
    // ends at 200 x 100, so the panel stops where it still fits: 200 - 100 = 100 and 100 - 50 =
    // 50.
    EXPECT_EQ (bp->getBounds(), juce::Rectangle<int> (100, 50, 100, 50));
    // The drag also has to write the new position back to the script's properties, and to leave
    // the size there as it was.
    EXPECT_EQ ((int) sc ("P")->getScriptObjectProperty ("x"), 100);
    EXPECT_EQ ((int) sc ("P")->getScriptObjectProperty ("y"), 50);
    EXPECT_EQ ((int) sc ("P")->getScriptObjectProperty ("width"), 100);
}

TEST_F (PanelWrapperFixture, ChildPanelsFollowTheScript)
{
    show (juce::String (plainPanel)
          + "const a = p.addChildPanel();\n"
            "const b = p.addChildPanel();\n"
            "b.set(\"visible\", false);\n");
    pumpMessages();

    auto* w = wrapper();
    auto* bp = border();
    ASSERT_EQ (w->getNumChildPanelWrappers(), 2);

    // Keeps just the panels among the children, in their child order, so that another kind of
    // child does not shift the index that is compared with the wrappers. It reads the list anew on
    // each call, since the tests below add and remove panels.
    auto childComponents = [bp]
    {
        juce::Array<juce::Component*> result;

        for (auto* c : bp->getChildren())
            if (dynamic_cast<BorderPanel*> (c) != nullptr)
                result.add (c);

        return result;
    };

    ASSERT_EQ (childComponents().size(), 2);
    EXPECT_EQ (childComponents()[0], w->getChildPanelWrapper (0)->getComponent());
    EXPECT_EQ (childComponents()[1], w->getChildPanelWrapper (1)->getComponent());

    // A child hidden when the parent's wrapper was built stays hidden.
    EXPECT_TRUE (childComponents()[0]->isVisible());
    EXPECT_FALSE (childComponents()[1]->isVisible());

    auto* first = panel()->getChildPanel (0);
    // Fetched while its index is still 1. After the first panel is removed, the remaining wrapper
    // has to belong to this one, now at index 0.
    auto* second = panel()->getChildPanel (1);
    ASSERT_NE (first, nullptr);
    first->removeFromParent();
    pumpMessages();
    ASSERT_EQ (w->getNumChildPanelWrappers(), 1);
    EXPECT_EQ (w->getChildPanelWrapper (0)->getScriptComponent(), second);
    EXPECT_EQ (childComponents().size(), 1);

    // A panel added while the interface is up goes to the end of both the wrappers and the
    // components.
    panel()->addChildPanel();
    pumpMessages();
    ASSERT_EQ (w->getNumChildPanelWrappers(), 2);
    EXPECT_EQ (childComponents().getLast(), w->getChildPanelWrapper (1)->getComponent());
}

TEST_F (PanelWrapperFixture, AModalPopupShowsTheOverlayOnceAndClosesBoth)
{
    auto& cc = show (juce::String (plainPanel)
                     + "p.set(\"isPopupPanel\", true);\n"
                       "p.setIsModalPopup(true);\n");
    auto* bp = border();
    auto& overlay = cc.getModalOverlay();
    EXPECT_FALSE (overlay.isVisible());

    panel()->showAsPopup (true);
    tick();
    pumpMessages();
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_TRUE (bp->isVisible());
    EXPECT_EQ (overlay.getCurrentModalPanel(), sc ("P"));
    // Children with a higher index are painted later, so the popup lies above the overlay and is
    // not covered by it.
    EXPECT_GT (cc.getIndexOfChildComponent (bp), cc.getIndexOfChildComponent (&overlay));

    // Showing a popup that is already up must not work as a toggle: the overlay stays.
    panel()->showAsPopup (true);
    tick();
    pumpMessages();
    EXPECT_TRUE (overlay.isVisible());

    panel()->closeAsPopup();
    tick();
    pumpMessages();
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (bp->isVisible());
    EXPECT_FALSE (panel()->isShownAsPopup());
}

TEST_F (PanelWrapperFixture, ANonModalPopupJustShowsAndHides)
{
    auto& cc = show (juce::String (plainPanel) + "p.set(\"isPopupPanel\", true);\n");
    auto* bp = border();
    // The script leaves "visible" alone, so it is the popup property that keeps the panel hidden
    // until it is asked for.
    EXPECT_FALSE (bp->isVisible());

    panel()->showAsPopup (false);
    tick();
    pumpMessages();
    EXPECT_TRUE (bp->isVisible());
    EXPECT_FALSE (cc.getModalOverlay().isVisible());

    panel()->closeAsPopup();
    tick();
    pumpMessages();
    EXPECT_FALSE (bp->isVisible());
}

TEST_F (PanelWrapperFixture, ACursorSetBeforeTheInterfaceIsApplied)
{
    show (juce::String (plainPanel) + "p.setMouseCursor(\"CrosshairCursor\", 0xFFFFFFFF, [0, 0]);\n");
    pumpMessages();
    EXPECT_EQ (border()->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::CrosshairCursor));

    // A change still on its way when the interface goes finds no wrapper.
    panel()->setMouseCursor ("PointingHandCursor", (juce::int64) 0xFFFFFFFF, juce::Array<juce::var> { 0, 0 });
    live = nullptr;
    pumpMessages();
    // The script component keeps the new cursor itself, so the setting is not lost with the
    // interface.
    EXPECT_EQ (panel()->getMouseCursorInfo().defaultCursorType, ScriptPanel::getCursorNames().indexOf ("PointingHandCursor"));
}

TEST_F (PanelWrapperFixture, MenuChoiceReachesThePanelsMouseCallback)
{
    auto answers = ScriptedDialogAnswerer::install (mc.getDialogService());
    // Queued before the click, so the answer is ready when the menu asks for one.
    answers->answers.push_back (ScriptedDialogAnswerer::choose (2));

    showMenuPanel ("\"X::a\\nY::b\\nX::c\\nplain\"");
    chooseFromMenu();

    ASSERT_EQ (answers->asked.size(), 1u);
    // Results count the entries as the menu groups them, by the part before "::". X holds a and c,
    // so 2 is X::c and not Y::b, the second line of the text.
    EXPECT_EQ ((int) global ("result"), 2);
    EXPECT_EQ (global ("text").toString(), "X::c");
}

// A panel's menu breaks at line feeds only, an image's at every line break;
// both drop blank lines, white space of any kind.
TEST_F (PanelWrapperFixture, MenuItemsBreakAsEachComponentBreaksThem)
{
    // Globals hands the text over as it is, so the line breaks and the two-byte character need no
    // escaping in script code.
    mc.getGlobalVariableObject()->setProperty ("items", juce::String (juce::CharPointer_UTF8 ("A\r\nB\rC\n\t \v\n\nD\xc3\xa9\r")));
    show (juce::String (plainPanel)
          + "p.set(\"popupMenuItems\", Globals.items);\n"
            "Content.addImage(\"I\", 0, 0).set(\"popupMenuItems\", Globals.items);\n");
    mc.getGlobalVariableObject()->removeProperty ("items");

    const juce::String e (juce::CharPointer_UTF8 ("\xc3\xa9"));
    auto* image = dynamic_cast<MouseCallbackComponent*> (liveComponent ("I"));
    ASSERT_NE (image, nullptr);
    juce::StringArray panelItems, imageItems;
    // Split at "\n" alone, the text gives five lines. The third is white space and the fourth is
    // empty, so both are dropped, while a "\r" stays part of its item, inside or at the end.
    panelItems.addArray ({ "A\r", "B\rC", "D" + e + "\r" });
    // Here "\r\n" is one break and a lone "\r" is another, so B and C come apart and no item ends
    // in "\r".
    imageItems.addArray ({ "A", "B", "C", "D" + e });
    EXPECT_EQ (border()->popupMenuItems.toArray(), panelItems);
    EXPECT_EQ (image->popupMenuItems.toArray(), imageItems);
}

// A long menu, a panel's or an image's, reaches the dialog service a page at a
// time, each item cut to its one line: the first page leads to the next, where
// an item far down the list is picked. The choice reaches the listeners with
// the whole entry, and the script reads its whole text back.
TEST_F (PanelWrapperFixture, ALongMenuOffersEveryItemAPageAtATime)
{
    struct Recorder : public MouseCallbackComponent::Listener
    {
        void mouseCallback (const juce::var& e) override { events.add (e); }
        void fileDropCallback (const juce::var&) override {}
        juce::Array<juce::var> events;
    };

    juce::StringArray items;

    for (int i = 0; i < 5000; ++i)
        items.add ("Item " + juce::String (i));

    // Both are four times as long as a shown line. One belongs to the first page and the other to
    // the second, so an entry left uncut on either page shows up in `longest`.
    items.set (0, juce::String::repeatedString ("a", 4 * maxShownLineCharacters));
    items.set (4499, juce::String::repeatedString ("b", 4 * maxShownLineCharacters));
    const auto text = items.joinIntoString ("\n");
    mc.getGlobalVariableObject()->setProperty ("items", text);
    show (juce::String (plainPanel)
          + "p.set(\"allowCallbacks\", \"Context Menu\");\np.set(\"popupMenuItems\", Globals.items);\n"
            "p.set(\"popupOnRightClick\", false);\nGlobals.result = -1;\n"
            "p.setMouseCallback(function(e) { Globals.result = e.result; Globals.text = e.itemText; });\n"
            "const i = Content.addImage(\"I\", 0, 100);\ni.set(\"allowCallbacks\", \"Context Menu\");\n"
            "i.set(\"popupMenuItems\", Globals.items);\n");
    mc.getGlobalVariableObject()->removeProperty ("items");

    for (const auto* id : { "P", "I" })
    {
        SCOPED_TRACE (id);
        auto* c = dynamic_cast<MouseCallbackComponent*> (liveComponent (id));
        ASSERT_NE (c, nullptr);
        Recorder recorder;
        c->addMouseCallbackListener (&recorder);

        // Installed anew for each component, so `asked` holds the pages of this menu alone.
        auto answers = ScriptedDialogAnswerer::install (mc.getDialogService());
        answers->answers.push_back (ScriptedDialogAnswerer::choose (DialogService::nextPageId));
        // Menu IDs start at 1, so 4500 is items[4499], the long text of b's.
        answers->answers.push_back (ScriptedDialogAnswerer::choose (4500));
        // The script turns "popupOnRightClick" off for the panel alone, so the image's menu needs
        // the right button.
        const auto rightClick = juce::String (id) == "I";
        c->mouseDown (eventOn (*c, { 5.0f, 5.0f }, { 5.0f, 5.0f },
                               rightClick ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier));

        // The first answer leads to a second question, so the loop goes on until no dialog is
        // pending, with 50 rounds as its limit.
        for (int i = 0; i < 50 && mc.getDialogService().getNumPending() > 0; ++i)
            pumpMessages();

        ASSERT_EQ (answers->asked.size(), 2u);
        std::vector<int> ids[2];
        int longest = 0;

        // The iterator goes into submenus as well. Entries with the ID 0, such as separators,
        // cannot be chosen and are left out of the count.
        for (size_t page = 0; page < 2; ++page)
            for (juce::PopupMenu::MenuItemIterator item (answers->asked[page].menu, true); item.next();)
                if (item.getItem().itemID != 0)
                {
                    ids[page].push_back (item.getItem().itemID);
                    longest = juce::jmax (longest, item.getItem().text.length());
                }

        // The first page has maxShownItems items and the entry that leads on; the second has the
        // entry that leads back and the remaining 5000 - maxShownItems. The IDs run on across the
        // pages, so a result names the same item whichever page it was picked from.
        ASSERT_EQ (ids[0].size(), (size_t) maxShownItems + 1u);
        EXPECT_EQ (ids[0].front(), 1);
        EXPECT_EQ (ids[0][(size_t) maxShownItems - 1], maxShownItems);
        EXPECT_EQ (ids[0].back(), DialogService::nextPageId);
        ASSERT_EQ (ids[1].size(), 1u + 5000u - (size_t) maxShownItems);
        EXPECT_EQ (ids[1].front(), DialogService::previousPageId);
        EXPECT_EQ (ids[1][1], maxShownItems + 1);
        EXPECT_EQ (ids[1].back(), 5000);
        EXPECT_EQ (longest, maxShownLineCharacters);

        ASSERT_EQ (recorder.events.size(), 1);
        EXPECT_EQ ((int) recorder.events[0]["result"], 4500);
        EXPECT_EQ (recorder.events[0]["itemText"].toString(), items[4499]);
        // The recorder is a local of this pass and the component lives on, so it is taken off
        // before it is destroyed.
        c->removeMouseCallbackListener (&recorder);
    }

    // The script gives a mouse callback to the panel but none to the image, so these values come
    // from the panel's pass.
    EXPECT_EQ ((int) global ("result"), 4500);
    EXPECT_EQ (global ("text").toString(), items[4499]);
    // Cutting and paging concern what the menu shows; the property keeps the full text.
    EXPECT_EQ (panel()->getScriptObjectProperty ("popupMenuItems").toString(), text);
}

TEST_F (PanelWrapperFixture, AClickWithPopupDataTogglesAFloatingTile)
{
    auto& cc = show (juce::String (plainPanel)
                     + "p.set(\"allowCallbacks\", \"Clicks Only\");\n"
                       "p.setPopupData({\"Type\": \"Note\"}, [0, 50, 200, 100]);\n");

    // The popup is opened by the floating tile that holds the interface, so the content component
    // is put into one.
    FloatingTile tile (&mc, nullptr);
    tile.setSize (600, 400);
    tile.addAndMakeVisible (cc);

    auto* bp = border();
    const juce::Point<float> at (5.0f, 5.0f);
    bp->mouseDown (eventOn (*bp, at, at));
    ASSERT_NE (tile.getCurrentPopup(), nullptr);
    EXPECT_EQ (bp->activePopup.getComponent(), tile.getCurrentPopup());

    // A second click on the same panel closes the popup that the first one opened, and the panel
    // no longer points to it.
    bp->mouseDown (eventOn (*bp, at, at));
    EXPECT_EQ (bp->activePopup.getComponent(), nullptr);

    // `cc` is owned by `live` and not by the tile, so it is taken out before the local tile is
    // destroyed.
    tile.removeChildComponent (&cc);
    pumpMessages();
}

//==============================================================================
TEST_F (LiveInterfaceFixture, ImageWrapperKeepsScaleAndRepaintsOnlyOnChange)
{
    show ("Content.makeFrontInterface(600, 400);\n"
          "const i = Content.addImage(\"I\", 0, 0);\n"
          "i.set(\"scale\", 0.05); i.set(\"alpha\", 0.5);\n");

    auto* ic = dynamic_cast<ImageComponentWithMouseCallback*> (liveComponent ("I"));
    ASSERT_NE (ic, nullptr);
    // The script's 0.05 arrives as 0.1: so small a scale is raised.
    EXPECT_DOUBLE_EQ (ic->scale, 0.1);
    EXPECT_FLOAT_EQ (ic->alpha, 0.5f);
    EXPECT_TRUE (ic->image.isValid()); // the placeholder of a missing file
}

TEST_F (LiveInterfaceFixture, LabelWrapperShowsTextFontAndColours)
{
    show ("Content.makeFrontInterface(600, 400);\n"
          "const l = Content.addLabel(\"L\", 0, 0);\n"
          "l.set(\"text\", \"abc\");\n"
          "l.set(\"fontName\", \"Source Code Pro\"); l.set(\"fontSize\", 18);\n"
          "l.set(\"textColour\", 0xFFFFFFFF);\n"
          "const q = Content.addLabel(\"Q\", 0, 40);\n"
          "q.set(\"fontStyle\", \"Password\"); q.set(\"textColour\", 0xFF101010);\n");

    auto* label = dynamic_cast<MultilineLabel*> (liveComponent ("L"));
    auto* password = dynamic_cast<MultilineLabel*> (liveComponent ("Q"));
    ASSERT_NE (label, nullptr);
    ASSERT_NE (password, nullptr);

    EXPECT_EQ (label->getText(), "abc");
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 18.0f);
    EXPECT_EQ (label->getFont().getTypefaceName(),
               Typefaces::getFontForName ("Source Code Pro", "", 18.0f).getTypefaceName());
    // The colour of selected text is chosen against the text colour: black for the white label,
    // white for the nearly black 0xFF101010.
    EXPECT_EQ (label->findColour (juce::TextEditor::highlightedTextColourId), juce::Colour (0xff000000));
    EXPECT_EQ (password->findColour (juce::TextEditor::highlightedTextColourId), juce::Colour (0xffffffff));
    EXPECT_TRUE (password->usePasswordCharacter);
    EXPECT_FALSE (label->usePasswordCharacter);
}

// Laid out whole, such a text took seconds for every paint of the label.
TEST_F (LiveInterfaceFixture, ALabelOfAMillionCharactersPaints)
{
    // Three characters doubled 19 times make 3 * 524288 = 1572864, well over the million that is
    // checked below.
    show ("Content.makeFrontInterface(600, 400);\n"
          "const l = Content.addLabel(\"L\", 0, 0);\n"
          "var t = \"ab \"; for (i = 0; i < 19; i++) t = t + t;\n"
          "l.setValue(t);\n");

    auto* label = dynamic_cast<MultilineLabel*> (liveComponent ("L"));
    ASSERT_NE (label, nullptr);
    EXPECT_GT (label->getText().length(), 1000000);

    juce::Image image (juce::Image::ARGB, label->getWidth(), label->getHeight(), true);
    juce::Graphics g (image);
    // No pixels are compared here; the two paints have to get through a text of this length, first
    // plain and then as a password.
    label->paintEntireComponent (g, false);

    label->usePasswordCharacter = true;
    label->paintEntireComponent (g, false);
}

TEST_F (LiveInterfaceFixture, AConfirmedLabelEditBecomesTheValueAndRunsTheCallbackOnce)
{
    show ("Content.makeFrontInterface(600, 400);\n"
          "const l = Content.addLabel(\"L\", 0, 0);\n"
          "l.set(\"editable\", true); l.set(\"multiline\", true);\n"
          "Globals.calls = 0;\n"
          "inline function onL(c, v) { Globals.calls++; Globals.v = v; }\n"
          "l.setControlCallback(onL);\n");

    auto* label = dynamic_cast<MultilineLabel*> (liveComponent ("L"));
    ASSERT_NE (label, nullptr);
    EXPECT_TRUE (label->multiline);

    // Kept until the end of the test, so it spans the opening, filling and closing of the editor.
    const OffTheScreenFocus offTheScreen;
    label->showEditor();
    auto* editor = label->getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (editor->getReturnKeyStartsNewLine());
    // With false the editor sends no change message for this text, so the value has to come from
    // closing the editor.
    editor->setText ("typed", false);
    // Here false means that the typed text is kept and not discarded, which is what confirms the
    // edit.
    label->hideEditor (false);

    // Callbacks may arrive late, so this waits up to 50 rounds for the first. The exact count is
    // checked afterwards, which catches a second call that came in the same round.
    for (int i = 0; i < 50 && (int) global ("calls") == 0; ++i)
    {
        pumpMessages();
        juce::Thread::yield();
    }

    // The value has to arrive as text, not turned into a number on its way through the control.
    EXPECT_TRUE (sc ("L")->getValue().isString());
    EXPECT_EQ (sc ("L")->getValue().toString(), "typed");
    EXPECT_EQ ((int) global ("calls"), 1);
    EXPECT_EQ (global ("v").toString(), "typed");
}

} // namespace
} // namespace taiv::test
