#include "core/threads/HostAudioCallback.h"
#include "core/threads/LockHelpers.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/RestoreHeldBetweenItsSteps.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/ThreadsThatMayHang.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// An older restore whose steps gave way to a whole newer one leaves nothing
// half done behind: the host reads the newer values, the script's control
// callback heard them last, a save right after holds them, and a restore
// asked next runs to its end as any other.

using namespace taiv;

namespace restoreThatGaveWay
{
using taiv::test::FacePlugin;
using taiv::test::Watchdog;


struct Case
{
    const char* what;
    taiv::test::OlderRestore older;
};

void expectTheState (FacePlugin& p, double knob, const char* after)
{
    SCOPED_TRACE (after);
    taiv::test::expectTheKnobHeldEverywhere (p, knob);
}
} // namespace restoreThatGaveWay

TEST (ARestoreThatGaveWay, EndsCleanlyAndTheNextRestoreRunsToItsEnd)
{
    namespace here = restoreThatGaveWay;
    using here::FacePlugin;
    using Older = taiv::test::OlderRestore;
    using here::Watchdog;

    const std::vector<here::Case> cases {
        { "an audio callback's restore", Older::inAnAudioCallback },
        { "a host thread's restore", Older::onAHostThread },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FacePlugin p (FacePlugin::drawnKnobFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.playOnceInCallbacks();
        const auto base = p.state();

        {
            const taiv::test::RestoreHeldBetweenItsSteps held;

            const auto older = FacePlugin::withKnobAt (base, 0.25);
            auto host = taiv::test::askForTheOlderRestore (p, c.older, older);

            held.waitUntilHeld ("the older restore between its modules' states and its interface values");

            const auto newer = FacePlugin::blockOf (FacePlugin::withKnobAt (base, 0.75));

            taiv::test::restoreWithinTheScriptLock (p, newer);

            held.letGo();
            taiv::test::untilTheOlderRestoreEnded (p, host);
        }

        here::expectTheState (p, 0.75, "the restore that gave way");

        {
            const Watchdog watchdog ("a host thread's restore asked next", 60);
            std::thread ([&] { p.restore (FacePlugin::withKnobAt (base, 0.5)); }).join();
            p.settle();
        }

        here::expectTheState (p, 0.5, "the restore asked next");
    }
}
