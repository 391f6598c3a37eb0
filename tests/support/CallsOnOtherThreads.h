#pragma once

#include "tests/support/ThreadsThatMayHang.h"

#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace taiv::test
{

/** Runs functions on threads of their own, for a caller that must not hold
    a lock they need (a listener told under its list's lock would): each
    call says whether the function returned in time. Made outside the
    caller's hold: the threads are joined when this goes, once whatever held
    them up let go, so a test that finds one stuck fails with a message
    instead of hanging. */
class CallsOnOtherThreads
{
public:
    /** As long as a thread that should return gets (ThreadsThatMayHang):
        only a call that really waits for the caller runs into it. */
    static constexpr int watchdogMs = ThreadsThatMayHang::patienceMs;

    CallsOnOtherThreads() = default;

    ~CallsOnOtherThreads()
    {
        for (auto& c : calls)
            c->thread.join();
    }

    /** Starts f on a thread of its own; true when it returned within the time. */
    bool finishesWithin (std::function<void()> f, int milliseconds = watchdogMs)
    {
        start (std::move (f));
        return waitForLast (milliseconds);
    }

    /** Starts f on a thread of its own and returns at once. */
    void start (std::function<void()> f)
    {
        calls.push_back (std::make_unique<Call> (std::move (f)));
    }

    /** Waits for the last call started; true when it has returned by then. */
    bool waitForLast (int milliseconds = watchdogMs)
    {
        return ! calls.empty()
            && calls.back()->finished.wait_for (std::chrono::milliseconds (milliseconds)) == std::future_status::ready;
    }

private:
    struct Call
    {
        explicit Call (std::function<void()> f)
            : thread ([this, f = std::move (f)]
            {
                f();
                done.set_value();
            })
        {
        }

        std::promise<void> done;
        std::future<void> finished { done.get_future() };
        std::thread thread;
    };

    std::vector<std::unique_ptr<Call>> calls;

    CallsOnOtherThreads (const CallsOnOtherThreads&) = delete;
    CallsOnOtherThreads& operator= (const CallsOnOtherThreads&) = delete;
};

} // namespace taiv::test
