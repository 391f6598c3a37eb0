#include "controller/UserPresetHandler.h"
#include "core/notify/SafeChangeBroadcaster.h"
#include "core/threads/HostAudioCallback.h"
#include "core/threads/LockHelpers.h"
#include "core/threads/PooledUIUpdater.h"
#include "data/SliderPackData.h"
#include "scripting/api/ComplexDataScriptComponent.h"
#include "scripting/objects/TimerObject.h"
#include "plugin/UserPresetFiles.h"
#include "pools/Expansion.h"
#include "pools/ExpansionHandler.h"
#include "modules/ModulatorSynthChain.h"
// Before the face plug-in, whose helpers check with it.
#include <gtest/gtest.h>

#include "tests/plugin/FacePlugin.h"
#include "tests/support/PackageWriter.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/ScriptedDialogAnswerer.h"
#include "tests/support/ThreadsThatMayHang.h"

// Where the one road that changes the interface meets the hosts, the audio
// thread and the other threads that tell listeners.

using namespace taiv;

namespace
{
using taiv::test::FacePlugin;
using taiv::test::Loop;
using taiv::test::SlowRestoreSteps;
using taiv::test::ThreadsThatMayHang;
using JMP = JavascriptMidiProcessor;
using KSH = MainController::KillStateHandler;
using UPH = MainController::UserPresetHandler;

/** A face with a knob "Knob" whose control callback keeps the last value it
    was given in Globals.knob, and an expansion handler whose error function
    counts in Globals.errors. */
FacePlugin::Callbacks knobFace()
{
    return { { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                            "Globals.errors = 0;\n"
                            "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                            "inline function onKnob(c, v) { Globals.knob = v; }\n"
                            "Knob.setControlCallback(onKnob);\n"
                            "const var Steps = Content.addSliderPack(\"Steps\", 0, 100);\n"
                            "const var eh = Engine.createExpansionHandler();\n"
                            "eh.setErrorFunction(function(message, critical) { Globals.errors = Globals.errors + 1; });\n" },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" } };
}

/** The knob face with the knob a host parameter, the plug-in's first. */
FacePlugin::Callbacks parameterKnobFace()
{
    auto callbacks = knobFace();
    callbacks[0].second << "Knob.set(\"isPluginParameter\", true);\n";
    return callbacks;
}

/** n silent blocks on the calling thread, as a host renders them. */
void render (FacePlugin& p, int n)
{
    for (int i = 0; i < n; ++i)
    {
        juce::AudioBuffer<float> buffer (2, FacePlugin::blockSize);
        juce::MidiBuffer midi;
        buffer.clear();
        p.plugin->processBlock (buffer, midi);
    }
}

juce::var global (FacePlugin& p, const char* name)
{
    return p.plugin->getGlobalVariableObject()->getProperty (name);
}

juce::ValueTree withKnobAt (const juce::ValueTree& state, double value)
{
    auto v = state.createCopy();
    FacePlugin::faceValues (v).getChildWithProperty ("id", "Knob").setProperty ("value", value, nullptr);
    return v;
}

double knobIn (const juce::ValueTree& state)
{
    return (double) FacePlugin::faceValues (state).getChildWithProperty ("id", "Knob").getProperty ("value", -1.0);
}

/** Blocks on a thread of their own until told to stop; the audio runs once this returns. */
struct Audio
{
    explicit Audio (FacePlugin& p)
        : blocks ([&p]
        {
            render (p, 1);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        })
    {
        for (int i = 0; i < 5000 && ! p.plugin->getKillStateHandler().isAudioRunning(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    Loop blocks;
};

} // namespace

// A host's restore holds no ticket: the audio road leaves its blocks alone
// while it runs, and nothing fades the audio out or in around it.
TEST (RoadReview, AHostsRestoreNeverFadesTheAudio)
{
    FacePlugin p (knobFace());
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
        const Audio audio (p);
        ASSERT_TRUE (p.plugin->getKillStateHandler().isAudioRunning());

        for (int i = 0; i < 3; ++i)
            p.restore (saved);
    }

    p.plugin->getUserPresetHandler().removeListener (&probe);
    EXPECT_EQ (probe.restores.load(), 3);
    EXPECT_EQ (probe.mostTickets.load(), 0) << "tickets held while a host's restore ran: the audio faded out for it";
}

// A host that restores from inside its audio callback (a block, or the
// automation it applies there) and then saves: the save has what it restored.
TEST (RoadReview, ASaveRightAfterARestoreAskedInAnAudioCallbackSavesWhatItRestored)
{
    FacePlugin p (knobFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    const auto restored = withKnobAt (p.state(), 0.75);
    const SlowRestoreSteps slow (*p.plugin, 5);
    juce::ValueTree saved;

    std::thread host ([&]
    {
        {
            const ScopedHostAudioCallback inCallback;
            p.restore (restored);
        }

        saved = p.state();
    });

    host.join();
    p.waitForTheScriptThread();

    EXPECT_DOUBLE_EQ (knobIn (saved), 0.75) << "the save right after the restore";
    EXPECT_DOUBLE_EQ (knobIn (p.state()), 0.75) << "once the road ran it";
}

// A user preset's load asked on the audio thread (a MIDI callback's key
// switch), or a host's restore asked inside its audio callback: the audio
// thread hands it on to the road without a heap call.
TEST (RoadReview, APresetLoadOrARestoreAskedOnTheAudioThreadTakesNothingFromTheHeap)
{
    FacePlugin p (knobFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();

    const taiv::test::PrivateTempFolder folder;
    const auto file = folder.get().getChildFile ("Key.preset");
    ASSERT_TRUE (file.replaceWithText (UserPresetFiles::toFileText (UserPresetFiles::createPresetTree (*p.plugin, p.plugin->getRootContainer()))));
    const auto tree = UserPresetFiles::readPresetFile (file);
    ASSERT_TRUE (tree.isValid());

    auto& presets = p.plugin->getUserPresetHandler();
    juce::MemoryBlock block;
    p.plugin->getStateInformation (block);

    const std::vector<std::pair<const char*, std::function<void()>>> cases {
        { "a file", [&] { presets.loadUserPreset (file); } },
        { "a file from the browser", [&] { presets.loadUserPresetFromBrowser (file); } },
        { "a tree", [&] { presets.loadUserPreset (tree, false); } },
        { "a host's state", [&] { p.plugin->setStateInformation (block.getData(), (int) block.getSize()); } } };

    for (const auto& [what, load] : cases)
    {
        const auto heapCalls = p.onAudioThread (load);
        EXPECT_EQ (heapCalls, 0u) << what;
        p.waitForTheScriptThread();
    }
}

// More key switches on the audio thread than the store for the road holds
// before the road runs: none takes from the heap, the oldest give way, and
// the preset ends as the last one asked for.
TEST (RoadReview, KeySwitchesBeyondTheStoreEndWithTheLastPreset)
{
    FacePlugin p (knobFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    const auto preset = UserPresetFiles::createPresetTree (*p.plugin, p.plugin->getRootContainer());
    ASSERT_TRUE (preset.isValid());

    std::vector<juce::ValueTree> presets;

    for (int i = 0; i < 40; ++i)
    {
        auto v = preset.createCopy();

        for (auto content : v)
            content.getChildWithProperty ("id", "Knob").setProperty ("value", i / 100.0, nullptr);

        presets.push_back (v);
    }

    // The road is busy meanwhile: every load waits in the store.
    std::promise<void> busy;
    auto busyEnds = busy.get_future().share();
    p.plugin->getJavascriptThreadPool().postToRoad ([busyEnds] { busyEnds.wait(); }, false);

    const auto heapCalls = p.onAudioThread ([&]
    {
        for (auto& v : presets)
            p.plugin->getUserPresetHandler().loadUserPreset (v, false);
    });

    busy.set_value();
    p.waitForTheScriptThread();
    taiv::test::pumpMessages();

    EXPECT_EQ (heapCalls, 0u);
    EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), 0.39, 1.0e-6);
}

// A host's thread waits for its restore on the road while the engine shuts
// its worker threads down: the wait ends.
TEST (RoadReview, AHostWaitingForItsRestoreGoesOnWhenTheRoadStops)
{
    auto p = std::make_shared<FacePlugin> (knobFace());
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
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    busy->set_value();
    stopper.join();

    const auto allReturned = threads->allReturnWithin (ThreadsThatMayHang::patienceMs);
    EXPECT_TRUE (allReturned) << "the host's thread still waits for a restore the stopped road never runs";

    // What a hung thread holds stays its own.
    if (! allReturned)
        threads.release();
}

// Two of a host's threads restore at once (a session load beside an undo,
// say): both wait for the road, which runs one after the other, and the
// part each runs on its own thread shares nothing unguarded with the other.
TEST (RoadReview, TwoHostThreadsRestoreAtOnce)
{
    FacePlugin p (knobFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk());
    const auto first = withKnobAt (p.state(), 0.25);
    const auto second = withKnobAt (p.state(), 0.5);

    {
        const taiv::test::Watchdog watchdog ("two hosts' threads restoring at once", 60);
        Loop a ([&] { p.restore (first); });
        Loop b ([&] { p.restore (second); });
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
    }

    const auto knob = knobIn (p.state());
    EXPECT_TRUE (knob == 0.25 || knob == 0.5) << knob;
}

// A host's thread that restores again and again while the engine stops its
// worker threads: each restore asked around the stop either runs or is
// dropped, and the host's thread goes on.
TEST (RoadReview, RestoresAskedWhileTheRoadStopsAllReturn)
{
    for (int round = 0; round < 8; ++round)
    {
        auto p = std::make_shared<FacePlugin> (knobFace());
        ASSERT_TRUE (p->script().getLastResult().wasOk());
        const auto saved = p->state();
        auto stopped = std::make_shared<std::atomic<bool>> (false);
        auto threads = std::make_unique<ThreadsThatMayHang>();

        threads->start ([p, saved, stopped]
        {
            while (! stopped->load())
                p->restore (saved);
        });

        std::this_thread::sleep_for (std::chrono::milliseconds (20 + 7 * round));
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
TEST (RoadReview, RestoresAskedOnceTheRoadStopsRunNowhere)
{
    auto p = std::make_shared<FacePlugin> (knobFace());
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

// An install runs on the sample loading thread and tells the expansion
// handler's listeners there; a script's handler among them runs its error
// function (a high-priority callback) at once and so waits for the script
// lock. Meanwhile a compile (which drops the old handler) or a script's own
// install (which tells the same list) holds that lock.
TEST (RoadReview, AnInstallOnTheSampleLoadingThreadMeetsTheScriptLocksHolder)
{
    struct Installing
    {
        explicit Installing (FrontendProcessor& plugin)
        {
            auto& handler = plugin.getExpansionHandler();
            handler.setExpansionType<Expansion>();
            handler.setExpansionRootFolder (expansionRoot.get());
            package = taiv::test::PackageWriter::write (packages.get().getChildFile ("Pads.pz1"), taiv::test::PackageWriter::create ("Pads", 2));
            other = taiv::test::PackageWriter::write (packages.get().getChildFile ("Keys.pz1"), taiv::test::PackageWriter::create ("Keys", 2));
        }

        taiv::test::PrivateTempFolder expansionRoot, packages, samples;
        juce::File package, other;
    };

    // A compile builds a new handler, whose onInit counts from 0 again; the
    // callbacks queued for the old one go with the old script.
    struct Case
    {
        const char* what;
        std::function<void (FacePlugin&, Installing&)> underTheLock;
        bool errorFunctionHears;
    };

    const std::vector<Case> cases {
        { "a compile that drops the script's handler", [] (FacePlugin& p, Installing&) { p.script().compileScript(); }, false },
        { "a script's own install", [] (FacePlugin& p, Installing& i) { p.plugin->getExpansionHandler().installFromResourceFile (i.other, i.samples.get()); }, true } };

    for (const auto& [what, underTheLock, errorFunctionHears] : cases)
    {
        auto p = std::make_shared<FacePlugin> (knobFace());
        ASSERT_TRUE (p->script().getLastResult().wasOk()) << p->script().getLastResult().getErrorMessage();
        const auto answers = taiv::test::ScriptedDialogAnswerer::install (p->plugin->getDialogService());
        auto install = std::make_shared<Installing> (*p->plugin);

        auto held = std::make_shared<std::promise<void>>();
        auto heldNow = held->get_future().share();
        auto threads = std::make_unique<ThreadsThatMayHang>();
        auto action = underTheLock;

        threads->start ([p, install, held, action]
        {
            const LockHelpers::ScopedLockByType sl (p->plugin.get(), LockHelpers::Type::ScriptLock);
            held->set_value();

            // The install's first message is out by now, its callback waiting for this hold.
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            action (*p, *install);
        });

        threads->start ([p, install, heldNow]
        {
            p->plugin->getKillStateHandler().setSampleLoadingThread (juce::Thread::getCurrentThreadId());
            heldNow.wait();
            p->plugin->getExpansionHandler().installFromResourceFile (install->package, install->samples.get());
        });

        const auto allReturned = threads->allReturnWithin (ThreadsThatMayHang::patienceMs);
        EXPECT_TRUE (allReturned) << what << ": the holder of the script lock waits for the sample loading thread's "
                                              "call, which waits for the script lock";

        if (! allReturned)
        {
            // What the hung threads hold stays theirs.
            threads.release();
            continue;
        }

        p->waitForTheScriptThread();
        taiv::test::pumpMessages();
        if (errorFunctionHears)
        {
            EXPECT_GT ((int) global (*p, "errors"), 0) << what << ": the error function heard of the install";
        }
    }
}

// Control callbacks asked on the message thread while the road's task holds
// the script lock for a step and lets it go between steps (a restore, a
// preset's load): the first waits its short while and is queued, the next
// finds the lock free and runs at once. They run in the order the user made
// them: the script ends with the last value.
TEST (RoadReview, ControlCallbacksBesideARoadTasksStepsRunInTheirOrder)
{
    FacePlugin p (knobFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    auto* knob = p.content().getComponentWithName ("Knob");
    ASSERT_NE (knob, nullptr);
    ASSERT_FALSE (p.plugin->getKillStateHandler().isAudioRunning());

    std::atomic<bool> stepHeld { false }, stepEnded { false };
    std::promise<void> taskEnds;
    auto taskEnded = taskEnds.get_future();
    auto* mc = p.plugin.get();

    p.plugin->getJavascriptThreadPool().postToRoad ([&]
    {
        {
            const LockHelpers::ScopedScriptStep step (mc);
            stepHeld.store (true);
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }

        stepEnded.store (true);

        // The next steps (another component's value, say) come a while later.
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        taskEnds.set_value();
    }, false);

    while (! stepHeld.load())
        std::this_thread::yield();

    knob->setValue (1);
    p.script().controlCallback (knob, 1);

    while (! stepEnded.load())
        std::this_thread::yield();

    knob->setValue (2);
    p.script().controlCallback (knob, 2);

    taskEnded.wait();
    p.waitForTheScriptThread();
    taiv::test::pumpMessages();

    EXPECT_EQ ((int) global (p, "knob"), 2) << "the script's callback saw the values in another order than the user gave them";
    EXPECT_EQ ((int) knob->getValue(), 2);
}

// A host that makes every call on one thread (a validator, the headless
// host): it renders, asks for a compile, restores and saves there, then
// renders again. The restore waits behind the compile, whose wait for the
// voices gets no block from the waiting host; the restore's control callback
// runs, and the save has what was restored.
TEST (RoadReview, AHostThatMakesEveryCallOnOneThreadRestoresBehindACompile)
{
    FacePlugin p (knobFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    const auto restored = withKnobAt (p.state(), 0.75);
    juce::ValueTree saved;
    double restoreMs = 0.0;
    int blocksAfter = 0;

    std::thread host ([&]
    {
        render (p, 16);
        p.script().compileScript();

        const auto start = juce::Time::getMillisecondCounterHiRes();
        p.restore (restored);
        restoreMs = juce::Time::getMillisecondCounterHiRes() - start;

        saved = p.state();
        render (p, 16);
        blocksAfter = 16;
    });

    host.join();
    p.waitForTheScriptThread();
    ::testing::Test::RecordProperty ("restoreMs", juce::String (restoreMs, 1).toStdString());
    std::printf ("the restore behind a compile took %.1f ms\n", restoreMs);

    EXPECT_DOUBLE_EQ (knobIn (saved), 0.75);
    EXPECT_DOUBLE_EQ ((double) global (p, "knob"), 0.75) << "the restore's control callback";
    EXPECT_EQ (blocksAfter, 16);
}

// A host that makes every call on one thread changes a parameter between
// two blocks, while another thread holds the script lock a moment (a paint,
// a restore's step): the thread is no audio thread then, so the knob's
// control callback waits its turn and has run once the change returns,
// message loop or not.
TEST (RoadReview, AParameterChangeBetweenBlocksOnTheRenderingThreadRunsItsCallback)
{
    FacePlugin p (parameterKnobFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    ASSERT_FALSE (p.plugin->getParameters().isEmpty());
    auto* parameter = p.plugin->getParameters().getFirst();
    p.plugin->getGlobalVariableObject()->setProperty ("knob", -1);

    std::atomic<bool> held { false }, release { false };
    double knobAfterTheChange = -2.0;

    std::thread holder ([&]
    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        held.store (true);

        while (! release.load())
            std::this_thread::yield();

        // A moment more: the change waits for it, or postpones.
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
    });

    std::thread host ([&]
    {
        render (p, 8);

        while (! held.load())
            std::this_thread::yield();

        release.store (true);
        parameter->setValue (0.5f);
        knobAfterTheChange = (double) global (p, "knob");
    });

    host.join();
    holder.join();

    EXPECT_DOUBLE_EQ (knobAfterTheChange, 0.5) << "the control callback had not run when the change returned";
}

// A host's automation inside its audio callback (a VST3 process call applies
// it before the block), on a thread that rendered before and on one whose
// first call this is, while another thread holds the script lock: the change
// returns without waiting for the lock and without a heap call, its value
// postponed, and the knob's control callback gets it once the lock is free.
TEST (RoadReview, AParameterChangeInsideTheHostsAudioCallbackNeverWaitsForTheScriptLock)
{
    FacePlugin p (parameterKnobFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    ASSERT_FALSE (p.plugin->getParameters().isEmpty());
    auto* parameter = p.plugin->getParameters().getFirst();

    // The first call first: a thread that ends leaves its id to the next.
    const std::vector<std::pair<const char*, int>> cases { { "in a thread's first call", 0 }, { "on a thread that rendered", 8 } };
    float value = 0.25f;

    for (const auto& [what, blocksBefore] : cases)
    {
        p.plugin->getGlobalVariableObject()->setProperty ("knob", -1);
        value += 0.25f;

        std::atomic<bool> held { false }, changed { false };
        bool returnedWhileHeld = false;
        double knobAfterTheChange = -2.0;
        size_t heapCalls = 1;

        std::thread holder ([&]
        {
            const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
            held.store (true);

            // Let go after a while if the change waits for the lock, so that
            // the failure shows instead of a hang.
            for (int i = 0; i < 5000 && ! changed.load(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            returnedWhileHeld = changed.load();
        });

        std::thread host ([&, blocksBefore = blocksBefore]
        {
            render (p, blocksBefore);

            while (! held.load())
                std::this_thread::yield();

            {
                const ScopedHostAudioCallback inCallback;
                const taiv::test::ScopedAllocationCounter counter;
                parameter->setValue (value);
                heapCalls = counter.getNumHeapCalls();
                knobAfterTheChange = (double) global (p, "knob");
                render (p, 1);
            }

            changed.store (true);
            p.plugin->getKillStateHandler().unregisterAudioThread();
        });

        host.join();
        holder.join();

        EXPECT_TRUE (returnedWhileHeld) << what << ": the change waited for the script lock";
        EXPECT_EQ (heapCalls, 0u) << what;
        EXPECT_DOUBLE_EQ (knobAfterTheChange, -1.0) << what << ": the callback ran under another thread's hold";

        // The postponed value goes on at the pooled tick of JUCE's timer,
        // which runs in real time, to the script thread.
        const auto delivered = taiv::test::pumpUntil ([&]
        {
            p.waitForTheScriptThread();
            return (double) global (p, "knob") == (double) value;
        }, 5000);

        EXPECT_TRUE (delivered) << what << ": the postponed value never reached the callback";
    }
}

// Every road that changes the interface and every listener list told with
// its lock let go, at once, for a few seconds: a host's restores (some asked
// inside an audio callback), state requests and parameter changes on their
// own threads and inside the audio callback, user preset loads from a host
// and from the MIDI callback, compiles, script and pooled timers, paints, a
// pack's edits, and threads joining and leaving the processor's, the pack's
// and the expansion handler's lists. Nothing hangs (the watchdog ends the program then) and
// the engine still plays.
TEST (RoadReview, EveryRoadAndListenerListAtOnce)
{
    FacePlugin p ({ { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                                   "if (Globals.notes == undefined) { Globals.notes = 0; Globals.errors = 0; }\n"
                                   "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                                   "Knob.set(\"isPluginParameter\", true);\n"
                                   "inline function onKnob(c, v) { Globals.knob = v; }\n"
                                   "Knob.setControlCallback(onKnob);\n"
                                   "const var Steps = Content.addSliderPack(\"Steps\", 0, 100);\n"
                                   "Steps.set(\"width\", 160); Steps.set(\"height\", 100);\n"
                                   "inline function onSteps(c, v) { Globals.steps = v; }\n"
                                   "Steps.setControlCallback(onSteps);\n"
                                   "const var eh = Engine.createExpansionHandler();\n"
                                   "eh.setErrorFunction(function(message, critical) { Globals.errors = Globals.errors + 1; });\n"
                                   "const var laf = Content.createLocalLookAndFeel();\n"
                                   "laf.registerFunction(\"drawRotarySlider\", function(g, obj) { g.fillAll(0xFF00FF00); });\n"
                                   "Knob.setLocalLookAndFeel(laf);\n"
                                   "Globals.timer = Engine.createTimerObject();\n"
                                   "Globals.timer.setTimerCallback(function() { Knob.set(\"tooltip\", \"tick \" + Globals.notes); });\n" },
                    { JMP::onControl, "function onControl(number, value)\n{\n}\n" },
                    { JMP::onNoteOn, "function onNoteOn()\n{\n"
                                     "    Globals.notes = Globals.notes + 1;\n"
                                     "    Knob.setValue(Message.getNoteNumber());\n"
                                     "    if (Globals.notes % 16 == 0)\n"
                                     "        Engine.loadUserPreset(Globals.presetPath);\n}\n" } });
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();

    const taiv::test::PrivateTempFolder folder;
    const auto presetFile = folder.get().getChildFile ("Traffic.preset");
    ASSERT_TRUE (presetFile.replaceWithText (UserPresetFiles::toFileText (UserPresetFiles::createPresetTree (*p.plugin, p.plugin->getRootContainer()))));
    p.plugin->getGlobalVariableObject()->setProperty ("presetPath", presetFile.getFullPathName());

    const auto saved = p.state();
    juce::MemoryBlock savedBlock;

    {
        juce::MemoryOutputStream out (savedBlock, false);
        saved.writeToStream (out);
    }

    p.showFace();
    ASSERT_FALSE (p.plugin->getParameters().isEmpty());
    auto* parameter = p.plugin->getParameters().getFirst();
    auto* mc = p.plugin.get();

    struct Change : public SafeChangeListener
    {
        void changeListenerCallback (SafeChangeBroadcaster*) override { ++calls; }
        std::atomic<int> calls { 0 };
    };

    struct Event : public ComplexDataUIUpdaterBase::EventListener
    {
        void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType, const juce::var&) override { ++calls; }
        std::atomic<int> calls { 0 };
    };

    struct Told : public ExpansionHandler::Listener
    {
    };

    // The transport toggles every block: the engine plays a note-on or a note-off.
    struct PlayHead : public juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        PositionInfo info;
    } playHead;

    p.plugin->setPlayHead (&playHead);
    std::atomic<int> blocks { 0 };
    const auto end = juce::Time::getMillisecondCounterHiRes() + 4000.0;

    {
        const taiv::test::Watchdog watchdog ("every road and listener list at once", 120);

        Loop audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, FacePlugin::blockSize);
            juce::MidiBuffer midi;
            buffer.clear();
            const auto n = blocks.fetch_add (1);
            playHead.info.setIsPlaying (! playHead.info.getIsPlaying());

            {
                // The host's automation inside its callback, before the block.
                const ScopedHostAudioCallback inCallback;

                if (n % 8 == 0)
                    parameter->setValue ((float) (n % 100) / 100.0f);

                p.plugin->processBlock (buffer, midi);
            }

            // A host that restores from its audio callback now and then.
            if (n % 64 == 0)
            {
                const ScopedHostAudioCallback inCallback;
                p.plugin->setStateInformation (savedBlock.getData(), (int) savedBlock.getSize());
            }

            std::this_thread::sleep_for (std::chrono::microseconds (500));
        });

        Loop restores ([&] { p.restore (saved); });
        Loop requests ([&] { p.state(); });
        Loop parameters ([&] { parameter->setValue ((float) (requests.rounds.load() % 100) / 100.0f); });
        Loop presets ([&]
        {
            p.plugin->getUserPresetHandler().loadUserPreset (presetFile);
            std::this_thread::sleep_for (std::chrono::milliseconds (15));
        });

        Loop listeners ([&]
        {
            Change change;
            Event event;
            Told told;
            juce::WeakReference<ComplexDataUIBase> pack;
            juce::WeakReference<Processor> face;

            {
                const LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::ScriptLock);
                face = &p.script();

                if (auto* steps = dynamic_cast<ScriptingApi::Content::ScriptSliderPack*> (p.content().getComponentWithName ("Steps")))
                    pack = steps->getShownPack();

                if (auto* d = pack.get())
                    d->getUpdater().addEventListener (&event);
            }

            if (auto* f = face.get())
                f->addChangeListener (&change);

            mc->getExpansionHandler().addListener (&told);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
            mc->getExpansionHandler().removeListener (&told);

            if (auto* f = face.get())
                f->removeChangeListener (&change);

            {
                const LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::ScriptLock);

                if (auto* d = pack.get())
                    d->getUpdater().removeEventListener (&event);
            }
        });

        auto lastCompile = juce::Time::getMillisecondCounterHiRes();

        for (int i = 0; juce::Time::getMillisecondCounterHiRes() < end; ++i)
        {
            if (juce::Time::getMillisecondCounterHiRes() - lastCompile >= 40.0)
            {
                lastCompile = juce::Time::getMillisecondCounterHiRes();
                p.script().compileScript();
            }

            // A compile's onInit replaces the timer under the script lock: it is
            // read there, and kept while its tick runs, as its own timer would.
            juce::var timerObject;

            {
                const LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::ScriptLock);
                timerObject = mc->getGlobalVariableObject()->getProperty ("timer");
            }

            if (auto* timer = dynamic_cast<ScriptingObjects::TimerObject*> (timerObject.getObject()))
                timer->timerCallback();

            if (p.face != nullptr)
            {
                if (auto* wrapper = p.face->getWrapperFor (juce::Identifier ("Knob")))
                {
                    juce::Image image (juce::Image::ARGB, 64, 64, true);
                    juce::Graphics g (image);
                    wrapper->getComponent()->paintEntireComponent (g, false);
                }

                if (auto* wrapper = p.face->getWrapperFor (juce::Identifier ("Steps")))
                    FacePlugin::clickAt (*wrapper->getComponent(), { 5.0f + (float) (i % 150), 50.0f });
            }

            mc->getGlobalUIUpdater()->timerCallback();
            taiv::test::pumpMessages();
        }
    }

    p.plugin->setPlayHead (nullptr);
    p.plugin->getJavascriptThreadPool().runOnRoadAndWait ({});
    p.waitForTheScriptThread();
    taiv::test::pumpMessages();

    EXPECT_TRUE (p.script().isFront());
    EXPECT_GT ((int) global (p, "notes"), 0) << "the MIDI callback ran";
    EXPECT_GT (blocks.load(), 100);
}
