// A knob the user moves (or a host's parameter change) while a compile
// rebuilds the interface: the compile's restore gives the knob the moved
// value, not the one it kept from before, and the script's callback hears it.
#include "tests/plugin/FacePlugin.h"
#include "tests/support/MessageLoop.h"

#include <future>
#include <thread>

namespace taiv::test
{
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

    {
        // Blocks keep coming as the compile is asked, so it goes to the road
        // (it would run at once here otherwise) and fades them out there.
        std::atomic<bool> playing { true };
        std::thread audio ([&] { while (playing.load()) p.playOnce (1); });

        while (! p.plugin->getKillStateHandler().isAudioRunning())
            std::this_thread::yield();

        p.script().compileScript();
        compiling->get_future().wait();
        playing.store (false);
        audio.join();
    }

    // As the face's knob sets it.
    p.script().setInternalAttribute (knobIndex, 0.8f);
    moved->set_value();

    for (int i = 0; i < 3; ++i)
    {
        p.waitForTheScriptThread();
        pumpMessages();
    }

    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    EXPECT_FALSE (p.script().isKeepingControlValues());
    EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), 0.8, 1.0e-6) << "the knob";
    EXPECT_NEAR ((double) p.plugin->getGlobalVariableObject()->getProperty ("knob"), 0.8, 1.0e-6) << "the script's last callback";

    // Once the compile is done a value reaches the knob at once again.
    p.script().setInternalAttribute (knobIndex, 0.3f);
    EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), 0.3, 1.0e-6);
}
} // namespace taiv::test
