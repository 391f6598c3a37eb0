// A control the plug-in's state saves that is no host parameter (the
// product's Drive and SC HPF on its settings page; a knob, button,
// combo box or label of a plain face) changes what the host
// saves with its session without any parameter edit: the user's edit of one
// on the face, and the user's load of a preset, tell the host its state
// changed (a VST3 host marks its session as changed), once per edit. A host
// parameter's edit reaches the host as the parameter's; the host's own
// restore, the start-up and a compile tell it nothing.
#include "plugin/UserPresetFiles.h"
#include "scripting/api/ComplexDataScriptComponent.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/plugin/product/OpenProductEditor.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"
#include "widgets/QxComboBox.h"
#include "widgets/QxSlider.h"
#include "widgets/QxToggleButton.h"

#include <atomic>
#include <future>
#include <thread>

// Named: the unity build puts this file beside others with helpers of the same names.
namespace taiv::test::savedStateChange
{
namespace
{
using Content = ScriptingApi::Content;

/** The host's ear for what JUCE's VST3 wrapper turns into its session's
    "changed" mark: each call that says the state beside the parameters
    changed. */
struct HostSession : public juce::AudioProcessorListener
{
    explicit HostSession (FrontendProcessor& p) : plugin (p) { plugin.addListener (this); }
    ~HostSession() override { plugin.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++marked;
    }

    /** How often it was told, once what waits for the plug-in's tick is told. */
    int timesMarked()
    {
        plugin.tellTheHostOfAStateChangeWaiting();
        return marked.load();
    }

