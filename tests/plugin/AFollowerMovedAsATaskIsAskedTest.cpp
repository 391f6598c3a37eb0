// A knob whose callback moves a follower with changed() (two linked knobs),
// set by the host on a thread of its own or inside its process call just
// before a preset's load is asked, its callback running once the load is on
// its way and before the load began: what the callback moved goes before
// the load in the order, so the load's own move of the knob, and the
// follower its callback moves, hold everywhere. So where the knob's
// callback runs off the road beside a task asked after its move: as an
// earlier task's end sets the move kept for it, or at once on a thread that
// runs script tasks at once while no audio runs.
#include "core/threads/HostAudioCallback.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/plugin/TwoLinkedKnobs.h"

#include <vector>

namespace taiv::test::aFollowerMovedAsATaskIsAsked
{
namespace
{
using FaceComponent = ScriptingApi::Content::ScriptComponent;

using twoLinkedKnobs::valueOf;

double inTheSave (FacePlugin& p, const char* id)
{
    return (double) FacePlugin::faceValues (p.state()).getChildWithProperty ("id", id)["value"];
}

/** The linked knobs where the later task left them: the knob at 0.9, the
    follower its callback moved at 0.1, for the script, the host and a save. */
void expectTheLaterTasksMove (FacePlugin& p)
{
    auto& knob = scriptedParameterNamed (p, "Knob");
    auto& follower = scriptedParameterNamed (p, "Follower");
    EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    EXPECT_NEAR (valueOf (p, "Knob"), 0.9, 1.0e-6) << "the knob";
    EXPECT_NEAR ((double) scriptGlobal (p, "knob"), 0.9, 1.0e-6) << "the knob's last callback";
    EXPECT_NEAR (valueOf (p, "Follower"), 0.1, 1.0e-6) << "the follower";
    EXPECT_NEAR ((double) scriptGlobal (p, "follower"), 0.1, 1.0e-6) << "the follower's last callback";
    EXPECT_NEAR (knob.getValue(), 0.9, 1.0e-6) << "the knob's host parameter";
    EXPECT_NEAR (follower.getValue(), 0.1, 1.0e-6) << "the follower's host parameter";
    EXPECT_NEAR (inTheSave (p, "Knob"), 0.9, 1.0e-6) << "the knob in the next save";
}
} // namespace

// The road busy, the host sets the knob to 0.4 and is held before the knob
// takes it; a preset with the knob at 0.9 is picked (its load waits on the
// road), and the host's set goes on: its callback moves the follower to 0.6
// while the load is on its way. The road let go, the load sets the knob to
// 0.9, whose callback moves the follower to 0.1: that holds on the follower,
// in both callbacks the script got last, for the host and in the save.
TEST (AFollowerMovedAsATaskIsAsked, NeverUndoesTheTasksOwnMoveOfIt)
{
    for (const auto& set : hostsKnobSets)
    {
        SCOPED_TRACE (set.name);
        FacePlugin p (twoLinkedKnobs::face());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        auto& knob = theHostsKnobAtTwoTenths (p);
        ASSERT_NEAR (valueOf (p, "Follower"), 0.8, 1.0e-6);

        const auto preset = presetWithTheKnobAt (p, 0.9);
        auto& pool = p.plugin->getJavascriptThreadPool();
        size_t heapCalls = 0;

        {
            BusyRoad busy (p);
            ASetHeldBeforeTheComponentTakesIt held (-1, 0.4f);

            auto host = set.set (knob, 0.4f, heapCalls);

            held.waitUntilHeld ("the host's value held before the knob takes it");
            p.plugin->getUserPresetHandler().loadUserPreset (preset, false);
            EXPECT_TRUE (pool.isAControlValueTaskOnItsWay()) << "the preset's load, waiting on the busy road";
            held.letGo();

            {
                const Watchdog watchdog ("the host's set and its callback", 120);
                host.join();
            }

            busy.release();
            settleTheRoad (p);
        }

        settleTheRoad (p);
        p.settle();

        EXPECT_EQ (heapCalls, 0u) << "heap calls on the audio thread";
        expectTheLaterTasksMove (p);
    }
}

namespace
{
// The tasks that set control values queued on the road so far.
std::atomic<int> tasksQueued { 0 };

void countTheQueued (bool queued)
{
    if (queued)
        ++tasksQueued;
}

/** While it lives, the tasks that set control values queued on the road are counted. */
struct CountingTheTasksQueued
{
    CountingTheTasksQueued()
    {
        tasksQueued.store (0);
        JavascriptThreadPool::whileAControlValueTaskIsQueued.store (&countTheQueued);
    }

