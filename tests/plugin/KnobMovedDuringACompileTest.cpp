// A knob the user moves (or a host's parameter change) while a compile
// rebuilds the interface, while it restores the values, or just after its
// run while the road is still busy: the move holds for the knob and the
// script's callback hears it.
#include "tests/plugin/FacePlugin.h"
#include "tests/support/MessageLoop.h"

#include <future>
#include <thread>

namespace taiv::test
{
namespace
{
// "Hook" comes before "Knob", so the restore reaches the knob after the
// hook's callback; the callback calls Globals.hook().
FacePlugin::Callbacks hookAndKnobFace()
{
    return { { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                            "const var Hook = Content.addKnob(\"Hook\", 0, 0);\n"
                            "const var Knob = Content.addKnob(\"Knob\", 0, 60);\n"
                            "inline function onHook(c, v) { Globals.hook(); }\n"
                            "Hook.setControlCallback(onHook);\n"
                            "inline function onKnob(c, v) { Globals.knob = v; }\n"
                            "Knob.setControlCallback(onKnob);\n" },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" } };
}

/** Blocks keep coming on a thread of their own until the object goes. */
struct PlayingHost
{
    explicit PlayingHost (FacePlugin& p) : plugin (p), thread ([this] { while (playing.load()) plugin.playOnce (1); })
    {
        waitUntilPlaying();
    }

    ~PlayingHost()
    {
        playing.store (false);
        thread.join();
    }

    void waitUntilPlaying() const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);

        while (! plugin.plugin->getKillStateHandler().isAudioRunning() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }

    FacePlugin& plugin;
    std::atomic<bool> playing { true };
    std::thread thread;
};

/** Asks the compile while blocks play, so that it goes to the road (it
    would run at once here otherwise), until it reached the point given. */
bool compileUntil (FacePlugin& p, std::future<void> reached)
{
    PlayingHost host (p);
    p.script().compileScript();
    return reached.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
}

/** Moves the knob as the face does, lets the compile go on, and checks that
    the move held. */
void moveAndExpectTheMoveHeld (FacePlugin& p, int knobIndex, std::promise<void>& moved)
{
    p.script().setInternalAttribute (knobIndex, 0.8f);
    moved.set_value();

    for (int i = 0; i < 3; ++i)
    {
        p.waitForTheScriptThread();
        pumpMessages();
    }

    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    EXPECT_FALSE (p.script().isKeepingControlValues());
    EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), 0.8, 1.0e-6) << "the knob";
    EXPECT_NEAR ((double) p.plugin->getGlobalVariableObject()->getProperty ("knob"), 0.8, 1.0e-6) << "the script's last callback";

    // A value reaches the knob at once again.
    p.script().setInternalAttribute (knobIndex, 0.3f);
    EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), 0.3, 1.0e-6);
}
} // namespace

TEST (KnobMovedDuringACompile, TheMoveHoldsForTheKnobAndTheScriptAfterTheCompile)
{
    FacePlugin p (FacePlugin::knobFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    p.playOnce();

    const auto knobIndex = p.content().getComponentIndex ("Knob");
    ASSERT_GE (knobIndex, 0);

    // The compile waits in its run (bounded) until the knob was moved.
    auto compiling = std::make_shared<std::promise<void>>();
    auto moved = std::make_shared<std::promise<void>>();
    auto movedDone = moved->get_future().share();
    auto once = std::make_shared<std::atomic<bool>> (false);

    p.script().addPreprocessor ([compiling, movedDone, once] (const juce::Identifier&, juce::String&)
    {
        if (once->exchange (true))
            return;

        compiling->set_value();
        movedDone.wait_for (std::chrono::seconds (5));
    });

    ASSERT_TRUE (compileUntil (p, compiling->get_future()));
    moveAndExpectTheMoveHeld (p, knobIndex, *moved);
}

TEST (KnobMovedDuringACompile, AMoveWhileTheRestoreRunsHoldsForTheKnobAndTheScript)
{
    auto armed = std::make_shared<std::atomic<bool>> (false);
    auto inRestore = std::make_shared<std::promise<void>>();
    auto moved = std::make_shared<std::promise<void>>();
    auto movedDone = moved->get_future().share();

    FacePlugin p (hookAndKnobFace());

    // Set before the compile: the script calls it from the restore.
    p.plugin->getGlobalVariableObject()->setMethod ("hook", [armed, inRestore, movedDone] (const juce::var::NativeFunctionArgs&)
    {
        if (armed->exchange (false))
        {
            inRestore->set_value();
            movedDone.wait_for (std::chrono::seconds (5));
        }

        return juce::var();
    });

    p.script().compileScript();
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    p.playOnce();

    const auto knobIndex = p.content().getComponentIndex ("Knob");
    ASSERT_GE (knobIndex, 0);
    armed->store (true);

    // Moved between the hook's restore and the knob's.
    ASSERT_TRUE (compileUntil (p, inRestore->get_future()));
    moveAndExpectTheMoveHeld (p, knobIndex, *moved);
}

TEST (KnobMovedDuringACompile, AMoveAfterTheRunWhileTheRoadIsBusyReachesTheScript)
{
    FacePlugin p (FacePlugin::knobFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    p.playOnce();

    const auto knobIndex = p.content().getComponentIndex ("Knob");
    ASSERT_GE (knobIndex, 0);

    // The compile's run asks the road for a task of its own, which holds
    // the road (bounded) until the knob was moved: the compile's run is
    // over, its pass is not.
    auto roadBusy = std::make_shared<std::promise<void>>();
    auto moved = std::make_shared<std::promise<void>>();
    auto movedDone = moved->get_future().share();
    auto once = std::make_shared<std::atomic<bool>> (false);
    auto& pool = p.plugin->getJavascriptThreadPool();

    p.script().addPreprocessor ([&pool, roadBusy, movedDone, once] (const juce::Identifier&, juce::String&)
    {
        if (once->exchange (true))
            return;

        pool.postToRoad ([roadBusy, movedDone]
        {
            roadBusy->set_value();
            movedDone.wait_for (std::chrono::seconds (5));
        }, false);
    });

    PlayingHost host (p);
    p.script().compileScript();
    ASSERT_EQ (roadBusy->get_future().wait_for (std::chrono::seconds (10)), std::future_status::ready);

    // The audio plays again, so the move's callback waits for the road.
    host.waitUntilPlaying();
    moveAndExpectTheMoveHeld (p, knobIndex, *moved);
}
} // namespace taiv::test