    FrontendProcessor& plugin;
    std::atomic<int> marked { 0 };
};

/** Drags a knob of the live face by that many pixels, press, move and
    release: down, or up from its lowest. */
void drag (juce::Slider& knob, float pixels)
{
    if (knob.getValue() <= knob.getMinimum())
        pixels = -pixels;

    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    const auto end = centre + juce::Point<float> (0.0f, pixels);

    knob.mouseDown (mouseEventAt (knob, centre));
    knob.mouseDrag (mouseEventAt (knob, end, leftButton, centre));
    knob.mouseUp (mouseEventAt (knob, end, leftButton, centre));
}

//==============================================================================
TEST (AUsersChangeOfTheSavedState, OfTheProductsDriveOrHighPassMarksTheSessionOncePerEditAndOfAHostParameterNot)
{
    struct Case
    {
        const char* control;
        bool marks;
    };

    // Input and Mix are host parameters; the settings page's are not.
    for (const auto& c : { Case { "Drive", true }, Case { "SidechainHPF", true }, Case { "Mix", false }, Case { "Input", false } })
    {
        SCOPED_TRACE (c.control);
        OpenProductEditor e;
        HostSession host (*e.processor);
        e.settle();
        ASSERT_EQ (host.timesMarked(), 0) << "the start-up and its compile";

        auto* face = e.control (c.control);
        ASSERT_NE (face, nullptr);
        auto& saved = *e.getInterface()->getScriptingContent()->getComponentWithName (c.control);

        for (int edit = 1; edit <= 2; ++edit)
        {
            const auto before = saved.getValue();

            auto* knob = dynamic_cast<QxSlider*> (face);
            ASSERT_NE (knob, nullptr);
            drag (*knob, 40.0f);
            ASSERT_NE (saved.getValue(), before) << "the edit reached the control";
            e.settle();
            EXPECT_EQ (host.timesMarked(), c.marks ? edit : 0) << "after edit " << edit;
        }
    }
}

//==============================================================================
/** A face of one control of each kind the user edits, each a control the
    state saves but "Param" (a host parameter) and "Unsaved" (not saved). */
FacePlugin::Callbacks everyKindOfControl()
{
    return { { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                            "const var Stored = Content.addKnob(\"Stored\", 0, 0);\n"
                            "Stored.set(\"saveInPreset\", true);\n"
                            "inline function onStored(c, v) { Globals.stored = v; }\n"
                            "Stored.setControlCallback(onStored);\n"
                            "const var Param = Content.addKnob(\"Param\", 150, 0);\n"
                            "Param.set(\"isPluginParameter\", true);\n"
                            "inline function onParam(c, v) { Globals.param = v; }\n"
                            "Param.setControlCallback(onParam);\n"
                            "const var Unsaved = Content.addKnob(\"Unsaved\", 300, 0);\n"
                            "Unsaved.set(\"saveInPreset\", false);\n"
                            "const var Toggle = Content.addButton(\"Toggle\", 450, 0);\n"
                            "Toggle.set(\"saveInPreset\", true);\n"
                            "const var Choice = Content.addComboBox(\"Choice\", 0, 60);\n"
                            "Choice.set(\"items\", \"A\\nB\\nC\");\n"
                            "Choice.set(\"saveInPreset\", true);\n"
                            "const var Name = Content.addLabel(\"Name\", 150, 60);\n"
                            "Name.set(\"saveInPreset\", true);\n"
                            "const var Steps = Content.addSliderPack(\"Steps\", 0, 120);\n"
                            "Steps.set(\"width\", 160); Steps.set(\"height\", 100);\n"
                            "Steps.set(\"saveInPreset\", true);\n" },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" } };
}

/** Whether the host never played yet (every script task runs where it is
    asked) or played once (a control's callback runs on the road). */
enum class Host
{
    neverPlayed,
    playedOnce
};

constexpr Host hostStates[] = { Host::neverPlayed, Host::playedOnce };

const char* nameOf (Host h)
{
    return h == Host::neverPlayed ? "the host never played" : "the host played once";
}

/** The plug-in with its face shown, the host's ear on it from its start-up on. */
struct Session
{
    explicit Session (Host h)
    {
        p.showFace();
        host = std::make_unique<HostSession> (*p.plugin);

        if (h == Host::playedOnce)
            p.playOnce();

        p.settle();
    }

    ~Session() { host.reset(); }

    FacePlugin p { everyKindOfControl() };
    std::unique_ptr<HostSession> host;
};

TEST (AUsersChangeOfTheSavedState, OfAnyKindOfControlOnAFaceMarksTheSessionUnlessTheHostHoldsItsParameter)
{
    struct Case
    {
        const char* control;
        std::function<void (FacePlugin&)> edit;
        bool marks;
    };

    const Case cases[] = {
        { "Stored", [] (FacePlugin& p) { drag (p.faceComponent<juce::Slider> ("Stored"), 40.0f); }, true },
        { "Toggle", [] (FacePlugin& p) { p.faceComponent<QxToggleButton> ("Toggle").setToggleState (true, juce::sendNotificationSync); }, true },
        { "Choice", [] (FacePlugin& p) { p.faceComponent<QxComboBox> ("Choice").selectItem (2, juce::sendNotificationSync); }, true },
        { "Name", [] (FacePlugin& p) { p.faceComponent<juce::Label> ("Name").setText ("typed", juce::sendNotificationSync); }, true },
        // Bar 3 of 16 on a pack 160 wide, halfway down.
        // A pack's edit reaches its control through the data's timer, which
        // tells a restore's or a script's set from the user's no longer:
        // it marks nothing, nor do its start-up values.
        { "Steps", [] (FacePlugin& p) { FacePlugin::clickAt (p.faceComponent<juce::Component> ("Steps"), { 35.0f, 50.0f }); }, false },
        { "Param", [] (FacePlugin& p) { drag (p.faceComponent<juce::Slider> ("Param"), 40.0f); }, false },
        { "Unsaved", [] (FacePlugin& p) { drag (p.faceComponent<juce::Slider> ("Unsaved"), 40.0f); }, false },
    };

    for (const auto host : hostStates)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.control) + ", " + nameOf (host));
            Session s (host);
            ASSERT_EQ (s.host->timesMarked(), 0) << "the start-up and its compile";

            const auto before = s.p.content().getComponentWithName (c.control)->getValue().toString()
                                + s.p.component<Content::ScriptSliderPack> ("Steps").getShownPack()->getAsString();
            c.edit (s.p);
            s.p.settle();

