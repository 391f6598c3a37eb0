// A knob learned by a MIDI controller, moved by that controller on the audio
// thread (the MIDI learn's road inside the block) while a task that sets
// control values waits on the road or runs: the controller asked last, and
// its value holds after the task on the knob, in the script's last callback,
// for the host's parameter and in the next save, with nothing taken from the
// heap on the audio thread.
#include "modules/MidiControllerAutomationHandler.h"
#include "tests/plugin/KnobMovedDuringATask.h"

namespace taiv::test::aLearnedControllerMovedDuringATask
{
namespace
{
constexpr int controllerNumber = 20;

/** The controller at its top (the knob at 1) inside a block on the audio
    thread; the heap calls it made. */
size_t controllerToTheTop (FacePlugin& p)
{
    return p.onAudioThread ([&p]
    {
        const ScopedHostAudioCallback inCallback;
        p.plugin->getMidiControllerAutomationHandler().applyControllerEvent (
            TaivEvent (TaivEvent::Type::Controller, 1, (uint8_t) controllerNumber, (uint8_t) 127));
    });
}

const Mover theLearnedController { "the learned controller", nullptr, false };
} // namespace

// The knob at 0.3; a task with the knob at 0.9 is asked on the busy road and
// the controller moves the knob to 1 while it waits there, or once it runs
// (from its preset filter, before it sets a value): 1 holds everywhere.
TEST (ALearnedControllerMovedDuringATask, HoldsAfterTheTask)
{
    for (const bool whileItRuns : { false, true })
    {
        for (const auto& task : valueTasks())
        {
            SCOPED_TRACE (juce::String (task.name) + (whileItRuns ? ", moved while it runs" : ", moved while it waits"));
            FacePlugin p (FacePlugin::knobFace (true));
            ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
            HostEar ear;
            p.plugin->addListener (&ear);
            theHostsKnobAt (p, 0.3f);
            learnTheKnob (p, controllerNumber);

            const auto preset = presetWithTheKnobAt (p, 0.9);
            const auto state = stateWithTheKnobAt (p, 0.9);
            size_t heapCalls = 0;

            WhileTheTaskRuns moveWhileItRuns ([&] { heapCalls += controllerToTheTop (p); });

            if (whileItRuns)
                p.plugin->getUserPresetHandler().addListener (&moveWhileItRuns);

            aroundATaskOnABusyRoad (p, task, preset, state, [] {}, [&]
            {
                forgetWhatTheHostHeard (p, ear);

                if (! whileItRuns)
                    heapCalls += controllerToTheTop (p);
            });

            if (whileItRuns)
            {
                p.plugin->getUserPresetHandler().removeListener (&moveWhileItRuns);
                EXPECT_TRUE (moveWhileItRuns.ran.load()) << "the controller moved while the task ran";
            }

            EXPECT_EQ (heapCalls, 0u) << "heap calls on the audio thread";
            expectTheKnobEverywhere (p, ear, theLearnedController, 1.0);
            p.plugin->removeListener (&ear);
        }
    }
}
} // namespace taiv::test::aLearnedControllerMovedDuringATask

namespace taiv::test::aLearnedControllerMovedDuringATask
{
// The controller moves the knob to 1; another mover (the user's drag, the
// host, a task) moves it to 0.3; the controller at its top again moves it
// back to 1: its value is news beside what the knob holds, not beside what
// the controller sent before.
TEST (ALearnedControllerMovedDuringATask, AtTheSamePlaceAgainAfterAnotherMoverIsNews)
{
    struct Other
    {
        const char* name;
        std::function<void (FacePlugin&)> move;
    };

    const Other others[] = {
        { "the user's drag", [] (FacePlugin& p) { p.faceComponent<juce::Slider> ("Knob").setValue (0.3, juce::sendNotificationSync); } },
        { "the host's parameter", [] (FacePlugin& p) { knobParameterOf (p).setValue (0.3f); } },
        { "a preset picked on the face", [] (FacePlugin& p)
          {
              auto preset = presetWithTheKnobAt (p, 0.3);
              preset.removeChild (preset.getChildWithName ("MidiAutomation"), nullptr);
              p.plugin->getUserPresetHandler().loadUserPreset (preset, false);
          } },
    };

    for (const auto& other : others)
    {
        SCOPED_TRACE (other.name);
        FacePlugin p (FacePlugin::knobFace (true));
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        HostEar ear;
        p.plugin->addListener (&ear);
        theHostsKnobAt (p, 0.5f);
        learnTheKnob (p, controllerNumber);

        EXPECT_EQ (controllerToTheTop (p), 0u) << "heap calls on the audio thread";
        settleTheRoad (p);
        ASSERT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), 1.0, 1.0e-6);

        other.move (p);
        settleTheRoad (p);
        p.settle();
        ASSERT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), 0.3, 1.0e-6) << "the other mover's move";
        forgetWhatTheHostHeard (p, ear);

        EXPECT_EQ (controllerToTheTop (p), 0u) << "heap calls on the audio thread";
        settleTheRoad (p);
        expectTheKnobEverywhere (p, ear, theLearnedController, 1.0);
        p.plugin->removeListener (&ear);
    }
}
} // namespace taiv::test::aLearnedControllerMovedDuringATask
