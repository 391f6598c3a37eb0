/*
 * Keeps one reference-counted sine table for the whole process: each Holder adds to the count when
 * built and takes from it when destroyed, and the table exists while the count is above zero.
 */
#include "dsp/oscillators/SineLookupTable.h"

#include "core/threads/YieldingSpinLock.h"

#include <cmath>

namespace taiv
{

namespace
{
struct TableState
{
    YieldingSpinLock lock;
    std::atomic<float*> table { nullptr };
    int numHolders = 0;
};

TableState& getState() noexcept
{
    static TableState s;
    return s;
}
} // namespace

SineLookupTable::Holder::Holder()
{
    auto& s = getState();
    YieldingSpinLock::ScopedLock sl (s.lock);

    if (s.numHolders++ == 0)
    {
        auto* t = new float[size];

        // Entry 512 is sin (512 * pi / 1024) = sin (pi / 2) = 1, a quarter of the period.
        for (int i = 0; i < size; ++i)
            t[i] = std::sin ((float) i * 3.1415927f / 1024.0f);

        s.table.store (t, std::memory_order_release);
    }

    table = s.table.load (std::memory_order_acquire);
}

SineLookupTable::Holder::~Holder()
{
    auto& s = getState();
    YieldingSpinLock::ScopedLock sl (s.lock);

    if (--s.numHolders == 0)
        delete[] s.table.exchange (nullptr, std::memory_order_acq_rel);
}

// Reads without the lock, so the pointer stays usable only as long as some holder exists.
const float* SineLookupTable::getCurrentTable() noexcept
{
    return getState().table.load (std::memory_order_acquire);
}

int SineLookupTable::getNumHolders() noexcept
{
    auto& s = getState();
    YieldingSpinLock::ScopedLock sl (s.lock);
    return s.numHolders;
}

} // namespace taiv
