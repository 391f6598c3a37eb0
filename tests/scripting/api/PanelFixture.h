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

    /** Returns once the pool's thread has run what was queued before, the
        jobs that its deferred paint queue posts included: a queued panel
        posts its job in one cycle, which runs in the next. */
    void runPool()
    {
        for (int i = 0; i < 3; ++i)
        {
            std::atomic<bool> done { false };
            pool().pushTask (JavascriptThreadPool::Task::LowPriority, nullptr, [&done] (JavascriptProcessor*)
            {
                done = true;
                return juce::Result::ok();
            });

            while (! done.load())
                std::this_thread::yield();
        }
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
