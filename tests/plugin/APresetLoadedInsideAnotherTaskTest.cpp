// A preset loaded inside a task that sets control values (a host's restore
// on the road, a user preset's load while no audio runs, a key switch's load
// the road runs), from the callback the task runs for a control of its own:
// the inner load was asked last. It holds whole: the task's later steps do
// not set their older values over a part of it, whichever side of the
// loading control a knob lies on. And where a value kept for a task loads
// the preset from its callback as the task ends, a move kept after that
// value holds over what the callback loaded.
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"

namespace taiv::test::aPresetLoadedInsideAnotherTask
{
namespace
{
/** A host-parameter knob "Knob" before a knob "Loader" (kept in presets)
    whose callback at 1 loads the user preset at Globals.presetPath, and a
    host-parameter knob "After" after it; each knob's callback keeps its last
    value (Globals.knob, Globals.after). */
FacePlugin::Callbacks loaderBetweenTwoKnobs()
{
    return { { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                            "Globals.loads = 0;\n"
                            "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                            "Knob.set(\"isPluginParameter\", true);\n"
                            "inline function onKnob(c, v) { Globals.knob = v; }\n"
                            "Knob.setControlCallback(onKnob);\n"
                            "const var Loader = Content.addKnob(\"Loader\", 0, 60);\n"
                            "Loader.setRange(0, 1, 1);\n"
                            "inline function onLoader(c, v)\n{\n"
                            "    if (v < 1) return;\n"
                            "    Globals.loads = Globals.loads + 1;\n"
                            "    Engine.loadUserPreset(Globals.presetPath);\n}\n"
                            "Loader.setControlCallback(onLoader);\n"
                            "const var After = Content.addKnob(\"After\", 0, 120);\n"
                            "After.set(\"isPluginParameter\", true);\n"
                            "inline function onAfter(c, v) { Globals.after = v; }\n"
                            "After.setControlCallback(onAfter);\n" },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" } };
}

constexpr double presetsKnobs = 0.7, tasksKnobs = 0.33;

void setTheKnobs (FacePlugin& p, double knobs, double loader)
{
    for (const auto* id : { "Knob", "After" })
        p.content().getComponentWithName (id)->setValue (knobs);

    p.content().getComponentWithName ("Loader")->setValue (loader);
}

/** The preset at Globals.presetPath with both knobs at 0.7 and the loader
    at 0; the host's state and a preset tree with them at 0.33 and the
    loader at 1; the knobs then at 0.5. */
struct LoaderPlugin
{
    LoaderPlugin()
    {
        EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        setTheKnobs (p, presetsKnobs, 0.0);
        preset.emplace (p);
        setTheKnobs (p, tasksKnobs, 1.0);
        hostState = p.state();
        outerPreset = UserPresetFiles::createPresetTree (*p.plugin, p.plugin->getRootContainer());
        setTheKnobs (p, 0.5, 0.0);
    }

    void expectThePresetsKnobsEverywhere()
    {
        EXPECT_EQ (global (p, "loads"), 1) << "the loader's callback loaded the preset";

        for (const auto& [id, last] : { std::pair<const char*, const char*> { "Knob", "knob" }, { "After", "after" } })
        {
            SCOPED_TRACE (id);
            EXPECT_NEAR ((double) p.content().getComponentWithName (id)->getValue(), presetsKnobs, FacePlugin::knobTolerance) << "the knob";
            EXPECT_NEAR ((double) scriptGlobal (p, last), presetsKnobs, FacePlugin::knobTolerance) << "the script's last callback";
            EXPECT_NEAR (scriptedParameterNamed (p, id).getValue(), presetsKnobs, FacePlugin::knobTolerance) << "the host's parameter";
            EXPECT_NEAR ((double) FacePlugin::faceValues (p.state()).getChildWithProperty ("id", id)["value"], presetsKnobs,
                         FacePlugin::knobTolerance) << "the save";
        }
    }

    FacePlugin p { loaderBetweenTwoKnobs() };
    std::optional<SavedPreset> preset;
    juce::ValueTree hostState, outerPreset;
};
} // namespace

// The host plays; its restore runs on the road, where the loader's callback
// loads the preset at once, within the restore's own run.
TEST (APresetLoadedInsideAnotherTask, FromAHostsRestoreHoldsWhole)
{
    LoaderPlugin l;
    l.p.playOnce();
    l.p.settle();

    std::thread ([&l] { l.p.restore (l.hostState); }).join();
    l.p.settle();
    l.expectThePresetsKnobsEverywhere();
}

// No audio yet: the outer load runs at once on the message thread, and so
// does the load its loader's callback asks.
TEST (APresetLoadedInsideAnotherTask, FromAUserPresetsLoadWhileNoAudioRunsHoldsWhole)
{
    LoaderPlugin l;
    l.p.plugin->getUserPresetHandler().loadUserPreset (l.outerPreset, false);
    l.p.settle();
    l.expectThePresetsKnobsEverywhere();
}

// The host played; a MIDI callback's key switch leaves the outer load in its
// store on the audio thread, and the road runs it there and then: the load
// the loader's callback asks is another, posted behind it.
TEST (APresetLoadedInsideAnotherTask, FromAKeySwitchsLoadOnTheRoadHoldsWhole)
{
    LoaderPlugin l;
    l.p.playOnce();
    l.p.settle();

    const auto heapCalls = l.p.onAudioThread ([&l] { l.p.plugin->getUserPresetHandler().loadUserPreset (l.outerPreset, false); });
    EXPECT_EQ (heapCalls, 0u) << "the key switch's hand-over";
    l.p.settle();
    l.p.waitForTheLoadingThread();
    l.p.settle();
    l.expectThePresetsKnobsEverywhere();
}

// No audio yet, the road busy: a host's restore (the loader at 0) waits on
// it, and the user drags the loader to 1 and then "After" to 0.45, both kept
// for the restore. The restore's end sets them in that order: the loader's
// callback loads the preset at once there, and its own look for kept values
// runs inside the outer one. The drag of "After", asked after the loader's,
// holds over the preset the loader's callback loaded; "Knob" holds the
// preset's value.
TEST (APresetLoadedInsideAnotherTask, FromAKeptValuesCallbackAtATasksEndLeavesALaterKeptMoveHolding)
{
    LoaderPlugin l;
    l.p.showFace();
    const auto restored = FacePlugin::withKnobAt (l.p.state(), tasksKnobs);
    std::thread restoring;

    {
        BusyRoad busy (l.p);
        restoring = std::thread ([&l, &restored] { l.p.restore (restored); });

        {
            const Watchdog watchdog ("the restore on its way", 60);

            while (! l.p.script().keepsControlValuesSetHere())
                std::this_thread::yield();
        }

        l.p.faceComponent<juce::Slider> ("Loader").setValue (1.0, juce::sendNotificationSync);
        l.p.faceComponent<juce::Slider> ("After").setValue (0.45, juce::sendNotificationSync);
    }

    restoring.join();
    l.p.settle();

    EXPECT_EQ (global (l.p, "loads"), 1) << "the loader's callback loaded the preset";

    for (const auto& [id, last, value] : { std::tuple<const char*, const char*, double> { "Knob", "knob", presetsKnobs },
                                           { "After", "after", 0.45 } })
    {
        SCOPED_TRACE (id);
        EXPECT_NEAR ((double) l.p.content().getComponentWithName (id)->getValue(), value, FacePlugin::knobTolerance) << "the knob";
        EXPECT_NEAR ((double) scriptGlobal (l.p, last), value, FacePlugin::knobTolerance) << "the script's last callback";
        EXPECT_NEAR (scriptedParameterNamed (l.p, id).getValue(), value, FacePlugin::knobTolerance) << "the host's parameter";
        EXPECT_NEAR ((double) FacePlugin::faceValues (l.p.state()).getChildWithProperty ("id", id)["value"], value, FacePlugin::knobTolerance)
            << "the save";
    }
}

} // namespace taiv::test::aPresetLoadedInsideAnotherTask
