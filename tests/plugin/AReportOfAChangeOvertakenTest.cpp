// A report to the host of a value other than the one a task keeps for the
// knob (a change overtaken before it was told: a drag waits for the task to
// be set on it) tells the host nothing; what overtook it is what the host
// holds or hears.
#include "tests/plugin/KnobMovedDuringATask.h"

namespace taiv::test
{
// Every task: the user drags the knob while the task waits, the host reads
// its parameter (the drag, which it holds then), and a report of the value
// the knob holds until the drag is set is told meanwhile: the host hears
// nothing of the knob, then or after the task.
TEST (AReportOfAChangeOvertaken, TellsTheHostNothingWhileADragWaitsForATask)
{
    constexpr float before = 0.1f, dragged = 0.6f, ofTheTask = 0.9f;
    const auto drag = movers().front();

    for (const auto& task : valueTasks())
    {
        SCOPED_TRACE (task.name);
        FacePlugin p (knobFaceMovedByANote());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        auto& knob = theHostsKnobAt (p, before);

        const auto preset = presetWithTheKnobAt (p, ofTheTask);
        const auto state = stateWithTheKnobAt (p, ofTheTask);
        HostEar ear;
        p.plugin->addListener (&ear);
        juce::String toldMeanwhile;

        aroundATaskOnABusyRoad (p, task, preset, state, [&] { forgetWhatTheHostHeard (p, ear); }, [&]
        {
            drag.move (p, dragged);
            std::thread ([&knob] { knob.getValue(); }).join();
            ear.taken();
            ScriptedControlAudioParameter::reportComponentChange (*p.plugin, "Knob", (float) (double) p.content().getComponentWithName ("Knob")->getValue());
            p.plugin->getLockFreeDispatcher().timerCallback();
            pumpMessages();

            for (const auto& c : ear.taken())
                if (c.index == knob.getParameterIndex())
                    toldMeanwhile << c.what << " " << juce::String (c.value, 2) << ", ";
        });

        EXPECT_TRUE (toldMeanwhile.isEmpty()) << "the host was told while the drag waited: " << toldMeanwhile;
        const auto toldAfter = toldOfTheKnob (p, ear);
        EXPECT_TRUE (toldAfter.isEmpty()) << "the host, holding the drag it read, was told of the knob after the task: " << toldAfter;
        EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), dragged, 1.0e-6) << "the knob";
        EXPECT_NEAR (knob.getValue(), dragged, 1.0e-6) << "the host's parameter";
        EXPECT_NEAR ((double) scriptGlobal (p, "knob"), dragged, 1.0e-6) << "the script's last callback";
        p.plugin->removeListener (&ear);
    }
}

} // namespace taiv::test
