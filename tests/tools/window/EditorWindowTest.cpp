#include "core/platform/Platform.h"
#include "core/platform/QueuedWindowEvents.h"
#include "tools/face_images/FaceImages.h"
#include "tools/headless_host/HeadlessHost.h"
#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/FaceAreas.h"
#include "tests/support/HostEar.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"
#include "tests/support/XPointer.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

// The editor in a real window, hosted as a DAW hosts it: the plug-in's view is
// embedded into the host's window and painted through the host's run loop.
// Needs an X display; CTest runs this binary on an X server of its own
// (tests/tools/window/run-under-xvfb, label "xvfb").

namespace
{
using namespace taiv;
using namespace taiv::test::face_areas;

// The plug-in reads its settings (the zoom among them) and presets below the
// product data folder of HOME, which other test runs on the machine write:
// this run has a home of its own.
const test::TemporaryHome temporaryHome;

bool showsTheFace (const juce::Image& image)
{
    if (image.getWidth() < Layout::width || image.getHeight() < Layout::height)
        return false;

    for (const auto& a : solidAreas (false))
        if (! near (meanColour (image, a.area), a.colour))
            return false;

    return true;
}

/** Pumps the host's loop until the condition holds: the X server and the
    plug-in's paint work at their own pace. A condition that never comes is
    named by the watchdog with the line that waited for it. */
bool pumpUntil (const std::function<bool()>& condition, int line = __builtin_LINE())
{
    const auto what = "the condition waited for at EditorWindowTest.cpp:" + std::to_string (line);
    const test::Watchdog watchdog (what.c_str(), 90);

    for (;;)
    {
        test::pumpMessages();

        if (condition())
            return true;

        juce::WaitableEvent().wait (10);
    }
}

using test::pumpFor;

/** The host's audio thread: blocks of silence, at about their pace. */
struct AudioThread
{
    explicit AudioThread (juce::AudioProcessor& p)
        : thread ([this, &p]
                  {
                      juce::AudioBuffer<float> block (2, 512);
                      juce::MidiBuffer midi;

                      while (! stop.load())
                      {
                          block.clear();
                          p.processBlock (block, midi);
                          juce::WaitableEvent().wait (10);
                      }
                  })
    {
    }

    ~AudioThread()
    {
        stop.store (true);
        thread.join();
    }

