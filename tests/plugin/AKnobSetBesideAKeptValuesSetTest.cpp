// A value kept for a task (the user's drag, the host's move) is set on the
// road as the task ends; held there once the knob took it and before its
// callback runs, once taken to be set, or past its look for a later set
// and before the knob takes it, another road sets the knob at once, its callback with it (a script task
// the sample loading thread runs, the task ended). That set came last: let
// go, the kept value does not set the knob over it, its callback does not
// tell the script the older value last, and the knob, the script's last
// callback and the host's parameter hold the later value.
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/Watchdog.h"

namespace taiv::test::aKnobSetBesideAKeptValuesSet
{
namespace
{
// 0 until the value comes, 1 while held, 2 once let go.
std::atomic<float> valueToHold { -1.0f };
std::atomic<int> holdState { 0 };

void holdOnceTaken (int, float value)
{
    if (std::abs (value - valueToHold.load()) > 1.0e-4f || holdState.load() != 0)
        return;

    holdState.store (1);

    while (holdState.load() != 2)
        std::this_thread::yield();
}

using Hook = std::atomic<ProcessorWithScriptingContent::BeforeTheComponentTakesIt>;

/** While it lives, the first set of the knob to that value is held at the
    hook (once the knob took it, say), until let go. */
struct HeldOnceTaken
{
    explicit HeldOnceTaken (float value, Hook& where = ProcessorWithScriptingContent::afterTheComponentTookIt) : hook (where)
    {
        valueToHold.store (value);
        holdState.store (0);
        hook.store (&holdOnceTaken);
    }

    ~HeldOnceTaken()
    {
        letGo();
        hook.store (nullptr);
    }

    void waitUntilHeld() const
    {
        const Watchdog watchdog ("the kept value held on its way to the knob", 60);

        while (holdState.load() != 1)
            std::this_thread::yield();
    }

    void letGo() const { holdState.store (2); }

