#pragma once

#include "tests/support/CountingAllocator.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <thread>

namespace scriptnode::test
{

/** A stand-in audio thread that renders a block when asked and lives as long
    as the test: a thread made later never shares its id. Each block's heap
    calls are counted on that thread. */
class BlockThread
{
public:
    explicit BlockThread (std::function<void()> renderBlock)
        : render (std::move (renderBlock)), thread ([this]
        {
            id.store (juce::Thread::getCurrentThreadId());

            for (;;)
            {
                int r;

                while ((r = request.load()) == done.load())
                    std::this_thread::yield();

                if (r < 0)
                    return;

                taiv::test::ScopedAllocationCounter counter;
                render();
                heapCalls.store (counter.getNumHeapCalls());
                done.store (r);
            }
        })
    {
    }

    ~BlockThread()
    {
        request.store (-1);
        thread.join();
    }

    /** Renders one block on the thread; returns its heap calls. */
    size_t renderOne()
    {
        const int r = request.load() + 1;
        request.store (r);

        while (done.load() != r)
            std::this_thread::yield();

        return heapCalls.load();
    }

    juce::Thread::ThreadID getId() const noexcept { return id.load(); }

private:
    std::function<void()> render;
    std::atomic<int> request { 0 }, done { 0 };
    std::atomic<size_t> heapCalls { 0 };
    std::atomic<juce::Thread::ThreadID> id { nullptr };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (BlockThread)
};

} // namespace scriptnode::test
