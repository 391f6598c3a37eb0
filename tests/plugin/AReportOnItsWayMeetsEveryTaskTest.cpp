// Reports to the host on their way from every road at once (the road's
// script tasks, the script's timer, the sample loading thread's script
// tasks, drags kept for a task and set at its end, a linked knob's
// follower), most of them of the values a load or a restore sets, against
// every task that sets control values (picked presets, a key switch's loads
// on the audio thread, the host's restores on its thread, within a hold of
// the script lock and inside its audio callback, compiles), the host's own
// moves and its read of every parameter back after its restore, the host
// playing and stopped. A load's quiet sets drop the reports on their way and
// tell at its end what they dropped: once the road went idle, what the host
// holds is what every knob holds, on its parameter, in the script's last
// callback and in the next save, and the host never heard its own value
// back. No audio block touches the heap.
#include "controller/SampleManager.h"
#include "controller/UserPresetHandler.h"
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/LockHelpers.h"
#include "core/threads/PooledUIUpdater.h"
#include "core/threads/SampleThreadPool.h"
#include "scripting/interface_ui/ScriptedControlAudioParameter.h"
#include "scripting/objects/TimerObject.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/DrivenClock.h"
#include "tests/support/HostEar.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <limits>
#include <string>
#include <thread>

namespace taiv::test::aReportOnItsWayMeetsEveryTask
{
namespace
{
using FaceComponent = ScriptingApi::Content::ScriptComponent;

/** The linked traffic knobs and a script timer, ticked by hand, that moves
    A, B and C, asking for each callback; a note-on that loads the preset at
    each note while Globals.keySwitch is 2, counting its loads in
    Globals.switched. */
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

    return trafficCallbacks (init, "    if (Globals.keySwitch == 2)\n    {\n        Globals.switched = Globals.switched + 1;\n"
                                   "        Engine.loadUserPreset(Globals.presetPath);\n    }\n");
}

/** A value of the plug-in's own for knob A, B or C: half of them what the
    picked preset holds, a quarter what the host's state holds (a load or a
    restore that leaves the knob there changes nothing it would tell), the
    rest any. */
float nearTheTasks (juce::Random& r, int knob)
{
    static constexpr float picked[] { 0.20f, 0.42f, 0.64f }, restored[] { 0.10f, 0.32f, 0.54f };

    switch (r.nextInt (4))
    {
        case 0:
        case 1: return picked[knob];
        case 2: return restored[knob];
        default: return plugInValue (r);
    }
}

/** The indices in the content of A, B and C, which a compile keeps: read
    once on the message thread, as a compile rebuilds the components. */
using KnobIndices = std::array<int, 3>;

KnobIndices knobIndices (FacePlugin& p)
{
    KnobIndices indices {};

    for (int k = 0; k < 3; ++k)
        indices[(size_t) k] = p.content().getComponentWithName (trafficKnobs()[k])->getIndexInContent();

    return indices;
}

/** Script tasks pushed onto the road: each sets one of A, B and C, its
    report to the host waiting for the message thread's tick. Any thread. */
void pushRoadTasks (FacePlugin& p, const KnobIndices& indices, juce::Random& r, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const auto knob = r.nextInt (3);
        const auto v = nearTheTasks (r, knob);
        const auto index = indices[(size_t) knob];

        p.plugin->getJavascriptThreadPool().pushTask (JavascriptThreadPool::Task::HighPriority, &p.script(),
                                                      [&p, index, v] (JavascriptProcessor*)
        {
            p.script().setControlValue (index, v);
            return juce::Result::ok();
        });
    }
}

/** Script tasks the sample loading thread asks, as a sampler's load does,
    and runs at once there: each sets one of A, B and C. */
struct LoadersScriptTasks : public SampleThreadPool::Job
{
    LoadersScriptTasks (FacePlugin& p, const KnobIndices& k, int seed, int n)
        : Job ("the loader's script tasks"), plugin (p), indices (k), values (seed), count (n)
    {
    }

    JobStatus runJob() override
    {
        for (int i = 0; i < count; ++i)
        {
            const auto knob = values.nextInt (3);
            const auto v = nearTheTasks (values, knob);

            plugin.plugin->getJavascriptThreadPool().addJob (JavascriptThreadPool::Task::HighPriority, &plugin.script(),
                                                             [this, index = indices[(size_t) knob], v] (JavascriptProcessor*)
            {
                plugin.script().setControlValue (index, v);
                return juce::Result::ok();
            });

            std::this_thread::yield();
        }

        return jobHasFinished;
    }

    FacePlugin& plugin;
    const KnobIndices indices;
    juce::Random values;
    const int count;
};

/** What the host holds of every knob is what it holds on the component,
    the live face, the host's parameter, the script's last callback and the
    next save, and the follower is 1 - A. Message thread, the road idle. */
