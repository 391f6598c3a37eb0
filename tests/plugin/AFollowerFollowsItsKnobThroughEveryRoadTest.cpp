// A knob whose callback moves a follower (two linked knobs), moved from
// every thread that moves it, the host playing and the host stopped: the
// user's drags on the message thread (whose callbacks run at once there
// once the audio stopped), the host's moves from a thread of its own and
// inside its process call, the script's timer on the message thread and
// script tasks of the sample loading thread (run at once there), against
// every task that sets control values (picked presets, the host's restores
// on its thread and inside its audio callback, a key switch's load,
// compiles). After each round, once the road went idle, every knob agrees
// with itself on the component, the live face, the host's parameter, what
// the host holds, the script's last callback and the next save, and the
// follower with its knob's last value: a callback run off the road beside a
// task on its way (a compile's restore of the knob included) moves the
// follower at its own place, never after the task's. No audio block
// touches the heap.
#include "controller/SampleManager.h"
#include "controller/UserPresetHandler.h"
#include "core/threads/LockHelpers.h"
#include "core/threads/PooledUIUpdater.h"
#include "core/threads/SampleThreadPool.h"
#include "scripting/interface_ui/ScriptedControlAudioParameter.h"
#include "scripting/objects/TimerObject.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/DrivenClock.h"
#include "tests/support/HostEar.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <string>
#include <thread>

namespace taiv::test::aFollowerFollowsItsKnob
{
namespace
{
using FaceComponent = ScriptingApi::Content::ScriptComponent;

constexpr int knobA = 0;

/** The linked traffic knobs (A's callback moves Follower to 1 - A) and a
    script timer, ticked by hand, that moves A, B and C, asking for each
    callback; a note-on that counts and loads the preset at each note while
    Globals.keySwitch is 2, counting its loads in Globals.switched. */
FacePlugin::Callbacks linkedFace()
{
    auto init = trafficFaceInit();
    init << "if (Globals.switching != 1)\n{\n    Globals.switching = 1;\n    Globals.switched = 0;\n}\n"
         << linkedTrafficKnobs()
         << "Globals.timer = Engine.createTimerObject();\n"
            "Globals.timer.setTimerCallback(function()\n{\n"
            "    Globals.ticks = Globals.ticks + 1;\n"
            "    A.setValue(0.02 * (1 + (Globals.ticks * 5) % 49));\n"
            "    A.changed();\n"
            "    B.setValue(0.02 * (1 + (Globals.ticks * 7) % 49));\n"
            "    B.changed();\n"
            "    C.setValue(0.02 * (1 + Globals.ticks % 49));\n"
            "    C.changed();\n"
            "});\n";

    // The key switch of a burst loads the preset at each note.
    return trafficCallbacks (init, "    if (Globals.keySwitch == 2)\n    {\n        Globals.switched = Globals.switched + 1;\n"
                                   "        Engine.loadUserPreset(Globals.presetPath);\n    }\n");
}

/** Script tasks the sample loading thread asks, as a sampler's load does,
    and runs at once: each moves A (whose callback moves the follower) to a
    value of the plug-in's own. */
struct LoadersScriptTasks : public SampleThreadPool::Job
{
    LoadersScriptTasks (FacePlugin& p, int seed, int n)
        : Job ("the loader's script tasks"), plugin (p), values (seed), count (n),
          indexOfA (p.content().getComponentWithName ("A")->getIndexInContent())
    {
    }

    JobStatus runJob() override
    {
        for (int i = 0; i < count; ++i)
        {
            const auto v = plugInValue (values);

            plugin.plugin->getJavascriptThreadPool().addJob (JavascriptThreadPool::Task::HighPriority, &plugin.script(),
                                                             [this, v] (JavascriptProcessor*)
            {
                plugin.script().setControlValue (indexOfA, v);
                return juce::Result::ok();
            });

            std::this_thread::yield();
        }

        return jobHasFinished;
    }

    FacePlugin& plugin;
    juce::Random values;
    const int count, indexOfA;
};

/** Every knob agrees with itself on the component, the live face, the
    host's parameter, what the host holds, the script's last callback and
    the next save, and the follower with A. Message thread, the road idle. */
void expectEveryKnobAgrees (FacePlugin& p, HostCopy& host)
{
    constexpr double tolerance = 1.0e-5;

    // Taken first: a save may wait for the road, whose steps take the lock.
    const auto saved = FacePlugin::faceValues (p.state());
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);

