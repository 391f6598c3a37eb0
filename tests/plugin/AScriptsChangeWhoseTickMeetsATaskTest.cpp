// The script's own change in a note's callback on the audio thread (the
// knob set and its callback asked for), and a task that sets control values
// asked after it; the change's tick, which asks for the callback, comes while
// the task runs, held between two of its steps: before it set a value, or
// after it set the knob. The task was asked last, and its value holds for the
// knob, the host and the script's last callback, whichever step the tick met.
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/support/Watchdog.h"

namespace taiv::test
{
namespace
{
/** The knob face moved by a note, with a knob "Later" after "Knob" whose
    callback calls Globals.hook() once Globals.hooked is 1: a restore runs
    it after the knob's. */
FacePlugin::Callbacks knobFaceWithALaterHook()
{
    auto callbacks = knobFaceMovedByANote();
    callbacks.front().second << "const var Later = Content.addKnob(\"Later\", 0, 100);\n"
                                "inline function onLater(c, v) { if (Globals.hooked == 1) Globals.hook(); }\n"
                                "Later.setControlCallback(onLater);\n";
    return callbacks;
}

/** Where the task is held while the tick runs. */
enum class Hold
{
    beforeItSetsAValue,
    afterItSetTheKnob
};

/** Holds the running task once, at its place, until released (at the latest
    when this goes); held is set once it waits there. */
struct TaskHeld
{
    TaskHeld (FacePlugin& plugin, Hold where) : p (plugin), place (where)
    {
        if (place == Hold::beforeItSetsAValue)
            p.plugin->getUserPresetHandler().addListener (&inTheFilter);
        else
            p.plugin->getGlobalVariableObject()->setMethod ("hook", [this] (const juce::var::NativeFunctionArgs&)
            {
                if (armed.exchange (false))
                    wait();

                return juce::var();
            });

        p.plugin->getGlobalVariableObject()->setProperty ("hooked", place == Hold::afterItSetTheKnob ? 1 : 0);
    }

    ~TaskHeld()
    {
        release();

        if (place == Hold::beforeItSetsAValue)
            p.plugin->getUserPresetHandler().removeListener (&inTheFilter);
    }

    void wait()
    {
        held.set_value();
        released.wait();
    }

    void release()
    {
        if (! std::exchange (done, true))
            releaseNow.set_value();
    }

    FacePlugin& p;
    const Hold place;
    std::atomic<bool> armed { true };
    std::promise<void> held, releaseNow;
    std::shared_future<void> released { releaseNow.get_future().share() };
    bool done = false;
    WhileTheTaskRuns inTheFilter { [this] { wait(); } };
};
} // namespace

TEST (AScriptsChangeWhoseTickMeetsATask, TheTaskAskedAfterItHoldsWhicheverStepTheTickMeets)
{
    for (const auto hold : { Hold::beforeItSetsAValue, Hold::afterItSetTheKnob })
    {
        for (const auto& task : valueTasks())
        {
            SCOPED_TRACE (juce::String (task.name) + (hold == Hold::beforeItSetsAValue ? ", the tick before it sets a value"
                                                                                        : ", the tick after it set the knob"));
            FacePlugin p (knobFaceWithALaterHook());
            ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
            p.showFace();
            p.playOnce();

            const auto preset = presetWithTheKnobAt (p, 0.9);
            const auto state = stateWithTheKnobAt (p, 0.9);
            HostEar ear;
            p.plugin->addListener (&ear);
            std::thread hostThread;

            {
                const Watchdog watchdog ("the task held between two steps while the tick ran", 60);
                PlayingHost host (p);
                TaskHeld held (p, hold);
                BusyRoad busy (p);

                // The change, its tick still to come; then the task, asked after it.
                p.plugin->getGlobalVariableObject()->setProperty ("noteValue", 0.3);
                p.noteOnAudioThread (60);

                if (task.ask != nullptr)
                    task.ask (p, preset, state);
                else
                    hostThread = std::thread ([&p, &state] { p.restore (state); });

                while (! p.plugin->getJavascriptThreadPool().isAControlValueTaskOnItsWay())
                    std::this_thread::yield();

                busy.release();
                held.held.get_future().wait();

                forgetWhatTheHostHeard (p, ear);

                // The tick between this step and the next: the message
                // thread wants its turn, so the task's next step pauses for
                // it, lets the step go on and takes the lock once it ended,
                // and ticks within that hold, as a tick that found the lock
                // free between two steps does.
                {
                    const LockHelpers::ScopedScriptLockTurn turn (p.plugin.get());
                    held.release();
                    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
                    p.content().getUpdateDispatcher().timerCallback();
                }

                if (hostThread.joinable())
                    hostThread.join();

                settleTheRoad (p);
            }

            settleTheRoad (p);
            expectTheKnobEverywhere (p, ear, { "", nullptr, juce::String (task.name).contains ("restore") }, 0.9);
            p.plugin->removeListener (&ear);
        }
    }
}

} // namespace taiv::test
