#pragma once

#include <atomic>

namespace taiv
{

/** One period of a sine in 2048 floats, entry i = sin (i * pi / 1024), shared by
    every table oscillator of the process. The first user builds it and the last
    one frees it, both under a process-wide spin lock; holders read it without a
    lock. Taking and dropping a hold allocates: never on the audio thread. */
class SineLookupTable
{
public:
    static constexpr int size = 2048;
    static constexpr int mask = size - 1;

    /** A counted hold on the table, for a node's lifetime. */
    class Holder
    {
    public:
        Holder();
        ~Holder();

        const float* get() const noexcept { return table; }
        float operator[] (int i) const noexcept { return table[i & mask]; }

    private:
        const float* table;

        Holder (const Holder&) = delete;
        Holder& operator= (const Holder&) = delete;
    };

    /** The current table (null while nobody holds one) and its number of holders. */
    static const float* getCurrentTable() noexcept;
    static int getNumHolders() noexcept;
};

} // namespace taiv
