/*
 * Turns notes given in ticks into a one-track MIDI file at the sequence's own resolution and loads
 * that through loadFrom, so that the tests start from a sequence filled by the normal loading
 * path.
 */
#pragma once

#include "modules/TaivMidiSequence.h"

#include <gtest/gtest.h>

namespace taiv::test
{

/** A note as ticks on channel 1. */
struct TickNote
{
    int note;
    double on, off;
};

/** A sequence of one track with the notes (and the controllers at the ticks given). */
inline TaivMidiSequence::Ptr makeSequence (std::initializer_list<TickNote> notes, double numBars = 0.0,
                                           std::initializer_list<double> controllerTicks = {})
{
    juce::MidiMessageSequence track;

    for (const auto& n : notes)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, n.note, (juce::uint8) 100), n.on);
        track.addEvent (juce::MidiMessage::noteOff (1, n.note), n.off);
    }

    // Added after the notes, so a controller lands behind the note events of the same tick:
    // addEvent keeps ties in the order they come.
    for (auto t : controllerTicks)
        track.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), t);

    track.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote (TaivMidiSequence::ticksPerQuarter);
    file.addTrack (track);

    TaivMidiSequence::Ptr s = new TaivMidiSequence();
    s->loadFrom (file);

    // Without bars this is skipped, and the length follows the last message instead.
    if (numBars > 0.0)
    {
        auto sig = s->getTimeSignature();
        sig.numBars = numBars;
        sig.nominator = 4.0;
        sig.denominator = 4.0;
        s->setTimeSignature (sig);
        s->setLengthFromTimeSignature();
    }

    return s;
}

} // namespace taiv::test
