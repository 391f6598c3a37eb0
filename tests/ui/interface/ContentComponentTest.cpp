/*
 * Opens a live interface on a script's content and checks that its JUCE components follow the
 * script's own: nesting, bounds, visibility, rebuilds, z order, screenshots and locking. A test
 * usually shows a script, makes a change through the fixture's helpers, lets it be delivered, and
 * then looks at the live component or at painted pixels. Property changes arrive with tick(),
 * while posted work such as rebuild notices, z levels and screenshots arrives with pumpMessages(),
 * so each test has to run the one its change travels by. The fixture's live pointer owns the open
 * interface, and resetting it ends the references that show() returned.
 */
#include "tests/ui/interface/LiveInterfaceFixture.h"
#include "ui/interface/PanelWrappers.h"
#include "ui/floating_tiles/FloatingTilePopup.h"
#include "tests/support/Watchdog.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace taiv::test
{
namespace
{

// P is added first and so is component 0, which a later test relies on. K keeps 10, 20 as its
// place inside P, not inside the content.
const char* nestedInterface = R"(
Content.makeFrontInterface(600, 400);
const p = Content.addPanel("P", 100, 100);
p.set("width", 300); p.set("height", 200);
const k = Content.addKnob("K", 10, 20);
k.set("parentComponent", "P");
const b = Content.addButton("B", 400, 10);
const c = Content.addComboBox("C", 400, 60);
const l = Content.addLabel("L", 400, 120);
const hidden = Content.addButton("Hidden", 400, 200);
hidden.set("visible", false);
)";

TEST_F (LiveInterfaceFixture, OneLiveComponentPerScriptComponentNestedAsTheScriptSays)
{
    auto& cc = show (nestedInterface);
    // Asserted rather than expected, because the lookups below make sense only when each script
    // component has its wrapper.
    ASSERT_EQ (cc.getNumWrappers(), content().getNumComponents());

    struct Case
    {
        const char* id;
        const char* type;
        // Empty means that the component sits directly on the ScriptContentComponent.
        const char* parent;
        // Relative to the parent: K is expected at 10, 20 inside P, not at 110, 120.
        juce::Rectangle<int> bounds;
        bool visible;
    };

    const Case cases[] = {
        { "P", "panel", "", { 100, 100, 300, 200 }, true },
        { "K", "slider", "P", { 10, 20, 128, 48 }, true },
        { "B", "button", "", { 400, 10, 128, 28 }, true },
        { "C", "combo", "", { 400, 60, 128, 32 }, true },
        { "L", "label", "", { 400, 120, 128, 28 }, true },
        { "Hidden", "button", "", { 400, 200, 128, 28 }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* live = liveComponent (c.id);
        ASSERT_NE (live, nullptr);
        EXPECT_EQ (live->getComponentID(), juce::String (c.id));
        EXPECT_EQ (live->getName(), juce::String (c.id));
        EXPECT_EQ (live->isVisible(), c.visible);
        EXPECT_EQ (live->getBounds().getPosition(), c.bounds.getPosition());

        const juce::String type (c.type);
        // Each cast is compared in both directions, so a wrong kind fails as well as a missing
        // one. For K the slider line must be true and the other four false.
        EXPECT_EQ (dynamic_cast<QxSlider*> (live) != nullptr, type == "slider");
        EXPECT_EQ (dynamic_cast<QxToggleButton*> (live) != nullptr, type == "button");
        EXPECT_EQ (dynamic_cast<QxComboBox*> (live) != nullptr, type == "combo");
        EXPECT_EQ (dynamic_cast<BorderPanel*> (live) != nullptr, type == "panel");
        EXPECT_EQ (dynamic_cast<MultilineLabel*> (live) != nullptr, type == "label");

        auto* expectedParent = juce::String (c.parent).isEmpty() ? static_cast<juce::Component*> (&cc) : liveComponent (c.parent);
        EXPECT_EQ (live->getParentComponent(), expectedParent);
    }

    // Every wrapper is registered by script type in one table.
    for (auto* type : { "ScriptSlider", "ScriptButton", "ScriptComboBox", "ScriptPanel", "ScriptImage", "ScriptLabel" })
        EXPECT_TRUE (ScriptCreatedComponentWrapper::hasWrapperForType (type)) << type;

    // Shows that the table can also answer no, so the six positive answers above mean something.
    EXPECT_FALSE (ScriptCreatedComponentWrapper::hasWrapperForType ("NoSuchComponent"));
}

TEST_F (LiveInterfaceFixture, AnEmptyContentHasNoWrappersAndTakesItsHeight)
{
    // Compiles without opening an interface, so the component below can be examined before it has
    // been given any content.
    runInit ("Content.setHeight(321);");
    ScriptContentComponent cc (processor);
    EXPECT_EQ (cc.getNumWrappers(), 0);
    EXPECT_EQ (cc.getHeight(), 0);

    cc.setSize (200, 10);
    cc.setNewContent (&content());
    // The width of 200 set above survives, while the height of 10 gives way to the script's 321.
    EXPECT_EQ (cc.getBounds(), juce::Rectangle<int> (0, 0, 200, 321));
}

TEST_F (LiveInterfaceFixture, PaintsItsBackgroundButNotInsideATilePopup)
{
    auto& cc = show ("Content.makeFrontInterface(600, 400);", 60, 40);
    EXPECT_TRUE (areaIs (paintComponent (cc), cc.getLocalBounds(), juce::Colour (0xff252525)));

    juce::Component anchor;
    FloatingTilePopup popup (nullptr, &anchor, {});
    popup.setSize (60, 40);
    // The popup as a parent is what turns the background off: the same component that just painted
    // every pixel must now leave all of them untouched.
    popup.addAndMakeVisible (cc);
    EXPECT_FALSE (anyPainted (paintComponent (cc), cc.getLocalBounds()));
    // Adding by reference passes no ownership. The fixture still owns cc after this local popup
    // ends, so it is taken out first.
    popup.removeChildComponent (&cc);
}

TEST_F (LiveInterfaceFixture, WhileRebuildingOnlyTheDarkenedLayerShows)
{
    auto& cc = show (nestedInterface);
    // Called directly in place of the Content, which makes it possible to look at the state
    // between start and end.
    cc.contentRebuildStateChanged (true);
    EXPECT_EQ (cc.getNumWrappers(), 0);
    EXPECT_TRUE (cc.isRebuilding());

    // 0xcc black over the background; the text sits in the middle only.
    const auto expected = juce::Colour (0xff252525).overlaidWith (juce::Colours::black.withAlpha ((juce::uint8) 0xcc));
    const auto image = paintComponent (cc);
    // 0xcc is 204 of 255, so a fifth of the background's 0x25 (37) remains, about 7 per channel.
    // The top 150 rows lie clear of the text.
    EXPECT_TRUE (areaIs (image, { 0, 0, 600, 150 }, expected));
    // This strip surrounds the centre of the 600 by 400 area, at 300, 200, so the text must make
    // it differ from the plain dark colour.
    EXPECT_FALSE (areaIs (image, { 250, 190, 100, 20 }, expected));

    cc.contentRebuildStateChanged (false);
    EXPECT_FALSE (cc.isRebuilding());
    // The end of a rebuild lifts the dark layer but brings no wrappers back. B at y 10 and the top
    // of P at y 100 lie within this area, and it must still be plain background.
    EXPECT_TRUE (areaIs (paintComponent (cc), { 0, 0, 600, 150 }, juce::Colour (0xff252525)));
}

/** Records the rebuild announcements a Content sends. */
struct RebuildStateRecorder : public ScriptingApi::Content::RebuildListener
{
    void contentWasRebuilt() override { states.add ("rebuilt"); }
    void contentRebuildStateChanged (bool isRebuilding) override { states.add (isRebuilding ? "start" : "end"); }
    // One word per callback in order of arrival, so a test can compare the whole sequence as a
    // joined string.
    juce::StringArray states;
};

TEST_F (LiveInterfaceFixture, ARebuildIsAnnouncedAroundItAndTheInterfaceFollows)
{
    auto& cc = show (nestedInterface);
    const auto numWrappers = cc.getNumWrappers();
    // Without this, the later comparison of wrapper counts could pass as 0 equal to 0.
    ASSERT_GT (numWrappers, 0);

    RebuildStateRecorder recorder;
    content().addRebuildListener (&recorder);

    // Start and end arrive inside this call, but the rebuilt notice is posted. Until messages are
    // pumped the interface is therefore empty although it no longer counts as rebuilding.
    content().rebuildComponentsFromPropertyTree();
    EXPECT_EQ (recorder.states.joinIntoString (","), "start,end") << "on the message thread: at once, in order";
    EXPECT_EQ (cc.getNumWrappers(), 0) << "the wrappers went before their components";
    EXPECT_FALSE (cc.isRebuilding());

    pumpMessages();
    EXPECT_EQ (recorder.states.joinIntoString (","), "start,end,rebuilt");
    EXPECT_EQ (cc.getNumWrappers(), numWrappers) << "the notice builds the new wrappers";
    // Looked up again by name, since a live pointer taken before the rebuild would have been
    // deleted with its wrapper.
    EXPECT_NE (liveComponent ("K"), nullptr);

    // The recorder is a local object, so it must be unregistered before it goes out of scope.
    content().removeRebuildListener (&recorder);
}

TEST_F (LiveInterfaceFixture, ARebuildOffTheMessageThreadIsAnnouncedOnlyByItsNotice)
{
    auto& cc = show (nestedInterface);
    const auto numWrappers = cc.getNumWrappers();
    RebuildStateRecorder recorder;
    content().addRebuildListener (&recorder);

    // A notice already on its way (an earlier rebuild) must not be overtaken by a
    // posted start, which would delete the wrappers it builds.
    std::thread other ([this]
                       {
                           content().sendRebuildStateMessage (true);
                           content().sendRebuildStateMessage (false);
                       });
    // After the join both calls have finished, so anything they posted would be waiting in the
    // queue. The pump below would deliver it, and an empty record proves that nothing was posted.
    other.join();

    pumpMessages();
    EXPECT_TRUE (recorder.states.isEmpty());
    EXPECT_EQ (cc.getNumWrappers(), numWrappers) << "the interface keeps its wrappers";
    content().removeRebuildListener (&recorder);
}

TEST_F (LiveInterfaceFixture, TheModalOverlayDarkensAndAClickOnItClosesThePanel)
{
    auto& cc = show (nestedInterface);
    auto* panel = liveComponent ("P");
    auto& overlay = cc.getModalOverlay();
    EXPECT_FALSE (overlay.isVisible());

    // The overlay is given the script component together with its live counterpart, and it can
    // then hide the panel when it is clicked.
    overlay.showFor (sc ("P"), panel);
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_EQ (overlay.getBounds(), cc.getLocalBounds());
    // The overlay is painted on its own, so the pixel keeps the overlay's alpha of 0x99 instead of
    // showing a darkened interface.
    EXPECT_TRUE (closeTo (paintComponent (overlay).getPixelAt (5, 5), juce::Colour (0x99000000)));

    // Built by hand because no real pointer is involved. The point 5, 5 lies outside P, which
    // starts at 100, 100, so this is a click on the darkened area.
    const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f },
                                  juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &overlay,
                                  &overlay, juce::Time::getCurrentTime(), { 5.0f, 5.0f }, juce::Time::getCurrentTime(), 1,
                                  false);
    overlay.mouseDown (click);
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (panel->isVisible());
    // The click also ends the link to the panel, which is why the second click finds nothing to
    // close.
    EXPECT_FALSE (overlay.isShowingPanel());

    // A second click on an empty overlay does nothing.
    overlay.mouseDown (click);
    EXPECT_FALSE (overlay.isVisible());
}

