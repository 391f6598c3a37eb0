// A task that sets control values (the host's restore on its thread, within
// a hold of the script lock or inside its audio callback, a picked preset,
// a key switch's load) asked at the tail of a burst of every other road (the
// user's drags, the script's timer, picks and compiles on the message
// thread, the host's moves and restores on its thread, its automation and a
// restore inside its process call, the key switch's loads, the loader's
// script tasks), the host playing and stopped. The round's last word is the
// task alone, the host's value of a knob asked after the task (new to the
// knob: the host's repeat of the value asked last of it is no news), or the
// host's value stamped before the task and held until the task was asked
// (let go before the task's set of A, after its first look for kept
// values, or while that set is held). Once the road went idle, the value
// asked last should hold on the component, the live face, the host's
// parameter, what the host holds, the script's last callback and the next
// save: the host's value asked after the task is never judged against the
// task's mark, and the task holds over a host's value stamped before it.
// No audio block, and none of the host's calls inside its process call,
// takes from the heap. Beside it: a host's value stamped before its own
// restore on another thread, kept for it or coming after its end, a
// host's value asked after a key switch's load that waits, a script
// timer's tick queued before a restore inside the host's audio callback,
// a report of what a knob holds made while a host's value kept for a task
// is being set, a host's value stamped before a load that leaves its knob
// as it was, kept for a pick that does so, the host's automation that
// finds its task ended as it takes its slot or notes itself as its restore
// sets its knob, a script's set (with changed() or setValue() alone)
// beside such an automation still in its slot, the user's drag after a
// task's end beside a host's value still kept for it, and a key switch's
// load that a restore within a hold of the script lock runs first.
#include "controller/UserPresetHandler.h"
#include "core/threads/HostAudioCallback.h"
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/LockHelpers.h"
#include "core/threads/PooledUIUpdater.h"
#include "plugin/UserPresetFiles.h"
#include "scripting/interface_ui/ScriptedControlAudioParameter.h"
#include "tests/plugin/AHostsValueHeldOnItsWay.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/HeldAtATasksStampOrLook.h"
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/HostEar.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>

namespace taiv::test::theValueAskedLastBesideATasksOwnSet
{
using namespace aHostsValueHeldOnItsWay;

namespace
{
using FaceComponent = ScriptingApi::Content::ScriptComponent;

enum class Task { hostThreadsRestore, restoreWithinTheScriptLock, restoreInTheAudioCallback, pick, keySwitchLoad };

const char* nameOf (Task t)
{
    switch (t)
    {
        case Task::hostThreadsRestore:         return "the host's restore on its thread";
        case Task::restoreWithinTheScriptLock: return "the host's restore within a hold of the script lock";
        case Task::restoreInTheAudioCallback:  return "the host's restore inside its audio callback";
        case Task::pick:                       return "a preset picked";
        case Task::keySwitchLoad:
        default:                               return "a key switch's load";
    }
}

enum class LastWord { theTaskAlone, theHostsValueAskedAfterTheTask, theHostsValueStampedBeforeTheTask };

const char* nameOf (LastWord w)
{
    switch (w)
    {
        case LastWord::theTaskAlone:                   return "the task alone";
        case LastWord::theHostsValueAskedAfterTheTask: return "the host's value asked after the task";
        case LastWord::theHostsValueStampedBeforeTheTask:
        default:                                       return "the host's value stamped before the task";
    }
}

/** A host's value that repeats neither the one asked last of the knob nor
    the one the host holds for it (the burst's automation may have left the
    knob there): sent again, the host's value would be no news beside a task
    asked before it, which holds over it. */
float aHostsValueNewTo (const ScriptedControlAudioParameter& parameter, const HostCopy& host, int knob, juce::Random& values)
{
    for (;;)
        if (const auto v = hostValue (values);
            std::abs (v - parameter.getValueAskedLast()) > 1.0e-6f && std::abs (v - host.held[(size_t) knob].load()) > 1.0e-6f)
            return v;
}

/** The key switch's load of the preset, asked as its note's callback loads
    it: a note the script lock was busy for goes unheard, so another, until
    one loads. */
void switchToThePreset (FacePlugin& p, const juce::File& preset)
{
    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        p.plugin->getGlobalVariableObject()->setProperty ("presetPath", preset.getFullPathName());
        p.plugin->getGlobalVariableObject()->setProperty ("keySwitch", 2);
    }

    const Watchdog watchdog ("the key switch's note heard", 120);

    for (const auto before = global (p, "switched"); global (p, "switched") == before;)
    {
        p.onAudioThread ([&p]
        {
            const ScopedHostAudioCallback inTheCall;
            TaivEvent e (TaivEvent::Type::NoteOn, 1, 60, 100);
            p.script().processEvent (e);
        });
    }
}

/** The round's task asked; returns once it was asked, but for a host's
    restore on its thread, which that thread runs. The host reads its
    parameters back after its restore there, as a VST3 host hands the state
    it restored to its controller. */
std::thread askTheTask (FacePlugin& p, BurstRounds& bursts, Task task, const TheRoundsTask& t, std::atomic<size_t>& heapCalls)
{
    std::thread asking;

    switch (task)
    {
        case Task::hostThreadsRestore:
        case Task::restoreWithinTheScriptLock:
            asking = std::thread ([&p, &bursts, &t, withinTheLock = task == Task::restoreWithinTheScriptLock]
            {
                {
                    std::optional<LockHelpers::ScopedLockByType> sl;

                    if (withinTheLock)
                        sl.emplace (p.plugin.get(), LockHelpers::Type::ScriptLock);

                    p.plugin->setStateInformation (t.block.getData(), (int) t.block.getSize());
                }

                bursts.host.readBack();
            });
            break;

        case Task::restoreInTheAudioCallback:
            heapCalls += p.onAudioThread ([&p, &t]
            {
                const ScopedHostAudioCallback inTheCall;
                p.plugin->setStateInformation (t.block.getData(), (int) t.block.getSize());
            });
            break;

        case Task::pick:
            EXPECT_TRUE (p.plugin->getUserPresetHandler().loadUserPreset (t.preset));
            break;

        case Task::keySwitchLoad:
        default:
            switchToThePreset (p, t.preset);

            {
                const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
                p.plugin->getGlobalVariableObject()->setProperty ("keySwitch", 0);
                p.plugin->getGlobalVariableObject()->setProperty ("presetPath", bursts.start.picked->file.getFullPathName());
            }
            break;
    }

    return asking;
}

void joinAll (std::thread& a, std::thread& b)
{
    const Watchdog watchdog ("the last word's threads", 120);

    if (a.joinable())
        a.join();

    if (b.joinable())
        b.join();
}
} // namespace