            const auto after = s.p.content().getComponentWithName (c.control)->getValue().toString()
                               + s.p.component<Content::ScriptSliderPack> ("Steps").getShownPack()->getAsString();
            ASSERT_NE (after, before) << "the edit reached the control";
            EXPECT_EQ (s.host->timesMarked(), c.marks ? 1 : 0);
        }
    }
}

TEST (AUsersChangeOfTheSavedState, AKnobsReleaseMarksNothingOfItsOwn)
{
    // The release closes the drag's undo step and is no edit of its own,
    // though the plug-in's tick told the host of the moves before it.
    struct Case
    {
        const char* name;
        std::vector<float> moves; // pixels from the press, a tick after each
        int marks;
    };

    const Case cases[] = {
        { "a press and release", {}, 0 },
        { "a drag of one move, a tick before the release", { 20.0f }, 1 },
        { "a drag of two moves, a tick after each", { 20.0f, 40.0f }, 2 },
        { "a drag to the lowest and past it, a tick after each", { 400.0f, 420.0f }, 1 },
    };

    for (const auto host : hostStates)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + ", " + nameOf (host));
            Session s (host);
            ASSERT_EQ (s.host->timesMarked(), 0) << "the start-up and its compile";

            auto& knob = s.p.faceComponent<juce::Slider> ("Stored");
            knob.setValue (0.5, juce::sendNotificationSync);
            s.p.settle();
            const auto before = s.host->timesMarked();
            ASSERT_EQ (before, 1) << "the set before the drag";

            const auto centre = knob.getLocalBounds().getCentre().toFloat();
            auto end = centre;
            knob.mouseDown (mouseEventAt (knob, centre));

            for (const auto pixels : c.moves)
            {
                end = centre + juce::Point<float> (0.0f, pixels);
                knob.mouseDrag (mouseEventAt (knob, end, leftButton, centre));
                s.p.settle();
                s.host->timesMarked();
            }

            knob.mouseUp (mouseEventAt (knob, end, leftButton, centre));
            s.p.settle();

            EXPECT_EQ (c.moves.empty(), knob.getValue() == 0.5) << "the drag moved the knob";
            EXPECT_NEAR ((double) s.p.content().getComponentWithName ("Stored")->getValue(), knob.getValue(), FacePlugin::knobTolerance);
            EXPECT_EQ (s.host->timesMarked() - before, c.marks);
        }
    }
}

TEST (AUsersChangeOfTheSavedState, AKnobsReleaseAfterTheScriptOrTheHostSetItsKnobMidDragMarksNothingAndRunsNoCallback)
{
    // While the user holds the knob after a move, the script sets it (no
    // callback asked) or the host hands a value over, and the face shows
    // that value: the release sets nothing, as after its own move. Set, the
    // shown value would be the user's edit: its callback run, the session
    // marked for a value the user never chose.
    struct Case
    {
        const char* control;
        const char* global;
        double overtaken;
        std::function<void (FacePlugin&, const char*, double)> overtake;
    };

    const auto scriptsSet = [] (FacePlugin& p, const char* control, double v)
    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        p.content().getComponentWithName (control)->setValue (v);
    };
    const auto hostsValue = [] (FacePlugin& p, const char* control, double v) { scriptedParameterNamed (p, control).setValue ((float) v); };

    // The knob is at 0.5 as the drag begins.
    const Case cases[] = {
        { "Stored", "stored", 0.2, scriptsSet },
        { "Stored", "stored", 0.5, scriptsSet },
        { "Param", "param", 0.2, hostsValue },
        { "Param", "param", 0.5, hostsValue },
    };

    for (const auto host : hostStates)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.control) + " set to " + juce::String (c.overtaken) + ", " + nameOf (host));
            Session s (host);
            auto& knob = s.p.faceComponent<QxSlider> (c.control);
            knob.setUseUndoManagerForEvents (true);
            knob.setValue (0.5, juce::sendNotificationSync);
            s.p.settle();

            const auto centre = knob.getLocalBounds().getCentre().toFloat();
            const auto end = centre + juce::Point<float> (0.0f, 20.0f);
            knob.mouseDown (mouseEventAt (knob, centre));
            knob.mouseDrag (mouseEventAt (knob, end, leftButton, centre));
            s.p.settle();
            ASSERT_NE (knob.getValue(), 0.5) << "the move";

            c.overtake (s.p, c.control, c.overtaken);

            {
                const Watchdog watchdog ("the face showing the value set mid-drag", 120);

                while (std::abs (knob.getValue() - c.overtaken) > FacePlugin::knobTolerance)
                    pumpFor (1);
            }

            s.p.settle();
            const auto marks = s.host->timesMarked();

            {
                const LockHelpers::ScopedLockByType sl (s.p.plugin.get(), LockHelpers::Type::ScriptLock);
                s.p.plugin->getGlobalVariableObject()->setProperty (c.global, -1.0);
            }

            knob.mouseUp (mouseEventAt (knob, end, leftButton, centre));
            s.p.settle();

            EXPECT_NEAR ((double) s.p.content().getComponentWithName (c.control)->getValue(), c.overtaken, FacePlugin::knobTolerance);
            EXPECT_EQ ((double) scriptGlobal (s.p, c.global), -1.0) << "a callback of the release";
            EXPECT_EQ (s.host->timesMarked(), marks) << "the release";

            // The drag's one undo step still goes back to where it began.
            s.p.plugin->getControlUndoManager()->undo();
            s.p.settle();
            EXPECT_NEAR ((double) s.p.content().getComponentWithName (c.control)->getValue(), 0.5, FacePlugin::knobTolerance) << "the undo";
        }
    }
}