    Hook& hook;
};

/** The sample loading thread's script task that sets the knob, run there at
    once; returns once it ran. */
void setOnTheLoadingThread (FacePlugin& p, float value)
{
    const auto index = p.content().getComponentWithName ("Knob")->getIndexInContent();
    LoadersScriptTasks loader (p, 1, 1, [index, value] (juce::Random&) { return std::pair { index, value }; });
    p.plugin->getSampleManager().getGlobalSampleThreadPool().addJob (&loader);

    const Watchdog watchdog ("the loader's script task", 60);

    while (loader.isQueued() || loader.isRunning())
        std::this_thread::yield();
}

/** The tasks whose end on the road sets what was kept for them once no task
    is on its way: a preset picked on the face, a host's restore on its thread. */
std::vector<ValueTask> tasksEndingOnTheRoad()
{
    return { valueTasks()[0], valueTasks()[3] };
}

/** Who moves the knob to 60 while the task waits, the value kept for it:
    the user on the face, the host on a thread of its own. */
struct KeptMove
{
    const char* name;
    std::function<void (FacePlugin&)> move;
};

std::vector<KeptMove> keptMoves()
{
    return {
        { "the user's drag", [] (FacePlugin& p) { p.faceComponent<juce::Slider> ("Knob").setValue (60.0, juce::sendNotificationSync); } },
        { "the host on a host thread", [] (FacePlugin& p) { std::thread ([&p] { knobParameterOf (p).setValue (0.6f); }).join(); } },
    };
}
} // namespace

// Kept 60, held on the road as the knob took it, as it is about to be
// set, or as the knob is about to take it; 38 set on the loading thread
// meanwhile, its callback run; let go.
TEST (AKnobSetBesideAKeptValuesSet, TheLaterSetGivesTheScriptItsLastCallback)
{
    const std::pair<const char*, Hook*> holds[] = {
        { "held once the knob took it", &ProcessorWithScriptingContent::afterTheComponentTookIt },
        { "held once taken to be set", &ProcessorWithScriptingContent::asAKeptValueIsSet },
        { "held past its look for a later set, before the knob takes it", &ProcessorWithScriptingContent::beforeTheComponentTakesIt },
    };

    for (const auto& [holdName, hook] : holds)
    {
        for (const auto& task : tasksEndingOnTheRoad())
        {
            for (const auto& mover : keptMoves())
            {
                SCOPED_TRACE (juce::String (task.name) + ", " + mover.name + ", " + holdName);
                FacePlugin p (loggingKnobFace());
                ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
                theHostsKnobAt (p, 0.1f);
                const auto preset = presetWithTheKnobAt (p, 45.0);
                const auto state = stateWithTheKnobAt (p, 45.0);

                {
                    const HeldOnceTaken held (60.0f, *hook);

                    aroundATaskOnABusyRoad (p, task, preset, state, [] {}, [&] { mover.move (p); }, [&]
                    {
                        held.waitUntilHeld();
                        setOnTheLoadingThread (p, 38.0f);
                        held.letGo();
                    });
                }

                settleTheRoad (p);
                p.waitForTheLoadingThread();

                if (auto* parameter = dynamic_cast<ScriptedControlAudioParameter*> (&knobParameterOf (p)))
                    parameter->deliverPendingReport();

                settleTheRoad (p);
                const auto log = scriptGlobal (p, "log").toString();

                EXPECT_NEAR (p.knobOnTheFace(), 38.0, 1.0e-6) << "the knob";
                EXPECT_NEAR ((double) scriptGlobal (p, "knob"), 38.0, 1.0e-6) << "the script's last callback: " << log;
                EXPECT_NEAR (knobParameterOf (p).getValue(), 0.38, 1.0e-6) << "the host's parameter";
            }
        }
    }
}

// Where no audio runs a compile runs at once on the thread that asks it,
// beside the road. The host's 60, kept for its restore of 45 on its thread,
// is held on the road once taken to be set as the restore ended; the face
// compiled meanwhile on the message thread, its restore of what the content
// held before with it; let go. The host's value was asked after those: it
// holds for the knob, the script's last callback and the host's parameter.
TEST (AKnobSetBesideAKeptValuesSet, ACompileAtOnceLeavesTheKnobToTheValueTakenToBeSet)
{
    FacePlugin p (loggingKnobFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    p.showFace();
    knobParameterOf (p).setValue (0.1f);
    settleTheRoad (p);
    const auto state = stateWithTheKnobAt (p, 45.0);
    auto& pool = p.plugin->getJavascriptThreadPool();
    std::thread hostThread;

    {
        const HeldOnceTaken held (60.0f, ProcessorWithScriptingContent::asAKeptValueIsSet);

        {
            BusyRoad road (p);
            hostThread = std::thread ([&p, &state] { p.restore (state); });

            while (! pool.isAControlValueTaskOnItsWay())
                std::this_thread::yield();

            std::thread ([&p] { knobParameterOf (p).setValue (0.6f); }).join();
        }

        held.waitUntilHeld();

        // Asked after the host's value, before the compile: the compile's
        // restore, which takes the last stamp, comes after the host's place.
        pool.addJob (JavascriptThreadPool::Task::HighPriority, &p.script(), [] (JavascriptProcessor*) { return juce::Result::ok(); });
        p.script().compileScript();
        EXPECT_FALSE (scriptGlobal (p, "log").toString().contains ("k10.0")) << "the compile ran at once";
        held.letGo();
    }

    hostThread.join();
    settleTheRoad (p);

    if (auto* parameter = dynamic_cast<ScriptedControlAudioParameter*> (&knobParameterOf (p)))
        parameter->deliverPendingReport();

    settleTheRoad (p);
    const auto log = scriptGlobal (p, "log").toString();

    EXPECT_NEAR (p.knobOnTheFace(), 60.0, 1.0e-6) << "the knob";
    EXPECT_NEAR ((double) scriptGlobal (p, "knob"), 60.0, 1.0e-6) << "the script's last callback: " << log;
    EXPECT_NEAR (knobParameterOf (p).getValue(), 0.6, 1.0e-6) << "the host's parameter";
}

} // namespace taiv::test::aKnobSetBesideAKeptValuesSet
