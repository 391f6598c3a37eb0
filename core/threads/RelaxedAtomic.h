#pragma once

#include <atomic>

namespace taiv
{

/** A value that one thread writes while another copies it: every read and
    write is a relaxed atomic of one word, so a copy never holds a torn field
    (fields copied one by one may still come from two updates). Copyable, so
    the state records that hold it stay plain values. Any thread; lock-free
    for the word-sized types it is used with. */
template <typename T> struct RelaxedAtomic
{
    static_assert (std::atomic<T>::is_always_lock_free, "read on the audio thread");

    RelaxedAtomic (T v = T()) noexcept : value (v) {}
    RelaxedAtomic (const RelaxedAtomic& other) noexcept : value (other.get()) {}

    RelaxedAtomic& operator= (const RelaxedAtomic& other) noexcept
    {
        set (other.get());
        return *this;
    }

    RelaxedAtomic& operator= (T v) noexcept
    {
        set (v);
        return *this;
    }

    /** For the one thread that writes it. */
    RelaxedAtomic& operator+= (T delta) noexcept
    {
        set (get() + delta);
        return *this;
    }

    operator T() const noexcept { return get(); }

    T get() const noexcept { return value.load (std::memory_order_relaxed); }
    void set (T v) noexcept { value.store (v, std::memory_order_relaxed); }

private:
    std::atomic<T> value;
};

} // namespace taiv
