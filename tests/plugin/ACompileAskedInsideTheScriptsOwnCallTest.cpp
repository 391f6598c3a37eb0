#include "tests/plugin/TrafficFixtures.h"

namespace taiv::test
{
namespace
{

/** A face that counts its compiles in Globals.inits, with a knob "Knob" and
    a knob "Loader" whose callback at 1 loads the user preset at
    Globals.presetPath and then notes the count it sees. A preset that stores
    the face's module restores it, and that restore compiles the face. */
FacePlugin::Callbacks loaderFace()
{
    return { { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                            "if (Globals.inits == undefined) Globals.inits = 0;\n"
                            "Globals.inits = Globals.inits + 1;\n"
                            "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                            "const var Loader = Content.addKnob(\"Loader\", 0, 60);\n"
                            "inline function onLoader(c, v)\n{\n"
                            "    if (v != 1) return;\n"
                            "    Engine.loadUserPreset(Globals.presetPath);\n"
                            "    Globals.initsAfterLoad = Globals.inits;\n}\n"
                            "Loader.setControlCallback(onLoader);\n" },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" } };
}

/** Until the compile queued on the road ran: a road task waits in turn behind it. */
void untilTheCompileRan (FacePlugin& p)
{
    ASSERT_TRUE (p.plugin->getJavascriptThreadPool().runOnRoadAndWait ({}));
    pumpMessages();
}

using FaceComponent = ScriptingApi::Content::ScriptComponent;

} // namespace

// Where no audio runs yet, a load and its compile run at once on the thread
// that asks them: a callback that loads such a preset had its own engine
// replaced (and freed) under it while it still ran. The compile runs once the
// call returned, and the preset's values hold.
TEST (ACompileAskedInsideTheScriptsOwnCall, RunsOnceTheCallReturnedWithThePresetsValues)
{
    FacePlugin p (loaderFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    p.plugin->getUserPresetHandler().addStoredModuleData ("Face", &p.script());

    auto& knob = p.component<FaceComponent> ("Knob");
    knob.setValue (0.7);
    const SavedPreset preset (p);
    knob.setValue (0.2);
    const auto initsBefore = global (p, "inits");

    auto& loader = p.component<FaceComponent> ("Loader");
    loader.setValue (1.0);
    p.script().controlCallback (&loader, 1.0);

    EXPECT_EQ (global (p, "initsAfterLoad"), initsBefore) << "the callback ran on in an engine its own load replaced";

    untilTheCompileRan (p);
    EXPECT_EQ (global (p, "inits"), initsBefore + 1) << "the preset's compile ran once the callback returned";
    EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    EXPECT_NEAR ((double) p.component<FaceComponent> ("Knob").getValue(), 0.7, FacePlugin::knobTolerance);
}

} // namespace taiv::test
