#include "tests/plugin/TrafficFixtures.h"

#include <future>
#include <thread>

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

/** Holds the face's next compile at its start until let go: compiling is set
    once it waits there. (An export of the script's text runs the
    preprocessors too, keeping no values.) */
struct NextCompileHeld
{
    explicit NextCompileHeld (FacePlugin& p)
    {
        auto& script = p.script();

        script.addPreprocessor ([this, &script, once = std::make_shared<std::atomic<bool>> (false)] (const juce::Identifier&, juce::String&)
        {
            if (! script.isKeepingControlValues() || once->exchange (true))
                return;

            compiling.set_value();
            letGo.get_future().wait();
        });
    }

    std::promise<void> compiling, letGo;
};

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

// The same inside a host's restore on the road, whose steps run at once
// there: the restore's compile sets, as it ends, a value kept while it ran
// (the loader moved on a host's thread), and that callback's load asks a
// compile from inside the callback, itself inside the compile.
TEST (ACompileAskedInsideTheScriptsOwnCall, RunsAfterTheHostsRestoreWhoseCompileKeptTheMove)
{
    FacePlugin p (loaderFace());
    p.plugin->getUserPresetHandler().addStoredModuleData ("Face", &p.script());

    auto& knob = p.component<FaceComponent> ("Knob");
    knob.setValue (0.7);
    const SavedPreset preset (p);
    knob.setValue (0.2);
    const auto hostState = p.state();
    const auto loaderIndex = p.content().getComponentIndex ("Loader");
    ASSERT_GE (loaderIndex, 0);

    const auto initsOfTheRestore = global (p, "inits") + 1;
    NextCompileHeld hold (p);
    std::thread restoring ([&p, &hostState] { p.restore (hostState); });

    {
        const Watchdog watchdog ("the restore's compile", 120);
        hold.compiling.get_future().wait();
    }

    std::thread ([&p, loaderIndex] { p.script().setControlValue (loaderIndex, 1.0f); }).join();
    hold.letGo.set_value();
    restoring.join();

    EXPECT_EQ (global (p, "initsAfterLoad"), initsOfTheRestore) << "the callback ran on in an engine its own load replaced";

    untilTheCompileRan (p);
    EXPECT_EQ (global (p, "inits"), initsOfTheRestore + 1) << "the preset's compile ran after the restore's";
    EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    EXPECT_NEAR ((double) p.component<FaceComponent> ("Knob").getValue(), 0.7, FacePlugin::knobTolerance);
}

} // namespace taiv::test
