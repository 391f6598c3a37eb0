/*
 * Runs scripts that create panels and checks their painting, images, popups, timers, callbacks,
 * animations, undo and teardown. A repaint request becomes a job for the scripting thread pool,
 * the job runs the paint routine and records draw actions, and the recorded set is published for
 * the message thread to replay. The tests drive these stages by hand: runPool runs queued jobs,
 * pumpMessages delivers what waits for the message thread, and onAudioThread and onOtherThread
 * choose the calling thread. A check before such a step shows that work was only queued, one after
 * it that it was done. Scripts report back through counters and arrays in Globals.
 */
#include "tests/scripting/api/PanelFixture.h"
#include "core/util/NumberText.h"
#include "scripting/graphics/ScriptedDrawActions.h"
#include "widgets/MouseCallbackComponent.h"
#include "tests/support/AddressSpaceCap.h"
#include "tests/support/ClaimedImages.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/LogCapture.h"

namespace taiv::test
{
namespace
{

// Shared start of many scripts. "paints" counts the runs of the routine, and a run records one
// action, the fillAll, so a finished paint also publishes exactly one. It ends in a line break, so
// that a test can append its own code.
const char* paintingPanel = "const p = Content.addPanel(\"P\", 0, 0);\n"
                            "Globals.paints = 0;\n"
                            "p.setPaintRoutine(function(g) { Globals.paints++; g.fillAll(0xFF00FF00); });\n";

//==============================================================================
TEST_F (PanelFixture, DefaultsMethodsAndTheDataConstant)
{
    runInit ("const p = Content.addPanel(\"P\");\n"
             "Globals.r = [p.get(\"x\"), p.get(\"y\"), p.getWidth(), p.getHeight(), p.get(\"itemColour\"), "
             "p.get(\"itemColour2\"), p.get(\"textColour\"), p.get(\"saveInPreset\"), p.get(\"borderSize\"), "
             "p.get(\"borderRadius\"), p.get(\"allowCallbacks\"), p.get(\"selectedPopupIndex\"), "
             "p.get(\"popupOnRightClick\"), p.get(\"holdIsRightClick\"), p.get(\"isPopupPanel\")];\n"
             "Globals.sameData = p.data === p.data;\n"
             "Globals.data = p.data;");

    ASSERT_NE (panel(), nullptr);
    EXPECT_EQ (panel()->getObjectName().toString(), "ScriptPanel");
    // Colours print as plain numbers: 805306368 is 0x30000000 and 603979775 is 0x23FFFFFF. The
    // first two entries, 4 and 5, are the position of a panel added without x and y.
    EXPECT_EQ (globalJson ("r"),
               "[4, 5, 100, 50, 805306368, 805306368, 603979775, false, 2.0, 6.0, \"No Callbacks\", -1, true, true, false]");
    // Each access has to give the same object, as otherwise a value stored in p.data would be lost
    // at the next access.
    EXPECT_TRUE ((bool) global ("sameData"));
    EXPECT_EQ (globalJson ("data"), "{}");
    EXPECT_TRUE (panel()->isAutomatable());
    EXPECT_TRUE (panel()->isPropertyDeactivated ("linkedTo"));
    EXPECT_EQ (panel()->getOptionsForProperty ("allowCallbacks"), MouseCallbackComponent::getCallbackLevels());

    juce::StringArray ownIds;

    for (int i = 27; i < panel()->getPropertyIds().size(); ++i)
        ownIds.add (panel()->getPropertyIds()[i].toString());

    EXPECT_EQ (ownIds.joinIntoString (" "), "borderSize borderRadius opaque allowDragging allowCallbacks popupMenuItems "
                                            "popupOnRightClick popupMenuAlign selectedPopupIndex stepSize enableMidiLearn "
                                            "holdIsRightClick isPopupPanel");

    // Pairs a method with its number of arguments. A wrong number fails too, because the lookup
    // below searches only the slots for that number.
    const std::pair<const char*, int> methods[] = {
        { "repaint", 0 }, { "repaintImmediately", 0 }, { "setPaintRoutine", 1 }, { "setImage", 3 },
        { "setMouseCallback", 1 }, { "setLoadingCallback", 1 }, { "setTimerCallback", 1 },
        { "setFileDropCallback", 3 }, { "startTimer", 1 }, { "stopTimer", 0 }, { "loadImage", 2 },
        { "unloadAllImages", 0 }, { "isImageLoaded", 1 }, { "setDraggingBounds", 1 }, { "setPopupData", 2 },
        { "setValueWithUndo", 3 }, { "showAsPopup", 1 }, { "closeAsPopup", 0 }, { "setIsModalPopup", 1 },
        { "isVisibleAsPopup", 0 }, { "addChildPanel", 0 }, { "removeFromParent", 0 }, { "getChildPanelList", 0 },
        { "getParentPanel", 0 }, { "setMouseCursor", 3 }, { "getAnimationData", 0 }, { "setAnimation", 1 },
        { "setAnimationFrame", 1 }, { "startExternalFileDrag", 3 }
    };

    for (const auto& [name, numArgs] : methods)
    {
        bool found = false;

        // All slots are searched, so the order in which the methods were added does not matter.
        for (int slot = 0; slot < ApiClass::NumSlots; ++slot)
            found = found || panel()->getFunctionName (numArgs, slot) == juce::Identifier (name);

        EXPECT_TRUE (found) << name << " with " << numArgs;
    }
}

//==============================================================================
TEST_F (PanelFixture, PaintJobsRunOnTheScriptingSideAndPublishWhatWasRecorded)
{
    runInit (paintingPanel);
    auto& p = *panel();

    // Set during onInit: nothing painted yet.
    runPool();
    // Setting the routine alone must not paint, so the counts below start from zero.
    EXPECT_EQ (globalInt ("paints"), 0);

    // Message thread, audio stopped: the pool runs the job at once.
    p.repaintFromAnyThread();
    // No runPool is needed before this check, as the job has already run inside the call. From an
    // audio thread the count stays the same until runPool.
    EXPECT_EQ (globalInt ("paints"), 1);
    EXPECT_EQ (numPublished (p), 1);

    // Audio thread: only queued; the deferred queue posts the job.
    onAudioThread ([&] { p.repaintFromAnyThread(); });
    EXPECT_EQ (globalInt ("paints"), 1);
    runPool();
    EXPECT_EQ (globalInt ("paints"), 2);

    // Another thread the engine does not know: also the deferred queue.
    onOtherThread ([&] { p.repaintFromAnyThread(); });
    runPool();
    EXPECT_EQ (globalInt ("paints"), 3);

    // Sample-loading thread: posted at once like the message thread.
    onOtherThread ([&]
    {
        // The role is tied to a thread id, so it is taken back before this short-lived thread
        // ends; a later thread with the same id would otherwise be taken for the loading thread.
        mc.getKillStateHandler().setSampleLoadingThread (juce::Thread::getCurrentThreadId());
        p.repaintFromAnyThread();
        mc.getKillStateHandler().setSampleLoadingThread (nullptr);
    });
    runPool();
    EXPECT_EQ (globalInt ("paints"), 4);
}

TEST_F (PanelFixture, InternalRepaintAndRepaintWrappedOnAnAudioThreadAreNotLost)
{
    runInit (paintingPanel);
    auto& p = *panel();

    // Before the mend the pool dropped the job these posted from an audio thread.
    onAudioThread ([&] { p.internalRepaint(); });
    // The count adds up over the test and has to grow by exactly one at each step, so a lost job
    // and a doubled one would both show.
    runPool();
    EXPECT_EQ (globalInt ("paints"), 1);

    onAudioThread ([&] { p.repaintWrapped(); });
    runPool();
    EXPECT_EQ (globalInt ("paints"), 2);

    // From the message thread repaintWrapped goes through a job of its own.
    p.repaintWrapped();
    runPool();
    EXPECT_EQ (globalInt ("paints"), 3);
}

TEST_F (PanelFixture, RepaintOnAnAudioThreadAllocatesNothing)
{
    runInit (paintingPanel);
    auto& p = *panel();
    // Starts at 1, so that the 0 expected below can only come from the counter.
    size_t numAllocations = 1;

    onAudioThread ([&]
    {
        // Created inside the callback and read before it goes, so that starting the thread and
        // storing the lambda are not counted. The calls cover each way of asking for a repaint,
        // and the first one twice.
        ScopedAllocationCounter counter;
        p.repaintFromAnyThread();
        p.repaintFromAnyThread();
        p.internalRepaint();
        p.repaintWrapped();
        numAllocations = counter.getNumAllocations();
    });

    EXPECT_EQ (numAllocations, 0u);
    // Lets the queued jobs run while the panel still exists.
    runPool();
}

TEST_F (PanelFixture, WhatIsNotPainted)
{
    struct Case
    {
        const char* setup;
        bool painted;
    };

    // A panel marked as a popup paints only while it is shown, and a hidden parent keeps its child
    // from painting. The last row stores a number as the routine, which can't be called.
    const Case cases[] = {
        { "", true },
        { "p.set(\"visible\", false);", false },
        { "p.set(\"width\", 0);", false },
        { "p.set(\"isPopupPanel\", true);", false },
        { "p.set(\"isPopupPanel\", true); p.showAsPopup(false);", true },
        { "const parent = Content.addPanel(\"Parent\", 0, 0); parent.set(\"visible\", false); "
          "p.set(\"parentComponent\", \"Parent\");", false },
        { "p.setPaintRoutine(5);", false },
    };

    for (const auto& c : cases)
    {
        // paintingPanel sets the counter back to 0 at each compile, so each row counts on its own.
        runInit (juce::String (paintingPanel) + c.setup);
        auto& p = *panel();
        p.repaintFromAnyThread();
        runPool();
        EXPECT_EQ (globalInt ("paints"), c.painted ? 1 : 0) << c.setup;
    }

    // Reads what the last row stored, so the row with the 5 has to stay last: a routine that can't
    // be called is kept, only not run.
    EXPECT_EQ (panel()->getPaintRoutine().toString(), "5");
}

TEST_F (PanelFixture, PaintScaleIsLimitedToTwo)
{
    // The global scale doubles on a high-resolution display and stops at 2: 1.5 gives 3 and is cut
    // to 2, 0.5 gives 1. Small scales are not raised, so 0.75 stays.
    const std::tuple<double, bool, float> cases[] = {
        { 1.0, false, 1.0f }, { 1.0, true, 2.0f }, { 1.5, true, 2.0f }, { 0.5, true, 1.0f }, { 3.0, false, 2.0f },
        { 0.75, false, 0.75f }
    };

    for (const auto& [global, hiRes, expected] : cases)
        EXPECT_FLOAT_EQ (Panel::getPaintScale (global, hiRes), expected) << global << " " << hiRes;
}

TEST_F (PanelFixture, AThrownErrorStillPublishesWhatWasRecorded)
{
    // Two fills are recorded before the unknown method throws, so two actions have to be published
    // although the routine did not finish.
    runInit ("const p = Content.addPanel(\"P\", 0, 0);\n"
             "p.setPaintRoutine(function(g) { g.fillAll(0xFF000000); g.fillAll(0xFFFF0000); g.noSuchMethod(1); });");

    panel()->repaintFromAnyThread();
    runPool();
    EXPECT_EQ (numPublished (*panel()), 2);
}

TEST_F (PanelFixture, APanelGoneBeforeItsJobRunsPaintsNothing)
{
    runInit (paintingPanel);
    // Kept as a plain pointer for the call further down, which still comes before the rebuild; it
    // must not be used after that.
    auto* p = panel();

    // The pool's thread is held in a task of its own, so that neither a wake-up
    // of its own nor the task's end drains the queue before the rebuild.
    std::atomic<bool> entered { false }, released { false };
    onOtherThread ([this, &entered, &released]
    {
        // Pushed from another thread because a job posted on the message thread can run on the
        // spot. This one would then wait there for a flag that only the message thread sets.
        pool().pushTask (JavascriptThreadPool::Task::LowPriority, nullptr, [&entered, &released] (JavascriptProcessor*)
        {
            entered = true;

            while (! released.load())
                std::this_thread::yield();

            return juce::Result::ok();
        });
    });

    // Goes on only when the pool's thread is inside the task, as the repaint below has to find it
    // busy.
    while (! entered.load())
        std::this_thread::yield();

    onAudioThread ([p] { p->repaintFromAnyThread(); });

    // A rebuild replaces the components: the queued job finds its panel gone.
    content().setPropertyTree (juce::ValueTree ("ContentProperties"), false);
    EXPECT_EQ (content().getNumComponents(), 0);
    // Set only after the components are gone, so the repaint job can't start before its panel has
    // been replaced.
    released = true;
    runPool();
    EXPECT_EQ (globalInt ("paints"), 0);
}

//==============================================================================
TEST_F (PanelFixture, FixedImageClips)
{
    // w and h are the panel's size, image the bounds of the whole picture, x and y the offsets
    // given by the script, and clip the part expected to be cut out.
    struct Case
    {
        int w, h;
        juce::Rectangle<int> image;
        int x, y;
        juce::Rectangle<int> clip;
    };

    // With only y given, the cut takes the full image width and the panel's proportions: 200 * 50
    // / 100 = 100 rows. It stops at the end of the image, so y 350 becomes 400 - 100 = 300. With
    // only x the same holds for columns. Both offsets at once give an empty cut, a negative offset
    // is kept, and a panel without size gets a height of 0 instead of a division by zero.
    const Case cases[] = {
        { 100, 50, { 0, 0, 200, 400 }, 0, 30, { 0, 30, 200, 100 } },
        { 100, 50, { 0, 0, 200, 400 }, 0, 350, { 0, 300, 200, 100 } },
        { 100, 50, { 0, 0, 400, 100 }, 30, 0, { 30, 0, 200, 100 } },
        { 100, 50, { 0, 0, 400, 100 }, 300, 0, { 200, 0, 200, 100 } },
        { 100, 50, { 0, 0, 400, 100 }, 10, 20, { 0, 20, 0, 0 } },
        { 100, 50, { 0, 0, 200, 400 }, 0, -10, { 0, -10, 200, 100 } },
        { 0, 0, { 0, 0, 200, 400 }, 0, 0, { 0, 0, 200, 0 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Panel::getFixedImageClip (c.w, c.h, c.image, c.x, c.y), c.clip) << c.x << " " << c.y;
}

TEST_F (PanelFixture, SetImageShowsTheCutForGood)
{
    runInit (juce::String (paintingPanel) + "p.loadImage(" + quoted (a) + ", \"a\");\n"
             "p.set(\"width\", 8); p.set(\"height\", 3);");
    auto& p = *panel();

    // Replaces the paint routine by a fixed picture: the routine becomes undefined and a single
    // draw action is published at once, without a job to run.
    callMethod (p, "setImage", { "a", 0, 2 });
    EXPECT_TRUE (p.usesFixedImage());
    EXPECT_TRUE (p.getPaintRoutine().isUndefined());
    ASSERT_EQ (numPublished (p), 1);

    // The cut of an 8 x 6 image for an 8 x 3 panel at y 2: rows 2 to 4.
    juce::Image target (juce::Image::ARGB, 8, 3, true);
    {
        juce::Graphics g (target);
        DrawActions::Handler::Iterator it (&p.getDrawActionHandler());
        // Replays the published action into an image of the panel's size. The ASSERT above
        // guarantees that there is an action at index 0.
        it.getAction (0)->perform (g);
    }
    // Image and panel are both 8 wide, so nothing is scaled: row 1 of the panel is row 2 + 1 = 3
    // of the image.
    EXPECT_EQ (target.getPixelAt (4, 1).getARGB(), pooled (a).getPixelAt (4, 3).getARGB());

    // Later routines are stored but never run.
    callMethod (p, "setPaintRoutine", { global ("unused") });
    p.repaintFromAnyThread();
    runPool();
    EXPECT_EQ (globalInt ("paints"), 0);
    EXPECT_EQ (numPublished (p), 1);

    // Both offsets: an empty cut, no error for the script.
    callMethod (p, "setImage", { "a", 1, 1 });
    EXPECT_EQ (numPublished (p), 1);
}

TEST_F (PanelFixture, AFixedImageFillsTheWholeLayoutOfAPanelBeyondTheLargestImage)
{
    runInit (juce::String (paintingPanel) + "p.loadImage(" + quoted (a) + ", \"a\");\n"
             "p.set(\"width\", 8); p.set(\"height\", 20000);");
    auto& p = *panel();

    callMethod (p, "setImage", { "a", 0, 0 });
    DrawActions::Handler::Iterator it (&p.getDrawActionHandler());
    ASSERT_EQ (it.getNumActions(), 1);
    // The action is inspected instead of drawn, as only its area tells whether the picture was
    // laid out over the full height of 20000 or over the smaller size a panel can paint at.
    auto* shown = dynamic_cast<ScriptedDrawActions::drawImageWithin*> (it.getAction (0));
    ASSERT_NE (shown, nullptr);
    EXPECT_EQ (shown->area, juce::Rectangle<float> (0.0f, 0.0f, 8.0f, 20000.0f));
}

TEST_F (PanelFixture, LoadedImagesByPrettyName)
{
    // The names are case sensitive, so "IMG" does not find "img", and a file that does not exist
    // leaves its name unloaded without stopping the script.
    runInit ("const p = Content.addPanel(\"P\", 0, 0);\n"
             "p.loadImage(" + quoted (a) + ", \"img\");\n"
             "p.loadImage(" + quoted (a) + ", \"img\");\n"
             "p.loadImage(" + quoted (folder.get().getChildFile ("missing.png").getFullPathName()) + ", \"missing\");\n"
             "Globals.r = [p.isImageLoaded(\"img\"), p.isImageLoaded(\"IMG\"), p.isImageLoaded(\"missing\")];");

    EXPECT_EQ (globalJson ("r"), "[true, false, false]");
    // Without the panel the count is 1, as the checks after the replacement and after
    // unloadAllImages show. A 2 therefore means that the panel holds one reference, although it
    // was told to load the image twice.
    EXPECT_EQ (useCount (a), 2) << "the same reference loads once";
    EXPECT_EQ (panel()->getLoadedImage ("img").getWidth(), 8);

    // Another reference under the same name replaces the image in place.
    panel()->loadImage (b, "img");
    EXPECT_EQ (panel()->getLoadedImage ("img").getWidth(), 4);
    // The replaced image has to be let go at once, not only when the panel unloads everything.
    EXPECT_EQ (useCount (a), 1);

    panel()->unloadAllImages();
    EXPECT_FALSE (panel()->isImageLoaded ("img"));
    EXPECT_EQ (useCount (b), 1);
}

// A file a script loads is bytes from outside: an image whose header claims
// more than the engine decodes is not loaded, by a panel or an image
// component, and the log says why with the bound, before a decoder makes room
// for it (the child's address space leaves far less than the 1.6 GB of its
// pixels); the script goes on.
TEST_F (PanelFixture, AnImagePastTheBoundsIsNotLoadedAndTheLogSaysWhy)
{
    const auto wide = folder.get().getChildFile ("wide.jpg");
    // Only the header claims this size, so the file itself stays small. Decoded it would be 65500
    // * 8196, about 537 million pixels, at three bytes each.
    const auto bytes = ClaimedImages::jpeg (65500, 8196);
    ASSERT_TRUE (wide.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto path = quoted (wide.getFullPathName());

    // Each row holds a script and the check that has to pass afterwards. The panel row loads a
    // good image after the refused one, which shows that the script went on; in the other row,
    // bounds of 50 x 50 show that the file's image is not in use.
    const struct
    {
        const char* what;
        juce::String code;
        std::function<bool (PanelFixture&)> loadedNothing;
    } cases[] = {
        { "a panel's loadImage",
          "const p = Content.addPanel(\"P\", 0, 0);\np.loadImage(" + path + ", \"wide\");\np.loadImage(" + quoted (a) + ", \"a\");\n",
          [] (PanelFixture& f) { return ! f.panel()->isImageLoaded ("wide") && f.panel()->isImageLoaded ("a"); } },
        { "an image component's file",
          "Content.addImage(\"I\", 0, 0).set(\"fileName\", " + path + ");\n",
          [] (PanelFixture& f) { return f.image()->getImage().getBounds() == juce::Rectangle<int> (0, 0, 50, 50); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // 256 << 20 is 256 MiB. The lambda runs in the child process and hands back a single bool,
        // so both conditions are joined in its return value.
        expectInCappedChild (256 << 20, [this, &wide, &c]
        {
            // Has to exist before runInit, as the images are loaded, and the refusal logged, while
            // the script compiles.
            LogCapture log;
            runInit (c.code);
            const auto reason = wide.getFullPathName().quoted() + " " + ClaimedImages::pastThePixelBound (65500, 8196);

            // The child's bool says nothing about the cause, so the captured log is printed when
            // the expected line is not in it.
            if (! log.lines.contains (reason))
                std::cerr << log.lines.joinIntoString ("\n") << "\n";

            return c.loadedNothing (*this) && log.lines.contains (reason);
        });
    }
}

// An image the pool refuses tells the script why where it was reported as not
// found, under a new name and under one it replaces; a file that is not there
// is not found, as before.
TEST_F (PanelFixture, LoadImageSaysWhyThePoolRefusedAnImage)
{
    const auto wide = folder.get().getChildFile ("wide.jpg");
    const auto bytes = ClaimedImages::jpeg (65500, 8196);
    ASSERT_TRUE (wide.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto widePath = wide.getFullPathName();
    const auto missing = folder.get().getChildFile ("missing.png").getFullPathName();
    // The path appears twice: first plain, from the script's message, then quoted at the start of
    // the reason given by the pool.
    const auto refused = "Image " + widePath + " not loaded: " + widePath.quoted() + " "
                         + ClaimedImages::pastThePixelBound (65500, 8196);

    struct Case { const char* what; juce::String code; juce::StringArray reports; };
    // In the second row the good image loads without a report, so that row also expects exactly
    // one.
    const Case cases[] = {
        { "a new name", "p.loadImage(" + quoted (widePath) + ", \"w\");", juce::StringArray (refused) },
        { "a name it replaces", "p.loadImage(" + quoted (a) + ", \"w\");\np.loadImage(" + quoted (widePath) + ", \"w\");",
          juce::StringArray (refused) },
        { "a file not there", "p.loadImage(" + quoted (missing) + ", \"m\");", juce::StringArray ("Image " + missing + " not found. ") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Reports pile up over several compiles, and each row compares the complete list.
        reports.clear();
        runInit ("const p = Content.addPanel(\"P\", 0, 0);\n" + c.code);
        EXPECT_EQ (reports.getReports().joinIntoString ("\n"), c.reports.joinIntoString ("\n"));
        // In the second row "w" held a good image first. A refused replacement must leave the name
        // without a valid image, not with the old one.
        EXPECT_FALSE (panel()->getLoadedImage ("w").isValid());
    }
}

TEST_F (PanelFixture, DrawImageFindsThePanelsImages)
{
    // The routine passes the short name "b" and not the file's reference, so an action is recorded
    // only if the panel's own images are searched.
    runInit ("const p = Content.addPanel(\"P\", 0, 0);\n"
             "p.loadImage(" + quoted (b) + ", \"b\");\n"
             "p.setPaintRoutine(function(g) { g.drawImage(\"b\", [0, 0, 4, 4], 0, 0); });");

    panel()->repaintFromAnyThread();
    runPool();
    EXPECT_EQ (numPublished (*panel()), 1);
}

//==============================================================================
TEST_F (PanelFixture, ChildPanels)
{
    // The entries are evaluated from left to right, so the later ones see the removal. A panel
    // without a parent answers false, the child's first removeFromParent gives true and its second
    // false, and after that the list is empty and the parent undefined.
    runInit ("const p = Content.addPanel(\"P\", 0, 0);\n"
             "const c = p.addChildPanel();\n"
             "Globals.r = [p.removeFromParent(), p.getChildPanelList().length, c.getParentPanel() === p, "
             "c.get(\"x\"), c.get(\"y\"), c.removeFromParent(), c.removeFromParent(), p.getChildPanelList().length, "
             "typeof c.getParentPanel()];");

    EXPECT_EQ (globalJson ("r"), "[false, 1, true, 4, 5, true, false, 0, \"undefined\"]");
}

// Notes only the kind and order of the calls; the panel passed in is not used, so nothing here
// depends on whether it still exists.
struct HeardChildren : public Panel::SubComponentListener
{
    void subComponentAdded (Panel*) override { heard.add ("added"); }
    void subComponentRemoved (Panel*) override { heard.add ("removed"); }
    juce::StringArray heard;
};

TEST_F (PanelFixture, ChildChangesReachTheParentOnTheMessageThread)
{
    runInit ("Content.addPanel(\"P\", 0, 0);");
    HeardChildren listener;
    panel()->addSubComponentListener (&listener);

    // The reference counted pointer keeps the child alive once its parent has let it go, so that
    // the calls on it below stay valid.
    Panel::Ptr child = panel()->addChildPanel();
    EXPECT_TRUE (listener.heard.isEmpty());
    pumpMessages();
    EXPECT_EQ (listener.heard, juce::StringArray ({ "added" }));

    EXPECT_TRUE (child->removeFromParent());
    pumpMessages();
    EXPECT_EQ (listener.heard, juce::StringArray ({ "added", "removed" }));
}

TEST_F (PanelFixture, ChildPanelsPaintAndGetTheirMouseCallbacks)
{
    // The child gets its paint and mouse routines from the script but has no name to be looked up
    // by, so the test reaches it through its parent.
    runInit ("const p = Content.addPanel(\"P\", 0, 0);\n"
             "const c = p.addChildPanel();\n"
             "Globals.paints = 0; Globals.clicks = 0;\n"
             "c.setPaintRoutine(function(g) { Globals.paints++; });\n"
             "c.setMouseCallback(function(e) { Globals.clicks += e.x; });");

    auto* child = panel()->getChildPanel (0);
    ASSERT_NE (child, nullptr);

    child->repaintFromAnyThread();
    // The callback adds e.x, so a total of 3 shows both that it ran once and that the event object
    // arrived complete.
    child->mouseCallback (juce::JSON::parse ("{\"x\": 3}"));
    runPool();
    EXPECT_EQ (globalInt ("paints"), 1);
    EXPECT_EQ (globalInt ("clicks"), 3);

    // A hidden parent hides the child.
    panel()->setScriptObjectPropertyWithChangeMessage ("visible", false);
    // The child's own "visible" is unchanged; the paint is refused because of its parent alone,
    // and the count stays at 1.
    child->repaintFromAnyThread();
    runPool();
    EXPECT_EQ (globalInt ("paints"), 1);
}

//==============================================================================
TEST_F (PanelFixture, MouseCursors)
{
    runInit ("const p = Content.addPanel(\"P\", 0, 0);\n"
             "Globals.path = Content.createPath(); Globals.path.addArc([0, 0, 1, 1], 0, 2);");
    auto& p = *panel();

    juce::Array<int> heard;
    // The broadcaster holds its listeners through a weak reference to an object, so the lambda
    // needs an owner that supports one.
    struct Owner
    {
        JUCE_DECLARE_WEAK_REFERENCEABLE (Owner)
    } owner;
    p.cursorBroadcaster.addListener (owner, [&heard] (Owner&, Panel::MouseCursorInfo info) { heard.add (info.defaultCursorType); }, false);

    // 7 is the place of PointingHandCursor in JUCE's list of standard cursors. With a name given,
    // the other two arguments are not read as colour and point, so values that fit neither cause
    // no error. An unknown name leaves the cursor as it was.
    callMethod (p, "setMouseCursor", { "PointingHandCursor", 12, "nothing" });
    EXPECT_EQ (p.getMouseCursorInfo().defaultCursorType, 7);

    callMethod (p, "setMouseCursor", { "NoSuchCursor", 0, 0 });
    EXPECT_EQ (p.getMouseCursorInfo().defaultCursorType, 7);

    // With a path the colour and the hit point do count. The standard type stays at 7 beside them,
    // as the path does not replace it.
    callMethod (p, "setMouseCursor", { global ("path"), "0xffff0000", juce::Array<juce::var> { 1, 0.5 } });
    EXPECT_FALSE (p.getMouseCursorInfo().path.isEmpty());
    EXPECT_EQ (p.getMouseCursorInfo().colour.getARGB(), 0xffff0000u);
    EXPECT_EQ (p.getMouseCursorInfo().hitPoint, juce::Point<float> (1.0f, 0.5f));
    EXPECT_EQ (p.getMouseCursorInfo().defaultCursorType, 7);

    // 5 is neither a name nor a path, so the path set before has to survive the call.
    callMethod (p, "setMouseCursor", { 5, 0, 0 });
    EXPECT_FALSE (p.getMouseCursorInfo().path.isEmpty());

    pumpMessages();
    // The cursor reaches listeners as a message, so the list is read only after pumpMessages.
    EXPECT_FALSE (heard.isEmpty()) << "every call sends the cursor again";
    EXPECT_EQ (heard.getLast(), 7);
    EXPECT_TRUE (reports.getReports().isEmpty());
}

TEST_F (PanelFixture, PopupsAndTheirData)
{
    // showAsPopup(true) closes the popups that are open, so showing B hides A. The last call, with
    // false, closes nothing and runs while B is already shown.
    runInit ("const a = Content.addPanel(\"A\", 0, 0);\n"
             "const b = Content.addPanel(\"B\", 0, 0);\n"
             "a.showAsPopup(true);\n"
             "b.showAsPopup(true);\n"
             "Globals.r = [a.isVisibleAsPopup(), b.isVisibleAsPopup()];\n"
             "b.showAsPopup(false);");

    EXPECT_EQ (globalJson ("r"), "[false, true]");
    // Showing B a second time adds it once more, so the list holds B twice and A not at all.
    ASSERT_EQ (content().getNumPopupPanels(), 2);
    EXPECT_EQ (content().getPopupPanel (0), panel ("B"));
    EXPECT_EQ (content().getPopupPanel (1), panel ("B"));

    auto& p = *panel ("A");
    // Called from outside a script, a script error reaches C++ as a thrown juce::String. The
    // lambda turns it into a return value, with an empty text for success.
    const auto error = [&] (juce::var position)
    {
        try
        {
            callMethod (p, "setPopupData", { juce::JSON::parse ("{\"k\": 1}"), position });
        }
        catch (const juce::String& s)
        {
            return s;
        }

        return juce::String();
    };

    EXPECT_EQ (error (5), "Rectangle data is not an array");
    // The data is taken before the position is checked, so it is stored even though the call has
    // failed.
    EXPECT_EQ (juce::JSON::toString (p.getPopupData(), true), "{\"k\": 1}");
    EXPECT_EQ (error (juce::Array<juce::var> { 1, 2 }), "Rectangle array needs 4 elements");
    EXPECT_EQ (error (juce::Array<juce::var> { 1, 2, 3, 4 }), "");
    EXPECT_EQ (p.getPopupBounds(), juce::Rectangle<int> (1, 2, 3, 4));

    callMethod (p, "closeAsPopup");
    EXPECT_FALSE (p.isShownAsPopup());
    callMethod (p, "setIsModalPopup", { true });
    EXPECT_TRUE (p.isModal());
}

TEST_F (PanelFixture, TimersFollowSuspension)
{
    runInit ("const p = Content.addPanel(\"P\", 0, 0);\n"
             "Globals.ticks = 0;\n"
             "p.setTimerCallback(function() { Globals.ticks++; });");
    auto& p = *panel();

    // Suspended before the timer starts: startTimer then only remembers its interval of 50 and
    // leaves the timer stopped.
    content().suspendPanelTimers (true);
    callMethod (p, "startTimer", { 50 });
    EXPECT_FALSE (p.isTimerRunning());
    EXPECT_EQ (p.getTimerInterval(), 50);

    // Lifting the suspension starts the timer with the remembered interval.
    content().suspendPanelTimers (false);
    EXPECT_TRUE (p.isTimerRunning());
    EXPECT_EQ (p.getTimerInterval(), 50);

    // A tick posts the callback as a job of the pool.
    p.timerCallback();
    runPool();
    EXPECT_EQ (globalInt ("ticks"), 1);

    // A timer the script stopped must stay stopped. Suspending and resuming afterwards shows that
    // only timers still wanted are started again.
    callMethod (p, "stopTimer");
    content().suspendPanelTimers (true);
    content().suspendPanelTimers (false);
    EXPECT_FALSE (p.isTimerRunning());
}

TEST_F (PanelFixture, LoadingCallbackRegistration)
{
    // A callable function makes the panel a listener for the loading state; setting anything that
    // can't be called, such as the 0 further down, takes it off the list again.
    runInit ("const p = Content.addPanel(\"P\", 0, 0);\n"
             "Globals.loading = [];\n"
             "p.setLoadingCallback(function(isLoading) { Globals.loading.push(isLoading); });");
    auto& p = *panel();
    EXPECT_TRUE (p.isRegisteredAsPreloadListener());

    // Called directly, as the controller would when loading starts. The script only sees it after
    // runPool, because the callback is a job too.
    p.preloadStateChanged (true);
    runPool();
    EXPECT_EQ (globalJson ("loading"), "[true]");

    callMethod (p, "setLoadingCallback", { 0 });
    EXPECT_FALSE (p.isRegisteredAsPreloadListener());
    EXPECT_FALSE (p.getLoadRoutine().isCallable());
}

TEST_F (PanelFixture, MouseAndFileDropCallbacksWaitForTheInitialisedContent)
{
    runInit ("const p = Content.addPanel(\"P\", 0, 0);\n"
             "Globals.events = [];\n"
             "p.setMouseCallback(function(e) { Globals.events.push(e.kind); });\n"
             "p.setFileDropCallback(\"Drop Only\", \"*.wav\", function(f) { Globals.events.push(f.kind); });");
    auto& p = *panel();
    EXPECT_EQ (p.getFileDropLevel(), "Drop Only");
    EXPECT_EQ (p.getFileDropExtension(), "*.wav");

    // Both events are posted before the pool runs and have to arrive in the order in which they
    // were sent.
    p.mouseCallback (juce::JSON::parse ("{\"kind\": \"click\"}"));
    p.fileDropCallback (juce::JSON::parse ("{\"kind\": \"drop\"}"));
    runPool();
    EXPECT_EQ (globalJson ("events"), "[\"click\", \"drop\"]");

    // After the release the content no longer counts as initialised, so the event is dropped and
    // the list of events stays as it was.
    content().releaseComponentScriptObjects();
    p.mouseCallback (juce::JSON::parse ("{\"kind\": \"late\"}"));
    runPool();
    EXPECT_EQ (globalJson ("events"), "[\"click\", \"drop\"]");
}

//==============================================================================
struct CountingAnimationListener : public Panel::AnimationListener
{
    void animationChanged() override { ++count; }
    int count = 0;
};

TEST_F (PanelFixture, AnimationsAndTheirData)
{
    // Without an animation the data is still a complete object with zeros, so a script can read
    // its fields without checking first.
    runInit ("const p = Content.addPanel(\"P\", 0, 0);\n"
             "Globals.before = p.getAnimationData();");
    EXPECT_EQ (globalJson ("before"), "{\"active\": false, \"currentFrame\": 0, \"numFrames\": 0, \"frameRate\": 0}");

    auto& p = *panel();
    CountingAnimationListener listener;
    p.addAnimationListener (&listener);

    // Nothing set and nothing given: only the listeners hear of it.
    callMethod (p, "setAnimation", { "" });
    EXPECT_EQ (listener.count, 1);
    // There is no animation to move, so the call has to pass without creating one.
    callMethod (p, "setAnimationFrame", { 3 });
    EXPECT_EQ (p.getAnimation(), nullptr);

    // The smallest animation that loads: "ip" and "op" are its first and end frame, which gives 60
    // frames, and "fr" is the rate of 30 in the data below.
    const juce::String json (R"({"v":"5.5.2","fr":30,"ip":0,"op":60,"w":10,"h":10,"layers":[]})");
    callMethod (p, "setAnimation", { json });
    EXPECT_EQ (listener.count, 2);
    ASSERT_NE (p.getAnimation(), nullptr);
    // The frame image has twice the panel's size in each direction, so 100 x 50 becomes 200 x 100.
    EXPECT_EQ (p.getAnimation()->getFrameImage().getBounds(), juce::Rectangle<int> (0, 0, 200, 100));

    // The var refers to the panel's own object and is kept on purpose, so that the check after the
    // frame change can tell a refreshed object from a new one.
    const auto data = callMethod (p, "getAnimationData");
    EXPECT_EQ (juce::JSON::toString (data, true),
               "{\"active\": true, \"currentFrame\": 0, \"numFrames\": 60, \"frameRate\": 30.0}");

    callMethod (p, "setAnimationFrame", { 1000 });
    // Frames past the end stop at 60, the number of frames itself and not 59; negative ones stop
    // at 0.
    EXPECT_EQ ((int) data["currentFrame"], 60) << "the same object, refreshed";
    callMethod (p, "setAnimationFrame", { -5 });
    EXPECT_EQ ((int) callMethod (p, "getAnimationData")["currentFrame"], 0);

    // A new size resizes the frame image.
    p.setScriptObjectPropertyWithChangeMessage ("width", 20);
    // Only the width changes, to 2 * 20 = 40, while the height stays at 100.
    EXPECT_EQ (p.getAnimation()->getFrameImage().getBounds(), juce::Rectangle<int> (0, 0, 40, 100));

    callMethod (p, "setAnimation", { "" });
    EXPECT_EQ (p.getAnimation(), nullptr);
}

TEST_F (PanelFixture, HostileNumbersAndOutsizedAnimations)
{
    runInit ("const p = Content.addPanel(\"P\", 0, 0);");
    auto& p = *panel();
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    // The two integers lie one above the largest and one below the smallest 32-bit int, so a cast
    // without a check would wrap them round to the other end.
    const juce::var hostile[] = { nan, inf, -inf, 1e300, -1e300, (juce::int64) 2147483648LL, (juce::int64) -2147483649LL };

    // A number as the animation data writes as "-1.0e300": Base-64 of -1
    // bytes, which the decoder would take as 2^64 and allocate.
    for (auto& v : hostile)
    {
        callMethod (p, "setAnimation", { v });
        ASSERT_NE (p.getAnimation(), nullptr);
        EXPECT_FALSE (p.getAnimation()->isValid()) << numberText::toText (v);
    }

    // The number before the dot is the size in bytes that JUCE's Base-64 format announces.
    // 4294967297 is 2^32 + 1, which would pass as 1 when cut to 32 bits, and "100.A" announces far
    // more than follows.
    for (auto* text : { "-1.AAAA", "99999999999.AAAA", "4294967297.AAAA", "100.A" })
    {
        callMethod (p, "setAnimation", { text });
        EXPECT_FALSE (p.getAnimation()->isValid()) << text;
    }

    const juce::String json (R"({"v":"5.5.2","fr":30,"ip":0,"op":60,"w":10,"h":10,"layers":[]})");
    callMethod (p, "setAnimation", { json });
    ASSERT_TRUE (p.getAnimation()->isValid());

    // Needs the valid animation loaded above: whatever the number is, the frame has to end up
    // between 0 and 60.
    for (auto& v : hostile)
    {
        callMethod (p, "setAnimationFrame", { v });
        const auto frame = (int) callMethod (p, "getAnimationData")["currentFrame"];
        EXPECT_TRUE (frame >= 0 && frame <= 60) << numberText::toText (v);

        // These calls have no result to compare; they only have to return. Each timer is stopped
        // at once, so none stays running with an odd interval.
        callMethod (p, "startTimer", { v });
        callMethod (p, "stopTimer");
        callMethod (p, "setImage", { "missing", v, v });
    }

    // The frame image follows the size, up to the largest a panel draws at.
    struct Size { juce::var value; int pixels; };
    // Widths that are not finite or are negative give no pixels. A huge one is cut to the largest
    // size a panel paints at and then doubled, just as 20 becomes 40.
    const Size sizes[] = { { nan, 0 }, { inf, 0 }, { -1e300, 0 }, { 1e300, 2 * Panel::maxPixelSize }, { 20, 40 } };

    for (auto& size : sizes)
    {
        p.setScriptObjectPropertyWithChangeMessage ("width", size.value);
        EXPECT_EQ (p.getAnimation()->getFrameImage().getWidth(), size.pixels) << numberText::toText (size.value);
    }

    callMethod (p, "setAnimation", { "" });
}

TEST_F (PanelFixture, UndoOfObjectValues)
{
    // The callback keeps the "v" field of each value it is told of, so the array shows the order
    // of the changes, those made by undo included.
    runInit ("const p = Content.addPanel(\"P\", 0, 0);\n"
             "Globals.changes = [];\n"
             "inline function onPanel(c, v) { Globals.changes.push(v.v); }\n"
             "p.setControlCallback(onPanel);");
    auto& p = *panel();
    auto* undo = mc.getControlUndoManager();
    ASSERT_NE (undo, nullptr);
    // Plays the dispatcher's timer by hand. Value changes wait there until it ticks, so the
    // callback has not run before that.
    auto tick = [this] { content().getUpdateDispatcher().timerCallback(); };

    // Opens a transaction of its own, so that undo() takes back just the step that follows.
    undo->beginNewTransaction();
    callMethod (p, "setValueWithUndo", { juce::JSON::parse ("{\"v\": 1}"), juce::JSON::parse ("{\"v\": 2}"), 0 });
    EXPECT_EQ (juce::JSON::toString (p.getValue(), true), "{\"v\": 2}");
    tick();
    EXPECT_EQ (globalJson ("changes"), "[2]");

    undo->undo();
    EXPECT_EQ (juce::JSON::toString (p.getValue(), true), "{\"v\": 1}");
    tick();
    EXPECT_EQ (globalJson ("changes"), "[2, 1]");

    // Numbers go through the module attribute of the panel's index.
    callMethod (p, "setValueWithUndo", { 0.2, 0.8, 0 });
    EXPECT_NEAR ((double) p.getValue(), 0.8, 1e-6);

    // A panel that is gone: the step fails.
    Panel::Ptr loose (new Panel (content(), "Loose", 0, 0));
    // The event gets a plain pointer and must not keep the panel alive: once loose, the only owner
    // here, lets go of it, the undo has to notice and return false.
    ScriptingApi::PanelComplexDataUndoEvent event (loose.get(), -1, 1, 2);
    EXPECT_TRUE (event.perform());
    loose = nullptr;
    EXPECT_FALSE (event.undo());
}

TEST_F (PanelFixture, ExternalFileDrags)
{
    runInit ("const p = Content.addPanel(\"P\", 0, 0);");
    auto& p = *panel();
    juce::StringArray dragged;
    // Stands in for the system's drag and keeps the paths, so that the checks see exactly which
    // files would be dragged.
    p.externalDragStarter = [&dragged] (const juce::StringArray& paths, std::function<void()>) { dragged = paths; };

    // No files to drag means false, and the starter is not called: the list of dragged paths stays
    // empty.
    EXPECT_FALSE ((bool) callMethod (p, "startExternalFileDrag", { juce::Array<juce::var>(), false, 0 }));
    EXPECT_TRUE (dragged.isEmpty());
    EXPECT_FALSE ((bool) callMethod (p, "startExternalFileDrag", { 5, false, 0 }));

    EXPECT_TRUE ((bool) callMethod (p, "startExternalFileDrag", { a, true, 0 }));
    EXPECT_EQ (dragged, juce::StringArray (a));

    // The 3 between the two paths is skipped and the rest of the array still counts.
    EXPECT_TRUE ((bool) callMethod (p, "startExternalFileDrag", { juce::Array<juce::var> { a, 3, b }, false, 0 }));
    EXPECT_EQ (dragged, juce::StringArray (juce::String (a), juce::String (b)));

    // The system's drag needs a pressed mouse over a component on the
    // desktop; without one none starts, and JUCE's contract holds.
    p.externalDragStarter = {};
    // Collects the JUCE assertions that fire from here on, so it has to be created before the drag
    // is asked for.
    JuceAssertionTrap trap;
    EXPECT_TRUE ((bool) callMethod (p, "startExternalFileDrag", { a, false, 0 }));
    // The drag is started through a message, so an assertion could only fire once the messages
    // have run.
    pumpMessages();
    EXPECT_TRUE (trap.takeFired().isEmpty()) << trap.takeFired().joinIntoString (", ");
}

//==============================================================================
TEST_F (PanelFixture, KeyAndFocusEvents)
{
    // The callback answers true only for the key code 65, the letter A, and handleKeyPress hands
    // that answer back. P and Q differ only in that Q has no callback.
    runInit ("const p = Content.addPanel(\"P\", 0, 0);\n"
             "const q = Content.addPanel(\"Q\", 0, 0);\n"
             "Globals.events = [];\n"
             "p.setKeyPressCallback(function(e) { Globals.events.push(e); return e.keyCode == 65; });");

    EXPECT_TRUE (panel()->handleKeyPress (juce::KeyPress ('A', juce::ModifierKeys::shiftModifier, 'A')));
    EXPECT_FALSE (panel()->handleKeyPress (juce::KeyPress (juce::KeyPress::upKey)));
    // The space bar has a key code like the arrow key, but it also types a character, so it must
    // not count as a special key.
    EXPECT_FALSE (panel()->handleKeyPress (juce::KeyPress (juce::KeyPress::spaceKey, 0, ' ')));
    panel()->handleFocusChange (true);

    // No callback: nothing consumed, no focus object.
    EXPECT_FALSE (panel ("Q")->handleKeyPress (juce::KeyPress ('A', 0, 'a')));
    panel ("Q")->handleFocusChange (false);

    // Three keys and one focus change on P make four events; the calls on Q must not add any.
    const auto* events = global ("events").getArray();
    ASSERT_NE (events, nullptr);
    ASSERT_EQ (events->size(), 4);

    // A field that is not there reads "missing", so the check for an empty character can't pass by
    // accident on an event without that field.
    auto field = [&] (int i, const char* id) { return (*events)[i].getProperty (id, "missing"); };

    EXPECT_EQ (field (0, "character").toString(), "A");
    EXPECT_FALSE ((bool) field (0, "specialKey"));
    EXPECT_TRUE ((bool) field (0, "shift"));
    EXPECT_FALSE ((bool) field (0, "isFocusChange"));
    EXPECT_EQ (field (1, "character").toString(), "");
    EXPECT_TRUE ((bool) field (1, "specialKey"));
    EXPECT_EQ (field (2, "character").toString(), " ");
    EXPECT_FALSE ((bool) field (2, "specialKey"));
    EXPECT_TRUE ((bool) field (3, "isFocusChange"));
    EXPECT_TRUE ((bool) field (3, "hasFocus"));
    EXPECT_TRUE (panel()->createLocalLookAndFeel() == nullptr);
}

TEST_F (PanelFixture, PopupMenuItemsSkipBlankLines)
{
    // Lines that are empty or hold only spaces are dropped, as is the empty one after the last
    // line break.
    runInit ("const p = Content.addPanel(\"P\", 0, 0);\n"
             "p.set(\"popupMenuItems\", \"One\\n\\nTwo\\n   \\nThree\\n\");");
    EXPECT_EQ (panel()->getPopupMenuItems(), juce::StringArray ({ "One", "Two", "Three" }));

    // An empty property has to give no items at all, not a single empty one.
    panel()->setScriptObjectProperty (panel()->getPropertyIndex ("popupMenuItems"), "");
    EXPECT_TRUE (panel()->getPopupMenuItems().isEmpty());
}

TEST_F (PanelFixture, CableSendsAreLimited)
{
    runInit ("Content.addPanel(\"P\", 0, 0);");

    // Unlinked: nothing sent, nothing fails.
    EXPECT_FALSE (panel()->sendValueToGlobalCable (0.5));

    struct Case
    {
        juce::var value;
        double sent;
    };

    // Cable values stay within 0 and 1, so 1.5 is sent as 1 and -3 as 0; text and NaN are sent as
    // 0. 1e-40 is smaller than the smallest normal float and is sent as exactly 0.
    const Case cases[] = { { 1.5, 1.0 }, { -3, 0.0 }, { "text", 0.0 }, { 0.25, 0.25 },
                           { std::numeric_limits<double>::quiet_NaN(), 0.0 }, { 1e-40, 0.0 } };

    for (const auto& c : cases)
        EXPECT_EQ (Content::ScriptComponent::sanitiseCableValue (c.value), c.sent) << c.value.toString();
}

//==============================================================================
TEST_F (PanelFixture, ReleaseBeforeARecompile)
{
    // Sets one of everything that the release has to clear: data, paint, timer, mouse and loading
    // routine, and a running timer.
    runInit (juce::String (paintingPanel)
             + "p.data.value = 5;\n"
               "p.setTimerCallback(function() {});\n"
               "p.setMouseCallback(function(e) {});\n"
               "p.setLoadingCallback(function(e) {});\n"
               "p.startTimer(100);");
    auto& p = *panel();
    // Makes sure the timer really runs, as the check after the release would otherwise prove
    // nothing.
    ASSERT_TRUE (p.isTimerRunning());

    content().releaseComponentScriptObjects();
    EXPECT_EQ (juce::JSON::toString (p.getData(), true), "{}");
    EXPECT_FALSE (p.isTimerRunning());
    // The interval is forgotten as well, unlike in a suspension, where it is kept so that the
    // timer can start again.
    EXPECT_EQ (p.getTimerInterval(), -1);
    EXPECT_TRUE (p.getPaintRoutine().isVoid());
    EXPECT_FALSE (p.getTimerRoutine().isCallable());
    EXPECT_FALSE (p.getMouseRoutine().isCallable());
    EXPECT_FALSE (p.getLoadRoutine().isCallable());
    EXPECT_FALSE (p.isRegisteredAsPreloadListener());
    // Runs whatever may still be queued: no job may call the paint routine after the release.
    runPool();
    EXPECT_EQ (globalInt ("paints"), 0);
}

TEST_F (PanelFixture, DebuggerEntries)
{
    // Q has something to show in four places, P in none, so that both the full and the empty list
    // are covered.
    runInit ("const p = Content.addPanel(\"P\", 0, 0);\n"
             "const q = Content.addPanel(\"Q\", 0, 0);\n"
             "q.data.k = 1;\n"
             "q.addChildPanel();\n"
             "q.setPaintRoutine(function(g) {});\n"
             "q.setTimerCallback(function() {});");

    EXPECT_EQ (panel()->getNumChildElements(), 0) << "an empty data object and nothing set";
    EXPECT_EQ (panel()->getChildElement (0), nullptr);

    auto& q = *panel ("Q");
    ASSERT_EQ (q.getNumChildElements(), 4);

    juce::StringArray names;

    for (int i = 0; i < 4; ++i)
        names.add (q.getChildElement (i)->getTextForName());

    // Only entries with content are listed, in this fixed order. The names carry %PARENT% in place
    // of the panel's own name.
    EXPECT_EQ (names.joinIntoString (" "), "%PARENT%.data %PARENT%.childPanels %PARENT%.paintRoutine %PARENT%.timerCallback");
    EXPECT_EQ (q.getChildElement (-1), nullptr);
    EXPECT_EQ (q.getChildElement (4), nullptr);

    // Released, then built again on the next query.
    content().releaseComponentScriptObjects();
    // The release clears the data and both routines and also drops the list built above, so the
    // count is taken from the present state. The child panel is a component, not a script object,
    // and stays.
    EXPECT_EQ (q.getNumChildElements(), 1) << "only the children stay";
}

TEST_F (PanelFixture, CyclicReferencesThroughTheDataAndThePopupData)
{
    using CRC = TaivJavascriptEngine::CyclicReferenceCheckBase;

    // cycleText is the whole message expected: the name of the start and then the path that leads
    // back to it, empty when nothing refers back.
    struct Case
    {
        const char* code;
        bool passes;
        const char* cycleText;
    };

    // The second row nests arrays without pointing back to the panel, so it has to pass. The
    // others reach the panel through its data, its popup data, or an array inside an object.
    const Case cases[] = {
        { "", true, "" },
        { "p.data.list = [1, [2]];\np.setPopupData({ a: [1] }, [0, 0, 10, 10]);", true, "" },
        { "p.data.me = p;", false, "Reference: p -> p.data.me" },
        { "p.setPopupData({ owner: p }, [0, 0, 10, 10]);", false, "Reference: p -> p.popupData.owner" },
        { "p.data.inner = { list: [p] };", false, "Reference: p -> p.data.inner.list[0]" },
        // The data fails first, so the popup data is not walked.
        { "p.data.me = p;\np.setPopupData({ owner: p }, [0, 0, 10, 10]);", false, "Reference: p -> p.data.me" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        runInit (juce::String ("const p = Content.addPanel(\"P\", 0, 0);\n") + c.code);
        // The panel itself is where the walk starts. The name "p" handed to checkValue below is
        // only the label that begins the reported path.
        juce::var p (panel());

        ASSERT_TRUE (CRC::holdsReferences (p)) << "a panel is always walked";
        // A new state for each row, as it collects the path and the overflow flag while walking.
        // No overflow means the answer comes from a complete walk.
        CRC::ReferenceCheckState state;
        EXPECT_EQ (CRC::checkValue (state, p, "p"), c.passes);
        EXPECT_EQ (state.cycleText, juce::String (c.cycleText));
        EXPECT_FALSE (state.overflow);

        // Break the cycle so the panel can go with the next compile.
        if (auto* d = panel()->getData().getDynamicObject())
            d->clear();

        // Reference counting never frees objects that point at each other, so the popup data is
        // emptied as well as the data. The rectangle still needs its four numbers, because
        // setPopupData throws on any other position.
        panel()->setPopupData (juce::var(), juce::var (juce::Array<juce::var> { 0, 0, 10, 10 }));
    }
}

// Counts calls only, which is enough to tell a notice that came too early, twice or not at all
// from the single one expected.
struct CountingRebuildListener : public Content::RebuildListener
{
    void contentWasRebuilt() override { ++count; }
    int count = 0;
};

TEST_F (PanelFixture, RebuildListenersHearOnTheMessageThread)
{
    runInit ("Content.addPanel(\"P\", 0, 0);");
    CountingRebuildListener kept;
    // Destroyed below while still registered. The rebuild must skip it, so the list can't be
    // holding a plain pointer that it calls without a check.
    auto gone = std::make_unique<CountingRebuildListener>();
    content().addRebuildListener (&kept);
    content().addRebuildListener (gone.get());
    gone.reset();

    content().rebuildComponentsFromPropertyTree();
    // Still 0 right after the rebuild: the listener hears of it only when the messages run.
    EXPECT_EQ (kept.count, 0);
    pumpMessages();
    EXPECT_EQ (kept.count, 1);
    ASSERT_NE (panel(), nullptr) << "the panel is rebuilt from the tree";
}

TEST_F (PanelFixture, ControllerWideRebuildListenersFollowTheirProcessor)
{
    runInit ("Content.addPanel(\"P\", 0, 0);");
    auto& owner = processor->getOwnerProcessor();
    auto* other = mc.getRootProcessor();
    ASSERT_NE (other, nullptr);
    // The test needs two different processors, as it tells listeners apart by the one they are
    // bound to.
    ASSERT_NE (other, &owner);

    CountingRebuildListener bound, boundTwice, elsewhere;
    auto gone = std::make_unique<CountingRebuildListener>();
    Content::addControllerRebuildListener (mc, owner, &bound);
    Content::addControllerRebuildListener (mc, owner, &boundTwice);
    // The same listener and processor for a second time: the list must not hold the pair twice, or
    // the count below would be 2.
    Content::addControllerRebuildListener (mc, owner, &boundTwice);
    Content::addControllerRebuildListener (mc, *other, &elsewhere);
    Content::addControllerRebuildListener (mc, owner, gone.get());
    gone.reset();

    // Registered before the rebuild so that its removal can be seen; the reference must not
    // outlive the panel it names.
    Content::addComponentReference (mc, panel());
    ASSERT_EQ (Content::getComponentReferences (mc).size(), 1);

    content().rebuildComponentsFromPropertyTree();
    EXPECT_EQ (bound.count, 0) << "told on the message thread, not inside the rebuild";
    pumpMessages();

    EXPECT_EQ (bound.count, 1);
    EXPECT_EQ (boundTwice.count, 1) << "listed once";
    EXPECT_EQ (elsewhere.count, 0) << "bound to another processor";
    EXPECT_TRUE (Content::getComponentReferences (mc).isEmpty()) << "the references are dropped by a rebuild";

    Content::removeControllerRebuildListener (mc, &bound);
    // Called directly on the message thread, the notice arrives at once, so no pumpMessages is
    // needed. The first call reaches only the listener of the other processor, the second only
    // those of the owner.
    Content::notifyRebuildListeners (mc, *other);
    Content::notifyRebuildListeners (mc, owner);
    EXPECT_EQ (bound.count, 1) << "removed";
    EXPECT_EQ (boundTwice.count, 2);
    EXPECT_EQ (elsewhere.count, 1);
}

//==============================================================================
TEST_F (PanelFixture, PaintJobsRecordWhileTheMessageThreadReplaysAndAnAudioThreadAsks)
{
    // Two actions for each paint, which the last checks use to tell a complete set from a partial
    // or a doubled one.
    runInit ("const p = Content.addPanel(\"P\", 0, 0);\n"
             "p.setPaintRoutine(function(g) { g.fillAll(0xFF00FF00); g.fillRect([0, 0, 10, 10]); });");
    auto& p = *panel();

    // The pool's thread records, this (the message) thread replays, and an
    // audio thread asks for repaints.
    std::atomic<bool> done { false };
    // Only the message thread touches this counter, so it is a plain int, while the flag above is
    // written by the audio thread and has to be atomic.
    int replays = 0;

    std::thread audio ([&]
    {
        // Registers the thread first, so that its repaint calls take the queued route of an audio
        // thread instead of that of an unknown one.
        mc.getKillStateHandler().registerAudioThread();

        for (int i = 0; i < 200; ++i)
        {
            p.repaintFromAnyThread();

            // Every twentieth pass, ten times in all, pushes an empty task that gives the pool's
            // thread work, so that it records while the other two threads are busy.
            if (i % 20 == 0)
                pool().pushTask (JavascriptThreadPool::Task::HighPriority, nullptr, [] (JavascriptProcessor*) { return juce::Result::ok(); });

            std::this_thread::yield();
        }

        mc.getKillStateHandler().unregisterAudioThread();
        done = true;
    });

    juce::Image target (juce::Image::ARGB, 100, 50, true);

    // Runs until the audio thread is done and at least 50 replays were made, so that the threads
    // overlap even if one of them finishes quickly.
    while (! done.load() || replays < 50)
    {
        // A new iterator for each pass picks up the set that is published at that moment, and the
        // whole pass draws from it even if a paint job publishes another one meanwhile.
        DrawActions::Handler::Iterator it (&p.getDrawActionHandler());
        juce::Graphics g (target);

        for (int i = 0; i < it.getNumActions(); ++i)
            it.getAction (i)->perform (g);

        ++replays;
        pumpMessages();
    }

    audio.join();
    runPool();

    {
        // One more replay after the audio thread has ended and the pool has run, as the loop may
        // have stopped before the last set was published.
        DrawActions::Handler::Iterator it (&p.getDrawActionHandler());
        juce::Graphics g (target);

        for (int i = 0; i < it.getNumActions(); ++i)
            it.getAction (i)->perform (g);
    }

    // A new paint replaces the published set instead of adding to it, so two actions remain
    // however many paints there were.
    EXPECT_EQ (numPublished (p), 2);
    // The point lies outside the 10 x 10 rectangle, so it shows the green of fillAll and not the
    // colour of the second action.
    EXPECT_EQ (target.getPixelAt (50, 25).getARGB(), 0xFF00FF00u);
}

} // namespace
} // namespace taiv::test
