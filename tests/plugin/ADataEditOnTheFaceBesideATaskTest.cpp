// The user edits a table or a slider pack on the face: the edit is the
// user's as a knob's drag is. Its control callback runs, and beside a host's
// restore on its way (asked before the edit) the edit holds on the face and
// in the save once the restore ran, as a drag would.
#include "scripting/api/ComplexDataScriptComponent.h"
#include "tests/plugin/DataEventsOnTheFace.h"
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"

namespace taiv::test::aDataEditOnTheFaceBesideATask
{
namespace
{
using Content = ScriptingApi::Content;

/** A table "Curve" and a slider pack "Steps", each kept in presets, and a
    slider pack "Loose" that no preset keeps, whose control callbacks count
    their runs in Globals.curve, Globals.steps and Globals.loose. */
FacePlugin::Callbacks dataFace()
{
    return { { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                            "Globals.curve = 0; Globals.steps = 0; Globals.loose = 0;\n"
                            "const var Curve = Content.addTable(\"Curve\", 200, 40);\n"
                            "Curve.set(\"width\", 200); Curve.set(\"height\", 100);\n"
                            "Curve.set(\"saveInPreset\", true);\n"
                            "inline function onCurve(c, v) { Globals.curve = Globals.curve + 1; }\n"
                            "Curve.setControlCallback(onCurve);\n"
                            "const var Steps = Content.addSliderPack(\"Steps\", 0, 40);\n"
                            "Steps.set(\"width\", 160); Steps.set(\"height\", 100);\n"
                            "Steps.set(\"saveInPreset\", true);\n"
                            "inline function onSteps(c, v) { Globals.steps = Globals.steps + 1; }\n"
                            "Steps.setControlCallback(onSteps);\n"
                            "const var Loose = Content.addSliderPack(\"Loose\", 400, 40);\n"
                            "Loose.set(\"width\", 160); Loose.set(\"height\", 100);\n"
                            "Loose.set(\"saveInPreset\", false);\n"
                            "inline function onLoose(c, v) { Globals.loose = Globals.loose + 1; }\n"
                            "Loose.setControlCallback(onLoose);\n" },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" } };
}

/** One of the two data controls: how the user edits it on the face, and
    its data's text form, as a save writes it. */
struct DataControl
{
    const char* id;
    const char* counter;
    std::function<void (FacePlugin&)> edit;
    std::function<juce::String (FacePlugin&)> data;
};

std::vector<DataControl> dataControls()
{
    return {
        { "Curve", "curve", [] (FacePlugin& p) { FacePlugin::clickAt (p.faceComponent<juce::Component> ("Curve"), { 100.0f, 25.0f }); },
          [] (FacePlugin& p) { return p.component<Content::ScriptTable> ("Curve").getShownData()->getAsString(); } },
        // Bar 3 of 16 on a pack 160 wide, near the top.
        { "Steps", "steps", [] (FacePlugin& p) { FacePlugin::clickAt (p.faceComponent<juce::Component> ("Steps"), { 35.0f, 10.0f }); },
          [] (FacePlugin& p) { return p.component<Content::ScriptSliderPack> ("Steps").getShownPack()->getAsString(); } },
    };
}



juce::String savedData (FacePlugin& p, const char* id)
{
    return FacePlugin::faceValues (p.state()).getChildWithProperty ("id", id)["data"].toString();
}

/** The face shown, played once and settled. */
struct DataPlugin
{
    DataPlugin()
    {
        EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.showFace();
        p.playOnce();
        p.settle();
    }

    FacePlugin p { dataFace() };
};
} // namespace

TEST (ADataEditOnTheFace, RunsItsControlCallbackAndHoldsInTheSave)
{
    for (const auto& control : dataControls())
    {
        SCOPED_TRACE (control.id);
        DataPlugin d;
        const auto before = control.data (d.p);
        const auto runsBefore = runsOf (d.p, control.counter);

        control.edit (d.p);
        deliverTheDataEvents (d.p);
        d.p.settle();

        const auto edited = control.data (d.p);
        ASSERT_NE (edited, before) << "the edit reached the data";
        EXPECT_GT (runsOf (d.p, control.counter), runsBefore) << "its control callback";
        EXPECT_EQ (savedData (d.p, control.id), edited) << "the save";
    }
}

// The host's restore (of the state before the edit) waits in the road's
// queue behind a busy task while the user edits: asked last, the edit holds
// once the restore ran, on the face and in the save, and the callback heard it.
TEST (ADataEditOnTheFace, BesideAHostsRestoreOnItsWayHoldsOnceTheRestoreRan)
{
    for (const auto& control : dataControls())
    {
        SCOPED_TRACE (control.id);
        DataPlugin d;
        const auto state = d.p.state();
        const auto before = control.data (d.p);
        std::future<void> restored;
        juce::String edited;

        {
            BusyRoad busy (d.p);
            restored = std::async (std::launch::async, [&] { d.p.restore (state); });

            {
                const Watchdog watchdog ("the wait for the restore to be on its way", 60);

                while (! d.p.script().keepsControlValuesSetHere())
                    std::this_thread::yield();
            }

            control.edit (d.p);
            deliverTheDataEvents (d.p);
            edited = control.data (d.p);
        }

        restored.wait();
        deliverTheDataEvents (d.p);
        d.p.settle();

        ASSERT_NE (edited, before) << "the edit reached the data";
        EXPECT_EQ (control.data (d.p), edited) << "the face";
        EXPECT_EQ (savedData (d.p, control.id), edited) << "the save";
    }
}

namespace
{
/** A bar of the pack reset by a double click: its edit is told at the
    hub's tick. The bar stands away from its default first. */
DataControl aBarResetByADoubleClick()
{
    auto reset = dataControls()[1];
    reset.edit = [] (FacePlugin& p)
    {
        auto& face = p.faceComponent<juce::Component> ("Steps");
        face.mouseDoubleClick (mouseEventAt (face, { 35.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier, { -1.0f, -1.0f }, 2));
    };
    return reset;
}

/** The user edits while the face compiles on the road (the host plays),
    held in its run, once it read what the content held and before its
    restore; the edit's data events are delivered then or after the
    compile. The edit holds once the compile ran, on the face and in the
    save. */
void expectTheEditWhileACompileRunsToHold (const DataControl& control, bool eventsWhileItRuns, bool fromItsDefault)
{
    DataPlugin d;

    if (! fromItsDefault)
    {
        dataControls()[1].edit (d.p);
        deliverTheDataEvents (d.p);
        d.p.settle();
    }

    const auto before = control.data (d.p);
    juce::String edited;

    {
        const ACompileHeldInItsRun compile (d.p);
        control.edit (d.p);
        edited = control.data (d.p);

        if (eventsWhileItRuns)
            deliverTheDataEvents (d.p);

        compile.letGo();
    }

    // The compile's end first, the message thread held: its tick would
    // tell the edit meanwhile.
    d.p.waitForTheScriptThread();
    deliverTheDataEvents (d.p);
    d.p.settle();

    ASSERT_TRUE (d.p.script().getLastResult().wasOk()) << d.p.script().getLastResult().getErrorMessage();
    ASSERT_NE (edited, before) << "the edit reached the data";
    EXPECT_EQ (control.data (d.p), edited) << "the face";
    EXPECT_EQ (savedData (d.p, control.id), edited) << "the save";
}
} // namespace

// The user edits while the face compiles on the road, once the compile read
// what the content held and before its restore: asked last, the edit holds
// once the compile ran, on the face and in the save. A click tells its edit
// at once; a bar reset by a double click at the hub's tick, here while the
// compile runs.
TEST (ADataEditOnTheFace, WhileACompileRunsHoldsOnceTheCompileRan)
{
    for (const auto& control : dataControls())
    {
        for (const auto eventsWhileItRuns : { true, false })
        {
            SCOPED_TRACE (juce::String (control.id) + " clicked" + (eventsWhileItRuns ? ", the hub's tick while the compile runs" : ", the hub's tick after the compile"));
            expectTheEditWhileACompileRunsToHold (control, eventsWhileItRuns, true);
        }
    }

    SCOPED_TRACE ("a bar reset by a double click, the hub's tick while the compile runs");
    expectTheEditWhileACompileRunsToHold (aBarResetByADoubleClick(), true, false);
}

namespace
{
/** Every bar of the pack reset by a double click with shift: its edits are
    told at the hub's tick. Bar 3 stands away from its default first. */
DataControl everyBarResetByAShiftDoubleClick()
{
    auto reset = dataControls()[1];
    reset.edit = [] (FacePlugin& p)
    {
        auto& face = p.faceComponent<juce::Component> ("Steps");
        const auto mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
        face.mouseDoubleClick (mouseEventAt (face, { 100.0f, 50.0f }, mods, { -1.0f, -1.0f }, 2));
    };
    return reset;
}

/** A line drawn with the right button across the pack, from low on the
    left to high on the right: the bars it crosses take its height there,
    told at the hub's tick. */
DataControl aLineDrawnWithTheRightButton()
{
    auto line = dataControls()[1];
    line.edit = [] (FacePlugin& p)
    {
        auto& face = p.faceComponent<juce::Component> ("Steps");
        const auto right = juce::ModifierKeys::rightButtonModifier;
        const juce::Point<float> from { 2.0f, 90.0f }, to { 158.0f, 10.0f };
        face.mouseDown (mouseEventAt (face, from, right));
        face.mouseDrag (mouseEventAt (face, to, right, from));
        face.mouseUp (mouseEventAt (face, to, {}, from));
    };
    return line;
}
} // namespace

// The pack's edits that are told only at the hub's tick, that tick after the
// compile ran: the data holds the edit from its write on, and is looked at
// as it is written, so that the compile's restore of the data it read before
// does not stand over it.
TEST (ADataEditOnTheFace, WhileACompileRunsItsEditToldAfterTheCompileHoldsOnceTheCompileRan)
{
    const struct
    {
        const char* name;
        DataControl control;
        bool fromItsDefault;
    } cases[] = {
        { "a bar reset by a double click", aBarResetByADoubleClick(), false },
        { "every bar reset by a double click with shift", everyBarResetByAShiftDoubleClick(), false },
        { "a line drawn with the right button", aLineDrawnWithTheRightButton(), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectTheEditWhileACompileRunsToHold (c.control, false, c.fromItsDefault);
    }
}

// A bar of a pack that no preset keeps, reset by a double click while the
// face compiles on the road, its edit told at the hub's tick after the
// compile: the edit, kept as it was written, is set after the compile with
// its callback, and the tick runs that callback no second time.
TEST (ADataEditOnTheFace, OfAPackNoPresetKeepsWhileACompileRunsRunsItsCallbackOnce)
{
    for (const auto edited : { false, true })
    {
        SCOPED_TRACE (edited ? "a bar reset by a double click" : "no edit");
        DataPlugin d;
        auto& face = d.p.faceComponent<juce::Component> ("Loose");
        auto data = [&d] { return d.p.component<Content::ScriptSliderPack> ("Loose").getShownPack()->getAsString(); };

        // Bar 3 near its top first, away from its default.
        FacePlugin::clickAt (face, { 35.0f, 10.0f });
        deliverTheDataEvents (d.p);
        d.p.settle();
        const auto before = data();
        juce::String after;

        {
            const ACompileHeldInItsRun compile (d.p);

            if (edited)
                face.mouseDoubleClick (mouseEventAt (face, { 35.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier, { -1.0f, -1.0f }, 2));

            after = data();
            compile.letGo();
        }

        d.p.waitForTheScriptThread();
        deliverTheDataEvents (d.p);
        d.p.settle();

        ASSERT_TRUE (d.p.script().getLastResult().wasOk()) << d.p.script().getLastResult().getErrorMessage();
        EXPECT_EQ (after != before, edited) << "the edit reached the data";
        EXPECT_EQ (data(), after) << "the face";
        EXPECT_EQ (runsOf (d.p, "loose"), edited ? 1 : 0) << "its callback, counted from the new onInit on";
    }
}

} // namespace taiv::test::aDataEditOnTheFaceBesideATask
