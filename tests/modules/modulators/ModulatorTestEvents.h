#pragma once

#include "core/events/TaivEvent.h"

namespace taiv::test
{

/** The events the modulator tests feed, on channel 1 unless given. */
inline TaivEvent noteOn (int note, int velocity = 100, int channel = 1)
{
    return TaivEvent (TaivEvent::Type::NoteOn, (juce::uint8) channel, (juce::uint8) note, (juce::uint8) velocity);
}

inline TaivEvent noteOff (int note, int channel = 1)
{
    return TaivEvent (TaivEvent::Type::NoteOff, (juce::uint8) channel, (juce::uint8) note, 0);
}

inline TaivEvent controller (int number, int value, int channel = 1)
{
    return TaivEvent (TaivEvent::Type::Controller, (juce::uint8) channel, (juce::uint8) number, (juce::uint8) value);
}

/** A 14-bit pitch-wheel position, 8192 in the centre. */
inline TaivEvent pitchBend (int position, int channel = 1)
{
    return TaivEvent (TaivEvent::Type::PitchBend, (juce::uint8) channel, (juce::uint8) (position & 127), (juce::uint8) (position >> 7));
}

} // namespace taiv::test
