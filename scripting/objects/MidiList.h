#pragma once

#include "core/util/CheckedNumber.h"
#include "script_objects/DebugInformationBase.h"
#include "script_objects/ScriptingObject.h"

#include <array>

namespace taiv::ScriptingObjects
{

/** "MidiList": 128 integers, one per MIDI number, -1 meaning "not set", with
    the count of set slots kept so an empty list answers without a scan.
    Saved and restored as the Base64 text of the 512 little-endian bytes.
    Used on the script's thread; no lock. */
class MidiList : public ConstScriptingObject,
                 public AssignableObject
{
public:
    static constexpr int numSlots = 128;
    static constexpr int numBytes = numSlots * (int) sizeof (juce::int32);

    explicit MidiList (ProcessorWithScriptingContent* owner);

    juce::Identifier getObjectName() const override;

    void fill (int value) noexcept;
    void clear() noexcept { fill (-1); }
    int getValue (int index) const noexcept;
    int getValueAmount (int value) const noexcept;
    int getIndex (int value) const noexcept;
    bool isEmpty() const noexcept { return numValues == 0; }
    int getNumSetValues() const noexcept { return numValues; }
    void setValue (int index, int value) noexcept;
    /** From a clamped start, `count` slots (cut at the end of the list). */
    void setRange (int start, int count, int value) noexcept;

    juce::String getBase64String() const;
    /** Decodes into the slots from the first byte on and stops at the first
        character outside the Base64 alphabet; slots not reached stay. */
    void restoreFromBase64String (const juce::String& text);

    void assign (int index, const juce::var& newValue) override
    {
        if (const auto v = optionalInt (newValue)) // a value that is no number is not written
            setValue (index, *v);
    }
    juce::var getAssignedValue (int index) const override { return getValue (index); }
    int resolveIndex (const juce::var& key) const override { return checkedInt (key, -1); }

    int getNumChildElements() const override { return numSlots; }
    DebugInformationBase::Ptr getChildElement (int index) override;

private:
    void recount() noexcept;
    void writeLittleEndian (juce::uint8* dest) const noexcept;

    std::array<juce::int32, numSlots> values;
    int numValues = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiList)
};

} // namespace taiv::ScriptingObjects
