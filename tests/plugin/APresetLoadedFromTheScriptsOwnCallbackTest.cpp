// A control callback loads a user preset that stores the face's module: where
// the load runs at once (no audio yet), the module's compile waits on the
// road for the callback to return; where the audio plays, the load itself
// goes to the road. Nothing is lost or run twice: the value asked last holds
// on the knob and in the script's last callback, the script compiles once
// per load, and the callback never runs on in an engine its load replaced.
#include "scripting/api/ScriptErrorReport.h"
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"

namespace taiv::test::aPresetLoadedFromTheScriptsOwnCallback
{
namespace
{
using FaceComponent = ScriptingApi::Content::ScriptComponent;

/** A face that counts its compiles in Globals.inits, with a host-parameter
    knob "Knob" whose callback keeps its value in Globals.knob, and a knob
    "Loader" (kept in presets where told) whose callback at 1 loads the user
    preset at Globals.presetPath, at 2 that one and then the one at
    Globals.secondPath, and notes the compiles it saw, the loads it ran and
    the value it was called with, as it sees it after its loads. */
FacePlugin::Callbacks loaderFace (bool loaderKeptInPresets)
{
    return { { JMP::onInit, juce::String ("Content.makeFrontInterface(600, 400);\n"
                                          "if (Globals.inits == undefined) { Globals.inits = 0; Globals.loads = 0; }\n"
                                          "Globals.inits = Globals.inits + 1;\n"
                                          "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                                          "Knob.set(\"isPluginParameter\", true);\n"
                                          "inline function onKnob(c, v) { Globals.knob = v; }\n"
                                          "Knob.setControlCallback(onKnob);\n"
                                          "const var Loader = Content.addKnob(\"Loader\", 0, 60);\n"
                                          "Loader.setRange(0, 2, 1);\n")
                                + (loaderKeptInPresets ? "" : "Loader.set(\"saveInPreset\", false);\n")
                                + "inline function onLoader(c, v)\n{\n"
                                  "    if (v < 1) return;\n"
                                  "    Engine.loadUserPreset(Globals.presetPath);\n"
                                  "    Globals.loads = Globals.loads + 1;\n"
                                  "    if (v > 1) { Engine.loadUserPreset(Globals.secondPath); Globals.loads = Globals.loads + 1; }\n"
                                  "    Globals.calledWith = v;\n"
                                  "    Globals.initsAfterLoad = Globals.inits;\n}\n"
                                  "Loader.setControlCallback(onLoader);\n" },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" } };
}

constexpr double firstPresetsKnob = 0.7, secondPresetsKnob = 0.3;

/** The face, its module stored with presets: a preset with the knob at 0.3
    at Globals.secondPath, one with it at 0.7 at Globals.presetPath (the
    loader at 0 in both), the knob then at 0.2. */
struct LoaderPlugin
{
    explicit LoaderPlugin (bool loaderKeptInPresets = false) : p (loaderFace (loaderKeptInPresets))
    {
        EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.plugin->getUserPresetHandler().addStoredModuleData ("Face", &p.script());

        knob().setValue (secondPresetsKnob);
        second.emplace (p);
        p.plugin->getGlobalVariableObject()->setProperty ("secondPath", second->file.getFullPathName());
        knob().setValue (firstPresetsKnob);
        first.emplace (p);
        knob().setValue (0.2);
    }

    FaceComponent& knob() const { return p.component<FaceComponent> ("Knob"); }

    /** The loader's callback at that value, as a callback on this thread runs it. */
    void load (double loaderValue) const
    {
        auto& loader = p.component<FaceComponent> ("Loader");
        loader.setValue (loaderValue);
        p.script().controlCallback (&loader, loaderValue);
    }

    /** Until what the road was asked ran, and what that asked in turn. */
    void untilTheRoadRanOut()
    {
        const Watchdog watchdog ("the road running out after the loads", 120);

        for (int i = 0; i < 3; ++i)
        {
            ASSERT_TRUE (p.plugin->getJavascriptThreadPool().runOnRoadAndWait ({}));
            settleTheRoad (p);
        }
    }

    FacePlugin p;
    std::optional<SavedPreset> second, first;
};

/** Who moves the knob after the callback's load returned, before the
    compile it asked ran (the road busy meanwhile). */
struct MoveBeforeTheCompile
{
    const char* name;
    double value;
    std::function<void (FacePlugin&, double)> move;
};

std::vector<MoveBeforeTheCompile> movesBeforeTheCompile()
{
    return {
        { "the host on a host thread", 0.51, [] (FacePlugin& p, double v)
          {
              std::thread ([&p, v] { knobParameterOf (p).setValue ((float) v); }).join();
          } },
        { "the host on the message thread", 0.53, [] (FacePlugin& p, double v) { knobParameterOf (p).setValue ((float) v); } },
        { "the user's drag on the face", 0.46, [] (FacePlugin& p, double v)
          {
              p.faceComponent<juce::Slider> ("Knob").setValue (v, juce::sendNotificationSync);
          } },
    };
}
} // namespace

namespace
{
/** Two loads in a row in one callback, no audio yet: each load's compile runs
    once the callback returned, the callback ran on in its own engine with
    its own value, and the second preset's values hold. */
void expectTwoLoadsInARow (bool loaderKeptInPresets)
{
    LoaderPlugin l (loaderKeptInPresets);
    const auto initsBefore = global (l.p, "inits");

    l.load (2.0);
    l.untilTheRoadRanOut();

    EXPECT_EQ (global (l.p, "initsAfterLoad"), initsBefore) << "the callback ran on in an engine its own load replaced";
    EXPECT_EQ (scriptGlobal (l.p, "calledWith").toString(), "2.0") << "the value the callback was called with, after its loads";
    EXPECT_EQ (global (l.p, "loads"), 2);
    EXPECT_EQ (global (l.p, "inits"), initsBefore + 2) << "a compile per load";
    EXPECT_TRUE (l.p.script().getLastResult().wasOk()) << l.p.script().getLastResult().getErrorMessage();
    EXPECT_NEAR (l.p.knobOnTheFace(), secondPresetsKnob, FacePlugin::knobTolerance) << "the knob";
    EXPECT_NEAR ((double) scriptGlobal (l.p, "knob"), secondPresetsKnob, FacePlugin::knobTolerance) << "the script's last callback";
    EXPECT_NEAR (knobParameterOf (l.p).getValue(), secondPresetsKnob, FacePlugin::knobTolerance) << "the host's parameter";
}
} // namespace

TEST (APresetLoadedFromTheScriptsOwnCallback, TwiceInARowCompilesOncePerLoadAndTheSecondHolds)
{
    expectTwoLoadsInARow (false);
}

// The same where the loader's own value is kept in the presets: each load
// sets it at once, and asks for the loader's callback inside the one that
// loads; that one runs after it, and the outer call keeps its arguments.
TEST (APresetLoadedFromTheScriptsOwnCallback, TwiceInARowWhereTheLoadRunsTheSameCallbackInsideIt)
{
    expectTwoLoadsInARow (true);
}

// No audio yet: the callback's load set the preset's values at once and its
// compile waits on the busy road; the knob is moved meanwhile, after the
// load (by the host on its thread or on the message thread, or the user's
// drag). The compile, run later, takes what the components hold as it
// begins: the move holds on the knob, in the script's last callback and for
// the host's read.
TEST (APresetLoadedFromTheScriptsOwnCallback, AMoveAfterTheLoadBeforeItsCompileHolds)
{
    for (const auto& move : movesBeforeTheCompile())
    {
        SCOPED_TRACE (move.name);
        LoaderPlugin l;
        l.p.showFace();
        const auto initsBefore = global (l.p, "inits");

        {
            BusyRoad busy (l.p);
            l.load (1.0);
            EXPECT_NEAR (l.p.knobOnTheFace(), firstPresetsKnob, FacePlugin::knobTolerance) << "the load's values, set at once";
            move.move (l.p, move.value);
            busy.release();
        }

        l.untilTheRoadRanOut();
        EXPECT_EQ (global (l.p, "initsAfterLoad"), initsBefore) << "the callback ran on in an engine its own load replaced";
        EXPECT_EQ (global (l.p, "inits"), initsBefore + 1) << "the load's compile";
        EXPECT_NEAR (l.p.knobOnTheFace(), move.value, FacePlugin::knobTolerance) << "the knob";
        EXPECT_NEAR ((double) scriptGlobal (l.p, "knob"), move.value, FacePlugin::knobTolerance) << "the script's last callback";
        EXPECT_NEAR (knobParameterOf (l.p).getValue(), move.value, FacePlugin::knobTolerance) << "the host's parameter";
    }
}

// No audio yet: the callback's load queued its compile on the busy road, and
// a host's restore on its thread is asked behind it: the restore, asked
// last, holds once both ran, each compiling once.
TEST (APresetLoadedFromTheScriptsOwnCallback, AHostsRestoreAskedBeforeItsCompileRanHolds)
{
    LoaderPlugin l;
    const auto hostState = FacePlugin::withKnobAt (l.p.state(), 0.33);
    const auto initsBefore = global (l.p, "inits");
    std::thread restoring;

    {
        BusyRoad busy (l.p);
        l.load (1.0);
        restoring = std::thread ([&l, &hostState] { l.p.restore (hostState); });

        const Watchdog watchdog ("the host's restore asked on the busy road", 120);

        while (! l.p.plugin->getJavascriptThreadPool().isAControlValueTaskOnItsWay())
            std::this_thread::yield();

        busy.release();
    }

    restoring.join();
    l.untilTheRoadRanOut();
    EXPECT_EQ (global (l.p, "initsAfterLoad"), initsBefore) << "the callback ran on in an engine its own load replaced";
    EXPECT_EQ (global (l.p, "inits"), initsBefore + 2) << "the load's compile and the restore's";
    EXPECT_TRUE (l.p.script().getLastResult().wasOk()) << l.p.script().getLastResult().getErrorMessage();
    EXPECT_NEAR (l.p.knobOnTheFace(), 0.33, FacePlugin::knobTolerance) << "the knob";
    EXPECT_NEAR ((double) scriptGlobal (l.p, "knob"), 0.33, FacePlugin::knobTolerance) << "the script's last callback";
    EXPECT_NEAR (knobParameterOf (l.p).getValue(), 0.33, FacePlugin::knobTolerance) << "the host's parameter";
}

// While the audio plays, the user drags the loader (to 1, or to 2 for two
// loads in a row): its callback runs on the road and each load is posted
// there, not run inside it. Each load's compile runs once, after the
// callback, and the last preset's values hold.
TEST (APresetLoadedFromTheScriptsOwnCallback, FromACallbackOnTheRoadWhileAudioPlaysIsPostedAndRunsOnce)
{
    for (const auto loads : { 1, 2 })
    {
        SCOPED_TRACE (juce::String (loads) + " loads");
        LoaderPlugin l;
        l.p.showFace();
        const auto initsBefore = global (l.p, "inits");

        {
            PlayingHost host (l.p);
            l.p.faceComponent<juce::Slider> ("Loader").setValue ((double) loads, juce::sendNotificationSync);

            const Watchdog watchdog ("the loader's callback on the road while the audio plays", 120);

            while (global (l.p, "loads") < loads)
            {
                pumpMessages();
                std::this_thread::yield();
            }

            l.untilTheRoadRanOut();
        }

        l.untilTheRoadRanOut();
        const auto knob = loads == 1 ? firstPresetsKnob : secondPresetsKnob;
        EXPECT_EQ (global (l.p, "initsAfterLoad"), initsBefore) << "the callback ran on in an engine its own load replaced";
        EXPECT_EQ (global (l.p, "loads"), loads);
        EXPECT_EQ (global (l.p, "inits"), initsBefore + loads) << "a compile per load";
        EXPECT_TRUE (l.p.script().getLastResult().wasOk()) << l.p.script().getLastResult().getErrorMessage();
        EXPECT_NEAR (l.p.knobOnTheFace(), knob, FacePlugin::knobTolerance) << "the knob";
        EXPECT_NEAR ((double) scriptGlobal (l.p, "knob"), knob, FacePlugin::knobTolerance) << "the script's last callback";
        EXPECT_NEAR (knobParameterOf (l.p).getValue(), knob, FacePlugin::knobTolerance) << "the host's parameter";
    }
}

// onInit calls the loader's function itself, no audio yet: the load is
// refused (reported, the script runs on) while the face builds, nothing of
// the preset is set, and no compile follows the one asked.
TEST (APresetLoadedFromTheScriptsOwnCallback, CalledFromOnInitIsRefusedAndAsksNoCompile)
{
    auto callbacks = loaderFace (false);
    callbacks.front().second << "if (Globals.presetPath != undefined && Globals.loads == 0) onLoader(Loader, 1);\n";
    LoaderPlugin l;
    const auto initsBefore = global (l.p, "inits");
    const ScriptingApi::ScopedSoftReportRecorder reports;

    l.p.script().getSnippet (JMP::onInit)->replaceContentWithoutUndo (callbacks.front().second);
    l.p.script().getSnippet (JMP::onInit)->checkIfScriptActive();
    std::promise<JavascriptProcessor::SnippetResult> compiled;
    l.p.script().compileScript ([&compiled] (const JavascriptProcessor::SnippetResult& r) { compiled.set_value (r); });

    {
        const Watchdog watchdog ("the compile whose onInit calls the loader", 120);
        auto done = compiled.get_future();

        while (done.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready)
        {
            l.p.plugin->getLockFreeDispatcher().timerCallback();
            pumpMessages();
            std::this_thread::yield();
        }

        EXPECT_TRUE (done.get().r.wasOk());
    }

    l.untilTheRoadRanOut();
    EXPECT_TRUE (reports.getReports().contains ("Do not load user presets at startup."))
        << "the reports: " << reports.getReports().joinIntoString ("; ");
    EXPECT_EQ (global (l.p, "loads"), 1) << "the script ran on past the refused load";
    EXPECT_EQ (global (l.p, "inits"), initsBefore + 1) << "the compile asked, and no other";
    EXPECT_NEAR (l.p.knobOnTheFace(), 0.2, FacePlugin::knobTolerance) << "the knob";
}

// No audio yet: a host thread restores its state again and again while the
// message thread drags the knob, drags the loader to 1 and back (its
// callback loads the preset at once there, unless a restore on its way kept
// the drag and a later one replaced it) and asks compiles, in counted rounds
// (two for each restore) with a fixed seed. Nothing hangs, the script compiles once per restore, load
// and compile asked, and a last load from the callback, once all that ran
// out, leaves the preset's values everywhere.
TEST (APresetLoadedFromTheScriptsOwnCallback, AmongHostRestoresDragsAndCompilesCompilesOncePerAskAndEndsOnThePreset)
{
    LoaderPlugin l;
    l.p.showFace();
    const auto hostState = FacePlugin::withKnobAt (l.p.state(), 0.33);
    const auto initsBefore = global (l.p, "inits");
    std::atomic<int> restores { 0 }, compilesAsked { 0 }, round { 0 };
    constexpr int rounds = 24;

    const Watchdog watchdog ("the rounds of restores, drags, loads and compiles", 300, [&]
    {
        return "round " + std::to_string (round.load()) + " of " + std::to_string (rounds) + ", " + std::to_string (restores.load())
               + " restores, " + std::to_string (compilesAsked.load()) + " compiles asked";
    });

    {
        Loop restoring ([&]
        {
            l.p.restore (hostState);
            ++restores;
        });

        juce::Random random (36);

        for (; round.load() < rounds; ++round)
        {
            l.p.faceComponent<juce::Slider> ("Knob").setValue (plugInValue (random), juce::sendNotificationSync);

            if (round.load() % 3 != 2)
                l.p.faceComponent<juce::Slider> ("Loader").setValue (round.load() % 3 == 0 ? 1.0 : 0.0, juce::sendNotificationSync);

            if (round.load() % 8 == 5)
            {
                ++compilesAsked;
                l.p.script().compileScript();
            }

            // A round per half a restore: the drags, loads and compiles meet restores on their way and between them.
            while (restores.load() < round.load() / 2)
            {
                pumpMessages();
                std::this_thread::yield();
            }

            pumpMessages();
        }

        restoring.join();
    }

    l.untilTheRoadRanOut();
    const auto loadsInTheRounds = global (l.p, "loads");
    EXPECT_EQ (global (l.p, "inits"), initsBefore + restores.load() + loadsInTheRounds + compilesAsked.load())
        << restores.load() << " restores, " << loadsInTheRounds << " loads, " << compilesAsked.load() << " compiles asked";

    l.load (1.0);
    l.untilTheRoadRanOut();
    EXPECT_EQ (global (l.p, "loads"), loadsInTheRounds + 1);
    EXPECT_TRUE (l.p.script().getLastResult().wasOk()) << l.p.script().getLastResult().getErrorMessage();
    EXPECT_NEAR (l.p.knobOnTheFace(), firstPresetsKnob, FacePlugin::knobTolerance) << "the knob";
    EXPECT_NEAR ((double) scriptGlobal (l.p, "knob"), firstPresetsKnob, FacePlugin::knobTolerance) << "the script's last callback";
    EXPECT_NEAR (knobParameterOf (l.p).getValue(), firstPresetsKnob, FacePlugin::knobTolerance) << "the host's parameter";
}

} // namespace taiv::test::aPresetLoadedFromTheScriptsOwnCallback
