// A road step (a restore's, a preset load's) that went on beside a MIDI
// callback's hold of the script lock runs without the lock: once that hold
// ends, a script task the message thread would run at once under the lock
// waits for the road instead, or it would run beside the step; and the live
// face's short looks at the components (the interface's tick, a layout),
// which the step writes (a label's text set at a load's end), find the lock
// taken until the step ends.
#include "core/threads/LockHelpers.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include <future>
#include <optional>
#include <thread>

namespace taiv::test
{
TEST (StepBesideAnAudioHold, AMessageThreadTaskAfterTheHoldWaitsForTheStep)
{
    FacePlugin p (FacePlugin::knobFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    auto* mc = p.plugin.get();
    auto* knob = p.content().getComponentWithName ("Knob");

    std::promise<void> audioHolds, audioMayEnd, stepBeside, stepMayEnd;
    auto audioEnd = audioMayEnd.get_future();
    auto stepEnd = stepMayEnd.get_future().share();
    const Watchdog watchdog ("a road step beside the audio thread's hold, and a task after it", 60);

    std::thread audio ([&]
    {
        auto& killState = mc->getKillStateHandler();
        killState.registerAudioThread();

        {
            const LockHelpers::ScopedScriptTryLock sl (mc);
            audioHolds.set_value();
            audioEnd.wait();
        }

        killState.unregisterAudioThread();
    });

    audioHolds.get_future().wait();

    mc->getJavascriptThreadPool().postToRoad ([mc, &stepBeside, stepEnd]
    {
        const LockHelpers::ScopedScriptStep step (mc);
        stepBeside.set_value();
        stepEnd.wait();
    }, false);

    stepBeside.get_future().wait();
    EXPECT_EQ (mc->getNumStepsBesideAnAudioHold(), 1);
    audioMayEnd.set_value();
    audio.join();

    // The lock is free now; the step still runs without it.
    knob->setValue (0.6);
    p.script().controlCallback (knob, 0.6);

    // Read without the lock, which a hold taken now waits for the step for:
    // the road is busy with the step, and nothing else runs the callback.
    const bool ranAtOnce = (double) p.global ("knob") == 0.6;

    stepMayEnd.set_value();

    for (int i = 0; i < 3; ++i)
    {
        p.waitForTheScriptThread();
        pumpMessages();
    }

    EXPECT_FALSE (ranAtOnce) << "the callback ran beside the road's step";
    EXPECT_EQ (mc->getNumStepsBesideAnAudioHold(), 0);
    EXPECT_NEAR ((double) mc->getGlobalVariableObject()->getProperty ("knob"), 0.6, 1.0e-6) << "the callback ran after the step";
}

// Such a step writes the components' properties (a restore's label text, a
// kept text set at a task's end), which the live face's wrappers join and
// leave under the script lock as it rebuilds: a hold taken after the audio
// thread's, on any thread but the road, waits for the step, and a try finds
// the lock taken while it runs.
TEST (StepBesideAnAudioHold, TheLockTakenAfterTheHoldWaitsForTheStep)
{
    FacePlugin p;
    auto* mc = p.plugin.get();
    auto* label = p.content().getComponentWithName ("Name");
    p.showFace();

    std::promise<void> audioHolds, audioMayEnd, stepBeside, stepMayEnd;
    auto audioEnd = audioMayEnd.get_future();
    auto stepEnd = stepMayEnd.get_future().share();

    std::thread audio ([&]
    {
        auto& killState = mc->getKillStateHandler();
        killState.registerAudioThread();

        {
            const LockHelpers::ScopedScriptTryLock sl (mc);
            audioHolds.set_value();
            audioEnd.wait();
        }

        killState.unregisterAudioThread();
    });

    audioHolds.get_future().wait();

    mc->getJavascriptThreadPool().postToRoad ([mc, label, &stepBeside, stepEnd]
    {
        const LockHelpers::ScopedScriptStep step (mc);
        label->setValue ("written by the step");
        stepBeside.set_value();
        stepEnd.wait();
    }, false);

    stepBeside.get_future().wait();
    EXPECT_EQ (mc->getNumStepsBesideAnAudioHold(), 1);
    audioMayEnd.set_value();
    audio.join();

    {
        std::optional<LockHelpers::ScopedLockByType> sl;
        EXPECT_FALSE (LockHelpers::holdScriptLockWithin (mc, sl, 0.0)) << "the face's look at the components beside the step";
    }

    stepMayEnd.set_value();
    p.waitForTheScriptThread();

    {
        std::optional<LockHelpers::ScopedLockByType> sl;
        EXPECT_TRUE (LockHelpers::holdScriptLockWithin (mc, sl, 0.0)) << "the lock once the step ended";
    }

    EXPECT_EQ (mc->getNumStepsBesideAnAudioHold(), 0);

    p.face->setNewContent (&p.content());
    pumpMessages();
    ASSERT_NE (p.face->getWrapperFor ("Name"), nullptr);
    EXPECT_EQ (p.faceComponent<juce::Label> ("Name").getText(), "written by the step");
}
} // namespace taiv::test