// Short rounds with fixed seeds, the host playing in every other one; each
// a burst of every road, whose tail meets the round's task and last word.
TEST (TheValueAskedLastBesideATasksOwnSet, HoldsEverywhereOnceTheRoadIsIdle)
{
    constexpr int rounds = 90, messageMoves = 6, hostMoves = 4, loaderTasks = 2;

    withTheBurstsPlaying (71, [&] (FacePlugin& p, BurstRounds& bursts)
    {
        const PrivateTempFolder folder;
        const auto basePreset = UserPresetFiles::createPresetTree (*p.plugin, p.plugin->getRootContainer());
        std::atomic<size_t> heapCalls { 0 };
        const auto loadersTask = plugInValuesOfA (p);
        const auto indexOfA = p.content().getComponentWithName ("A")->getIndexInContent();

        for (int r = 0; r < rounds; ++r)
        {
            const auto hostPlays = r % 2 == 0;
            const auto k = r / 2;
            const auto task = hostPlays ? (Task) (k % 5)
                                        : std::array<Task, 3> { Task::hostThreadsRestore, Task::restoreWithinTheScriptLock, Task::pick }[(size_t) (k % 3)];
            const auto lastWord = (LastWord) (r % 3);
            const auto lastKnob = 1 + (r / 4) % 2;
            const auto insideTheProcessCall = (r / 6) % 2 == 1;

            SCOPED_TRACE ("round " + std::to_string (r) + (hostPlays ? ", the host playing, " : ", the host stopped, ") + nameOf (task) + ", "
                          + nameOf (lastWord) + " of " + trafficKnobs()[lastKnob].toStdString()
                          + (insideTheProcessCall ? " inside its process call" : " on its thread"));
            const Watchdog watchdog ("a round of the last word's traffic", 300, [&bursts] { return bursts.describe(); });
            const TheRoundsTask t (r, bursts.start.restored, basePreset, folder.get());
            auto values = roundsRandom (500 + r);
            auto order = roundsRandom (700 + r);

            bursts.beginRound (r, hostPlays);
            LoadersScriptTasks loader (p, 100 + r, loaderTasks, loadersTask);
            bursts.theHostsCalls (r, hostMoves);
            bursts.theLoadersTasks (loader);
            bursts.letTheMessageThreadsTrafficGo (hostPlays);

            bursts.letGo (messageMoves, hostPlays, [&] (int i) { bursts.aMoveOfTheMessageThread (i, r, messageMoves, values); });

            // Everything of the burst asked; its tasks and compile may still be on their way.
            bursts.phase.store (3);

            for (auto& mover : bursts.roundThreads)
                mover.join();

            bursts.roundThreads.clear();

            while (loader.isQueued() || loader.isRunning())
            {
                pumpMessages();
                std::this_thread::yield();
            }

            bursts.trafficInTheAudio.store (false);
            setTheKeySwitch (p, 0);

            if (hostPlays)
                untilMoreBlocks (bursts.hosts.blocks, 2);

            p.plugin->getGlobalUIUpdater()->timerCallback();
            bursts.phase.store (4);

            auto expected = t.values;
            std::thread asking, hostsSet;
            auto& lastKnobsParameter = *bursts.host.parameters[(size_t) lastKnob];

            // The task held at its set of A, where it runs off the message
            // thread; not a key switch's load, whose note is heard only while
            // the script lock is free (a hold on the road may keep it). The
            // set is made under the script lock (a road step's, or the
            // restore's own hold), so nothing is pumped while the task may be
            // held there: a message that waits for that lock (the live face's
            // rebuild as a compile of the burst ends) would keep the message
            // thread from ever letting the task go.
            const auto holdTheTask = lastWord != LastWord::theTaskAlone && task != Task::keySwitchLoad && (hostPlays || task != Task::pick);
            std::optional<ASetHeldBeforeTheComponentTakesIt> taskHeld;

            if (holdTheTask)
                taskHeld.emplace (indexOfA, (float) t.values[0]);

            if (lastWord == LastWord::theHostsValueStampedBeforeTheTask)
            {
                // Let go at a drawn point: before the task's set (after its first look), or while it is held there.
                const OnceStamped stamped (lastKnobsParameter, heldValue, true);
                hostsSet = theHostsSet (bursts.host, lastKnob, heldValue, insideTheProcessCall, heapCalls);
                stamped.waitUntilStamped();
                asking = askTheTask (p, bursts, task, t, heapCalls);
                const auto letTheHostGoFirst = order.nextBool();

                if (taskHeld && ! letTheHostGoFirst)
                    taskHeld->waitUntilHeld ("the task's set of A");

                for (int i = order.nextInt (400); --i >= 0;)
                    std::this_thread::yield();

                stamped.letGo();

                if (taskHeld)
                {
                    if (letTheHostGoFirst)
                        taskHeld->waitUntilHeld ("the task's set of A");

                    taskHeld->letGo();
                }

                joinAll (asking, hostsSet);
            }
            else if (lastWord == LastWord::theHostsValueAskedAfterTheTask)
            {
                // Stamped while the task runs (held at its set of A) or once it was asked.
                const auto v = aHostsValueNewTo (lastKnobsParameter, bursts.host, lastKnob, values);
                expected[(size_t) lastKnob] = v;
                asking = askTheTask (p, bursts, task, t, heapCalls);

                if (taskHeld)
                    taskHeld->waitUntilHeld ("the task's set of A");
                else if (asking.joinable())
                    joinAll (asking, hostsSet);

                const OnceStamped stamped (lastKnobsParameter, v, false);
                hostsSet = theHostsSet (bursts.host, lastKnob, v, insideTheProcessCall, heapCalls);
                stamped.waitUntilStamped (! taskHeld);

                if (taskHeld)
                    taskHeld->letGo();

                joinAll (asking, hostsSet);
            }
            else
            {
                asking = askTheTask (p, bursts, task, t, heapCalls);
                joinAll (asking, hostsSet);
            }

            taskHeld.reset();

            // The host reads its parameters back once the restore it left in
            // its audio callback ran (a state request waits for that one).
            if (task == Task::restoreInTheAudioCallback)
            {
                p.state();
                bursts.host.readBack();
            }
            bursts.phase.store (5);

            while (bursts.compiling.load())
            {
                pumpMessages();
                std::this_thread::yield();
            }

            untilTheRoadIsIdle (p, bursts.host, "round " + std::to_string (r), trafficKnobs());
            bursts.phase.store (6);

            EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
            expectEveryTrafficKnobAgrees (p, bursts.host);

            expectTheKnobsOnTheFaceAt (p, expected, "asked last");

            expectNothingOfItsOwnTold (bursts.host, bursts.hosts.ear, { "A", "B", "C" });
        }

        EXPECT_EQ (heapCalls.load(), 0u) << "heap calls of the host's calls inside its process call";
    });
}

