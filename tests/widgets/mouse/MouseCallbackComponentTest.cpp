/*
 * Drives the mouse components without a window: the tests call the mouse and file handlers
 * directly with hand-made events, then compare what a recording listener received. Menus go
 * through the controller's dialog service, where a scripted answerer notes each request and
 * replies with a chosen id, so messages have to be pumped between a press and its checks. Further
 * tests build menus straight from entry lists and read them back as text or ids, and paint images
 * and labels into an off-screen image to look at single pixels.
 */
#include "core/dialogs/DialogService.h"
#include "tests/modules/support/GeneratorTestDoubles.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScriptedDialogAnswerer.h"
#include "widgets/ImageComponentWithMouseCallback.h"
#include "widgets/MouseCallbackComponent.h"

#include <gtest/gtest.h>

using namespace taiv;
using taiv::test::OffTheScreenFocus;

namespace
{

// The least a Processor needs to be constructed, so that setup() has a module to attach the
// component to. Its attributes do nothing.
struct PlainModule : public Processor
{
    explicit PlainModule (MainController* mc) : Processor (mc, "Module", 1) {}
    juce::Identifier getType() const override { return "PlainModule"; }
    float getAttribute (int) const override { return 0.0f; }
    float getDefaultValue (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
};

// Keeps mouse and file events in separate arrays, in order of arrival, so a test can check both
// how many were sent and what each one carried.
struct EventRecorder : public MouseCallbackComponent::Listener
{
    void mouseCallback (const juce::var& e) override { events.add (e); }
    void fileDropCallback (const juce::var& e) override { fileEvents.add (e); }

    juce::Array<juce::var> events, fileEvents;
};

// Builds an event whose target and originator are both c. The drag flag is derived from the
// positions: equal points make a plain press or move, different ones a drag. Event time and press
// time are the same, so no event looks like a long hold.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::Point<float> downPos,
                          juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
             downPos, now, clicks, pos != downPos };
}

const juce::ModifierKeys rightButton (juce::ModifierKeys::rightButtonModifier);

// Members are destroyed in reverse order, so module, built with a pointer to mc, goes before mc,
// and component goes before the module it was set up with.
struct MouseFixture : public ::testing::Test
{
    MouseFixture()
    {
        answers = test::ScriptedDialogAnswerer::install (mc.getDialogService());
        component.setup (&module, 0, "Panel");
        component.setSize (100, 50);
        component.addMouseCallbackListener (&recorder);
    }

    // Runs callbacks still in the queue while the members they may refer to exist. Members are
    // destroyed after this body, so pumping later would be too late.
    ~MouseFixture() override { test::pumpMessages(); }

    // Sends a press with no release, then pumps, since a menu's request and its answer arrive
    // through the message loop and not inside mouseDown.
    void press (juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        component.mouseDown (mouseAt (component, { 10.0f, 10.0f }, { 10.0f, 10.0f }, mods));
        test::pumpMessages();
    }

    test::RootController mc;
    PlainModule module { &mc };
    MouseCallbackComponent component;
    EventRecorder recorder;
    std::shared_ptr<test::ScriptedDialogAnswerer::Shared> answers;
};

} // namespace

TEST (MouseCallbackLevels, NamesSelectLevelsExactly)
{
    MouseCallbackComponent c;

    const std::pair<const char*, int> cases[] = { { "No Callbacks", 0 },  { "Context Menu", 1 },
                                                  { "Clicks Only", 2 },   { "Clicks & Hover", 3 },
                                                  { "Clicks, Hover & Dragging", 4 }, { "All Callbacks", 5 },
                                                  { "clicks & hover", 0 }, { "", 0 } };

    for (auto [name, level] : cases)
    {
        // Starting from the highest level proves that an unknown name sets level 0 and does not
        // just leave the previous level in place. Matching is case-sensitive, as "clicks & hover"
        // shows.
        c.setAllowCallbacks ("All Callbacks");
        c.setAllowCallbacks (name);
        EXPECT_EQ (c.getCallbackLevel(), level) << name;
    }

    EXPECT_EQ (MouseCallbackComponent::getCallbackPropertyNames().size(), 19);
    // Passing true asks for the levels of file callbacks, a shorter list than the mouse levels
    // above.
    EXPECT_EQ (MouseCallbackComponent::getCallbackLevels (true),
               juce::StringArray ({ "No Callbacks", "Drop Only", "Drop & Hover", "All Callbacks" }));
}

