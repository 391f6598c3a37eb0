/*
 * Keeps a block's events in time order inside a fixed array. addEvent and sortByTimestamp both
 * place an event after those of equal time, and moveEventsBelow relies on that order to take
 * events from the front. Methods that shrink the buffer also reset the slots they give up, so
 * those past numUsed stay empty.
 */
#include "core/events/TaivEventBuffer.h"

#include <algorithm>

namespace taiv
{

bool TaivEventBuffer::addEvent (const TaivEvent& e) noexcept
{
    if (numUsed >= bufferSize)
        return false;

    const auto t = e.getTimestamp();
    int index = numUsed;

    for (int i = 0; i < numUsed; ++i)
    {
        if (buffer[(size_t) i].getTimestamp() > t)
        {
            index = i;
            break;
        }
    }

    // Runs from the back so that each event is copied before its slot is overwritten.
    for (int i = numUsed; i > index; --i)
        buffer[(size_t) i] = buffer[(size_t) i - 1];

    buffer[(size_t) index] = e;
    ++numUsed;
    return true;
}

void TaivEventBuffer::sortByTimestamp() noexcept
{
    if (numUsed < 2)
        return;

    // Stable, so a note-on and its note-off on the same sample keep their order
    // (swapped, the note would hang). Insertion sort: in place, no allocation,
    // and the buffers are nearly sorted already.
    for (int i = 1; i < numUsed; ++i)
    {
        const auto e = buffer[(size_t) i];
        const auto t = e.getTimestamp();
        int j = i;

        for (; j > 0 && buffer[(size_t) j - 1].getTimestamp() > t; --j)
            buffer[(size_t) j] = buffer[(size_t) j - 1];

        buffer[(size_t) j] = e;
    }
}

void TaivEventBuffer::moveEventsBelow (TaivEventBuffer& target, int timestampLimit) noexcept
{
    if (numUsed == 0)
        return;

    int numMoved = 0;

    // Stops at the first event at or past the limit, so events changed in time need
    // sortByTimestamp first.
    while (numMoved < numUsed && buffer[(size_t) numMoved].getTimestamp() < timestampLimit)
    {
        target.addEvent (buffer[(size_t) numMoved]);
        ++numMoved;
    }

    if (numMoved == 0)
        return;

    const auto numLeft = numUsed - numMoved;

    // With 5 events and 2 moved, slots 2 to 4 slide down to 0 to 2, then slots 3 and 4 are
    // emptied.
    for (int i = 0; i < numLeft; ++i)
        buffer[(size_t) i] = buffer[(size_t) (i + numMoved)];

    for (int i = numLeft; i < numUsed; ++i)
        buffer[(size_t) i] = {};

    numUsed = numLeft;
}

TaivEventBuffer& TaivEventBuffer::operator= (const TaivEventBuffer& other) noexcept
{
    if (&other == this)
        return *this;

    std::copy (other.buffer.begin(), other.buffer.begin() + other.numUsed, buffer.begin());

    // Going from 5 events to 2 leaves old ones in slots 2 to 4 to reset.
    if (numUsed > other.numUsed)
        std::fill (buffer.begin() + other.numUsed, buffer.begin() + numUsed, TaivEvent());

    numUsed = other.numUsed;
    return *this;
}

void TaivEventBuffer::clearUsedSlots() noexcept
{
    std::fill (buffer.begin(), buffer.begin() + numUsed, TaivEvent());
    numUsed = 0;
}

const TaivEvent& TaivEventBuffer::getEvent (int index) const noexcept
{
    // Static, so the reference returned for an index out of range outlives the call.
    static const TaivEvent emptyEvent;

    if (juce::isPositiveAndBelow (index, numUsed))
        return buffer[(size_t) index];

    return emptyEvent;
}

} // namespace taiv
