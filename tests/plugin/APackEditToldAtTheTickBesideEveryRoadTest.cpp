// A slider pack's edit on the face told only at the hub's tick (a bar reset
// by a double click), beside the roads that write the same pack or keep its
// values meanwhile: the edit holds where it was asked last, and each pack
// that shows the data runs its callback once for it.
#include "scripting/api/ComplexDataScriptComponent.h"
#include "tests/plugin/DataEventsOnTheFace.h"
#include "tests/plugin/HeldUntilTheMove.h"
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"
#include "widgets/data_editors/SliderPack.h"

namespace taiv::test::aPackEditToldAtTheTickBesideEveryRoad
{
namespace
{
using Content = ScriptingApi::Content;

/** A pack "Steps" kept in presets (unless told otherwise) and a pack
    "Linked" that shows Steps' data, kept in none (unless told otherwise);
    their callbacks count their runs in Globals.steps and Globals.linked. */
FacePlugin::Callbacks linkedFace (bool stepsSavedInPreset = true, bool linkedSavedInPreset = false)
{
    return { { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                            "Globals.steps = 0; Globals.linked = 0;\n"
                            "const var Steps = Content.addSliderPack(\"Steps\", 0, 40);\n"
                            "Steps.set(\"width\", 160); Steps.set(\"height\", 100);\n"
                            "Steps.set(\"saveInPreset\", " + juce::String (stepsSavedInPreset ? "true" : "false") + ");\n"
                            "inline function onSteps(c, v) { Globals.steps = Globals.steps + 1; }\n"
                            "Steps.setControlCallback(onSteps);\n"
                            "const var Linked = Content.addSliderPack(\"Linked\", 300, 40);\n"
                            "Linked.set(\"width\", 160); Linked.set(\"height\", 100);\n"
                            "Linked.set(\"saveInPreset\", " + juce::String (linkedSavedInPreset ? "true" : "false") + ");\n"
                            "Linked.referToData(Steps);\n"
                            "inline function onLinked(c, v) { Globals.linked = Globals.linked + 1; }\n"
                            "Linked.setControlCallback(onLinked);\n" },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" } };
}

juce::String dataOf (FacePlugin& p, const char* id)
{
    return p.component<Content::ScriptSliderPack> (id).getShownPack()->getAsString();
}

juce::String savedData (FacePlugin& p, const char* id)
{
    return FacePlugin::faceValues (p.state()).getChildWithProperty ("id", id)["data"].toString();
}

SliderPack& packOnTheFace (FacePlugin& p, const char* id)
{
    return p.faceComponent<SliderPack> (id);
}

/** Bar 3 of Steps near its top, then reset by a double click. */
void clickBarThree (FacePlugin& p)
{
    FacePlugin::clickAt (packOnTheFace (p, "Steps"), { 35.0f, 10.0f });
}

void resetBar (FacePlugin& p, const char* id, float x)
{
    auto& face = packOnTheFace (p, id);
    face.mouseDoubleClick (mouseEventAt (face, { x, 10.0f }, juce::ModifierKeys::leftButtonModifier, { -1.0f, -1.0f }, 2));
}

void resetBarThree (FacePlugin& p)
{
    resetBar (p, "Steps", 35.0f);
}

/** Bar 7 near its top on Linked's face, then reset there: the same data. */
void clickBarSevenOfLinked (FacePlugin& p)
{
    FacePlugin::clickAt (packOnTheFace (p, "Linked"), { 75.0f, 10.0f });
}

void resetBarSevenOfLinked (FacePlugin& p)
{
    resetBar (p, "Linked", 75.0f);
}

struct LinkedPlugin
{
    explicit LinkedPlugin (bool stepsSavedInPreset = true, bool linkedSavedInPreset = false)
        : p (linkedFace (stepsSavedInPreset, linkedSavedInPreset))
    {
        EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.showFace();
        p.playOnce();
        p.settle();
    }

    FacePlugin p;
};
} // namespace

namespace
{
/** Where the compile stands as the user resets bar 3 of Steps. */
enum class Beside
{
    nothing,
    aCompileTickedAfter,
    aCompileTickedWhileItRuns
};

/** The runs of each pack's callback from before the edit (or, with a
    compile, from the new onInit) to the face settled, and the data then. */
struct Outcome
{
    int steps = 0, linked = 0;
    juce::String edited, stepsData, linkedData, saved;
};

using FaceEdit = std::function<void (FacePlugin&)>;

/** What the edit (none when empty) beside what the case stands for leaves. */
Outcome editBeside (Beside beside, const FaceEdit& edit, bool stepsSavedInPreset = true)
{
    const auto edits = edit != nullptr;
    LinkedPlugin d (stepsSavedInPreset);
    clickBarThree (d.p);
    clickBarSevenOfLinked (d.p);
    deliverTheDataEvents (d.p);
    d.p.settle();
    Outcome o;
    const auto stepsBefore = runsOf (d.p, "steps"), linkedBefore = runsOf (d.p, "linked");

    if (beside == Beside::nothing)
    {
        if (edits)
            edit (d.p);
    }
    else
    {
        const ACompileHeldInItsRun compile (d.p);

        if (edits)
            edit (d.p);

        if (beside == Beside::aCompileTickedWhileItRuns)
            deliverTheDataEvents (d.p);

        o.edited = dataOf (d.p, "Steps");
        compile.letGo();
    }

    if (beside == Beside::nothing)
        o.edited = dataOf (d.p, "Steps");

    d.p.waitForTheScriptThread();
    deliverTheDataEvents (d.p);
    d.p.settle();
    EXPECT_TRUE (d.p.script().getLastResult().wasOk()) << d.p.script().getLastResult().getErrorMessage();

    // The new onInit counts from 0.
    const auto compiled = beside != Beside::nothing;
    o.steps = runsOf (d.p, "steps") - (compiled ? 0 : stepsBefore);
    o.linked = runsOf (d.p, "linked") - (compiled ? 0 : linkedBefore);
    o.stepsData = dataOf (d.p, "Steps");
    o.linkedData = dataOf (d.p, "Linked");
    o.saved = savedData (d.p, "Steps");
    return o;
}

Outcome resetBarThreeBeside (Beside beside, bool edits)
{
    return editBeside (beside, edits ? FaceEdit (resetBarThree) : FaceEdit());
}
} // namespace

namespace
{
/** The edit of bar 3 beside what the case stands for holds on both packs
    and in the save, and each pack's callback ran once more for it than
    with no edit. */
void expectEveryPackShowingTheDataToHearOnce (Beside beside)
{
    const auto none = resetBarThreeBeside (beside, false);
    const auto edit = resetBarThreeBeside (beside, true);

    ASSERT_NE (edit.edited, none.edited) << "the edit reached the data";
    EXPECT_EQ (edit.stepsData, edit.edited) << "the face";
    EXPECT_EQ (edit.linkedData, edit.edited) << "the linked pack";
    EXPECT_EQ (edit.saved, edit.edited) << "the save";
    EXPECT_EQ (edit.steps - none.steps, 1) << "the edited pack's callback";
    EXPECT_EQ (edit.linked - none.linked, 1) << "the linked pack's callback";
}
} // namespace

// A pack that shows another's data hears of the user's edit of that data as
// the edited pack does: its callback runs once for the edit, beside a
// compile whose hub's tick comes while it runs as beside nothing. The runs
// of a compile with no edit are what the new onInit's own sets ask.
TEST (APackEditToldAtTheTick, RunsTheCallbackOfEveryPackShowingTheDataOnce)
{
    const struct
    {
        const char* name;
        Beside beside;
    } cases[] = {
        { "beside nothing", Beside::nothing },
        { "beside a compile, the tick while it runs", Beside::aCompileTickedWhileItRuns },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectEveryPackShowingTheDataToHearOnce (c.beside);
    }
}

// The same with the hub's tick only after the compile: the compile's
// restore of the edited pack's data takes the pending edit before the
// linked pack heard of it at the tick.
TEST (APackEditToldAtTheTick, RunsTheCallbackOfEveryPackShowingTheDataOnceWhenTheTickComesAfterACompile)
{
    expectEveryPackShowingTheDataToHearOnce (Beside::aCompileTickedAfter);
}

// The user edits the one data on both packs that show it, bar 3 on Steps'
// face and bar 7 on Linked's, before one tick of the hub, while a compile
// keeps values: each pack's callback runs once for the two, as one tick
// tells both beside nothing, and both edits hold. With Steps in no preset
// the compile restores none of the data, and the tick after it still finds
// the edits' event.
TEST (APackEditToldAtTheTick, OnBothPacksShowingTheDataBeforeOneTickRunsEachPacksCallbackOnce)
{
    const struct
    {
        const char* name;
        Beside beside;
        bool stepsSaved;
    } cases[] = {
        { "beside nothing", Beside::nothing, true },
        { "beside a compile, the tick while it runs", Beside::aCompileTickedWhileItRuns, true },
        { "beside a compile, the tick after it", Beside::aCompileTickedAfter, true },
        { "Steps in no preset, beside a compile, the tick while it runs", Beside::aCompileTickedWhileItRuns, false },
        { "Steps in no preset, beside a compile, the tick after it", Beside::aCompileTickedAfter, false },
    };

    const FaceEdit both = [] (FacePlugin& p)
    {
        resetBarThree (p);
        resetBarSevenOfLinked (p);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto none = editBeside (c.beside, {}, c.stepsSaved);
        const auto edit = editBeside (c.beside, both, c.stepsSaved);
        const auto onlySteps = editBeside (c.beside, resetBarThree, c.stepsSaved);

        ASSERT_NE (edit.edited, onlySteps.edited) << "the second edit reached the data";
        ASSERT_NE (onlySteps.edited, none.edited) << "the first edit reached the data";
        EXPECT_EQ (edit.stepsData, edit.edited) << "the face";
        EXPECT_EQ (edit.linkedData, edit.edited) << "the linked pack";
        EXPECT_EQ (edit.saved, c.stepsSaved ? edit.edited : juce::String()) << "the save";
        EXPECT_EQ (edit.steps - none.steps, 1) << "Steps' callback";
        EXPECT_EQ (edit.linked - none.linked, 1) << "Linked's callback";
    }
}

namespace
{
/** The ways the user edits Steps that are told at the hub's tick. */
struct PackEdit
{
    const char* name;
    std::function<void (FacePlugin&)> edit;
};

std::vector<PackEdit> editsToldAtTheTick()
{
    return {
        { "a bar reset by a double click", resetBarThree },
        { "every bar reset by a double click with shift",
          [] (FacePlugin& p)
          {
              auto& face = packOnTheFace (p, "Steps");
              const auto mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
              face.mouseDoubleClick (mouseEventAt (face, { 100.0f, 50.0f }, mods, { -1.0f, -1.0f }, 2));
          } },
        { "a line drawn with the right button",
          [] (FacePlugin& p)
          {
              auto& face = packOnTheFace (p, "Steps");
              const auto right = juce::ModifierKeys::rightButtonModifier;
              const juce::Point<float> from { 2.0f, 90.0f }, to { 158.0f, 10.0f };
              face.mouseDown (mouseEventAt (face, from, right));
              face.mouseDrag (mouseEventAt (face, to, right, from));
              face.mouseUp (mouseEventAt (face, to, {}, from));
          } },
    };
}
} // namespace

// The user edits Steps while the face compiles on the road, held once it
// read what the content held; the compile runs to its end (its restore of
// that older data among it) between the editor's write of the edit and its
// word to the script component. Asked last, the edit holds on the face and
// in the save, and its callback runs once.
TEST (APackEditToldAtTheTick, HoldsWhenTheCompileEndsBetweenItsWriteAndItsWord)
{
    for (const auto& e : editsToldAtTheTick())
    {
        SCOPED_TRACE (e.name);
        LinkedPlugin d;
        clickBarThree (d.p);
        deliverTheDataEvents (d.p);
        d.p.settle();
        const auto before = dataOf (d.p, "Steps");
        juce::String edited;

        {
            const ACompileHeldInItsRun compile (d.p);

            auto& face = packOnTheFace (d.p, "Steps");
            const auto word = face.onEditPosted;
            face.onEditPosted = [&] (const std::vector<std::pair<int, float>>& written)
            {
                edited = dataOf (d.p, "Steps");
                compile.letGo();
                d.p.waitForTheScriptThread();
                word (written);
            };
            e.edit (d.p);
        }

        d.p.waitForTheScriptThread();
        deliverTheDataEvents (d.p);
        d.p.settle();

        ASSERT_TRUE (d.p.script().getLastResult().wasOk()) << d.p.script().getLastResult().getErrorMessage();
        ASSERT_NE (edited, before) << "the edit reached the data";
        EXPECT_EQ (dataOf (d.p, "Steps"), edited) << "the face";
        EXPECT_EQ (savedData (d.p, "Steps"), edited) << "the save";
        // The new onInit's own sets run it once with no edit.
        EXPECT_EQ (runsOf (d.p, "steps"), 2) << "its callback, counted from the new onInit on";
    }
}

namespace
{
std::vector<float> barsOf (FacePlugin& p, const char* id)
{
    auto* pack = p.component<Content::ScriptSliderPack> (id).getShownPack();
    std::vector<float> bars;

    for (int i = 0; i < pack->getNumSliders(); ++i)
        bars.push_back (pack->getValue (i));

    return bars;
}

/** A set of the data's bars by the script through one of the packs that
    show it, run on the road: the bars it sets (every one when empty) and
    the value they take. */
struct RoadSet
{
    const char* name;
    const char* pack;
    std::function<void (Content::ScriptSliderPack&)> set;
    std::vector<int> bars;
};

constexpr float setOnTheRoad = 0.25f;

/** The script's call of a component's method, by name, as the engine makes it. */
juce::var callAsTheScript (ApiClass& o, const char* method, juce::Array<juce::var> args)
{
    int slot = -1, numArgs = -1;
    EXPECT_TRUE (o.findFunction (method, slot, numArgs)) << method;
    return o.callFunction (slot, args.getRawDataPointer(), args.size());
}

/** The script's setValue of the pack with an array of every bar at the value. */
void setValueWithAnArray (Content::ScriptSliderPack& s)
{
    juce::Array<juce::var> bars;

    for (int i = 0; i < s.getNumSliders(); ++i)
        bars.add (setOnTheRoad);

    callAsTheScript (s, "setValue", { juce::var (bars) });
}

std::vector<RoadSet> setsOnTheRoad()
{
    const auto all = [] (Content::ScriptSliderPack& s) { s.setAllValues (setOnTheRoad); };
    const auto seven = [] (Content::ScriptSliderPack& s) { s.setSliderAtIndex (7, setOnTheRoad); };
    const auto three = [] (Content::ScriptSliderPack& s) { s.setSliderAtIndex (3, setOnTheRoad); };

    return {
        { "setAllValues", "Steps", all, {} },
        { "setSliderAtIndex of bar 7", "Steps", seven, { 7 } },
        { "setSliderAtIndex of bar 3", "Steps", three, { 3 } },
        { "Linked's setAllValues", "Linked", all, {} },
        { "Linked's setSliderAtIndex of bar 3", "Linked", three, { 3 } },
        { "setValue with an array", "Steps", setValueWithAnArray, {} },
        { "Linked's setValue with an array", "Linked", setValueWithAnArray, {} },
    };
}
} // namespace

// The window above, and a set of the data by the script on the road asked
// after the edit runs in it too, once the compile ended, through Steps or
// through Linked: the bars it set hold what it set, asked last, and the
// others the edit, on both packs and in the save.
TEST (APackEditToldAtTheTick, GivesWayToASetOfTheRoadAskedAfterItWhenTheCompileEndsBetweenItsWriteAndItsWord)
{
    for (const auto& e : editsToldAtTheTick())
    {
        for (const auto& r : setsOnTheRoad())
        {
            SCOPED_TRACE (juce::String (e.name) + ", then " + r.name);
            LinkedPlugin d;
            clickBarThree (d.p);
            deliverTheDataEvents (d.p);
            d.p.settle();
            const auto before = barsOf (d.p, "Steps");
            std::vector<float> edited;

            {
                const ACompileHeldInItsRun compile (d.p);

                auto& face = packOnTheFace (d.p, "Steps");
                const auto word = face.onEditPosted;
                face.onEditPosted = [&] (const std::vector<std::pair<int, float>>& written)
                {
                    edited = barsOf (d.p, "Steps");
                    compile.letGo();
                    d.p.waitForTheScriptThread();
                    d.p.plugin->getJavascriptThreadPool().runOnRoadAndWait ([&] { r.set (d.p.component<Content::ScriptSliderPack> (r.pack)); });
                    word (written);
                };
                e.edit (d.p);
            }

            d.p.waitForTheScriptThread();
            deliverTheDataEvents (d.p);
            d.p.settle();

            ASSERT_TRUE (d.p.script().getLastResult().wasOk()) << d.p.script().getLastResult().getErrorMessage();
            ASSERT_NE (edited, before) << "the edit reached the data";
            auto expected = edited;

            for (size_t i = 0; i < expected.size(); ++i)
                if (r.bars.empty() || std::find (r.bars.begin(), r.bars.end(), (int) i) != r.bars.end())
                    expected[i] = setOnTheRoad;

            EXPECT_EQ (barsOf (d.p, "Steps"), expected) << "the face";
            EXPECT_EQ (barsOf (d.p, "Linked"), expected) << "the linked pack";
            EXPECT_EQ (savedData (d.p, "Steps"), dataOf (d.p, "Steps")) << "the save";
        }
    }
}

namespace
{
/** Compiles the face, held once it read what the content held. With an
    edit, the compile runs to its end between the editor's write of the edit
    and its word. The bars as the edit wrote them (as the compile read them
    with none). */
std::vector<float> compileEndingBetweenTheWriteAndTheWord (FacePlugin& p, const FaceEdit& edit)
{
    std::vector<float> edited;

    {
        const ACompileHeldInItsRun compile (p);

        if (edit == nullptr)
        {
            edited = barsOf (p, "Steps");
            compile.letGo();
        }
        else
        {
            auto& face = packOnTheFace (p, "Steps");
            const auto word = face.onEditPosted;
            face.onEditPosted = [&] (const std::vector<std::pair<int, float>>& written)
            {
                edited = barsOf (p, "Steps");
                compile.letGo();
                p.waitForTheScriptThread();
                word (written);
            };
            edit (p);
        }
    }

    p.waitForTheScriptThread();
    deliverTheDataEvents (p);
    p.settle();
    EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    return edited;
}
} // namespace

// The window above with Steps kept in no preset and Linked in the presets:
// the compile's restore of the data comes through Linked, not through the
// pack the user edits. Asked last, the edit holds on both packs and in
// Linked's save, and each pack's callback runs once more than with no edit.
TEST (APackEditToldAtTheTick, HoldsWhenTheCompileRestoresTheDataThroughAnotherPackBetweenItsWriteAndItsWord)
{
    for (const auto& e : editsToldAtTheTick())
    {
        SCOPED_TRACE (e.name);
        LinkedPlugin none (false, true);
        clickBarThree (none.p);
        deliverTheDataEvents (none.p);
        none.p.settle();
        const auto before = compileEndingBetweenTheWriteAndTheWord (none.p, {});

        LinkedPlugin d (false, true);
        clickBarThree (d.p);
        deliverTheDataEvents (d.p);
        d.p.settle();
        const auto edited = compileEndingBetweenTheWriteAndTheWord (d.p, e.edit);

        ASSERT_NE (edited, before) << "the edit reached the data";
        EXPECT_EQ (barsOf (d.p, "Steps"), edited) << "the face";
        EXPECT_EQ (barsOf (d.p, "Linked"), edited) << "the linked pack";
        EXPECT_EQ (savedData (d.p, "Linked"), dataOf (d.p, "Linked")) << "Linked's save";
        EXPECT_EQ (runsOf (d.p, "steps") - runsOf (none.p, "steps"), 1) << "Steps' callback, from the new onInit on";
        EXPECT_EQ (runsOf (d.p, "linked") - runsOf (none.p, "linked"), 1) << "Linked's callback, from the new onInit on";
    }
}

namespace
{
/** What the new onInit makes in Linked's place, Steps as before. */
struct NewOnInit
{
    const char* name;
    const char* second;
    juce::String text;
};

std::vector<NewOnInit> onInitsWithoutTheLink()
{
    const juce::String steps = "Content.makeFrontInterface(600, 400);\n"
                               "Globals.steps = 0; Globals.linked = 0;\n"
                               "const var Steps = Content.addSliderPack(\"Steps\", 0, 40);\n"
                               "Steps.set(\"width\", 160); Steps.set(\"height\", 100);\n"
                               "Steps.set(\"saveInPreset\", true);\n"
                               "inline function onSteps(c, v) { Globals.steps = Globals.steps + 1; }\n"
                               "Steps.setControlCallback(onSteps);\n";
    const auto second = [&steps] (const char* id)
    {
        return steps + "const var Second = Content.addSliderPack(\"" + id + "\", 300, 40);\n"
                       "Second.set(\"width\", 160); Second.set(\"height\", 100);\n"
                       "Second.set(\"saveInPreset\", false);\n"
                       "inline function onSecond(c, v) { Globals.linked = Globals.linked + 1; }\n"
                       "Second.setControlCallback(onSecond);\n";
    };

    return {
        { "Linked showing the data of a third pack", "Linked",
          second ("Linked") + "const var Own = Content.addSliderPack(\"Own\", 300, 200);\n"
                              "Own.set(\"saveInPreset\", false);\n"
                              "Second.referToData(Own);\n" },
        { "another pack with data of its own in Linked's place", "Other", second ("Other") },
    };
}

/** The face's compile to the new onInit, held once it read what the content
    held; the edit (none when empty) comes while it is held, the hub's tick
    after it. The data of Steps and of the second pack then, and the runs of
    each one's callback from the new onInit on. */
Outcome compileToBeside (const NewOnInit& n, const FaceEdit& edit)
{
    LinkedPlugin d;
    clickBarThree (d.p);
    deliverTheDataEvents (d.p);
    d.p.settle();
    Outcome o;

    {
        d.p.script().getSnippet (JMP::onInit)->replaceContentWithoutUndo (n.text);
        const ACompileHeldInItsRun compile (d.p);

        if (edit != nullptr)
            edit (d.p);

        o.edited = dataOf (d.p, "Steps");
        compile.letGo();
    }

    d.p.waitForTheScriptThread();
    deliverTheDataEvents (d.p);
    d.p.settle();
    EXPECT_TRUE (d.p.script().getLastResult().wasOk()) << d.p.script().getLastResult().getErrorMessage();
    o.steps = runsOf (d.p, "steps");
    o.linked = runsOf (d.p, "linked");
    o.stepsData = dataOf (d.p, "Steps");
    o.linkedData = dataOf (d.p, n.second);
    o.saved = savedData (d.p, "Steps");
    return o;
}
} // namespace

// The user edits Steps while a compile keeps values, and the new onInit no
// longer links Linked to Steps' data (it links it to a third pack's, or
// makes another pack with data of its own in its place): Steps holds the
// edit, in the save too, and runs its callback once more than with no
// edit; the pack in Linked's place holds the data it shows as with no edit,
// and its callback runs as with no edit.
TEST (APackEditToldAtTheTick, ReachesNoPackTheNewOnInitNoLongerLinksToTheData)
{
    for (const auto& n : onInitsWithoutTheLink())
    {
        SCOPED_TRACE (n.name);
        const auto none = compileToBeside (n, {});
        const auto edit = compileToBeside (n, resetBarThree);

        ASSERT_NE (edit.edited, none.edited) << "the edit reached the data";
        EXPECT_EQ (edit.stepsData, edit.edited) << "the face";
        EXPECT_EQ (edit.saved, edit.edited) << "the save";
        EXPECT_EQ (edit.steps - none.steps, 1) << "Steps' callback";
        EXPECT_EQ (edit.linkedData, none.linkedData) << "the second pack's own data";
        EXPECT_EQ (edit.linked, none.linked) << "the second pack's callback";
    }
}

// The user edits Steps while a host's restore of the state from before
// waits on its way (values kept); the restore runs to its end between the
// editor's write of the edit and its word. Asked last, the edit holds on
// both packs and in the save, with Steps or only Linked in the presets.
TEST (APackEditToldAtTheTick, HoldsWhenAHostsRestoreEndsBetweenItsWriteAndItsWord)
{
    const struct
    {
        const char* name;
        bool stepsSaved, linkedSaved;
        const char* saved;
    } faces[] = {
        { "Steps in the presets", true, false, "Steps" },
        { "only Linked in the presets", false, true, "Linked" },
    };

    for (const auto& c : faces)
    {
        for (const auto& e : editsToldAtTheTick())
        {
            SCOPED_TRACE (juce::String (c.name) + ", " + e.name);
            LinkedPlugin d (c.stepsSaved, c.linkedSaved);
            clickBarThree (d.p);
            deliverTheDataEvents (d.p);
            d.p.settle();
            const auto state = d.p.state();
            const auto before = barsOf (d.p, "Steps");
            std::vector<float> edited;
            std::future<void> restored;

            {
                BusyRoad busy (d.p);
                restored = std::async (std::launch::async, [&] { d.p.restore (state); });

                {
                    const Watchdog watchdog ("the wait for the restore to be on its way", 60);

                    while (! d.p.script().keepsControlValuesSetHere())
                        std::this_thread::yield();
                }

                auto& face = packOnTheFace (d.p, "Steps");
                const auto word = face.onEditPosted;
                face.onEditPosted = [&] (const std::vector<std::pair<int, float>>& written)
                {
                    edited = barsOf (d.p, "Steps");
                    busy.release();
                    restored.wait();
                    word (written);
                };
                e.edit (d.p);
            }

            restored.wait();
            d.p.waitForTheScriptThread();
            deliverTheDataEvents (d.p);
            d.p.settle();

            ASSERT_NE (edited, before) << "the edit reached the data";
            EXPECT_EQ (barsOf (d.p, "Steps"), edited) << "the face";
            EXPECT_EQ (barsOf (d.p, "Linked"), edited) << "the linked pack";
            EXPECT_EQ (savedData (d.p, c.saved), dataOf (d.p, "Steps")) << "the save";
        }
    }
}

namespace
{
constexpr float inTheRestore = 0.6f;

/** The face's values in a preset or a state: each pack kept there holds the
    data given. */
void setEveryPackIn (juce::ValueTree values, const juce::String& data)
{
    for (const auto* id : { "Steps", "Linked" })
        if (auto control = values.getChildWithProperty ("id", id); control.isValid())
            control.setProperty ("data", data, nullptr);
}

/** A whole restore of the face's values, every bar of the data at
    inTheRestore: asked now, and left on its way; what it hands back waits
    for its end. */
struct WholeRestore
{
    const char* name;
    std::function<std::function<void()> (FacePlugin&)> ask;
};

std::vector<WholeRestore> wholeRestores()
{
    return {
        { "a user preset's load", [] (FacePlugin& p) -> std::function<void()>
          {
              auto preset = UserPresetFiles::createPresetTree (*p.plugin, p.plugin->getRootContainer());

              for (auto content : preset)
                  setEveryPackIn (content, packDataAt (inTheRestore));

              p.plugin->getUserPresetHandler().loadUserPreset (preset, false);

              // Behind the road's task asked after it.
              return [&p] { p.plugin->getJavascriptThreadPool().runOnRoadAndWait ({}); };
          } },
        { "a host's restore", [] (FacePlugin& p) -> std::function<void()>
          {
              auto state = p.state().createCopy();
              setEveryPackIn (FacePlugin::faceValues (state), packDataAt (inTheRestore));
              auto restored = std::make_shared<std::future<void>> (std::async (std::launch::async, [&p, state] { p.restore (state); }));
              return [restored] { restored->wait(); };
          } },
    };
}

/** Where the whole restore stands against the user's edit of Steps: asked
    between the editor's write of the edit and its word, it runs to its end
    there or waits on the road at the word; asked before the write, it waits
    on the road as the edit is written and runs to its end before the word,
    or still waits at the word, on the road or behind a compile held in its
    run. */
enum class RestoreAsked
{
    afterTheEditOnceTheCompileKeepingAtTheWriteEnded,
    afterTheEditWithNothingKeeping,
    afterTheEditWaitingOnTheRoadAtItsWord,
    beforeTheEditWaitingOnTheRoad,
    beforeTheEditWaitingOnTheRoadPastItsWord,
    beforeTheEditBehindACompileKeepingAtItsWord
};

/** The bars as the edit wrote them, each bar it wrote with the value it
    took, and what the face holds once settled. */
struct RestoreOutcome
{
    std::vector<float> edited, steps, linked;
    std::vector<std::pair<int, float>> written;
    juce::String saved, shown;
    int stepsRuns = 0, linkedRuns = 0;
};

/** The face settled once the restore ended: what both packs and the save
    hold, and each pack's callbacks since `before` (from 0 where a compile
    made a new onInit). */
void settledAfterTheRestore (LinkedPlugin& d, RestoreOutcome& o, std::pair<int, int> before, bool compiled, bool stepsSaved)
{
    d.p.waitForTheScriptThread();
    deliverTheDataEvents (d.p);
    d.p.settle();
    EXPECT_TRUE (d.p.script().getLastResult().wasOk()) << d.p.script().getLastResult().getErrorMessage();

    o.stepsRuns = runsOf (d.p, "steps") - (compiled ? 0 : before.first);
    o.linkedRuns = runsOf (d.p, "linked") - (compiled ? 0 : before.second);
    o.steps = barsOf (d.p, "Steps");
    o.linked = barsOf (d.p, "Linked");
    o.saved = savedData (d.p, stepsSaved ? "Steps" : "Linked");
    o.shown = dataOf (d.p, "Steps");
}

/** The whole restore where the case asks it, and the edit (none when empty)
    between whose write and word it runs to its end; with no edit, the
    restore at the same place. */
RestoreOutcome restoreBeside (const WholeRestore& r, RestoreAsked asked, const FaceEdit& edit, bool stepsSaved, bool linkedSaved)
{
    LinkedPlugin d (stepsSaved, linkedSaved);
    clickBarThree (d.p);
    deliverTheDataEvents (d.p);
    d.p.settle();
    RestoreOutcome o;

    const auto between = [&] (const std::function<void()>& meanwhile)
    {
        if (edit == nullptr)
        {
            o.edited = barsOf (d.p, "Steps");
            meanwhile();
            return;
        }

        auto& face = packOnTheFace (d.p, "Steps");
        const auto word = face.onEditPosted;
        face.onEditPosted = [&] (const std::vector<std::pair<int, float>>& written)
        {
            o.edited = barsOf (d.p, "Steps");
            o.written = written;
            meanwhile();
            word (written);
        };
        edit (d.p);
    };

    const auto before = std::make_pair (runsOf (d.p, "steps"), runsOf (d.p, "linked"));
    const auto compiled = asked == RestoreAsked::afterTheEditOnceTheCompileKeepingAtTheWriteEnded
                          || asked == RestoreAsked::beforeTheEditBehindACompileKeepingAtItsWord;
    std::function<void()> toItsEnd;

    if (asked == RestoreAsked::beforeTheEditBehindACompileKeepingAtItsWord)
    {
        const ACompileHeldInItsRun compile (d.p);
        toItsEnd = r.ask (d.p);

        {
            const Watchdog watchdog ("the wait for the restore to be on its way", 60);

            while (! d.p.plugin->getJavascriptThreadPool().isAControlValueTaskOnItsWay())
                std::this_thread::yield();
        }

        between ([] {});
        compile.letGo();
    }
    else if (compiled)
    {
        const ACompileHeldInItsRun compile (d.p);
        between ([&]
        {
            compile.letGo();
            d.p.waitForTheScriptThread();
            toItsEnd = r.ask (d.p);
            toItsEnd();
        });
    }
    else if (asked == RestoreAsked::afterTheEditWithNothingKeeping)
    {
        between ([&]
        {
            toItsEnd = r.ask (d.p);
            toItsEnd();
        });
    }
    else if (asked == RestoreAsked::afterTheEditWaitingOnTheRoadAtItsWord)
    {
        BusyRoad busy (d.p);
        between ([&]
        {
            toItsEnd = r.ask (d.p);
            const Watchdog watchdog ("the wait for the restore to be on its way", 60);

            while (! d.p.script().keepsControlValuesSetHere())
                std::this_thread::yield();
        });
        busy.release();
        toItsEnd();
    }
    else
    {
        BusyRoad busy (d.p);
        toItsEnd = r.ask (d.p);

        {
            const Watchdog watchdog ("the wait for the restore to be on its way", 60);

            while (! d.p.script().keepsControlValuesSetHere())
                std::this_thread::yield();
        }

        if (asked == RestoreAsked::beforeTheEditWaitingOnTheRoad)
        {
            between ([&]
            {
                busy.release();
                toItsEnd();
            });
        }
        else
        {
            between ([] {});
            busy.release();
        }
    }

    toItsEnd();
    settledAfterTheRestore (d, o, before, compiled, stepsSaved);
    return o;
}
} // namespace

// A user preset's load or a host's restore beside the user's edit of Steps,
// between the editor's write of the edit and its word. Asked after the edit
// (ending before the word, where a compile that kept values at the write
// ended first or nothing kept values, or still on its way at the word), the
// restored data holds on both packs and in the save; asked before it
// (waiting on the road as the edit was written, running to its end before
// the word or still waiting at the word, on the road or behind a compile
// that keeps values), the edit's bars hold the edit and the others the
// restored data. Each pack's callback runs as often
// as with the restore alone, and once more where the edit's data was set
// before the restore's or after it: a restore that set the data over the
// edit before the word took the edit's pending event, and told its own.
// With Steps in the presets, or only Linked.
TEST (APackEditToldAtTheTick, HoldsWhatWasAskedLastBesideAWholeRestoreBetweenItsWriteAndItsWord)
{
    const struct
    {
        const char* name;
        RestoreAsked asked;
        bool editHolds;
        int editsCallbacks;
    } windows[] = {
        { "asked after the edit, once the compile keeping at the write ended", RestoreAsked::afterTheEditOnceTheCompileKeepingAtTheWriteEnded, false, 0 },
        { "asked after the edit, nothing keeping", RestoreAsked::afterTheEditWithNothingKeeping, false, 0 },
        { "asked after the edit, still waiting on the road at its word", RestoreAsked::afterTheEditWaitingOnTheRoadAtItsWord, false, 1 },
        { "asked before the edit, waiting on the road", RestoreAsked::beforeTheEditWaitingOnTheRoad, true, 1 },
        { "asked before the edit, still waiting on the road at its word", RestoreAsked::beforeTheEditWaitingOnTheRoadPastItsWord, true, 1 },
        { "asked before the edit, behind a compile keeping values at its word", RestoreAsked::beforeTheEditBehindACompileKeepingAtItsWord, true, 1 },
    };

    const struct
    {
        const char* name;
        bool stepsSaved, linkedSaved;
    } faces[] = {
        { "Steps in the presets", true, false },
        { "only Linked in the presets", false, true },
    };

    const std::vector<float> restored (16, inTheRestore);

    for (const auto& r : wholeRestores())
    {
        for (const auto& f : faces)
        {
            for (const auto& w : windows)
            {
                const auto none = restoreBeside (r, w.asked, {}, f.stepsSaved, f.linkedSaved);
                EXPECT_EQ (none.steps, restored) << r.name << ", " << f.name << ", " << w.name << ": the restore alone";

                for (const auto& e : editsToldAtTheTick())
                {
                    SCOPED_TRACE (juce::String (r.name) + ", " + f.name + ", " + w.name + ", " + e.name);
                    const auto edit = restoreBeside (r, w.asked, e.edit, f.stepsSaved, f.linkedSaved);
                    auto expected = restored;

                    if (w.editHolds)
                        for (const auto& [bar, value] : edit.written)
                            expected[(size_t) bar] = value;

                    ASSERT_NE (edit.edited, restored) << "the edit reached the data";
                    EXPECT_EQ (edit.steps, expected) << "the face";
                    EXPECT_EQ (edit.linked, expected) << "the linked pack";
                    EXPECT_EQ (edit.saved, edit.shown) << "the save";
                    EXPECT_EQ (edit.stepsRuns - none.stepsRuns, w.editsCallbacks) << "Steps' callback";
                    EXPECT_EQ (edit.linkedRuns - none.linkedRuns, w.editsCallbacks) << "Linked's callback";
                }
            }
        }
    }
}

namespace
{
/** What the face holds once settled after a whole restore asked before the
    user's resets of bar 3 on Steps' face and bar 7 on Linked's (none when
    not asked), which wait on the road, or behind a compile held in its run,
    at both words; the bars as the edits wrote them. */
RestoreOutcome restoreBeforeTwoEdits (const WholeRestore& r, bool behindACompile, bool edits, bool stepsSaved, bool linkedSaved)
{
    LinkedPlugin d (stepsSaved, linkedSaved);
    clickBarThree (d.p);
    clickBarSevenOfLinked (d.p);
    deliverTheDataEvents (d.p);
    d.p.settle();
    const auto before = std::make_pair (runsOf (d.p, "steps"), runsOf (d.p, "linked"));
    RestoreOutcome o;
    std::function<void()> toItsEnd;

    const auto editBoth = [&]
    {
        if (edits)
        {
            resetBarThree (d.p);
            resetBarSevenOfLinked (d.p);
        }

        o.edited = barsOf (d.p, "Steps");
    };

    if (behindACompile)
    {
        const ACompileHeldInItsRun compile (d.p);
        toItsEnd = r.ask (d.p);

        {
            const Watchdog watchdog ("the wait for the restore to be on its way", 60);

            while (! d.p.plugin->getJavascriptThreadPool().isAControlValueTaskOnItsWay())
                std::this_thread::yield();
        }

        editBoth();
        compile.letGo();
    }
    else
    {
        BusyRoad busy (d.p);
        toItsEnd = r.ask (d.p);

        {
            const Watchdog watchdog ("the wait for the restore to be on its way", 60);

            while (! d.p.script().keepsControlValuesSetHere())
                std::this_thread::yield();
        }

        editBoth();
    }

    toItsEnd();
    settledAfterTheRestore (d, o, before, behindACompile, stepsSaved);
    return o;
}
} // namespace

// Two resets of one bar each, on Steps' face and on Linked's, while a user
// preset's load or a host's restore asked before them is still on its way
// (on the road, or behind a compile that keeps values): the restored data
// holds on every other bar, each edit's bar holds the edit, on both packs
// and in the save, and each pack's callback runs once more than with the
// restore alone.
TEST (APackEditToldAtTheTick, HoldsTheBarsOfTwoEditsOnEitherFaceAfterAWholeRestoreAskedBeforeThem)
{
    const struct
    {
        const char* name;
        bool behindACompile;
    } ways[] = {
        { "waiting on the road", false },
        { "behind a compile keeping values", true },
    };

    const struct
    {
        const char* name;
        bool stepsSaved, linkedSaved;
    } faces[] = {
        { "Steps in the presets", true, false },
        { "only Linked in the presets", false, true },
    };

    const std::vector<float> restored (16, inTheRestore);

    for (const auto& r : wholeRestores())
    {
        for (const auto& f : faces)
        {
            for (const auto& w : ways)
            {
                SCOPED_TRACE (juce::String (r.name) + ", " + f.name + ", " + w.name);
                const auto none = restoreBeforeTwoEdits (r, w.behindACompile, false, f.stepsSaved, f.linkedSaved);
                const auto edit = restoreBeforeTwoEdits (r, w.behindACompile, true, f.stepsSaved, f.linkedSaved);
                auto expected = restored;
                expected[3] = edit.edited[3];
                expected[7] = edit.edited[7];

                EXPECT_EQ (none.steps, restored) << "the restore alone";
                ASSERT_NE (edit.edited, none.edited) << "the edits reached the data";
                EXPECT_EQ (edit.steps, expected) << "the face";
                EXPECT_EQ (edit.linked, expected) << "the linked pack";
                EXPECT_EQ (edit.saved, edit.shown) << "the save";
                EXPECT_EQ (edit.stepsRuns - none.stepsRuns, 1) << "Steps' callback";
                EXPECT_EQ (edit.linkedRuns - none.linkedRuns, 1) << "Linked's callback";
            }
        }
    }
}

namespace
{
/** linkedFace with Steps' data given to its module (slot 0), and a second
    script module "Other" whose pack "Far", kept in no preset, shows that
    slot; Far's callback counts its runs in Globals.far. */
FacePlugin farPlugin()
{
    auto face = linkedFace();
    face[0].second += "Steps.registerAtParent(0);\n";
    const FacePlugin::Callbacks other = { { JMP::onInit, "Globals.far = 0;\n"
                                                         "const var Far = Content.addSliderPack(\"Far\", 0, 0);\n"
                                                         "Far.set(\"saveInPreset\", false);\n"
                                                         "Far.set(\"processorId\", \"Face\");\n"
                                                         "Far.set(\"SliderPackIndex\", 0);\n"
                                                         "inline function onFar(c, v) { Globals.far = Globals.far + 1; }\n"
                                                         "Far.setControlCallback(onFar);\n" },
                                          { JMP::onControl, "function onControl(number, value)\n{\n}\n" } };
    return FacePlugin (face, { scriptState<JMP> ("Other", other) });
}

Content::ScriptSliderPack& farPack (FacePlugin& p)
{
    auto* other = dynamic_cast<JMP*> (ModuleTreeQueries::getFirstProcessorWithId (p.plugin->getRootContainer(), "Other"));
    return *dynamic_cast<Content::ScriptSliderPack*> (other->getScriptingContent()->getComponentWithName ("Far"));
}

/** The runs of Far's callback from before the edit of bar 3 on Steps' face
    (none when not asked) beside what the case stands for to the face
    settled, the data Far shows then, and the data as edited. With
    endsBetween, the compile runs to its end between the editor's write of
    the edit and its word. */
std::tuple<int, juce::String, juce::String> farBeside (Beside beside, bool edits, bool endsBetween = false)
{
    auto p = farPlugin();
    EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    p.showFace();
    p.playOnce();
    p.settle();
    EXPECT_EQ (farPack (p).getShownPack(), p.component<Content::ScriptSliderPack> ("Steps").getShownPack()) << "Far shows Steps' data";
    clickBarThree (p);
    deliverTheDataEvents (p);
    p.settle();
    const auto before = runsOf (p, "far");
    juce::String edited;

    if (beside == Beside::nothing)
    {
        if (edits)
            resetBarThree (p);

        edited = dataOf (p, "Steps");
    }
    else
    {
        const ACompileHeldInItsRun compile (p);
        auto& face = packOnTheFace (p, "Steps");
        const auto word = face.onEditPosted;

        if (endsBetween)
            face.onEditPosted = [&] (const std::vector<std::pair<int, float>>& written)
            {
                compile.letGo();
                p.waitForTheScriptThread();
                word (written);
            };

        if (edits)
            resetBarThree (p);

        if (beside == Beside::aCompileTickedWhileItRuns)
            deliverTheDataEvents (p);

        edited = dataOf (p, "Steps");

        if (! edits || ! endsBetween)
            compile.letGo();
    }

    p.waitForTheScriptThread();
    deliverTheDataEvents (p);
    p.settle();
    EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    return { runsOf (p, "far") - before, farPack (p).getShownPack()->getAsString(), edited };
}
} // namespace

// A pack of another script module that shows the data the user edits on the
// face (the face's module holds it, registerAtParent) hears of the edit once,
// beside nothing and beside the face's compile, whether the hub's tick comes
// while the compile runs or after it, when the compile's restore of the data
// took the edit's pending event, or when the compile ends between the
// editor's write and its word: its own script keeps nothing, and it holds
// the edit.
TEST (APackEditToldAtTheTick, RunsTheCallbackOfAPackOfAnotherModuleShowingTheDataOnce)
{
    const struct
    {
        const char* name;
        Beside beside;
        bool endsBetween;
    } cases[] = {
        { "beside nothing", Beside::nothing, false },
        { "beside a compile, the tick while it runs", Beside::aCompileTickedWhileItRuns, false },
        { "beside a compile, the tick after it", Beside::aCompileTickedAfter, false },
        { "beside a compile ending between its write and its word", Beside::aCompileTickedAfter, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto [noneRuns, noneData, noneEdited] = farBeside (c.beside, false, c.endsBetween);
        const auto [editRuns, editData, edited] = farBeside (c.beside, true, c.endsBetween);

        ASSERT_NE (edited, noneEdited) << "the edit reached the data";
        EXPECT_EQ (editData, edited) << "Far's data";
        EXPECT_EQ (editRuns - noneRuns, 1) << "Far's callback";
    }
}

} // namespace taiv::test::aPackEditToldAtTheTickBesideEveryRoad
