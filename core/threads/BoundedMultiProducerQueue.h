#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace taiv
{

/** A first-in first-out queue of fixed room that any number of threads push
    into and pop from; elements leave in the order their pushes claimed a slot,
    whichever thread pushed them. All memory is taken at construction: push
    never allocates or waits and fails when the queue is full, so the audio
    thread may use it. */
template <typename ElementType>
class BoundedMultiProducerQueue
{
public:
    /** The capacity is rounded up to a power of two. */
    explicit BoundedMultiProducerQueue (int minimumCapacity)
        : capacity ((size_t) juce::nextPowerOfTwo (juce::jmax (2, minimumCapacity))),
          mask (capacity - 1),
          cells (new Cell[capacity])
    {
        for (size_t i = 0; i < capacity; ++i)
            cells[i].sequence.store (i, std::memory_order_relaxed);
    }

    /** Any thread. Returns false (and drops nothing but this element) when full. */
    bool push (const ElementType& e) noexcept (std::is_nothrow_copy_assignable<ElementType>::value)
    {
        auto pos = enqueuePos.load (std::memory_order_relaxed);

        for (;;)
        {
            auto& cell = cells[pos & mask];
            const auto seq = cell.sequence.load (std::memory_order_acquire);
            const auto diff = (intptr_t) seq - (intptr_t) pos;

            if (diff == 0)
            {
                if (enqueuePos.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
                {
                    cell.data = e;
                    cell.sequence.store (pos + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (diff < 0)
            {
                return false;
            }
            else
            {
                pos = enqueuePos.load (std::memory_order_relaxed);
            }
        }
    }

    /** Any thread. Moves the oldest element out; false when empty. */
    bool pop (ElementType& result)
    {
        auto pos = dequeuePos.load (std::memory_order_relaxed);

        for (;;)
        {
            auto& cell = cells[pos & mask];
            const auto seq = cell.sequence.load (std::memory_order_acquire);
            const auto diff = (intptr_t) seq - (intptr_t) (pos + 1);

            if (diff == 0)
            {
                if (dequeuePos.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
                {
                    result = std::move (cell.data);
                    cell.data = ElementType();
                    cell.sequence.store (pos + mask + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (diff < 0)
            {
                return false;
            }
            else
            {
                pos = dequeuePos.load (std::memory_order_relaxed);
            }
        }
    }

    int getCapacity() const noexcept { return (int) capacity; }

    /** Elements pushed (or being pushed) and not yet popped; exact only on the
        consumer thread while no push is under way. */
    size_t getApproximateSize() const noexcept
    {
        return enqueuePos.load (std::memory_order_acquire) - dequeuePos.load (std::memory_order_relaxed);
    }

private:
    struct Cell
    {
        std::atomic<size_t> sequence { 0 };
        ElementType data {};
    };

    const size_t capacity, mask;
    std::unique_ptr<Cell[]> cells;
    alignas (64) std::atomic<size_t> enqueuePos { 0 };
    alignas (64) std::atomic<size_t> dequeuePos { 0 };

    JUCE_DECLARE_NON_COPYABLE (BoundedMultiProducerQueue)
};

} // namespace taiv
