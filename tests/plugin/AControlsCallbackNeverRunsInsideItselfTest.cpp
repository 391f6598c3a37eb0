// A control's callback that sets its own control and asks for its callback
// (a knob that clamps itself): on the road, where changed() runs the
// callback at once, the callback asked inside runs once the running one
// returned, so the running one keeps its arguments to its end; from every
// mover the value asked last is the script's last.
#include "tests/plugin/KnobMovedDuringATask.h"

namespace taiv::test
{
namespace
{
/** The knob face whose callback clamps the knob to 0.5 with changed(), then
    notes in Globals.after the value it was called with. */
FacePlugin::Callbacks selfClampingKnobFace()
{
    return { { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                            "Globals.knob = 0; Globals.after = 0;\n"
                            "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                            "Knob.set(\"isPluginParameter\", true);\n"
                            "inline function onKnob(c, v)\n{\n"
                            "    if (v > 0.5) { c.setValue(0.5); c.changed(); Globals.after = v; }\n"
                            "    Globals.knob = v;\n}\n"
                            "Knob.setControlCallback(onKnob);\n" },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" } };
}
} // namespace

TEST (AControlsCallbackNeverRunsInsideItself, SoItsOwnClampKeepsItsArgumentsAndRunsLast)
{
    for (const auto& mover : movers())
    {
        SCOPED_TRACE (mover.name);
        FacePlugin p (selfClampingKnobFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.showFace();
        p.playOnce();

        mover.move (p, 0.8f);
        pumpFor (2 * UpdateDispatcher::intervalMs); // the clamp's tick, off the script's thread
        settleTheRoad (p);

        EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        EXPECT_NEAR ((double) p.global ("after"), 0.8, 1.0e-6) << "the clamping call's own value, after its clamp";
        EXPECT_NEAR ((double) p.global ("knob"), 0.5, 1.0e-6) << "the script's last callback";
        EXPECT_NEAR (p.knobOnTheFace(), 0.5, 1.0e-6) << "the knob";
        EXPECT_NEAR (knobParameterOf (p).getValue(), 0.5, 1.0e-6) << "the host's parameter";
    }
}

// On the road, a callback that asks for itself with another value every
// time (a knob that toggles itself) ends in the script's error, as its
// nesting did, and the road runs on.
TEST (AControlsCallbackNeverRunsInsideItself, OneThatAsksForItselfWithoutEndEndsInAnError)
{
    FacePlugin p ({ { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                                   "Globals.calls = 0;\n"
                                   "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                                   "Knob.set(\"isPluginParameter\", true);\n"
                                   "inline function onKnob(c, v) { Globals.calls = Globals.calls + 1; c.setValue(1 - v); c.changed(); }\n"
                                   "Knob.setControlCallback(onKnob);\n" },
                    { JMP::onControl, "function onControl(number, value)\n{\n}\n" } });
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    p.showFace();
    p.playOnce();

    {
        const Watchdog watchdog ("the callback that asks for itself to end", 120);
        p.faceComponent<juce::Slider> ("Knob").setValue (0.8, juce::sendNotificationSync);
        pumpFor (2 * UpdateDispatcher::intervalMs);
        settleTheRoad (p);
    }

    EXPECT_TRUE (p.script().getLastResult().failed()) << "the script's error";
    EXPECT_GT ((int) p.global ("calls"), 1);
    EXPECT_TRUE (p.plugin->getJavascriptThreadPool().runOnRoadAndWait ({})) << "the road runs on";
}

// The script's onControl, one callback for every control: another
// control's call asked inside it on the road (a knob that moves its
// follower with changed()) runs there, and the outer call has its own
// control and value back to its end.
TEST (AControlsCallbackNeverRunsInsideItself, InOnControlAnotherControlsCallInsideLeavesTheOuterItsArguments)
{
    FacePlugin p ({ { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                                   "Globals.after = 0; Globals.afterKnob = 0; Globals.follower = 0;\n"
                                   "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                                   "Knob.set(\"isPluginParameter\", true);\n"
                                   "const var Follower = Content.addKnob(\"Follower\", 0, 60);\n" },
                    { JMP::onControl, "function onControl(number, value)\n{\n"
                                      "    if (number == Follower) { Globals.follower = value; return; }\n"
                                      "    Follower.setValue(value / 2);\n"
                                      "    Follower.changed();\n"
                                      "    Globals.after = value;\n"
                                      "    Globals.afterKnob = number == Knob ? 1 : 0;\n}\n" } });
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    p.showFace();
    p.playOnce();

    p.faceComponent<juce::Slider> ("Knob").setValue (0.8, juce::sendNotificationSync);
    pumpFor (2 * UpdateDispatcher::intervalMs);
    settleTheRoad (p);

    EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    EXPECT_NEAR ((double) p.global ("follower"), 0.4, 1.0e-6) << "the follower's call";
    EXPECT_NEAR ((double) p.global ("after"), 0.8, 1.0e-6) << "the outer call's value, after the follower's";
    EXPECT_EQ ((int) p.global ("afterKnob"), 1) << "the outer call's control, after the follower's";
}

} // namespace taiv::test
