#pragma once

#include "tests/support/CountingMoves.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>

namespace taiv::test
{

/** MIDI files whose reading cost the square of their events, and the bound
    of the work every road of them takes (counted in bytes memmove moved,
    tests/support/CountingMoves.h). */
namespace midiShapes
{

/** The bytes of a MIDI file of 960 ticks per quarter with the one track. */
inline juce::MemoryBlock fileOf (const juce::MidiMessageSequence& track)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);
    file.addTrack (track);
    juce::MemoryOutputStream out;
    file.writeTo (out);
    return out.getMemoryBlock();
}

/** One note struck again and again, a tick apart, never let go: each
    note-on ends the one before. */
inline juce::MemoryBlock oneNoteStruck (int numNotes)
{
    juce::MidiMessageSequence track;

    for (int i = 0; i < numNotes; ++i)
        track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), (double) i);

    return fileOf (track);
}

/** Text events at the start of the track, then as many notes. */
inline juce::MemoryBlock textBeforeNotes (int numEach)
{
    juce::MidiMessageSequence track;

    for (int i = 0; i < numEach; ++i)
        track.addEvent (juce::MidiMessage::textMetaEvent (1, "t"), 0.0);

    for (int i = 0; i < numEach; ++i)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10.0 + 2.0 * i);
        track.addEvent (juce::MidiMessage::noteOff (1, 60), 11.0 + 2.0 * i);
    }

    return fileOf (track);
}

/** The note-ons of a sequence: a road that reads a file keeps every one. */
inline int countNoteOns (const juce::MidiMessageSequence& s)
{
    int n = 0;

    for (auto* h : s)
        n += h->message.isNoteOn() ? 1 : 0;

    return n;
}

/** Enough events that work growing with their square shows far above the bound. */
constexpr int numEvents = 16384;

/** A road's work in line with its events: a sort moves each a few times
    per doubling of their number (log2), a pass once more; work that grows
    with their square moves each about half as often as there are events. */
inline void expectMovesInLineWithEvents (size_t bytesMoved, int events, const juce::String& road)
{
    const auto movesPerEvent = (double) bytesMoved / (double) sizeof (void*) / (double) events;
    EXPECT_LE (movesPerEvent, 2.0 * std::log2 ((double) events) + 8.0) << road << ": " << bytesMoved << " bytes moved";
}

/** Skips a test where this build counts no moves (a sanitizer's). */
#define TAIV_SKIP_UNLESS_MOVES_ARE_COUNTED()                                                 \
    if (! taiv::test::ScopedMoveCounter::isCounting())                                    \
        GTEST_SKIP() << "this build's memmove calls are its sanitizer's, which are not counted"

} // namespace midiShapes

} // namespace taiv::test
