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

        {
            const Watchdog watchdog ("the two knobs' callbacks after a move of Knob", 120);
            mover.move (p, 0.8f);
            settleAfterAMove (p);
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

        {
            const Watchdog watchdog ("the callbacks after a move of the knob that asks for itself twice", 120);
            mover.move (p, 0.8f);
            settleAfterAMove (p);
        }

        EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        EXPECT_EQ (scriptGlobal (p, "log").toString(), "high;last;") << "the callback's runs";
        EXPECT_NEAR ((double) scriptGlobal (p, "knob"), 0.4, 1.0e-6) << "the script's last callback";
        EXPECT_NEAR (valueOf (p, "Knob"), 0.4, 1.0e-6) << "the knob";
        EXPECT_NEAR (knobParameterOf (p).getValue(), 0.4, 1.0e-6) << "the host's parameter";
        EXPECT_NEAR (inTheSave (p, "Knob"), 0.4, 1.0e-6) << "the next save";
    }
}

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

        EXPECT_EQ (global (p, "runs") - runsBefore, 2) << "the move's run, then the clamp's";
        EXPECT_NEAR ((double) scriptGlobal (p, "failing"), 0.8, 1.0e-6) << "the failing run's own value";
        EXPECT_NEAR ((double) scriptGlobal (p, "knob"), 0.5, 1.0e-6) << "the script's last callback";
        EXPECT_NEAR (valueOf (p, "Knob"), 0.5, 1.0e-6) << "the knob";
        EXPECT_NEAR (knobParameterOf (p).getValue(), 0.5, 1.0e-6) << "the host's parameter";
        EXPECT_NEAR (inTheSave (p, "Knob"), 0.5, 1.0e-6) << "the next save";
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
    EXPECT_EQ (global (p, "runs") - runsBefore, 2) << "the move's run, then the clamp's";
    EXPECT_NEAR ((double) scriptGlobal (p, "failing"), 0.8, 1.0e-6) << "the failing run's own value";
    EXPECT_NEAR ((double) scriptGlobal (p, "knob"), 0.5, 1.0e-6) << "the script's last callback";
    EXPECT_NEAR (valueOf (p, "Knob"), 0.5, 1.0e-6) << "the knob";
    EXPECT_NEAR (knobParameterOf (p).getValue(), 0.5, 1.0e-6) << "the host's parameter";
    EXPECT_NEAR (inTheSave (p, "Knob"), 0.5, 1.0e-6) << "the next save";
}

// The same clamp in the script's onControl, the knob without a callback of
// its own: from every mover, the knob moved to 0.8 clamps itself to 0.5
// with changed(). The call asked inside runs once the clamping one
// returned, which sees its own arguments to its end; the clamp holds.
TEST (ACallbackAskedInsideItselfRunsAfterIt, DISABLED_InTheScriptsOnControlKeepsItsArgumentsAndRunsLast)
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