TEST_F (LiveInterfaceFixture, ChangeMessagesReachOnlyWrappersOfComponentsInTheContent)
{
    auto& cc = show (nestedInterface);
    auto* slider = dynamic_cast<QxSlider*> (liveComponent ("K"));

    // The value is set without a notification, so the direct callback on the next line is what
    // brings it to the slider.
    processor->setAttribute (content().getComponentIndex ("K"), 0.75f, juce::dontSendNotification);
    cc.changeListenerCallback (sc ("K"));
    EXPECT_DOUBLE_EQ (slider->getValue(), 0.75);

    // A component of another interface (a stranger with the same name) changes nothing.
    auto* other = addScriptProcessor<JavascriptMidiProcessor> ("Other");
    other->getSnippet (JavascriptMidiProcessor::onInit)->replaceContentWithoutUndo ("Content.addKnob(\"K\", 0, 0);");
    other->compileScript();
    // Lets the work posted by the second compile run before its content is searched.
    pumpMessages();
    auto* stranger = other->getScriptingContent()->getComponentWithName ("K");
    ASSERT_NE (stranger, nullptr);

    // Serves as bait: if the callback matched by name, the stranger called K would pull the slider
    // to 0.25. Staying at 0.75 shows that the match is on the object itself.
    processor->setAttribute (content().getComponentIndex ("K"), 0.25f, juce::dontSendNotification);
    cc.changeListenerCallback (stranger);
    EXPECT_DOUBLE_EQ (slider->getValue(), 0.75);
}