namespace
{
/** No audio runs. The host hands B's 0.99 over, held once stamped; its
    restore (B at the restore's own value) runs on another of its threads
    and is held at its set of A, past its first look for kept values. The
    host's value goes on and is kept for the restore, giving way to it as
    it ends; or the restore ends first, the host reading its parameters
    back as the call returns, and the host's value goes on after it. Either
    way the restore, asked last, should hold on the knob, the host's
    parameter and what the host holds. */
void theHostsValueStampedBeforeItsOwnRestore (bool theRestoreEndsFirst)
{
    for (const auto insideTheProcessCall : { false, true })
    {
        SCOPED_TRACE (insideTheProcessCall ? "the host's set inside its process call" : "the host's set on a thread of its own");
        SettledBurstFace face;
        auto& p = face.p;
        auto& host = face.host;

        const auto t = face.roundsTask (2);
        const auto indexOfA = p.content().getComponentWithName ("A")->getIndexInContent();
        std::atomic<size_t> heapCalls { 0 };
        std::thread hostsSet, restoring;

        {
            const OnceStamped stamped (*host.parameters[1], heldValue, true);
            hostsSet = theHostsSet (host, 1, heldValue, insideTheProcessCall, heapCalls);
            stamped.waitUntilStamped();

            const ASetHeldBeforeTheComponentTakesIt taskHeld (indexOfA, (float) t.values[0]);
            restoring = std::thread ([&p, &host, &t]
            {
                p.plugin->setStateInformation (t.block.getData(), (int) t.block.getSize());
                host.readBack();
            });
            taskHeld.waitUntilHeldPumping ("the restore's set of A");

            if (theRestoreEndsFirst)
            {
                taskHeld.letGo();
                joined (restoring, "the restore and the host's read back");
                stamped.letGo();
                joined (hostsSet, "the host's set");
            }
            else
            {
                stamped.letGo();
                joined (hostsSet, "the host's set");
                EXPECT_TRUE (p.script().isAHostValueKept (p.content().getComponentWithName ("B")->getIndexInContent()))
                    << "the host's value, kept for the restore";
                taskHeld.letGo();
                joined (restoring, "the restore and the host's read back");
            }
        }

        untilTheRoadIsIdle (p, host, "the restore", trafficKnobs());
        EXPECT_EQ (heapCalls.load(), 0u) << "heap calls inside the process call";

        for (int i = 0; i < trafficKnobs().size(); ++i)
        {
            SCOPED_TRACE ("knob " + trafficKnobs()[i]);
            const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
            EXPECT_NEAR ((double) p.component<FaceComponent> (trafficKnobs()[i].toRawUTF8()).getValue(), t.values[(size_t) i], 1.0e-5)
                << "the knob, the restore asked last";
            EXPECT_NEAR ((double) host.parameters[(size_t) i]->getValue(), t.values[(size_t) i], 1.0e-5) << "the host's parameter";
            EXPECT_NEAR ((double) host.held[(size_t) i].load(), t.values[(size_t) i], 1.0e-5) << "what the host read back";
        }
    }
}
} // namespace

TEST (AHostsValueStampedBeforeItsOwnRestoreOnAnotherThreadAndKeptForIt, GivesWayToTheRestoreEverywhere)
{
    theHostsValueStampedBeforeItsOwnRestore (false);
}

// The host reads its parameters back while its own value is on its way,
// stamped before the restore that set them: the value gives way to the
// restore as it arrives and tells the host nothing, so the read gives the
// restore's value, not 0.99.
TEST (AHostsValueStampedBeforeItsOwnRestoreOnAnotherThreadAndComingAfterItsEnd, LeavesTheHostHoldingTheRestoresValue)
{
    theHostsValueStampedBeforeItsOwnRestore (true);
}

// The host plays and the road is busy. A key switch's load (the knobs at
// the preset's values) is asked on the audio thread and waits; the host
// sets C meanwhile, on its thread or inside its process call, kept for the
// load. The road let go, the load runs, then the host's value, asked after
// it: C holds the host's value everywhere, the other knobs the preset's.
TEST (AHostsValueAskedAfterAKeySwitchsLoad, HoldsOverTheLoadsSet)
{
    for (const auto byTheScriptsNote : { true, false })
    for (const auto insideTheProcessCall : { false, true })
    {
        SCOPED_TRACE (std::string (byTheScriptsNote ? "the script's load at a note" : "a load asked on the audio thread")
                      + (insideTheProcessCall ? ", the host's set inside its process call" : ", the host's set on a thread of its own"));
        SettledBurstFace face;
        auto& p = face.p;
        auto& host = face.host;

        const auto t = face.roundsTask (28);
        auto expected = t.values;
        expected[2] = 0.29;
        std::atomic<size_t> heapCalls { 0 };

        {
            PlayingHost playing (p);
            BusyRoad busy (p);

            if (byTheScriptsNote)
            {
                switchToThePreset (p, t.preset);
                setTheKeySwitch (p, 0);
            }
            else
            {
                p.onAudioThread ([&p, &t]
                {
                    const ScopedHostAudioCallback inTheCall;
                    p.plugin->getUserPresetHandler().loadUserPreset (t.preset);
                });
            }

            ASSERT_TRUE (p.plugin->getJavascriptThreadPool().isAControlValueTaskOnItsWay());
            auto hostsSet = theHostsSet (host, 2, 0.29f, insideTheProcessCall, heapCalls);
            joined (hostsSet, "the host's set");
            busy.release();
            settleTheRoad (p);
        }

        untilTheRoadIsIdle (p, host, "the load", trafficKnobs());
        EXPECT_EQ (heapCalls.load(), 0u) << "heap calls inside the process call";
        expectEveryTrafficKnobAgrees (p, host);

        expectTheKnobsOnTheFaceAt (p, expected, "asked last");
    }
}