TEST_F (MouseFixture, EachLevelSendsOnlyItsEvents)
{
    struct Case
    {
        // The counts are events expected per group of calls: press, release and double click give
        // 3, enter and exit give 2, and one move and one drag give 1 each. "Context Menu" gives
        // none because no menu items are set and the press is a left one.
        const char* level;
        int pressesAndReleases, hovers, moves, drags;
    };

    const Case cases[] = { { "No Callbacks", 0, 0, 0, 0 },
                           { "Context Menu", 0, 0, 0, 0 },
                           { "Clicks Only", 3, 0, 0, 0 },
                           { "Clicks & Hover", 3, 2, 0, 0 },
                           { "Clicks, Hover & Dragging", 3, 2, 0, 1 },
                           { "All Callbacks", 3, 2, 1, 1 } };

    for (const auto& c : cases)
    {
        component.setAllowCallbacks (c.level);
        recorder.events.clear();

        const juce::Point<float> p (10.0f, 10.0f);
        component.mouseDown (mouseAt (component, p, p));
        component.mouseUp (mouseAt (component, p, p));
        component.mouseDoubleClick (mouseAt (component, p, p, juce::ModifierKeys::leftButtonModifier, 2));
        EXPECT_EQ (recorder.events.size(), c.pressesAndReleases) << c.level;

        recorder.events.clear();
        // Hover events carry no button, hence the empty modifiers in place of the left button that
        // mouseAt uses by default.
        component.mouseEnter (mouseAt (component, p, p, {}));
        component.mouseExit (mouseAt (component, p, p, {}));
        EXPECT_EQ (recorder.events.size(), c.hovers) << c.level;

        if (c.hovers > 0)
        {
            // Index 1 is the exit. It is sent as an event of its own with hover false, which is
            // how a listener learns that the pointer has left.
            EXPECT_FALSE ((bool) recorder.events[1]["hover"]);
            EXPECT_FALSE ((bool) recorder.events[1]["clicked"]);
        }

        recorder.events.clear();
        component.mouseMove (mouseAt (component, p, p, {}));
        EXPECT_EQ (recorder.events.size(), c.moves) << c.level;

        if (c.moves > 0)
        {
            EXPECT_TRUE ((bool) recorder.events[0]["hover"]);
        }

        recorder.events.clear();
        // The pointer is 10 pixels from where it was pressed, so the event counts as a drag and
        // not as a small slip.
        component.mouseDrag (mouseAt (component, { 20.0f, 10.0f }, p));
        EXPECT_EQ (recorder.events.size(), c.drags) << c.level;
    }
}

TEST_F (MouseFixture, ClickFieldsOfRightPressReleaseAndDoubleClick)
{
    component.setAllowCallbacks ("Clicks Only");
    const juce::Point<float> p (10.0f, 12.0f);

    // With no menu items set, a right press arrives as a normal click with rightClick true. At
    // this level a menu would otherwise take it.
    component.mouseDown (mouseAt (component, p, p, rightButton));
    component.mouseUp (mouseAt (component, p, p, rightButton));
    component.mouseDoubleClick (mouseAt (component, p, p, juce::ModifierKeys::leftButtonModifier, 2));

    ASSERT_EQ (recorder.events.size(), 3);
    auto& pressed = recorder.events.getReference (0);
    EXPECT_TRUE ((bool) pressed["clicked"]);
    EXPECT_TRUE ((bool) pressed["rightClick"]);
    EXPECT_EQ ((int) pressed["x"], 10);
    EXPECT_EQ ((int) pressed["y"], 12);
    EXPECT_FALSE (pressed.hasProperty ("hover")); // level 2 carries only the click fields
    // The exact count catches a field that leaks in from a higher level, which checking for
    // "hover" alone would miss.
    EXPECT_EQ (pressed.getDynamicObject()->getProperties().size(), 12);

    EXPECT_TRUE ((bool) recorder.events[1]["mouseUp"]);
    EXPECT_TRUE ((bool) recorder.events[1]["rightClick"]);
    EXPECT_TRUE ((bool) recorder.events[2]["doubleClick"]);
    // The double click was made with the left button, so the flag must not linger from the
    // right-button events before it.
    EXPECT_FALSE ((bool) recorder.events[2]["rightClick"]);
}

TEST_F (MouseFixture, DragDistanceAndInsideFlag)
{
    component.setAllowCallbacks ("Clicks, Hover & Dragging");
    const juce::Point<float> from (10.0f, 10.0f);

    struct Case
    {
        juce::Point<float> to;
        bool drag;
        int inside;
    };

    // Distances from the press are 3, 5, 30 and 390 pixels. A move of 3 still sends an event but
    // with drag false, and 5 is already a drag. The component is 100 by 50, so x = -20 and y = 400
    // lie outside and give insideDrag 0, while the first two points stay inside.
    for (auto c : { Case { { 13.0f, 10.0f }, false, 1 }, Case { { 15.0f, 10.0f }, true, 1 },
                    Case { { -20.0f, 10.0f }, true, 0 }, Case { { 10.0f, 400.0f }, true, 0 } })
    {
        recorder.events.clear();
        component.mouseDrag (mouseAt (component, c.to, from));
        ASSERT_EQ (recorder.events.size(), 1);
        EXPECT_EQ ((bool) recorder.events[0]["drag"], c.drag) << c.to.toString();
        EXPECT_EQ ((int) recorder.events[0]["insideDrag"], c.inside) << c.to.toString();
        // The distance is measured from the press point and keeps its sign: -20 - 10 gives -30 for
        // the third case.
        EXPECT_EQ ((int) recorder.events[0]["dragX"], juce::roundToInt (c.to.x - from.x));
    }
}

