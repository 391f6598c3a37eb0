// A compile asked on the message thread while no audio plays and a user
// preset's load, asked before it, waits on the road: in its queue (the
// compile runs at once, before it), or between its steps (the compile waits
// for it): the load's knob holds once both ran, for the face,
// the host, the script and the save, and what the compile's onInit set on
// purpose (a knob no preset holds) stays.
#include "tests/plugin/RestoreHeldBetweenItsSteps.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/DrivenClock.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

namespace taiv::test::aCompileBesideAWaitingPresetLoad
{
namespace
{
/** The drawn knob's face with "Fixed", which no preset holds, set by its
    onInit from Globals.fixedAt once that is given. */
FacePlugin::Callbacks faceWithAKnobSetInItsInit()
{
    auto callbacks = FacePlugin::drawnKnobFace();

    for (auto& [which, code] : callbacks)
        if (which == JMP::onInit)
            code << "const var Fixed = Content.addKnob(\"Fixed\", 200, 0);\n"
                    "Fixed.set(\"saveInPreset\", false);\n"
                    "if (Globals.fixedAt != undefined) Fixed.setValue(Globals.fixedAt);\n";

    return callbacks;
}

enum class Waits { inTheRoadsQueue, betweenItsSteps };

/** Asks for the compile; what sets the flag once it ran. */
void askForTheCompile (FacePlugin& p, std::atomic<bool>& compiled)
{
    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        p.plugin->getGlobalVariableObject()->setProperty ("fixedAt", 0.9);
    }

    p.script().compileScript ([&compiled] (const JavascriptProcessor::SnippetResult&) { compiled.store (true); });
}
} // namespace

TEST (ACompileBesideAWaitingPresetLoad, TheLoadEndsOverItAndItsInitsOwnValueStays)
{
    const std::vector<std::pair<const char*, Waits>> cases {
        { "the load in the road's queue", Waits::inTheRoadsQueue },
        { "the load between its modules' states and its interface values", Waits::betweenItsSteps },
    };

    for (const auto& [what, waits] : cases)
    {
        SCOPED_TRACE (what);
        FacePlugin p (faceWithAKnobSetInItsInit());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        // The host stopped playing a while ago: no audio runs.
        p.plugin->getKillStateHandler().setClock (DrivenClock::read, DrivenClock::sleep);
        p.playOnceInCallbacks();
        DrivenClock::advance (60.0);
        ASSERT_FALSE (p.plugin->getKillStateHandler().isAudioRunning());
        ASSERT_TRUE (p.plugin->getKillStateHandler().isActive()) << "a user's load goes to the road";

        {
            std::optional<BusyRoad> busy;
            std::optional<RestoreHeldBetweenItsSteps> held;

            if (waits == Waits::inTheRoadsQueue)
                busy.emplace (p);
            else
                held.emplace();

            p.plugin->getUserPresetHandler().loadUserPreset (p.presetWithKnob (0.3), false);

            if (held)
                held->waitUntilHeld ("the load between its steps");

            std::atomic<bool> compiled { false };
            askForTheCompile (p, compiled);

            if (busy)
                busy->release();

            if (held)
                held->letGo();

            const Watchdog watchdog ("the load's end, the compile and the road's idle", 60);

            while (! compiled.load())
            {
                pumpMessages();
                std::this_thread::yield();
            }

            p.settle();
        }

        EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();

        expectTheKnobHeldEverywhere (p, 0.3);
        EXPECT_NEAR ((double) p.component<ScriptingApi::Content::ScriptComponent> ("Fixed").getValue(), 0.9, 1.0e-6)
            << "the value the compile's onInit set";
    }
}
} // namespace taiv::test::aCompileBesideAWaitingPresetLoad
