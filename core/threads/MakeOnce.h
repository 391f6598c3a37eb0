#pragma once

#include <atomic>
#include <memory>

namespace taiv
{

/** The object a slot points to, made by the first caller. Threads that race
    each make one: the losers' go and every caller gets the winner's. The slot's
    owner deletes what it holds. */
template <typename T>
T& makeOnce (std::atomic<T*>& slot)
{
    if (auto* existing = slot.load (std::memory_order_acquire))
        return *existing;

    auto made = std::make_unique<T>();
    T* expected = nullptr;

    if (slot.compare_exchange_strong (expected, made.get(), std::memory_order_acq_rel))
        return *made.release();

    return *expected;
}

} // namespace taiv
