// A script task run at once off the road (the sample loading thread's, the
// message thread's while no audio runs) takes its place as it begins. A
// host's value handed over on its thread after the run began, which reached
// the knob before the run's own set of it, came before that set: the set,
// made last, holds on the knob, in the script's last callback and in the
// host's parameter, as it did before the run took a place of its own. A
// task asked while the run holds the script lock, and so after the run
// began, comes after it: its own set holds over the run's.
// Then every road at once around that window, round after round with fixed
// seeds: a task (the user's pick, a host's restore) waits on a busy road
// while the user, the host on its thread or inside its process call moves
// A; as the road is let go and the task ends, the loader's script tasks set
// A at once on their thread, beside the host's moves of B on its thread
// and of C in its process call, the script's timer, the user's drags of
// B and saves all along; the host's last moves of B and C after them. Once
// idle, A holds the loader's last value, every knob agrees everywhere and the host was never told a value of its own.
#include "controller/SampleManager.h"
#include "controller/UserPresetHandler.h"
#include "core/threads/HostAudioCallback.h"
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/LockHelpers.h"
#include "core/threads/PooledUIUpdater.h"
#include "core/threads/SampleThreadPool.h"
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/Watchdog.h"

#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace taiv::test::everyRoadBesideALoadersSetAtOnce
{
namespace
{
std::atomic<float> valueAwaited { -1.0f };
std::atomic<bool> valueTaken { false };

void noteTaken (int, float value)
{
    if (std::abs (value - valueAwaited.load()) < 1.0e-4f)
        valueTaken.store (true);
}

/** While it lives, notes once the knob took that value. */
struct TakenByTheKnob
{
    explicit TakenByTheKnob (float value)
    {
        valueAwaited.store (value);
        valueTaken.store (false);
        ProcessorWithScriptingContent::afterTheComponentTookIt.store (&noteTaken);
    }

    ~TakenByTheKnob() { ProcessorWithScriptingContent::afterTheComponentTookIt.store (nullptr); }

    void waitUntilTaken() const
    {
        const Watchdog watchdog ("the host's value reaching the knob", 60);

        while (! valueTaken.load())
            std::this_thread::yield();
    }
};

/** A script task asked on the sample loading thread, run there at once. */
struct LoadersTask : public SampleThreadPool::Job
{
    LoadersTask (FacePlugin& p, std::function<void()> f) : Job ("the loader's script task"), plugin (p), task (std::move (f)) {}

    JobStatus runJob() override
    {
        plugin.plugin->getJavascriptThreadPool().addJob (JavascriptThreadPool::Task::HighPriority, &plugin.script(),
                                                         [this] (JavascriptProcessor*)
        {
            task();
            return juce::Result::ok();
        });
        return jobHasFinished;
    }

    FacePlugin& plugin;
    std::function<void()> task;
};

/** The thread that runs the script task at once: the sample loading
    thread, or the message thread while no audio runs. */
struct RunAtOnce
{
    const char* name;
    std::function<void (FacePlugin&, std::function<void()>)> run;
};

std::vector<RunAtOnce> runsAtOnce()
{
    return {
        { "the sample loading thread's", [] (FacePlugin& p, std::function<void()> f)
          {
              LoadersTask loader (p, std::move (f));
              p.plugin->getSampleManager().getGlobalSampleThreadPool().addJob (&loader);
              const Watchdog watchdog ("the loader's script task", 60);

              while (loader.isQueued() || loader.isRunning())
                  std::this_thread::yield();
          } },
        { "the message thread's while no audio runs", [] (FacePlugin& p, std::function<void()> f)
          {
              p.plugin->getJavascriptThreadPool().addJob (JavascriptThreadPool::Task::HighPriority, &p.script(),
                                                          [f] (JavascriptProcessor*)
              {
                  f();
                  return juce::Result::ok();
              });
          } },
    };
}
/** Once the report that waits was told and the road settled: the knob, the
    script's last callback, the host's parameter and what the host holds at
    the value (in the knob's range of 0 to 100). */
void expectTheKnobEverywhereAt (FacePlugin& p, juce::AudioProcessorParameter& knob, HostCopy& hostsCopy, double value)
{
    if (auto* parameter = dynamic_cast<ScriptedControlAudioParameter*> (&knob))
        parameter->deliverPendingReport();

    settleTheRoad (p);
    const auto log = scriptGlobal (p, "log").toString();

    EXPECT_NEAR (p.knobOnTheFace(), value, 1.0e-6) << "the knob";
    EXPECT_NEAR ((double) scriptGlobal (p, "knob"), value, 1.0e-6) << "the script's last callback: " << log;
    EXPECT_NEAR (knob.getValue(), value / 100.0, 1.0e-6) << "the host's parameter";
    EXPECT_NEAR (hostsCopy.held[0].load(), value / 100.0, 1.0e-6) << "what the host holds";
}
} // namespace

// The run begins; the host hands over 61 on its thread, which reaches the
// knob (its callback waits for the lock the run holds); the run sets 38.
TEST (EveryRoadBesideALoadersSetAtOnce, TheRunsSetAfterAHostsValueHandedOverSinceItBeganHolds)
{
    for (const auto& runner : runsAtOnce())
    {
        SCOPED_TRACE (runner.name);
        FacePlugin p (loggingKnobFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        // Never played: no audio runs, and the message thread runs its task at once.
        p.showFace();
        auto& knob = knobParameterOf (p);
        knob.setValue (0.1f);
        settleTheRoad (p);
        HostCopy hostsCopy (p, { "Knob" });
        const auto index = p.content().getComponentWithName ("Knob")->getIndexInContent();
        std::thread host;
        auto ranAtOnce = false;

        {
            const TakenByTheKnob taken (61.0f);

            runner.run (p, [&]
            {
                ranAtOnce = p.plugin->getJavascriptThreadPool().getPlaceOfTheRunAtOnceHere() != 0;
                host = std::thread ([&hostsCopy] { hostsCopy.set (0, 0.61f); });
                taken.waitUntilTaken();
                p.script().setControlValue (index, 38.0);
            });
        }

        host.join();
        EXPECT_TRUE (ranAtOnce) << "the task ran at once off the road";

        settleTheRoad (p);
        p.waitForTheLoadingThread();

        expectTheKnobEverywhereAt (p, knob, hostsCopy, 38.0);

        // The host sends what it holds again, as it does every block: the
        // knob agrees with it.
        std::thread ([&hostsCopy] { hostsCopy.set (0, hostsCopy.held[0].load()); }).join();
        settleTheRoad (p);
        EXPECT_NEAR (p.knobOnTheFace() / 100.0, (double) hostsCopy.held[0].load(), 1.0e-6) << "the knob after the host's repeat";
        EXPECT_NEAR ((double) scriptGlobal (p, "knob") / 100.0, (double) hostsCopy.held[0].load(), 1.0e-6) << "the script's last callback after the host's repeat";
    }
}

// The loader's run begins under the script lock; a task that sets the knob
// to 45 is asked and waits for that lock; the run sets 38 and ends. The
// task, asked after the run began, comes after it: its own set holds.
TEST (EveryRoadBesideALoadersSetAtOnce, ATaskAskedAfterTheRunBeganHoldsOverItsSet)
{
    const std::pair<const char*, bool> tasks[] = { { "the user's load on a thread of its own", false }, { "a host's restore on a host thread", true } };

    for (const auto& [name, aRestore] : tasks)
    {
        SCOPED_TRACE (name);
        FacePlugin p (loggingKnobFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.showFace();
        auto& knob = knobParameterOf (p);
        knob.setValue (0.1f);
        settleTheRoad (p);
        HostCopy hostsCopy (p, { "Knob" });
        const auto preset = presetWithTheKnobAt (p, 45.0);
        const auto state = stateWithTheKnobAt (p, 45.0);
        const auto index = p.content().getComponentWithName ("Knob")->getIndexInContent();
        auto& pool = p.plugin->getJavascriptThreadPool();
        std::atomic<bool> running { false }, asked { false };
        std::thread restoring;

        LoadersTask loader (p, [&]
        {
            running.store (true);
            const Watchdog watchdog ("the task asked beside the loader's run", 60);

            while (! asked.load())
                std::this_thread::yield();

            p.script().setControlValue (index, 38.0);
        });
        p.plugin->getSampleManager().getGlobalSampleThreadPool().addJob (&loader);

        {
            const Watchdog watchdog ("the loader's run beginning", 60);

            while (! running.load())
                std::this_thread::yield();
        }

        if (aRestore)
            restoring = std::thread ([&p, &state, &hostsCopy]
            {
                p.restore (state);
                hostsCopy.readBack();
            });
        else
            restoring = std::thread ([&p, &preset] { p.plugin->getUserPresetHandler().loadUserPreset (preset, false); });

        {
            const Watchdog watchdog ("the task on its way", 60);

            while (! pool.isAControlValueTaskOnItsWay())
            {
                pumpMessages();
                std::this_thread::yield();
            }
        }

        asked.store (true);

        {
            const Watchdog watchdog ("the loader's script task", 60);

            while (loader.isQueued() || loader.isRunning())
                std::this_thread::yield();
        }

        if (restoring.joinable())
            restoring.join();

        untilTheRoadIsIdle (p, hostsCopy, name, { "Knob" });
        knob.getValue();

        expectTheKnobEverywhereAt (p, knob, hostsCopy, 45.0);
    }
}

namespace
{
/** Who moves A while the task waits. */
enum class Mover { usersDrag, hostThread, automation };

const char* nameOf (Mover m)
{
    switch (m)
    {
        case Mover::usersDrag:  return "the user's drag";
        case Mover::hostThread: return "the host on a thread of its own";
        case Mover::automation:
        default:                return "the host's automation inside its process call";
    }
}

/** Every value of A, B or C the plug-in tells the host of the host's kind
    (an odd hundredth): its own told back. The follower moves with A's
    callback, and its value's kind says nothing. */
struct OwnValuesToldBack : public juce::AudioProcessorListener
{
    explicit OwnValuesToldBack (HostCopy& h) : host (h) { host.plugin.addListener (this); }
    ~OwnValuesToldBack() override { host.plugin.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        for (size_t i = 0; i < 3; ++i)
            if (host.parameters[i] != nullptr && host.parameters[i]->getParameterIndex() == index && isAHostValue (value))
                ++told;
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    HostCopy& host;
    std::atomic<int> told { 0 };
};
} // namespace

// 36 rounds; the movers' values seeded 700 + the round, the loader's 950 +
// the round, the traffic beside it 1300 + the round, the automation 89.
TEST (EveryRoadBesideALoadersSetAtOnce, TheLoadersLastSetAsATaskEndsHoldsBesideEveryRoad)
{
    constexpr int rounds = 36, loaderTasks = 3, hostMoves = 30, drags = 6, ticks = 3;

    FacePlugin p (trafficCallbacks (trafficFaceInit() + linkedTrafficKnobs() + trafficTimer (true), ""));
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    const TrafficStart start (p, [] (const char*) {});
    p.plugin->getGlobalVariableObject()->setProperty ("keySwitch", 0);
    HostCopy host (p, trafficKnobs());

    for (auto* parameter : host.parameters)
        ASSERT_NE (parameter, nullptr);

    const OwnValuesToldBack toldBack (host);
    auto& pool = p.plugin->getJavascriptThreadPool();
    const auto indexOfA = p.content().getComponentWithName ("A")->getIndexInContent();

    HostsAudio hostsAudio;
    p.plugin->setPlayHead (&hostsAudio.playHead);
    AudioBlocks blocks;
    std::atomic<bool> automating { false }, saving { true };
    std::atomic<float> automationOfA { -1.0f };
    std::atomic<int> round { -1 };
    juce::Random automationValues (89);

    const Watchdog watchdog ("every road beside the loader's sets at once", 900, [&]
    {
        return "round " + std::to_string (round.load()) + ", blocks " + std::to_string (blocks.blocks.load());
    });

    std::thread saver ([&]
    {
        juce::MemoryBlock block;

        while (saving.load())
        {
            p.plugin->getStateInformation (block);
            std::this_thread::yield();
        }
    });

    Loop audio ([&]
    {
        hostsAudio.buffer.clear();
        hostsAudio.midi.clear();

        {
            const ScopedHostAudioCallback inTheCall;
            const ScopedAllocationCounter counter;

            // C alone: two host threads on one knob at once leave the host
            // itself not knowing which of its values went last.
            if (automating.load())
                host.set (2, hostValue (automationValues));

            if (const auto v = automationOfA.load(); v >= 0.0f)
            {
                host.set (0, v);
                automationOfA.store (-1.0f);
            }

            p.plugin->processBlock (hostsAudio.buffer, hostsAudio.midi);
            blocks.count (counter);
        }

        std::this_thread::yield();
    });

    for (int r = 0; r < rounds; ++r)
    {
        round.store (r);
        const auto aRestore = r % 2 == 0;
        const auto mover = (Mover) ((r / 2) % 3);
        SCOPED_TRACE ("round " + std::to_string (r) + ": " + nameOf (mover) + (aRestore ? " while a restore waits" : " while a pick waits"));

        auto values = roundsRandom (700 + r);
        const auto v = mover == Mover::usersDrag ? plugInValue (values) : hostValue (values);
        const auto seed = 950 + r;
        LoadersScriptTasks loader (p, seed, loaderTasks, [indexOfA] (juce::Random& loaders) { return std::pair { indexOfA, plugInValue (loaders) }; });
        auto expected = 0.0;

        {
            auto loaders = roundsRandom (seed);

            for (int i = 0; i < loaderTasks; ++i)
                expected = (double) plugInValue (loaders);
        }

        std::thread restoring, beside;
        std::atomic<bool> go { false };

        {
            BusyRoad busy (p);

            if (aRestore)
                restoring = std::thread ([&p, &host, &start]
                {
                    p.plugin->setStateInformation (start.restoredBytes.getData(), (int) start.restoredBytes.getSize());
                    host.readBack();
                });
            else
                p.plugin->getUserPresetHandler().loadUserPreset (start.picked->file);

            while (! pool.isAControlValueTaskOnItsWay())
                std::this_thread::yield();

            switch (mover)
            {
                case Mover::usersDrag:
                    if (auto* slider = onTheFace<juce::Slider> (p, "A"))
                        slider->setValue (v, juce::sendNotificationSync);
                    else
                        ADD_FAILURE() << "no knob A on the live face";
                    break;

                case Mover::hostThread:
                    std::thread ([&host, v] { host.set (0, v); }).join();
                    break;

                case Mover::automation:
                default:
                    automationOfA.store (v);

                    while (automationOfA.load() >= 0.0f)
                        std::this_thread::yield();
                    break;
            }

            // The host's moves of B on its thread, of C in its process
            // call, beside the loader's window.
            beside = std::thread ([&host, &go, seed = 1300 + r]
            {
                auto moves = roundsRandom (seed);

                while (! go.load())
                    std::this_thread::yield();

                for (int i = 0; i < hostMoves; ++i)
                {
                    host.set (1, hostValue (moves));
                    std::this_thread::yield();
                }
            });

            automating.store (true);
            go.store (true);
            busy.release();

            // The task, let go, begins its load, which cancels a job queued
            // before it: added again, as a loader would, until it ran.
            while (! loader.began.load())
            {
                loader.resetJob();
                p.plugin->getSampleManager().getGlobalSampleThreadPool().addJob (&loader);

                while (loader.isQueued() || loader.isRunning())
                    std::this_thread::yield();
            }

            // The script's timer and the user's drags of B meanwhile.
            auto dragValues = roundsRandom (1300 + r);

            for (int i = 0; i < drags; ++i)
            {
                if (i < ticks)
                    tickTheTrafficTimer (p);

                if (auto* slider = onTheFace<juce::Slider> (p, "B"))
                    slider->setValue (plugInValue (dragValues), juce::sendNotificationSync);

                p.plugin->getGlobalUIUpdater()->timerCallback();
                pumpMessages();
            }

            beside.join();
            automating.store (false);

            // A host's move and a plug-in's report of another road's set or
            // the host's own read that cross leave the host not knowing which
            // came last: its last moves of B and C, asked after every other
            // road's, hold. So they wait for a block begun after the
            // automation ended (one begun before may set C after them) and
            // for the restore's read back (which, on a busy machine, may read
            // C as the timer set it while the last move is on its way).
            untilMoreBlocks (blocks, 2);

            if (restoring.joinable())
                restoring.join();

            std::thread ([&host, seed = 1500 + r]
            {
                auto last = roundsRandom (seed);
                host.set (1, hostValue (last));
                host.set (2, hostValue (last));
            }).join();
        }

        untilMoreBlocks (blocks, 2);
        untilTheRoadIsIdle (p, host, "round " + std::to_string (r), trafficKnobs());

        {
            const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
            EXPECT_NEAR ((double) p.component<ScriptingApi::Content::ScriptComponent> ("A").getValue(), expected, 1.0e-5)
                << "A, the loader's last set";
        }

        expectEveryTrafficKnobAgrees (p, host);
        EXPECT_EQ (toldBack.told.load(), 0) << "the host's own values told back to it";
    }

    saving.store (false);
    saver.join();
    audio.join();
    p.plugin->setPlayHead (nullptr);
    EXPECT_EQ (blocks.onTheHeap.load(), 0u) << blocks.describe();
}

} // namespace taiv::test::everyRoadBesideALoadersSetAtOnce
