#pragma once

// A test's wait for the script thread to run what was queued for it.
#include "core/threads/JavascriptThreadPool.h"

#include <future>
#include <memory>

namespace taiv::test
{
/** Until the script thread has run what was queued for it so far: a task of
    the test's queued behind it, waited for. A compile still queued drops the
    tasks queued as it begins, this one with them (its promise goes unrun, and
    the wait ends broken): asked again then, behind that compile. */
inline void untilTheScriptThreadsTurn (JavascriptThreadPool& pool)
{
    for (;;)
    {
        auto ran = std::make_shared<std::promise<void>>();
        auto future = ran->get_future();

        pool.pushTask (JavascriptThreadPool::Task::LowPriority, nullptr, [ran] (JavascriptProcessor*)
        {
            ran->set_value();
            return juce::Result::ok();
        });

        ran.reset();

        try
        {
            future.get();
            return;
        }
        catch (const std::future_error&)
        {
        }
    }
}
} // namespace taiv::test