// No audio runs. The host hands B's 0.99 over, held once stamped, while its
// restore runs on another of its threads, which then reads its parameters
// back (B at the restore's value). The host's value goes on as a second
// restore of the same state waits on the busy road, and is kept for it;
// the road takes it as that restore begins and is held there, and a report
// of what B holds (a load's, at its end) is made on the message thread
// meanwhile. The host's value gives way to the restores, both asked after
// it: the host should hear nothing of its own back, and hold the restore's
// value as the knob does.
TEST (AReportOfWhatAKnobHoldsMadeWhileAHostsKeptValueIsSet, TellsTheHostNothingOfItsOwnAndLeavesItTheRestoresValue)
{
    for (const auto insideTheProcessCall : { false, true })
    {
        SCOPED_TRACE (insideTheProcessCall ? "the host's set inside its process call" : "the host's set on a thread of its own");
        SettledBurstFace face;
        auto& p = face.p;
        auto& host = face.host;

        HostEar ear;
        const Listening listening (*p.plugin, ear);

        const auto t = face.roundsTask (2);
        const auto indexOfB = p.content().getComponentWithName ("B")->getIndexInContent();
        auto& parameterOfB = *host.parameters[1];
        std::atomic<size_t> heapCalls { 0 };
        std::thread hostsSet, restoring;

        const auto theHostsRestore = [&p, &host, &t]
        {
            return std::thread ([&p, &host, &t]
            {
                p.plugin->setStateInformation (t.block.getData(), (int) t.block.getSize());
                host.readBack();
            });
        };

        {
            const OnceStamped stamped (parameterOfB, heldValue, true);
            hostsSet = theHostsSet (host, 1, heldValue, insideTheProcessCall, heapCalls);
            stamped.waitUntilStamped();

            restoring = theHostsRestore();
            joined (restoring, "the first restore and the host's read back");
            EXPECT_NEAR ((double) host.held[1].load(), t.values[1], 1.0e-5) << "what the host read back after its first restore";

            BusyRoad busy (p);
            restoring = theHostsRestore();

            {
                const Watchdog watchdog ("the second restore asked", 120);

                while (! p.plugin->getJavascriptThreadPool().isAControlValueTaskOnItsWay())
                    std::this_thread::yield();
            }

            const AKeptValueHeldAsItIsSet held (indexOfB, heldValue);
            stamped.letGo();
            joined (hostsSet, "the host's set");
            EXPECT_TRUE (p.script().isAHostValueKept (indexOfB)) << "the host's value, kept for the second restore";

            busy.release();
            held.waitUntilHeld ("the host's kept value as the second restore takes it");
            parameterOfB.tellTheHostWhatItHolds (parameterOfB.getParameterIndex());
            held.letGo();
            joined (restoring, "the second restore and the host's read back");
        }

        untilTheRoadIsIdle (p, host, "the restores", trafficKnobs());
        EXPECT_EQ (heapCalls.load(), 0u) << "heap calls inside the process call";
        expectEveryTrafficKnobAgrees (p, host);
        expectTheKnobsOnTheFaceAt (p, t.values, "the restores asked last");
        expectNothingOfItsOwnTold (host, ear, { "A", "B", "C" });
    }
}

// The knobs hold the preset's values already. The host hands C's 0.99
// over, held once stamped; the preset is loaded meanwhile, picked or asked
// inside the host's audio callback (as a key switch's note asks it), both
// on the road once the host played, its set of C changing nothing, and the
// host's value goes on once the load ended,
// giving way to it. The load, asked last, should hold on the knob and in
// what the host holds: the host hears the value it gave way to, though the
// load changed none.
TEST (AHostsValueStampedBeforeALoadThatLeavesItsKnobAsItWas, LeavesTheHostHoldingTheLoadsValue)
{
    for (const auto& [inTheAudioCallback, insideTheProcessCall] : { std::pair { false, false }, std::pair { false, true }, std::pair { true, false },
                                                                    std::pair { true, true } })
    {
        SCOPED_TRACE (std::string (inTheAudioCallback ? "loaded in the audio callback, " : "picked, ")
                      + (insideTheProcessCall ? "the host's set inside its process call" : "the host's set on a thread of its own"));
        SettledBurstFace face;
        auto& p = face.p;
        auto& host = face.host;

        const auto t = face.roundsTask (47);
        p.plugin->setStateInformation (t.block.getData(), (int) t.block.getSize());
        host.readBack();
        settle (p, host);
        expectTheKnobsOnTheFaceAt (p, t.values, "the restore of the preset's values");

        std::atomic<size_t> heapCalls { 0 };
        std::thread hostsSet;

        {
            const OnceStamped stamped (*host.parameters[2], heldValue, true);
            hostsSet = theHostsSet (host, 2, heldValue, insideTheProcessCall, heapCalls);
            stamped.waitUntilStamped();

            if (inTheAudioCallback)
            {
                PlayingHost playing (p);
                p.onAudioThread ([&p, &t]
                {
                    const ScopedHostAudioCallback inTheCall;
                    p.plugin->getUserPresetHandler().loadUserPreset (t.preset);
                });
            }
            else
            {
                EXPECT_TRUE (p.plugin->getUserPresetHandler().loadUserPreset (t.preset));
            }

            {
                // A pick goes to the road as well: let go while the load runs
                // there, the host's value arrives within it (the test below).
                const Watchdog watchdog ("the load on the road", 120);

                while (p.plugin->getJavascriptThreadPool().isAControlValueTaskOnItsWay())
                    std::this_thread::yield();
            }

            stamped.letGo();
            joined (hostsSet, "the host's set");
        }

        untilTheRoadIsIdle (p, host, "the load", trafficKnobs());
        EXPECT_EQ (heapCalls.load(), 0u) << "heap calls inside the process call";
        expectEveryTrafficKnobAgrees (p, host);
        expectTheKnobsOnTheFaceAt (p, t.values, "the load asked last");
    }
}

namespace
{
// Once a load reaches its interface values, lets a host's hand-over held
// once stamped go on, and waits for it to end there.
std::atomic<bool> letGoInsideTheLoad { false }, theHostsSetEnded { false };

void letTheHostsSetGoOnAndEnd()
{
    if (letGoInsideTheLoad.exchange (true))
        return;

    stampedState.store (2);
    const Watchdog watchdog ("the host's set inside the load", 120);

    while (! theHostsSetEnded.load())
        std::this_thread::yield();
}
} // namespace

// The knobs hold the preset's values already. The host hands C's 0.99
// over, held once stamped; the preset's load is picked or asked inside the
// host's audio callback (on the road, the host having played), and the
// host's value goes on only once the load reached its interface values: it
// is kept for the load, and gives way to it as the load ends, the load's
// set of C having changed nothing. The load, asked last, should hold on the
// knob and in what the host holds, though the host's value arrived after
// the load looked at what the host holds and is on its way no more as the
// load ends.
TEST (AHostsValueStampedBeforeALoadAndArrivingWhileItRuns, LeavesTheHostHoldingTheLoadsValue)
{
    for (const auto& [inTheAudioCallback, insideTheProcessCall] : { std::pair { false, false }, std::pair { false, true }, std::pair { true, false },
                                                                    std::pair { true, true } })
    {
        SCOPED_TRACE (std::string (inTheAudioCallback ? "loaded in the audio callback, " : "picked, ")
                      + (insideTheProcessCall ? "the host's set inside its process call" : "the host's set on a thread of its own"));
        SettledBurstFace face;
        auto& p = face.p;
        auto& host = face.host;

        const auto t = face.roundsTask (47);
        p.plugin->setStateInformation (t.block.getData(), (int) t.block.getSize());
        host.readBack();
        settle (p, host);
        expectTheKnobsOnTheFaceAt (p, t.values, "the restore of the preset's values");

        std::atomic<size_t> heapCalls { 0 };
        letGoInsideTheLoad.store (false);
        theHostsSetEnded.store (false);
        std::thread hostsSet;

        {
            const OnceStamped stamped (*host.parameters[2], heldValue, true);
            hostsSet = std::thread ([&host, &heapCalls, inside = insideTheProcessCall]
            {
                theHostsSet (host, 2, heldValue, inside, heapCalls).join();
                theHostsSetEnded.store (true);
            });
            stamped.waitUntilStamped();
            MainController::UserPresetHandler::afterModuleStatesRestored.store (&letTheHostsSetGoOnAndEnd);

            if (inTheAudioCallback)
            {
                PlayingHost playing (p);
                p.onAudioThread ([&p, &t]
                {
                    const ScopedHostAudioCallback inTheCall;
                    p.plugin->getUserPresetHandler().loadUserPreset (t.preset);
                });
            }
            else
            {
                EXPECT_TRUE (p.plugin->getUserPresetHandler().loadUserPreset (t.preset));
            }

            {
                const Watchdog watchdog ("the load on the road", 120);

                while (p.plugin->getJavascriptThreadPool().isAControlValueTaskOnItsWay())
                    std::this_thread::yield();
            }

            MainController::UserPresetHandler::afterModuleStatesRestored.store (nullptr);
            EXPECT_TRUE (letGoInsideTheLoad.load()) << "the host's set went on inside the load";
            joined (hostsSet, "the host's set");
        }

        untilTheRoadIsIdle (p, host, "the load", trafficKnobs());
        EXPECT_EQ (heapCalls.load(), 0u) << "heap calls inside the process call";
        expectEveryTrafficKnobAgrees (p, host);
        expectTheKnobsOnTheFaceAt (p, t.values, "the load asked last");
    }
}