    std::atomic<bool> stop { false };
    std::thread thread;
};

/** Loads the bundle as a host does; each step names itself when it fails. */
std::unique_ptr<host::HeadlessHost> loadTheBundle()
{
    juce::String error;
    auto host = host::HeadlessHost::load (juce::File (TAIV_TEST_BUNDLE), 44100.0, 512, error);
    EXPECT_NE (host, nullptr) << "step: load the bundle " << TAIV_TEST_BUNDLE << ": " << error;
    return host;
}

/** What the X server shows of the editor's window now. */
juce::Image windowImage (juce::AudioProcessorEditor& editor)
{
    return juce::createSnapshotOfNativeWindow (editor.getPeer()->getNativeHandle());
}

/** The plug-in's editor in a window of its own, once the window shows the face. */
void openTheEditorWindow (juce::AudioProcessor& plugin, std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    editor.reset (plugin.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr) << "step: create the editor";
    editor->addToDesktop (0);
    editor->setVisible (true);
    ASSERT_NE (editor->getPeer(), nullptr) << "step: put the editor on the desktop: no window";
    ASSERT_TRUE (pumpUntil ([&] { return showsTheFace (windowImage (*editor)); }))
        << "step: show the face in the window";
}

/** Every case needs a display and Xlib prepared as a host prepares it. */
struct ProductWindow : public ::testing::Test
{
    void SetUp() override
    {
        // Before anything opens the display.
        ASSERT_TRUE (test::xpointer::prepareXlibAsAHostDoes()) << "step: make Xlib safe for threads";

        // CTest names a display no server has where it has no Xvfb.
        if (! platform::hasDesktop())
            GTEST_SKIP() << "needs an X display; CTest runs it under run-under-xvfb";
    }
};

// A window closed over another (a picked menu over the face) goes with a
// round trip to the X server that reads the exposure of the window under it
// off the connection, which then has nothing more to read: what the closed
// one covered is drawn again through the queued events' dispatch, which the
// plug-in's editor holds. Here with this process's own windows, and nothing
// else on the connection that could bring the exposure out.
TEST_F (ProductWindow, TheWindowUnderAClosedOneDrawsWhatItCovered)
{
    struct Solid : public juce::Component
    {
        explicit Solid (juce::Colour c) : colour (c) { setOpaque (true); }
        void paint (juce::Graphics& g) override { g.fillAll (colour); }
        juce::Colour colour;
    };

    Solid face (juce::Colour (0xff2060a0));
    face.setBounds (100, 100, 300, 200);
    face.addToDesktop (0);
    face.setVisible (true);
    const QueuedWindowEvents queued (face);

    // The server's picture of a window is read on a connection of the test's
    // own: one on this process's would take its events off it too.
    auto shows = [] (juce::Component& window, juce::Rectangle<int> area, juce::Colour colour)
    {
        const auto image = test::xpointer::snapshot (window.getPeer()->getNativeHandle());
        return image.isValid() && near (meanColour (image, area), colour.getARGB());
    };

    const juce::Rectangle<int> covered (50, 50, 100, 80);
    ASSERT_TRUE (pumpUntil ([&] { return shows (face, face.getLocalBounds(), face.colour); })) << "step: show the window";

    auto cover = std::make_unique<Solid> (juce::Colour (0xffe0c040));
    cover->setBounds (face.getX() + covered.getX(), face.getY() + covered.getY(),
                      covered.getWidth(), covered.getHeight());
    cover->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    cover->setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return shows (*cover, cover->getLocalBounds(), cover->colour); }))
        << "step: show a window over it";

    // Whatever the cover's own drawing still has on the way arrives first.
    pumpFor (300);
    cover.reset();

    // Until it does, the area keeps what the closed window showed.
    EXPECT_TRUE (pumpUntil ([&] { return shows (face, covered, face.colour); }))
        << "step: the window under the closed one draws what it covered";
}

TEST_F (ProductWindow, TheEditorInARealWindowShowsTheOffScreenFace)
{
    auto host = loadTheBundle();
    ASSERT_NE (host, nullptr);

    // The off-screen face first, while the plug-in's own message thread runs:
    // once its view is embedded, the host's loop drives it instead.
    juce::MemoryBlock png;
    const auto r = host->renderEditorSnapshot (1.0f, png);
    ASSERT_TRUE (r.wasOk()) << "step: draw the face off-screen: " << r.getErrorMessage();
    const auto offScreen = juce::ImageFileFormat::loadFrom (png.getData(), png.getSize());
    ASSERT_TRUE (showsTheFace (offScreen)) << "step: draw the face off-screen: the image shows no face";

    std::unique_ptr<juce::AudioProcessorEditor> editor (host->getInstance().createEditorIfNeeded());
    ASSERT_NE (editor, nullptr) << "step: create the editor";
    editor->addToDesktop (0);
    editor->setVisible (true);
    ASSERT_NE (editor->getPeer(), nullptr) << "step: put the editor on the desktop: no window";

    // The X server and the plug-in's paint work at their own pace: pump the
    // host's loop until the window shows the face.
    juce::Image window;

    pumpUntil ([&]
               {
                   window = juce::createSnapshotOfNativeWindow (editor->getPeer()->getNativeHandle());
                   return showsTheFace (window);
               });

    EXPECT_EQ (editor->getWidth(), Layout::width);
    EXPECT_EQ (editor->getHeight(), Layout::height);
    ASSERT_TRUE (window.isValid()) << "step: read the window back from the X server";
    ASSERT_GE (window.getWidth(), Layout::width) << "step: read the window back from the X server";
    ASSERT_GE (window.getHeight(), Layout::height) << "step: read the window back from the X server";

    for (const auto& a : solidAreas (false))
        EXPECT_TRUE (near (meanColour (window, a.area), a.colour)) << a.what;

    // Everything but the running meter matches the off-screen drawing.
    const auto meter = juce::Rectangle<int> (Layout::meterFaceX, Layout::meterFaceY, Layout::meterFaceW, Layout::meterFaceH);
    int differing = 0, compared = 0;

    for (int y = 0; y < Layout::height; ++y)
        for (int x = 0; x < Layout::width; ++x)
            if (! meter.contains (x, y))
            {
                ++compared;

                if (! near (window.getPixelAt (x, y), offScreen.getPixelAt (x, y).getARGB(), 8))
                    ++differing;
            }

    EXPECT_LT (differing, compared / 100) << "pixels that differ";

    editor.reset();
    test::pumpMessages();
}

