#include "core/threads/ListenerCalls.h"

#include <algorithm>

namespace taiv
{

ListenerCalls::Call::Call (ListenerCalls& c, const void* l)
    : calls (c), listener (l)
{
    const std::lock_guard<std::mutex> sl (calls.mutex);
    calls.running.push_back ({ juce::Thread::getCurrentThreadId(), listener });
    calls.numRunning.store ((int) calls.running.size());
}

ListenerCalls::Call::~Call()
{
    const std::lock_guard<std::mutex> sl (calls.mutex);
    const auto me = juce::Thread::getCurrentThreadId();

    // The innermost of this thread's calls to it: calls nest on one thread.
    for (auto i = calls.running.size(); i-- > 0;)
    {
        if (calls.running[i].thread == me && calls.running[i].listener == listener)
        {
            calls.running.erase (calls.running.begin() + (std::ptrdiff_t) i);
            calls.numRunning.store ((int) calls.running.size());
            break;
        }
    }

    // Told under the mutex: a removal that wakes may let the list go at once.
    calls.ended.notify_all();
}

void ListenerCalls::waitForCallsOnOtherThreads (const void* listener)
{
    const auto me = juce::Thread::getCurrentThreadId();
    std::unique_lock<std::mutex> sl (mutex);

    ended.wait (sl, [&]
    {
        return std::none_of (running.begin(), running.end(), [&] (const Running& r)
        {
            return r.listener == listener && r.thread != me;
        });
    });
}

bool ListenerCalls::isCallingOnThisThread() const
{
    if (numRunning.load() == 0)
        return false;

    const auto me = juce::Thread::getCurrentThreadId();
    const std::lock_guard<std::mutex> sl (mutex);
    return std::any_of (running.begin(), running.end(), [me] (const Running& r) { return r.thread == me; });
}

} // namespace taiv