namespace
{
/** A settled face, the task of a round on it (a preset and a state block
    of its values) and the indices of A and B in its content. */
struct ARoundsTaskOnASettledFace
{
    explicit ARoundsTaskOnASettledFace (int round)
        : t (face.roundsTask (round)),
          indexOfA (face.p.content().getComponentWithName ("A")->getIndexInContent()),
          indexOfB (face.p.content().getComponentWithName ("B")->getIndexInContent())
    {
    }

    SettledBurstFace face;
    const TheRoundsTask t;
    const int indexOfA, indexOfB;
};
} // namespace

// The host plays, so a pick runs on the road. The host's automation of B
// inside its process call hands 0.99 over, held once stamped; the task (a
// pick, or the host's restore on another thread) is asked and held at its
// set of A, and the automation goes on, finds the task on its way and is
// held as it is about to take B's slot, to be kept for the task. The task
// sets B and ends meanwhile, finding nothing kept; the automation then
// takes its slot, sees no task on its way and is set at once. The task,
// asked after it, should hold on the knob and in what the host holds. The
// host reads its parameters back once its restore returned: before the
// automation takes its slot, or while it is held there, before it sees the
// restore ended (the automation gives way, so the host should read the
// restore's B there too).
TEST (AHostsAutomationThatFindsItsTaskEndedAsItTakesItsSlot, GivesWayToTheTasksSet)
{
    enum class Task
    {
        pick,
        restore,
        restoreReadBackOnceTheAutomationTookItsSlot
    };

    for (const auto task : { Task::pick, Task::restore, Task::restoreReadBackOnceTheAutomationTookItsSlot })
    {
        SCOPED_TRACE (task == Task::pick      ? "a preset picked"
                      : task == Task::restore ? "the host's restore on another thread"
                                              : "the host's restore on another thread, read back once the automation took its slot");
        ARoundsTaskOnASettledFace round (56);
        auto& p = round.face.p;
        auto& host = round.face.host;
        const auto& t = round.t;
        const auto indexOfA = round.indexOfA, indexOfB = round.indexOfB;
        const auto readBackAtOnce = task == Task::restore;
        std::atomic<size_t> heapCalls { 0 };
        std::thread restoring;

        {
            PlayingHost playing (p);
            const OnceStamped stamped (*host.parameters[1], heldValue, true);
            auto hostsSet = theHostsSet (host, 1, heldValue, true, heapCalls);
            stamped.waitUntilStamped();

            const ASetHeldBeforeTheComponentTakesIt taskHeld (indexOfA, (float) t.values[0]);

            if (task == Task::pick)
                EXPECT_TRUE (p.plugin->getUserPresetHandler().loadUserPreset (t.preset));
            else
                restoring = std::thread ([&p, &host, &t, readBackAtOnce]
                {
                    p.plugin->setStateInformation (t.block.getData(), (int) t.block.getSize());

                    if (readBackAtOnce)
                        host.readBack();
                });

            taskHeld.waitUntilHeld ("the task's set of A");

            const AKeptValueHeldAsItIsSet automationHeld (indexOfB, heldValue, ProcessorWithScriptingContent::asAValueTakesItsSlot);
            stamped.letGo();
            automationHeld.waitUntilHeld ("the host's automation as it takes its slot");
            taskHeld.letGo();

            if (task == Task::restoreReadBackOnceTheAutomationTookItsSlot)
            {
                joined (restoring, "the restore");
                const AKeptValueHeldAsItIsSetOfKind<1> tookItsSlot (indexOfB, heldValue, ProcessorWithScriptingContent::asAValueTookItsSlot);
                automationHeld.letGo();
                tookItsSlot.waitUntilHeld ("the host's automation once it took its slot");
                host.readBack();
                EXPECT_NEAR ((double) host.held[1].load(), t.values[1], 1.0e-5) << "B read back";
            }
            else
            {
                const Watchdog watchdog ("the task's end", 120);

                while (p.plugin->getJavascriptThreadPool().isAControlValueTaskOnItsWay())
                    std::this_thread::yield();
            }

            automationHeld.letGo();
            joined (hostsSet, "the host's automation");

            if (restoring.joinable())
                joined (restoring, "the restore and the host's read back");
        }

        untilTheRoadIsIdle (p, host, "the task", trafficKnobs());
        EXPECT_EQ (heapCalls.load(), 0u) << "heap calls inside the process call";
        expectEveryTrafficKnobAgrees (p, host);
        expectTheKnobsOnTheFaceAt (p, t.values, "the task asked last");
    }
}