TEST (AUsersChangeOfTheSavedState, KeptForAHostsRestoreOnItsWayMarksTheSession)
{
    Session s (Host::playedOnce);
    auto state = s.p.state();
    FacePlugin::faceValues (state).getChildWithProperty ("id", "Stored").setProperty ("value", 0.9, nullptr);

    // The host's restore waits in the road's queue behind a busy task: the
    // drag meanwhile is kept, and set after the restore.
    std::future<void> restored;

    {
        BusyRoad busy (s.p);
        restored = std::async (std::launch::async, [&] { s.p.restore (state); });

        {
            const Watchdog watchdog ("the wait for the restore to be on its way", 60);

            while (! s.p.script().keepsControlValuesSetHere())
                std::this_thread::yield();
        }

        drag (s.p.faceComponent<juce::Slider> ("Stored"), 40.0f);
    }

    restored.wait();
    s.p.settle();

    const auto dragged = (double) s.p.faceComponent<juce::Slider> ("Stored").getValue();
    EXPECT_NEAR ((double) s.p.content().getComponentWithName ("Stored")->getValue(), dragged, FacePlugin::knobTolerance) << "the drag holds";
    EXPECT_NE (dragged, 0.9);
    EXPECT_EQ (s.host->timesMarked(), 1);
}

TEST (AUsersChangeOfTheSavedState, KeptForAHostsRestoreOnItsWayAKnobsReleaseMarksNothingOfItsOwn)
{
    Session s (Host::playedOnce);
    auto state = s.p.state();
    FacePlugin::faceValues (state).getChildWithProperty ("id", "Stored").setProperty ("value", 0.9, nullptr);
    std::future<void> restored;
    auto& knob = s.p.faceComponent<juce::Slider> ("Stored");
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    const auto end = centre + juce::Point<float> (0.0f, knob.getValue() <= knob.getMinimum() ? -40.0f : 40.0f);

    {
        BusyRoad busy (s.p);
        restored = std::async (std::launch::async, [&] { s.p.restore (state); });

        {
            const Watchdog watchdog ("the wait for the restore to be on its way", 60);

            while (! s.p.script().keepsControlValuesSetHere())
                std::this_thread::yield();
        }

        // The move is kept, and told at the plug-in's tick; the release tells nothing more.
        knob.mouseDown (mouseEventAt (knob, centre));
        knob.mouseDrag (mouseEventAt (knob, end, leftButton, centre));
        EXPECT_EQ (s.host->timesMarked(), 1) << "the move";
        knob.mouseUp (mouseEventAt (knob, end, leftButton, centre));
    }

    restored.wait();
    s.p.settle();

    const auto dragged = (double) knob.getValue();
    EXPECT_NEAR ((double) s.p.content().getComponentWithName ("Stored")->getValue(), dragged, FacePlugin::knobTolerance) << "the drag holds";
    EXPECT_NE (dragged, 0.9);
    EXPECT_EQ (s.host->timesMarked(), 1) << "the release";
}

