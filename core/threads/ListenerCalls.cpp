/*
 * Lets one thread at a time deliver, keeping stacks of its nested turns and of the listeners being
 * called. A Turn claims or rejoins the delivery, beginCall and Call bracket each listener, and the
 * last Turn to end frees the role. Waiting threads share one condition variable.
 */
#include "core/threads/ListenerCalls.h"

namespace taiv
{

ListenerCalls::Turn::Turn (ListenerCalls& c) : calls (c)
{
    const auto me = juce::Thread::getCurrentThreadId();
    std::unique_lock<std::mutex> sl (calls.mutex);

    // A nested turn skips the wait, which would otherwise be for its own thread.
    if (calls.deliverer.load() != me)
    {
        calls.changed.wait (sl, [this] { return calls.deliverer.load() == nullptr; });
        calls.deliverer.store (me);
    }

    calls.turns.push_back (this);
}

ListenerCalls::Turn::~Turn()
{
    // The owner's mutex and stacks are destroyed by now, so even locking is out.
    if (ownerGone)
        return;

    const std::lock_guard<std::mutex> sl (calls.mutex);
    calls.turns.pop_back();

    // With two nested turns, the inner one's end leaves one entry and the role stays taken.
    if (calls.turns.empty())
        calls.deliverer.store (nullptr);

    // Told under the mutex: a destructor that wakes may let the owner go at once.
    calls.changed.notify_all();
}

ListenerCalls::Call::~Call()
{
    if (turn.ownerGone)
        return;

    const std::lock_guard<std::mutex> sl (calls.mutex);
    calls.calling.pop_back();
    calls.changed.notify_all();
}

void ListenerCalls::beginCall (const void* listener)
{
    const std::lock_guard<std::mutex> sl (mutex);
    calling.push_back (listener);
}

ListenerCalls::~ListenerCalls()
{
    const auto me = juce::Thread::getCurrentThreadId();
    std::unique_lock<std::mutex> sl (mutex);

    if (deliverer.load() == me)
    {
        // Each nested turn still has to unwind, so all of them need the flag.
        for (auto* t : turns)
            t->ownerGone = true;

        return;
    }

    changed.wait (sl, [this] { return deliverer.load() == nullptr; });
}

void ListenerCalls::waitForCallsOnOtherThreads (const void* listener)
{
    const auto me = juce::Thread::getCurrentThreadId();
    std::unique_lock<std::mutex> sl (mutex);

    // Only the delivering thread calls: a listener it tells now is in its calls.
    changed.wait (sl, [&]
    {
        // A listener told again in a nested call is listed twice, and both entries must go.
        return deliverer.load() == me || std::find (calling.begin(), calling.end(), listener) == calling.end();
    });
}

bool ListenerCalls::isDeliveringOnThisThread() const noexcept
{
    return deliverer.load() == juce::Thread::getCurrentThreadId();
}

} // namespace taiv