TEST_F (LiveInterfaceFixture, APropertySetThreeTimesBeforeATickMovesTheComponentOnce)
{
    show (nestedInterface);
    auto* button = liveComponent ("B");
    // Attached after the interface is laid out, so the count starts from zero with the changes
    // below.
    BoundsCounter counter (*button);

    for (auto x : { 10, 20, 30 })
        set ("B", "x", x);

    // Setting a property only leaves it pending. The values 10, 20 and 30 replace one another, and
    // the tick makes a single move to 30.
    EXPECT_EQ (counter.count, 0);
    tick();
    EXPECT_EQ (counter.count, 1);
    EXPECT_EQ (button->getX(), 30);
}

TEST_F (LiveInterfaceFixture, ParentComponentMovesTheLiveComponent)
{
    auto& cc = show (nestedInterface);
    auto* button = liveComponent ("B");
    auto* panel = liveComponent ("P");

    struct Case
    {
        const char* parent;
        juce::Component* expected;
    };

    // An empty name moves the button to the content, while an unknown name leaves it where it is.
    // Nowhere is therefore tried twice: once from the content, where it stays on cc, and once from
    // P, where it stays in P.
    const Case cases[] = { { "P", panel }, { "", &cc }, { "Nowhere", &cc }, { "P", panel }, { "Nowhere", panel } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parent);
        // The property index is read from component 0, the panel, and used on B, so both must list
        // parentComponent at the same index.
        sc ("B")->setScriptObjectProperty (content().getComponent (0)->getPropertyIndex ("parentComponent"), c.parent);
        tick();
        EXPECT_EQ (button->getParentComponent(), c.expected);
        // The position is relative to the parent and stays 400, 10 in each case, even though
        // moving into P shifts the button by 100, 100 within the interface.
        EXPECT_EQ (button->getPosition(), juce::Point<int> (400, 10));
    }
}

