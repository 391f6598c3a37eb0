// A script sets a knob without asking for its callback (setValue without
// changed(), in a note's callback on the audio thread) while a task that
// sets control values waits on the road: the script asked last, and its
// value holds after the task for the knob, the host's parameter, what the
// script reads and the next save, and no callback runs for it, then or
// after the task.
#include "tests/plugin/KnobMovedDuringATask.h"

namespace taiv::test
{
namespace
{
/** The knob face with a host parameter, whose note-on 60 sets the knob to
    Globals.noteValue without asking for its callback, and whose other notes
    read the knob back into Globals.readBack. */
FacePlugin::Callbacks knobFaceSetByANote()
{
    auto callbacks = FacePlugin::knobFace (true);
    callbacks.push_back ({ JMP::onNoteOn, "function onNoteOn()\n{\n"
                                          "    if (Message.getNoteNumber() == 60) Knob.setValue(Globals.noteValue);\n"
                                          "    else Globals.readBack = Knob.getValue();\n}\n" });
    return callbacks;
}
} // namespace

TEST (AScriptsSetWithoutItsCallback, HoldsAfterATaskThatWaitedOnTheRoad)
{
    for (const auto& task : valueTasks())
    {
        SCOPED_TRACE (task.name);
        FacePlugin p (knobFaceSetByANote());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.showFace();
        p.playOnce();

        // Where the knob stands, its callback run for it, as the task is asked.
        knobParameterOf (p).setValue (0.3f);
        settleTheRoad (p);
        ASSERT_NEAR ((double) p.global ("knob"), 0.3, 1.0e-6);

        const auto preset = presetWithTheKnobAt (p, 0.9);
        const auto state = stateWithTheKnobAt (p, 0.9);

        aroundATaskOnABusyRoad (p, task, preset, state, [] {},
                                [&p]
                                {
                                    p.plugin->getGlobalVariableObject()->setProperty ("noteValue", 0.6);
                                    p.noteOnAudioThread (60);
                                    p.noteOnAudioThread (61);
                                    EXPECT_NEAR ((double) p.global ("readBack"), 0.6, 1.0e-6) << "read back at once";
                                });

        EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), 0.6, 1.0e-6) << "the knob";
        EXPECT_NEAR (knobParameterOf (p).getValue(), 0.6, 1.0e-6) << "the host's parameter";
        EXPECT_NEAR ((double) FacePlugin::faceValues (p.state()).getChildWithProperty ("id", "Knob")["value"], 0.6, 1.0e-6)
            << "what a save stores";

        // The task's callback ran with its own value; none ran with the script's.
        EXPECT_NEAR ((double) p.global ("knob"), 0.9, 1.0e-6) << "the script's last callback";

        p.noteOnAudioThread (61);
        EXPECT_NEAR ((double) p.global ("readBack"), 0.6, 1.0e-6) << "what the script reads";
    }
}

} // namespace taiv::test
