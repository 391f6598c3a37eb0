#pragma once

#include "controller/UserPresetHandler.h"
#include "core/threads/HostAudioCallback.h"
#include "core/threads/LockHelpers.h"
#include "plugin/FrontendProcessor.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace taiv::test
{
/** While it lives, the first restore or user preset load that reaches the
    point between its modules' states and its interface values (or the other
    point given) waits there until let go, as on a busy machine; the message
    thread pumps while it is awaited. */
class RestoreHeldBetweenItsSteps
{
public:
    using Point = std::atomic<MainController::UserPresetHandler::BetweenTwoSteps>;

    explicit RestoreHeldBetweenItsSteps (Point& where = MainController::UserPresetHandler::afterModuleStatesRestored) : point (where)
    {
        state().store (0);
        point.store (&holdTheFirst);
    }

    ~RestoreHeldBetweenItsSteps()
    {
        letGo();
        point.store (nullptr);
    }

    void waitUntilHeld (const char* what) const
    {
        const Watchdog watchdog (what, 60);

        while (state().load() != 1)
            pumpFor (1);
    }

    void letGo() const { state().store (2); }

private:
    Point& point;

    // 0 until the first restore reaches the hold, 1 while held, 2 once let go.
    static std::atomic<int>& state()
    {
        static std::atomic<int> s { 0 };
        return s;
    }

    static void holdTheFirst()
    {
        int expected = 0;

        if (! state().compare_exchange_strong (expected, 1))
            return;

        while (state().load() != 2)
            std::this_thread::yield();
    }
};

enum class OlderRestore { inAnAudioCallback, onAHostThread };

/** Asks for the older restore: handed over inside an audio callback (which
    takes nothing from the heap) or on a host's thread, returned for the
    test to join once the restore ran. */
inline std::thread askForTheOlderRestore (FacePlugin& p, OlderRestore where, const juce::ValueTree& older)
{
    if (where == OlderRestore::onAHostThread)
        return std::thread ([&p, older] { p.restore (older); });

    const auto block = FacePlugin::blockOf (older);
    const auto heapCalls = p.onAudioThread ([&]
    {
        const ScopedHostAudioCallback inCallback;
        p.plugin->setStateInformation (block.getData(), (int) block.getSize());
    });
    EXPECT_EQ (heapCalls, 0u) << "the audio callback's hand-over";
    return {};
}

/** A block set at once on another thread within a hold of the script lock. */
inline void restoreWithinTheScriptLock (FacePlugin& p, const juce::MemoryBlock& block)
{
    std::thread ([&]
    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        p.plugin->setStateInformation (block.getData(), (int) block.getSize());
    }).join();
}
/** Until the older restore asked by askForTheOlderRestore ended (its host
    thread joined, if any) and the road is idle. */
inline void untilTheOlderRestoreEnded (FacePlugin& p, std::thread& host)
{
    const Watchdog watchdog ("the older restore's end and the road's idle", 60);

    if (host.joinable())
        host.join();

    p.settle();
}

/** The face, the host's value, the control callback's last value and the
    save all hold the knob at this value. */
inline void expectTheKnobHeldEverywhere (FacePlugin& p, double knob)
{
    EXPECT_NEAR (p.knobOnTheFace(), knob, FacePlugin::knobTolerance) << "the face";
    EXPECT_NEAR (scriptedParameterNamed (p, "Knob").getValue(), knob, FacePlugin::knobTolerance) << "the host's value";
    EXPECT_NEAR ((double) p.global ("knob"), knob, FacePlugin::knobTolerance) << "the control callback's last value";
    EXPECT_NEAR (FacePlugin::knobIn (p.state()), knob, FacePlugin::knobTolerance) << "the save";
}
} // namespace taiv::test