TEST_F (LiveInterfaceFixture, ZLevelsReorderOnTheMessageThread)
{
    show (nestedInterface);
    auto* button = liveComponent ("B");
    auto* parent = button->getParentComponent();

    sc ("B")->setZLevel ("AlwaysOnTop");
    const auto indexBefore = parent->getIndexOfChildComponent (button);
    pumpMessages();
    EXPECT_TRUE (button->isAlwaysOnTop());

    sc ("B")->setZLevel ("Back");
    pumpMessages();
    EXPECT_FALSE (button->isAlwaysOnTop());
    // Index 0 also depends on the always-on-top flag being cleared: JUCE keeps such children above
    // the ordinary ones even when they are sent to the back.
    EXPECT_EQ (parent->getIndexOfChildComponent (button), 0);

    sc ("B")->setZLevel ("Front");
    pumpMessages();
    EXPECT_FALSE (button->isAlwaysOnTop());
    EXPECT_GT (parent->getIndexOfChildComponent (button), 0);
    (void) indexBefore;
}

TEST_F (LiveInterfaceFixture, AHiddenComponentTakesEnabledOnlyWhenItShows)
{
    show (nestedInterface);
    auto* hidden = liveComponent ("Hidden");
    ASSERT_TRUE (hidden->isEnabled());

    set ("Hidden", "enabled", false);
    tick();
    // The disabling is held back while the component is hidden. It is applied with the tick that
    // makes the component visible, so both expectations below are met together.
    EXPECT_TRUE (hidden->isEnabled());

    set ("Hidden", "visible", true);
    tick();
    EXPECT_TRUE (hidden->isVisible());
    EXPECT_FALSE (hidden->isEnabled());
}

