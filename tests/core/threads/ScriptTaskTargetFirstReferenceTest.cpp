#include "core/threads/JavascriptThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace taiv
{
namespace
{

struct FirstReferenceTarget : public ScriptTaskTarget
{
    JavascriptProcessor* asJavascriptProcessor() noexcept override { return nullptr; }
    void extendScriptTimeout (int) override {}
};

} // namespace

// A timer's callback and the road both queue a task for a processor no task
// named yet: each takes a reference at once. A reference of a shared pointer
// the target never kept would outlive the target.
TEST (ScriptTaskTargetFirstReference, TakenOnTwoThreadsAtOnceBothEndWithTheTarget)
{
    constexpr int rounds = 2000;
    int outlived = 0;

    for (int i = 0; i < rounds; ++i)
    {
        auto target = std::make_unique<FirstReferenceTarget>();
        juce::WeakReference<ScriptTaskTarget> first, second;
        std::atomic<int> ready { 0 };

        const auto take = [&ready, t = target.get()] (juce::WeakReference<ScriptTaskTarget>& r)
        {
            ready.fetch_add (1);

            while (ready.load() < 2)
                std::this_thread::yield();

            r = t;
        };

        std::thread a (take, std::ref (first)), b (take, std::ref (second));
        a.join();
        b.join();

        ASSERT_EQ (first.get(), target.get());
        ASSERT_EQ (second.get(), target.get());
        target = nullptr;

        outlived += (first.get() != nullptr ? 1 : 0) + (second.get() != nullptr ? 1 : 0);
    }

    EXPECT_EQ (outlived, 0);
}

} // namespace taiv
