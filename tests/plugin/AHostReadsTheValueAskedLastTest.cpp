// A knob moved while a task that sets control values is on its way: the
// move waits for the task's end, the component holds what it held before
// meanwhile, and the host that reads its parameter then (a VST3 host reads
// every parameter back once a restore of its own returned, while the move
// still waits for a task asked after that restore) reads the value asked
// last. Read as the component's older value, the host's copy kept it once
// the move was set after the task, which tells the host nothing of its own
// move again.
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

} // namespace taiv::test