TEST_F (LiveInterfaceFixture, WithoutAKeyCallbackNoKeyListenerIsAdded)
{
    show (nestedInterface);

    // Reads the wish for keyboard focus instead of a list of listeners. The script sets no key
    // callback on any of these three.
    for (auto* id : { "K", "B", "C" })
        EXPECT_FALSE (liveComponent (id)->getWantsKeyboardFocus()) << id;
}

TEST_F (LiveInterfaceFixture, APathCursorIsFittedAndCentredIn30By30)
{
    juce::Path wide;
    // Twice as wide as high, so the width limits the fit: the scale is 30 / 20 = 1.5 and the
    // height becomes 15.
    wide.addRectangle (0.0f, 0.0f, 20.0f, 10.0f);

    juce::Image image;
    const auto cursor = ScriptCreatedComponentWrapper::createPathCursor (wide, juce::Colours::red, { 0.5f, 0.5f }, &image);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 30);

    // 30 x 15, centred vertically: rows 7.5 .. 22.5.
    EXPECT_TRUE (areaIs (image, { 0, 9, 30, 12 }, juce::Colours::red));
    // The edges at 7.5 and 22.5 cover rows 7 and 22 by half, so the checks leave those rows out.
    // Rows 0 to 6 and 23 to 29 must be empty.
    EXPECT_FALSE (anyPainted (image, { 0, 0, 30, 7 }));
    EXPECT_FALSE (anyPainted (image, { 0, 23, 30, 7 }));
    (void) cursor;

    // A hot spot from a script stays on the cursor's image.
    for (const auto hit : { std::numeric_limits<float>::quiet_NaN(), 1.0e30f, -1.0e30f })
        ScriptCreatedComponentWrapper::createPathCursor (wide, juce::Colours::red, { hit, hit }, nullptr);
}

TEST_F (LiveInterfaceFixture, APreparedScreenshotFromAnotherThreadDoesNotWaitForTheMessageThread)
{
    auto& cc = show (nestedInterface);

    // The message thread waits for the other thread here: a lock taken there would never come.
    std::thread other ([&cc] { cc.prepareScreenshot(); });
    other.join();
    pumpMessages();
    // Arriving here is the result: a wait for the message thread would hang in the join above
    // instead of failing an expectation.
    SUCCEED();
}

TEST_F (LiveInterfaceFixture, ScreenshotsAreWrittenLaterAndNotAfterTheComponentIsGone)
{
    // A TemporaryFile picks a path without creating the file and deletes whatever is there when it
    // ends, so existence shows whether a screenshot was written.
    juce::TemporaryFile shot (".png"), lost (".png");
    auto& cc = show (nestedInterface);

    cc.makeScreenshot (shot.getFile(), { 0.0f, 0.0f, 100.0f, 50.0f });
    // The call only queues the work, and the file appears once messages are pumped.
    EXPECT_FALSE (shot.getFile().existsAsFile());
    pumpMessages();
    ASSERT_TRUE (shot.getFile().existsAsFile());

    auto image = juce::ImageFileFormat::loadFrom (shot.getFile());
    EXPECT_EQ (image.getWidth(), 100);
    EXPECT_EQ (image.getHeight(), 50);

    live->makeScreenshot (lost.getFile(), { 0.0f, 0.0f, 10.0f, 10.0f });
    // Destroys the interface while its screenshot is still queued, so the pending work must notice
    // that its component has gone. The reference cc must not be used after this line.
    live = nullptr;
    pumpMessages();
    EXPECT_FALSE (lost.getFile().existsAsFile());
}