//==============================================================================
TEST (AUsersChangeOfTheSavedState, AHostsRestoreAndACompileLeaveTheSessionUnmarked)
{
    for (const auto host : hostStates)
    {
        SCOPED_TRACE (nameOf (host));
        Session s (host);

        // The host's state with every saved control elsewhere.
        auto state = s.p.state();
        auto values = FacePlugin::faceValues (state);
        values.getChildWithProperty ("id", "Stored").setProperty ("value", 0.9, nullptr);
        values.getChildWithProperty ("id", "Toggle").setProperty ("value", 1.0, nullptr);
        values.getChildWithProperty ("id", "Name").setProperty ("value", "restored", nullptr);

        s.p.restore (state);
        s.p.settle();
        EXPECT_NEAR ((double) s.p.content().getComponentWithName ("Stored")->getValue(), 0.9, FacePlugin::knobTolerance) << "restored";
        EXPECT_EQ (s.p.content().getComponentWithName ("Name")->getValue().toString(), "restored");
        EXPECT_EQ (s.host->timesMarked(), 0) << "the host's restore";

        std::promise<void> compiled;
        s.p.script().compileScript ([&compiled] (const JavascriptProcessor::SnippetResult&) { compiled.set_value(); });

        {
            auto done = compiled.get_future();
            const Watchdog watchdog ("the wait for the compile", 60);

            while (done.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready)
                taiv::test::pumpMessages();
        }

        s.p.settle();
        EXPECT_NEAR ((double) s.p.content().getComponentWithName ("Stored")->getValue(), 0.9, FacePlugin::knobTolerance) << "kept by the compile";
        EXPECT_EQ (s.host->timesMarked(), 0) << "the compile";
    }
}

/** A set of Stored from a thread of its own, once, as the compile that runs
    at once on the message thread restores a value of the content: kept for
    the compile, and set with its callback as the compile ends, there. */
namespace setDuringACompile
{
std::atomic<FacePlugin*> plugin { nullptr };
std::atomic<int> setsMade { 0 };

void fromAnotherThread (int, float)
{
    auto* p = plugin.load();

    if (p == nullptr || ! juce::MessageManager::getInstance()->isThisTheMessageThread() || setsMade.load() != 0)
        return;

    ++setsMade;
    const auto index = p->content().getComponentWithName ("Stored")->getIndexInContent();
    std::thread ([p, index] { p->script().setControlValue (index, 0.3); }).join();
}
} // namespace setDuringACompile

TEST (AUsersChangeOfTheSavedState, IsNoValueSetFromAnotherThreadDuringACompileWhichLeavesTheSessionUnmarked)
{
    Session s (Host::neverPlayed);
    ASSERT_EQ (s.host->timesMarked(), 0) << "the start-up and its compile";

    setDuringACompile::setsMade.store (0);
    setDuringACompile::plugin.store (&s.p);
    ProcessorWithScriptingContent::beforeTheComponentTakesIt.store (setDuringACompile::fromAnotherThread);
    const juce::ScopeGuard unhooked { []
    {
        ProcessorWithScriptingContent::beforeTheComponentTakesIt.store (nullptr);
        setDuringACompile::plugin.store (nullptr);
    } };

    bool compiled = false;
    s.p.script().compileScript ([&compiled] (const JavascriptProcessor::SnippetResult&) { compiled = true; });

    {
        const Watchdog watchdog ("the wait for the compile", 60);

        while (! compiled)
            taiv::test::pumpMessages();
    }

    ProcessorWithScriptingContent::beforeTheComponentTakesIt.store (nullptr);
    s.p.settle();

    ASSERT_EQ (setDuringACompile::setsMade.load(), 1) << "the compile restored a value on the message thread";
    EXPECT_NEAR ((double) s.p.content().getComponentWithName ("Stored")->getValue(), 0.3, FacePlugin::knobTolerance)
        << "the set kept for the compile holds";
    EXPECT_NEAR ((double) s.p.plugin->getGlobalVariableObject()->getProperty ("stored"), 0.3, FacePlugin::knobTolerance)
        << "its callback ran";
    EXPECT_EQ (s.host->timesMarked(), 0);
}

