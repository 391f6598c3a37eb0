#pragma once

#include "core/events/TaivEvent.h"

#include <array>

namespace taiv
{

/** The events of one block, sorted by timestamp, in 256 inline slots.
    Used on the audio thread: never allocates; an event that does not fit is
    dropped. */
class TaivEventBuffer
{
public:
    static constexpr int bufferSize = 256;

    TaivEventBuffer() noexcept = default;
    ~TaivEventBuffer() noexcept { clear(); }

    /** Copies the events held, not all slots: a block mostly carries a few
        events or none. The slots beyond them stay empty, as after a clear. */
    TaivEventBuffer (const TaivEventBuffer& other) noexcept { *this = other; }
    TaivEventBuffer& operator= (const TaivEventBuffer& other) noexcept;

    /** Inserts after every event with the same or an earlier timestamp;
        returns false (and drops the event) when the buffer is full. */
    bool addEvent (const TaivEvent& e) noexcept;

    void sortByTimestamp() noexcept;

    /** Moves every event earlier than the limit into the target by sorted
        insertion; events the full target cannot take are lost. */
    void moveEventsBelow (TaivEventBuffer& target, int timestampLimit) noexcept;

    /** An empty buffer is left as it is, without a call. */
    void clear() noexcept
    {
        if (numUsed != 0)
            clearUsedSlots();
    }

    int getNumUsed() const noexcept { return numUsed; }
    bool isEmpty() const noexcept { return numUsed == 0; }

    /** Slots at or beyond the used count read as empty events. */
    const TaivEvent& getEvent (int index) const noexcept;
    const TaivEvent& operator[] (int index) const noexcept { return getEvent (index); }

    const TaivEvent* begin() const noexcept { return buffer.data(); }
    const TaivEvent* end() const noexcept { return buffer.data() + numUsed; }

    /** The used slots, for processors that change events in place; call
        sortByTimestamp after moving events in time. */
    TaivEvent* begin() noexcept { return buffer.data(); }
    TaivEvent* end() noexcept { return buffer.data() + numUsed; }

private:
    void clearUsedSlots() noexcept;

    // The count first: a block asks most buffers only whether they are empty,
    // which then reads the page the buffer starts on, not the one after its events.
    int numUsed = 0;
    std::array<TaivEvent, bufferSize> buffer {};
};

} // namespace taiv
