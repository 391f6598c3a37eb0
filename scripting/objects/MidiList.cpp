/*
 * Gives scripts a fixed list of integers with lookups, range writes and a Base64 round trip. The
 * constructor registers a lambda for each script function; the lambdas turn script arguments into
 * integers or text and hand them to the method that does the work. Reads and writes meet in the
 * slot array and in a running count of set slots, which has to match the array after every change:
 * fill sets it outright, setValue adjusts it, and a restore counts again.
 */
#include "scripting/objects/MidiList.h"

#include "core/util/CheckedNumber.h"
#include "script_objects/DebugInformation.h"

namespace taiv::ScriptingObjects
{

namespace
{
using MidiListArg = const juce::var&;

MidiList* asMidiList (ApiClass* o) { return static_cast<MidiList*> (o); }

// A value that is not a number is none a slot can hold: writing it changes
// nothing, looking for it finds nothing. An index that is not one is no slot.
int indexOf (MidiListArg i) { return checkedInt (i, -1); }
} // namespace

MidiList::MidiList (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner, 0)
{
    // The array has no initial value of its own, so it is filled before anything can read it; all
    // slots at -1 also agree with the count's initial 0.
    values.fill (-1);

    addFunction ("fill", [] (ApiClass* o, MidiListArg v) -> juce::var { if (const auto n = optionalInt (v)) asMidiList (o)->fill (*n); return juce::var::undefined(); });
    addFunction ("clear", [] (ApiClass* o) -> juce::var { asMidiList (o)->clear(); return juce::var::undefined(); });
    addFunction ("getValue", [] (ApiClass* o, MidiListArg i) -> juce::var { return asMidiList (o)->getValue (indexOf (i)); });
    addFunction ("getValueAmount", [] (ApiClass* o, MidiListArg v) -> juce::var { const auto n = optionalInt (v); return n ? asMidiList (o)->getValueAmount (*n) : 0; });
    addFunction ("getIndex", [] (ApiClass* o, MidiListArg v) -> juce::var { const auto n = optionalInt (v); return n ? asMidiList (o)->getIndex (*n) : -1; });
    addFunction ("isEmpty", [] (ApiClass* o) -> juce::var { return asMidiList (o)->isEmpty(); });
    addFunction ("setRange", [] (ApiClass* o, MidiListArg start, MidiListArg count, MidiListArg v) -> juce::var
    {
        // A start or count that is no number becomes 0: such a count writes nothing, such a start
        // means slot 0.
        if (const auto n = optionalInt (v))
            asMidiList (o)->setRange (checkedInt (start, 0), checkedInt (count, 0), *n);

        return juce::var::undefined();
    });
    addFunction ("getNumSetValues", [] (ApiClass* o) -> juce::var { return asMidiList (o)->getNumSetValues(); });
    addFunction ("setValue", [] (ApiClass* o, MidiListArg i, MidiListArg v) -> juce::var { if (const auto n = optionalInt (v)) asMidiList (o)->setValue (indexOf (i), *n); return juce::var::undefined(); });
    addFunction ("restoreFromBase64String", [] (ApiClass* o, MidiListArg t) -> juce::var { asMidiList (o)->restoreFromBase64String (numberText::toText (t)); return juce::var::undefined(); });
    addFunction ("getBase64String", [] (ApiClass* o) -> juce::var { return asMidiList (o)->getBase64String(); });
}

juce::Identifier MidiList::getObjectName() const
{
    static const juce::Identifier name ("MidiList");
    return name;
}

void MidiList::fill (int value) noexcept
{
    values.fill (value);
    // All slots now hold the same value, so the count is either 0 or 128 and needs no scan.
    numValues = value == -1 ? 0 : numSlots;
}

int MidiList::getValue (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, numSlots) ? values[(size_t) index] : -1;
}

int MidiList::getValueAmount (int value) const noexcept
{
    // A count of 0 proves that each slot holds -1, so the answer is 128 for -1 and 0 for other
    // values.
    if (numValues == 0)
        return value == -1 ? numSlots : 0;

    return (int) std::count (values.begin(), values.end(), value);
}

int MidiList::getIndex (int value) const noexcept
{
    if (numValues == 0)
        return -1;

    const auto it = std::find (values.begin(), values.end(), value);
    return it != values.end() ? (int) std::distance (values.begin(), it) : -1;
}

void MidiList::setValue (int index, int value) noexcept
{
    if (! juce::isPositiveAndBelow (index, numSlots))
        return;

    auto& slot = values[(size_t) index];
    // Must run before the slot is overwritten, as it compares old and new. Unset to 60 gives 1 - 0
    // = +1, 60 to -1 gives 0 - 1 = -1, and 60 to 64 or -1 to -1 leaves the count alone.
    numValues += (slot == -1 ? 1 : 0) - (value == -1 ? 1 : 0);
    slot = value;
}

void MidiList::setRange (int start, int count, int value) noexcept
{
    // The start is clamped first because the limit for the count depends on it. Start 120 with
    // count 20 becomes 8 slots, 120 to 127; start -5 with count 3 writes slots 0 to 2, as the
    // count is not shortened by the shift.
    start = juce::jlimit (0, numSlots - 1, start);
    count = juce::jlimit (0, numSlots - start, count);

    for (int i = start; i < start + count; ++i)
        setValue (i, value);
}

juce::String MidiList::getBase64String() const
{
    std::array<juce::uint8, (size_t) numBytes> bytes;

    writeLittleEndian (bytes.data());
    return juce::Base64::toBase64 (bytes.data(), bytes.size());
}

void MidiList::restoreFromBase64String (const juce::String& text)
{
    juce::MemoryOutputStream decoded;
    juce::Base64::convertFromBase64 (decoded, text);

    std::array<juce::uint8, (size_t) numBytes> bytes;
    // The buffer starts as the current content, so a short text replaces only what it covers. Six
    // decoded bytes change slot 0 and the two low bytes of slot 1; bytes beyond 512 are ignored.
    writeLittleEndian (bytes.data());
    std::memcpy (bytes.data(), decoded.getData(), juce::jmin ((size_t) numBytes, decoded.getDataSize()));

    for (size_t i = 0; i < values.size(); ++i)
        values[i] = (juce::int32) juce::ByteOrder::littleEndianInt (bytes.data() + i * 4);

    // The loop above writes the slots directly, past the bookkeeping in setValue, so the count has
    // to be rebuilt.
    recount();
}

void MidiList::writeLittleEndian (juce::uint8* dest) const noexcept
{
    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto v = juce::ByteOrder::swapIfBigEndian ((juce::uint32) values[i]);
        std::memcpy (dest + i * 4, &v, 4);
    }
}

void MidiList::recount() noexcept
{
    numValues = numSlots - (int) std::count (values.begin(), values.end(), -1);
}

DebugInformationBase::Ptr MidiList::getChildElement (int index)
{
    // The watch entry may outlive the list, hence the weak reference; the value is read when the
    // lambda is called, not when the entry is made.
    juce::WeakReference<MidiList> weakThis (this);

    auto f = [weakThis, index]() -> juce::var
    {
        if (auto* l = weakThis.get())
            return l->getAssignedValue (index);

        return {};
    };

    return new LambdaValueInformation (f, juce::Identifier ("%PARENT%[" + juce::String (index) + "]"), {}, 0, {});
}

} // namespace taiv::ScriptingObjects
