// A user's preset pick while a compile or a long task holds the script lock:
// the pick returns at once and the listeners' filter runs on the road, after
// the hold, so the face never waits for the holder.
#include "controller/UserPresetHandler.h"
#include "core/threads/LockHelpers.h"
#include "plugin/UserPresetFiles.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include <future>
#include <thread>

namespace taiv::test
{
TEST (PresetPickBesideAHeldScriptLock, ThePickReturnsAtOnceAndTheFilterRunsOnceTheLockIsFree)
{
    JuceAssertionTrap assertions;
    FacePlugin p;
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();

    const auto picked = p.presetWithKnob (0.4);

    // A host that played: preset loads go to the road.
    p.playOnce();

    struct Filter : public MainController::UserPresetHandler::Listener
    {
        void onUserPresetApplied (const juce::File&) override {}
        void onUserPresetListChanged() override {}

        juce::ValueTree filterPresetBeforeLoad (const juce::ValueTree& preset, const juce::File&) override
        {
            onTheMessageThread = onTheMessageThread || juce::MessageManager::existsAndIsCurrentThread();
            return FacePlugin::presetWithKnobAt (preset, 0.9);
        }

        std::atomic<bool> onTheMessageThread { false };
    } filter;

    auto& presets = p.plugin->getUserPresetHandler();
    presets.addListener (&filter);

    std::promise<void> held, release;
    std::atomic<bool> holding { true };
    const taiv::test::Watchdog watchdog ("a preset pick's return while another thread holds the script lock", 60);
    std::thread holder ([&]
    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        held.set_value();

        // Held until the pick returned: a pick that waits for the lock is
        // named by the watchdog.
        release.get_future().wait();
        holding.store (false);
    });

    held.get_future().wait();
    presets.loadUserPreset (picked, false);
    const auto returnedWhileHeld = holding.load();
    release.set_value();
    holder.join();

    p.waitForTheScriptThread();
    p.waitForTheScriptThread();
    pumpMessages();
    presets.removeListener (&filter);

    EXPECT_TRUE (returnedWhileHeld) << "the pick waited for the holder of the script lock";
    EXPECT_FALSE (filter.onTheMessageThread.load());
    EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), 0.9, 1.0e-6) << "the filter's preset";

    const auto fired = assertions.takeFired();
    EXPECT_TRUE (fired.isEmpty()) << "JUCE's checks fired: " << fired.joinIntoString (", ");
}
} // namespace taiv::test
