#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace taiv
{

/** The calls of one listener list whose listeners are told with the list's
    own lock let go, so that a listener may take any lock and other threads
    may add, remove and send meanwhile. What holding the lock through the
    calls gave is kept: a listener is told only while it is listed (checked
    under the list's lock as each call begins), and a listener removed on
    another thread while it is told is waited for, so that once its removal
    returns it is told nothing more and may go. A listener removed on the
    thread that tells it (from inside a call) is not waited for. The wait
    holds no lock of the list; the mutex here is held only for a few steps
    and never while anything is called. Not for the audio thread. */
class ListenerCalls
{
public:
    ListenerCalls() = default;

    /** One running call: made under the list's lock once the listener was
        found listed; when it goes, a removal waiting for it goes on. */
    class Call
    {
    public:
        Call (ListenerCalls& c, const void* listener);
        ~Call();

    private:
        ListenerCalls& calls;
        const void* const listener;

        JUCE_DECLARE_NON_COPYABLE (Call)
    };

    /** After the listener left the list, with the list's lock let go:
        returns once no other thread tells it. */
    void waitForCallsOnOtherThreads (const void* listener);

    /** Whether this thread is inside a call of this list: a listener's own
        send. Takes no lock while no call runs. */
    bool isCallingOnThisThread() const;

    /** Tells every listener in the list's order while it is still listed:
        tell (listener, stillListed), where stillListed() checks again under
        the lock, for a second call to the same listener. The list may change
        under way, as listeners join and leave (on this thread or another):
        one that joins is told too, one that leaves before its turn is not,
        and none is told twice. */
    template <typename Listener, typename Tell>
    void tellListed (const juce::CriticalSection& listLock, const juce::Array<juce::WeakReference<Listener>>& list,
                     Tell&& tell)
    {
        std::vector<const void*> told;
        int index = 0;

        const auto isListed = [&list] (const Listener* l)
        {
            for (const auto& e : list)
                if (e.get() == l)
                    return true;

            return false;
        };

        for (;;)
        {
            std::optional<Call> call;
            Listener* l = nullptr;

            {
                const juce::ScopedLock sl (listLock);

                const auto wasTold = [&] (int i)
                {
                    auto* p = list.getReference (i).get();
                    return p != nullptr && std::find (told.begin(), told.end(), p) != told.end();
                };

                // Listeners that left below the index moved the ones behind
                // them down: back to the last one told, then on past the told
                // and the dead.
                index = juce::jmin (index, list.size());

                while (index > 0 && ! wasTold (index - 1))
                    --index;

                while (index < list.size() && (wasTold (index) || list.getReference (index).get() == nullptr))
                    ++index;

                if (index >= list.size())
                    return;

                l = list.getReference (index).get();
                call.emplace (*this, l);
                told.push_back (l);
            }

            tell (*l, [&]
            {
                const juce::ScopedLock sl (listLock);
                return isListed (l);
            });
        }
    }

private:
    struct Running
    {
        juce::Thread::ThreadID thread;
        const void* listener;
    };

    mutable std::mutex mutex;
    std::condition_variable ended;
    std::vector<Running> running;

    // A thread inside a call counted itself here before it called.
    std::atomic<int> numRunning { 0 };

    JUCE_DECLARE_NON_COPYABLE (ListenerCalls)
};

} // namespace taiv