TEST (AUsersChangeOfTheSavedState, AUserPresetsLoadMarksTheSession)
{
    for (const auto host : hostStates)
    {
        SCOPED_TRACE (nameOf (host));
        Session s (host);

        // Differs from what the plug-in holds in "Stored" alone: no host
        // parameter tells the host of it.
        auto preset = UserPresetFiles::createPresetTree (*s.p.plugin, s.p.plugin->getRootContainer());

        for (auto content : preset)
            if (auto stored = content.getChildWithProperty ("id", "Stored"); stored.isValid())
                stored.setProperty ("value", 0.7, nullptr);

        s.p.plugin->getUserPresetHandler().loadUserPreset (preset, false);
        s.p.settle();
        s.p.waitForTheLoadingThread();
        s.p.settle();

        EXPECT_NEAR ((double) s.p.content().getComponentWithName ("Stored")->getValue(), 0.7, FacePlugin::knobTolerance) << "loaded";
        EXPECT_EQ (s.host->timesMarked(), 1);
    }
}

//==============================================================================
/** How a preset's load is asked on an audio thread: a key switch's note
    whose callback loads the preset at Globals.presetPath, or the tree asked
    there. */
struct AudioThreadLoad
{
    const char* name;
    std::function<void (FacePlugin&, const juce::ValueTree& preset)> ask;
};

TEST (AUsersChangeOfTheSavedState, IsNoLoadAskedOnAnAudioThreadWhichLeavesTheSessionUnmarked)
{
    const AudioThreadLoad loads[] = {
        { "a key switch's note", [] (FacePlugin& p, const juce::ValueTree&) { p.noteOnAudioThread (60); } },
        { "a tree asked on an audio thread", [] (FacePlugin& p, const juce::ValueTree& preset)
          {
              EXPECT_EQ (p.onAudioThread ([&] { p.plugin->getUserPresetHandler().loadUserPreset (preset, false); }), 0u)
                  << "heap calls on the audio thread";
          } },
    };

    for (const auto host : hostStates)
    {
        for (const auto& load : loads)
        {
            SCOPED_TRACE (juce::String (load.name) + ", " + nameOf (host));

            // The face whose note-on loads the preset, as a key switch does.
            auto callbacks = everyKindOfControl();
            callbacks.push_back ({ JMP::onNoteOn, "function onNoteOn()\n{\n    Engine.loadUserPreset(Globals.presetPath);\n}\n" });
            FacePlugin p (callbacks);
            p.showFace();
            HostSession session (*p.plugin);

            if (host == Host::playedOnce)
                p.playOnce();

            p.settle();

            // The preset differs from what the plug-in holds in "Stored" alone.
            auto& stored = p.component<Content::ScriptComponent> ("Stored");
            stored.setValue (0.7);
            const SavedPreset saved (p);
            const auto preset = UserPresetFiles::readPresetFile (saved.file);
            stored.setValue (0.1);
            ASSERT_EQ (session.timesMarked(), 0) << "the start-up and its compile";

            load.ask (p, preset);
            p.settle();
            p.waitForTheLoadingThread();
            p.settle();

            EXPECT_NEAR ((double) stored.getValue(), 0.7, FacePlugin::knobTolerance) << "loaded";
            EXPECT_EQ (session.timesMarked(), 0);
        }
    }
}

} // namespace
} // namespace taiv::test::savedStateChange