// The host releases the plug-in on its own thread, which is not the plug-in's
// message thread once the editor has closed: JUCE then shuts down there, and
// nothing the plug-in started may still run (a timer destroyed while running
// off the message thread is an assertion of JUCE's).
TEST_F (ProductWindow, TheLastReleaseAfterTheEditorClosedFindsNothingOfThePlugInsRunning)
{
    auto host = loadTheBundle();
    ASSERT_NE (host, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    ASSERT_NO_FATAL_FAILURE (openTheEditorWindow (host->getInstance(), editor));
    editor.reset();
    test::pumpMessages();

    test::JuceAssertionTrap trap;
    host.reset();
    const auto fired = trap.takeFired();
    EXPECT_TRUE (fired.isEmpty()) << "step: release the plug-in: JUCE asserted at " << fired.joinIntoString (", ");
}

/** In the face's preset menu, open at the area given, picks the preset of the
    given row of its first category, "Drums" (0 "Drum Bus Glue", 1 "Room
    Smash", of four). */
void pickFromTheOpenPresetMenu (juce::Rectangle<int> menu, int row)
{
    std::optional<juce::Rectangle<int>> category;
    const auto withMenu = test::xpointer::getTopLevelWindows();
    test::xpointer::moveTo (menu.getPosition() + juce::Point<int> (40, 15));
    pumpFor (400);
    test::xpointer::click (menu.getPosition() + juce::Point<int> (42, 15));
    ASSERT_TRUE (pumpUntil ([&] { return (category = test::xpointer::findNewWindow (withMenu)).has_value(); }))
        << "step: open the first category: a sub-menu window";

    // The rows' middles lie evenly between the first's and the last's, each
    // as far from its edge of the menu.
    const auto y = 15 + row * (category->getHeight() - 30) / 3;
    test::xpointer::moveTo (category->getPosition() + juce::Point<int> (40, y));

    // A menu takes no click in its first quarter of a second.
    pumpFor (400);
    test::xpointer::click (category->getPosition() + juce::Point<int> (42, y));
}

/** Opens the face's preset menu with the X pointer and picks the preset of
    the given row of its first category. */
void pickPresetOfTheFirstCategory (juce::AudioProcessorEditor& editor, int row)
{
    const auto windows = test::xpointer::getTopLevelWindows();
    test::xpointer::click (editor.localPointToGlobal (juce::Point<int> (296 + 130, 12 + 14)));

    std::optional<juce::Rectangle<int>> menu;
    ASSERT_TRUE (pumpUntil ([&] { return (menu = test::xpointer::findNewWindow (windows)).has_value(); }))
        << "step: open the preset menu with the pointer: a menu window";

    pickFromTheOpenPresetMenu (*menu, row);
}

void pickTheFirstPreset (juce::AudioProcessorEditor& editor)
{
    pickPresetOfTheFirstCategory (editor, 0);
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (64) == name)
            return p;

    return nullptr;
}

/** Collects what the host hears of "Drum Bus Glue" and checks it: Input 2.0,
    Release 200, Mix 0.5, each told once inside a gesture on the host's
    message thread; Output stays at 0.0 and is not told. */
