/*
 * Lets a script read and change one event through a table of small functions. Numbers from the
 * script are made integers first, then cut to their low bits or limited to a range, depending on
 * the field. Pitch bend and aftertouch are event types of their own, but the script sees them as
 * controllers 128 and 129, so the controller getters and setters translate in both directions. A
 * pitch bend value is split over the event's number and value fields, and setControllerValue,
 * getControllerValue and dump must agree on that split.
 */
#include "scripting/objects/ScriptingMessageHolder.h"

#include "core/util/CheckedNumber.h"

namespace taiv::ScriptingObjects
{

namespace
{
using HolderArg = const juce::var&;

// The cast is unchecked: the functions that use it are added in this class's own constructor, so o
// is a holder.
ScriptingMessageHolder* asHolder (ApiClass* o) { return static_cast<ScriptingMessageHolder*> (o); }
// The fields take the low bits of a script's number; one beyond the int range
// is clamped into it first, and one that is not a number counts as 0.
int scriptInt (HolderArg v) { return checkedInt (v, 0); }
// Wraps instead of limiting: 300 becomes 44 and -1 becomes 255.
int lowByte (HolderArg v) { return scriptInt (v) & 0xFF; }

// Both numbers lie just above the MIDI controller range of 0 to 127, so they can't be mistaken for
// a real controller.
constexpr int pitchBendControllerNumber = 128;
constexpr int aftertouchControllerNumber = 129;
} // namespace

ScriptingMessageHolder::ScriptingMessageHolder (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner, 14)
{
    // Each constant's value is the number setType accepts for that type. ProgramChange has to stay
    // the last type, since it ends both this loop and the range check in setType.
    for (int t = 0; t <= (int) TaivEvent::Type::ProgramChange; ++t)
        storeConstant (TaivEvent::getTypeAsString (t), t);

    addFunction ("setNoteNumber", [] (ApiClass* o, HolderArg v) -> juce::var { asHolder (o)->setNoteNumber (scriptInt (v)); return juce::var::undefined(); });
    addFunction ("setVelocity", [] (ApiClass* o, HolderArg v) -> juce::var { asHolder (o)->e.setVelocity (lowByte (v)); return juce::var::undefined(); });
    addFunction ("setControllerNumber", [] (ApiClass* o, HolderArg v) -> juce::var { asHolder (o)->setControllerNumber (scriptInt (v)); return juce::var::undefined(); });
    addFunction ("setControllerValue", [] (ApiClass* o, HolderArg v) -> juce::var { asHolder (o)->setControllerValue (scriptInt (v)); return juce::var::undefined(); });
    addFunction ("getControllerNumber", [] (ApiClass* o) -> juce::var { return asHolder (o)->getControllerNumber(); });
    addFunction ("getControllerValue", [] (ApiClass* o) -> juce::var { return asHolder (o)->getControllerValue(); });
    addFunction ("getNoteNumber", [] (ApiClass* o) -> juce::var { return asHolder (o)->e.getNoteNumber(); });
    addFunction ("getVelocity", [] (ApiClass* o) -> juce::var { return asHolder (o)->e.getVelocity(); });
    addFunction ("ignoreEvent", [] (ApiClass* o, HolderArg v) -> juce::var { asHolder (o)->e.ignoreEvent ((bool) v); return juce::var::undefined(); });
    addFunction ("getEventId", [] (ApiClass* o) -> juce::var { return (int) asHolder (o)->e.getEventId(); });
    addFunction ("getChannel", [] (ApiClass* o) -> juce::var { return asHolder (o)->e.getChannel(); });
    addFunction ("setChannel", [] (ApiClass* o, HolderArg v) -> juce::var { asHolder (o)->e.setChannel (lowByte (v)); return juce::var::undefined(); });
    addFunction ("getGain", [] (ApiClass* o) -> juce::var { return asHolder (o)->e.getGain(); });
    addFunction ("setGain", [] (ApiClass* o, HolderArg v) -> juce::var { asHolder (o)->setGain (scriptInt (v)); return juce::var::undefined(); });
    // The fallback is -1 and not 0, because 0 is a valid type: a value that is no number then
    // leaves the type alone.
    addFunction ("setType", [] (ApiClass* o, HolderArg v) -> juce::var { asHolder (o)->setType (checkedInt (v, -1)); return juce::var::undefined(); });
    // A negative amount is passed on as its low byte, so -2 goes in as 254.
    addFunction ("setTransposeAmount", [] (ApiClass* o, HolderArg v) -> juce::var { asHolder (o)->e.setTransposeAmount (lowByte (v)); return juce::var::undefined(); });
    addFunction ("getTransposeAmount", [] (ApiClass* o) -> juce::var { return asHolder (o)->e.getTransposeAmount(); });
    addFunction ("setCoarseDetune", [] (ApiClass* o, HolderArg v) -> juce::var { asHolder (o)->e.setCoarseDetune (lowByte (v)); return juce::var::undefined(); });
    addFunction ("getCoarseDetune", [] (ApiClass* o) -> juce::var { return asHolder (o)->e.getCoarseDetune(); });
    addFunction ("setFineDetune", [] (ApiClass* o, HolderArg v) -> juce::var { asHolder (o)->e.setFineDetune (lowByte (v)); return juce::var::undefined(); });
    addFunction ("getFineDetune", [] (ApiClass* o) -> juce::var { return asHolder (o)->e.getFineDetune(); });
    addFunction ("getTimestamp", [] (ApiClass* o) -> juce::var { return asHolder (o)->e.getTimestamp(); });
    // Read as 64 bits, so a large number reaches the limit in setTimestamp whole instead of being
    // clamped to the int range first.
    addFunction ("setTimestamp", [] (ApiClass* o, HolderArg v) -> juce::var { asHolder (o)->setTimestamp (checkedInt64 (v, 0)); return juce::var::undefined(); });
    addFunction ("isNoteOn", [] (ApiClass* o) -> juce::var { return asHolder (o)->e.isNoteOn(); });
    addFunction ("isNoteOff", [] (ApiClass* o) -> juce::var { return asHolder (o)->e.isNoteOff(); });
    addFunction ("isController", [] (ApiClass* o) -> juce::var { return asHolder (o)->isController(); });
    // Keeps sixteen bits: 65535 is stored as it is and 65536 wraps to 0.
    addFunction ("setStartOffset", [] (ApiClass* o, HolderArg v) -> juce::var { asHolder (o)->e.setStartOffset ((uint16_t) (scriptInt (v) & 0xFFFF)); return juce::var::undefined(); });
    addFunction ("dump", [] (ApiClass* o) -> juce::var { return asHolder (o)->dump(); });
}

juce::Identifier ScriptingMessageHolder::getObjectName() const
{
    static const juce::Identifier name ("MessageHolder");
    return name;
}

// A var that holds no object gives a null pointer, which the cast passes on as null, so a caller
// may hand in any var.
ScriptingMessageHolder* ScriptingMessageHolder::fromVar (const juce::var& v) noexcept
{
    return dynamic_cast<ScriptingMessageHolder*> (v.getObject());
}

// The low byte is taken before the limit of 127, so 200 becomes 127, but 300 becomes 44, and -1
// becomes 255 and then 127.
void ScriptingMessageHolder::setNoteNumber (int n) noexcept
{
    e.setNoteNumber (juce::jmin (n & 0xFF, 127));
}

// The numbers 128 and 129 select a type and write no controller number. Set the number before the
// value, because setControllerValue looks at the type to decide how the value is stored.
void ScriptingMessageHolder::setControllerNumber (int n) noexcept
{
    if (n == pitchBendControllerNumber)
        e.setType (TaivEvent::Type::PitchBend);
    else if (n == aftertouchControllerNumber)
        e.setType (TaivEvent::Type::Aftertouch);
    else
        e.setControllerNumber (n & 0xFF);
}

void ScriptingMessageHolder::setControllerValue (int v) noexcept
{
    // A pitch bend has 14 bits: the low seven go into the number field and the high seven into the
    // value field. For 10000 these are 16 and 78, and 78 * 128 + 16 gives 10000 again. Higher bits
    // are dropped, so 16384 is stored as 0.
    if (e.isPitchBend())
    {
        e.setControllerNumber (v & 0x7F);
        e.setControllerValue ((v >> 7) & 0x7F);
    }
    else
    {
        e.setControllerValue (v & 0xFF);
    }
}

// For a pitch bend the number field holds the low half of the value, so the fixed number is
// returned instead of that field.
int ScriptingMessageHolder::getControllerNumber() const noexcept
{
    if (e.isPitchBend())
        return pitchBendControllerNumber;

    if (e.isAftertouch())
        return aftertouchControllerNumber;

    return e.getControllerNumber();
}

// Joins the two halves that setControllerValue split; for other types the value field is the whole
// value.
int ScriptingMessageHolder::getControllerValue() const noexcept
{
    return e.isPitchBend() ? e.getValue() * 128 + e.getNumber() : e.getValue();
}

// Limited and not masked, so the sign survives: 50 becomes 36 and -200 becomes -100.
void ScriptingMessageHolder::setGain (int g) noexcept
{
    e.setGain (juce::jlimit (-100, 36, g));
}

void ScriptingMessageHolder::setType (int t) noexcept
{
    if (juce::isPositiveAndNotGreaterThan (t, (int) TaivEvent::Type::ProgramChange))
        e.setType ((TaivEvent::Type) t);
}

// A negative time becomes 0, and one beyond the event's maximum becomes that maximum.
void ScriptingMessageHolder::setTimestamp (juce::int64 t) noexcept
{
    e.setTimestamp (juce::jlimit<juce::int64> (0, (juce::int64) TaivEvent::maxTimestamp, t));
}

// Wider than the event's own test, to match the numbers 128 and 129 that a script gets for the
// other two types.
bool ScriptingMessageHolder::isController() const noexcept
{
    return e.isController() || e.isPitchBend() || e.isAftertouch();
}

juce::String ScriptingMessageHolder::dump() const
{
    juce::String s;
    s << "Type: " << e.getTypeAsString() << ", ";
    s << "Channel: " << e.getChannel() << ", ";

    // The number field of a pitch bend is half of its value and would mislead if printed as a
    // number, so the joined value is written instead, without the event ID.
    if (e.isPitchBend())
        s << "Value: " << (e.getValue() * 128 + e.getNumber());
    else
        s << "Number: " << e.getNumber() << ", " << "Value: " << e.getValue() << ", " << "EventId: " << (int) e.getEventId();

    s << ", " << "Timestamp: " << e.getTimestamp() << ", ";
    return s;
}

} // namespace taiv::ScriptingObjects
