// The user's edits of a slider pack on the face told at the hub's tick, with
// every other road at once on the same pack: the script's sets on the road,
// compiles, a host's restores and saves, the host playing throughout. Once
// all is idle, a last edit on the face holds on the face, in the script's
// data, in the callback's last look and in the save, and runs the callback
// once.
#include "scripting/api/ComplexDataScriptComponent.h"
#include "scripting/objects/TimerObject.h"
#include "tests/plugin/DataEventsOnTheFace.h"
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/RoundsRandom.h"
#include "widgets/data_editors/SliderPack.h"

namespace taiv::test::aPackEditOnTheFaceBesideEveryRoadAtOnce
{
namespace
{
using Content = ScriptingApi::Content;

/** A pack "Steps" of 16 bars kept in presets, whose callback counts its
    runs in Globals.steps and keeps the sum of the bars it saw in
    Globals.seen. */
FacePlugin::Callbacks packFace()
{
    return { { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                            "Globals.steps = 0; Globals.seen = -1;\n"
                            "const var Steps = Content.addSliderPack(\"Steps\", 0, 40);\n"
                            "Steps.set(\"width\", 160); Steps.set(\"height\", 100);\n"
                            "Steps.set(\"sliderAmount\", 16);\n"
                            "Steps.set(\"saveInPreset\", true);\n"
                            "inline function onSteps(c, v)\n{\n"
                            "    local sum = 0.0;\n"
                            "    for (j = 0; j < 16; j++)\n"
                            "        sum = sum + c.getSliderValueAt(j);\n"
                            "    Globals.seen = sum;\n"
                            "    Globals.steps = Globals.steps + 1;\n}\n"
                            "Steps.setControlCallback(onSteps);\n" },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" } };
}

double globalOnTheRoad (FacePlugin& p, const char* name)
{
    double v = 0.0;
    p.plugin->getJavascriptThreadPool().runOnRoadAndWait ([&] { v = (double) p.global (name); });
    return v;
}

Content::ScriptSliderPack& steps (FacePlugin& p)
{
    return p.component<Content::ScriptSliderPack> ("Steps");
}

SliderPack& face (FacePlugin& p)
{
    return p.faceComponent<SliderPack> ("Steps");
}

juce::String savedData (FacePlugin& p)
{
    return FacePlugin::faceValues (p.state()).getChildWithProperty ("id", "Steps")["data"].toString();
}

double sumOf (SliderPackData& data)
{
    double sum = 0.0;

    for (int i = 0; i < data.getNumSliders(); ++i)
        sum += data.getValue (i);

    return sum;
}

/** Bar `bar` reset by a double click: x at its middle. */
void resetBar (FacePlugin& p, int bar)
{
    auto& f = face (p);
    const auto x = ((float) bar + 0.5f) * (float) f.getWidth() / 16.0f;
    f.mouseDoubleClick (mouseEventAt (f, { x, 10.0f }, juce::ModifierKeys::leftButtonModifier, { -1.0f, -1.0f }, 2));
}

void drawALine (FacePlugin& p, juce::Random& r)
{
    auto& f = face (p);
    const auto right = juce::ModifierKeys::rightButtonModifier;
    const juce::Point<float> from { 2.0f, 5.0f + 90.0f * r.nextFloat() }, to { 158.0f, 5.0f + 90.0f * r.nextFloat() };
    f.mouseDown (mouseEventAt (f, from, right));
    f.mouseDrag (mouseEventAt (f, to, right, from));
    f.mouseUp (mouseEventAt (f, to, {}, from));
}

/** The host's restores on their threads, then the road and the hub's
    ticks, ran out. */
void untilEveryRoadRanOut (FacePlugin& p, std::vector<std::future<void>>& restores)
{
    for (auto& f : restores)
        f.wait();

    p.waitForTheScriptThread();
    deliverTheDataEvents (p);
    p.settle();
}

/** A set of every bar by the script on the road, not waited for. */
void setAllValuesOnTheRoad (FacePlugin& p, float value)
{
    p.plugin->getJavascriptThreadPool().addJob (JavascriptThreadPool::Task::HighPriority, &p.script(), [&p, value] (JavascriptProcessor*)
    {
        steps (p).setAllValues (value);
        return juce::Result::ok();
    });
}
} // namespace

TEST (APackEditOnTheFace, BesideEveryRoadAtOnceTheLastEditHoldsEverywhereAndRunsItsCallbackOnce)
{
    for (juce::int64 seed = 1; seed <= 6; ++seed)
    {
        SCOPED_TRACE ("seed " + juce::String (seed));
        auto r = roundsRandom (seed);
        FacePlugin p { packFace() };
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.showFace();
        p.playOnce();
        p.settle();
        const auto saved = p.state();
        std::vector<std::future<void>> restores;

        {
            PlayingHost host (p);

            for (int step = 0; step < 40; ++step)
            {
                switch (r.nextInt (8))
                {
                    case 0: resetBar (p, r.nextInt (16)); break;
                    case 1: drawALine (p, r); break;
                    case 2: FacePlugin::clickAt (face (p), { 5.0f + 150.0f * r.nextFloat(), 5.0f + 90.0f * r.nextFloat() }); break;
                    case 3: setAllValuesOnTheRoad (p, r.nextFloat()); break;
                    case 4: p.script().compileScript(); break;
                    case 5: restores.push_back (std::async (std::launch::async, [&p, saved] { p.restore (saved); })); break;
                    case 6: (void) p.state(); break;
                    default: deliverTheDataEvents (p); break;
                }

                if (r.nextBool())
                    pumpMessages();
            }

            untilEveryRoadRanOut (p, restores);
        }

        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        EXPECT_EQ (face (p).getData(), steps (p).getShownPack()) << "the face shows the script's data";

        // Bar 5 stands away from its default, then is reset.
        FacePlugin::clickAt (face (p), { 5.5f * 10.0f, 5.0f });
        deliverTheDataEvents (p);
        p.settle();
        const auto runsBefore = (int) globalOnTheRoad (p, "steps");
        resetBar (p, 5);
        const auto edited = steps (p).getShownPack()->getAsString();
        deliverTheDataEvents (p);
        p.settle();

        auto& data = *steps (p).getShownPack();
        EXPECT_EQ (data.getAsString(), edited) << "the script's data";
        EXPECT_EQ (data.getValue (5), (float) steps (p).getScriptObjectProperty ("defaultValue")) << "the bar reset";
        EXPECT_EQ (savedData (p), edited) << "the save";
        EXPECT_NEAR (globalOnTheRoad (p, "seen"), sumOf (data), 1.0e-4) << "the callback's last look";
        EXPECT_EQ ((int) globalOnTheRoad (p, "steps") - runsBefore, 1) << "the callback, once";
    }
}

namespace
{
/** Steps of 16 bars and Linked, which shows Steps' data; which of them the
    presets keep is the case's. Each callback counts its runs and keeps the
    sum of the bars it saw: Globals.steps and Globals.seenSteps,
    Globals.linked and Globals.seenLinked. */
FacePlugin::Callbacks linkedPackFace (bool stepsSaved, bool linkedSaved)
{
    const auto saved = [] (bool b) { return juce::String (b ? "true" : "false"); };
    const auto callback = [] (const juce::String& name, const juce::String& runs, const juce::String& seen)
    {
        return "inline function " + name + "(c, v)\n{\n"
               "    local sum = 0.0;\n"
               "    for (j = 0; j < 16; j++)\n"
               "        sum = sum + c.getSliderValueAt(j);\n"
               "    Globals." + seen + " = sum;\n"
               "    Globals." + runs + " = Globals." + runs + " + 1;\n}\n";
    };

    return { { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                            "Globals.steps = 0; Globals.seenSteps = -1;\n"
                            "Globals.linked = 0; Globals.seenLinked = -1;\n"
                            "const var Steps = Content.addSliderPack(\"Steps\", 0, 40);\n"
                            "Steps.set(\"width\", 160); Steps.set(\"height\", 100);\n"
                            "Steps.set(\"sliderAmount\", 16);\n"
                            "Steps.set(\"saveInPreset\", " + saved (stepsSaved) + ");\n"
                            + callback ("onSteps", "steps", "seenSteps") +
                            "Steps.setControlCallback(onSteps);\n"
                            "const var Linked = Content.addSliderPack(\"Linked\", 300, 40);\n"
                            "Linked.set(\"width\", 160); Linked.set(\"height\", 100);\n"
                            "Linked.set(\"saveInPreset\", " + saved (linkedSaved) + ");\n"
                            "Linked.referToData(Steps);\n"
                            + callback ("onLinked", "linked", "seenLinked") +
                            "Linked.setControlCallback(onLinked);\n"
                            "Globals.packTicks = 0;\n"
                            "Globals.packTimer = Engine.createTimerObject();\n"
                            "Globals.packTimer.setTimerCallback(function()\n{\n"
                            "    Globals.packTicks = Globals.packTicks + 1;\n"
                            "    var bars = [];\n"
                            "    for (i = 0; i < 16; i++)\n"
                            "        bars.push(0.05 * (1 + (Globals.packTicks * 7 + i) % 19));\n"
                            "    if (Globals.packTicks % 2 == 0)\n"
                            "        Steps.setValue(bars);\n"
                            "    else\n"
                            "        Linked.setValue(bars);\n"
                            "});\n" },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" } };
}

const char* const bothPacks[] = { "Steps", "Linked" };

SliderPack& faceOf (FacePlugin& p, const char* id)
{
    return p.faceComponent<SliderPack> (id);
}

void resetBarOf (FacePlugin& p, const char* id, int bar)
{
    auto& f = faceOf (p, id);
    const auto x = ((float) bar + 0.5f) * (float) f.getWidth() / 16.0f;
    f.mouseDoubleClick (mouseEventAt (f, { x, 10.0f }, juce::ModifierKeys::leftButtonModifier, { -1.0f, -1.0f }, 2));
}

void drawALineOn (FacePlugin& p, const char* id, juce::Random& r)
{
    auto& f = faceOf (p, id);
    const auto right = juce::ModifierKeys::rightButtonModifier;
    const juce::Point<float> from { 2.0f, 5.0f + 90.0f * r.nextFloat() }, to { 158.0f, 5.0f + 90.0f * r.nextFloat() };
    f.mouseDown (mouseEventAt (f, from, right));
    f.mouseDrag (mouseEventAt (f, to, right, from));
    f.mouseUp (mouseEventAt (f, to, {}, from));
}

/** A set by the script through one of the packs on the road, not waited
    for: every bar (bar < 0) or one. */
void setOnTheRoad (FacePlugin& p, const char* id, int bar, float value)
{
    p.plugin->getJavascriptThreadPool().addJob (JavascriptThreadPool::Task::HighPriority, &p.script(), [&p, id, bar, value] (JavascriptProcessor*)
    {
        auto& pack = p.component<Content::ScriptSliderPack> (id);

        if (bar < 0)
            pack.setAllValues (value);
        else
            pack.setSliderAtIndex (bar, value);

        return juce::Result::ok();
    });
}

/** The script's timer, ticked by hand on the message thread: the script's
    own setValue with an array of every bar, through Steps or Linked in
    turn. */
void tickThePackTimer (FacePlugin& p)
{
    // A compile makes the timer anew; the reference keeps this one through its tick.
    juce::var timer;
    p.plugin->getJavascriptThreadPool().runOnRoadAndWait ([&] { timer = p.global ("packTimer"); });

    if (auto* t = dynamic_cast<ScriptingObjects::TimerObject*> (timer.getObject()))
        t->timerCallback();
}

/** A user preset with every bar of each pack kept there at the value. */
juce::ValueTree presetWithEveryBarAt (FacePlugin& p, float value)
{
    juce::Array<juce::var> bars;

    for (int i = 0; i < 16; ++i)
        bars.add (value);

    SliderPackData data;
    data.setFromVar (bars);
    auto preset = UserPresetFiles::createPresetTree (*p.plugin, p.plugin->getRootContainer());

    for (auto content : preset)
        for (const auto* id : { "Steps", "Linked" })
            if (auto control = content.getChildWithProperty ("id", id); control.isValid())
                control.setProperty ("data", data.getAsString(), nullptr);

    return preset;
}
} // namespace

// The same with a second pack showing the data: the user edits either face,
// the script sets either pack, one bar or all, on the road, or with its own
// setValue of every bar in its timer; a user preset's load sets the data
// too. Once all is idle, a last edit on either face holds on both faces, in the script's
// data, in each callback's last look and in the save, and runs each pack's
// callback once.
TEST (APackEditOnTheFace, OfEitherPackShowingTheDataBesideEveryRoadAtOnceTheLastEditHoldsEverywhereAndRunsEachCallbackOnce)
{
    const struct
    {
        const char* name;
        bool stepsSaved, linkedSaved;
    } faces[] = {
        { "Steps in the presets", true, false },
        { "Linked in the presets", false, true },
    };

    for (const auto& c : faces)
    {
        for (juce::int64 seed = 1; seed <= 6; ++seed)
        {
            SCOPED_TRACE (juce::String (c.name) + ", seed " + juce::String (seed));
            auto r = roundsRandom (seed);
            FacePlugin p { linkedPackFace (c.stepsSaved, c.linkedSaved) };
            ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
            p.showFace();
            p.playOnce();
            p.settle();
            const auto saved = p.state();
            std::vector<std::future<void>> restores;

            {
                PlayingHost host (p);

                for (int step = 0; step < 40; ++step)
                {
                    const auto* id = bothPacks[r.nextInt (2)];

                    switch (r.nextInt (9))
                    {
                        case 0: resetBarOf (p, id, r.nextInt (16)); break;
                        case 1: drawALineOn (p, id, r); break;
                        case 2: FacePlugin::clickAt (faceOf (p, id), { 5.0f + 150.0f * r.nextFloat(), 5.0f + 90.0f * r.nextFloat() }); break;
                        case 3: setOnTheRoad (p, id, -1, r.nextFloat()); break;
                        case 4: setOnTheRoad (p, id, r.nextInt (16), r.nextFloat()); break;
                        case 5: p.script().compileScript(); break;
                        case 6: restores.push_back (std::async (std::launch::async, [&p, saved] { p.restore (saved); })); break;
                        case 7: (void) p.state(); break;
                        default: deliverTheDataEvents (p); break;
                    }

                    switch (r.nextInt (6))
                    {
                        case 0: tickThePackTimer (p); break;
                        case 1: p.plugin->getUserPresetHandler().loadUserPreset (presetWithEveryBarAt (p, r.nextFloat()), false); break;
                        default: break;
                    }

                    if (r.nextBool())
                        pumpMessages();
                }

                untilEveryRoadRanOut (p, restores);
            }

            ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
            auto& data = *p.component<Content::ScriptSliderPack> ("Steps").getShownPack();

            for (const auto* id : bothPacks)
            {
                EXPECT_EQ (faceOf (p, id).getData(), &data) << id << "'s face shows the data";
                EXPECT_EQ (p.component<Content::ScriptSliderPack> (id).getShownPack(), &data) << id << " shows the data";
            }

            // Bar 5 stands away from its default, then is reset on the
            // seed's face.
            const auto* last = bothPacks[seed % 2];
            FacePlugin::clickAt (faceOf (p, last), { 5.5f * 10.0f, 5.0f });
            deliverTheDataEvents (p);
            p.settle();
            const auto stepsBefore = (int) globalOnTheRoad (p, "steps"), linkedBefore = (int) globalOnTheRoad (p, "linked");
            resetBarOf (p, last, 5);
            const auto edited = data.getAsString();
            deliverTheDataEvents (p);
            p.settle();

            EXPECT_EQ (data.getAsString(), edited) << "the script's data";
            EXPECT_EQ (data.getValue (5), (float) p.component<Content::ScriptSliderPack> (last).getScriptObjectProperty ("defaultValue")) << "the bar reset";
            EXPECT_EQ (FacePlugin::faceValues (p.state()).getChildWithProperty ("id", c.stepsSaved ? "Steps" : "Linked")["data"].toString(), edited) << "the save";
            EXPECT_NEAR (globalOnTheRoad (p, "seenSteps"), sumOf (data), 1.0e-4) << "Steps' callback's last look";
            EXPECT_NEAR (globalOnTheRoad (p, "seenLinked"), sumOf (data), 1.0e-4) << "Linked's callback's last look";
            EXPECT_EQ ((int) globalOnTheRoad (p, "steps") - stepsBefore, 1) << "Steps' callback, once";
            EXPECT_EQ ((int) globalOnTheRoad (p, "linked") - linkedBefore, 1) << "Linked's callback, once";
        }
    }
}

} // namespace taiv::test::aPackEditOnTheFaceBesideEveryRoadAtOnce
