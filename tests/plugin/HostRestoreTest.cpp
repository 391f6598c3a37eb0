#include "controller/UserPresetHandler.h"
#include "core/threads/HostAudioCallback.h"
#include "core/threads/LockHelpers.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/RestoreHeldBetweenItsSteps.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/HostEar.h"
#include "tests/support/ThreadsThatMayHang.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

// A host's restore goes to the one road that changes the interface: in the
// order it was asked beside the audio thread's own requests (key switches,
// restores asked inside an audio callback), without fading the audio, from a
// host that makes every call on one thread, and it ends when the road stops.

using namespace taiv;

namespace
{
using taiv::test::BusyRoad;
using taiv::test::CapturedLog;
using taiv::test::FacePlugin;
using taiv::test::Loop;
using taiv::test::ThreadsThatMayHang;
using taiv::test::Watchdog;
using UPH = MainController::UserPresetHandler;

/** Blocks on a thread of their own until told to stop; the audio runs once this returns. */
struct RunningAudio
{
    explicit RunningAudio (FacePlugin& p)
        : blocks ([&p]
        {
            p.render (1);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        })
    {
        const Watchdog watchdog ("the audio's start", 60);

        while (! p.plugin->getKillStateHandler().isAudioRunning())
            std::this_thread::yield();
    }

    Loop blocks;
};

/** What the order tests ask, one after another, each with the knob it sets. */
enum class Ask { keySwitch, restoreOnAHostThread, restoreInAnAudioCallback, restoreWithinTheScriptLock };

struct Step
{
    Ask ask;
    double knob;
};

struct OrderCase
{
    const char* what;
    std::vector<Step> steps;
};

void askFor (FacePlugin& p, const juce::ValueTree& base, const Step& step)
{
    switch (step.ask)
    {
        case Ask::keySwitch:
        {
            const auto preset = p.presetWithKnob (step.knob);
            p.onAudioThread ([&] { p.plugin->getUserPresetHandler().loadUserPreset (preset, false); });
            break;
        }
        case Ask::restoreOnAHostThread:
        {
            const auto state = FacePlugin::withKnobAt (base, step.knob);
            std::thread ([&] { p.restore (state); }).join();
            break;
        }
        case Ask::restoreInAnAudioCallback:
        {
            const auto block = FacePlugin::blockOf (FacePlugin::withKnobAt (base, step.knob));
            p.onAudioThread ([&]
            {
                const ScopedHostAudioCallback inCallback;
                p.plugin->setStateInformation (block.getData(), (int) block.getSize());
            });
            break;
        }
        case Ask::restoreWithinTheScriptLock:
        {
            const auto block = FacePlugin::blockOf (FacePlugin::withKnobAt (base, step.knob));

            std::thread ([&]
            {
                const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
                p.plugin->setStateInformation (block.getData(), (int) block.getSize());
            }).join();
            break;
        }
    }
}

} // namespace

