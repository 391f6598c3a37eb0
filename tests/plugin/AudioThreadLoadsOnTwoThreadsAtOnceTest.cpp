// The road and a host's restore within a hold of the script lock each run
// loads an audio thread asked for (key switches), at once on their own
// thread; their runs overlap. Each thread's run is its own: the host's load
// runs there before its restore, and once both ended a load a script's
// callback asks on the road waits for the callback to return.
#include "controller/UserPresetHandler.h"
#include "core/threads/LockHelpers.h"
#include "plugin/UserPresetFiles.h"
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/RestoreHeldBetweenItsSteps.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace taiv::test::audioThreadLoadsOnTwoThreadsAtOnce
{
namespace
{
using UPH = MainController::UserPresetHandler;

/** The drawn knob's face (a note's key switch loads Globals.presetPath) with
    a knob "Loader", kept in no preset, whose callback loads the preset at
    Globals.loaderPath and notes the knob's value it sees right after. */
FacePlugin::Callbacks loaderFace()
{
    auto callbacks = FacePlugin::drawnKnobFace();
    callbacks.front().second << "const var Loader = Content.addKnob(\"Loader\", 0, 60);\n"
                                "Loader.setRange(0, 1, 1);\n"
                                "Loader.set(\"saveInPreset\", false);\n"
                                "inline function onLoader(c, v)\n{\n"
                                "    if (v < 1) return;\n"
                                "    Engine.loadUserPreset(Globals.loaderPath);\n"
                                "    Globals.knobAfterTheLoad = Knob.getValue();\n"
                                "    Globals.loads = Globals.loads + 1;\n}\n"
                                "Loader.setControlCallback(onLoader);\n"
                                "if (Globals.loads == undefined) Globals.loads = 0;\n";
    return callbacks;
}

// Each run of an audio thread's load waits as it begins until the test lets
// it go (bit n for the run that began n-th); the runs that ended.
std::atomic<int> arrived { 0 }, ended { 0 };
std::atomic<unsigned> letGo { 0 };

void holdEachRun()
{
    const auto bit = 1u << (unsigned) arrived++;

    while ((letGo.load() & bit) == 0)
        std::this_thread::yield();
}

void noteTheEnd()
{
    ++ended;
}

void untilItIs (const std::atomic<int>& counter, int value, const char* what)
{
    const Watchdog watchdog (what, 60);

    while (counter.load() < value)
    {
        pumpFor (1);
        std::this_thread::yield();
    }
}

/** A key switch in the note's callback on an audio thread, of the preset at that path. */
void keySwitchTo (FacePlugin& p, const juce::File& preset)
{
    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        auto* globals = p.plugin->getGlobalVariableObject();
        globals->setProperty ("presetPath", preset.getFullPathName());
        globals->setProperty ("notes", 15);
        globals->setProperty ("keySwitch", 1);
    }

    p.noteOnAudioThread (60);
}

/** Which of the two runs ends first. */
struct Case
{
    const char* what;
    bool theRoadsEndsFirst;
};
} // namespace

// The road runs a key switch's load (of a preset that is missing), held as
// it begins; a second key switch waits in the store, and a host's restore
// within a hold of the script lock runs it on its thread, held there too.
// Whichever run ends first, the host's load ran before its restore, which
// holds; and the loader's callback, dragged while the audio plays, runs on
// the road before its own load does.
TEST (AudioThreadLoadsOnTwoThreadsAtOnce, EachThreadsRunIsItsOwnWhenTheyOverlap)
{
    const std::vector<Case> cases {
        { "the road's run ends first", true },
        { "the host's run ends first", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FacePlugin p (loaderFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.showFace();
        p.playOnceInCallbacks();
        const PrivateTempFolder folder;
        p.plugin->setUserPresetFolder (folder.get());

        const auto switched = folder.getChildFile ("Switch30.preset");
        ASSERT_TRUE (switched.replaceWithText (UserPresetFiles::toFileText (p.presetWithKnob (0.3))));
        const auto loaded = folder.getChildFile ("Loaded50.preset");
        ASSERT_TRUE (loaded.replaceWithText (UserPresetFiles::toFileText (p.presetWithKnob (0.5))));
        p.plugin->getGlobalVariableObject()->setProperty ("loaderPath", loaded.getFullPathName());
        const auto restoredPreset = folder.getChildFile ("Restored.preset");
        auto restoredState = FacePlugin::withKnobAt (p.state(), 0.75);
        restoredState.setProperty ("UserPreset", UserPresetFiles::toStateReference (restoredPreset, folder.get()), nullptr);
        const auto restored = FacePlugin::blockOf (restoredState);

        arrived.store (0);
        letGo.store (0);
        ended.store (0);
        UPH::beforeAnAudioThreadLoadRuns.store (&holdEachRun);
        UPH::afterAnAudioThreadLoadRan.store (&noteTheEnd);

        {
            keySwitchTo (p, folder.getChildFile ("Missing.preset"));
            untilItIs (arrived, 1, "the road's run of the first key switch");

            keySwitchTo (p, switched);
            std::thread host ([&p, &restored]
            {
                const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
                p.plugin->setStateInformation (restored.getData(), (int) restored.getSize());
            });
            untilItIs (arrived, 2, "the host thread's run of the second key switch");

            const auto roads = 1u, hosts = 2u;
            letGo.store (c.theRoadsEndsFirst ? roads : hosts);
            untilItIs (ended, 1, "the end of the run let go first");
            letGo.store (roads | hosts);

            const Watchdog watchdog ("the host's restore and the road's idle", 60);
            host.join();
            p.settle();
        }

        UPH::beforeAnAudioThreadLoadRuns.store (nullptr);
        UPH::afterAnAudioThreadLoadRan.store (nullptr);
        EXPECT_EQ (ended.load(), 2) << "both runs ended";

        {
            SCOPED_TRACE ("the restore asked after the key switch it ran first");
            expectTheKnobHeldEverywhere (p, 0.75);
            EXPECT_EQ (p.plugin->getUserPresetHandler().getCurrentlyLoadedFile().getFileName(), restoredPreset.getFileName())
                << "the preset named";
            EXPECT_EQ (p.state().getProperty ("UserPreset").toString(), restoredPreset.getFileName()) << "the preset the save names";
        }

        {
            PlayingHost playing (p);
            p.faceComponent<juce::Slider> ("Loader").setValue (1.0, juce::sendNotificationSync);

            const Watchdog watchdog ("the loader's callback on the road while the audio plays", 120);

            while (global (p, "loads") < 1)
            {
                pumpMessages();
                std::this_thread::yield();
            }

            p.settle();
        }

        p.settle();
        EXPECT_NEAR ((double) scriptGlobal (p, "knobAfterTheLoad"), 0.75, FacePlugin::knobTolerance)
            << "the knob the callback saw after asking its load";
        SCOPED_TRACE ("the loader's load");
        expectTheKnobHeldEverywhere (p, 0.5);
    }
}
} // namespace taiv::test::audioThreadLoadsOnTwoThreadsAtOnce