void expectTheHostToldOfDrumBusGlue (juce::AudioProcessor& plugin, test::HostEar& ear)
{
    struct Expected
    {
        const char* name;
        juce::String text;
    };

    SCOPED_TRACE ("step: the host hears of the preset");
    const Expected changed[] = { { "Input", "2.0" }, { "Release", "200.0" }, { "Mix", "50.0" } };
    std::vector<test::HostEar::Call> calls;

    pumpUntil ([&]
               {
                   for (auto& c : ear.taken())
                       calls.push_back (c);

                   return calls.size() >= 9;
               });

    // A little longer: nothing more may come.
    pumpFor (200);

    for (auto& c : ear.taken())
        calls.push_back (c);

    int told = 0;

    for (const auto& x : changed)
    {
        SCOPED_TRACE (x.name);
        auto* p = parameterNamed (plugin, x.name);
        ASSERT_NE (p, nullptr);
        const auto mine = test::HostEar::of (calls, p->getParameterIndex());
        told += (int) mine.size();

        ASSERT_EQ (mine.size(), 3u);
        EXPECT_EQ (mine[0].what, "begin");
        EXPECT_EQ (mine[1].what, "change");
        EXPECT_EQ (mine[2].what, "end");
        EXPECT_EQ (p->getText (mine[1].value, 64), x.text);
        EXPECT_EQ (p->getCurrentValueAsText(), x.text);

        for (const auto& c : mine)
            EXPECT_TRUE (c.onMessageThread) << c.what;
    }

    EXPECT_EQ (told, (int) calls.size()) << "only the changed parameters are told";
}

/** Picks "Drum Bus Glue" in the face of the open editor and checks what the
    host hears of it from then on. */
void pickTheFirstPresetAndHearIt (juce::AudioProcessor& plugin, test::HostEar& ear, juce::AudioProcessorEditor& editor)
{
    ear.taken();
    ASSERT_NO_FATAL_FAILURE (pickTheFirstPreset (editor));
    expectTheHostToldOfDrumBusGlue (plugin, ear);
}

TEST_F (ProductWindow, APresetPickedFromTheFacesMenuReachesTheHostAsEditsOnItsMessageThread)
{
    if (! test::xpointer::isAvailable())
        GTEST_SKIP() << "the display has no test extension to move the pointer";

    auto host = loadTheBundle();
    ASSERT_NE (host, nullptr);
    auto& plugin = host->getInstance();

    test::HostEar ear;
    plugin.addListener (&ear);

    {
        // The audio runs as in a host: the load goes through the loading thread.
        const AudioThread audio (plugin);

        std::unique_ptr<juce::AudioProcessorEditor> editor;
        ASSERT_NO_FATAL_FAILURE (openTheEditorWindow (plugin, editor));
        ASSERT_NO_FATAL_FAILURE (pickTheFirstPresetAndHearIt (plugin, ear, *editor));

        editor.reset();
        test::pumpMessages();
    }

    plugin.removeListener (&ear);
}

// Two instances' editors open at once, as a host shows two plug-in windows,
// both driven through the host's one run loop: the one left open when the
// other closes still paints and takes the mouse, its menu opens and a preset
// picked there reaches the host.
TEST_F (ProductWindow, OfTwoEditorWindowsTheOneLeftOpenStillOpensItsMenuWhenTheOtherCloses)
{
    if (! test::xpointer::isAvailable())
        GTEST_SKIP() << "the display has no test extension to move the pointer";

    auto closing = loadTheBundle();
    auto staying = loadTheBundle();
    ASSERT_TRUE (closing != nullptr && staying != nullptr);
    auto& plugin = staying->getInstance();

    test::HostEar ear;
    plugin.addListener (&ear);

    std::unique_ptr<juce::AudioProcessorEditor> closed, open;
    ASSERT_NO_FATAL_FAILURE (openTheEditorWindow (closing->getInstance(), closed));
    ASSERT_NO_FATAL_FAILURE (openTheEditorWindow (plugin, open));
    closed.reset();
    test::pumpMessages();
    ASSERT_NO_FATAL_FAILURE (pickTheFirstPresetAndHearIt (plugin, ear, *open));

    open.reset();
    test::pumpMessages();
    plugin.removeListener (&ear);
}

/** Two instances, the audio running in both as in a host, and a face of each
    opened: a window of its own at a place, or embedded into a host's window. */
