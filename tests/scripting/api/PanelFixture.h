#pragma once

#include "core/threads/JavascriptThreadPool.h"
#include "scripting/api/ScriptPanel.h"
#include "scripting/graphics/DrawActions.h"
#include "tests/scripting/api/ImagePoolFixture.h"

#include <thread>

namespace taiv::test
{

using Panel = Content::ScriptPanel;

/** Panels in the interface processor. The audio is not running, so the
    script thread pool runs a job posted on this (the message) thread at once;
    queued work runs on the pool's "Javascript Thread". */
struct PanelFixture : public ImagePoolFixture
{
    JavascriptThreadPool& pool() { return mc.getJavascriptThreadPool(); }

    /** Queued after the panels of the deferred paint queue, which post
        their jobs while it is drained. */
    struct DeferredMarker : public DeferredPaintTarget
    {
        void repaintFromAnyThread() override { reached = true; }
        std::atomic<bool> reached { false };
    };

    /** Returns once the pool's thread has drained the deferred paint queue
        and run the jobs that the drain posted. A marker can be reached by a
        drain that was already running: the second round's task may run
        before a job the first drain posted, so the last wait is for the
        pool to be idle. */
    void runPool()
    {
        for (int round = 0; round < 2; ++round)
        {
            DeferredMarker marker;
            pool().addDeferredPaintJob (&marker);

            // Only a task wakes the thread.
            std::atomic<bool> done { false };
            pool().pushTask (JavascriptThreadPool::Task::LowPriority, nullptr, [&done] (JavascriptProcessor*)
            {
                done = true;
                return juce::Result::ok();
            });

            while (! marker.reached.load() || ! done.load())
                std::this_thread::yield();
        }

        while (! pool().isIdle())
            std::this_thread::yield();
    }

    Panel* panel (const char* name = "P") { return component<Panel> (name); }

    /** What the panel's live component would replay now. */
    int numPublished (Panel& p)
    {
        DrawActions::Handler::Iterator it (&p.getDrawActionHandler());
        return it.getNumActions();
    }

    int globalInt (const char* name) const { return (int) global (name); }

    /** Runs f on a thread the controller knows as an audio thread. */
    template <typename F>
    void onAudioThread (F&& f)
    {
        std::thread t ([this, &f]
        {
            mc.getKillStateHandler().registerAudioThread();
            f();
            mc.getKillStateHandler().unregisterAudioThread();
        });
        t.join();
    }

    template <typename F>
    void onOtherThread (F&& f)
    {
        std::thread t ([&f] { f(); });
        t.join();
    }
};

} // namespace taiv::test