// The host plays. It hands B's 0.99 over, held once stamped: its automation
// inside its process call, or a set on a thread of its own; its restore on
// another thread is asked after it and held at its set of A. The host's
// value goes on and finds the restore on its way: the automation takes B's
// slot and is held there, before the record notes it; the set of its own
// thread waits until the restore is held at its set of B, which the record
// holds by then. The host's value then notes itself and ends, kept for the
// restore (in B's slot, or in the list of kept values). The host reads B
// meanwhile (as it may on any of its threads): its value gives way to the
// restore, asked after it, so the host should read the restore's B, and
// once the road went idle the record should hold what the knob holds.
TEST (AHostsValueNotingItselfAsItsRestoreSetsItsKnob, GivesWayToTheRestoresSet)
{
    for (const auto insideTheProcessCall : { true, false })
    {
        SCOPED_TRACE (insideTheProcessCall ? "the host's automation inside its process call" : "the host's set on a thread of its own");
        ARoundsTaskOnASettledFace round (56);
        auto& p = round.face.p;
        auto& host = round.face.host;
        const auto& t = round.t;
        const auto indexOfA = round.indexOfA, indexOfB = round.indexOfB;
        std::atomic<size_t> heapCalls { 0 };

        {
            PlayingHost playing (p);
            const OnceStamped stamped (*host.parameters[1], heldValue, true);
            auto hostsSet = theHostsSet (host, 1, heldValue, insideTheProcessCall, heapCalls);
            stamped.waitUntilStamped();

            const ASetHeldBeforeTheComponentTakesIt taskHeld (indexOfA, (float) t.values[0]);
            std::thread restoring ([&p, &t] { p.plugin->setStateInformation (t.block.getData(), (int) t.block.getSize()); });
            taskHeld.waitUntilHeld ("the restore's set of A");

            const AKeptValueHeldAsItIsSet notingItself (indexOfB, heldValue, ProcessorWithScriptingContent::asAValueNotesItself);

            if (insideTheProcessCall)
            {
                stamped.letGo();
                notingItself.waitUntilHeld ("the host's automation before the record notes it");
            }

            // Takes the hook over before the hold at A lets go.
            const AKeptValueHeldAsItIsSetOfKind<1> restoresSetOfB (indexOfB, (float) t.values[1],
                                                                   ProcessorWithScriptingContent::beforeTheComponentTakesIt);
            taskHeld.letGo();
            restoresSetOfB.waitUntilHeld ("the restore's set of B");
            stamped.letGo();
            notingItself.letGo();
            joined (hostsSet, "the host's set");
            EXPECT_NEAR ((double) host.parameters[1]->getValue(), t.values[1], 1.0e-5) << "B read as the restore sets it";
            restoresSetOfB.letGo();
            joined (restoring, "the restore");
            host.readBack();
        }

        untilTheRoadIsIdle (p, host, "the restore", trafficKnobs());
        EXPECT_EQ (heapCalls.load(), 0u) << "heap calls inside the process call";
        expectEveryTrafficKnobAgrees (p, host);
        expectTheKnobsOnTheFaceAt (p, t.values, "the restore asked last");

        const auto recorded = p.script().getRecordedValueAskedLast (indexOfB);
        ASSERT_TRUE (recorded.has_value()) << "B's record";
        EXPECT_NEAR ((double) *recorded, t.values[1], 1.0e-5) << "B's record, the restore asked last";
    }
}


// The host plays. Its automation of B inside its process call hands 0.99
// over, held once stamped; its restore on another thread is asked after it,
// held at its set of A while the automation finds it on its way, and ends.
// The automation then takes B's slot and is held there, before it sees the
// restore ended and takes the slot back. Meanwhile the host sets B on its
// thread, and the script sets B and C after that, asking for their
// callbacks (its report reaches the host's message thread while the
// automation is still held) or with setValue() alone, which tells the host
// nothing: the host learns that by reading B, still in that window or once
// the road went idle. Asked last, the script's value should hold on the
// knob, in what the host reads and holds and in the next save, the host
// should be told none of its own values back, and a set without its
// callback should leave the script's last callback as it was.
TEST (AScriptsSetBesideAnOlderAutomationStillInItsSlot, IsToldToTheHostOverItsEarlierValue)
{
    struct Road
    {
        bool askingForTheCallbacks, hostReadsWhileTheAutomationIsHeld;
    };

    for (const auto road : { Road { true, false }, Road { true, true }, Road { false, false }, Road { false, true } })
    {
        SCOPED_TRACE (std::string (road.askingForTheCallbacks ? "the script's set with changed()" : "the script's set with setValue() alone")
                      + (road.hostReadsWhileTheAutomationIsHeld ? ", the host reading B while the automation is held"
                                                                : ", the host reading B once the road is idle"));
        ARoundsTaskOnASettledFace round (56);
        auto& p = round.face.p;
        auto& host = round.face.host;
        const auto& t = round.t;
        const auto indexOfA = round.indexOfA, indexOfB = round.indexOfB;

        HostEar ear;
        const Listening listening (*p.plugin, ear);
        auto expected = t.values;
        expected[1] = 0.18;
        expected[2] = 0.36;
        juce::var callbackOfBBefore, callbackOfCBefore;
        std::atomic<size_t> heapCalls { 0 };

        {
            PlayingHost playing (p);
            const OnceStamped stamped (*host.parameters[1], heldValue, true);
            auto hostsSet = theHostsSet (host, 1, heldValue, true, heapCalls);
            stamped.waitUntilStamped();

            const ASetHeldBeforeTheComponentTakesIt taskHeld (indexOfA, (float) t.values[0]);
            std::thread restoring ([&p, &t] { p.plugin->setStateInformation (t.block.getData(), (int) t.block.getSize()); });
            taskHeld.waitUntilHeld ("the restore's set of A");

            const AKeptValueHeldAsItIsSet automationHeld (indexOfB, heldValue, ProcessorWithScriptingContent::asAValueTakesItsSlot);
            stamped.letGo();
            automationHeld.waitUntilHeld ("the host's automation as it takes its slot");
            taskHeld.letGo();
            joined (restoring, "the restore");
            host.readBack();

            const AKeptValueHeldAsItIsSetOfKind<1> tookItsSlot (indexOfB, heldValue, ProcessorWithScriptingContent::asAValueTookItsSlot);
            automationHeld.letGo();
            tookItsSlot.waitUntilHeld ("the host's automation once it took its slot");

            auto hostsLaterSet = theHostsSet (host, 1, 0.13f, false, heapCalls);
            joined (hostsLaterSet, "the host's set on its thread");
            callbackOfBBefore = scriptGlobal (p, "B");
            callbackOfCBefore = scriptGlobal (p, "C");
            theScriptsSetsOfBAndC (p, (float) expected[1], (float) expected[2], road.askingForTheCallbacks);

            if (road.hostReadsWhileTheAutomationIsHeld)
            {
                EXPECT_NEAR ((double) host.parameters[1]->getValue(), expected[1], 1.0e-5) << "B read while the automation is held";
                host.readBack();
            }

            pumpMessages();
            host.parameters[1]->deliverPendingReport();

            tookItsSlot.letGo();
            joined (hostsSet, "the host's automation");
        }

        untilTheRoadIsIdle (p, host, "the script's set", trafficKnobs());

        // Nothing tells the host of a set without its callback: it reads it.
        if (! road.askingForTheCallbacks && ! road.hostReadsWhileTheAutomationIsHeld)
            host.readBack();

        EXPECT_EQ (heapCalls.load(), 0u) << "heap calls inside the process call";

        if (road.askingForTheCallbacks)
        {
            expectEveryTrafficKnobAgrees (p, host);

            // What a learned controller of B is compared with once idle.
            const auto recorded = p.script().getRecordedValueAskedLast (indexOfB);
            ASSERT_TRUE (recorded.has_value()) << "B's record";
            EXPECT_NEAR ((double) *recorded, expected[1], 1.0e-5) << "B's record, the script's set asked last";
        }
        else
        {
            expectEveryTrafficKnobAgrees (p, host, { "B", "C" });
            EXPECT_EQ (scriptGlobal (p, "B"), callbackOfBBefore) << "B's last callback, none asked by the script's set";
            EXPECT_EQ (scriptGlobal (p, "C"), callbackOfCBefore) << "C's last callback, none asked by the script's set";
        }

        expectTheKnobsOnTheFaceAt (p, expected, "the script's set asked last");
        expectNothingOfItsOwnTold (host, ear, { "B" });
    }
}

