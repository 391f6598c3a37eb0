// A script task the sample loading thread runs at once while it holds a
// lock below the script lock (the sample lock) runs without the script lock,
// which its try refused: a host's restore asked from inside it runs its steps
// beside it. What the task sets once the restore is on its way was asked
// after the restore and holds, on every knob alike: the face never ends
// with some knobs at the restore's values and others at the task's.
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"

#include <thread>

namespace taiv::test::aRunWhoseLockWasRefused
{
namespace
{
/** Two host-parameter knobs, "Knob" then "Other", whose callbacks keep
    their last values in Globals.knob and Globals.other. */
FacePlugin::Callbacks twoKnobs()
{
    return { { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                            "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                            "Knob.set(\"isPluginParameter\", true);\n"
                            "inline function onKnob(c, v) { Globals.knob = v; }\n"
                            "Knob.setControlCallback(onKnob);\n"
                            "const var Other = Content.addKnob(\"Other\", 0, 60);\n"
                            "Other.set(\"isPluginParameter\", true);\n"
                            "inline function onOther(c, v) { Globals.other = v; }\n"
                            "Other.setControlCallback(onOther);\n" },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" } };
}

double valueOf (FacePlugin& p, const char* id)
{
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
    return (double) p.content().getComponentWithName (id)->getValue();
}

int indexOf (FacePlugin& p, const char* id)
{
    return p.content().getComponentWithName (id)->getIndexInContent();
}

juce::ValueTree stateWithBothAt (FacePlugin& p, double value)
{
    auto state = p.state().createCopy();

    for (const auto* id : { "Knob", "Other" })
        FacePlugin::faceValues (state).getChildWithProperty ("id", id).setProperty ("value", value, nullptr);

    return state;
}

void expectAt (FacePlugin& p, const char* id, const char* global, double value)
{
    SCOPED_TRACE (id);
    EXPECT_NEAR (valueOf (p, id), value, 1.0e-6) << "the face";
    EXPECT_NEAR ((double) scriptGlobal (p, global), value, 1.0e-6) << "the last callback";
    EXPECT_NEAR (scriptedParameterNamed (p, id).getValue(), value, 1.0e-6) << "the host's parameter";
    EXPECT_NEAR ((double) FacePlugin::faceValues (p.state()).getChildWithProperty ("id", id)["value"], value, 1.0e-6) << "the save";
}
} // namespace

// Both knobs at 0.2. On the sample loading thread, under the sample lock, a
// script task asks a host's restore with both at 0.9 on a thread of its own,
// waits until the road holds it between its set of Knob and its set of
// Other, sets both to 0.6 and ends; the restore goes on. Both knobs, their
// callbacks, the host and a save hold 0.6.
TEST (ARunWhoseLockWasRefusedBesideATask, SetsEveryKnobAfterATaskAskedWhileItRuns)
{
    FacePlugin p (twoKnobs());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    p.showFace();
    p.playOnce();

    scriptedParameterNamed (p, "Knob").setValue (0.2f);
    scriptedParameterNamed (p, "Other").setValue (0.2f);
    settleTheRoad (p);
    ASSERT_NEAR (valueOf (p, "Other"), 0.2, 1.0e-6);

    const auto state = stateWithBothAt (p, 0.9);
    const auto knob = indexOf (p, "Knob");
    const auto other = indexOf (p, "Other");
    std::thread restore;
    bool refused = false;

    {
        ASetHeldBeforeTheComponentTakesIt held (other, 0.9f);

        std::thread loader ([&]
        {
            p.plugin->getKillStateHandler().setSampleLoadingThread (juce::Thread::getCurrentThreadId());
            const LockHelpers::ScopedLockByType sampleLock (p.plugin.get(), LockHelpers::Type::SampleLock);

            p.plugin->getJavascriptThreadPool().addJob (JavascriptThreadPool::Task::HighPriority, &p.script(),
                                                        [&] (JavascriptProcessor*)
            {
                refused = ! LockHelpers::ownsLockOfType (p.plugin.get(), LockHelpers::Type::ScriptLock);
                restore = std::thread ([&p, &state] { p.restore (state); });
                held.waitUntilHeld ("the restore between its set of Knob and its set of Other");
                p.script().setControlValue (knob, 0.6f);
                p.script().setControlValue (other, 0.6f);
                held.letGo();
                return juce::Result::ok();
            });
        });

        const Watchdog watchdog ("the sample loading thread's task and the restore", 120);
        loader.join();
        restore.join();
    }

    settleTheRoad (p);
    p.settle();

    EXPECT_TRUE (refused) << "the task ran without the script lock";
    EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    expectAt (p, "Knob", "knob", 0.6);
    expectAt (p, "Other", "other", 0.6);
}
} // namespace taiv::test::aRunWhoseLockWasRefused