struct TwoOpenFaces
{
    void open (int i, juce::Point<int> topLeft, void* hostWindow = nullptr)
    {
        ASSERT_NE (hosts[i], nullptr) << "step: load instance " << i;
        auto& plugin = hosts[i]->getInstance();
        audio[i].emplace (plugin);
        editors[i].reset (plugin.createEditorIfNeeded());
        ASSERT_NE (editors[i], nullptr) << "step: create editor " << i;

        if (hostWindow == nullptr)
            editors[i]->setTopLeftPosition (topLeft);

        editors[i]->addToDesktop (0, hostWindow);
        editors[i]->setVisible (true);
        ASSERT_TRUE (pumpUntil ([&] { return showsTheFace (windowImage (*editors[i])); }))
            << "step: show face " << i << " in its window";
    }

    juce::String input (int i) const
    {
        return parameterNamed (hosts[i]->getInstance(), "Input")->getCurrentValueAsText();
    }

    /** Waits for the face's pick to land, then compares both instances with
        what each should hold. */
    void expectInputs (int face, const juce::String (&expected)[2]) const
    {
        pumpUntil ([&] { return input (face) == expected[face]; });
        pumpFor (200);
        EXPECT_EQ (input (face), expected[face]) << "the face the pick came from";
        EXPECT_EQ (input (1 - face), expected[1 - face]) << "the other face";
    }

    void close()
    {
        for (auto& e : editors)
            e.reset();

        test::pumpMessages();
    }

    ~TwoOpenFaces() { close(); }

    std::unique_ptr<host::HeadlessHost> hosts[2] = { loadTheBundle(), loadTheBundle() };
    std::optional<AudioThread> audio[2];
    std::unique_ptr<juce::AudioProcessorEditor> editors[2];

    // The Input of the rows of the first category: "Drum Bus Glue", "Room Smash".
    static constexpr const char* inputOfRow[] = { "2.0", "9.0" };
};

// Two instances' faces open one above the other, the audio running in both, and
// presets picked through each face's own menu in turn: each pick loads into
// the instance whose face it came from, and the other keeps what it has.
TEST_F (ProductWindow, OfTwoOpenFacesEachPickLoadsIntoTheInstanceWhoseMenuItCameFrom)
{
    if (! test::xpointer::isAvailable())
        GTEST_SKIP() << "the display has no test extension to move the pointer";

    TwoOpenFaces two;

    for (int i = 0; i < 2; ++i)
        ASSERT_NO_FATAL_FAILURE (two.open (i, { 20, 20 + i * (Layout::height + 60) }));

    juce::String expected[] = { two.input (0), two.input (1) };

    // A, B, A, B, ... each face picking the preset the other holds; from the
    // seventh on, the other face's menu is opened and left open first.
    for (int pick = 0; pick < 12; ++pick)
    {
        const int face = pick % 2, row = (pick / 2 + face) % 2;
        SCOPED_TRACE ("pick " + std::to_string (pick) + " in face " + std::to_string (face) + ", row " + std::to_string (row));

        if (pick >= 6)
        {
            const auto windows = test::xpointer::getTopLevelWindows();
            test::xpointer::click (two.editors[1 - face]->localPointToGlobal (juce::Point<int> (296 + 130, 12 + 14)));
            ASSERT_TRUE (pumpUntil ([&] { return test::xpointer::findNewWindow (windows).has_value(); }))
                << "step: open the other face's menu";
            pumpFor (300);
        }

        ASSERT_NO_FATAL_FAILURE (pickPresetOfTheFirstCategory (*two.editors[face], row));
        expected[face] = TwoOpenFaces::inputOfRow[row];
        two.expectInputs (face, expected);
    }
}