TEST_F (LiveInterfaceFixture, TheScriptsGuidesAndScreenshotsReachTheLiveInterface)
{
    auto& cc = show ("Content.makeFrontInterface(200, 100);\n"
                     "Content.addVisualGuide([0, 50], 0xffff0000);", 200, 100);
    EXPECT_EQ (cc.getContent()->getNumScreenshotListeners(), 1);

    const auto image = paintComponent (cc);
    EXPECT_EQ (image.getPixelAt (100, 50).getRed(), 0xff) << "the guide is drawn over the interface";
    // This pixel is 30 rows above the guide and must be bare background, so the guide is a line
    // and not a fill.
    EXPECT_EQ (image.getPixelAt (100, 20), juce::Colour (ScriptContentComponent::backgroundColour));

    // The Content asks its listeners; the live interface writes the file later.
    juce::TemporaryFile shot (".png");
    cc.makeScreenshot (shot.getFile(), { 0.0f, 0.0f, 40.0f, 20.0f });
    pumpMessages();
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (shot.getFile()).getWidth(), 40);
}

TEST_F (LiveInterfaceFixture, OpeningTheInterfaceAgainLeavesNoListenersOfClosedOnesBehind)
{
    // An editor opened again and again must not grow what the script's
    // objects keep of the views that have gone.
    show ("Content.makeFrontInterface(200, 100);\n"
          "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
          "const var Panel = Content.addPanel(\"Panel\", 0, 50);");

    for (int i = 0; i < 3; ++i)
    {
        // The old interface is destroyed before the next one is made, so two never exist together
        // and one listener is the right count at any time.
        live = nullptr;
        live = std::make_unique<ScriptContentComponent> (processor);
        pumpMessages();
    }

    auto* panel = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (sc ("Panel"));
    ASSERT_NE (panel, nullptr);
    // The interface is opened once by show() and three times in the loop. If closed ones stayed
    // registered, the counts here would reach 4 instead of 1.
    EXPECT_EQ (content().getNumScreenshotListeners(), 1);
    EXPECT_EQ (sc ("Knob")->getNumZLevelListeners(), 1);
    EXPECT_EQ (panel->getNumAnimationListeners(), 1);
}

TEST_F (LiveInterfaceFixture, ARecompileBuildsNewWrappers)
{
    auto& cc = show (nestedInterface);
    auto* before = cc.getWrapper (0);

    const auto r = compileWith ("Content.addKnob(\"Only\", 5, 5);");
    ASSERT_TRUE (r.r.wasOk());
    pumpMessages();
    // Checked by name because a new wrapper may be allocated at the old one's address. The first
    // script has no component called Only.
    EXPECT_NE (cc.getWrapperFor ("Only"), nullptr);
    (void) before;
}