    ~CountingTheTasksQueued() { JavascriptThreadPool::whileAControlValueTaskIsQueued.store (nullptr); }

    void waitForOneMore (int before) const
    {
        const Watchdog watchdog ("the later task queued on the road", 120);

        while (tasksQueued.load() <= before)
            std::this_thread::yield();
    }
};

// 0 until a restore reaches the point between its modules' states and its
// interface values, 1 while held there, 2 once let go.
std::atomic<int> restoreHold { 0 };

void holdTheRestore()
{
    int expected = 0;

    if (! restoreHold.compare_exchange_strong (expected, 1))
        return;

    while (restoreHold.load() != 2)
        std::this_thread::yield();
}

/** While it lives, the first restore that reaches its interface values
    waits there until let go. Awaited without pumping: the restore held
    runs within a hold of the script lock, which a message may wait for. */
struct RestoreHeldBeforeItsValues
{
    RestoreHeldBeforeItsValues()
    {
        restoreHold.store (0);
        MainController::UserPresetHandler::afterModuleStatesRestored.store (&holdTheRestore);
    }

    ~RestoreHeldBeforeItsValues()
    {
        letGo();
        MainController::UserPresetHandler::afterModuleStatesRestored.store (nullptr);
    }

    void waitUntilHeld() const
    {
        const Watchdog watchdog ("the earlier restore held before its interface values", 120);

        while (restoreHold.load() != 1)
            std::this_thread::yield();
    }