// Two faces embedded into windows of the host's own, apart, as a host shows
// two plug-in views: each reckons its own place on the screen, places its
// menu below its own box and loads what is picked there, whatever the other
// face did last. The other face's window changes (the host or the plug-in
// resizes it) while the pointer rests on the box about to be clicked, so that
// no crossing of the pointer comes between.
TEST_F (ProductWindow, OfTwoEmbeddedFacesEachMenuOpensBelowItsOwnBoxAndLoadsIntoItsOwnInstance)
{
    if (! test::xpointer::isAvailable())
        GTEST_SKIP() << "the display has no test extension to move the pointer";

    void* hostWindows[2] = {};
    TwoOpenFaces two;

    for (int i = 0; i < 2; ++i)
    {
        hostWindows[i] = test::xpointer::createHostWindow ({ 20 + i * 300, 20 + i * (Layout::height + 60),
                                                             Layout::width + 1, Layout::height });
        ASSERT_NO_FATAL_FAILURE (two.open (i, {}, hostWindows[i]));
    }

    juce::String expected[] = { two.input (0), two.input (1) };
    const juce::Point<int> box (296 + 130, 12 + 14), belowTheBox (296, 12 + 28);

    for (int pick = 0; pick < 4; ++pick)
    {
        const int face = (pick + 1) % 2, other = 1 - face, row = (pick / 2 + face) % 2;
        SCOPED_TRACE ("pick " + std::to_string (pick) + " in face " + std::to_string (face) + ", row " + std::to_string (row));

        // Where the server has the box, not where either plug-in reckons it.
        const auto at = test::xpointer::getScreenPosition (hostWindows[face]);
        test::xpointer::moveTo (at + box);
        pumpFor (200);

        const auto width = Layout::width + (pick / 2 == 0 ? 1 : 0);
        two.editors[other]->setSize (width, Layout::height);
        ASSERT_TRUE (pumpUntil ([&] { return two.editors[other]->getPeer()->getBounds().getWidth() == width; }))
            << "step: resize the other face";

        // What the face's menu and JUCE's judging of the pointer over its
        // components are measured from, once the server told both faces.
        pumpUntil ([&]
                   {
                       return two.editors[face]->getScreenPosition() == at
                           && two.editors[other]->getScreenPosition() == test::xpointer::getScreenPosition (hostWindows[other]);
                   });
        EXPECT_EQ (two.editors[face]->getScreenPosition().toString(), at.toString()) << "where the face reckons it is";
        EXPECT_EQ (two.editors[other]->getScreenPosition().toString(),
                   test::xpointer::getScreenPosition (hostWindows[other]).toString())
            << "where the other face reckons it is";

        const auto windows = test::xpointer::getTopLevelWindows();
        test::xpointer::clickWhereThePointerIs();
        std::optional<juce::Rectangle<int>> menu;
        ASSERT_TRUE (pumpUntil ([&] { return (menu = test::xpointer::findNewWindow (windows)).has_value(); }))
            << "step: open the preset menu";
        EXPECT_EQ (menu->getPosition().toString(), (at + belowTheBox).toString()) << "where the menu opened";
        ASSERT_NO_FATAL_FAILURE (pickFromTheOpenPresetMenu (*menu, row));

        expected[face] = TwoOpenFaces::inputOfRow[row];
        two.expectInputs (face, expected);
        pumpUntil ([&] { return test::xpointer::getTopLevelWindows().size() == windows.size(); });
    }

    two.close();

    for (auto* w : hostWindows)
        test::xpointer::destroyHostWindow (w);
}