    for (int i = 0; i < trafficKnobs().size(); ++i)
    {
        const auto name = trafficKnobs()[i];
        SCOPED_TRACE ("knob " + name);
        const auto knob = (double) p.component<FaceComponent> (name.toRawUTF8()).getValue();

        if (auto* slider = onTheFace<juce::Slider> (p, name))
            EXPECT_NEAR (slider->getValue(), knob, tolerance) << "the live face";
        else
            ADD_FAILURE() << "no knob on the live face";

        EXPECT_NEAR ((double) host.parameters[(size_t) i]->getValue(), knob, tolerance) << "the host's parameter";
        EXPECT_NEAR ((double) host.held[(size_t) i].load(), knob, tolerance) << "what the host holds";
        EXPECT_NEAR ((double) p.plugin->getGlobalVariableObject()->getProperty (name), knob, tolerance) << "the script's last callback";

        if (const auto inTheSave = saved.getChildWithProperty ("id", name); inTheSave.isValid())
            EXPECT_NEAR ((double) inTheSave["value"], knob, tolerance) << "the next save";
        else
            ADD_FAILURE() << "not in the next save";
    }

    EXPECT_NEAR ((double) p.component<FaceComponent> ("Follower").getValue(),
                 1.0 - (double) p.component<FaceComponent> ("A").getValue(), tolerance)
        << "the follower of A's last value";
}
} // namespace