TEST_F (MouseFixture, MenuOpensOnTheConfiguredButtonOnly)
{
    component.setAllowCallbacks ("Context Menu");
    component.popupMenuItems = juce::StringArray { "A", "B", "C" };

    // The other button: nothing.
    press();
    EXPECT_TRUE (answers->asked.empty());
    EXPECT_TRUE (recorder.events.isEmpty());

    // Answers are queued before the press because the scripted answerer replies as soon as the
    // request reaches it during pumping.
    answers->answers.push_back (test::ScriptedDialogAnswerer::choose (2));
    press (rightButton);
    ASSERT_EQ (answers->asked.size(), 1u);
    EXPECT_EQ (answers->asked[0].kind, DialogService::Kind::Menu);
    ASSERT_EQ (recorder.events.size(), 1);
    // At "Context Menu" a choice sends a small event with just rightClick, result and itemText,
    // without the click fields of a press.
    EXPECT_EQ (recorder.events[0].getDynamicObject()->getProperties().size(), 3);
    EXPECT_TRUE ((bool) recorder.events[0]["rightClick"]);
    // Ids count from 1 and 0 means dismissed, so id 2 is the second entry, "B".
    EXPECT_EQ ((int) recorder.events[0]["result"], 2);
    EXPECT_EQ (recorder.events[0]["itemText"].toString(), "B");

    // Dismissed: result 0 and no text.
    recorder.events.clear();
    // The one scripted answer has been used up, so this request counts as dismissed. The listener
    // is still told, which lets a script react to a menu closed without a choice.
    press (rightButton);
    ASSERT_EQ (recorder.events.size(), 1);
    EXPECT_EQ ((int) recorder.events[0]["result"], 0);
    EXPECT_EQ (recorder.events[0]["itemText"].toString(), "");

    // Left click opens it; a right press falls through to a click.
    component.setAllowCallbacks ("Clicks Only");
    // From here the menu belongs to the left button. The level has to be raised as well, because
    // at "Context Menu" a right press that opens nothing would send nothing.
    component.popupOnRightClick = false;
    recorder.events.clear();
    press (rightButton);
    ASSERT_EQ (recorder.events.size(), 1);
    EXPECT_TRUE ((bool) recorder.events[0]["clicked"]);
    // Still the two requests from the earlier right presses, so this press opened no menu.
    EXPECT_EQ (answers->asked.size(), 2u);
    press();
    EXPECT_EQ (answers->asked.size(), 3u);

    // MIDI learn takes the right button.
    component.enableMidiLearn = true;
    recorder.events.clear();
    press (rightButton);
    EXPECT_TRUE (recorder.events.isEmpty());
}

TEST_F (MouseFixture, AnAlignedMenuHangsBelowTheComponentAtItsScaledWidth)
{
    // A controller without global settings scales by 1.
    component.setAllowCallbacks ("Context Menu");
    component.popupMenuItems = juce::StringArray { "A" };
    component.popupMenuAlign = true;
    press (rightButton);

    ASSERT_EQ (answers->asked.size(), 1u);
    EXPECT_EQ (answers->asked[0].menuOptions.getTargetComponent(), &component);
    // The component is 100 wide and the scale is 1, so the menu's least width is 100. Unaligned
    // menus get no target component, as the second half shows.
    EXPECT_EQ (answers->asked[0].menuOptions.getMinimumWidth(), 100);

    component.popupMenuAlign = false;
    press (rightButton);
    ASSERT_EQ (answers->asked.size(), 2u);
    EXPECT_EQ (answers->asked[1].menuOptions.getTargetComponent(), nullptr);
}

