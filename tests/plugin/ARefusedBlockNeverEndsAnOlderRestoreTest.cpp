#include "core/threads/HostAudioCallback.h"
#include "core/threads/LockHelpers.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/RestoreHeldBetweenItsSteps.h"
#include "tests/support/ThreadsThatMayHang.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

// A block the plug-in refuses restores nothing: asked within a hold of the
// script lock between two steps of an older restore the road runs, it is no
// whole restore the older one gives way to, so the older one still sets its
// interface values and the face and the save end with it.

using namespace taiv;

namespace refusedBlockBesideAnOlderRestore
{
using taiv::test::FacePlugin;
using taiv::test::Watchdog;

enum class Refused { bytesThatAreNoState, theFirstHalfOfAState };

struct Case
{
    const char* what;
    taiv::test::OlderRestore older;
    Refused refused;
};

juce::MemoryBlock refusedBlock (Refused r, const juce::ValueTree& base)
{
    if (r == Refused::bytesThatAreNoState)
    {
        const char text[] = "no state block at all, only these words";
        return juce::MemoryBlock (text, sizeof (text));
    }

    const auto whole = FacePlugin::blockOf (FacePlugin::withKnobAt (base, 0.75));
    return juce::MemoryBlock (whole.getData(), whole.getSize() / 2);
}
} // namespace refusedBlockBesideAnOlderRestore

TEST (ARefusedBlockNeverEndsAnOlderRestore, TheOlderRestoreStillSetsItsInterfaceValues)
{
    namespace here = refusedBlockBesideAnOlderRestore;
    using Older = taiv::test::OlderRestore;
    using here::Refused;
    using here::Watchdog;
    using here::FacePlugin;

    const std::vector<here::Case> cases {
        { "an audio callback's restore, bytes that are no state", Older::inAnAudioCallback, Refused::bytesThatAreNoState },
        { "an audio callback's restore, the first half of a state", Older::inAnAudioCallback, Refused::theFirstHalfOfAState },
        { "a host thread's restore, bytes that are no state", Older::onAHostThread, Refused::bytesThatAreNoState },
        { "a host thread's restore, the first half of a state", Older::onAHostThread, Refused::theFirstHalfOfAState },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FacePlugin p (FacePlugin::drawnKnobFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.playOnceInCallbacks();
        const auto base = p.state();
        ASSERT_GT (std::abs (FacePlugin::knobIn (base) - 0.25), 0.1) << "the knob starts elsewhere";

        const taiv::test::RestoreHeldBetweenItsSteps held;

        const auto older = FacePlugin::withKnobAt (base, 0.25);
        auto host = taiv::test::askForTheOlderRestore (p, c.older, older);

        held.waitUntilHeld ("the older restore between its modules' states and its interface values");

        const auto refused = here::refusedBlock (c.refused, base);

        taiv::test::restoreWithinTheScriptLock (p, refused);

        held.letGo();
        taiv::test::untilTheOlderRestoreEnded (p, host);

        EXPECT_NEAR (p.knobOnTheFace(), 0.25, FacePlugin::knobTolerance) << "the face";
        EXPECT_NEAR (FacePlugin::knobIn (p.state()), 0.25, FacePlugin::knobTolerance) << "the save";
    }
}

// The road busy, the host hands a state with the knob at 0.25 inside its
// audio callback, then a block the plug-in refuses (inside its callback, or
// on a host thread, which waits for the road): the refused block sets
// nothing, so the state before it still reaches the face, the host, the
// script's callback and the save. The audio thread takes nothing from the
// heap for either.
TEST (ARefusedBlockNeverEndsAnOlderRestore, NorMakesAnOlderBlockOfAnAudioCallbackGiveWay)
{
    namespace here = refusedBlockBesideAnOlderRestore;
    using here::Refused;
    using here::FacePlugin;
    using here::Watchdog;

    struct Where
    {
        const char* what;
        bool refusedInAnAudioCallback;
        Refused refused;
    };

    const std::vector<Where> cases {
        { "refused inside an audio callback, bytes that are no state", true, Refused::bytesThatAreNoState },
        { "refused inside an audio callback, the first half of a state", true, Refused::theFirstHalfOfAState },
        { "refused on a host thread, bytes that are no state", false, Refused::bytesThatAreNoState },
        { "refused on a host thread, the first half of a state", false, Refused::theFirstHalfOfAState },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FacePlugin p (FacePlugin::drawnKnobFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.playOnceInCallbacks();
        const auto base = p.state();
        ASSERT_GT (std::abs (FacePlugin::knobIn (base) - 0.25), 0.1) << "the knob starts elsewhere";

        const auto older = FacePlugin::blockOf (FacePlugin::withKnobAt (base, 0.25));
        const auto refused = here::refusedBlock (c.refused, base);
        std::thread host;
        size_t heapCalls = 0;

        {
            taiv::test::BusyRoad busy (p);

            const auto inACallback = [&p] (const juce::MemoryBlock& block)
            {
                return p.onAudioThread ([&]
                {
                    const ScopedHostAudioCallback inCallback;
                    p.plugin->setStateInformation (block.getData(), (int) block.getSize());
                });
            };

            heapCalls += inACallback (older);

            if (c.refusedInAnAudioCallback)
            {
                heapCalls += inACallback (refused);
            }
            else
            {
                // Stamped as it is asked, after the older block: it waits behind it.
                auto& pool = p.plugin->getJavascriptThreadPool();
                const auto before = pool.getLastStamp();
                host = std::thread ([&p, &refused] { p.plugin->setStateInformation (refused.getData(), (int) refused.getSize()); });

                const Watchdog watchdog ("the refused block's stamp", 60);

                while (pool.getLastStamp() == before)
                    std::this_thread::yield();
            }
        }

        {
            const Watchdog watchdog ("the refused block's host thread", 60);

            if (host.joinable())
                host.join();
        }

        p.settle();

        EXPECT_EQ (heapCalls, 0u) << "heap calls on the audio thread";
        taiv::test::expectTheKnobHeldEverywhere (p, 0.25);
    }
}
