#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace taiv
{

/** The deliveries of one listener list whose listeners are told with the
    list's own lock let go, so that a listener may take any lock and other
    threads may add and remove meanwhile.

    Deliveries take turns, as holding the lock through them made them: one
    thread at a time tells the list, a send from inside one of its calls goes
    on at once (nested), and another thread that sends meanwhile waits for
    the turn, holding nothing of the list. A listener is told only while it
    is listed (looked at under the list's lock as its call begins). Its
    removal on another thread waits while the delivering thread tells that
    very listener, so that once the removal returns it is told nothing more
    and may go; a removal on the delivering thread (from inside a call) never
    waits. The mutex here is held for a few steps, never while anything is
    called. Not for the audio thread. */
class ListenerCalls
{
public:
    ListenerCalls() = default;

    /** Waits for another thread's delivery to end. A delivery on this thread
        (the owner goes from inside one of its calls) stops where it is and
        touches nothing of the owner again. */
    ~ListenerCalls();

    /** Tells every listener of the list once, in the list's order, while it
        is still listed: tell (listener, stillListed), where stillListed()
        looks again under the lock (for a second call to the same listener;
        false once the owner went). Listeners may join and leave under way,
        on any thread: one that joins is told too, one that leaves before its
        turn is not, one that leaves and joins again after it was told is not
        told again. */
    template <typename Listener, typename Tell>
    void tellListed (const juce::CriticalSection& listLock, const juce::Array<juce::WeakReference<Listener>>& list,
                     Tell&& tell)
    {
        Turn turn (*this);
        std::vector<const void*> told;
        int next = 0, departuresSeen = 0;
        bool anyLeft = false;

        {
            const juce::ScopedLock sl (listLock);
            told.reserve ((size_t) list.size());
            departuresSeen = numDepartures;
        }

        for (;;)
        {
            Listener* l = nullptr;

            {
                const juce::ScopedLock sl (listLock);

                // Entries left meanwhile: the ones behind moved down, and
                // told ones may have joined again at the end. From the start,
                // past the told ones.
                if (numDepartures != departuresSeen)
                {
                    departuresSeen = numDepartures;
                    anyLeft = true;
                    next = 0;
                }

                for (; next < list.size() && l == nullptr; ++next)
                {
                    auto* p = list.getReference (next).get();

                    if (p != nullptr && (! anyLeft || std::find (told.begin(), told.end(), p) == told.end()))
                        l = p;
                }

                if (l == nullptr)
                    return;

                told.push_back (l);
                beginCall (l);
            }

            const auto stillListed = [&]
            {
                if (turn.ownerGone)
                    return false;

                const juce::ScopedLock sl (listLock);

                for (const auto& e : list)
                    if (e.get() == l)
                        return true;

                return false;
            };

            {
                Call call (*this, turn);
                tell (*l, stillListed);
            }

            if (turn.ownerGone)
                return;
        }
    }

    /** The owner calls this under the list's lock whenever entries leave the
        list (removed or pruned): a delivery under way looks for its next
        listener from the start again. */
    void entriesLeft() noexcept { ++numDepartures; }

    /** After the listener left the list, with the list's lock let go:
        returns once no other thread tells it; at once on the delivering
        thread. */
    void waitForCallsOnOtherThreads (const void* listener);

    /** Whether this thread delivers now: a send from inside a call. No lock. */
    bool isDeliveringOnThisThread() const noexcept;

private:
    /** This thread's turn for one delivery, nested ones included. */
    struct Turn
    {
        explicit Turn (ListenerCalls& c);
        ~Turn();

        ListenerCalls& calls;
        bool ownerGone = false;
    };

    /** Ends the call that beginCall began, unless the owner went in it. */
    struct Call
    {
        Call (ListenerCalls& c, Turn& t) : calls (c), turn (t) {}
        ~Call();

        ListenerCalls& calls;
        Turn& turn;
    };

    /** Under the list's lock, once the listener was found listed. */
    void beginCall (const void* listener);

    std::mutex mutex;
    std::condition_variable changed;

    // The thread whose turn it is; null between deliveries. Written under the mutex.
    std::atomic<juce::Thread::ThreadID> deliverer { nullptr };

    // The delivering thread's calls and deliveries, innermost last; under the mutex.
    std::vector<const void*> calling;
    std::vector<Turn*> turns;

    // Under the owner's list lock.
    int numDepartures = 0;

    JUCE_DECLARE_NON_COPYABLE (ListenerCalls)
};

} // namespace taiv