// A self-clamping knob moved at once, for counted rounds with fixed seeds,
// by the host's automation inside its process call (every block), a host
// thread, restores on another host thread (of states with the knob above
// and below the clamp), and on the message thread the user's drags, picked
// presets (the knob above the clamp) and compiles. No clamping run loses
// its arguments, nothing hangs, no audio block takes from the heap, and
// once the road is idle the knob agrees everywhere, within the clamp;
// then a last drag above the clamp leaves the clamp everywhere.
TEST (ACallbackAskedInsideItselfRunsAfterIt, AClampAmongEveryMoverAtOnceHoldsItsArgumentsAndTheLastValue)
{
    constexpr int messageRounds = 400, hostSets = 800, hostRestores = 8;

    FacePlugin p (selfClampingKnob());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();

    p.component<FaceComponent> ("Knob").setValue (0.9);
    const SavedPreset preset (p);
    const std::array<juce::MemoryBlock, 2> states { FacePlugin::blockOf (FacePlugin::withKnobAt (p.state(), 0.8)),
                                                    FacePlugin::blockOf (FacePlugin::withKnobAt (p.state(), 0.3)) };
    p.component<FaceComponent> ("Knob").setValue (0.2);
    p.state();
    p.showFace();
    p.playOnce();

    HostCopy host (p, { "Knob" });
    ASSERT_NE (host.parameters.front(), nullptr);
    auto& knob = *host.parameters.front();

    HostsAudio hostsAudio;
    AudioBlocks audioBlocks;
    std::atomic<int> round { 0 }, sets { 0 }, restores { 0 }, presetsPicked { 0 }, compiles { 0 };
    std::atomic<bool> messageThreadDone { false };
    // The live face's knob as it is now: a compile builds the face anew.
    const auto slider = [&p]() -> juce::Slider& { return p.faceComponent<juce::Slider> ("Knob"); };

    {
        const Watchdog watchdog ("a self-clamping knob among every mover at once", 600, [&]
        {
            return "message round " + std::to_string (round.load()) + " of " + std::to_string (messageRounds) + ", host sets "
                   + std::to_string (sets.load()) + " of " + std::to_string (hostSets) + ", restores " + std::to_string (restores.load())
                   + " of " + std::to_string (hostRestores) + ", blocks " + std::to_string (audioBlocks.blocks.load()) + ", compiles "
                   + std::to_string (compiles.load());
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
                audioBlocks.count (counter);
            }

            std::this_thread::yield();
        });

        std::thread hostSetting ([&]
        {
            juce::Random values (89);

            for (; sets.load() < hostSets || ! messageThreadDone.load(); ++sets)
            {
                knob.setValue (values.nextFloat());
                std::this_thread::yield();
            }
        });

        std::thread hostRestoring ([&]
        {
            for (; restores.load() < hostRestores; ++restores)
            {
                // One in every few message rounds: back to back, the restores
                // would keep every other mover's values for their own.
                while (round.load() < restores.load() * messageRounds / hostRestores && ! messageThreadDone.load())
                    std::this_thread::yield();

                const auto& state = states[(size_t) (restores.load() % 2)];
                p.plugin->setStateInformation (state.getData(), (int) state.getSize());
                host.readBack();
            }
        });

        juce::Random dragValues (97);

        for (; round.load() < messageRounds; ++round)
        {
            untilMoreBlocks (audioBlocks, 1);
            slider().setValue (dragValues.nextDouble(), juce::sendNotificationSync);

            if (round.load() % 80 == 50)
            {
                p.script().compileScript();
                ++compiles;
            }

            if (round.load() % 40 == 17)
            {
                p.plugin->getUserPresetHandler().loadUserPreset (preset.file);
                ++presetsPicked;
            }

            pumpMessages();
        }

        messageThreadDone.store (true);
        hostSetting.join();
        hostRestoring.join();
        audio.join();
        untilTheRoadIsIdle (p, host, "every mover of the self-clamping knob", { "Knob" });
    }

    EXPECT_EQ (audioBlocks.onTheHeap.load(), 0u) << "audio blocks that took from the heap, " << audioBlocks.describe();
    EXPECT_EQ (global (p, "lost"), 0) << "clamping runs that lost their arguments, of " << global (p, "runs") << " runs";
    EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    const auto traffic = std::to_string (audioBlocks.blocks.load()) + " blocks, " + std::to_string (sets.load()) + " host sets, "
                         + std::to_string (restores.load()) + " restores, " + std::to_string (presetsPicked.load()) + " presets picked, "
                         + std::to_string (compiles.load()) + " compiles, " + std::to_string (global (p, "runs")) + " runs";
    EXPECT_GT (global (p, "clamps"), 0) << "clamping runs, of " << traffic;
    EXPECT_EQ (global (p, "clampsEnded"), global (p, "clamps")) << "clamping runs that reached their end, of " << traffic;

    const auto value = valueOf (p, "Knob");
    EXPECT_LE (value, 0.5 + 1.0e-6) << "the knob, within its clamp";
    EXPECT_NEAR ((double) scriptGlobal (p, "knob"), value, 1.0e-6) << "the script's last callback";
    EXPECT_NEAR (knob.getValue(), value, 1.0e-6) << "the host's parameter";
    EXPECT_NEAR (slider().getValue(), value, 1.0e-6) << "the live face";
    EXPECT_NEAR (inTheSave (p, "Knob"), value, 1.0e-6) << "the next save";

    slider().setValue (0.8, juce::sendNotificationSync);
    untilTheRoadIsIdle (p, host, "the last drag", { "Knob" });
    EXPECT_NEAR ((double) scriptGlobal (p, "after"), 0.8, 1.0e-6) << "the last drag's clamping run, after its clamp";
    EXPECT_NEAR ((double) scriptGlobal (p, "knob"), 0.5, 1.0e-6) << "the script's last callback";
    EXPECT_NEAR (valueOf (p, "Knob"), 0.5, 1.0e-6) << "the knob";
    EXPECT_NEAR (knob.getValue(), 0.5, 1.0e-6) << "the host's parameter";
    EXPECT_NEAR (host.held.front().load(), 0.5, 1.0e-6) << "what the host holds";
    EXPECT_NEAR (inTheSave (p, "Knob"), 0.5, 1.0e-6) << "the next save";
}

} // namespace taiv::test::aCallbackAskedInsideItselfRunsAfterIt