// Short rounds with fixed seeds, the host playing in every other one and
// stopped (its clock run past its pace) in the others, each a burst whose
// movers and tasks are let go at once so that its last moves meet its
// tasks: the user's drags, the script's timer, picks and compiles on the
// message thread, the host's moves on its thread, its restores there (also
// within a hold of the script lock, as a host's own call may hold it), the
// loader's script tasks; while the host plays also its automation and a
// restore inside its process call and a key switch's load.
TEST (AFollowerFollowsItsKnob, ThroughEveryMoverAgainstEveryTaskAndHoldsItsLastValueEverywhere)
{
    constexpr int rounds = 96, messageMoves = 6, hostMoves = 4, loaderTasks = 2;

    FacePlugin p (linkedFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    auto& presets = p.plugin->getUserPresetHandler();
    auto& killState = p.plugin->getKillStateHandler();

    // The host's blocks move the kill state's clock on; it stops once that
    // clock runs past their pace.
    killState.setClock (DrivenClock::read, DrivenClock::sleep);

    const TrafficStart start (p, [] (const char*) {});
    const auto setTheKeySwitch = [&p] (int to)
    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        p.plugin->getGlobalVariableObject()->setProperty ("keySwitch", to);
    };

    setTheKeySwitch (0);
    HostCopy host (p, trafficKnobs());

    for (auto* parameter : host.parameters)
        ASSERT_NE (parameter, nullptr);

    HostEar ear;
    p.plugin->addListener (&ear);

    HostsAudio hostsAudio;
    p.plugin->setPlayHead (&hostsAudio.playHead);
    juce::Random audioValues (43);
    AudioBlocks audioBlocks;
    std::atomic<bool> playing { false }, audioParked { true }, trafficInTheAudio { false }, compiling { false };
    const std::atomic<bool> noKeySwitchToWaitFor { true };
    std::atomic<int> round { -1 }, phase { 0 }, restoresInCallbacks { 0 }, restoreInTheBurst { 0 }, compilesAsked { 0 };

    // The knob the host's automation moves in a round while it plays; its
    // last move, asked once the round's restores ran (1), made (2).
    std::atomic<int> automatedKnob { -1 }, lastAutomation { 0 };

    const auto describe = [&]
    {
        return "round " + std::to_string (round.load()) + ", phase " + std::to_string (phase.load()) + ", blocks "
               + std::to_string (audioBlocks.blocks.load()) + ", compiles " + std::to_string (compilesAsked.load());
    };

    // The audio thread's traffic: the host's automation in every block and,
    // once a burst, a restore inside its process call.
    Loop audio ([&]
    {
        if (! playing.load())
        {
            audioParked.store (true);
            std::this_thread::yield();
            return;
        }

        audioParked.store (false);
        const auto trafficBlocks = trafficInTheAudio.load() ? std::numeric_limits<int>::max() : 0;

        hostsAudio.play (p, audioBlocks, trafficBlocks, noKeySwitchToWaitFor, [&] (int n, bool traffic)
        {
            if (! traffic)
                return;

            host.set (automatedKnob.load(), hostValue (audioValues));

            if (lastAutomation.load() == 1)
            {
                host.set (automatedKnob.load(), hostValue (audioValues));
                lastAutomation.store (2);
            }

            if (restoreInTheBurst.exchange (0) == 1)
            {
                p.plugin->setStateInformation (start.restoredBytes.getData(), (int) start.restoredBytes.getSize());
                ++restoresInCallbacks;
            }
        });
    });

    for (int r = 0; r < rounds; ++r)
    {
        const auto hostPlays = r % 2 == 0;
        SCOPED_TRACE ("round " + std::to_string (r) + (hostPlays ? ", the host playing" : ", the host stopped"));
        const Watchdog watchdog ("a round of the follower's traffic", 300, describe);
        round.store (r);
        phase.store (1);

        automatedKnob.store (hostPlays ? r / 2 % 3 : -1);

        if (hostPlays)
        {
            playing.store (true);

            while (! killState.isAudioRunning() || audioParked.load())
            {
                pumpMessages();
                std::this_thread::yield();
            }
        }
        else
        {
            playing.store (false);

            while (! audioParked.load())
                std::this_thread::yield();

            DrivenClock::advance (60.0);
            EXPECT_FALSE (killState.isAudioRunning());
        }

        // Every mover and task of the burst waits for the word.
        std::atomic<bool> go { false };
        const auto waitForTheWord = [&go]
        {
            while (! go.load())
                std::this_thread::yield();
        };

        LoadersScriptTasks loader (p, 100 + r, loaderTasks);

        // The host's own calls in one order, on its one thread: its moves of
        // the knobs its automation leaves alone, its restore, and its read
        // of their parameters back once that and the restore it asked inside
        // its audio callback ran (a state request waits for that one). The
        // automated knob it never reads back: the automation moves it last.
        std::thread hostThread ([&, seed = 200 + r, withinItsHold = r % 4 >= 2]
        {
            juce::Random values (seed);
            waitForTheWord();

            for (int i = 0; i < hostMoves; ++i)
            {
                if (const auto knob = values.nextInt (3); knob != automatedKnob.load())
                    host.set (knob, hostValue (values));

                std::this_thread::yield();
            }

            // The restore has run once the call returns.
            if (withinItsHold)
            {
                const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
                p.plugin->setStateInformation (start.restoredBytes.getData(), (int) start.restoredBytes.getSize());
            }
            else
                p.restore (start.restored);

            while (restoreInTheBurst.load() != 0)
                std::this_thread::yield();

            p.state();
            const std::lock_guard<std::mutex> sl (host.readLock);

            for (size_t i = 0; i < host.parameters.size(); ++i)
                if ((int) i != automatedKnob.load())
                    host.held[i].store (host.parameters[i]->getValue());
        });

        std::thread loading ([&]
        {
            waitForTheWord();
            p.plugin->getSampleManager().getGlobalSampleThreadPool().addJob (&loader);
        });

        juce::Random values (300 + r);
        phase.store (2);

        if (hostPlays)
        {
            setTheKeySwitch (2);
            trafficInTheAudio.store (true);
            restoreInTheBurst.store (1);
            presets.loadUserPreset (start.picked->file);
        }

        go.store (true);

        for (int i = 0; i < messageMoves; ++i)
        {
            if (hostPlays)
                untilMoreBlocks (audioBlocks, 1);

            switch ((i + r) % 4)
            {
                case 0:
                case 1:
                    // Mostly A, whose callback moves the follower.
                    if (auto* slider = onTheFace<juce::Slider> (p, trafficKnobs()[knobA]))
                        slider->setValue (plugInValue (values), juce::sendNotificationSync);
                    break;
                case 2:
                {
                    // A compile makes the timer anew; the reference keeps this one through its tick.
                    const auto timerObject = scriptGlobal (p, "timer");

                    if (auto* timer = dynamic_cast<ScriptingObjects::TimerObject*> (timerObject.getObject()))
                        timer->timerCallback();
                    break;
                }
                default:
                    if (auto* slider = onTheFace<juce::Slider> (p, trafficKnobs()[values.nextInt (3)]))
                        slider->setValue (plugInValue (values), juce::sendNotificationSync);
                    break;
            }

            if (i == r % messageMoves && r % 3 == 0)
                presets.loadUserPreset (start.picked->file);

            if (i == r % messageMoves && r % 5 == 2 && ! compiling.exchange (true))
            {
                ++compilesAsked;
                p.script().compileScript ([&compiling] (const JavascriptProcessor::SnippetResult&) { compiling.store (false); });
            }

            p.plugin->getGlobalUIUpdater()->timerCallback();
        }

        phase.store (3);
        hostThread.join();
        loading.join();

        while (loader.isQueued() || loader.isRunning())
        {
            pumpMessages();
            std::this_thread::yield();
        }

        phase.store (4);

        if (hostPlays)
        {
            lastAutomation.store (1);

            while (lastAutomation.load() != 2)
            {
                pumpMessages();
                std::this_thread::yield();
            }

            lastAutomation.store (0);
        }

        trafficInTheAudio.store (false);
        setTheKeySwitch (0);

        if (hostPlays)
            untilMoreBlocks (audioBlocks, 2);

        phase.store (5);

        while (compiling.load())
        {
            pumpMessages();
            std::this_thread::yield();
        }

        untilTheRoadIsIdle (p, host, "round " + std::to_string (r), trafficKnobs());

        phase.store (6);
        EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        expectEveryKnobAgrees (p, host);
        expectNothingOfItsOwnTold (host, ear, { "A", "B", "C" });
    }

    playing.store (false);
    audio.join();
    p.plugin->setPlayHead (nullptr);
    p.plugin->removeListener (&ear);
    EXPECT_GT (compilesAsked.load(), 0);
    EXPECT_GT (restoresInCallbacks.load(), 0);
    EXPECT_GT (global (p, "switched"), 0) << "the key switch's loads";
    EXPECT_EQ (audioBlocks.onTheHeap.load(), 0u) << audioBlocks.describe();
}

