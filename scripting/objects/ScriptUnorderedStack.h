/*
 * Declares a script container that keeps numbers and events in two separate fixed arrays, each
 * with its own count, while one flag decides which count the size queries report. Events are
 * matched through a compare rule, either a plain function pointer or a script function, whereas a
 * number is looked up by its float value alone. Reference-counted buffers sit beside the arrays so
 * that the numbers can be handed to scripts.
 */
#pragma once

#include "core/events/TaivEvent.h"
#include "core/util/CheckedNumber.h"
#include "data/VariantBuffer.h"
#include "scripting/objects/ScriptingMessageHolder.h"
#include "script_objects/DebugInformationBase.h"
#include "scripting/objects/WeakCallbackHolder.h"

#include <array>

namespace taiv::ScriptingObjects
{

/** "UnorderedStack": up to 127 numbers or events in slots that are part of the
    object, so note callbacks add and remove without allocating. Removal moves
    the last element into the gap. A full stack refuses further elements.
    Used on the script's thread only; no lock. */
class ScriptUnorderedStack : public ConstScriptingObject,
                             public AssignableObject
{
public:
    // The arrays have 128 slots but capacity is 127, so even a full stack leaves index 127 without
    // an element.
    static constexpr int numSlots = 128;
    static constexpr int capacity = numSlots - 1;

    enum CompareKind
    {
        BitwiseEqual = 0,
        EventId,
        NoteNumberAndVelocity,
        NoteNumberAndChannel,
        EqualData,
        NumBuiltInRules,
        // Shares the value 5 with NumBuiltInRules, so 0 to 4 are the built-in rules. A new
        // built-in rule belongs before NumBuiltInRules, which moves ScriptFunction up with it.
        ScriptFunction = NumBuiltInRules,
        NoRule = -1
    };

    explicit ScriptUnorderedStack (ProcessorWithScriptingContent* owner);
    ~ScriptUnorderedStack() override;

    juce::Identifier getObjectName() const override;

    bool isEmpty() const noexcept { return size() == 0; }
    // Counts the active mode only: with 3 numbers and 2 events held, this is 3 while isEventStack
    // is false and 2 while it is true.
    int size() const noexcept { return isEventStack ? numEvents : numFloats; }
    juce::var asBuffer (bool whole);
    bool insert (const juce::var& v);
    bool remove (const juce::var& v);
    bool removeElement (int index);
    bool contains (const juce::var& v);
    bool clear();
    void setIsEventStack (bool shouldBeEventStack, const juce::var& compareFunction);
    bool storeEvent (int index, const juce::var& holder);
    bool removeIfEqual (const juce::var& holder);
    bool copyTo (const juce::var& target);

    void assign (int index, const juce::var& newValue) override;
    juce::var getAssignedValue (int index) const override;
    int resolveIndex (const juce::var& key) const override { return checkedInt (key, -1); }

    juce::String getDebugValue() const override { return "Used: " + juce::String (size()); }
    int getNumChildElements() const override { return numFloats; }
    DebugInformationBase::Ptr getChildElement (int index) override;

    int getCompareKind() const noexcept { return compareKind; }

private:
    using EventRule = bool (*) (const TaivEvent& searched, const TaivEvent& stored);

    static EventRule ruleFor (int kind) noexcept;
    /** The index of the first counted event that matches, or -1. */
    int findEvent (const juce::var& holderValue);
    int findFloat (float f) const noexcept;
    void removeIndex (int index) noexcept;
    void updateUsedBuffer() noexcept;
    void appendUnchecked (float f) noexcept;
    void appendUnchecked (const TaivEvent& e) noexcept;

    std::array<float, numSlots> floatStack {};
    int numFloats = 0;
    alignas (16) std::array<TaivEvent, numSlots> eventStack {};
    int numEvents = 0;

    bool isEventStack = false;
    int compareKind = NoRule;
    // A plain function pointer carries no state, so a rule sees just the two events passed to it.
    // It starts as null, in step with NoRule.
    EventRule eventCompare = nullptr;
    WeakCallbackHolder customCompareFunction;
    juce::ReferenceCountedObjectPtr<ScriptingMessageHolder> compareHolder;

    juce::VariantBuffer::BufferPtr wholeBuffer;
    juce::VariantBuffer::BufferPtr usedBuffer;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptUnorderedStack)
};

} // namespace taiv::ScriptingObjects