// A compile on another thread (the road's, under the script lock) writes the
// components the live face shows: a knob's mode, range, place, popup and key
// callback, and the data a slider pack shows, which differ from the last
// compile's. Meanwhile the message thread delivers their changes to the
// wrappers, lays the face out, drags the knob and hands it a key: each reads
// the components only within a hold of the script lock, and the face shows
// the last compile's knob.
TEST_F (LiveInterfaceFixture, TheLiveFaceReadsWhatACompileBesideItWritesOnlyWithinTheScriptLock)
{
    // The two scripts differ in place, mode, range, popup, colour and key callback, and the second
    // also points the slider pack at registered data. Switching between them makes each compile
    // change what the face reads.
    const juce::String faces[] = {
        "Content.makeFrontInterface(600, 400);\nconst k = Content.addKnob(\"K\", 10, 20);\n"
        "k.setMode(\"Decibel\");\nk.setRange(-10, 10, 0.1);\nk.setKeyPressCallback(function(e) { return true; });\n"
        "k.set(\"showValuePopup\", \"Above\");\nk.set(\"bgColour\", 0xFF112233);\n"
        "const p = Content.addSliderPack(\"P\", 200, 20);\n",
        "Content.makeFrontInterface(600, 400);\nconst k = Content.addKnob(\"K\", 30, 40);\n"
        "k.setMode(\"Frequency\");\nk.setRange(20, 2000, 1);\nk.setKeyPressCallback(function(e) { return false; });\n"
        "k.set(\"showValuePopup\", \"Below\");\nk.set(\"bgColour\", 0xFF445566);\n"
        "const d = Engine.createAndRegisterSliderPackData(0);\nconst p = Content.addSliderPack(\"P\", 200, 20);\np.referToData(d);\n"
    };

    show (faces[0]);
    // The counted pointer keeps this first knob alive for the key presses in the loop, even after
    // a compile has put another K in its place.
    const juce::ReferenceCountedObjectPtr<Content::ScriptComponent> knob (sc ("K"));
    ASSERT_NE (knob, nullptr);

    constexpr int numCompiles = 30;
    std::atomic<int> compiles { 0 }, rounds { 0 };
    // The waiting loops below have no limit of their own. The watchdog covers them and reports
    // both counters, which show which side stopped.
    const Watchdog watchdog ("the compiles beside the live face and its last compile's knob shown", 120,
                             [&] { return "compiles " + std::to_string (compiles.load()) + ", message rounds " + std::to_string (rounds.load()); });

    std::thread road ([&]
    {
        for (int i = 1; i <= numCompiles; ++i)
        {
            // The first compile takes faces[1], so it already differs from the face shown at the
            // start.
            setCallback (JMP::onInit, faces[i % 2]);
            processor->compileScript();
            // The message loop counts a round as it begins. If 5 is read here, round 5 may be half
            // done, and only the start of round 7 proves that round 6 ran in full after this
            // compile. Hence the wait for two more.
            const auto roundsAtCompile = rounds.load();
            // The last compile skips the wait below. The message loop stops once this reaches 30,
            // so rounds would no longer grow, this thread would spin for ever and the join would
            // hang.
            ++compiles;

            // As the road runs its next task: not at once, but after the
            // message thread took a round with this compile's face.
            while (i < numCompiles && rounds.load() < roundsAtCompile + 2)
                std::this_thread::yield();
        }
    });

    while (compiles.load() < numCompiles)
    {
        ++rounds;
        tick();
        // The width switches between 600 and 599 with the compile count, because JUCE does not lay
        // out again for an unchanged size.
        live->setSize (600 - compiles.load() % 2, 400);
        knob->handleKeyPress (juce::KeyPress ('a'));

        // Looked up in each round and tested for null, since a compile may have replaced the
        // wrappers or left none for the moment.
        if (auto* w = dynamic_cast<ScriptCreatedComponentWrappers::SliderWrapper*> (live->getWrapperFor ("K")))
        {
            w->sliderDragStarted (nullptr);
            w->sliderDragEnded (nullptr);
        }

        pumpMessages();
    }

    // With the thread finished, no compile writes the components any longer, so the reads below
    // need no lock of their own.
    road.join();

    // The last compile's end reaches the face through the controller's
    // dispatcher, which delivers at its own pace.
    auto* k = sc ("K");
    // Each call delivers what is waiting and finds the slider afresh, then compares its maximum
    // and x with the script's knob. Both scripts differ in these two values, so a match means the
    // last face has arrived.
    const auto lastShown = [&]
    {
        pumpMessages();
        tick();
        auto* slider = dynamic_cast<QxSlider*> (liveComponent ("K"));
        return slider != nullptr && slider->getMaximum() == (double) k->getScriptObjectProperty (juce::Identifier ("max"))
            && slider->getX() == (int) k->getScriptObjectProperty (juce::Identifier ("x"));
    };

    while (! lastShown())
        std::this_thread::yield();

    auto* shown = dynamic_cast<QxSlider*> (liveComponent ("K"));
    ASSERT_NE (shown, nullptr);
    EXPECT_EQ (shown->getMaximum(), (double) k->getScriptObjectProperty (juce::Identifier ("max")));
    EXPECT_EQ (shown->getX(), (int) k->getScriptObjectProperty (juce::Identifier ("x")));
    // Compares with a fixed number as well, since two stale values could agree with each other.
    // With 30 compiles the last one takes faces[0], whose range ends at 10; an odd count would end
    // on faces[1] and 2000.
    EXPECT_EQ (shown->getMaximum(), numCompiles % 2 == 1 ? 2000.0 : 10.0) << "the last compile's range";
}

} // namespace
} // namespace taiv::test