// The host plays, so a pick runs on the road; it is held at its set of A.
// The host hands A's 0.99 over meanwhile, inside its process call or on a
// thread of its own: asked after the pick, it is kept for it. The pick
// ends, and the user drags A on the face before the road set what was kept
// (before its look takes the value, or while the value taken is held as it
// is set): no task on its way, the drag is set at once. Asked last, the
// drag should hold on the knob, in the script's last callback and in what
// the host holds, and the host should hear nothing of its own back.
TEST (AUsersDragAfterATasksEndBesideAHostsValueKeptForIt, HoldsOverTheKeptValue)
{
    for (const auto& [insideTheProcessCall, beforeTheTake] : { std::pair { true, true }, std::pair { true, false }, std::pair { false, true },
                                                             std::pair { false, false } })
    {
        SCOPED_TRACE (std::string (insideTheProcessCall ? "the host's set inside its process call, " : "the host's set on a thread of its own, ")
                      + (beforeTheTake ? "dragged before the road takes the kept value" : "dragged as the kept value is set"));
        SettledBurstFace face;
        auto& p = face.p;
        auto& host = face.host;

        HostEar ear;
        const Listening listening (*p.plugin, ear);

        const auto t = face.roundsTask (48);
        const auto indexOfA = p.content().getComponentWithName ("A")->getIndexInContent();
        auto& pool = p.plugin->getJavascriptThreadPool();
        const auto dragged = t.values[0] > 0.49 && t.values[0] < 0.51 ? 0.30 : 0.50;
        std::atomic<size_t> heapCalls { 0 };

        {
            PlayingHost playing (p);
            std::optional<ASetHeldBeforeTheComponentTakesIt> taskHeld;
            taskHeld.emplace (indexOfA, (float) t.values[0]);
            EXPECT_TRUE (p.plugin->getUserPresetHandler().loadUserPreset (t.preset));
            taskHeld->waitUntilHeld ("the pick's set of A");

            auto hostsSet = theHostsSet (host, 0, heldValue, insideTheProcessCall, heapCalls);
            joined (hostsSet, "the host's set");
            EXPECT_TRUE (p.script().isAHostValueKept (indexOfA)) << "the host's value, kept for the pick";

            std::optional<heldAtATasksStampOrLook::LookHeld> look;
            std::optional<AKeptValueHeldAsItIsSet> keptHeld;

            if (beforeTheTake)
                look.emplace (pool, true);
            else
                keptHeld.emplace (indexOfA, heldValue);

            taskHeld.reset();

            if (look)
                look->waitUntilHeld ("the task's look for kept values as it ends");
            else
                keptHeld->waitUntilHeld ("the host's kept value as the pick's end sets it");

            EXPECT_FALSE (pool.isAControlValueTaskOnItsWay()) << "the pick ended";

            if (auto* slider = onTheFace<juce::Slider> (p, "A"))
                slider->setValue (dragged, juce::sendNotificationSync);
            else
                ADD_FAILURE() << "no knob A on the live face";

            look.reset();
            keptHeld.reset();
            settleTheRoad (p);
        }

        untilTheRoadIsIdle (p, host, "the pick and the drag", trafficKnobs());
        EXPECT_EQ (heapCalls.load(), 0u) << "heap calls inside the process call";
        expectEveryTrafficKnobAgrees (p, host);
        expectTheKnobsOnTheFaceAt (p, std::array<double, 4> { dragged, t.values[1], t.values[2], 1.0 - dragged }, "the drag asked last");
        expectNothingOfItsOwnTold (host, ear, { "A", "B", "C" });
    }
}

namespace
{
enum class Move { theUsersDrag, theScriptsSetWithChanged, theScriptsSetValueAlone };

const char* nameOf (Move m)
{
    switch (m)
    {
        case Move::theUsersDrag:             return "the user's drag";
        case Move::theScriptsSetWithChanged: return "the script's set on the road, with changed()";
        case Move::theScriptsSetValueAlone:
        default:                             return "the script's setValue() alone on the road";
    }
}

/** The script's setValue() of the knob as its API takes it, no changed(), in
    a task on the road; returns once it ran. */
void theScriptsSetValueAloneOnTheRoad (FacePlugin& p, const char* name, float value)
{
    p.plugin->getJavascriptThreadPool().runOnRoadAndWait ([&p, name, value]
    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        auto& knob = p.component<FaceComponent> (name);
        int slot = -1, numArgs = -1;

        if (! knob.findFunction ("setValue", slot, numArgs))
        {
            ADD_FAILURE() << "no setValue on knob " << name;
            return;
        }

        const juce::var args[] { value };
        knob.callFunction (slot, args, 1);
    });
}

/** The host plays. It hands B's 0.99 over on a thread of its own, held once
    stamped; its restore on another thread is asked after it and ends, and
    the host reads its parameters back. Then the user drags B on the face, or
    the script sets B on the road (asking for its callback, or setValue()
    alone): no task on its way, set at once, asked after the restore. A pick is asked and held at its set of A, and only
    then the host's value goes on, and is kept for the pick. The host reads
    B meanwhile: the move was asked last (the host's value gives way to the
    restore and to the move, both asked after it), so it should read the
    move's value, not the restore's set that the move overtook nor its own
    0.99; once the pick ran, its values should hold everywhere, and the host
    should hear nothing of its own back. */
