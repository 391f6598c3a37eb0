#include "core/threads/KillStateHandler.h"
#include "core/threads/LockHelpers.h"
#include "modules/ModuleTreeQueries.h"
#include "plugin/FrontendProcessor.h"
#include "pools/Expansion.h"
#include "pools/ExpansionHandler.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "scripting/processors/JavascriptModulators.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/RootChainTree.h"
#include "tests/support/PackageWriter.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/ScriptedDialogAnswerer.h"
#include "tests/support/ThreadsThatMayHang.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace taiv;

namespace
{
using JMP = JavascriptMidiProcessor;
using JTV = JavascriptTimeVariantModulator;
using taiv::test::FacePlugin;
using taiv::test::ThreadsThatMayHang;
using taiv::test::untilTheScriptThreadsTurn;
using taiv::test::Watchdog;

template <typename ScriptModule, typename... Args>
juce::ValueTree lockOrderState (const std::vector<std::pair<int, juce::String>>& callbacks, Args&&... args)
{
    MainController scratch;
    ScriptModule s (&scratch, std::forward<Args> (args)...);

    for (const auto& [index, text] : callbacks)
    {
        s.getSnippet (index)->replaceContentWithoutUndo (text);
        s.getSnippet (index)->checkIfScriptActive();
    }

    return s.exportAsValueTree();
}

/** A plug-in with a script time-variant modulator "Shape" in the root's gain
    chain, whose prepareToPlay counts its calls in Globals, and a deferred
    MIDI script "Deferred" whose onTimer counts its ticks. */
struct LockOrderPlugin
{
    LockOrderPlugin()
    {
        const taiv::test::RootChainTree root;
        root.tree.getChild (0).getChild (1).getChild (0).appendChild (lockOrderState<JTV> ({
            { JTV::onInit, "Globals.prepared = 0;" },
            { JTV::prepareToPlayCallback, "function prepareToPlay(sampleRate, samplesPerBlock)\n{\n"
                                          "    Globals.prepared = Globals.prepared + 1;\n}\n" } },
            "Shape", Modulation::GainMode), nullptr);
        root.midiProcessors().appendChild (lockOrderState<JMP> ({
            { JMP::onInit, "Globals.ticks = 0; Synth.deferCallbacks(true);\n"
                           "Content.makeFrontInterface(600, 100);\n"
                           "for (i = 0; i < 24; i++) Content.addKnob(\"Knob\" + i, 0, 0);\n" },
            { JMP::onTimer, "function onTimer()\n{\n    Globals.ticks = Globals.ticks + 1;\n}\n" } },
            "Deferred"), nullptr);

        plugin = std::make_unique<FrontendProcessor> (root.tree, nullptr, nullptr, nullptr, nullptr, nullptr);
        plugin->prepareToPlay (44100.0, 64);
    }

    template <typename T>
    T* module (const char* id) const
    {
        return dynamic_cast<T*> (ModuleTreeQueries::getFirstProcessorWithId (plugin->getRootContainer(), id));
    }

    int global (const char* name) const { return (int) plugin->getGlobalVariableObject()->getProperty (name); }

    std::unique_ptr<FrontendProcessor> plugin;
};

/** Another thread holds a lock (taken by the given step) until told to let
    go, as it goes; whoever asks learns whether it still holds it. A caller
    that waits for the hold's end waits for ever: the test's watchdog names
    it. */
struct HeldElsewhere
{
    explicit HeldElsewhere (std::function<void (const std::function<void()>&)> holdWhile)
        : thread ([this, holdWhile]
        {
            holdWhile ([&]
            {
                std::unique_lock<std::mutex> l (m);
                held = true;
                cv.notify_all();
                cv.wait (l, [this] { return letGo; });
                held = false;
            });
        })
    {
        std::unique_lock<std::mutex> l (m);
        cv.wait (l, [this] { return held; });
    }

