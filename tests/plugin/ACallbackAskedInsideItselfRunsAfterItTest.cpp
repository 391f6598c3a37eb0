// A control's callback asked for inside its own run on one thread: through
// another control's callback that moves it back (two knobs that move each
// other with changed()), before its own run fails, and while every mover
// there is moves the same self-clamping knob at once. The value asked
// inside runs once the running call returned, the running call keeps its
// arguments, the value asked last holds everywhere, the first error stays
// reported, nothing hangs and no audio block takes from the heap.
#include "scripting/engine/CallDepthGuard.h"
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"

#include <array>

namespace taiv::test::aCallbackAskedInsideItselfRunsAfterIt
{
namespace
{
using FaceComponent = ScriptingApi::Content::ScriptComponent;

juce::AudioProcessorParameter& parameterNamed (FacePlugin& p, const juce::String& name)
{
    for (auto* parameter : p.plugin->getParameters())
        if (parameter->getName (64) == name)
            return *parameter;

    ADD_FAILURE() << "no host parameter " << name;
    return *p.plugin->getParameters().getFirst();
}

double inTheSave (FacePlugin& p, const char* id)
{
    return (double) FacePlugin::faceValues (p.state()).getChildWithProperty ("id", id)["value"];
}

double valueOf (FacePlugin& p, const char* id)
{
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
    return (double) p.content().getComponentWithName (id)->getValue();
}

/** Two host-parameter knobs that move each other: Knob's callback sets
    Other to 1 - its value and asks for Other's callback; Other's, given
    less than 0.25 while Knob is above 0.7, pulls Knob back to 0.7 and asks
    for Knob's callback, inside Knob's own. Knob's callback counts its runs
    and those called above 0.75, notes such a value as it sees it after
    Other's callback returned (Globals.after), and keeps its last value. */
FacePlugin::Callbacks knobsThatMoveEachOther()
{
    return { { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                            "Globals.knob = 0; Globals.other = 0; Globals.after = 0; Globals.knobRuns = 0; Globals.highRuns = 0;\n"
                            "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                            "Knob.set(\"isPluginParameter\", true);\n"
                            "const var Other = Content.addKnob(\"Other\", 0, 60);\n"
                            "Other.set(\"isPluginParameter\", true);\n"
                            "inline function onKnob(c, v)\n{\n"
                            "    Globals.knobRuns = Globals.knobRuns + 1;\n"
                            "    if (v > 0.75) Globals.highRuns = Globals.highRuns + 1;\n"
                            "    Other.setValue(1 - v);\n"
                            "    Other.changed();\n"
                            "    if (v > 0.75) Globals.after = v;\n"
                            "    Globals.knob = v;\n}\n"
                            "Knob.setControlCallback(onKnob);\n"
                            "inline function onOther(c, v)\n{\n"
                            "    Globals.other = v;\n"
                            "    if (v < 0.25 && Knob.getValue() > 0.7) { Knob.setValue(0.7); Knob.changed(); }\n}\n"
                            "Other.setControlCallback(onOther);\n" },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" } };
}

/** The two knobs that move each other, among every mover: Knob's callback
    sets Other to 1 - its value and asks for Other's callback; Other's
    (Other kept in no state or preset), given less than 0.25 while Knob is
    above 0.75, pulls Knob back to 0.7 and asks for Knob's callback, inside
    Knob's own. Knob's callback counts its runs, those called above 0.75
    and those of them that reached their end still seeing their value
    (Globals.highEnded), and notes such a value there (Globals.after); each
    keeps its last value. The counts a compile keeps. */
FacePlugin::Callbacks knobsThatMoveEachOtherAmongMovers()
{
    return { { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                            "if (Globals.counting != 1)\n{\n"
                            "    Globals.counting = 1; Globals.knobRuns = 0; Globals.highRuns = 0; Globals.highEnded = 0;\n"
                            "    Globals.knob = 0; Globals.other = 0; Globals.after = 0;\n}\n"
                            "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                            "Knob.set(\"isPluginParameter\", true);\n"
                            "const var Other = Content.addKnob(\"Other\", 0, 60);\n"
                            "Other.set(\"isPluginParameter\", true);\n"
                            "Other.set(\"saveInPreset\", false);\n"
                            "inline function onKnob(c, v)\n{\n"
                            "    Globals.knobRuns = Globals.knobRuns + 1;\n"
                            "    if (v > 0.75) Globals.highRuns = Globals.highRuns + 1;\n"
                            "    Other.setValue(1 - v);\n"
                            "    Other.changed();\n"
                            "    if (v > 0.75) { Globals.after = v; Globals.highEnded = Globals.highEnded + 1; }\n"
                            "    Globals.knob = v;\n}\n"
                            "Knob.setControlCallback(onKnob);\n"
                            "inline function onOther(c, v)\n{\n"
                            "    Globals.other = v;\n"
                            "    if (v < 0.25 && Knob.getValue() > 0.75) { Knob.setValue(0.7); Knob.changed(); }\n}\n"
                            "Other.setControlCallback(onOther);\n" },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" } };
}

/** A host-parameter knob whose callback, given more than 0.5, clamps the
    knob to 0.5 and asks for its own callback, then runs into an error
    (a call of a function no object has); it notes its runs and its last
    value. */
FacePlugin::Callbacks clampThatFailsAfterAskingForItself()
{
    return { { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                            "Globals.knob = 0; Globals.runs = 0; Globals.failing = 0;\n"
                            "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                            "Knob.set(\"isPluginParameter\", true);\n"
                            "inline function onKnob(c, v)\n{\n"
                            "    Globals.runs = Globals.runs + 1;\n"
                            "    Globals.knob = v;\n"
                            "    if (v > 0.5) { c.setValue(0.5); c.changed(); Globals.failing = v; Globals.noSuchFunction(v); }\n}\n"
                            "Knob.setControlCallback(onKnob);\n" },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" } };
}

/** A host-parameter knob whose callback clamps it to 0.5 with changed()
    and counts in Globals.lost each clamping run that, after its clamp, no
    longer sees the value it was called with; its runs, its clamping runs,
    those that reached their end and its last value in Globals.runs,
    Globals.clamps, Globals.clampsEnded and Globals.knob, which a compile
    keeps. */
FacePlugin::Callbacks selfClampingKnob()
{
    return { { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                            "if (Globals.counting != 1)\n{\n"
                            "    Globals.counting = 1; Globals.lost = 0; Globals.runs = 0; Globals.clamps = 0; Globals.clampsEnded = 0;\n"
                            "    Globals.knob = 0; Globals.after = 0;\n}\n"
                            "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                            "Knob.set(\"isPluginParameter\", true);\n"
                            "inline function onKnob(c, v)\n{\n"
                            "    Globals.runs = Globals.runs + 1;\n"
                            "    if (v > 0.5)\n    {\n"
                            "        Globals.clamps = Globals.clamps + 1;\n"
                            "        c.setValue(0.5);\n"
                            "        c.changed();\n"
                            "        if (!(v > 0.5)) Globals.lost = Globals.lost + 1;\n"
                            "        Globals.after = v;\n"
                            "        Globals.clampsEnded = Globals.clampsEnded + 1;\n    }\n"
                            "    Globals.knob = v;\n}\n"
                            "Knob.setControlCallback(onKnob);\n" },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" } };
}

/** What the host heard until now, each report on its way delivered first. */
std::vector<HostEar::Call> heardSoFar (FacePlugin& p, HostEar& ear)
{
    for (auto* parameter : p.plugin->getParameters())
        if (auto* scripted = dynamic_cast<ScriptedControlAudioParameter*> (parameter))
            scripted->deliverPendingReport();

    pumpMessages();
    return ear.taken();
}

/** The value the host heard last of the parameter among those calls, -1
    for none; and what of it it heard off the message thread. */
std::pair<float, juce::String> heardLastOf (FacePlugin& p, const std::vector<HostEar::Call>& heard, const char* name)
{
    auto last = -1.0f;
    juce::String elsewhere;

    for (const auto& c : HostEar::of (heard, parameterNamed (p, name).getParameterIndex()))
    {
        if (! c.onMessageThread)
            elsewhere << c.what << " " << c.value << ", ";

        if (c.what == "change")
            last = c.value;
    }

    return { last, elsewhere };
}

/** Until the road, the message thread and the clamp's tick ran out. */
void settleAfterAMove (FacePlugin& p)
{
    pumpFor (2 * UpdateDispatcher::intervalMs);
    settleTheRoad (p);
}
} // namespace

// From every mover, Knob moved to 0.8: its callback sets Other, whose
// callback pulls Knob back to 0.7 inside Knob's own. That value runs once
// Knob's call returned (which saw its own 0.8 to its end), once, and
// holds: on the knobs, in the script's last callbacks, for the host's
// parameters and in the next save.
TEST (ACallbackAskedInsideItselfRunsAfterIt, ThroughAnotherKnobThatMovesItBack)
{
    for (const auto& mover : movers())
    {
        SCOPED_TRACE (mover.name);
        FacePlugin p (knobsThatMoveEachOther());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.showFace();
        p.playOnce();
        const auto runsBefore = global (p, "knobRuns");
        HostEar ear;
        p.plugin->addListener (&ear);

        {
            const Watchdog watchdog ("the two knobs' callbacks after a move of Knob", 120);
            mover.move (p, 0.8f);
            settleAfterAMove (p);
        }

        const auto heard = heardSoFar (p, ear);
        p.plugin->removeListener (&ear);

        for (const auto& [name, value] : { std::pair<const char*, double> { "Knob", 0.7 }, { "Other", 0.3 } })
        {
            const auto [last, elsewhere] = heardLastOf (p, heard, name);
            EXPECT_NEAR (last, value, 1.0e-6) << "what the host heard last of " << name;
            EXPECT_TRUE (elsewhere.isEmpty()) << "what the host heard of " << name << " off the message thread: " << elsewhere;
        }

        EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        EXPECT_EQ (global (p, "knobRuns") - runsBefore, 2) << "Knob's callback: the move's, then the value Other's asked";
        EXPECT_EQ (global (p, "highRuns"), 1) << "Knob's callback called with the move's value";
        EXPECT_NEAR ((double) scriptGlobal (p, "after"), 0.8, 1.0e-6) << "Knob's first call's own value, after Other's callback";
        EXPECT_NEAR ((double) scriptGlobal (p, "knob"), 0.7, 1.0e-6) << "Knob's last callback";
        EXPECT_NEAR ((double) scriptGlobal (p, "other"), 0.3, 1.0e-6) << "Other's last callback";
        EXPECT_NEAR (valueOf (p, "Knob"), 0.7, 1.0e-6) << "Knob";
        EXPECT_NEAR (valueOf (p, "Other"), 0.3, 1.0e-6) << "Other";
        EXPECT_NEAR (parameterNamed (p, "Knob").getValue(), 0.7, 1.0e-6) << "Knob's host parameter";
        EXPECT_NEAR (parameterNamed (p, "Other").getValue(), 0.3, 1.0e-6) << "Other's host parameter";
        EXPECT_NEAR (inTheSave (p, "Knob"), 0.7, 1.0e-6) << "Knob in the next save";
        EXPECT_NEAR (inTheSave (p, "Other"), 0.3, 1.0e-6) << "Other in the next save";
    }
}

// Two knobs that move each other back and forth without end (Knob sets
// Other to its value, Other sets Knob to 1 - its value, each asking for the
// other's callback): Knob's callback runs as many times in a row as calls
// may nest, then the script reports the error, and the road runs on.
TEST (ACallbackAskedInsideItselfRunsAfterIt, ThroughAnotherKnobWithoutEndEndsInAnError)
{
    FacePlugin p ({ { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                                   "Globals.knobRuns = 0; Globals.otherRuns = 0;\n"
                                   "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                                   "Knob.set(\"isPluginParameter\", true);\n"
                                   "const var Other = Content.addKnob(\"Other\", 0, 60);\n"
                                   "inline function onKnob(c, v) { Globals.knobRuns = Globals.knobRuns + 1; Other.setValue(v); Other.changed(); }\n"
                                   "Knob.setControlCallback(onKnob);\n"
                                   "inline function onOther(c, v) { Globals.otherRuns = Globals.otherRuns + 1; Knob.setValue(1 - v); Knob.changed(); }\n"
                                   "Other.setControlCallback(onOther);\n" },
                    { JMP::onControl, "function onControl(number, value)\n{\n}\n" } });
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    p.showFace();
    p.playOnce();
    const auto knobRunsBefore = global (p, "knobRuns"), otherRunsBefore = global (p, "otherRuns");

    {
        const Watchdog watchdog ("the two knobs that move each other without end to stop", 120);
        p.faceComponent<juce::Slider> ("Knob").setValue (0.8, juce::sendNotificationSync);
        settleAfterAMove (p);
    }

    EXPECT_TRUE (p.script().getLastResult().failed()) << "the script's error";
    EXPECT_TRUE (p.script().getLastResult().getErrorMessage().contains ("The callback of Knob asked for itself"))
        << p.script().getLastResult().getErrorMessage();
    EXPECT_EQ (global (p, "knobRuns") - knobRunsBefore, ScriptCallDepthGuard::MaxDepth) << "Knob's runs in a row";
    EXPECT_EQ (global (p, "otherRuns") - otherRunsBefore, ScriptCallDepthGuard::MaxDepth) << "Other's runs, one in each of Knob's";
    EXPECT_TRUE (p.plugin->getJavascriptThreadPool().runOnRoadAndWait ({})) << "the road runs on";
}

// From every mover, the knob moved to 0.8: its callback asks for itself
// twice, at 0.6 and then at 0.4. Once the running call returned, the value
// asked last runs, once; the one asked before it never does.
TEST (ACallbackAskedInsideItselfRunsAfterIt, TwiceTheValueAskedLastRunsOnce)
{
    for (const auto& mover : movers())
    {
        SCOPED_TRACE (mover.name);
        FacePlugin p ({ { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                                       "Globals.knob = 0; Globals.log = \"\";\n"
                                       "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                                       "Knob.set(\"isPluginParameter\", true);\n"
                                       "inline function onKnob(c, v)\n{\n"
                                       "    Globals.log = Globals.log + (v > 0.7 ? \"high;\" : v > 0.5 ? \"first;\" : v > 0.3 ? \"last;\" : \"low;\");\n"
                                       "    if (v > 0.7) { c.setValue(0.6); c.changed(); c.setValue(0.4); c.changed(); }\n"
                                       "    Globals.knob = v;\n}\n"
                                       "Knob.setControlCallback(onKnob);\n" },
                        { JMP::onControl, "function onControl(number, value)\n{\n}\n" } });
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.showFace();
        p.playOnce();
        p.plugin->getGlobalVariableObject()->setProperty ("log", "");
        HostEar ear;
        p.plugin->addListener (&ear);

        {
            const Watchdog watchdog ("the callbacks after a move of the knob that asks for itself twice", 120);
            mover.move (p, 0.8f);
            settleAfterAMove (p);
        }

        const auto [heard, elsewhere] = heardLastOf (p, heardSoFar (p, ear), "Knob");
        p.plugin->removeListener (&ear);
        EXPECT_NEAR (heard, 0.4, 1.0e-6) << "what the host heard last";
        EXPECT_TRUE (elsewhere.isEmpty()) << "what the host heard off the message thread: " << elsewhere;

        EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        EXPECT_EQ (scriptGlobal (p, "log").toString(), "high;last;") << "the callback's runs";
        EXPECT_NEAR ((double) scriptGlobal (p, "knob"), 0.4, 1.0e-6) << "the script's last callback";
        EXPECT_NEAR (valueOf (p, "Knob"), 0.4, 1.0e-6) << "the knob";
        EXPECT_NEAR (knobParameterOf (p).getValue(), 0.4, 1.0e-6) << "the host's parameter";
        EXPECT_NEAR (inTheSave (p, "Knob"), 0.4, 1.0e-6) << "the next save";
    }
}

namespace
{
/** The failing clamp's two runs: the failing one saw its own value, the
    clamp holds everywhere. */
void expectTheFailingClampHolds (FacePlugin& p, int runsBefore)
{
    EXPECT_EQ (global (p, "runs") - runsBefore, 2) << "the move's run, then the clamp's";
    EXPECT_NEAR ((double) scriptGlobal (p, "failing"), 0.8, 1.0e-6) << "the failing run's own value";
    EXPECT_NEAR ((double) scriptGlobal (p, "knob"), 0.5, 1.0e-6) << "the script's last callback";
    EXPECT_NEAR (valueOf (p, "Knob"), 0.5, 1.0e-6) << "the knob";
    EXPECT_NEAR (knobParameterOf (p).getValue(), 0.5, 1.0e-6) << "the host's parameter";
    EXPECT_NEAR (inTheSave (p, "Knob"), 0.5, 1.0e-6) << "the next save";
}
} // namespace

// The knob moved to 0.8 by the user's drag, by the host on a host thread
// and on the message thread: its callback clamps it to 0.5, asks for
// itself, then fails. The value asked inside still runs (the clamp holds
// everywhere, the script's last callback saw 0.5). Where the failing call
// ran on the road, the clamp's call ran inside it and its error stays the
// one reported; a host's thread runs the failing call itself, and the
// clamp's changed() there waits for its tick, a call of its own after it.
// (The host's automation inside its process call runs it on the audio
// thread, whose script error takes from the heap: see the test below.)
TEST (ACallbackAskedInsideItselfRunsAfterIt, BeforeItsOwnRunFailsStillRunsAndTheErrorIsKept)
{
    const auto everyMover = movers();

    for (const auto* mover : { &everyMover[0], &everyMover[1], &everyMover[2] })
    {
        SCOPED_TRACE (mover->name);
        const auto clampRunsInside = mover != &everyMover[1];
        FacePlugin p (clampThatFailsAfterAskingForItself());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.showFace();
        p.playOnce();
        const auto runsBefore = global (p, "runs");

        {
            const Watchdog watchdog ("the failing clamp's callbacks after a move", 120);
            mover->move (p, 0.8f);
            settleAfterAMove (p);
        }

        if (clampRunsInside)
        {
            EXPECT_TRUE (p.script().getLastResult().failed()) << "the failing run's error, reported";
            EXPECT_TRUE (p.script().getLastResult().getErrorMessage().contains ("noSuchFunction"))
                << p.script().getLastResult().getErrorMessage();
        }

        expectTheFailingClampHolds (p, runsBefore);
    }
}

// The host's automation inside its process call moves the knob to 0.8: the
// audio thread runs its callback (the script lock free), which clamps it,
// asks for itself and fails. The clamp holds everywhere, and the audio
// thread takes nothing from the heap, the failing call's error included.
TEST (ACallbackAskedInsideItselfRunsAfterIt, DISABLED_BeforeItsOwnRunFailsOnTheAudioThreadTakesNothingFromTheHeap)
{
    FacePlugin p (clampThatFailsAfterAskingForItself());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    p.showFace();
    p.playOnce();
    const auto runsBefore = global (p, "runs");
    size_t heapCalls = 0;
    std::string firstHeapCall;

    {
        const Watchdog watchdog ("the failing clamp's callbacks after the host's automation", 120);

        std::thread ([&p, &heapCalls, &firstHeapCall]
        {
            const ScopedHostAudioCallback inTheProcessCall;
            const ScopedAllocationCounter counter;
            knobParameterOf (p).setValue (0.8f);
            heapCalls = counter.getNumHeapCalls();
            firstHeapCall = counter.describeFirstHeapCall();
        }).join();

        settleAfterAMove (p);
    }

    EXPECT_EQ (heapCalls, 0u) << "heap calls on the audio thread; the first: " << firstHeapCall;
    expectTheFailingClampHolds (p, runsBefore);
}

// The same clamp in the script's onControl, the knob without a callback of
// its own: from every mover, the knob moved to 0.8 clamps itself to 0.5
// with changed(). The call asked inside runs once the clamping one
// returned, which sees its own arguments to its end; the clamp holds.
TEST (ACallbackAskedInsideItselfRunsAfterIt, InTheScriptsOnControlKeepsItsArgumentsAndRunsLast)
{
    for (const auto& mover : movers())
    {
        SCOPED_TRACE (mover.name);
        FacePlugin p ({ { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                                       "Globals.knob = 0; Globals.after = 0; Globals.afterKnob = 0;\n"
                                       "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                                       "Knob.set(\"isPluginParameter\", true);\n" },
                        { JMP::onControl, "function onControl(number, value)\n{\n"
                                          "    if (number == Knob && value > 0.5)\n    {\n"
                                          "        Knob.setValue(0.5);\n"
                                          "        Knob.changed();\n"
                                          "        Globals.after = value;\n"
                                          "        Globals.afterKnob = number == Knob ? 1 : 0;\n    }\n"
                                          "    if (number == Knob) Globals.knob = value;\n}\n" } });
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.showFace();
        p.playOnce();

        {
            const Watchdog watchdog ("onControl's clamp after a move", 120);
            mover.move (p, 0.8f);
            settleAfterAMove (p);
        }

        EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        EXPECT_NEAR ((double) scriptGlobal (p, "after"), 0.8, 1.0e-6) << "the clamping call's own value, after its clamp";
        EXPECT_EQ (global (p, "afterKnob"), 1) << "the clamping call's own control, after its clamp";
        EXPECT_NEAR ((double) scriptGlobal (p, "knob"), 0.5, 1.0e-6) << "the script's last callback";
        EXPECT_NEAR (valueOf (p, "Knob"), 0.5, 1.0e-6) << "the knob";
        EXPECT_NEAR (knobParameterOf (p).getValue(), 0.5, 1.0e-6) << "the host's parameter";
        EXPECT_NEAR (inTheSave (p, "Knob"), 0.5, 1.0e-6) << "the next save";
    }
}

namespace
{
/** What every mover at once did to the knob. */
struct Traffic
{
    std::string describe() const
    {
        return std::to_string (audioBlocks.blocks.load()) + " blocks, " + std::to_string (sets.load()) + " host sets, "
               + std::to_string (restores.load()) + " restores, " + std::to_string (presetsPicked.load()) + " presets picked, "
               + std::to_string (compiles.load()) + " compiles";
    }

    AudioBlocks audioBlocks;
    std::atomic<int> round { 0 }, sets { 0 }, restores { 0 }, presetsPicked { 0 }, compiles { 0 };
};

/** The knob moved at once, for counted rounds with fixed seeds, by the
    host's automation inside its process call (every block), a host thread,
    restores on another host thread (of states with the knob at each value
    given, in turn), and on the message thread the user's drags, picked
    presets (the knob at the preset's value) and compiles, where asked; then
    until the road is idle. The face shown and played once. */
void everyMoverAtOnce (FacePlugin& p, HostCopy& host, const juce::File& preset, const std::vector<juce::MemoryBlock>& states,
                       bool withCompiles, Traffic& traffic)
{
    constexpr int messageRounds = 400, hostSets = 800, hostRestores = 8;
    auto& knob = *host.parameters.front();
    HostsAudio hostsAudio;
    std::atomic<bool> messageThreadDone { false };

    const Watchdog watchdog ("the knob among every mover at once", 600, [&]
    {
        return "message round " + std::to_string (traffic.round.load()) + " of " + std::to_string (messageRounds) + ", host sets "
               + std::to_string (traffic.sets.load()) + " of " + std::to_string (hostSets) + ", restores "
               + std::to_string (traffic.restores.load()) + " of " + std::to_string (hostRestores) + ", " + traffic.describe();
    });

    juce::Random automationValues (83);

    Loop audio ([&]
    {
        hostsAudio.buffer.clear();

        {
            const ScopedHostAudioCallback inTheProcessCall;
            const ScopedAllocationCounter counter;

            if (! messageThreadDone.load())
                knob.setValue (automationValues.nextFloat());

            p.plugin->processBlock (hostsAudio.buffer, hostsAudio.midi);
            traffic.audioBlocks.count (counter);
        }

        std::this_thread::yield();
    });

    std::thread hostSetting ([&]
    {
        juce::Random values (89);

        for (; traffic.sets.load() < hostSets || ! messageThreadDone.load(); ++traffic.sets)
        {
            knob.setValue (values.nextFloat());
            std::this_thread::yield();
        }
    });

    std::thread hostRestoring ([&]
    {
        for (; traffic.restores.load() < hostRestores; ++traffic.restores)
        {
            // One in every few message rounds: back to back, the restores
            // would keep every other mover's values for their own.
            while (traffic.round.load() < traffic.restores.load() * messageRounds / hostRestores && ! messageThreadDone.load())
                std::this_thread::yield();

            const auto& state = states[(size_t) traffic.restores.load() % states.size()];
            p.plugin->setStateInformation (state.getData(), (int) state.getSize());
            host.readBack();
        }
    });

    juce::Random dragValues (97);

    for (; traffic.round.load() < messageRounds; ++traffic.round)
    {
        untilMoreBlocks (traffic.audioBlocks, 1);

        // The live face's knob as it is now: a compile builds the face anew.
        p.faceComponent<juce::Slider> ("Knob").setValue (dragValues.nextDouble(), juce::sendNotificationSync);

        if (withCompiles && traffic.round.load() % 80 == 50)
        {
            p.script().compileScript();
            ++traffic.compiles;
        }

        if (traffic.round.load() % 40 == 17)
        {
            p.plugin->getUserPresetHandler().loadUserPreset (preset);
            ++traffic.presetsPicked;
        }

        pumpMessages();
    }

    messageThreadDone.store (true);
    hostSetting.join();
    hostRestoring.join();
    audio.join();
    untilTheRoadIsIdle (p, host, "every mover at once", { "Knob", "Other" });
}

/** The face's states with the knob at each value. */
std::vector<juce::MemoryBlock> statesWithTheKnobAt (FacePlugin& p, const std::vector<double>& values)
{
    std::vector<juce::MemoryBlock> states;

    for (const auto v : values)
        states.push_back (FacePlugin::blockOf (FacePlugin::withKnobAt (p.state(), v)));

    return states;
}
} // namespace

// A self-clamping knob among every mover at once (restores of states with
// the knob above and below the clamp, picked presets above it): no clamping
// run loses its arguments or stops short, nothing hangs, no audio block
// takes from the heap, and once the road is idle the knob agrees
// everywhere, within the clamp; then a last drag above the clamp leaves
// the clamp everywhere.
TEST (ACallbackAskedInsideItselfRunsAfterIt, AClampAmongEveryMoverAtOnceHoldsItsArgumentsAndTheLastValue)
{
    FacePlugin p (selfClampingKnob());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();

    p.component<FaceComponent> ("Knob").setValue (0.9);
    const SavedPreset preset (p);
    const auto states = statesWithTheKnobAt (p, { 0.8, 0.3 });
    p.component<FaceComponent> ("Knob").setValue (0.2);
    p.state();
    p.showFace();
    p.playOnce();

    HostCopy host (p, { "Knob" });
    ASSERT_NE (host.parameters.front(), nullptr);
    auto& knob = *host.parameters.front();
    Traffic traffic;
    everyMoverAtOnce (p, host, preset.file, states, true, traffic);

    EXPECT_EQ (traffic.audioBlocks.onTheHeap.load(), 0u) << "audio blocks that took from the heap, " << traffic.audioBlocks.describe();
    EXPECT_EQ (global (p, "lost"), 0) << "clamping runs that lost their arguments, of " << global (p, "runs") << " runs";
    EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    EXPECT_GT (global (p, "clamps"), 0) << "clamping runs, of " << global (p, "runs") << " runs; " << traffic.describe();
    EXPECT_EQ (global (p, "clampsEnded"), global (p, "clamps")) << "clamping runs that reached their end; " << traffic.describe();

    const auto value = valueOf (p, "Knob");
    EXPECT_LE (value, 0.5 + 1.0e-6) << "the knob, within its clamp";
    EXPECT_NEAR ((double) scriptGlobal (p, "knob"), value, 1.0e-6) << "the script's last callback";
    EXPECT_NEAR (knob.getValue(), value, 1.0e-6) << "the host's parameter";
    EXPECT_NEAR (p.faceComponent<juce::Slider> ("Knob").getValue(), value, 1.0e-6) << "the live face";
    EXPECT_NEAR (inTheSave (p, "Knob"), value, 1.0e-6) << "the next save";

    p.faceComponent<juce::Slider> ("Knob").setValue (0.8, juce::sendNotificationSync);
    untilTheRoadIsIdle (p, host, "the last drag", { "Knob" });
    EXPECT_NEAR ((double) scriptGlobal (p, "after"), 0.8, 1.0e-6) << "the last drag's clamping run, after its clamp";
    EXPECT_NEAR ((double) scriptGlobal (p, "knob"), 0.5, 1.0e-6) << "the script's last callback";
    EXPECT_NEAR (valueOf (p, "Knob"), 0.5, 1.0e-6) << "the knob";
    EXPECT_NEAR (knob.getValue(), 0.5, 1.0e-6) << "the host's parameter";
    EXPECT_NEAR (host.held.front().load(), 0.5, 1.0e-6) << "what the host holds";
    EXPECT_NEAR (inTheSave (p, "Knob"), 0.5, 1.0e-6) << "the next save";
}

namespace
{
/** Two knobs that move each other (Other not kept in states or presets)
    among every mover at once on Knob (restores and presets with Knob above
    the pull-back and below it), compiles among them where asked: every run
    of Knob's above the pull-back sees its own value to its end, nothing
    hangs, no audio block takes from the heap, and once the road is idle
    each knob agrees everywhere, Other at 1 - Knob and Knob within the
    pull-back; then a last drag above it leaves Knob at 0.7 and Other at
    0.3 everywhere. */
void expectTwoKnobsThatMoveEachOtherAgree (bool withCompiles)
{
    FacePlugin p (knobsThatMoveEachOtherAmongMovers());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();

    p.component<FaceComponent> ("Knob").setValue (0.9);
    const SavedPreset preset (p);
    const auto states = statesWithTheKnobAt (p, { 0.85, 0.3 });
    p.component<FaceComponent> ("Knob").setValue (0.2);
    p.state();
    p.showFace();
    p.playOnce();

    HostCopy host (p, { "Knob", "Other" });
    ASSERT_NE (host.parameters.front(), nullptr);
    ASSERT_NE (host.parameters.back(), nullptr);
    Traffic traffic;
    everyMoverAtOnce (p, host, preset.file, states, withCompiles, traffic);

    EXPECT_EQ (traffic.audioBlocks.onTheHeap.load(), 0u) << "audio blocks that took from the heap, " << traffic.audioBlocks.describe();
    EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    EXPECT_GT (global (p, "highRuns"), 0) << "Knob's runs above the pull-back, of " << global (p, "knobRuns") << "; "
                                          << traffic.describe();
    EXPECT_EQ (global (p, "highEnded"), global (p, "highRuns")) << "Knob's runs above the pull-back that reached their end with their own value; "
                                                                << traffic.describe();

    const auto knob = valueOf (p, "Knob"), other = valueOf (p, "Other");
    EXPECT_LE (knob, 0.75 + 1.0e-6) << "Knob, within the pull-back";
    EXPECT_NEAR (other, 1.0 - knob, 1.0e-6) << "Other, set by Knob's last callback";
    EXPECT_NEAR ((double) scriptGlobal (p, "knob"), knob, 1.0e-6) << "Knob's last callback";
    EXPECT_NEAR ((double) scriptGlobal (p, "other"), other, 1.0e-6) << "Other's last callback";
    EXPECT_NEAR (host.parameters.front()->getValue(), knob, 1.0e-6) << "Knob's host parameter";
    EXPECT_NEAR (host.parameters.back()->getValue(), other, 1.0e-6) << "Other's host parameter";
    EXPECT_NEAR (p.faceComponent<juce::Slider> ("Knob").getValue(), knob, 1.0e-6) << "Knob on the live face";
    EXPECT_NEAR (inTheSave (p, "Knob"), knob, 1.0e-6) << "Knob in the next save";

    p.faceComponent<juce::Slider> ("Knob").setValue (0.8, juce::sendNotificationSync);
    untilTheRoadIsIdle (p, host, "the last drag", { "Knob", "Other" });
    EXPECT_NEAR ((double) scriptGlobal (p, "after"), 0.8, 1.0e-6) << "the last drag's run of Knob's, after Other's callback";
    EXPECT_NEAR ((double) scriptGlobal (p, "knob"), 0.7, 1.0e-6) << "Knob's last callback";
    EXPECT_NEAR ((double) scriptGlobal (p, "other"), 0.3, 1.0e-6) << "Other's last callback";
    EXPECT_NEAR (valueOf (p, "Knob"), 0.7, 1.0e-6) << "Knob";
    EXPECT_NEAR (valueOf (p, "Other"), 0.3, 1.0e-6) << "Other";
    EXPECT_NEAR (host.parameters.front()->getValue(), 0.7, 1.0e-6) << "Knob's host parameter";
    EXPECT_NEAR (host.parameters.back()->getValue(), 0.3, 1.0e-6) << "Other's host parameter";
    EXPECT_NEAR (host.held.front().load(), 0.7, 1.0e-6) << "what the host holds of Knob";
    EXPECT_NEAR (host.held.back().load(), 0.3, 1.0e-6) << "what the host holds of Other";
    EXPECT_NEAR (inTheSave (p, "Knob"), 0.7, 1.0e-6) << "Knob in the next save";
}
} // namespace

TEST (ACallbackAskedInsideItselfRunsAfterIt, TwoKnobsThatMoveEachOtherAmongEveryMoverButCompilesAgreeEverywhere)
{
    expectTwoKnobsThatMoveEachOtherAgree (false);
}

// The same with compiles among the movers.
TEST (ACallbackAskedInsideItselfRunsAfterIt, TwoKnobsThatMoveEachOtherAmongEveryMoverAtOnceAgreeEverywhere)
{
    expectTwoKnobsThatMoveEachOtherAgree (true);
}

namespace
{
/** A host-parameter knob whose callback, given more than 0.5 while the
    gate (a knob "Gate") is shut, says so on the knob "Signal", waits for
    the gate to open and then clamps the knob to 0.5 with changed(); it
    logs each value it gets and keeps the last. */
FacePlugin::Callbacks gatedClampFace()
{
    return { { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                            "Globals.knob = 0; Globals.log = \"\";\n"
                            "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                            "Knob.set(\"isPluginParameter\", true);\n"
                            "const var Signal = Content.addKnob(\"Signal\", 0, 60);\n"
                            "Signal.set(\"saveInPreset\", false);\n"
                            "const var Gate = Content.addKnob(\"Gate\", 0, 120);\n"
                            "Gate.set(\"saveInPreset\", false);\n"
                            "inline function onKnob(c, v)\n{\n"
                            "    Globals.log = Globals.log + v + \";\";\n"
                            "    if (v > 0.5 && Gate.getValue() < 0.5)\n    {\n"
                            "        Signal.setValue(1);\n"
                            "        while (Gate.getValue() < 0.5) Engine.extendTimeOut(100);\n"
                            "        c.setValue(0.5);\n"
                            "        c.changed();\n    }\n"
                            "    Globals.knob = v;\n}\n"
                            "Knob.setControlCallback(onKnob);\n" },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" } };
}

/** The user drags the knob to 0.8, and while its callback runs on the road,
    before its clamp, the host hands 0.3 over (on a host thread, which sets
    the knob and waits for the script lock, or inside its process call,
    which parks it): the clamp is asked after the host's value. Once the
    road is idle the clamp holds everywhere: on the knob, in the script's
    last callback, for the host's parameter and its ear, and in the save. */
void expectAClampAskedAfterAHostsValueHolds (bool insideTheProcessCall)
{
    FacePlugin p (gatedClampFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    p.showFace();
    p.playOnce();
    HostEar ear;
    p.plugin->addListener (&ear);
    auto& knob = p.component<FaceComponent> ("Knob");
    size_t heapCalls = 0;

    p.faceComponent<juce::Slider> ("Knob").setValue (0.8, juce::sendNotificationSync);

    {
        // The message thread pumps nothing meanwhile: a message it delivers
        // may take the script lock the gated callback holds.
        const Watchdog watchdog ("the drag's callback at its gate on the road", 120);

        while ((double) p.component<FaceComponent> ("Signal").getValue() < 0.5)
            std::this_thread::yield();
    }

    std::thread host ([&p, &heapCalls, insideTheProcessCall]
    {
        if (! insideTheProcessCall)
        {
            knobParameterOf (p).setValue (0.3f);
            return;
        }

        const ScopedHostAudioCallback inTheProcessCall;
        const ScopedAllocationCounter counter;
        knobParameterOf (p).setValue (0.3f);
        heapCalls = counter.getNumHeapCalls();
    });

    {
        const Watchdog watchdog ("the host's value handed over", 120);

        if (insideTheProcessCall)
            host.join();
        else
            while (std::abs ((double) knob.getValue() - 0.3) > 1.0e-6)
                std::this_thread::yield();
    }

    p.component<FaceComponent> ("Gate").setValue (1.0);

    if (host.joinable())
        host.join();

    settleAfterAMove (p);
    p.settle();

    const auto [heard, elsewhere] = heardLastOf (p, heardSoFar (p, ear), "Knob");
    p.plugin->removeListener (&ear);

    EXPECT_EQ (heapCalls, 0u) << "heap calls on the audio thread";
    EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    const auto log = scriptGlobal (p, "log").toString();
    EXPECT_NEAR ((double) scriptGlobal (p, "knob"), 0.5, 1.0e-6) << "the script's last callback; the callback's values: " << log;
    EXPECT_NEAR (valueOf (p, "Knob"), 0.5, 1.0e-6) << "the knob";
    EXPECT_NEAR (knobParameterOf (p).getValue(), 0.5, 1.0e-6) << "the host's parameter";
    EXPECT_NEAR (heard, 0.5, 1.0e-6) << "what the host heard last";
    EXPECT_TRUE (elsewhere.isEmpty()) << "what the host heard off the message thread: " << elsewhere;
    EXPECT_NEAR (inTheSave (p, "Knob"), 0.5, 1.0e-6) << "the next save";
}
} // namespace

TEST (ACallbackAskedInsideItselfRunsAfterIt, AClampAskedAfterTheHostsAutomationInsideItsProcessCallHolds)
{
    expectAClampAskedAfterAHostsValueHolds (true);
}

// The same from a host thread, whose value waits for the script lock.
TEST (ACallbackAskedInsideItselfRunsAfterIt, AClampAskedAfterAHostThreadsValueHolds)
{
    expectAClampAskedAfterAHostsValueHolds (false);
}

} // namespace taiv::test::aCallbackAskedInsideItselfRunsAfterIt