void aHostsValueKeptForALaterPickAfterAMoveIsRead (Move move)
{
    SCOPED_TRACE (nameOf (move));
    SettledBurstFace face;
    auto& p = face.p;
    auto& host = face.host;

    HostEar ear;
    const Listening listening (*p.plugin, ear);

    const auto restored = face.roundsTask (57);
    const auto picked = face.roundsTask (58);
    const auto indexOfA = p.content().getComponentWithName ("A")->getIndexInContent();
    constexpr float moved = 0.60f, scriptsC = 0.70f;
    std::atomic<size_t> heapCalls { 0 };
    float readMeanwhile = -1.0f;

    {
        PlayingHost playing (p);
        const OnceStamped stamped (*host.parameters[1], heldValue, true);
        auto hostsSet = theHostsSet (host, 1, heldValue, false, heapCalls);
        stamped.waitUntilStamped();

        std::atomic<bool> returned { false };
        std::thread restoring ([&]
        {
            p.plugin->setStateInformation (restored.block.getData(), (int) restored.block.getSize());
            returned.store (true);
        });

        {
            const Watchdog watchdog ("the restore", 120);

            while (! returned.load())
                pumpFor (1);
        }

        joined (restoring, "the restore");
        host.readBack();

        if (move == Move::theScriptsSetWithChanged)
            theScriptsChangesOnTheRoad (p, moved, scriptsC, true);
        else if (move == Move::theScriptsSetValueAlone)
            theScriptsSetValueAloneOnTheRoad (p, "B", moved);
        else if (auto* slider = onTheFace<juce::Slider> (p, "B"))
            slider->setValue (moved, juce::sendNotificationSync);
        else
            ADD_FAILURE() << "no knob B on the live face";

        pumpMessages();

        const ASetHeldBeforeTheComponentTakesIt pickHeld (indexOfA, (float) picked.values[0]);
        EXPECT_TRUE (p.plugin->getUserPresetHandler().loadUserPreset (picked.preset));
        pickHeld.waitUntilHeld ("the pick's set of A");

        stamped.letGo();
        joined (hostsSet, "the host's set");
        EXPECT_TRUE (p.plugin->getJavascriptThreadPool().isAControlValueTaskOnItsWay()) << "the host's value, kept for the pick";
        readMeanwhile = host.parameters[1]->getValue();
        host.readBack();
    }

    EXPECT_NEAR ((double) readMeanwhile, (double) moved, 1.0e-5) << "B read beside the host's value kept for the pick, the move asked last";

    untilTheRoadIsIdle (p, host, "the pick", trafficKnobs());
    expectEveryTrafficKnobAgrees (p, host);
    expectTheKnobsOnTheFaceAt (p, picked.values, "the pick asked last");
    expectNothingOfItsOwnTold (host, ear, { "A", "B", "C" });
}
} // namespace

TEST (AHostsValueStampedBeforeItsRestoreAndKeptForALaterPickAfterTheUsersDrag, ReadsAsTheDragAskedLast)
{
    aHostsValueKeptForALaterPickAfterAMoveIsRead (Move::theUsersDrag);
}

TEST (AHostsValueStampedBeforeItsRestoreAndKeptForALaterPickAfterTheScriptsSet, ReadsAsTheScriptsSetAskedLast)
{
    for (const auto move : { Move::theScriptsSetWithChanged, Move::theScriptsSetValueAlone })
        aHostsValueKeptForALaterPickAfterAMoveIsRead (move);
}

// The host plays and the road is busy. The script timer's tick (which sets
// A, B and C) is queued on the message thread as a low-priority task; then
// the host restores a state inside its audio callback, and a high-priority
// script task is asked after that, or only the host's state request as it
// reads its parameters back (a road task). The road runs them in the order
// asked: the tick, the restore, what came after, so the restore's values hold.
TEST (ATimersTickQueuedBeforeARestoreInTheAudioCallback, RunsBeforeItThoughAScriptTaskAskedAfterTheRestoreWaits)
{
    for (const auto taskAfterTheRestore : { false, true })
    {
        SCOPED_TRACE (taskAfterTheRestore ? "a high-priority script task asked after the restore" : "nothing asked after the restore");
        SettledBurstFace face;
        auto& p = face.p;
        auto& host = face.host;
        const auto& start = face.start;

        const auto ticksBefore = global (p, "ticks");

        {
            PlayingHost playing (p);
            BusyRoad busy (p);
            auto& pool = p.plugin->getJavascriptThreadPool();

            tickTheTrafficTimer (p);
            ASSERT_EQ (global (p, "ticks"), ticksBefore) << "the tick ran at once; it should wait on the road";

            p.onAudioThread ([&p, &start]
            {
                const ScopedHostAudioCallback inTheCall;
                p.plugin->setStateInformation (start.restoredBytes.getData(), (int) start.restoredBytes.getSize());
            });

            if (taskAfterTheRestore)
                pool.addJob (JavascriptThreadPool::Task::HighPriority, &p.script(), [] (JavascriptProcessor*) { return juce::Result::ok(); });

            busy.release();

            // The host reads its parameters back once its restore ran (a state request waits for it).
            p.state();
            host.readBack();
            settleTheRoad (p);
        }

        untilTheRoadIsIdle (p, host, "the restore", trafficKnobs());
        EXPECT_EQ (global (p, "ticks"), ticksBefore + 1) << "the tick ran once";
        expectEveryTrafficKnobAgrees (p, host);

        const std::array<double, 4> restored { 0.10, 0.32, 0.54, 0.90 };

        expectTheKnobsOnTheFaceAt (p, restored, "the restore asked after the tick");
    }
}


// Open, disabled: the key switch's preset load, asked on the audio thread
// while the road is busy, waits in its store; the host's restore within a
// hold of the script lock, asked after it, runs it first and then sets its
// own values. Both knobs and record should hold the restore's, asked last.
// The load runs there with no audio beside it, as a task of its own, whose
// stamp is taken as it runs: later than the restore's place, where the
// restore's sets are noted, so the record keeps the load's words (the
// preset's A 0.20, B 0.42, C 0.64, Follower 0.80) while the knobs hold the
// restore's (0.56, 0.36, 0.56, 0.44), and a learned controller at the
// load's value would be dropped as no news.
TEST (TheValueAskedLastBesideATasksOwnSet, DISABLED_ARestoreWithinTheScriptLockAfterAnAudioThreadsLoadItRunsFirstHoldsInTheRecord)
{
    SettledBurstFace face;
    auto& p = face.p;
    auto& host = face.host;
    const auto t = face.roundsTask (2);

    // The road held busy, so that the load stays in its store for the restore.
    std::atomic<int> road { 0 };
    p.plugin->getJavascriptThreadPool().postToRoad ([&road]
    {
        road.store (1);

        while (road.load() != 2)
            std::this_thread::yield();
    }, false);

    {
        const Watchdog watchdog ("the road held", 120);

        while (road.load() != 1)
            std::this_thread::yield();
    }

    switchToThePreset (p, face.start.picked->file);
    setTheKeySwitch (p, 0);

    std::thread restoring ([&p, &t]
    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        p.plugin->setStateInformation (t.block.getData(), (int) t.block.getSize());
    });
    joined (restoring, "the restore within a hold of the script lock");
    road.store (2);

    untilTheRoadIsIdle (p, host, "the restore", trafficKnobs());

    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);

    for (const auto& [name, value] : { std::pair { "A", t.values[0] }, std::pair { "B", t.values[1] }, std::pair { "C", t.values[2] },
                                       std::pair { "Follower", t.values[3] } })
    {
        SCOPED_TRACE (name);
        const auto& knob = p.component<FaceComponent> (name);
        EXPECT_NEAR ((double) knob.getValue(), value, 1.0e-5) << "the restore, asked last";

        const auto recorded = p.script().getRecordedValueAskedLast (knob.getIndexInContent());
        ASSERT_TRUE (recorded.has_value()) << "no record of the value asked last";
        EXPECT_NEAR ((double) *recorded, (double) knob.getValue(), 1.0e-5) << "the record of the value asked last";
    }
}

} // namespace taiv::test::theValueAskedLastBesideATasksOwnSet
