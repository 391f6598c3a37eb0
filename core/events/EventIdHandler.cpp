/*
 * Numbers artificial note-ons and keeps each in a table slot picked by id modulo tableSize, so
 * later lookups by id need no search.
 */
#include "core/events/EventIdHandler.h"

namespace taiv
{

EventIdHandler::EventIdHandler() = default;

uint16_t EventIdHandler::addArtificialNoteOn (TaivEvent& noteOn) noexcept
{
    const auto id = nextId.fetch_add (1);
    noteOn.setEventId (id);
    // Copied after setEventId so that the kept event carries its id. Ids 16384 apart share a slot:
    // id 16389 replaces id 5.
    artificialEvents[(size_t) (id % tableSize)] = noteOn;
    lastNoteOnIds[(size_t) (noteOn.getChannel() & 0x0F)][(size_t) (noteOn.getNoteNumber() & 0x7F)].store (id);
    return id;
}

uint16_t EventIdHandler::getEventIdForNoteOff (const TaivEvent& noteOff) const noexcept
{
    return lastNoteOnIds[(size_t) (noteOff.getChannel() & 0x0F)][(size_t) (noteOff.getNoteNumber() & 0x7F)].load();
}

const TaivEvent& EventIdHandler::getArtificialNoteOn (uint16_t id) const noexcept
{
    return artificialEvents[(size_t) (id % tableSize)];
}

TaivEvent EventIdHandler::popNoteOnFromEventId (uint16_t id) noexcept
{
    auto& slot = artificialEvents[(size_t) (id % tableSize)];
    const auto e = slot;
    slot = {};
    return e;
}

} // namespace taiv
