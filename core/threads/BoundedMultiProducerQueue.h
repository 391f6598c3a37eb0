#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>

namespace taiv
{

/** A first-in first-out queue of fixed room that any number of threads push
    into and pop from; elements leave in the order their pushes claimed a slot,
    whichever thread pushed them. All memory is taken at construction: push
    never allocates or waits and fails when the queue is full, so the audio
    thread may use it. Elements of up to four bytes get 32-bit positions,
    which wrap around harmlessly, so that each takes eight bytes, not sixteen. */
template <typename ElementType>
class BoundedMultiProducerQueue
{
public:
    using Sequence = std::conditional_t<sizeof (ElementType) <= sizeof (juce::uint32), juce::uint32, size_t>;

    /** The capacity is rounded up to a power of two. */
    explicit BoundedMultiProducerQueue (int minimumCapacity)
        : BoundedMultiProducerQueue (minimumCapacity, 0)
    {
    }

    /** Counts positions from the one given, so a test can push across the
        point where they wrap around. */
    BoundedMultiProducerQueue (int minimumCapacity, Sequence firstPosition)
        : capacity ((size_t) juce::nextPowerOfTwo (juce::jlimit (2, 1 << 30, minimumCapacity))),
          mask (capacity - 1),
          cells (new Cell[capacity]),
          enqueuePos (firstPosition),
          dequeuePos (firstPosition)
    {
        for (size_t i = 0; i < capacity; ++i)
        {
            const auto position = (Sequence) (firstPosition + (Sequence) i);
            cells[position & mask].sequence.store (position, std::memory_order_relaxed);
        }
    }

    /** Any thread. Returns false (and drops nothing but this element) when full. */
    bool push (const ElementType& e) noexcept (std::is_nothrow_copy_assignable<ElementType>::value)
    {
        return store (e);
    }

    /** Moves from the element only when it is taken. */
    bool push (ElementType&& e) noexcept (std::is_nothrow_move_assignable<ElementType>::value)
    {
        return store (std::move (e));
    }

    /** Any thread. Moves the oldest element out; false when empty. */
    bool pop (ElementType& result)
    {
        auto pos = dequeuePos.load (std::memory_order_relaxed);

        for (;;)
        {
            auto& cell = cells[pos & mask];
            const auto seq = cell.sequence.load (std::memory_order_acquire);
            const auto diff = (Difference) (Sequence) (seq - (Sequence) (pos + 1));

            if (diff == 0)
            {
                if (dequeuePos.compare_exchange_weak (pos, (Sequence) (pos + 1), std::memory_order_relaxed))
                {
                    result = std::move (cell.data);
                    cell.data = ElementType();
                    cell.sequence.store ((Sequence) (pos + mask + 1), std::memory_order_release);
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
        return (Sequence) (enqueuePos.load (std::memory_order_acquire) - dequeuePos.load (std::memory_order_relaxed));
    }

    /** What each element's room costs. */
    static constexpr size_t bytesPerElement() noexcept { return sizeof (Cell); }

private:
    using Difference = std::make_signed_t<Sequence>;

    template <typename E>
    bool store (E&& e)
    {
        auto pos = enqueuePos.load (std::memory_order_relaxed);

        for (;;)
        {
            auto& cell = cells[pos & mask];
            const auto seq = cell.sequence.load (std::memory_order_acquire);
            const auto diff = (Difference) (Sequence) (seq - pos);

            if (diff == 0)
            {
                if (enqueuePos.compare_exchange_weak (pos, (Sequence) (pos + 1), std::memory_order_relaxed))
                {
                    cell.data = std::forward<E> (e);
                    cell.sequence.store ((Sequence) (pos + 1), std::memory_order_release);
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

    struct Cell
    {
        std::atomic<Sequence> sequence { 0 };
        ElementType data {};
    };

    const size_t capacity, mask;
    std::unique_ptr<Cell[]> cells;
    alignas (64) std::atomic<Sequence> enqueuePos;
    alignas (64) std::atomic<Sequence> dequeuePos;

    JUCE_DECLARE_NON_COPYABLE (BoundedMultiProducerQueue)
};

} // namespace taiv
