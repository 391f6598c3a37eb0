#pragma once

#include "core/events/TaivEventBuffer.h"

namespace taiv
{

/** Makes target hold the events of source, in the same order. A block mostly
    carries a few events or none, so only those are copied instead of all 256
    slots (4 KB); many events, or events moved out of order by a processor,
    take the whole copy. Audio thread; never allocates. */
inline void copyEvents (TaivEventBuffer& target, const TaivEventBuffer& source) noexcept
{
    constexpr int maxEventsCopiedOneByOne = 32;

    if (&target == &source)
        return;

    const auto numEvents = source.getNumUsed();
    bool sorted = numEvents <= maxEventsCopiedOneByOne;

    for (int i = 1; sorted && i < numEvents; ++i)
        sorted = source[i - 1].getTimestamp() <= source[i].getTimestamp();

    if (! sorted)
    {
        target = source;
        return;
    }

    // Sorted insertion of sorted events appends each one, keeping their order.
    target.clear();

    for (const auto& e : source)
        target.addEvent (e);
}

} // namespace taiv