    ~HeldElsewhere()
    {
        {
            const std::lock_guard<std::mutex> l (m);
            letGo = true;
        }

        cv.notify_all();
        thread.join();
    }

    bool stillHeld()
    {
        const std::lock_guard<std::mutex> l (m);
        return held;
    }

    std::mutex m;
    std::condition_variable cv;
    bool held = false, letGo = false;
    std::thread thread;
};
} // namespace

// A host prepares again when its rate changes: the root is on air then, and
// its preparation holds the audio lock around the modulators'. The script
// lock is never waited for there (a compile holds it and waits for the audio
// lock): the script's prepareToPlay runs next on the script thread, never
// beside another thread's hold.
TEST (ScriptLockOrder, AScriptModulatorsPreparationOnAirRunsItsCallbackUnderTheScriptLock)
{
    LockOrderPlugin p;
    auto* shape = p.module<JTV> ("Shape");
    ASSERT_NE (shape, nullptr);
    ASSERT_TRUE (shape->getLastResult().wasOk()) << shape->getLastResult().getErrorMessage();
    ASSERT_TRUE (p.plugin->getRootContainer()->isActiveInTree());
    const auto before = p.global ("prepared");
    int whileHeld = 0;

    {
        const Watchdog watchdog ("a preparation on air beside another thread's hold of the script lock", 60);

        // A script run elsewhere (a task on the script thread) holds the lock.
        HeldElsewhere task ([&p] (const std::function<void()>& hold)
        {
            const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
            hold();
        });

        p.plugin->prepareToPlay (48000.0, 64);
        whileHeld = p.global ("prepared");
    }

    // Runs once the script thread has had its turn.
    untilTheScriptThreadsTurn (p.plugin->getJavascriptThreadPool());

    EXPECT_EQ (whileHeld, before) << "the preparation waited for the script lock under the audio lock, or ran the callback beside the hold";
    EXPECT_EQ (p.global ("prepared"), before + 1);
}

// A host restores a state on its own thread while the deferred face's own
// tick comes on the message thread: the restore runs on the road one step at
// a time, each under the script lock, and the tick waits for one step at
// most, never for the whole restore.
TEST (ScriptLockOrder, ADeferredScriptsTimerTickOnTheMessageThreadDoesNotWaitForARestore)
{
    LockOrderPlugin p;
    auto* deferred = p.module<JMP> ("Deferred");
    ASSERT_NE (deferred, nullptr);
    ASSERT_TRUE (deferred->getLastResult().wasOk()) << deferred->getLastResult().getErrorMessage();
    ASSERT_TRUE (deferred->isDeferred());
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());

    juce::MemoryBlock state;
    p.plugin->getStateInformation (state);
    const auto ticksBefore = p.global ("ticks");
    std::atomic<bool> restored { false };
    bool restoreStillRunning = false;

    {
        const taiv::test::SlowRestoreSteps slow (*p.plugin, 5);
        std::thread host ([&]
        {
            p.plugin->setStateInformation (state.getData(), (int) state.getSize());
            restored.store (true);
        });

        while (slow.steps.load() < 2 && ! restored.load())
            std::this_thread::yield();

        deferred->timerCallback();
        restoreStillRunning = ! restored.load();
        host.join();
    }

    EXPECT_TRUE (restoreStillRunning) << "the message thread waited for the whole restore";
    EXPECT_EQ (p.global ("ticks"), ticksBefore + 1) << "the tick ran";
}

// An install runs on the sample loading thread and tells the expansion
// handler's listeners there; a script's handler among them runs its error
// function (a high-priority callback) at once and so waits for the script
// lock. Meanwhile a compile (which drops the old handler) or a script's own
// install (which tells the same list) holds that lock.
TEST (ScriptLockOrder, AnInstallOnTheSampleLoadingThreadMeetsTheScriptLocksHolder)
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
        auto p = std::make_shared<FacePlugin> (FacePlugin::knobPackFace());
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
            EXPECT_GT ((int) p->global ("errors"), 0) << what << ": the error function heard of the install";
        }
    }
}

