#pragma once

// Two host parameters linked by the script, Knob moving Follower, and what
// the script holds of either.
#include "core/threads/LockHelpers.h"
#include "tests/plugin/FacePlugin.h"

namespace taiv::test::twoLinkedKnobs
{
/** Knob's callback keeps its value and sets Follower (kept in no preset) to
    1 - its value with changed(); Follower's keeps its value. Both are host
    parameters. */
inline FacePlugin::Callbacks face()
{
    return { { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                            "Globals.knob = 0; Globals.follower = 0;\n"
                            "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                            "Knob.set(\"isPluginParameter\", true);\n"
                            "const var Follower = Content.addKnob(\"Follower\", 0, 60);\n"
                            "Follower.set(\"isPluginParameter\", true);\n"
                            "Follower.set(\"saveInPreset\", false);\n"
                            "inline function onFollower(c, v) { Globals.follower = v; }\n"
                            "Follower.setControlCallback(onFollower);\n"
                            "inline function onKnob(c, v) { Globals.knob = v; Follower.setValue(1 - v); Follower.changed(); }\n"
                            "Knob.setControlCallback(onKnob);\n" },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" } };
}

/** The control's value as the script reads it, under the script's lock. */
inline double valueOf (FacePlugin& p, const char* id)
{
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
    return (double) p.content().getComponentWithName (id)->getValue();
}
} // namespace taiv::test::twoLinkedKnobs