// A face embedded into a host's window that the host or its window manager
// moves while the pointer rests on the face, as when a session opens with the
// editor open and its window is placed under the pointer: the face hears of
// neither, yet the first click on its box opens the menu below the box, where
// the pick loads.
TEST_F (ProductWindow, AnEmbeddedFaceMovedUnderTheRestingPointerOpensItsMenuBelowItsBoxAtTheFirstClick)
{
    if (! test::xpointer::isAvailable())
        GTEST_SKIP() << "the display has no test extension to move the pointer";

    auto host = loadTheBundle();
    ASSERT_NE (host, nullptr);
    auto& plugin = host->getInstance();
    const AudioThread audio (plugin);

    const juce::Point<int> placed (40, 40), moved (100, 80);
    auto* hostWindow = test::xpointer::createHostWindow ({ placed.x, placed.y, Layout::width, Layout::height });
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0, hostWindow);
    editor->setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return showsTheFace (windowImage (*editor)); })) << "step: show the face";

    // The pointer comes onto the face where its box will be once the window
    // has moved, and stays there while it moves.
    const juce::Point<int> box (296 + 130, 12 + 14), belowTheBox (296, 12 + 28);
    test::xpointer::moveTo (moved + box);
    pumpFor (200);
    test::xpointer::moveHostWindow (hostWindow, moved);
    pumpUntil ([&] { return test::xpointer::getScreenPosition (hostWindow) == moved; });
    ASSERT_EQ (test::xpointer::getScreenPosition (hostWindow).toString(), moved.toString()) << "step: move the host's window";

    const auto windows = test::xpointer::getTopLevelWindows();
    test::xpointer::clickWhereThePointerIs();
    std::optional<juce::Rectangle<int>> menu;
    ASSERT_TRUE (pumpUntil ([&] { return (menu = test::xpointer::findNewWindow (windows)).has_value(); }))
        << "step: open the preset menu";
    EXPECT_EQ (menu->getPosition().toString(), (moved + belowTheBox).toString()) << "where the menu opened";

    ASSERT_NO_FATAL_FAILURE (pickFromTheOpenPresetMenu (*menu, 0));
    const auto input = [&] { return parameterNamed (plugin, "Input")->getCurrentValueAsText(); };
    pumpUntil ([&] { return input() == TwoOpenFaces::inputOfRow[0]; });
    EXPECT_EQ (input(), TwoOpenFaces::inputOfRow[0]) << "the pick loaded";

    editor.reset();
    test::pumpMessages();
    test::xpointer::destroyHostWindow (hostWindow);
}

// A session reopened while the host does not process (transport stopped, the
// track not monitored): the face still loads what the user picks.
TEST_F (ProductWindow, AfterARestoreAPresetPickedWhileTheHostProcessesNothingMovesTheKnobsAndReachesTheHost)
{
    if (! test::xpointer::isAvailable())
        GTEST_SKIP() << "the display has no test extension to move the pointer";

    juce::MemoryBlock saved;

    {
        auto first = loadTheBundle();
        ASSERT_NE (first, nullptr);
        juce::AudioBuffer<float> silence (2, 44100), out;
        silence.clear();
        first->render (silence, out);
        saved = first->saveState();
    }

    test::HostEar ear;
    auto host = loadTheBundle();
    ASSERT_NE (host, nullptr);
    auto& plugin = host->getInstance();
    host->restoreState (saved);
    plugin.addListener (&ear);

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    ASSERT_NO_FATAL_FAILURE (openTheEditorWindow (plugin, editor));
    const auto before = windowImage (*editor);
    const auto windowsBefore = test::xpointer::getTopLevelWindows();
    ASSERT_NO_FATAL_FAILURE (pickTheFirstPresetAndHearIt (plugin, ear, *editor));

    // A menu still closing over the face would show in its snapshot.
    ASSERT_TRUE (pumpUntil ([&] { return test::xpointer::getTopLevelWindows() == windowsBefore; }))
        << "step: the menus close";

    // Input, Release and Mix turn; Output stays. What the menus covered
    // (Output's knob among it) the plug-in draws again by itself.
    auto pixelsChanged = [&before] (const juce::Image& after, int knob)
    {
        const juce::Rectangle<int> area (Layout::knobX[knob], Layout::knobY, Layout::knobSize, Layout::knobSize);
        int n = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (! near (after.getPixelAt (x, y), before.getPixelAt (x, y).getARGB(), 8))
                    ++n;

        return n;
    };

    juce::Image after;
    pumpUntil ([&]
               {
                   after = windowImage (*editor);
                   return pixelsChanged (after, 0) > 20 && pixelsChanged (after, 1) > 20 && pixelsChanged (after, 2) > 20
                       && pixelsChanged (after, 3) < 20;
               });

    const char* turning[] = { "Input", "Release", "Mix" };

    for (int knob = 0; knob < 3; ++knob)
        EXPECT_GT (pixelsChanged (after, knob), 20) << "step: the knobs turn: " << turning[knob] << " did not move";

    EXPECT_LT (pixelsChanged (after, 3), 20) << "step: the knobs turn: the Output knob moved";

    editor.reset();
    test::pumpMessages();
    plugin.removeListener (&ear);
}

} // namespace