TEST_F (MouseFixture, ALongTouchOpensTheMenuAsARightClick)
{
    component.setAllowCallbacks ("Clicks Only");
    component.popupMenuItems = juce::StringArray { "A" };
    answers->answers.push_back (test::ScriptedDialogAnswerer::choose (1));

    component.mouseDown (mouseAt (component, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
    // A press leaves the hold timer waiting. The test then calls its handler directly, so it
    // neither sleeps nor depends on timing.
    ASSERT_TRUE (component.isTouchPending());
    component.holdTimerFired();
    test::pumpMessages();

    // "Clicks Only" sends the left press at once, before it is known whether the touch will be
    // held. A listener therefore sees an ordinary click first and the menu result after it.
    ASSERT_EQ (recorder.events.size(), 2); // the left press, then the menu's result
    EXPECT_TRUE ((bool) recorder.events[1]["rightClick"]);
    EXPECT_EQ ((int) recorder.events[1]["result"], 1);
    EXPECT_EQ (recorder.events[1]["itemText"].toString(), "A");
}

TEST_F (MouseFixture, AMenuChoiceAfterTheComponentIsGoneSendsNothing)
{
    // This answerer keeps the reply instead of calling it, so the test decides when the choice
    // arrives.
    const auto held = test::HeldDialogAnswerer::install (mc.getDialogService());

    // Held by pointer so that it can be destroyed while its menu is open. The recorder is the
    // fixture's and outlives it, so an event sent late would be seen.
    auto doomed = std::make_unique<MouseCallbackComponent>();
    doomed->setup (&module, 0, "Doomed");
    doomed->setAllowCallbacks ("Context Menu");
    doomed->popupMenuItems = juce::StringArray { "A" };
    doomed->addMouseCallbackListener (&recorder);
    doomed->mouseDown (mouseAt (*doomed, {}, {}, rightButton));
    test::pumpMessages();
    ASSERT_TRUE ((bool) held->held);

    // The order is the point of the test: the component goes first and the answer comes second.
    // The reply must notice that its component no longer exists and do nothing.
    doomed = nullptr;
    held->held (test::ScriptedDialogAnswerer::choose (1));
    test::pumpMessages();
    EXPECT_TRUE (recorder.events.isEmpty());
}

// A menu longer than a popup shows is offered a page at a time, opening on the
// page of its ticked item, with the ids and the sub-menus of the whole menu:
// a sub-menu whose entries two pages share shows its part on each.
TEST_F (MouseFixture, ALongMenuKeepsItsIdsAndSubMenusOnEveryPage)
{
    // Even entries go to sub-menu A and odd ones to B. Ids are given out sub-menu by sub-menu, so
    // A holds 1 to 2500 and B holds 2501 to 5000, although the entries alternate in the list.
    juce::StringArray entries;

    for (int i = 0; i < 5000; ++i)
        entries.add ((i % 2 == 0 ? "A::e" : "B::e") + juce::String (i));

    component.setAllowCallbacks ("Context Menu");
    component.popupMenuItems = entries;
    // The index is an id less one, so 4999 ticks id 5000, the last entry of B. That lies on the
    // second page, which is therefore the page shown first.
    component.selectedPopupIndex = 4999;

    // The top level of a page, and the ids of each sub-menu ("" for an item).
    struct Shown
    {
        juce::String name;
        bool ticked;
        std::vector<int> ids;
    };

    const auto shownOn = [] (const juce::PopupMenu& menu)
    {
        std::vector<Shown> shown;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            // A row that is not a sub-menu is named by its id, so the rows that turn the page can
            // be recognised by previousPageId and nextPageId.
            Shown s { item.subMenu != nullptr ? item.text : juce::String (item.itemID), item.isTicked, {} };

            if (item.subMenu != nullptr)
                for (juce::PopupMenu::MenuItemIterator inner (*item.subMenu); inner.next();)
                    s.ids.push_back (inner.getItem().itemID);

            // Separators and headers have id 0 and no sub-menu, and are left out so that the row
            // counts below cover just what can be chosen.
            if (item.subMenu != nullptr || item.itemID != 0)
                shown.push_back (s);
        }

        return shown;
    };

    const auto idsFrom = [] (int first, int last)
    {
        std::vector<int> ids;

        for (int id = first; id <= last; ++id)
            ids.push_back (id);

        return ids;
    };

    // Opens the menu and answers its pages with these choices in turn.
    const auto openAndChoose = [this] (std::initializer_list<int> choices)
    {
        for (auto id : choices)
            answers->answers.push_back (test::ScriptedDialogAnswerer::choose (id));

        press (rightButton);

        // Each page is a request of its own, opened after the one before was answered, so a single
        // pump may not reach the end. The limit of 50 keeps a request that never completes from
        // hanging the test.
        for (int i = 0; i < 50 && mc.getDialogService().getNumPending() > 0; ++i)
            test::pumpMessages();
    };

    openAndChoose ({ DialogService::previousPageId, 2501 });
    ASSERT_EQ (answers->asked.size(), 2u);
    const auto last = shownOn (answers->asked[0].menu);
    ASSERT_EQ (last.size(), 2u);
    EXPECT_EQ (last[0].name, juce::String (DialogService::previousPageId));
    EXPECT_EQ (last[1].name, "B");
    EXPECT_TRUE (last[1].ticked);
    // The first page ends at id 4096, so this one holds the remaining 904 entries, all of them
    // from B.
    EXPECT_EQ (last[1].ids, idsFrom (4097, 5000));

    const auto first = shownOn (answers->asked[1].menu);
    ASSERT_EQ (first.size(), 3u);
    EXPECT_EQ (first[0].name, "A");
    EXPECT_EQ (first[0].ids, idsFrom (1, 2500));
    // B appears on both pages, split between 4096 and 4097. The ticked entry is on the other page,
    // so this part of B shows no tick.
    EXPECT_EQ (first[1].name, "B");
    EXPECT_FALSE (first[1].ticked);
    EXPECT_EQ (first[1].ids, idsFrom (2501, 4096));
    EXPECT_EQ (first[2].name, juce::String (DialogService::nextPageId));

    // Two pages were shown but one event is sent: turning a page is not a choice. Id 2501 is the
    // first entry of B, which is "B::e1".
    ASSERT_EQ (recorder.events.size(), 1);
    EXPECT_EQ ((int) recorder.events[0]["result"], 2501);
    EXPECT_EQ (recorder.events[0]["itemText"].toString(), "B::e1");

    // A page turned to and dismissed is a dismissed menu.
    openAndChoose ({ DialogService::previousPageId, 0 });
    ASSERT_EQ (answers->asked.size(), 4u);
    ASSERT_EQ (recorder.events.size(), 2);
    EXPECT_EQ ((int) recorder.events[1]["result"], 0);
    EXPECT_EQ (recorder.events[1]["itemText"].toString(), "");
}

TEST_F (MouseFixture, DraggingStaysInsideTheArea)
{
    struct BoundsRecorder : public MouseCallbackComponent::RectangleConstrainer::Listener
    {
        void boundsChanged (const juce::Rectangle<int>& b) override { seen.add (b); }
        juce::Array<juce::Rectangle<int>> seen;
    } bounds;

    juce::Component parent;
    // The parent is larger than the dragging area, so it is the area and not the parent that stops
    // the component.
    parent.setSize (500, 500);
    parent.addAndMakeVisible (component);
    component.setBounds (10, 10, 50, 20);
    component.allowDragging = true;
    component.setDraggingArea ({ 0, 0, 200, 100 }, &bounds);

    const juce::Point<float> from (5.0f, 5.0f);
    component.mouseDown (mouseAt (component, from, from));
    component.mouseDrag (mouseAt (component, { 400.0f, 300.0f }, from));

    // The pointer moves by 395 and 295, which would put the component at (405, 305). The area is
    // 200 by 100 and the component 50 by 20, so its corner stops at 200 - 50 = 150 and 100 - 20 =
    // 80.
    EXPECT_EQ (component.getBounds(), juce::Rectangle<int> (150, 80, 50, 20));
    ASSERT_FALSE (bounds.seen.isEmpty());
    EXPECT_EQ (bounds.seen.getLast(), component.getBounds());

    // No area: free.
    MouseCallbackComponent::RectangleConstrainer free;
    juce::Rectangle<int> r (-30, 900, 50, 20);
    // Zero width makes the area empty whatever its height, and an empty area means no limit: even
    // a negative x is left alone.
    free.draggingArea = { 0, 0, 0, 100 };
    free.checkBounds (r, {}, {}, false, false, false, false);
    EXPECT_EQ (r, juce::Rectangle<int> (-30, 900, 50, 20));
}

TEST (MouseCallbackFiles, LevelsPatternsAndInterest)
{
    MouseCallbackComponent c;
    EventRecorder recorder;
    c.addMouseCallbackListener (&recorder);
    // Adding the same listener twice registers it once, so an event reaches it once and a single
    // removal at the end is enough.
    c.addMouseCallbackListener (&recorder);
    EXPECT_EQ (c.getNumMouseCallbackListeners(), 1);

    // Both ";" and "," separate patterns. Blanks are trimmed, and the empty piece after the last
    // comma is dropped.
    c.setFileCallbackLevel ("Drop Only", "*.wav; *.aif, ");
    EXPECT_EQ (c.getFileCallbackLevel(), 1);
    EXPECT_EQ (c.getFileWildcards(), juce::StringArray ({ "*.wav", "*.aif" }));

    // Patterns ignore case. At this level a drag must hold exactly one file, so two files are
    // refused even though both match.
    EXPECT_TRUE (c.isInterestedInFileDrag ({ "/x/KICK.WAV" }));
    EXPECT_FALSE (c.isInterestedInFileDrag ({ "/x/a.wav", "/x/b.wav" }));
    EXPECT_FALSE (c.isInterestedInFileDrag ({ "/x/a.mp3" }));

    c.fileDragEnter ({ "/x/a.wav" }, 1, 2); // below "Drop & Hover": nothing
    c.filesDropped ({ "/x/a.wav" }, 3, 4);
    ASSERT_EQ (recorder.fileEvents.size(), 1);
    EXPECT_TRUE ((bool) recorder.fileEvents[0]["drop"]);
    EXPECT_EQ (recorder.fileEvents[0]["fileName"].toString(), "/x/a.wav");
    EXPECT_EQ ((int) recorder.fileEvents[0]["x"], 3);

    // An unknown level keeps the old patterns and passes nothing.
    c.setFileCallbackLevel ("Drops", "*.mp3");
    EXPECT_EQ (c.getFileCallbackLevel(), -1);
    EXPECT_EQ (c.getFileWildcards().size(), 2);

    // A known level with no patterns gives 0: with nothing to match, file callbacks are off.
    // Unlike an unknown level, this does clear the old patterns.
    c.setFileCallbackLevel ("Drop Only", "");
    EXPECT_EQ (c.getFileCallbackLevel(), 0);
    EXPECT_TRUE (c.getFileWildcards().isEmpty());

    c.removeMouseCallbackListener (&recorder);
    EXPECT_EQ (c.getNumMouseCallbackListeners(), 0);
}

//==============================================================================
namespace
{

/** One line per menu entry as the builder made it: "id text [ticked] [disabled]",
    "H text", "---", "> name [ticked]" for a sub-menu and its entries indented. */
juce::StringArray describeMenu (const juce::PopupMenu& m, const juce::String& indent = {})
{
    juce::StringArray lines;

    // The iterator is not recursive here. Sub-menus are entered by the call below, which adds two
    // blanks of indent per depth and so keeps the nesting visible in the flat list.
    for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
    {
        const auto& item = it.getItem();

        if (item.isSeparator)
            lines.add (indent + "---");
        else if (item.isSectionHeader)
            lines.add (indent + "H " + item.text);
        else if (item.subMenu != nullptr)
        {
            lines.add (indent + "> " + item.text + (item.isTicked ? " [ticked]" : ""));
            lines.addArray (describeMenu (*item.subMenu, indent + "  "));
        }
        else
            lines.add (indent + juce::String (item.itemID) + " " + item.text + (item.isTicked ? " [ticked]" : "")
                       + (item.isEnabled ? "" : " [disabled]"));
    }

    return lines;
}

} // namespace

TEST (PopupMenuBuilder, MarkupAndIdsTable)
{
    struct Case
    {
        juce::StringArray entries;
        // Counts in id order from 0, or -1 for none, and is not a position in entries. In the X
        // and Y case 1 means id 2, which is "X::c", while entries[1] is "Y::b".
        int selected;
        juce::StringArray expected;
        // Holds the whole entry of id n at index n - 1, markup included. Headers and separators
        // have no place here because they take no id, but "%SKIP%" does: it uses up id 2 and
        // leaves an empty string.
        juce::StringArray entryOfId;
    };

    // Markup needs both ends, so "~~y" stays a plain item. A sub-menu needs a name and an entry,
    // so "::a" and "b::" are plain text in a flat menu. Once another entry makes a sub-menu,
    // entries without one, such as "plain" or "::a", are left out and take no id.
    const Case cases[] = {
        { { "A", "B", "C" }, -1, { "1 A", "2 B", "3 C" }, { "A", "B", "C" } },
        { { "**Head**", "A", "___", "B" }, -1, { "H Head", "1 A", "---", "2 B" }, { "A", "B" } },
        { { "A", "%SKIP%", "B" }, -1, { "1 A", "3 B" }, { "A", "", "B" } },
        { { "~~x~~", "~~y" }, -1, { "1 x [disabled]", "2 ~~y" }, { "~~x~~", "~~y" } },
        { { "A", "B" }, 0, { "1 A [ticked]", "2 B" }, { "A", "B" } },
        { { "A", "B" }, 1, { "1 A", "2 B [ticked]" }, { "A", "B" } },
        { { "X::a", "Y::b", "X::c", "plain" },
          1,
          { "> X [ticked]", "  1 a", "  2 c [ticked]", "> Y", "  3 b" },
          { "X::a", "X::c", "Y::b" } },
        { { "::a", "b::" }, -1, { "1 ::a", "2 b::" }, { "::a", "b::" } },
        { { "::a", "X::**H**", "X::z" }, -1, { "> X", "  H H", "  1 z" }, { "X::z" } },
    };

    for (const auto& c : cases)
    {
        const auto built = MouseCallbackComponent::buildPopupMenu (c.entries, c.selected);
        EXPECT_EQ (describeMenu (built.menu), c.expected) << c.entries.joinIntoString ("|");
        EXPECT_EQ (built.entryOfId, c.entryOfId) << c.entries.joinIntoString ("|");
    }
}

//==============================================================================
namespace
{

/** A 200 x 1000 image of ten bands of 100 rows, each a distinct solid colour. */
juce::Image makeBandedImage()
{
    juce::Image image (juce::Image::ARGB, 200, 1000, true);
    juce::Graphics g (image);

    for (int band = 0; band < 10; ++band)
    {
        g.setColour (juce::Colour::fromHSV ((float) band / 10.0f, 1.0f, 1.0f, 1.0f));
        g.fillRect (0, band * 100, 200, 100);
    }

    return image;
}

juce::Image paintInto (juce::Component& c)
{
    // The image starts out transparent, so whatever the component does not paint keeps alpha 0.
    // The alpha checks rely on this.
    juce::Image out (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (out);
    c.paintEntireComponent (g, false);
    return out;
}

} // namespace

TEST (ImageComponentStrips, OffsetPicksTheRowsAndAlphaIsLimited)
{
    ImageComponentWithMouseCallback c;
    c.setSize (100, 50);
    c.image = makeBandedImage();

    // A strip keeps the component's proportions at the image's width: 50 * 200 / 100 = 100 rows,
    // exactly one band of the test image.
    EXPECT_EQ (ImageComponentWithMouseCallback::getStripHeight (100, 50, 200), 100);

    struct Case
    {
        int offset;
        float alpha;
        int band;
        juce::uint8 expectedAlpha;
    };

    for (auto k : { Case { 0, 1.0f, 0, 255 }, Case { 100, 1.0f, 1, 255 }, Case { 0, 1.5f, 0, 255 }, Case { 0, -1.0f, 0, 0 } })
    {
        c.offset = k.offset;
        c.alpha = k.alpha;
        const auto out = paintInto (c);
        // The centre of the component falls on image row offset + 50, the middle of a band.
        // Scaling cannot mix in a neighbouring colour there: offset 100 reads row 150, in band 1.
        const auto pixel = out.getPixelAt (50, 25);
        EXPECT_EQ (pixel.getAlpha(), k.expectedAlpha) << k.offset << " " << k.alpha;

        // Colour is compared just for opaque results, since a pixel with alpha 0 has no colour
        // left to compare.
        if (k.expectedAlpha == 255)
        {
            EXPECT_EQ (pixel, juce::Colour::fromHSV ((float) k.band / 10.0f, 1.0f, 1.0f, 1.0f)) << k.offset;
        }
    }

    // Scale is kept for the owner only.
    c.offset = 0;
    c.alpha = 1.0f;
    const auto before = paintInto (c);
    c.scale = 3.0;
    EXPECT_EQ (paintInto (c).getPixelAt (10, 10), before.getPixelAt (10, 10));
}

TEST (ImageComponentStrips, OnlyAnOpaqueImageAtFullAlphaCoversTheBounds)
{
    // Without an image nothing is covered. An RGB image has no alpha channel and so is opaque,
    // while ARGB is refused for its format alone.
    ImageComponentWithMouseCallback c;
    EXPECT_FALSE (c.coversBounds());

    c.image = juce::Image (juce::Image::RGB, 8, 8, true);
    EXPECT_TRUE (c.coversBounds());

    c.alpha = 0.99f;
    EXPECT_FALSE (c.coversBounds());

    c.alpha = 1.0f;
    c.image = juce::Image (juce::Image::ARGB, 8, 8, true);
    EXPECT_FALSE (c.coversBounds());
}

TEST (MultilineLabelTest, PasswordShowsAsterisksAndMultilineEditorTakesReturn)
{
    MultilineLabel label ("L");
    label.setSize (200, 30);
    // The bytes go through fromUTF8 because a juce::String made from a plain char pointer expects
    // ASCII.
    label.setText (juce::String::fromUTF8 ("\xc3\xa4\xc3\xb6"), juce::dontSendNotification);
    label.setColour (juce::Label::backgroundColourId, juce::Colours::blue);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.usePasswordCharacter = true;

    // Background shows where no asterisk is drawn.
    const auto out = paintInto (label);
    // Near the right edge of a 200-pixel label, well clear of the few asterisks this short text
    // needs.
    EXPECT_EQ (out.getPixelAt (190, 15), juce::Colour (juce::Colours::blue));

    label.multiline = true;
    label.setEditable (true);
    // Created before showEditor, which asks for keyboard focus, and alive until the test ends, so
    // it also covers the closing of the editor.
    const OffTheScreenFocus offTheScreen;
    label.showEditor();
    auto* editor = label.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (editor->isMultiLine());
    EXPECT_TRUE (editor->getReturnKeyStartsNewLine());
    EXPECT_EQ (editor->getPasswordCharacter(), (juce::juce_wchar) '*');
    // Passing true discards what the editor holds and leaves the label's text unchanged.
    label.hideEditor (true);
}

// An entry's markup is read from the whole entry, and only what a row shows
// of its text is cut: a long header, disabled item, plain item and sub-menu
// name keep their kind and numbering, and a choice reports the whole entry.
TEST_F (MouseFixture, ALongEntryKeepsItsMarkupAndIsCutOnlyWhereItShows)
{
    // Three times the limit puts the closing markers far beyond what a row shows. The sub-menu
    // name is 10 characters over, so text added after it is cut away too.
    const auto a = juce::String::repeatedString ("a", 3 * maxShownLineCharacters);
    const auto name = juce::String::repeatedString ("n", maxShownLineCharacters + 10);

    struct Shown
    {
        juce::String text;
        int id;
        bool enabled, header;
    };

    const auto shownOn = [] (const juce::PopupMenu& menu)
    {
        std::vector<Shown> shown;

        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (! it.getItem().isSeparator)
                shown.push_back ({ it.getItem().text, it.getItem().itemID, it.getItem().isEnabled,
                                   it.getItem().isSectionHeader });

        return shown;
    };

    const auto cut = a.substring (0, maxShownLineCharacters);

    // Flat: a header, a disabled item, a plain item.
    {
        // If entries were cut before being parsed, the first two would lose their closing markers
        // and turn into plain items, and the header would then take an id and shift the rest.
        const juce::StringArray entries { "**" + a + "**", "~~" + a + "~~", a + "~~", "B" };
        const auto built = MouseCallbackComponent::buildPopupMenu (entries, -1);
        const auto shown = shownOn (built.menu);
        ASSERT_EQ (shown.size(), 4u);
        EXPECT_TRUE (shown[0].header);
        EXPECT_EQ (shown[0].text, cut);
        EXPECT_EQ (shown[1].id, 1);
        EXPECT_FALSE (shown[1].enabled);
        EXPECT_EQ (shown[1].text, cut);
        EXPECT_EQ (shown[2].id, 2);
        EXPECT_TRUE (shown[2].enabled);
        EXPECT_EQ (shown[2].text, cut) << "the markers at the end of a plain item lie past what shows";
        EXPECT_EQ (shown[3].id, 3);
        EXPECT_EQ (built.numIds, 3);
        // Index 1 is id 2. The entry is kept whole, trailing markers included, although its row
        // shows the cut text.
        EXPECT_EQ (built.entryOfId[1], a + "~~");
    }

    // Sub-menus: two names alike in what shows are two sub-menus.
    component.setAllowCallbacks ("Context Menu");
    // The names differ in their last character alone, which is past the cut, so grouping has to
    // use the full name. The first and third entries share a sub-menu and get ids 1 and 2, and the
    // second entry gets id 3.
    component.popupMenuItems = juce::StringArray { name + "1::x", name + "2::" + a, name + "1::y" };
    answers->answers.push_back (test::ScriptedDialogAnswerer::choose (3));
    press (rightButton);

    ASSERT_EQ (answers->asked.size(), 1u);
    std::vector<std::pair<juce::String, std::vector<int>>> subMenus;

    for (juce::PopupMenu::MenuItemIterator it (answers->asked[0].menu); it.next();)
        if (auto* sub = it.getItem().subMenu.get())
        {
            subMenus.push_back ({ it.getItem().text, {} });

            for (juce::PopupMenu::MenuItemIterator inner (*sub); inner.next();)
                subMenus.back().second.push_back (inner.getItem().itemID);
        }

    ASSERT_EQ (subMenus.size(), 2u);
    EXPECT_EQ (subMenus[0].first, name.substring (0, maxShownLineCharacters));
    EXPECT_EQ (subMenus[0].second, (std::vector<int> { 1, 2 }));
    EXPECT_EQ (subMenus[1].second, (std::vector<int> { 3 }));
    ASSERT_EQ (recorder.events.size(), 1);
    EXPECT_EQ (recorder.events[0]["itemText"].toString(), name + "2::" + a);
}

// The items a menu opened with are the menu's until it closes: items set
// while a page shows change neither the next page nor what a choice reports.
TEST_F (MouseFixture, ItemsSetWhileAPageShowsLeaveTheOpenMenuAsItWas)
{
    // Notes each request, runs a hook, then replies within the same call. The hook can therefore
    // change the component while its menu is still waiting for an answer.
    struct HookedAnswerer : public DialogService::Answerer
    {
        std::function<void (int)> beforeReply;
        std::vector<int> choices;
        std::vector<DialogService::Request> asked;

        void answer (const DialogService::Request& request, DialogService::Reply reply) override
        {
            asked.push_back (request);
            // The copies are kept after the menu has gone, so they let go of its look and feel.
            asked.back().menu.setLookAndFeel (nullptr);
            DialogService::Answer a;
            // The first request takes choices[0], the second choices[1], and so on, so a test has
            // to supply a choice for each page it expects.
            a.chosenId = choices[asked.size() - 1];
            a.ok = a.chosenId != 0;
            beforeReply ((int) asked.size());
            reply (a);
        }
    };

    juce::StringArray entries;

    for (int i = 0; i < 5000; ++i)
        entries.add ("Item " + juce::String (i));

    auto hooked = std::make_unique<HookedAnswerer>();
    // The service takes ownership below, so this plain pointer is how the test reads the requests
    // back. It stays valid while the service keeps the answerer.
    auto* answerer = hooked.get();
    answerer->choices = { DialogService::nextPageId, 4500 };
    // Replaces the items while the first page is open. If the second page or the reported text
    // were taken from the component again, the checks would find "Z" or nothing.
    answerer->beforeReply = [this] (int page)
    {
        if (page == 1)
            component.popupMenuItems = juce::StringArray { "Z" };
    };
    mc.getDialogService().setAnswerer (std::move (hooked));

    component.setAllowCallbacks ("Context Menu");
    component.popupMenuItems = entries;
    press (rightButton);

    for (int i = 0; i < 20 && mc.getDialogService().getNumPending() > 0; ++i)
        test::pumpMessages();

    ASSERT_EQ (answerer->asked.size(), 2u);
    int last = 0, count = 0;

    // Ids above 0 are entries. The row that turns back to the previous page is not counted, so the
    // count is exactly what the first page left over.
    for (juce::PopupMenu::MenuItemIterator it (answerer->asked[1].menu); it.next();)
        if (it.getItem().itemID > 0)
        {
            ++count;
            last = it.getItem().itemID;
        }

    EXPECT_EQ (count, 5000 - maxShownItems);
    EXPECT_EQ (last, 5000);
    ASSERT_EQ (recorder.events.size(), 1);
    EXPECT_EQ ((int) recorder.events[0]["result"], 4500);
    // Ids start at 1 and the names at 0, so id 4500 is "Item 4499", taken from the list the menu
    // opened with.
    EXPECT_EQ (recorder.events[0]["itemText"].toString(), "Item 4499");
}
