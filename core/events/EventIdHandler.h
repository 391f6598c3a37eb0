#pragma once

#include "core/events/TaivEvent.h"
#include "core/platform/Platform.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>
#include <type_traits>

namespace taiv
{

/** Gives the notes that modules make on the audio thread their ids and finds
    the id of a note-off from its note-on. Audio thread; never allocates after
    construction. */
class EventIdHandler
{
public:
    static constexpr int tableSize = 16384;

    EventIdHandler();

    /** Gives the note-on the next id, keeps a copy and remembers it as the
        last note of its channel and number; returns the id. */
    uint16_t addArtificialNoteOn (TaivEvent& noteOn) noexcept;

    /** The id of the last artificial note-on of the event's channel and note. */
    uint16_t getEventIdForNoteOff (const TaivEvent& noteOff) const noexcept;

    /** Takes the note-on kept for an id out of the table (an empty event when
        none was kept); the slot is free afterwards. */
    TaivEvent popNoteOnFromEventId (uint16_t id) noexcept;

    /** The note-on kept for an id (an empty event when none was). */
    const TaivEvent& getArtificialNoteOn (uint16_t id) const noexcept;

private:
    std::atomic<uint16_t> nextId { 0 };
    // Zero bytes are empty events; the pages are only touched once notes are
    // kept, so a project that makes none (an effect) does not hold them.
    platform::ZeroedTable<TaivEvent> artificialEvents { (size_t) tableSize };
    std::array<std::array<std::atomic<uint16_t>, 128>, 16> lastNoteOnIds {};
};

} // namespace taiv
