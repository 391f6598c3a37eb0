#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace taiv
{

/** The engine's one event record: 16 bytes, copied bit for bit through every
    MIDI path. Safe on the audio thread: no constructor side effects, never
    allocates (except when turned into a juce::MidiMessage). */
class TaivEvent
{
public:
    enum class Type : uint8_t
    {
        Empty = 0,
        NoteOn,
        NoteOff,
        Controller,
        PitchBend,
        Aftertouch,
        AllNotesOff,
        SongPosition,
        MidiStart,
        MidiStop,
        VolumeFade,
        PitchFade,
        TimerEvent,
        ProgramChange,
        numTypes
    };

    static constexpr uint32_t maxTimestamp = 0x0FFFFFFFu;

    TaivEvent() noexcept = default;
    TaivEvent (Type t, uint8_t channel, uint8_t number, uint8_t value) noexcept;

    /** Converts a MIDI message; system messages give an all-zero Empty event. */
    explicit TaivEvent (const juce::MidiMessage& message) noexcept;

    /** The MIDI form of this event with time stamp 0; engine-internal kinds
        give the empty SysEx F0 F7. */
    juce::MidiMessage toMidiMessage() const;

    static juce::String getTypeAsString (int typeValue);
    juce::String getTypeAsString() const { return getTypeAsString ((int) type); }

    Type getType() const noexcept { return type; }
    void setType (Type t) noexcept { type = t; }
    bool isEmpty() const noexcept { return type == Type::Empty; }
    bool isNoteOn() const noexcept { return type == Type::NoteOn; }
    bool isNoteOff() const noexcept { return type == Type::NoteOff; }
    bool isController() const noexcept { return type == Type::Controller; }
    bool isPitchBend() const noexcept { return type == Type::PitchBend; }
    bool isAftertouch() const noexcept { return type == Type::Aftertouch; }
    bool isAllNotesOff() const noexcept { return type == Type::AllNotesOff; }
    bool isProgramChange() const noexcept { return type == Type::ProgramChange; }
    bool isVolumeFade() const noexcept { return type == Type::VolumeFade; }
    bool isPitchFade() const noexcept { return type == Type::PitchFade; }
    bool isTimerEvent() const noexcept { return type == Type::TimerEvent; }

    int getChannel() const noexcept { return channel; }
    void setChannel (int c) noexcept { channel = (uint8_t) c; }
    int getNoteNumber() const noexcept { return number; }
    void setNoteNumber (int n) noexcept { number = (uint8_t) n; }
    int getControllerNumber() const noexcept { return number; }
    void setControllerNumber (int n) noexcept { number = (uint8_t) n; }
    int getProgramChangeNumber() const noexcept { return number; }
    int getVelocity() const noexcept { return value; }
    void setVelocity (int v) noexcept { value = (uint8_t) v; }
    int getControllerValue() const noexcept { return value; }
    void setControllerValue (int v) noexcept { value = (uint8_t) v; }
    int getNumber() const noexcept { return number; }
    int getValue() const noexcept { return value; }

    /** The 14-bit value of pitch bends and fades (number low, value high). */
    int getPitchWheelValue() const noexcept { return number | (value << 7); }
    void setPitchWheelValue (int v) noexcept;
    int getFadeTime() const noexcept { return getPitchWheelValue(); }
    void setFadeTime (int ms) noexcept { setPitchWheelValue (ms); }

    int getTransposeAmount() const noexcept { return transposeAmount; }
    void setTransposeAmount (int t) noexcept { transposeAmount = (int8_t) t; }
    int getGain() const noexcept { return gain; }
    /** Script setters clamp to -100..36 dB before they get here. */
    void setGain (int g) noexcept { gain = (int8_t) g; }
    int getCoarseDetune() const noexcept { return coarseDetune; }
    void setCoarseDetune (int c) noexcept { coarseDetune = (int8_t) c; }
    int getFineDetune() const noexcept { return fineDetune; }
    void setFineDetune (int f) noexcept { fineDetune = (int8_t) f; }
    uint16_t getEventId() const noexcept { return eventId; }
    void setEventId (uint16_t id) noexcept { eventId = id; }
    uint16_t getStartOffset() const noexcept { return startOffset; }
    void setStartOffset (uint16_t o) noexcept { startOffset = o; }

    /** The 28-bit time used by every comparison of event times. */
    int getTimestamp() const noexcept { return (int) (timeStampWord & 0x0FFFFFFFu); }
    /** Clamps to what the 28-bit read gives back (0..0x0FFFFFFF), so a long
        delay never wraps into an early time, and keeps the two flag bits. */
    void setTimestamp (int64_t samples) noexcept;
    void addToTimestamp (int64_t delta) noexcept { setTimestamp ((int64_t) getTimestamp() + delta); }

    bool isIgnored() const noexcept { return (timeStampWord & ignoredBit) != 0; }
    void ignoreEvent (bool shouldBeIgnored) noexcept;
    bool isArtificial() const noexcept { return (timeStampWord & artificialBit) != 0; }
    void setArtificial() noexcept { timeStampWord |= artificialBit; }

    uint32_t getRawTimestampWord() const noexcept { return timeStampWord; }

    bool operator== (const TaivEvent& other) const noexcept;
    bool operator!= (const TaivEvent& other) const noexcept { return ! (*this == other); }

private:
    static constexpr uint32_t ignoredBit = 1u << 30;
    static constexpr uint32_t artificialBit = 1u << 31;

    Type type = Type::Empty;
    uint8_t channel = 0;
    uint8_t number = 0;
    uint8_t value = 0;
    int8_t transposeAmount = 0;
    int8_t gain = 0;
    int8_t coarseDetune = 0;
    int8_t fineDetune = 0;
    uint16_t eventId = 0;
    uint16_t startOffset = 0;
    uint32_t timeStampWord = 0;
};

static_assert (sizeof (TaivEvent) == 16, "the event record is exactly 16 bytes");
static_assert (std::is_trivially_copyable<TaivEvent>::value, "events are copied bit for bit");

} // namespace taiv
