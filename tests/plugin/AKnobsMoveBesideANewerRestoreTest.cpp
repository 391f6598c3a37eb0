// A linked knob (its callback moves a follower) moved off the road beside a
// host's restore asked after the move, the two crossing where a busy machine
// may hold a thread: the restore, asked last, holds everywhere (the knob, the
// follower, their last callbacks, the host's parameters and the save). So
// where the knob's callback runs at once on a host's thread (or inside its
// process call) and the restore is asked while it runs: what the callback
// moves comes before the restore. So where an older restore's end sets the
// host's value kept for it while a newer restore within a hold of the script
// lock sets the knob: the kept value gives way. And so where the newer
// restore begins while another thread looks for kept values to set (setting
// another module's first): the restore sets the host's value kept before it
// ahead of its own. And a host's value handed over after a restore was asked,
// kept only once the restore set the knob, holds after the restore with its
// callback, as does one asked after a restore that ran to its end while the
// value was on its way, never kept; one stamped before the restore was asked
// and kept after its first look gives way to it, whether kept before the
// restore set the knob or after.
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/RestoreHeldBetweenItsSteps.h"
#include "tests/plugin/RootChainTree.h"
#include "tests/plugin/TrafficFixtures.h"

#include <memory>
#include <vector>

namespace taiv::test::aKnobsMoveBesideANewerRestore
{
namespace
{
constexpr int knobIndex = 0, markIndex = 2;

/** Knob's callback keeps its value, sets "Mark" of the module beside the
    face (a set at once on the calling thread) and then Follower to 1 - its
    value with changed(); Follower's keeps its value. Knob and Follower are
    host parameters. */
FacePlugin::Callbacks linkedKnobsWithAMark()
{
    return { { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                            "Globals.knob = 0; Globals.follower = 0;\n"
                            "const var Marks = Synth.getMidiProcessor(\"Marks\");\n"
                            "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                            "Knob.set(\"isPluginParameter\", true);\n"
                            "const var Follower = Content.addKnob(\"Follower\", 0, 60);\n"
                            "Follower.set(\"isPluginParameter\", true);\n"
                            "inline function onFollower(c, v) { Globals.follower = v; }\n"
                            "Follower.setControlCallback(onFollower);\n"
                            "inline function onKnob(c, v) { Globals.knob = v; Marks.setAttribute(2, v); Follower.setValue(1 - v); Follower.changed(); }\n"
                            "Knob.setControlCallback(onKnob);\n" },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" } };
}

/** The module beside the face whose third knob, "Mark", the face's knob sets. */
juce::ValueTree marks()
{
    return scriptState<JMP> ("Marks", { { JMP::onInit, "Content.addKnob(\"First\", 0, 0);\n"
                                                      "Content.addKnob(\"Second\", 0, 60);\n"
                                                      "const var Mark = Content.addKnob(\"Mark\", 0, 120);\n"
                                                      "Mark.set(\"saveInPreset\", false);\n" },
                                        { JMP::onControl, "function onControl(number, value)\n{\n}\n" } });
}

JMP& marksOf (FacePlugin& p)
{
    return *dynamic_cast<JMP*> (ModuleTreeQueries::getFirstProcessorWithId (p.plugin->getRootContainer(), "Marks"));
}

double markOf (FacePlugin& p)
{
    return (double) marksOf (p).getAttribute (markIndex);
}

/** The plug-in of the face made anew with "Marks" before the face in the
    MIDI chain: a look for kept values to set meets that module first. */
void withTheMarksFirst (FacePlugin& p)
{
    const RootChainTree root;
    root.midiProcessors().appendChild (marks(), nullptr);
    root.midiProcessors().appendChild (scriptState<JMP> ("Face", linkedKnobsWithAMark()), nullptr);
    p.face = nullptr;
    pumpMessages();
    p.plugin = std::make_unique<FrontendProcessor> (root.tree, nullptr, nullptr, nullptr, nullptr, nullptr);
    p.plugin->prepareToPlay (44100.0, FacePlugin::blockSize);
}

// The host's hand-over held once stamped (its value), and the hold: 0
// until it comes, 1 while held, 2 once let go.
std::atomic<float> stampedToHold { -1.0f };
std::atomic<int> stampedHoldState { 0 };

void holdTheStamped (const ScriptedControlAudioParameter&, float value)
{
    if (std::abs (value - stampedToHold.load()) > 1.0e-6f || stampedHoldState.load() != 0)
        return;

    stampedHoldState.store (1);

    while (stampedHoldState.load() != 2)
        std::this_thread::yield();
}

/** While it lives, the host's first hand-over of that value waits once it
    took its place in the road's order, before it goes on to the knob. */
struct HeldOnceStamped
{
    explicit HeldOnceStamped (float value)
    {
        stampedToHold.store (value);
        stampedHoldState.store (0);
        ScriptedControlAudioParameter::onceStamped.store (&holdTheStamped);
    }

    ~HeldOnceStamped()
    {
        letGo();
        ScriptedControlAudioParameter::onceStamped.store (nullptr);
    }

    void waitUntilHeld() const
    {
        const Watchdog watchdog ("the host's hand-over held once stamped", 120);

        while (stampedHoldState.load() != 1)
            pumpFor (1);
    }

    void letGo() const { stampedHoldState.store (2); }
};

double valueOf (FacePlugin& p, const char* id)
{
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
    return (double) p.content().getComponentWithName (id)->getValue();
}

/** A state of the face as it is now, with the linked knobs at knob and 1 - knob. */
juce::ValueTree stateWithTheLinkedKnobsAt (FacePlugin& p, double knob)
{
    auto state = p.state().createCopy();
    auto values = FacePlugin::faceValues (state);
    values.getChildWithProperty ("id", "Knob").setProperty ("value", knob, nullptr);
    values.getChildWithProperty ("id", "Follower").setProperty ("value", 1.0 - knob, nullptr);
    return state;
}

/** The knob and its follower hold the values the newer restore set, for the
    script, the host and the save. */
void expectTheRestoreEverywhere (FacePlugin& p, double knob)
{
    const auto saved = FacePlugin::faceValues (p.state());
    EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    EXPECT_NEAR (valueOf (p, "Knob"), knob, 1.0e-6) << "the knob";
    EXPECT_NEAR ((double) scriptGlobal (p, "knob"), knob, 1.0e-6) << "the knob's last callback";
    EXPECT_NEAR (valueOf (p, "Follower"), 1.0 - knob, 1.0e-6) << "the follower";
    EXPECT_NEAR ((double) scriptGlobal (p, "follower"), 1.0 - knob, 1.0e-6) << "the follower's last callback";
    EXPECT_NEAR (scriptedParameterNamed (p, "Knob").getValue(), knob, 1.0e-6) << "the knob's host parameter";
    EXPECT_NEAR (scriptedParameterNamed (p, "Follower").getValue(), 1.0 - knob, 1.0e-6) << "the follower's host parameter";
    EXPECT_NEAR ((double) saved.getChildWithProperty ("id", "Knob")["value"], knob, 1.0e-6) << "the knob in the next save";
    EXPECT_NEAR ((double) saved.getChildWithProperty ("id", "Follower")["value"], 1.0 - knob, 1.0e-6) << "the follower in the next save";
}

/** The face shown and played once, the host's knob at 0.2 and the road
    settled: the host's knob. */
ScriptedControlAudioParameter& theHostsKnobAtItsStart (FacePlugin& p)
{
    auto& knob = theHostsKnobAtTwoTenths (p);
    EXPECT_NEAR (valueOf (p, "Follower"), 0.8, 1.0e-6);
    EXPECT_NEAR (markOf (p), 0.2, 1.0e-6) << "the mark the knob's callback sets";
    return knob;
}

/** The road settled and the ticks delivered: a follower's changed() asked
    off the message thread runs its callback at its tick. */
void untilTheTicksRanOut (FacePlugin& p)
{
    for (int i = 0; i < 3; ++i)
    {
        settleTheRoad (p);
        p.plugin->getLockFreeDispatcher().timerCallback();
        pumpFor (2 * UpdateDispatcher::intervalMs);
        p.settle();
    }
}
/** The road settled, no heap calls in the host's set. */
void settledWithNoHeapCalls (FacePlugin& p, size_t heapCalls)
{
    settleTheRoad (p);
    p.settle();

    EXPECT_EQ (heapCalls, 0u) << "heap calls on the audio thread";
}

/** The ticks ran out, no heap calls in the host's set. */
void theTicksRanOutWithNoHeapCalls (FacePlugin& p, size_t heapCalls)
{
    untilTheTicksRanOut (p);

    EXPECT_EQ (heapCalls, 0u) << "heap calls on the audio thread";
}

/** For each of the host's sets of the knob, under its name: the face made
    (the marks first in the chain where asked), its script compiled and its
    knob at its start, given to the test with the count of heap calls in
    the host's set. A fatal failure ends them all, as it would a test. */
template <typename Test>
void forEachHostsSet (bool withTheMarksFirstInTheChain, Test&& test)
{
    for (const auto& hostsSet : hostsKnobSets)
    {
        SCOPED_TRACE (hostsSet.name);
        FacePlugin p (linkedKnobsWithAMark(), { marks() });

        if (withTheMarksFirstInTheChain)
            withTheMarksFirst (p);

        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        auto& knob = theHostsKnobAtItsStart (p);
        size_t heapCalls = 0;
        test (p, knob, hostsSet, heapCalls);

        if (::testing::Test::HasFatalFailure())
            return;
    }
}

void untilARestoreIsOnItsWay (JavascriptThreadPool& pool, const char* what)
{
    const Watchdog watchdog (what, 120);

    while (! pool.isAControlValueTaskOnItsWay())
        std::this_thread::yield();
}

/** A host's restore of that state asked on a thread of its own, once it is
    on its way. */
std::thread aRestoreOnItsWay (FacePlugin& p, const juce::ValueTree& state, const char* what)
{
    std::thread restoring ([&p, &state] { p.restore (state); });
    untilARestoreIsOnItsWay (p.plugin->getJavascriptThreadPool(), what);
    return restoring;
}

/** The host's set of the knob to 0.3 on its thread, once held where
    stamped. */
std::thread theHostsSetHeldOnceStamped (const HeldOnceStamped& stamped, const HostsKnobSet& hostsSet, ScriptedControlAudioParameter& knob,
                                        size_t& heapCalls)
{
    auto host = hostsSet.set (knob, 0.3f, heapCalls);
    stamped.waitUntilHeld();
    return host;
}

void joinTheHostsSet (std::thread& host)
{
    const Watchdog watchdog ("the host's set", 120);
    host.join();
}

/** The older restore waits on a busy road while what the test asks runs
    and the host sets the knob to 0.3, kept for it; the road let go, the
    older restore's end is held at that set (control, value) while the
    newer restore runs within a hold of the script lock; let go, it ends,
    and the road settles. */
template <typename AskedBeforeTheHostsSet>
void aNewerRestoreWithinTheLockAsAnOlderEnds (FacePlugin& p, ScriptedControlAudioParameter& knob, const HostsKnobSet& hostsSet,
                                              size_t& heapCalls, const juce::ValueTree& older, const juce::MemoryBlock& newer,
                                              AskedBeforeTheHostsSet&& askedBefore, int heldIndex, float heldValue,
                                              const char* heldWhat)
{
    std::thread restoring;

    {
        BusyRoad busy (p);
        restoring = aRestoreOnItsWay (p, older, "the older restore on its way");

        askedBefore();
        hostsSet.set (knob, 0.3f, heapCalls).join();
        ASSERT_TRUE (p.script().isAHostValueKept (knobIndex)) << "the host's value, kept for the older restore";

        const ASetHeldBeforeTheComponentTakesIt held (heldIndex, heldValue);
        busy.release();
        held.waitUntilHeldPumping (heldWhat);
        restoreWithinTheScriptLock (p, newer);
        held.letGo();

        const Watchdog watchdog ("the older restore's end", 120);
        restoring.join();
    }

    settleTheRoad (p);
    p.settle();
}

/** The host's 0.3, asked last, holds on the knob and its follower, their
    callbacks, the host's parameter and the save. */
void expectTheHostsValueEverywhere (FacePlugin& p, ScriptedControlAudioParameter& knob)
{
    EXPECT_NEAR (valueOf (p, "Knob"), 0.3, 1.0e-6) << "the knob";
    EXPECT_NEAR ((double) scriptGlobal (p, "knob"), 0.3, 1.0e-6) << "the knob's last callback";
    EXPECT_NEAR (valueOf (p, "Follower"), 0.7, 1.0e-6) << "the follower";
    EXPECT_NEAR ((double) scriptGlobal (p, "follower"), 0.7, 1.0e-6) << "the follower's last callback";
    EXPECT_NEAR (knob.getValue(), 0.3, 1.0e-6) << "the knob's host parameter";
    EXPECT_NEAR ((double) FacePlugin::faceValues (p.state()).getChildWithProperty ("id", "Knob")["value"], 0.3, 1.0e-6)
        << "the knob in the next save";
}
} // namespace

// The host sets the knob to 0.4 with no task on its way; its callback runs
// at once and is held within, before it moves the follower. A host's restore
// of the knob at 0.9 is asked meanwhile on another thread (its steps wait for
// the callback's hold), and the callback goes on: the follower it moved to
// 0.6 comes before the restore, whose knob and follower hold.
TEST (AKnobsCallbackRunAtOnce, MovesItsFollowerBeforeARestoreAskedWhileItRuns)
{
    forEachHostsSet (false, [] (FacePlugin& p, ScriptedControlAudioParameter& knob, const HostsKnobSet& hostsSet, size_t& heapCalls)
    {
        const auto restored = stateWithTheLinkedKnobsAt (p, 0.9);
        auto& pool = p.plugin->getJavascriptThreadPool();
        std::thread restoring;

        {
            const ASetHeldBeforeTheComponentTakesIt held (markIndex, 0.4f);
            auto host = hostsSet.set (knob, 0.4f, heapCalls);
            held.waitUntilHeldPumping ("the knob's callback held within");
            ASSERT_FALSE (pool.isAControlValueTaskOnItsWay());

            restoring = aRestoreOnItsWay (p, restored, "the restore on its way");

            held.letGo();
            const Watchdog watchdog ("the host's set and the restore", 120);
            host.join();
            restoring.join();
        }

        settledWithNoHeapCalls (p, heapCalls);
        expectTheRestoreEverywhere (p, 0.9);
    });
}

// An older restore (the knob at 0.5) waits on a busy road; the host sets the
// knob to 0.3 meanwhile, kept for it. The road let go, the older restore's
// end sets the kept 0.3 and is held before the knob takes it, while a newer
// restore (the knob at 0.9) runs at once within a hold of the script lock
// and sets the knob, its callback moving the follower. Let go, the kept
// value gives way: the newer restore, asked after it, holds.
TEST (AKeptValueSetAsAnOlderRestoreEnds, GivesWayToANewerRestoreThatSetTheKnobMeanwhile)
{
    forEachHostsSet (false, [] (FacePlugin& p, ScriptedControlAudioParameter& knob, const HostsKnobSet& hostsSet, size_t& heapCalls)
    {
        const auto older = stateWithTheLinkedKnobsAt (p, 0.5);
        const auto newer = FacePlugin::blockOf (stateWithTheLinkedKnobsAt (p, 0.9));
        ASSERT_NO_FATAL_FAILURE (aNewerRestoreWithinTheLockAsAnOlderEnds (p, knob, hostsSet, heapCalls, older, newer, [] {}, knobIndex, 0.3f,
                                                                          "the kept value's set as the older restore ends"));

        EXPECT_EQ (heapCalls, 0u) << "heap calls on the audio thread";
        expectTheRestoreEverywhere (p, 0.9);
    });
}

// The road busy, an older restore (the knob at 0.5) waits on it; a value of
// the module before the face (0.7), a preset's load (the knob at 0.6) and
// the host's value of the knob (0.3) are asked in that order, the two
// values kept. The road let go, the older restore's end looks for the kept
// values asked before the load and is held setting the module's; a newer
// restore (the knob at 0.9) runs meanwhile within a hold of the script lock:
// it sets the host's 0.3, asked before it, ahead of its own values, which
// hold once the load, overtaken, and everything else ended.
TEST (AKeptValueBeforeANewerRestore, IsSetAheadOfItWhileAnotherThreadLooksForKeptValues)
{
    forEachHostsSet (true, [] (FacePlugin& p, ScriptedControlAudioParameter& knob, const HostsKnobSet& hostsSet, size_t& heapCalls)
    {
        const auto older = stateWithTheLinkedKnobsAt (p, 0.5);
        const auto newer = FacePlugin::blockOf (stateWithTheLinkedKnobsAt (p, 0.9));
        const auto preset = presetWithTheKnobAt (p, 0.6);
        const auto theModulesValueAndTheLoad = [&p, &preset]
        {
            std::thread ([&p] { marksOf (p).setAttribute (0, 0.7f, juce::dontSendNotification); }).join();
            p.plugin->getUserPresetHandler().loadUserPreset (preset, false);
        };

        ASSERT_NO_FATAL_FAILURE (aNewerRestoreWithinTheLockAsAnOlderEnds (p, knob, hostsSet, heapCalls, older, newer, theModulesValueAndTheLoad, 0,
                                                                          0.7f, "the module's kept value set as the older restore ends"));

        EXPECT_EQ (heapCalls, 0u) << "heap calls on the audio thread";
        EXPECT_NEAR ((double) marksOf (p).getAttribute (0), 0.7, 1.0e-6) << "the module's kept value";
        expectTheRestoreEverywhere (p, 0.9);
    });
}

// A restore (the knob at 0.5) waits on a busy road; the host hands the
// knob's 0.3 over and is held once stamped, other traffic asks the road for
// more, and the road let go, the restore sets the knob, held in its callback.
// The host's value goes on meanwhile and is kept: asked after the restore,
// it holds once the restore ended, its callback and the follower with it.
TEST (AHostsValueKeptAfterTheTaskSetTheKnob, HoldsWithItsCallbackThoughStampedBeforeThatSet)
{
    forEachHostsSet (false, [] (FacePlugin& p, ScriptedControlAudioParameter& knob, const HostsKnobSet& hostsSet, size_t& heapCalls)
    {
        const auto restored = stateWithTheLinkedKnobsAt (p, 0.5);
        auto& pool = p.plugin->getJavascriptThreadPool();
        std::thread restoring, host;

        {
            BusyRoad busy (p);
            restoring = aRestoreOnItsWay (p, restored, "the restore on its way");

            const HeldOnceStamped stamped (0.3f);
            host = theHostsSetHeldOnceStamped (stamped, hostsSet, knob, heapCalls);
            pool.postToRoad ([] {}, false);

            const ASetHeldBeforeTheComponentTakesIt inTheRestoresCallback (markIndex, 0.5f);
            busy.release();
            inTheRestoresCallback.waitUntilHeldPumping ("the restore's callback of the knob");
            stamped.letGo();

            joinTheHostsSet (host);

            inTheRestoresCallback.letGo();

            const Watchdog watchdog ("the restore's end", 120);
            restoring.join();
        }

        settledWithNoHeapCalls (p, heapCalls);
        expectTheHostsValueEverywhere (p, knob);
    });
}

// A restore (the knob at 0.5) waits on a busy road; the host hands the
// knob's 0.3 over and is held once stamped, other traffic asks the road for
// more, and the road let go, the restore runs to its end meanwhile. Let go,
// the host's value, asked after the restore and never kept, holds with its
// callback and the follower.
TEST (AHostsValueThatJustMissedBeingKept, HoldsOverTheSetOfARestoreAskedBeforeIt)
{
    forEachHostsSet (false, [] (FacePlugin& p, ScriptedControlAudioParameter& knob, const HostsKnobSet& hostsSet, size_t& heapCalls)
    {
        const auto restored = stateWithTheLinkedKnobsAt (p, 0.5);
        auto& pool = p.plugin->getJavascriptThreadPool();
        std::thread restoring, host;

        {
            const HeldOnceStamped stamped (0.3f);

            {
                BusyRoad busy (p);
                restoring = aRestoreOnItsWay (p, restored, "the restore on its way");

                host = theHostsSetHeldOnceStamped (stamped, hostsSet, knob, heapCalls);
                pool.postToRoad ([] {}, false);
            }

            {
                const Watchdog watchdog ("the restore's end", 120);
                restoring.join();

                while (pool.isAControlValueTaskOnItsWay())
                    std::this_thread::yield();
            }

            stamped.letGo();
            joinTheHostsSet (host);
        }

        theTicksRanOutWithNoHeapCalls (p, heapCalls);
        expectTheHostsValueEverywhere (p, knob);
    });
}

/** Where a host's restore asked after a host's value was stamped is held,
    the value's set let go meanwhile. */
struct HeldRestore
{
    virtual ~HeldRestore() = default;
    virtual void waitUntilHeld() = 0;
    virtual void letGo() = 0;
};

/** Past its first look for kept values, before it sets the knob. */
struct HeldPastItsFirstLook final : HeldRestore
{
    RestoreHeldBetweenItsSteps held { FrontendProcessor::beforeARestoresFirstSteps };

    void waitUntilHeld() override { held.waitUntilHeld ("the restore past its first look for kept values"); }
    void letGo() override { held.letGo(); }
};

/** In its callback of the knob, once it set the knob. */
struct HeldInItsCallbackOfTheKnob final : HeldRestore
{
    ASetHeldBeforeTheComponentTakesIt held { markIndex, 0.9f };

    void waitUntilHeld() override { held.waitUntilHeldPumping ("the restore's callback of the knob"); }
    void letGo() override { held.letGo(); }
};

// No task on its way, the host hands the knob's 0.3 over and is held once
// stamped; a host's restore (the knob at 0.9) is asked meanwhile on another
// thread and held, either past its first look for kept values or once it set
// the knob, in its callback. The host's value goes on and is kept for the
// restore (taking the record over the restore's set in the second case),
// though stamped before it was asked: the restore, asked last, holds (the
// knob, its callback, the follower, the host's parameters, the save), as it
// ends.
TEST (AHostsValueStampedBeforeARestoreAndKeptAfterItsFirstLook, GivesWayToTheRestoreWhereverTheRestoreIsHeld)
{
    struct Case
    {
        const char* what;
        std::unique_ptr<HeldRestore> (*hold)();
    };

    const std::vector<Case> cases {
        { "held past its first look for kept values", [] () -> std::unique_ptr<HeldRestore> { return std::make_unique<HeldPastItsFirstLook>(); } },
        { "held once it set the knob", [] () -> std::unique_ptr<HeldRestore> { return std::make_unique<HeldInItsCallbackOfTheKnob>(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        forEachHostsSet (false, [&c] (FacePlugin& p, ScriptedControlAudioParameter& knob, const HostsKnobSet& hostsSet, size_t& heapCalls)
        {
            const auto restored = stateWithTheLinkedKnobsAt (p, 0.9);
            auto& pool = p.plugin->getJavascriptThreadPool();
            std::thread restoring, host;

            {
                const HeldOnceStamped stamped (0.3f);
                host = theHostsSetHeldOnceStamped (stamped, hostsSet, knob, heapCalls);
                ASSERT_FALSE (pool.isAControlValueTaskOnItsWay());

                const auto held = c.hold();
                restoring = std::thread ([&p, &restored] { p.restore (restored); });
                held->waitUntilHeld();
                stamped.letGo();

                joinTheHostsSet (host);

                EXPECT_TRUE (p.script().isAHostValueKept (knobIndex)) << "the host's value, kept for the restore";
                held->letGo();

                const Watchdog watchdog ("the restore's end", 120);
                restoring.join();
            }

            theTicksRanOutWithNoHeapCalls (p, heapCalls);
            expectTheRestoreEverywhere (p, 0.9);
        });
    }
}

} // namespace taiv::test::aKnobsMoveBesideANewerRestore
