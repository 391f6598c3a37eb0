// A knob moved while a task that sets control values is on its way: the
// move waits for the task's end, the component holds what it held before
// meanwhile, and the host that reads its parameter then (a VST3 host reads
// every parameter back once a restore of its own returned, while the move
// still waits for a task asked after that restore) reads the value asked
// last. Read as the component's older value, the host's copy kept it once
// the move was set after the task, which tells the host nothing of its own
// move again.
#include "core/threads/LockHelpers.h"
#include "tests/plugin/KnobMovedDuringATask.h"

namespace taiv::test
{
TEST (AHostReadingItsParameter, ReadsTheValueAskedLastWhileItWaitsForATask)
{
    for (const auto& task : valueTasks())
    {
        for (const auto& mover : movers())
        {
            SCOPED_TRACE (juce::String (task.name) + ", " + mover.name);
            FacePlugin p (knobFaceMovedByANote());
            ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
            p.showFace();
            p.playOnce();

            auto& parameter = knobParameterOf (p);
            parameter.setValue (0.3f);
            settleTheRoad (p);

            const auto preset = presetWithTheKnobAt (p, 0.9);
            const auto state = stateWithTheKnobAt (p, 0.9);
            float readMeanwhile = -1.0f;
            double componentMeanwhile = -1.0;

            aroundATaskOnABusyRoad (p, task, preset, state, [] {}, [&]
            {
                mover.move (p, 0.6f);
                readMeanwhile = parameter.getValue();
                componentMeanwhile = (double) p.content().getComponentWithName ("Knob")->getValue();
            });

            ASSERT_NEAR (componentMeanwhile, 0.3, 1.0e-6) << "the component while the move waits";
            EXPECT_NEAR (readMeanwhile, 0.6, 1.0e-6) << "what the host read while the move waited";
            EXPECT_NEAR (parameter.getValue(), 0.6, 1.0e-6) << "what the host reads after the task";
        }
    }
}

// What the host read back after a restore of its own is what it holds: the
// script's next change of the knob to the value it was told before the
// restore is news to it. Taken for what it held, it was never told, and kept
// the restored value while the knob moved.
TEST (AHostReadingItsParameter, HoldsWhatItReadAndHearsTheNextChange)
{
    FacePlugin p (knobFaceMovedByANote());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    p.showFace();
    p.playOnce();

    auto& parameter = knobParameterOf (p);
    parameter.setValue (0.3f);
    settleTheRoad (p);

    const auto state = stateWithTheKnobAt (p, 0.9);
    HostEar ear;
    p.plugin->addListener (&ear);

    const auto editOnTheRoad = [&p] (float value)
    {
        p.plugin->getJavascriptThreadPool().runOnRoadAndWait ([&p, value]
        {
            const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
            auto* knob = p.content().getComponentWithName ("Knob");
            knob->setValue (value);
            knob->changed();
        });

        settleTheRoad (p);
    };

    const auto changesHeard = [&]
    {
        juce::String heard;

        for (const auto& c : heardOfTheKnob (p, ear))
            if (c.what == "change")
                heard << juce::String (c.value, 2) << " ";

        return heard;
    };

    editOnTheRoad (0.6f);
    ASSERT_EQ (changesHeard(), "0.60 ") << "the script's change";

    p.restore (state);
    ASSERT_NEAR (parameter.getValue(), 0.9, 1.0e-6) << "what the host read back after its restore";

    editOnTheRoad (0.6f);
    EXPECT_EQ (changesHeard(), "0.60 ") << "the script's change after the restore";
    p.plugin->removeListener (&ear);
}

} // namespace taiv::test