// A host's restore holds no ticket: the audio road leaves its blocks alone
// while it runs, and nothing fades the audio out or in around it.
TEST (HostRestore, AHostsRestoreNeverFadesTheAudio)
{
    FacePlugin p (FacePlugin::knobPackFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    const auto saved = p.state();

    struct Probe : public UPH::Listener
    {
        explicit Probe (FrontendProcessor& p) : plugin (p) {}
        void onUserPresetApplied (const juce::File&) override {}
        void onUserPresetListChanged() override {}

        juce::ValueTree filterPresetBeforeLoad (const juce::ValueTree& v, const juce::File&) override
        {
            auto& handler = plugin.getKillStateHandler();

            if (handler.isRestoringOnThisThread())
            {
                ++restores;
                mostTickets.store (juce::jmax (mostTickets.load(), handler.getNumTickets()));
            }

            return v;
        }

        FrontendProcessor& plugin;
        std::atomic<int> restores { 0 }, mostTickets { 0 };
    } probe (*p.plugin);

    p.plugin->getUserPresetHandler().addListener (&probe);

    {
        const RunningAudio audio (p);
        ASSERT_TRUE (p.plugin->getKillStateHandler().isAudioRunning());

        for (int i = 0; i < 3; ++i)
            p.restore (saved);
    }

    p.plugin->getUserPresetHandler().removeListener (&probe);
    EXPECT_EQ (probe.restores.load(), 3);
    EXPECT_EQ (probe.mostTickets.load(), 0) << "tickets held while a host's restore ran: the audio faded out for it";
}

// Two of a host's threads restore at once (a session load beside an undo,
// say): both wait for the road, which runs one after the other, and the
// part each runs on its own thread shares nothing unguarded with the other.
TEST (HostRestore, TwoHostThreadsRestoreAtOnce)
{
    FacePlugin p (FacePlugin::knobPackFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk());
    const auto first = FacePlugin::withKnobAt (p.state(), 0.25);
    const auto second = FacePlugin::withKnobAt (p.state(), 0.5);

    {
        const taiv::test::Watchdog watchdog ("two hosts' threads restoring at once", 60);
        Loop a ([&] { p.restore (first); });
        Loop b ([&] { p.restore (second); });

        while (a.rounds.load() < 20 || b.rounds.load() < 20)
            std::this_thread::yield();
    }

    const auto knob = FacePlugin::knobIn (p.state());
    EXPECT_TRUE (knob == 0.25 || knob == 0.5) << knob;
}

// A MIDI callback's key switch leaves its preset in the audio thread's store;
// the host restores a state after it (on its own thread, or inside a later
// audio callback), then saves. Each sets the whole interface, so the one
// asked last wins: what the save holds, and what the face shows once every
// road ran, is the later request's knob.
TEST (HostRestore, AudioThreadPresetLoadsAndHostRestoresEndWithTheOneAskedLast)
{
    const std::vector<OrderCase> cases {
        { "a key switch, then a restore on a host's thread", { { Ask::keySwitch, 0.3 }, { Ask::restoreOnAHostThread, 0.75 } } },
        { "a key switch, then a restore inside an audio callback", { { Ask::keySwitch, 0.3 }, { Ask::restoreInAnAudioCallback, 0.75 } } },
        { "a restore inside an audio callback, then a key switch", { { Ask::restoreInAnAudioCallback, 0.75 }, { Ask::keySwitch, 0.3 } } },
        { "a restore on a host's thread, then a key switch", { { Ask::restoreOnAHostThread, 0.75 }, { Ask::keySwitch, 0.3 } } },
        { "two key switches around a restore inside an audio callback",
          { { Ask::keySwitch, 0.3 }, { Ask::restoreInAnAudioCallback, 0.75 }, { Ask::keySwitch, 0.5 } } },
        { "a restore inside an audio callback, a key switch, a restore on a host's thread",
          { { Ask::restoreInAnAudioCallback, 0.25 }, { Ask::keySwitch, 0.3 }, { Ask::restoreOnAHostThread, 0.75 } } } };

    for (const auto& [what, steps] : cases)
    {
        FacePlugin p (FacePlugin::drawnKnobFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.playOnceInCallbacks();
        const auto base = p.state();
        const Watchdog watchdog (what, 60);

        for (const auto& step : steps)
            askFor (p, base, step);

        const auto last = steps.back();

        // A save asked right after a restore has it; a key switch's load is
        // no restore, so a save may come before it.
        if (last.ask != Ask::keySwitch)
        {
            juce::ValueTree saved;
            std::thread ([&] { saved = p.state(); }).join();
            EXPECT_NEAR (FacePlugin::knobIn (saved), last.knob, FacePlugin::knobTolerance) << what << ": the save right after the last request";
        }

        p.settle();
        EXPECT_NEAR (p.knobOnTheFace(), last.knob, FacePlugin::knobTolerance) << what << ": the face once every road ran";
        EXPECT_NEAR (FacePlugin::knobIn (p.state()), last.knob, FacePlugin::knobTolerance) << what << ": the save once every road ran";
    }
}

// A restore asked within a hold of the script lock runs at once, while a
// restore asked inside an audio callback before it still waits in the store:
// the older one must not run over the newer once the road takes it.
TEST (HostRestore, ARestoreAskedWithinTheScriptLockIsNotUndoneByAnOlderOneFromAnAudioCallback)
{
    FacePlugin p (FacePlugin::drawnKnobFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    p.playOnceInCallbacks();
    const auto base = p.state();
    const auto older = FacePlugin::blockOf (FacePlugin::withKnobAt (base, 0.25));
    const auto newer = FacePlugin::blockOf (FacePlugin::withKnobAt (base, 0.75));
    const Watchdog watchdog ("a restore within the script lock after one from an audio callback", 60);

    p.onAudioThread ([&]
    {
        const ScopedHostAudioCallback inCallback;
        p.plugin->setStateInformation (older.getData(), (int) older.getSize());
    });

    std::thread ([&]
    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        p.plugin->setStateInformation (newer.getData(), (int) newer.getSize());
    }).join();

    p.settle();
    EXPECT_NEAR (p.knobOnTheFace(), 0.75, FacePlugin::knobTolerance) << "the restore asked earlier inside the audio callback ran last";
    EXPECT_NEAR (FacePlugin::knobIn (p.state()), 0.75, FacePlugin::knobTolerance);
}

// The audio thread's requests asked before a restore within a hold of the
// script lock (key switches, blocks from audio callbacks, in any mix) run
// before it on that thread, and one asked after it runs after it on the road:
// the face and the save end with the one asked last.
TEST (HostRestore, ARestoreWithinTheScriptLockKeepsTheOrderOfTheAudioThreadsRequestsAroundIt)
{
    const std::vector<OrderCase> cases {
        { "a key switch before it", { { Ask::keySwitch, 0.3 }, { Ask::restoreWithinTheScriptLock, 0.75 } } },
        { "a block and a key switch before it",
          { { Ask::restoreInAnAudioCallback, 0.25 }, { Ask::keySwitch, 0.3 }, { Ask::restoreWithinTheScriptLock, 0.75 } } },
        { "a key switch after it", { { Ask::restoreWithinTheScriptLock, 0.75 }, { Ask::keySwitch, 0.5 } } },
        { "a block before it, a key switch after it",
          { { Ask::restoreInAnAudioCallback, 0.25 }, { Ask::restoreWithinTheScriptLock, 0.75 }, { Ask::keySwitch, 0.5 } } } };

    for (const auto& [what, steps] : cases)
    {
        FacePlugin p (FacePlugin::drawnKnobFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.playOnceInCallbacks();
        const auto base = p.state();
        const Watchdog watchdog (what, 60);

        for (const auto& step : steps)
        {
            askFor (p, base, step);

            if (step.ask == Ask::restoreWithinTheScriptLock)
                EXPECT_NEAR (p.knobOnTheFace(), step.knob, FacePlugin::knobTolerance) << what << ": the restore within the lock ran at once";
        }

        p.settle();
        EXPECT_NEAR (p.knobOnTheFace(), steps.back().knob, FacePlugin::knobTolerance) << what << ": the face once every road ran";
        EXPECT_NEAR (FacePlugin::knobIn (p.state()), steps.back().knob, FacePlugin::knobTolerance) << what << ": the save once every road ran";
    }
}

// The road took an audio callback's restore and set its modules' states
// when a restore within a hold of the script lock, asked after it, ran at
// once and to its end: the older one's interface values do not come after
// it, and the face and the save end with the one asked last.
TEST (HostRestore, AnOlderRestoreMetBetweenItsStepsByAWholeNewerOneGivesWay)
{
    FacePlugin p (FacePlugin::drawnKnobFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    p.playOnceInCallbacks();
    const auto base = p.state();
    taiv::test::RestoreHeldBetweenItsSteps held;
    askFor (p, base, { Ask::restoreInAnAudioCallback, 0.25 });

    held.waitUntilHeld ("the road's restore between its modules' states and its interface values");

    askFor (p, base, { Ask::restoreWithinTheScriptLock, 0.75 });
    held.letGo();

    {
        const Watchdog watchdog ("the road's idle after the older restore", 60);
        p.settle();
    }

    EXPECT_NEAR (p.knobOnTheFace(), 0.75, FacePlugin::knobTolerance) << "the face";
    EXPECT_NEAR (FacePlugin::knobIn (p.state()), 0.75, FacePlugin::knobTolerance) << "the save";
}

namespace newerRestoreWithinTheLock
{
using taiv::test::FacePlugin;

/** The two roads a user preset's load takes to the road's thread. */
enum class Load { keySwitchInANoteCallback, usersLoadPostedToTheRoad };

struct Case
{
    const char* what;
    Load load;
};

/** Asks for the load of a preset of the face with its "Knob" at that value;
    the road runs it. The key switch reads its preset from a file. */
void askForTheLoad (FacePlugin& p, Load load, const taiv::test::PrivateTempFolder& folder, double knob)
{
    const auto preset = p.presetWithKnob (knob);

    if (load == Load::usersLoadPostedToTheRoad)
    {
        p.plugin->getUserPresetHandler().loadUserPreset (preset, false);
        return;
    }

    const auto file = folder.getChildFile ("Switch" + juce::String (juce::roundToInt (knob * 100)) + ".preset");
    ASSERT_TRUE (file.replaceWithText (UserPresetFiles::toFileText (preset)));

    {
        // As the note's callback reads them, under the script lock: the next note switches.
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        auto* globals = p.plugin->getGlobalVariableObject();
        globals->setProperty ("presetPath", file.getFullPathName());
        globals->setProperty ("notes", 15);
        globals->setProperty ("keySwitch", 1);
    }

    p.noteOnAudioThread (60);
}

/** The two roads of a load the road runs. */
inline const std::vector<Case>& bothLoads()
{
    static const std::vector<Case> loads {
        { "a key switch in a note's callback", Load::keySwitchInANoteCallback },
        { "the user's load posted to the road", Load::usersLoadPostedToTheRoad },
    };
    return loads;
}
} // namespace newerRestoreWithinTheLock

// The road runs a user preset's load (a key switch's, or the user's) and set
// its modules' states when a host's restore, asked within a hold of the
// script lock after it, ran at once and to its end: the load's interface
// values do not come after it, so the restore holds for the face, the host,
// the script and the save; and the next load runs to its end.
TEST (HostRestore, AnOlderPresetLoadMetBetweenItsStepsByAWholeNewerRestoreGivesWay)
{
    namespace here = newerRestoreWithinTheLock;

    for (const auto& c : here::bothLoads())
    {
        SCOPED_TRACE (c.what);
        FacePlugin p (FacePlugin::drawnKnobFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.playOnceInCallbacks();
        const auto base = p.state();
        const taiv::test::PrivateTempFolder folder;

        {
            const taiv::test::RestoreHeldBetweenItsSteps held;
            here::askForTheLoad (p, c.load, folder, 0.3);
            held.waitUntilHeld ("the load between its modules' states and its interface values");

            taiv::test::restoreWithinTheScriptLock (p, FacePlugin::blockOf (FacePlugin::withKnobAt (base, 0.75)));
            EXPECT_NEAR (p.knobOnTheFace(), 0.75, FacePlugin::knobTolerance) << "the restore ran at once, between the load's steps";
            held.letGo();

            const Watchdog watchdog ("the load's end and the road's idle", 60);
            p.settle();
        }

        {
            SCOPED_TRACE ("the load that gave way");
            taiv::test::expectTheKnobHeldEverywhere (p, 0.75);
        }

        {
            const Watchdog watchdog ("the load asked next", 60);
            here::askForTheLoad (p, c.load, folder, 0.5);
            p.settle();
        }

        SCOPED_TRACE ("the load asked next");
        taiv::test::expectTheKnobHeldEverywhere (p, 0.5);
    }
}

namespace newerRestoreWithinTheLock
{
/** What waits in the road's queue when the newer restore is asked. */
enum class Queued { aHostThreadsRestore, theUsersLoad };

std::atomic<bool>& queuedOnTheRoad()
{
    static std::atomic<bool> queued { false };
    return queued;
}

void noteQueued (bool queued)
{
    if (queued)
        queuedOnTheRoad().store (true);
}

/** Asks for the older task while the road is busy; returns once it waits in
    the queue, with the host's thread to join when there is one. */
std::thread queueTheOlderTask (FacePlugin& p, Queued older, const juce::ValueTree& base)
{
    if (older == Queued::theUsersLoad)
    {
        p.plugin->getUserPresetHandler().loadUserPreset (p.presetWithKnob (0.25), false);
        return {};
    }

    queuedOnTheRoad().store (false);
    JavascriptThreadPool::whileAControlValueTaskIsQueued.store (&noteQueued);
    std::thread host ([&p, state = FacePlugin::withKnobAt (base, 0.25)] { p.restore (state); });

    {
        const Watchdog watchdog ("the host's restore in the road's queue", 60);

        while (! queuedOnTheRoad().load())
            std::this_thread::yield();
    }

    JavascriptThreadPool::whileAControlValueTaskIsQueued.store (nullptr);
    return host;
}
/** Plays once; a load of the knob at 0.3 is held between its steps, a
    restore of 0.75 runs within a hold of the script lock, then `meanwhile`,
    and the load is let go. Once the road is idle and every report went out:
    what the host heard of the knob, its calls and values. */
inline juce::String heardOfTheKnobOnceAnOvertakenLoadEnded (FacePlugin& p, Load load, const std::function<void()>& meanwhile)
{
    p.playOnceInCallbacks();
    const auto base = p.state();
    const taiv::test::PrivateTempFolder folder;
    auto& knob = taiv::test::scriptedParameterNamed (p, "Knob");
    taiv::test::HostEar ear;
    p.plugin->addListener (&ear);

    {
        const taiv::test::RestoreHeldBetweenItsSteps held;
        askForTheLoad (p, load, folder, 0.3);
        held.waitUntilHeld ("the load between its modules' states and its interface values");
        taiv::test::restoreWithinTheScriptLock (p, FacePlugin::blockOf (FacePlugin::withKnobAt (base, 0.75)));
        meanwhile();
        held.letGo();

        const taiv::test::Watchdog watchdog ("the load's end and the road's idle", 60);
        p.settle();

        for (int i = 0; i < 3; ++i)
        {
            p.plugin->getLockFreeDispatcher().timerCallback();
            taiv::test::pumpMessages();
        }

        knob.deliverPendingReport();
        taiv::test::pumpMessages();
    }

    juce::String heard;

    for (const auto& call : taiv::test::HostEar::of (ear.taken(), knob.getParameterIndex()))
        heard << call.what << " " << call.value << ", ";

    p.plugin->removeListener (&ear);
    return heard;
}
} // namespace newerRestoreWithinTheLock

// A restore within a hold of the script lock runs at once, while an older
// task that sets control values (a host thread's restore, the user's load)
// still waits in the road's queue behind a busy road: asked after it, the
// newer one is not undone once the road runs the older one.
TEST (HostRestore, ARestoreWithinTheScriptLockAskedAfterATaskInTheRoadsQueueHolds)
{
    namespace here = newerRestoreWithinTheLock;
    using here::Queued;

    const std::vector<std::pair<const char*, Queued>> cases {
        { "a host thread's restore in the queue", Queued::aHostThreadsRestore },
        { "the user's load in the queue", Queued::theUsersLoad },
    };

    for (const auto& [what, older] : cases)
    {
        SCOPED_TRACE (what);
        FacePlugin p (FacePlugin::drawnKnobFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.playOnceInCallbacks();
        const auto base = p.state();
        std::thread host;

        {
            BusyRoad busy (p);
            host = here::queueTheOlderTask (p, older, base);

            taiv::test::restoreWithinTheScriptLock (p, FacePlugin::blockOf (FacePlugin::withKnobAt (base, 0.75)));
            EXPECT_NEAR (p.knobOnTheFace(), 0.75, FacePlugin::knobTolerance) << "the restore ran at once";
        }

        {
            const Watchdog watchdog ("the older task's end and the road's idle", 60);

            if (host.joinable())
                host.join();

            p.settle();
        }

        taiv::test::expectTheKnobHeldEverywhere (p, 0.75);
    }
}

namespace presetNames
{
using taiv::test::FacePlugin;

/** A state of the face with its "Knob" at that value, naming that user preset. */
juce::ValueTree namingAPreset (const juce::ValueTree& base, double knob, const juce::File& preset, const juce::File& folder)
{
    auto v = FacePlugin::withKnobAt (base, knob);
    v.setProperty ("UserPreset", UserPresetFiles::toStateReference (preset, folder), nullptr);
    return v;
}

struct Case
{
    const char* what;
    taiv::test::RestoreHeldBetweenItsSteps::Point& heldAt;
    bool theLoadIsTheNewer;
};
/** Each case under its own trace: the drawn knob's face played once in its
    callbacks, its user presets in a folder of its own, given to the test.
    A fatal failure ends them all, as it would a test. */
template <typename Cases, typename Test>
void forEachCaseInAPresetFolder (const Cases& cases, Test&& test)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FacePlugin p (FacePlugin::drawnKnobFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.playOnceInCallbacks();
        const taiv::test::PrivateTempFolder folder;
        p.plugin->setUserPresetFolder (folder.get());
        test (c, p, folder);

        if (::testing::Test::HasFatalFailure())
            return;
    }
}
} // namespace presetNames

// A restore and a user preset's load the road meets in one order (a key
// switch's load overtaken, before it read its file, by a restore within a hold
// of the script lock; a user's load asked while an older host restore runs):
// the preset named at the end is that of the one asked last, whose values
// hold, on the handler and in the save, never the other's beside its values.
TEST (HostRestore, ThePresetNamedIsThatOfTheRestoreOrLoadAskedLast)
{
    namespace here = presetNames;
    using Hold = taiv::test::RestoreHeldBetweenItsSteps;

    const std::vector<here::Case> cases {
        { "a key switch's load overtaken by a restore within the script lock before its file's read", UPH::beforeAnAudioThreadLoadRuns,
          false },
        { "the user's load asked while an older host thread's restore runs", UPH::afterModuleStatesRestored, true },
    };

    presetNames::forEachCaseInAPresetFolder (cases, [] (const auto& c, FacePlugin& p, const taiv::test::PrivateTempFolder& folder)
    {
        const auto base = p.state();
        const auto restoredPreset = folder.getChildFile ("Restored.preset");
        const auto restored = here::namingAPreset (base, 0.75, restoredPreset, folder.get());
        const auto loadedPreset = folder.getChildFile ("Switch30.preset");
        std::thread host;

        {
            const Hold held (c.heldAt);

            if (c.theLoadIsTheNewer)
            {
                host = std::thread ([&p, restored] { p.restore (restored); });
                held.waitUntilHeld ("the host thread's restore between its steps");
                ASSERT_TRUE (loadedPreset.replaceWithText (UserPresetFiles::toFileText (p.presetWithKnob (0.3))));
                EXPECT_TRUE (p.plugin->getUserPresetHandler().loadUserPreset (loadedPreset));
            }
            else
            {
                newerRestoreWithinTheLock::askForTheLoad (p, newerRestoreWithinTheLock::Load::keySwitchInANoteCallback, folder, 0.3);
                held.waitUntilHeld ("the key switch's load before its file's read");
                taiv::test::restoreWithinTheScriptLock (p, FacePlugin::blockOf (restored));
            }

            held.letGo();

            const Watchdog watchdog ("the older one's end and the road's idle", 60);

            if (host.joinable())
                host.join();

            p.settle();
        }

        const auto knob = c.theLoadIsTheNewer ? 0.3 : 0.75;
        const auto named = c.theLoadIsTheNewer ? loadedPreset : restoredPreset;
        taiv::test::expectTheKnobHeldEverywhere (p, knob);
        EXPECT_EQ (p.plugin->getUserPresetHandler().getCurrentlyLoadedFile().getFileName(), named.getFileName()) << "the preset named";
        EXPECT_EQ (p.state().getProperty ("UserPreset").toString(), named.getFileName()) << "the preset the save names";
    });
}

namespace queuedAfterANewerLoad
{
using taiv::test::FacePlugin;

// Set while the first task that sets control values on its way is held
// before the road's queue; the number of such tasks queued since.
std::atomic<bool> holding { false };
std::atomic<int> queuedSince { 0 };

/** The first task on its way waits, before the queue takes it, until one
    asked after it is queued: the road's queue holds the newer one first, as
    when a busy machine holds the older one's thread there. */
void holdTheFirstUntilANewerOneIsQueued (bool queued)
{
    if (queued)
    {
        ++queuedSince;
        return;
    }

    if (bool first = false; ! holding.compare_exchange_strong (first, true))
        return;

    while (queuedSince.load() == 0)
        std::this_thread::yield();
}

/** The older task, asked on a thread of its own. */
enum class Older { aHostThreadsRestore, aLoadOnAThreadOfItsOwn };

struct Case
{
    const char* what;
    Older older;
};
} // namespace queuedAfterANewerLoad

// A task asked before the user's load of a preset file and held on its
// thread before the road's queue takes it (a host's restore, a preset's load
// on a thread of its own) runs after the load: the load asked last holds on
// the face, for the host, in the script's last callback and in the save, and
// its preset is the one named; the restore's program and tempo, which the
// load does not set, hold as they would had it run first.
TEST (HostRestore, ATaskQueuedAfterANewerLoadLeavesTheLoadWhole)
{
    namespace here = queuedAfterANewerLoad;

    const std::vector<here::Case> cases {
        { "a host thread's restore", here::Older::aHostThreadsRestore },
        { "a preset's load on a thread of its own", here::Older::aLoadOnAThreadOfItsOwn },
    };

    presetNames::forEachCaseInAPresetFolder (cases, [] (const auto& c, FacePlugin& p, const taiv::test::PrivateTempFolder& folder)
    {
        auto restored = presetNames::namingAPreset (p.state(), 0.75, folder.getChildFile ("Restored.preset"), folder.get());
        restored.setProperty ("Program", 2, nullptr);
        restored.setProperty ("HostTempo", 140.0, nullptr);
        const auto olderPreset = p.presetWithKnob (0.75);
        const auto loadedPreset = folder.getChildFile ("Switch30.preset");
        ASSERT_TRUE (loadedPreset.replaceWithText (UserPresetFiles::toFileText (p.presetWithKnob (0.3))));

        here::holding.store (false);
        here::queuedSince.store (0);
        JavascriptThreadPool::whileAControlValueTaskIsQueued.store (&here::holdTheFirstUntilANewerOneIsQueued);

        std::thread older ([&p, &c, restored, olderPreset]
        {
            if (c.older == here::Older::aHostThreadsRestore)
                p.restore (restored);
            else
                p.plugin->getUserPresetHandler().loadUserPreset (olderPreset, false);
        });

        {
            const Watchdog watchdog ("the older task held before the road's queue", 60);

            while (! here::holding.load())
                std::this_thread::yield();
        }

        EXPECT_TRUE (p.plugin->getUserPresetHandler().loadUserPreset (loadedPreset));

        {
            const Watchdog watchdog ("the older task's end and the road's idle", 60);
            older.join();
            JavascriptThreadPool::whileAControlValueTaskIsQueued.store (nullptr);
            p.settle();
        }

        taiv::test::expectTheKnobHeldEverywhere (p, 0.3);
        const auto save = p.state();
        EXPECT_EQ (p.plugin->getUserPresetHandler().getCurrentlyLoadedFile().getFileName(), loadedPreset.getFileName()) << "the preset named";
        EXPECT_EQ (save.getProperty ("UserPreset").toString(), loadedPreset.getFileName()) << "the preset the save names";

        if (c.older == here::Older::aHostThreadsRestore)
        {
            EXPECT_EQ ((int) save.getProperty ("Program"), 2) << "the program";
            EXPECT_EQ ((double) save.getProperty ("HostTempo"), 140.0) << "the tempo";
        }
    });
}

namespace presetNamedByTheUser
{
using taiv::test::FacePlugin;

/** The user's roads that name the current preset without a restore's stamp. */
enum class Names { saveAs, undoableLoad, undoableLoadFromTheBrowser };

/** Names a preset as the user does; returns the file named and the knob it holds. */
std::pair<juce::File, double> nameAsTheUser (FacePlugin& p, Names how, const taiv::test::PrivateTempFolder& folder)
{
    auto& handler = p.plugin->getUserPresetHandler();

    if (how == Names::saveAs)
    {
        EXPECT_TRUE (handler.savePreset ("Mine").wasOk());
        handler.runPendingSavesNow();
        return { folder.getChildFile ("Mine.preset"), -1.0 };
    }

    const auto file = folder.getChildFile ("Chosen.preset");
    EXPECT_TRUE (file.replaceWithText (UserPresetFiles::toFileText (p.presetWithKnob (0.3))));
    handler.setUseUndoForPresetLoading (true);
    EXPECT_TRUE (how == Names::undoableLoad ? handler.loadUserPreset (file) : handler.loadUserPresetFromBrowser (file));
    return { file, 0.3 };
}
} // namespace presetNamedByTheUser

// The user names a preset (a save under a new name, a load of a file that
// the undo manager performs) after a host's restore that named its own, or
// while an older one waits between its steps: asked last, the user's preset
// is the one named, on the handler and in the save, and a load's values hold.
TEST (HostRestore, ThePresetTheUserNamesAfterAHostsRestoreIsNamed)
{
    namespace here = presetNamedByTheUser;
    using here::Names;

    const std::vector<std::pair<const char*, Names>> roads {
        { "a save under a new name", Names::saveAs },
        { "an undoable load of a file", Names::undoableLoad },
        { "an undoable load from the browser", Names::undoableLoadFromTheBrowser },
    };

    for (const auto theRestoreWaits : { false, true })
    {
        for (const auto& [what, how] : roads)
        {
            SCOPED_TRACE (juce::String (what) + (theRestoreWaits ? ", while an older restore waits between its steps" : ", after a restore"));
            FacePlugin p (FacePlugin::drawnKnobFace());
            ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
            ASSERT_NE (p.plugin->getControlUndoManager(), nullptr);
            p.playOnceInCallbacks();
            const taiv::test::PrivateTempFolder folder;
            p.plugin->setUserPresetFolder (folder.get());
            const auto restored = presetNames::namingAPreset (p.state(), 0.75, folder.getChildFile ("Restored.preset"), folder.get());
            std::pair<juce::File, double> named;
            std::thread host;

            {
                const taiv::test::RestoreHeldBetweenItsSteps held;

                if (theRestoreWaits)
                {
                    host = std::thread ([&p, restored] { p.restore (restored); });
                    held.waitUntilHeld ("the host thread's restore between its steps");
                }
                else
                {
                    held.letGo();
                    const Watchdog watchdog ("the host's restore", 60);
                    std::thread ([&p, restored] { p.restore (restored); }).join();
                    p.settle();
                    ASSERT_EQ (p.plugin->getUserPresetHandler().getCurrentlyLoadedFile().getFileName(), "Restored.preset");
                }

                named = here::nameAsTheUser (p, how, folder);
                held.letGo();

                const Watchdog watchdog ("the restore's end and the road's idle", 60);

                if (host.joinable())
                    host.join();

                p.settle();
            }

            EXPECT_EQ (p.plugin->getUserPresetHandler().getCurrentlyLoadedFile().getFileName(), named.first.getFileName()) << "the preset named";
            EXPECT_EQ (p.state().getProperty ("UserPreset").toString(), named.first.getFileName()) << "the preset the save names";
            taiv::test::expectTheKnobHeldEverywhere (p, named.second >= 0.0 ? named.second : 0.75);
        }
    }
}

namespace presetNamedByTheUser
{
/** A custom data model's listener: gives what it is told to as the preset's
    data, and once armed, the first time it is asked, a host's restore runs
    there, within the script lock the collection holds, as it would beside
    the user's load between the preset named and the load posted. */
struct RestoreAsTheLoadCollects : public UPH::Listener
{
    RestoreAsTheLoadCollects (FacePlugin& p, juce::MemoryBlock restoring) : plugin (p), block (std::move (restoring)) {}

    void onUserPresetApplied (const juce::File&) override {}
    void onUserPresetListChanged() override {}

    juce::var collectCustomPresetData (const juce::String&) override
    {
        if (armed.exchange (false))
            plugin.plugin->setStateInformation (block.getData(), (int) block.getSize());

        auto* data = new juce::DynamicObject();
        data->setProperty ("which", collected);
        return juce::var (data);
    }

    void restoreCustomPresetData (const juce::var& data) override
    {
        const std::lock_guard<std::mutex> sl (lock);
        appliedLast = data.getProperty ("which", "").toString();
    }

    juce::String applied() const
    {
        const std::lock_guard<std::mutex> sl (lock);
        return appliedLast;
    }

    FacePlugin& plugin;
    const juce::MemoryBlock block;
    juce::String collected { "before" };
    std::atomic<bool> armed { false };
    mutable std::mutex lock;
    juce::String appliedLast;
};
} // namespace presetNamedByTheUser

// The user loads a file, the load undoable (with the custom data model), and
// a host's restore naming its own preset runs at once as the undo manager's
// action is made, between the preset named and the load posted to the road,
// so the load runs after it: the preset named is the loaded one, whose data
// the load gave the script last, never the restore's beside the load's data.
TEST (HostRestore, AnUndoableLoadAfterARestoreNamesItsFileAtItsPlace)
{
    namespace here = presetNamedByTheUser;

    FacePlugin p (FacePlugin::drawnKnobFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    p.playOnceInCallbacks();
    const taiv::test::PrivateTempFolder folder;
    p.plugin->setUserPresetFolder (folder.get());
    auto& handler = p.plugin->getUserPresetHandler();
    const auto restored = presetNames::namingAPreset (p.state(), 0.75, folder.getChildFile ("Restored.preset"), folder.get());
    here::RestoreAsTheLoadCollects listener (p, FacePlugin::blockOf (restored));
    handler.addListener (&listener);
    handler.setUseCustomDataModel (true);
    handler.setUseUndoForPresetLoading (true);

    listener.collected = "chosen";
    const auto chosen = folder.getChildFile ("Chosen.preset");
    ASSERT_TRUE (chosen.replaceWithText (UserPresetFiles::toFileText (p.presetWithKnob (0.3))));
    listener.collected = "before";
    listener.armed.store (true);

    {
        const Watchdog watchdog ("the load, the restore and the road's idle", 60);
        EXPECT_TRUE (handler.loadUserPreset (chosen));
        p.settle();
    }

    EXPECT_FALSE (listener.armed.load()) << "the restore ran as the undo manager's action was made";
    EXPECT_EQ (listener.applied(), "chosen") << "the data the script was given last";
    EXPECT_EQ (handler.getCurrentlyLoadedFile().getFileName(), chosen.getFileName()) << "the preset named";
    EXPECT_EQ (p.state().getProperty ("UserPreset").toString(), chosen.getFileName()) << "the preset the save names";
    handler.removeListener (&listener);
}

namespace presetNamesInTheRoadsOrder
{
using taiv::test::FacePlugin;

/** Who names a preset while the road is busy: each waits for it. */
enum class Asker { usersLoadFromTheBrowser, restoreInAnAudioCallback, keySwitchInANoteCallback };

struct Ask
{
    Asker who;
    double knob;
};

/** The preset each asks for names its knob's value: "Asked30" for 0.3. */
juce::File presetOf (const taiv::test::PrivateTempFolder& folder, double knob)
{
    return folder.getChildFile ("Asked" + juce::String (juce::roundToInt (knob * 100)) + ".preset");
}

void ask (FacePlugin& p, const juce::ValueTree& base, const taiv::test::PrivateTempFolder& folder, const Ask& a)
{
    const auto file = presetOf (folder, a.knob);

    switch (a.who)
    {
        case Asker::usersLoadFromTheBrowser:
            ASSERT_TRUE (file.replaceWithText (UserPresetFiles::toFileText (p.presetWithKnob (a.knob))));
            EXPECT_TRUE (p.plugin->getUserPresetHandler().loadUserPresetFromBrowser (file));
            break;
        case Asker::restoreInAnAudioCallback:
        {
            const auto block = FacePlugin::blockOf (presetNames::namingAPreset (base, a.knob, file, folder.get()));
            p.onAudioThread ([&]
            {
                const ScopedHostAudioCallback inCallback;
                p.plugin->setStateInformation (block.getData(), (int) block.getSize());
            });
            break;
        }
        case Asker::keySwitchInANoteCallback:
        {
            const auto preset = p.presetWithKnob (a.knob);
            ASSERT_TRUE (file.replaceWithText (UserPresetFiles::toFileText (preset)));
            p.onAudioThread ([&] { p.plugin->getUserPresetHandler().loadUserPreset (file); });
            break;
        }
    }
}
} // namespace presetNamesInTheRoadsOrder

// Two that name a preset (the user's load from the browser, a restore inside
// an audio callback, a key switch's load of a file) are asked while the road
// is busy and run in turn: the one asked last names its preset, whose values
// hold, whether the other named its own as it was asked or as it ran.
TEST (HostRestore, ThePresetNamedAfterTwoWaitingForTheRoadIsThatOfTheOneAskedLast)
{
    namespace here = presetNamesInTheRoadsOrder;
    using here::Asker;

    const std::vector<std::pair<const char*, std::vector<here::Ask>>> cases {
        { "the user's load, then a restore inside an audio callback",
          { { Asker::usersLoadFromTheBrowser, 0.3 }, { Asker::restoreInAnAudioCallback, 0.75 } } },
        { "a restore inside an audio callback, then the user's load",
          { { Asker::restoreInAnAudioCallback, 0.75 }, { Asker::usersLoadFromTheBrowser, 0.3 } } },
        { "a key switch, then the user's load", { { Asker::keySwitchInANoteCallback, 0.5 }, { Asker::usersLoadFromTheBrowser, 0.3 } } },
        { "the user's load, then a key switch", { { Asker::usersLoadFromTheBrowser, 0.3 }, { Asker::keySwitchInANoteCallback, 0.5 } } },
        { "a key switch, then a restore inside an audio callback",
          { { Asker::keySwitchInANoteCallback, 0.5 }, { Asker::restoreInAnAudioCallback, 0.75 } } },
    };

    for (const auto& [what, asks] : cases)
    {
        SCOPED_TRACE (what);
        FacePlugin p (FacePlugin::drawnKnobFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.playOnceInCallbacks();
        const taiv::test::PrivateTempFolder folder;
        p.plugin->setUserPresetFolder (folder.get());
        const auto base = p.state();

        {
            BusyRoad busy (p);

            for (const auto& a : asks)
                here::ask (p, base, folder, a);
        }

        {
            const Watchdog watchdog ("both and the road's idle", 60);
            p.settle();
        }

        const auto& last = asks.back();
        const auto named = here::presetOf (folder, last.knob).getFileName();
        taiv::test::expectTheKnobHeldEverywhere (p, last.knob);
        EXPECT_EQ (p.plugin->getUserPresetHandler().getCurrentlyLoadedFile().getFileName(), named) << "the preset named";
        EXPECT_EQ (p.state().getProperty ("UserPreset").toString(), named) << "the preset the save names";
    }
}

// A host's move, asked while an older task that sets control values (the
// user's load, a host thread's restore, a key switch's load) waits between
// its steps, is kept for that task; a restore within a hold of the script
// lock asked after the move then runs to its end. The move comes before the
// restore, not at the older task's end over it: the restore holds for the
// face, the host, the script and the save.
TEST (HostRestore, AMoveKeptForAnOlderTaskNeverEndsOverANewerRestore)
{
    namespace here = newerRestoreWithinTheLock;
    enum class Older { usersLoad, hostThreadsRestore, keySwitch };

    const std::vector<std::pair<const char*, Older>> cases {
        { "the user's load posted to the road", Older::usersLoad },
        { "a host thread's restore", Older::hostThreadsRestore },
        { "a key switch in a note's callback", Older::keySwitch },
    };

    for (const auto& [what, older] : cases)
    {
        SCOPED_TRACE (what);
        FacePlugin p (FacePlugin::drawnKnobFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.playOnceInCallbacks();
        const auto base = p.state();
        const taiv::test::PrivateTempFolder folder;
        std::thread host;

        {
            const taiv::test::RestoreHeldBetweenItsSteps held;

            if (older == Older::hostThreadsRestore)
                host = std::thread ([&p, state = FacePlugin::withKnobAt (base, 0.3)] { p.restore (state); });
            else
                here::askForTheLoad (p, older == Older::usersLoad ? here::Load::usersLoadPostedToTheRoad : here::Load::keySwitchInANoteCallback,
                                     folder, 0.3);

            held.waitUntilHeld ("the older task between its modules' states and its interface values");
            std::thread ([&p] { taiv::test::scriptedParameterNamed (p, "Knob").setValue (0.41f); }).join();
            taiv::test::restoreWithinTheScriptLock (p, FacePlugin::blockOf (FacePlugin::withKnobAt (base, 0.75)));
            held.letGo();

            const Watchdog watchdog ("the older task's end and the road's idle", 60);

            if (host.joinable())
                host.join();

            p.settle();
        }

        taiv::test::expectTheKnobHeldEverywhere (p, 0.75);
    }
}

// A user preset's load the road runs (a key switch's, the user's) gives way
// between its steps to a restore within a hold of the script lock asked
// after it: as it ends, it tells the host nothing of the values the restore
// set, the host's own, as if they were the plug-in's edits.
TEST (HostRestore, AnOlderLoadThatGaveWayTellsTheHostNothingOfTheNewerRestore)
{
    namespace here = newerRestoreWithinTheLock;

    for (const auto& c : here::bothLoads())
    {
        SCOPED_TRACE (c.what);
        FacePlugin p (FacePlugin::drawnKnobFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        const auto heard = here::heardOfTheKnobOnceAnOvertakenLoadEnded (p, c.load, [] {});

        EXPECT_TRUE (heard.isEmpty()) << "the host heard of its own restore as the plug-in's edits: " << heard;
        taiv::test::expectTheKnobHeldEverywhere (p, 0.75);
    }
}

// A user preset's load the road runs waits between its steps; a restore
// within a hold of the script lock overtakes it, and then the host moves the
// knob, kept for the load, which sets it as it ends. The move, asked last,
// holds for the face, the host, the script and the save, and the host hears
// nothing of the knob: neither the restore's value nor its own move back.
TEST (HostRestore, AMoveAskedAfterANewerRestoreEndsTheOlderLoadUntoldToTheHost)
{
    namespace here = newerRestoreWithinTheLock;

    for (const auto& c : here::bothLoads())
    {
        SCOPED_TRACE (c.what);
        FacePlugin p (FacePlugin::drawnKnobFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        auto& knob = taiv::test::scriptedParameterNamed (p, "Knob");
        const auto heard = here::heardOfTheKnobOnceAnOvertakenLoadEnded (p, c.load, [&knob]
        {
            std::thread ([&knob] { knob.setValue (0.41f); }).join();
        });

        EXPECT_TRUE (heard.isEmpty()) << "the host heard of the restore or of its own move as the plug-in's edits: " << heard;
        taiv::test::expectTheKnobHeldEverywhere (p, 0.41);
    }
}

// A host that makes every call on one thread (a validator, the headless
// host): it renders, asks for a compile, restores and saves there, then
// renders again. The restore waits behind the compile, whose wait for the
// voices gets no block from the waiting host; the restore's control callback
// runs, and the save has what was restored.
TEST (HostRestore, AHostThatMakesEveryCallOnOneThreadRestoresBehindACompile)
{
    FacePlugin p (FacePlugin::knobPackFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    const auto restored = FacePlugin::withKnobAt (p.state(), 0.75);
    juce::ValueTree saved;
    double restoreMs = 0.0;
    int blocksAfter = 0;

    std::thread host ([&]
    {
        p.render (16);
        p.script().compileScript();

        const auto start = juce::Time::getMillisecondCounterHiRes();
        p.restore (restored);
        restoreMs = juce::Time::getMillisecondCounterHiRes() - start;

        saved = p.state();
        p.render (16);
        blocksAfter = 16;
    });

    host.join();
    p.waitForTheScriptThread();
    ::testing::Test::RecordProperty ("restoreMs", juce::String (restoreMs, 1).toStdString());
    std::printf ("the restore behind a compile took %.1f ms\n", restoreMs);

    EXPECT_DOUBLE_EQ (FacePlugin::knobIn (saved), 0.75);
    EXPECT_DOUBLE_EQ ((double) p.global ("knob"), 0.75) << "the restore's control callback";
    EXPECT_EQ (blocksAfter, 16);
}

// A host that makes every call on one thread (a validator): it renders, a
// restore between blocks or inside an audio callback, now and then a compile
// or a parameter change, then a save, round after round. Nothing waits for
// a block that never comes, and every save holds what was restored before it.
TEST (HostRestore, AHostOnOneThreadRestoresRendersAndSavesInTurn)
{
    FacePlugin p (FacePlugin::drawnKnobFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    ASSERT_FALSE (p.plugin->getParameters().isEmpty());
    auto* parameter = p.plugin->getParameters().getFirst();
    const auto base = p.state();

    std::vector<std::string> wrong;
    int rounds = 0;

    {
        const Watchdog watchdog ("a host making every call on one thread", 120);

        std::thread host ([&]
        {
            for (int round = 0; round < 24; ++round)
            {
                p.renderInCallbacks (4);
                const auto value = (round + 1) / 100.0;
                const auto block = FacePlugin::blockOf (FacePlugin::withKnobAt (base, value));
                const auto insideCallback = round % 2 == 1;

                if (round % 3 == 2)
                    p.script().compileScript();

                if (round % 4 == 3)
                    parameter->setValue (0.9f);

                if (insideCallback)
                {
                    const ScopedHostAudioCallback inCallback;
                    p.plugin->setStateInformation (block.getData(), (int) block.getSize());
                }
                else
                {
                    p.plugin->setStateInformation (block.getData(), (int) block.getSize());
                }

                const auto saved = p.state();

                if (std::abs (FacePlugin::knobIn (saved) - value) > FacePlugin::knobTolerance)
                    wrong.push_back ("round " + std::to_string (round) + (insideCallback ? " (inside the callback)" : " (between blocks)")
                                     + ": saved " + std::to_string (FacePlugin::knobIn (saved)) + " after restoring " + std::to_string (value));

                p.renderInCallbacks (4);
                ++rounds;
            }
        });

        host.join();
    }

    EXPECT_EQ (rounds, 24);

    for (const auto& w : wrong)
        ADD_FAILURE() << w;

    p.settle();
    EXPECT_NEAR (p.knobOnTheFace(), 0.24, FacePlugin::knobTolerance);
}

// A host's thread waits for its restore on the road while the engine shuts
// its worker threads down: the wait ends.
TEST (HostRestore, AHostWaitingForItsRestoreGoesOnWhenTheRoadStops)
{
    auto p = std::make_shared<FacePlugin> (FacePlugin::knobPackFace());
    ASSERT_TRUE (p->script().getLastResult().wasOk());
    const auto saved = p->state();
    auto& pool = p->plugin->getJavascriptThreadPool();

    // The road is busy when the host asks.
    auto busy = std::make_shared<std::promise<void>>();
    auto busyEnds = busy->get_future().share();
    pool.postToRoad ([busyEnds] { busyEnds.wait(); }, false);

    auto returned = std::make_shared<std::atomic<bool>> (false);
    auto threads = std::make_unique<ThreadsThatMayHang>();
    threads->start ([p, saved, returned]
    {
        p->restore (saved);
        returned->store (true);
    });

    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    std::thread stopper ([p] { p->plugin->shutdownWorkerThreads(); });

    // The stop has begun once the road is told to end; its busy task then ends.
    {
        const Watchdog watchdog ("the road told to end", 60);

        while (! pool.threadShouldExit())
            std::this_thread::yield();
    }

    busy->set_value();
    stopper.join();

    const auto allReturned = threads->allReturnWithin (ThreadsThatMayHang::patienceMs);
    EXPECT_TRUE (allReturned) << "the host's thread still waits for a restore the stopped road never runs";

    // What a hung thread holds stays its own.
    if (! allReturned)
        threads.release();
}

// A host's thread that restores again and again while the engine stops its
// worker threads: each restore asked around the stop either runs or is
// dropped, and the host's thread goes on.
TEST (HostRestore, RestoresAskedWhileTheRoadStopsAllReturn)
{
    for (int round = 0; round < 8; ++round)
    {
        auto p = std::make_shared<FacePlugin> (FacePlugin::knobPackFace());
        ASSERT_TRUE (p->script().getLastResult().wasOk());
        const auto saved = p->state();
        auto stopped = std::make_shared<std::atomic<bool>> (false);
        auto restores = std::make_shared<std::atomic<int>> (0);
        auto threads = std::make_unique<ThreadsThatMayHang>();

        threads->start ([p, saved, stopped, restores]
        {
            while (! stopped->load())
            {
                p->restore (saved);
                ++*restores;
            }
        });

        // The stop comes after more restores each round.
        {
            const Watchdog watchdog ("the host thread's restores before the stop", 60);

            while (restores->load() < 1 + 2 * round)
                std::this_thread::yield();
        }

        p->plugin->shutdownWorkerThreads();
        stopped->store (true);

        const auto allReturned = threads->allReturnWithin (ThreadsThatMayHang::patienceMs);
        EXPECT_TRUE (allReturned) << "round " << round << ": the host's thread waits for a restore the stopped road never runs";

        if (! allReturned)
        {
            threads.release();
            return;
        }
    }
}

// Two of a host's threads restore once the engine began to stop its worker
// threads (the road still finishes its task): neither restore runs, so none
// runs beside the other, and both threads go on.
TEST (HostRestore, RestoresAskedOnceTheRoadStopsRunNowhere)
{
    auto p = std::make_shared<FacePlugin> (FacePlugin::knobPackFace());
    ASSERT_TRUE (p->script().getLastResult().wasOk());
    const auto saved = p->state();
    auto& pool = p->plugin->getJavascriptThreadPool();

    struct Probe : public UPH::Listener
    {
        void onUserPresetApplied (const juce::File&) override {}
        void onUserPresetListChanged() override {}

        juce::ValueTree filterPresetBeforeLoad (const juce::ValueTree& v, const juce::File&) override
        {
            ++restores;
            mostAtOnce.store (juce::jmax (mostAtOnce.load(), ++running));
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            --running;
            return v;
        }

        std::atomic<int> restores { 0 }, running { 0 }, mostAtOnce { 0 };
    };

    auto probe = std::make_shared<Probe>();
    p->plugin->getUserPresetHandler().addListener (probe.get());

    auto busy = std::make_shared<std::promise<void>>();
    auto busyEnds = busy->get_future().share();
    pool.postToRoad ([busyEnds] { busyEnds.wait(); }, false);

    std::thread stopper ([p] { p->plugin->shutdownWorkerThreads(); });

    while (! pool.threadShouldExit())
        std::this_thread::yield();

    auto threads = std::make_unique<ThreadsThatMayHang>();

    for (int i = 0; i < 2; ++i)
        threads->start ([p, saved] { p->restore (saved); });

    const auto allReturned = threads->allReturnWithin (ThreadsThatMayHang::patienceMs);
    busy->set_value();
    stopper.join();

    if (! allReturned)
    {
        threads.release();
        FAIL() << "a host's thread waits for a restore the stopping road never runs";
    }

    EXPECT_EQ (probe->restores.load(), 0) << "restores ran on the hosts' threads while the road stopped";
    EXPECT_LE (probe->mostAtOnce.load(), 1) << "two restores ran beside each other";
    p->plugin->getUserPresetHandler().removeListener (probe.get());
}

namespace queuedAsTheRoadStops
{
// 0 until the restore comes to the queue, 1 while held there, 2 once let go.
std::atomic<int> queueing { 0 };

void holdBeforeTheQueue (bool queued)
{
    auto expected = 0;

    if (queued || ! queueing.compare_exchange_strong (expected, 1))
        return;

    while (queueing.load() != 2)
        std::this_thread::yield();
}
} // namespace queuedAsTheRoadStops

// A host's restore looked for a stop before the engine stopped its worker
// threads and reaches the road's queue only once the stop emptied it: the
// host's thread goes on, the restore unrun.
TEST (HostRestore, ARestoreQueuedOnceTheStopEmptiedTheQueuesGoesOn)
{
    using namespace queuedAsTheRoadStops;
    auto p = std::make_shared<FacePlugin> (FacePlugin::knobPackFace());
    ASSERT_TRUE (p->script().getLastResult().wasOk());
    const auto saved = p->state();

    queueing.store (0);
    JavascriptThreadPool::whileAControlValueTaskIsQueued.store (&holdBeforeTheQueue);

    auto threads = std::make_unique<ThreadsThatMayHang>();
    threads->start ([p, saved] { p->restore (saved); });

    {
        const Watchdog watchdog ("the restore held before the road's queue", 60);

        while (queueing.load() != 1)
            std::this_thread::yield();
    }

    p->plugin->shutdownWorkerThreads();
    queueing.store (2);

    const auto allReturned = threads->allReturnWithin (ThreadsThatMayHang::patienceMs);
    JavascriptThreadPool::whileAControlValueTaskIsQueued.store (nullptr);

    if (! allReturned)
    {
        threads.release();
        FAIL() << "the host's thread waits for a restore queued after the stop emptied the road";
    }
}

namespace lookedAsTheRoadEnded
{
// 0 until the restore looks for the road's thread, 1 while held there, 2 once let go.
std::atomic<int> looking { 0 };

void holdAtTheLook()
{
    auto expected = 0;

    if (! looking.compare_exchange_strong (expected, 1))
        return;

    while (looking.load() != 2)
        std::this_thread::yield();
}

/** Counts the restores that reach the preset's filter, where every restore of a state passes. */
struct RestoreCount : public UPH::Listener
{
    void onUserPresetApplied (const juce::File&) override {}
    void onUserPresetListChanged() override {}

    juce::ValueTree filterPresetBeforeLoad (const juce::ValueTree& v, const juce::File&) override
    {
        ++restores;
        return v;
    }

    std::atomic<int> restores { 0 };
};
} // namespace lookedAsTheRoadEnded

// A host's restore found no stop begun, and the engine's stop ran to its end
// (the road's thread gone) before the restore looked whether that thread
// runs: it runs nowhere, as one asked after the stop, instead of at once on
// the host's thread, as where the thread was never started; the log says so.
TEST (HostRestore, ARestoreThatLookedBeforeTheRoadEndedRunsNowhere)
{
    using namespace lookedAsTheRoadEnded;
    auto p = std::make_shared<FacePlugin> (FacePlugin::knobPackFace());
    ASSERT_TRUE (p->script().getLastResult().wasOk());
    const auto saved = p->state();
    auto count = std::make_shared<RestoreCount>();
    p->plugin->getUserPresetHandler().addListener (count.get());

    const CapturedLog log;
    looking.store (0);
    JavascriptThreadPool::asAWaitLooksForTheRoadsThread.store (&holdAtTheLook);

    auto threads = std::make_unique<ThreadsThatMayHang>();
    threads->start ([p, saved] { p->restore (saved); });

    {
        const Watchdog watchdog ("the restore held at its look for the road's thread", 60);

        while (looking.load() != 1)
            std::this_thread::yield();
    }

    p->plugin->shutdownWorkerThreads();
    EXPECT_FALSE (p->plugin->getJavascriptThreadPool().isThreadRunning());
    looking.store (2);

    const auto allReturned = threads->allReturnWithin (ThreadsThatMayHang::patienceMs);
    JavascriptThreadPool::asAWaitLooksForTheRoadsThread.store (nullptr);

    if (! allReturned)
    {
        threads.release();
        FAIL() << "the host's thread waits for a restore asked as the road ended";
    }

    EXPECT_EQ (count->restores.load(), 0) << "the restore ran on the host's thread after the road's stop";
    EXPECT_TRUE (log.anyContains ("not restored"));
    p->plugin->getUserPresetHandler().removeListener (count.get());
}

// A host restores from inside its audio callback just before the plug-in
// shuts its worker threads down (it goes away): the restore runs or the log
// says it was not restored, and nothing hangs, neither the shutdown nor a
// state request after it.
TEST (HostRestore, ARestoreLeftByAnAudioCallbackWhenTheRoadStopsRunsOrIsLogged)
{
    FacePlugin p (FacePlugin::drawnKnobFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    p.playOnceInCallbacks();
    const auto base = p.state();
    const auto block = FacePlugin::blockOf (FacePlugin::withKnobAt (base, 0.75));
    auto& pool = p.plugin->getJavascriptThreadPool();

    const CapturedLog log;
    const Watchdog watchdog ("a restore left by an audio callback at the shutdown", 60);

    {
        BusyRoad busy (p);

        p.onAudioThread ([&]
        {
            const ScopedHostAudioCallback inCallback;
            p.plugin->setStateInformation (block.getData(), (int) block.getSize());
        });

        std::thread stopper ([&] { p.plugin->shutdownWorkerThreads(); });

        while (! pool.threadShouldExit())
            std::this_thread::yield();

        busy.release();
        stopper.join();
    }

    juce::ValueTree saved;
    std::thread ([&] { saved = p.state(); }).join();

    const auto restored = p.knobOnTheFace() == 0.75;
    EXPECT_TRUE (restored || log.anyContains ("not restored"))
        << "the block asked before the stop was neither restored nor logged as dropped";

    if (restored)
    {
        EXPECT_NEAR (FacePlugin::knobIn (saved), 0.75, FacePlugin::knobTolerance);
    }
}
