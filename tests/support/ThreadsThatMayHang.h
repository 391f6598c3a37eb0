#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace taiv::test
{

/** Runs functions on threads of their own for a test in which they may wait
    for each other for good. A thread that has not returned in time is let go
    (detached) with what it holds, so the test fails with its message and the
    program goes on instead of hanging: whatever the functions touch must be
    held by them (a shared pointer they capture), never by the test's frame. */
class ThreadsThatMayHang
{
public:
    /** How long a thread that should return gets before it counts as hung:
        such threads return within milliseconds, so only a hang ever waits
        this out, and a loaded machine under the thread sanitizer, slower by
        a hundred times, still never does. */
    static constexpr int patienceMs = 60000;

    ThreadsThatMayHang() = default;
    ~ThreadsThatMayHang() { allReturnWithin (patienceMs); }

    void start (std::function<void()> f)
    {
        auto done = std::make_shared<std::promise<void>>();
        returned.push_back (done->get_future());
        threads.emplace_back ([f = std::move (f), done]
        {
            f();
            done->set_value();
        });
    }

    /** True when every thread started has returned by then; the rest are let go. */
    bool allReturnWithin (int milliseconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
        bool all = true;

        for (size_t i = 0; i < threads.size(); ++i)
        {
            if (! threads[i].joinable())
                continue;

            if (returned[i].wait_until (deadline) == std::future_status::ready)
            {
                threads[i].join();
            }
            else
            {
                threads[i].detach();
                all = false;
            }
        }

        return all;
    }

private:
    std::vector<std::thread> threads;
    std::vector<std::future<void>> returned;

    ThreadsThatMayHang (const ThreadsThatMayHang&) = delete;
    ThreadsThatMayHang& operator= (const ThreadsThatMayHang&) = delete;
};

/** Brings two threads' calls together: each waits, a while at most, until the
    other has arrived too. Where calls take turns the first gives up and goes on. */
struct Meeting
{
    void arriveAndWait()
    {
        std::unique_lock<std::mutex> l (mutex);
        ++arrived;
        met.notify_all();
        met.wait_for (l, std::chrono::seconds (2), [this] { return arrived >= 2; });
    }

    std::mutex mutex;
    std::condition_variable met;
    int arrived = 0;
};

} // namespace taiv::test