// Control callbacks asked on the message thread while the road's task holds
// the script lock for a step and lets it go between steps (a restore, a
// preset's load): the first waits its short while and is queued, the next
// finds the lock free and runs at once. They run in the order the user made
// them: the script ends with the last value.
TEST (ScriptLockOrder, ControlCallbacksBesideARoadTasksStepsRunInTheirOrder)
{
    FacePlugin p (FacePlugin::knobPackFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    auto* knob = p.content().getComponentWithName ("Knob");
    ASSERT_NE (knob, nullptr);
    ASSERT_FALSE (p.plugin->getKillStateHandler().isAudioRunning());

    std::atomic<bool> stepHeld { false }, stepEnded { false };
    std::promise<void> taskEnds;
    auto taskEnded = taskEnds.get_future();
    auto* mc = p.plugin.get();

    const Watchdog watchdog ("control callbacks beside a road task's steps", 60);
    auto& pool = p.plugin->getJavascriptThreadPool();

    pool.postToRoad ([&]
    {
        {
            // Held until the first callback, past its short wait, is queued.
            const LockHelpers::ScopedScriptStep step (mc);
            stepHeld.store (true);

            while (pool.getNumPendingJobs() == 0)
                std::this_thread::yield();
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

    EXPECT_EQ ((int) p.global ("knob"), 2) << "the script's callback saw the values in another order than the user gave them";
    EXPECT_EQ ((int) knob->getValue(), 2);
}

// Script tasks asked on the message thread or the sample loading thread run
// at once unless another thread holds the script lock for longer than a short
// wait, and are queued then: while a holder takes the lock for long stretches
// with short gaps, every task runs once and in the order it was asked.
TEST (ScriptLockOrder, ScriptTasksOfTheThreadsThatRunThemAtOnceKeepTheirOrderBesideALongHold)
{
    struct Case
    {
        const char* what;
        bool sampleLoadingThread;
    };

    const std::vector<Case> cases { { "the message thread", false }, { "the sample loading thread", true } };

    for (const auto& [what, sampleLoadingThread] : cases)
    {
        FacePlugin p (FacePlugin::drawnKnobFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        auto* mc = p.plugin.get();
        auto& pool = p.plugin->getJavascriptThreadPool();
        constexpr int numTasks = 120;

        // Written only by the tasks, which run under the script lock.
        std::vector<int> ran;
        std::atomic<bool> asking { true };

        const auto ask = [&]
        {
            for (int i = 0; i < numTasks; ++i)
            {
                pool.addJob (JavascriptThreadPool::Task::HighPriority, &p.script(), [&ran, i] (JavascriptProcessor*)
                {
                    ran.push_back (i);
                    return juce::Result::ok();
                });

                if (i % 8 == 0)
                    std::this_thread::sleep_for (std::chrono::milliseconds (3));
            }
        };

        {
            const Watchdog watchdog (what, 60);

            std::thread holder ([&]
            {
                while (asking.load())
                {
                    {
                        const LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::ScriptLock);
                        std::this_thread::sleep_for (std::chrono::milliseconds (30));
                    }

                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
                }
            });

            if (sampleLoadingThread)
            {
                std::thread loader ([&]
                {
                    p.plugin->getKillStateHandler().setSampleLoadingThread (juce::Thread::getCurrentThreadId());
                    ask();
                });

                loader.join();
            }
            else
            {
                ask();
            }

            asking.store (false);
            holder.join();
            p.settle();
        }

        std::vector<int> expected (numTasks);

        for (int i = 0; i < numTasks; ++i)
            expected[(size_t) i] = i;

        const LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::ScriptLock);
        EXPECT_EQ (ran, expected) << what << ": tasks lost, run twice or out of the order asked";
    }
}
