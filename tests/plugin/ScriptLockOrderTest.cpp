#include "core/threads/KillStateHandler.h"
#include "core/threads/LockHelpers.h"
#include "modules/ModuleTreeQueries.h"
#include "plugin/FrontendProcessor.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "scripting/processors/JavascriptModulators.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/RootChainTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

using namespace taiv;

namespace
{
using JMP = JavascriptMidiProcessor;
using JTV = JavascriptTimeVariantModulator;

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
    go or, at the latest, after the given time; whoever asks learns whether
    it still holds it. */
struct HeldElsewhere
{
    HeldElsewhere (std::function<void (const std::function<void()>&)> holdWhile, std::chrono::milliseconds longest)
        : thread ([this, holdWhile, longest]
        {
            holdWhile ([&]
            {
                std::unique_lock<std::mutex> l (m);
                held = true;
                cv.notify_all();
                cv.wait_for (l, longest, [this] { return letGo; });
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
        // A script run elsewhere (a task on the script thread) holds the lock.
        HeldElsewhere task ([&p] (const std::function<void()>& hold)
        {
            const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
            hold();
        }, std::chrono::milliseconds (400));

        p.plugin->prepareToPlay (48000.0, 64);
        whileHeld = p.global ("prepared");
    }

    // Runs once the script thread has had its turn.
    std::promise<void> ran;
    p.plugin->getJavascriptThreadPool().pushTask (JavascriptThreadPool::Task::LowPriority, nullptr, [&ran] (JavascriptProcessor*)
    {
        ran.set_value();
        return juce::Result::ok();
    });
    ran.get_future().wait();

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
