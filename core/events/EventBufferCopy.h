#pragma once

#include "core/events/TaivEventBuffer.h"

namespace taiv
{

/** Makes target hold the events of source, in the same order: only the
    events held are copied, not all 256 slots (4 KB). Audio thread; never
    allocates. */
inline void copyEvents (TaivEventBuffer& target, const TaivEventBuffer& source) noexcept
{
    // Most blocks carry no events: nothing to copy and nothing to clear.
    if (source.isEmpty())
        target.clear();
    else
        target = source;
}

} // namespace taiv