    void letGo() const { restoreHold.store (2); }
};

/** A task that sets the knob to 0.9, asked while the road is busy, and
    whether a save taken while it waits there returns (a save waits for a
    restore asked inside an audio callback). The thread it was asked on,
    for a host's restore on a thread of its own, to join once the road ran. */
struct LaterTask
{
    const char* name;
    bool savedWhileItWaits;
    std::function<std::thread (FacePlugin&, const juce::ValueTree& preset, const juce::ValueTree& state)> ask;
};

std::thread aHostsRestoreOnAThreadOfItsOwn (FacePlugin& p, const juce::ValueTree& state)
{
    const CountingTheTasksQueued counting;
    const auto before = tasksQueued.load();
    std::thread host ([&p, state] { p.restore (state); });
    counting.waitForOneMore (before);
    return host;
}

std::vector<LaterTask> laterTasks()
{
    return {
        { "a preset picked on the face", true, [] (FacePlugin& p, const juce::ValueTree& preset, const juce::ValueTree&)
          {
              p.plugin->getUserPresetHandler().loadUserPreset (preset, false);
              return std::thread();
          } },
        { "a key switch's load", true, [] (FacePlugin& p, const juce::ValueTree& preset, const juce::ValueTree&)
          {
              EXPECT_EQ (p.onAudioThread ([&] { p.plugin->getUserPresetHandler().loadUserPreset (preset, false); }), 0u)
                  << "heap calls on the audio thread";
              return std::thread();
          } },
        { "a host's restore inside its audio callback", false, [] (FacePlugin& p, const juce::ValueTree&, const juce::ValueTree& state)
          {
              const auto block = FacePlugin::blockOf (state);
              EXPECT_EQ (p.onAudioThread ([&]
              {
                  const ScopedHostAudioCallback inCallback;
                  p.plugin->setStateInformation (block.getData(), (int) block.getSize());
              }), 0u) << "heap calls on the audio thread";
              return std::thread();
          } },
        { "a host's restore on a host thread", true, [] (FacePlugin& p, const juce::ValueTree&, const juce::ValueTree& state)
          {
              return aHostsRestoreOnAThreadOfItsOwn (p, state);
          } },
    };
}

/** Until the road ran out and no changed() of the linked knobs waits for
    its tick (a callback run off the road asks the follower's there). */
void untilNoChangeWaits (FacePlugin& p)
{
    const Watchdog watchdog ("the linked knobs' ticks and the road", 120);

    for (;;)
    {
        pumpFor (2 * UpdateDispatcher::intervalMs);
        settleTheRoad (p);
        p.settle();

        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        auto waits = ! p.plugin->getJavascriptThreadPool().isIdle();

        for (const auto* id : { "Knob", "Follower" })
            waits = waits || p.content().getComponentWithName (id)->getControlSender().changePending.load();

        if (! waits)
            return;
    }
}
} // namespace

// The host played; the knob at 0.2 and the follower at 0.8. The road busy, a
// restore with the knob at 0.3 runs at once within a hold of the script lock
// on a host's thread and is held before its interface values; the user drags
// the knob to 0.6, kept for it, and a task with the knob at 0.9 is asked (it
// waits on the busy road). The restore ends off the road and sets the drag
// after its own: the knob, its callback, the host and a save hold 0.6, and
// the callback moves the follower to 0.4. The road let go, the later task's
// move of the knob, and the follower its callback moves, hold everywhere.
TEST (AFollowerMovedAsATaskIsAsked, ByADragSetAsAnEarlierTaskEndsOffTheRoadNeverUndoesTheLaterTasksMove)
{
    for (const auto& later : laterTasks())
    {
        SCOPED_TRACE (later.name);
        FacePlugin p (twoLinkedKnobs::face());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        auto& knob = theHostsKnobAtTwoTenths (p);
        ASSERT_NEAR (valueOf (p, "Follower"), 0.8, 1.0e-6);

        const auto earlier = FacePlugin::blockOf (FacePlugin::withKnobAt (p.state(), 0.3));
        const auto preset = presetWithTheKnobAt (p, 0.9);
        const auto state = stateWithTheKnobAt (p, 0.9);
        std::thread laterOnItsThread;

        {
            BusyRoad busy (p);
            const RestoreHeldBeforeItsValues held;

            std::thread earlierRestore ([&p, &earlier]
            {
                const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
                p.plugin->setStateInformation (earlier.getData(), (int) earlier.getSize());
            });

            held.waitUntilHeld();
            p.faceComponent<juce::Slider> ("Knob").setValue (0.6, juce::sendNotificationSync);
            EXPECT_NEAR (knob.getValue(), 0.6, 1.0e-6) << "the knob's host parameter while the drag is kept";

            laterOnItsThread = later.ask (p, preset, state);
            held.letGo();

            {
                const Watchdog watchdog ("the earlier restore's end", 120);
                earlierRestore.join();
            }

            EXPECT_NEAR (valueOf (p, "Knob"), 0.6, 1.0e-6) << "the knob after the earlier restore";
            EXPECT_NEAR ((double) scriptGlobal (p, "knob"), 0.6, 1.0e-6) << "the knob's last callback after the earlier restore";
            EXPECT_NEAR (valueOf (p, "Follower"), 0.4, 1.0e-6) << "the follower after the earlier restore";
            EXPECT_NEAR (knob.getValue(), 0.6, 1.0e-6) << "the knob's host parameter after the earlier restore";

            if (later.savedWhileItWaits)
                EXPECT_NEAR (inTheSave (p, "Knob"), 0.6, 1.0e-6) << "the knob in a save after the earlier restore";

            busy.release();

            if (laterOnItsThread.joinable())
            {
                const Watchdog watchdog ("the later restore on its host thread", 120);
                laterOnItsThread.join();
            }

            settleTheRoad (p);
        }

        untilNoChangeWaits (p);
        expectTheLaterTasksMove (p);
    }
}

namespace
{
/** A thread that runs script tasks at once while no audio runs, and what
    runs there: the knob moved to 0.6 and its callback, beside a task asked
    meanwhile (askTheTask). */
struct RunAtOnce
{
    const char* name;
    std::function<void (FacePlugin&, const std::function<void()>& askTheTask)> run;
};

std::vector<RunAtOnce> threadsThatRunAtOnce()
{
    return {
        // The drag sets the knob (held before the component takes it while
        // the task is asked); its callback runs at once at the drag's place,
        // before the task.
        { "the message thread, a drag's callback", [] (FacePlugin& p, const std::function<void()>& askTheTask)
          {
              ASetHeldBeforeTheComponentTakesIt held (-1, 0.6f);

              std::thread asker ([&]
              {
                  held.waitUntilHeld ("the host's value held before the knob takes it");
                  askTheTask();
                  held.letGo();
              });

              p.faceComponent<juce::Slider> ("Knob").setValue (0.6, juce::sendNotificationSync);

              const Watchdog watchdog ("the task asked while the drag was held", 120);
              asker.join();
          } },
        // A script task asked before the task, which sets the knob and runs
        // its callback there once the task was asked: it ran before it.
        { "the sample loading thread, a script task", [] (FacePlugin& p, const std::function<void()>& askTheTask)
          {
              std::thread loader ([&]
              {
                  p.plugin->getKillStateHandler().setSampleLoadingThread (juce::Thread::getCurrentThreadId());
                  const auto index = p.content().getComponentWithName ("Knob")->getIndexInContent();

                  p.plugin->getJavascriptThreadPool().addJob (JavascriptThreadPool::Task::HighPriority, &p.script(),
                                                              [&p, &askTheTask, index] (JavascriptProcessor*)
                  {
                      askTheTask();
                      p.script().setControlValue (index, 0.6f);
                      return juce::Result::ok();
                  });
              });

              const Watchdog watchdog ("the sample loading thread's task", 120);
              loader.join();
          } },
    };
}
} // namespace

// No audio runs; the knob at 0.2 and the follower at 0.8. The road busy,
// the knob is moved to 0.6 on a thread that runs its script tasks at once,
// and a host's restore with the knob at 0.9 is asked on a thread of its own
// meanwhile (it waits on the busy road): the knob, its callback, the host
// and a save hold 0.6, the follower 0.4. The road let go, the restore's move of the knob, and the follower its
// callback moves, hold everywhere: what the knob's callback moved beside it
// was no value kept for it, to be set after it.
TEST (AFollowerMovedAsATaskIsAsked, ByACallbackRunAtOnceWithNoAudioNeverUndoesATasksMoveAskedMeanwhile)
{
    for (const auto& atOnce : threadsThatRunAtOnce())
    {
        SCOPED_TRACE (atOnce.name);
        FacePlugin p (twoLinkedKnobs::face());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.showFace();
        ASSERT_FALSE (p.plugin->getKillStateHandler().isAudioRunning());

        auto& knob = scriptedParameterNamed (p, "Knob");
        knob.setValue (0.2f);
        settleTheRoad (p);
        ASSERT_NEAR (valueOf (p, "Follower"), 0.8, 1.0e-6);

        const auto state = stateWithTheKnobAt (p, 0.9);
        std::thread restore;

        {
            BusyRoad busy (p);
            atOnce.run (p, [&] { restore = aHostsRestoreOnAThreadOfItsOwn (p, state); });

            EXPECT_TRUE (p.plugin->getJavascriptThreadPool().isAControlValueTaskOnItsWay()) << "the restore, waiting on the busy road";
            EXPECT_NEAR (valueOf (p, "Knob"), 0.6, 1.0e-6) << "the knob while the restore waits";
            EXPECT_NEAR ((double) scriptGlobal (p, "knob"), 0.6, 1.0e-6) << "the knob's last callback while the restore waits";
            EXPECT_NEAR (valueOf (p, "Follower"), 0.4, 1.0e-6) << "the follower while the restore waits";
            EXPECT_NEAR (knob.getValue(), 0.6, 1.0e-6) << "the knob's host parameter while the restore waits";
            EXPECT_NEAR (inTheSave (p, "Knob"), 0.6, 1.0e-6) << "the knob in a save while the restore waits";

            busy.release();

            {
                const Watchdog watchdog ("the restore on its host thread", 120);
                restore.join();
            }

            settleTheRoad (p);
        }

        untilNoChangeWaits (p);
        expectTheLaterTasksMove (p);
    }
}

namespace
{
/** A move of the knob on the audio thread inside a block, to about 0.4:
    the host's automation, or a MIDI controller learned by the knob. */
struct AnAudioThreadsMove
{
    const char* name;
    double value;
    std::function<void (FacePlugin&, ScriptedControlAudioParameter& knob)> move;
};

constexpr int learnedController = 20;

std::vector<AnAudioThreadsMove> audioThreadsMoves()
{
    return {
        { "the host's automation", 0.4, [] (FacePlugin&, ScriptedControlAudioParameter& knob)
          {
              const ScopedHostAudioCallback inTheProcessCall;
              knob.setValue (0.4f);
          } },
        { "a learned MIDI controller", 51.0 / 127.0, [] (FacePlugin& p, ScriptedControlAudioParameter&)
          {
              const ScopedHostAudioCallback inTheProcessCall;
              p.plugin->getMidiControllerAutomationHandler().applyControllerEvent (
                  TaivEvent (TaivEvent::Type::Controller, 1, (uint8_t) learnedController, (uint8_t) 51));
          } },
    };
}
} // namespace

// No audio runs; the knob at 0.2 and the follower at 0.8. The host's
// automation (or a MIDI controller the knob learned) sets the knob to about
// 0.4 inside its process call while another thread holds the script lock:
// its callback's try fails and the callback waits for the message thread.
// A host's restore with the knob at 0.9 is asked on a thread of its own and
// held on the road between its modules' states and its interface values;
// then the message thread runs the waiting callback at once, the knob still
// at 0.4, which moves the follower to 0.6. The restore let go, its move of
// the knob, and the follower its callback moves, hold everywhere: the
// waiting callback's move was asked before the restore and is no value to
// set after it, whether the host handed it over or not.
TEST (AFollowerMovedAsATaskIsAsked, ByAnAudioThreadsCallbackThatWaitedForTheLockNeverUndoesATasksMoveBegunMeanwhile)
{
    for (const auto& mover : audioThreadsMoves())
    {
        SCOPED_TRACE (mover.name);
        FacePlugin p (twoLinkedKnobs::face());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.showFace();
        ASSERT_FALSE (p.plugin->getKillStateHandler().isAudioRunning());

        auto& knob = scriptedParameterNamed (p, "Knob");
        knob.setValue (0.2f);
        settleTheRoad (p);
        ASSERT_NEAR (valueOf (p, "Follower"), 0.8, 1.0e-6);
        const auto state = stateWithTheKnobAt (p, 0.9);

        MidiControllerAutomationHandler::AutomationData learned;
        learned.processor = &p.script();
        learned.attribute = p.content().getComponentWithName ("Knob")->getIndexInContent();
        learned.range = learned.fullRange = juce::NormalisableRange<double> (0.0, 1.0);
        learned.controller = learnedController;
        ASSERT_TRUE (p.plugin->getMidiControllerAutomationHandler().addAssignment (learned));

        {
            std::atomic<int> lockHeld { 0 };
            std::thread holder ([&]
            {
                const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
                lockHeld.store (1);

                while (lockHeld.load() != 2)
                    std::this_thread::yield();
            });

            {
                const Watchdog watchdog ("the script lock held on a thread of its own", 120);

                while (lockHeld.load() != 1)
                    std::this_thread::yield();
            }

            EXPECT_EQ (p.onAudioThread ([&] { mover.move (p, knob); }), 0u) << "heap calls on the audio thread";

            lockHeld.store (2);
            holder.join();
        }

        EXPECT_NEAR ((double) scriptGlobal (p, "knob"), 0.2, 1.0e-6) << "the move's callback waits";
        std::thread restore;

        {
            const RestoreHeldBeforeItsValues held;
            restore = std::thread ([&p, state] { p.restore (state); });
            held.waitUntilHeld();

            const Watchdog watchdog ("the move's callback run by the message thread", 120);

            while (std::abs ((double) scriptGlobal (p, "knob") - mover.value) > 1.0e-6)
                pumpFor (1);
        }

        {
            const Watchdog watchdog ("the restore on its host thread", 120);
            restore.join();
        }

        settleTheRoad (p);
        untilNoChangeWaits (p);
        expectTheLaterTasksMove (p);
    }
}

} // namespace taiv::test::aFollowerMovedAsATaskIsAsked