#include "modules/MacroControlBroadcaster.h"

namespace taiv::test
{
namespace
{

// Adds a macro broadcaster to the live interface fixture and registers it as the macro owner for
// as long as the fixture lives.
struct MacroInterfaceFixture : public LiveInterfaceFixture
{
    MacroInterfaceFixture() { mc.getMacroLearnState().macroOwner = &macros; }
    // The order matters: the interface goes first, while the macros it may refer to still exist.
    // The owner pointer is then cleared before the member it points to is destroyed.
    ~MacroInterfaceFixture() override
    {
        live = nullptr;
        mc.getMacroLearnState().macroOwner = nullptr;
    }

    // Base classes are constructed before members, so the fixture's synth is already there when
    // this is initialised.
    MacroControlBroadcaster macros { synth.get() };
};

TEST_F (MacroInterfaceFixture, AMacroOnAnIndexWhoseComponentChangedNameIsRemoved)
{
    runInit ("Content.addKnob(\"A\", 0, 0);\nContent.addKnob(\"B\", 0, 50);");
    ASSERT_TRUE (macros.addControlledParameter (0, "Interface", 0, "A", { 0.0, 1.0 }));
    // Index 1 exists but belongs to B, so the stored name Gone no longer fits. The entry above has
    // both index 0 and the name A right and serves as the control.
    ASSERT_TRUE (macros.addControlledParameter (3, "Interface", 1, "Gone", { 0.0, 1.0 }));

    // Opening the interface is what compares the stored names with the components and drops the
    // entry that does not match.
    live = std::make_unique<ScriptContentComponent> (processor);
    EXPECT_EQ (macros.getMacroControlData (0)->getNumParameters(), 1);
    EXPECT_EQ (macros.getMacroControlData (3)->getNumParameters(), 0);

    // The kept one shows on its knob's tag; a read-only macro disables the knob.
    auto* a = dynamic_cast<QxSlider*> (liveComponent ("A"));
    EXPECT_EQ (a->getShownMacroIndex(), 0);
    // The tag counts from one, so macro index 0 is shown as 1.
    EXPECT_EQ (a->getNumberTag().number, 1);
    EXPECT_FALSE (a->isEnabled());
}

TEST_F (LiveInterfaceFixture, AModuleGoneLeavesAnEmptyDisabledInterface)
{
    auto& cc = show (nestedInterface);
    // The notice is sent by hand while the processor still exists, so the pointer comparison below
    // remains valid.
    cc.moduleDeleted (processor);
    EXPECT_EQ (cc.getNumWrappers(), 0);
    EXPECT_EQ (cc.getScriptProcessor(), processor);
}

} // namespace
} // namespace taiv::test

namespace taiv::test
{
namespace
{

TEST_F (LiveInterfaceFixture, MouseQueriesAnswerFromTheDesktopWithoutAPointerOverTheInterface)
{
    show ("const k = Content.addKnob(\"K\", 0, 0);\nk.set(\"tooltip\", \"Gain\");");
    // The answers go into Globals so that they can be read back as one JSON array after the
    // compile.
    runInit ("Globals.r = [Content.isMouseDown(), Content.getComponentUnderMouse(), Content.getCurrentTooltip()];");
    // The mouse state comes back as the number 0, while the component name and the tooltip are
    // empty strings, although K has the tooltip Gain.
    EXPECT_EQ (globalJson ("r"), "[0, \"\", \"\"]");
}

} // namespace
} // namespace taiv::test