// No audio runs; A at 0.2, its follower at 0.8. The road busy, a host's
// restore (A at 0.1) is asked on a thread of its own and waits there; the
// user drags A to 0.6, kept for the restore, and a compile runs at once on
// the message thread, giving the rebuilt face the values it held (A at 0.2,
// the follower at 0.8). The road let go, the restore runs, then the drag,
// asked after it, whose callback moves the follower to 0.4: that holds
// everywhere. The compile's own values are what the components held before
// the restore was asked: kept for it, they came after the drag's.
TEST (AFollowerFollowsItsKnob, ThroughACompileRunAtOnceWhileARestoreWaits)
{
    FacePlugin p (linkedFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    auto& killState = p.plugin->getKillStateHandler();
    auto& pool = p.plugin->getJavascriptThreadPool();
    killState.setClock (DrivenClock::read, DrivenClock::sleep);
    const TrafficStart start (p, [] (const char*) {});
    HostCopy host (p, trafficKnobs());
    p.playOnce();
    DrivenClock::advance (60.0);
    ASSERT_FALSE (killState.isAudioRunning());
    ASSERT_NEAR ((double) p.component<FaceComponent> ("A").getValue(), 0.2, 1.0e-6);
    ASSERT_NEAR ((double) p.component<FaceComponent> ("Follower").getValue(), 0.8, 1.0e-6);

    std::atomic<bool> compiled { false };

    {
        BusyRoad busy (p);
        std::thread restore ([&] { p.restore (start.restored); host.readBack(); });

        {
            const Watchdog watchdog ("the restore on its way", 120);

            while (! pool.isAControlValueTaskOnItsWay())
                std::this_thread::yield();
        }

        onTheFace<juce::Slider> (p, "A")->setValue (0.6, juce::sendNotificationSync);
        p.script().compileScript ([&compiled] (const JavascriptProcessor::SnippetResult&) { compiled.store (true); });
        busy.release();

        const Watchdog watchdog ("the restore and the compile", 120);
        restore.join();

        while (! compiled.load())
        {
            pumpMessages();
            std::this_thread::yield();
        }
    }

    untilTheRoadIsIdle (p, host, "the restore and the compile", trafficKnobs());
    EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    EXPECT_NEAR ((double) p.component<FaceComponent> ("A").getValue(), 0.6, 1.0e-6) << "the drag, asked last";
    expectEveryKnobAgrees (p, host);
}

} // namespace taiv::test::aFollowerFollowsItsKnob