void expectTheHostHoldsEveryKnob (FacePlugin& p, HostCopy& host)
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

        EXPECT_NEAR ((double) host.held[(size_t) i].load(), knob, tolerance) << "what the host holds";
        EXPECT_NEAR ((double) host.parameters[(size_t) i]->getValue(), knob, tolerance) << "the host's parameter";
        EXPECT_NEAR ((double) p.plugin->getGlobalVariableObject()->getProperty (name), knob, tolerance) << "the script's last callback";

        if (auto* slider = onTheFace<juce::Slider> (p, name))
            EXPECT_NEAR (slider->getValue(), knob, tolerance) << "the live face";
        else
            ADD_FAILURE() << "no knob on the live face";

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
// stopped (its clock run past its pace) in the others. Each is a burst whose
// movers and tasks are let go at once: road tasks asked just before a pick
// and from a thread of their own, the loader's, the timer's ticks and the
// drags while the picks wait on the road (kept for them), the host's moves
// and its restore (on its thread, or within a hold of the script lock) and
// its read-back; while it plays its automation, a restore inside its
// process call and a key switch's load at each note. The message loop runs
// in the burst only as it waits for the host's blocks, so that most reports
// still wait as a load sets their knob.
TEST (AReportOnItsWayMeetsEveryTask, AndTheHostHoldsWhatEveryKnobHoldsOnceTheRoadIsIdle)
{
    constexpr int rounds = 80, messageMoves = 6, hostMoves = 4, loaderTasks = 3, roadTasks = 4;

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
    const auto indices = knobIndices (p);

    for (auto* parameter : host.parameters)
        ASSERT_NE (parameter, nullptr);

    HostEar ear;
    p.plugin->addListener (&ear);

    HostsAudio hostsAudio;
    p.plugin->setPlayHead (&hostsAudio.playHead);
    juce::Random audioValues (47);
    AudioBlocks audioBlocks;
    std::atomic<bool> playing { false }, audioParked { true }, trafficInTheAudio { false }, compiling { false };
    const std::atomic<bool> noKeySwitchToWaitFor { true };
    std::atomic<int> round { -1 }, phase { 0 }, restoresInCallbacks { 0 }, restoreInTheBurst { 0 }, compilesAsked { 0 }, picks { 0 };

    // The knob the host's automation moves in a round while it plays; its
    // last move, asked once the round's restores ran (1), made (2).
    std::atomic<int> automatedKnob { -1 }, lastAutomation { 0 };

    const auto describe = [&]
    {
        return "round " + std::to_string (round.load()) + ", phase " + std::to_string (phase.load()) + ", blocks "
               + std::to_string (audioBlocks.blocks.load()) + ", compiles " + std::to_string (compilesAsked.load());
    };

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

        hostsAudio.play (p, audioBlocks, trafficBlocks, noKeySwitchToWaitFor, [&] (int, bool traffic)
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
        const Watchdog watchdog ("a round of reports beside every task", 300, describe);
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

        std::atomic<bool> go { false };
        const auto waitForTheWord = [&go]
        {
            while (! go.load())
                std::this_thread::yield();
        };

        LoadersScriptTasks loader (p, indices, 100 + r, loaderTasks);

        // The host's own calls in one order, on its one thread: its moves of
        // the knobs its automation leaves alone, its restore, and its read of
        // their parameters back once that and the restore it asked inside its
        // audio callback ran. The automated knob it never reads back: the
        // automation moves it last.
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

        std::thread roadAsker ([&, seed = 400 + r]
        {
            juce::Random values (seed);
            waitForTheWord();
            pushRoadTasks (p, indices, values, roadTasks);
        });

        juce::Random values (300 + r);
        phase.store (2);

        // Before the burst: a road task whose report waits as the pick after
        // it sets its knob quietly.
        pushRoadTasks (p, indices, values, 1);
        presets.loadUserPreset (start.picked->file);
        ++picks;

        if (hostPlays)
        {
            setTheKeySwitch (2);
            trafficInTheAudio.store (true);
            restoreInTheBurst.store (1);
        }

        go.store (true);

        for (int i = 0; i < messageMoves; ++i)
        {
            if (hostPlays)
                untilMoreBlocks (audioBlocks, 1);

            switch ((i + r) % 4)
            {
                case 0:
                    if (auto* slider = onTheFace<juce::Slider> (p, trafficKnobs()[0]))
                        slider->setValue (nearTheTasks (values, 0), juce::sendNotificationSync);
                    break;
                case 1:
                {
                    // A compile makes the timer anew; the reference keeps this one through its tick.
                    const auto timerObject = scriptGlobal (p, "timer");

                    if (auto* timer = dynamic_cast<ScriptingObjects::TimerObject*> (timerObject.getObject()))
                        timer->timerCallback();
                    break;
                }
                case 2:
                    pushRoadTasks (p, indices, values, 1);
                    break;
                default:
                {
                    const auto knob = values.nextInt (3);

                    if (auto* slider = onTheFace<juce::Slider> (p, trafficKnobs()[knob]))
                        slider->setValue (nearTheTasks (values, knob), juce::sendNotificationSync);
                    break;
                }
            }

            if (i == r % messageMoves && r % 2 == 1)
            {
                pushRoadTasks (p, indices, values, 1);
                presets.loadUserPreset (start.picked->file);
                ++picks;
            }

            if (i == r % messageMoves && r % 5 == 2 && ! compiling.exchange (true))
            {
                ++compilesAsked;
                p.script().compileScript ([&compiling] (const JavascriptProcessor::SnippetResult&) { compiling.store (false); });
            }

            // The interface's tick every other move: a changed() asked off
            // the message thread waits for it, beside the loads.
            if (i % 2 == 1)
                p.plugin->getGlobalUIUpdater()->timerCallback();
        }

        phase.store (3);
        hostThread.join();
        loading.join();
        roadAsker.join();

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
        expectTheHostHoldsEveryKnob (p, host);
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

} // namespace taiv::test::aReportOnItsWayMeetsEveryTask
