/*
 * Translates between juce::MidiMessage and the engine's 16-byte record. The converting constructor
 * sorts the status byte into a type, then fills channel, data bytes and time; toMidiMessage goes
 * the other way, applying the transposition and leaving the time out. Time and the two flags share
 * one 32-bit word, so the setters mask it to change one part and keep the other.
 */
#include "core/events/TaivEvent.h"

#include <cstring>

namespace taiv
{

TaivEvent::TaivEvent (Type t, uint8_t c, uint8_t n, uint8_t v) noexcept
    : type (t), channel (c), number (n), value (v)
{
}

TaivEvent::TaivEvent (const juce::MidiMessage& message) noexcept
{
    const auto* data = message.getRawData();
    const auto size = message.getRawDataSize();

    if (size < 1)
        return;

    const auto status = (int) data[0];
    const auto data1 = size > 1 ? data[1] : (uint8_t) 0;
    const auto data2 = size > 2 ? data[2] : (uint8_t) 0;
    const auto kind = status & 0xF0;

    // Returning here, as for an empty message, leaves the member defaults, so the event stays
    // Empty with channel 0.
    if (status >= 0xF0)
        return;

    // MIDI lets a note-on with velocity 0 stand for a note-off, so 90 3C 00 falls through to the
    // next branch.
    if (kind == 0x90 && data2 != 0)
        type = Type::NoteOn;
    else if (kind == 0x80 || kind == 0x90)
        type = Type::NoteOff;
    else if (kind == 0xE0)
        type = Type::PitchBend;
    else if (kind == 0xB0 && (data1 == 120 || data1 == 123))
        type = Type::AllNotesOff;
    else if (kind == 0xB0)
        type = Type::Controller;
    else if (kind == 0xD0 || kind == 0xA0)
        type = Type::Aftertouch;
    else if (kind == 0xC0)
        type = Type::ProgramChange;
    else
        return;

    channel = (uint8_t) ((status & 0x0F) + 1);
    number = data1;
    value = data2;

    // Truncate toward zero in double precision first so huge values clamp
    // instead of overflowing the conversion.
    const auto t = std::trunc (message.getTimeStamp());
    setTimestamp (t <= 0.0 ? 0 : (t >= (double) maxTimestamp ? (int64_t) maxTimestamp : (int64_t) t));
}

juce::MidiMessage TaivEvent::toMidiMessage() const
{
    // Stored channels count from 1, the status byte from 0; the channel 0 of a default event goes
    // out as the first channel.
    const auto ch = juce::jlimit (1, 16, (int) channel) - 1;
    const auto note = (uint8_t) ((number + transposeAmount) & 0x7F);

    switch (type)
    {
        case Type::NoteOn:        return juce::MidiMessage (0x90 | ch, note, juce::jmin ((int) value, 127));
        case Type::NoteOff:       return juce::MidiMessage (0x80 | ch, note, 0);
        case Type::Controller:    return juce::MidiMessage (0xB0 | ch, number & 0x7F, value & 0x7F);
        case Type::PitchBend:
        {
            const auto v = getPitchWheelValue();
            return juce::MidiMessage (0xE0 | ch, v & 0x7F, (v >> 7) & 0x7F);
        }
        case Type::Aftertouch:    return juce::MidiMessage (0xA0 | ch, number & 0x7F, value & 0x7F);
        case Type::AllNotesOff:   return juce::MidiMessage (0xB0 | ch, 123, 0);
        case Type::ProgramChange: return juce::MidiMessage (0xC0 | ch, number & 0x7F);
        case Type::Empty:
        case Type::SongPosition:
        case Type::MidiStart:
        case Type::MidiStop:
        case Type::VolumeFade:
        case Type::PitchFade:
        case Type::TimerEvent:
        case Type::numTypes:
        default:
            break;
    }

    const uint8_t emptySysEx[] = { 0xF0, 0xF7 };
    return juce::MidiMessage (emptySysEx, 2);
}

juce::String TaivEvent::getTypeAsString (int typeValue)
{
    // Indexed by the enum's value, so the order must follow Type.
    static const char* const names[] = { "Empty", "NoteOn", "NoteOff", "Controller", "PitchBend",
                                         "Aftertouch", "AllNotesOff", "SongPosition", "MidiStart",
                                         "MidiStop", "VolumeFade", "PitchFade", "TimerEvent",
                                         "ProgramChange" };

    if (juce::isPositiveAndBelow (typeValue, (int) Type::numTypes))
        return names[typeValue];

    return "Undefined";
}

void TaivEvent::setPitchWheelValue (int v) noexcept
{
    // Splits the value the way getPitchWheelValue joins it: 8192 gives number 0 and value 64.
    number = (uint8_t) (v & 0x7F);
    value = (uint8_t) ((v >> 7) & 0x7F);
}

void TaivEvent::setTimestamp (int64_t samples) noexcept
{
    const auto clamped = (uint32_t) juce::jlimit ((int64_t) 0, (int64_t) maxTimestamp, samples);
    // The mask drops the old time but keeps bits 30 and 31, so an ignored event stays ignored when
    // it is moved.
    timeStampWord = (timeStampWord & (ignoredBit | artificialBit)) | clamped;
}

void TaivEvent::ignoreEvent (bool shouldBeIgnored) noexcept
{
    if (shouldBeIgnored)
        timeStampWord |= ignoredBit;
    else
        timeStampWord &= ~ignoredBit;
}

bool TaivEvent::operator== (const TaivEvent& other) const noexcept
{
    // The fields fill all 16 bytes without padding, so comparing bytes is exact; id, time and
    // flags count too.
    return std::memcmp (this, &other, sizeof (TaivEvent)) == 0;
}

} // namespace taiv
