/*
 * Keeps a small unordered collection, of floats or of events depending on a mode flag, in fixed
 * storage for scripts. Lookups go through findFloat or findEvent, and removal fills the gap with
 * the last element, so indices do not stay valid after it. The float storage is also visible to
 * scripts through two buffers that share its memory; the shorter one has to be refreshed whenever
 * the float count changes. Events are matched by a built-in rule or a script function, except on
 * insertion, which compares bytes.
 */
#include "scripting/objects/ScriptUnorderedStack.h"

#include "core/util/CheckedNumber.h"
#include "script_objects/DebugInformation.h"
#include "scripting/api/ScriptErrorReport.h"

#include <cstring>

namespace taiv::ScriptingObjects
{

namespace
{
using StackArg = const juce::var&;

// The cast is unchecked, so the functions using it may be added to stacks only.
ScriptUnorderedStack* asStack (ApiClass* o) { return static_cast<ScriptUnorderedStack*> (o); }

// Compares the complete memory of both events, so a difference in any one field makes them
// distinct.
bool sameBytes (const TaivEvent& a, const TaivEvent& b) noexcept
{
    return std::memcmp (&a, &b, sizeof (TaivEvent)) == 0;
}

bool sameEventId (const TaivEvent& a, const TaivEvent& b) noexcept { return a.getEventId() == b.getEventId(); }

// Both events must be note-ons: a note-off never matches, not even the one with the same note
// number.
bool sameNoteOnNumberAndVelocity (const TaivEvent& a, const TaivEvent& b) noexcept
{
    return a.isNoteOn() && b.isNoteOn() && a.getNoteNumber() == b.getNoteNumber() && a.getVelocity() == b.getVelocity();
}

bool sameNoteNumberAndChannel (const TaivEvent& a, const TaivEvent& b) noexcept
{
    return a.getNoteNumber() != 0 && b.getNoteNumber() != 0 && a.getChannel() == b.getChannel();
}

bool neverEqual (const TaivEvent&, const TaivEvent&) noexcept { return false; }

// A number as the float stack keeps it; one that is no finite number is a NaN, which equals nothing.
float stackValue (const juce::var& v) { return checkedFloat (v, std::numeric_limits<float>::quiet_NaN()); }
} // namespace

ScriptUnorderedStack::ScriptUnorderedStack (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner, 5),
      customCompareFunction (owner, {}, 2),
      wholeBuffer (new juce::VariantBuffer (floatStack.data(), numSlots)),
      usedBuffer (new juce::VariantBuffer (floatStack.data(), 0))
{
    storeConstant ("BitwiseEqual", (int) BitwiseEqual);
    storeConstant ("EventId", (int) EventId);
    storeConstant ("NoteNumberAndVelocity", (int) NoteNumberAndVelocity);
    storeConstant ("NoteNumberAndChannel", (int) NoteNumberAndChannel);
    storeConstant ("EqualData", (int) EqualData);

    addFunction ("isEmpty", [] (ApiClass* o) -> juce::var { return asStack (o)->isEmpty(); });
    addFunction ("size", [] (ApiClass* o) -> juce::var { return asStack (o)->size(); });
    addFunction ("asBuffer", [] (ApiClass* o, StackArg w) -> juce::var { return asStack (o)->asBuffer ((bool) w); });
    addFunction ("insert", [] (ApiClass* o, StackArg v) -> juce::var { return asStack (o)->insert (v); });
    addFunction ("remove", [] (ApiClass* o, StackArg v) -> juce::var { return asStack (o)->remove (v); });
    addFunction ("removeElement", [] (ApiClass* o, StackArg i) -> juce::var { return asStack (o)->removeElement (checkedInt (i, -1)); });
    addFunction ("contains", [] (ApiClass* o, StackArg v) -> juce::var { return asStack (o)->contains (v); });
    addFunction ("clear", [] (ApiClass* o) -> juce::var { return asStack (o)->clear(); });
    addFunction ("setIsEventStack", [] (ApiClass* o, StackArg isEvent, StackArg cmp) -> juce::var
    {
        asStack (o)->setIsEventStack ((bool) isEvent, cmp);
        return juce::var::undefined();
    });
    addFunction ("storeEvent", [] (ApiClass* o, StackArg i, StackArg h) -> juce::var { return asStack (o)->storeEvent (checkedInt (i, -1), h); });
    addFunction ("removeIfEqual", [] (ApiClass* o, StackArg h) -> juce::var { return asStack (o)->removeIfEqual (h); });
    addFunction ("copyTo", [] (ApiClass* o, StackArg t) -> juce::var { return asStack (o)->copyTo (t); });
}

ScriptUnorderedStack::~ScriptUnorderedStack()
{
    // The buffers point into this object; a script may still hold them.
    wholeBuffer->referToData (nullptr, 0);
    usedBuffer->referToData (nullptr, 0);
    // Empties the weak pointers to this stack, such as those held by getChildElement's functions,
    // before the members go.
    masterReference.clear();
}

juce::Identifier ScriptUnorderedStack::getObjectName() const
{
    static const juce::Identifier name ("UnorderedStack");
    return name;
}

// Null means that the number names no built-in rule. The script function kind has none either, so
// it can be chosen only by passing a function object.
ScriptUnorderedStack::EventRule ScriptUnorderedStack::ruleFor (int kind) noexcept
{
    switch (kind)
    {
        case BitwiseEqual:          return sameBytes;
        case EventId:               return sameEventId;
        case NoteNumberAndVelocity: return sameNoteOnNumberAndVelocity;
        case NoteNumberAndChannel:  return sameNoteNumberAndChannel;
        case EqualData:             return neverEqual;
        default:                    return nullptr;
    }
}

// Hands out the same buffer objects each time, not copies. A script that keeps the shorter one
// sees its length follow the stack: 3 before an insert, 4 after it.
juce::var ScriptUnorderedStack::asBuffer (bool whole)
{
    if (isEventStack)
        ScriptingApi::reportScriptError ("Can't use asBuffer on a stack for events");

    return juce::var (whole ? wholeBuffer.get() : usedBuffer.get());
}

int ScriptUnorderedStack::findFloat (float f) const noexcept
{
    for (int i = 0; i < numFloats; ++i)
        if (floatStack[(size_t) i] == f)
            return i;

    return -1;
}

// Returns the first match, or -1 when there is none, when the argument is no message holder or
// when no usable comparison is set.
int ScriptUnorderedStack::findEvent (const juce::var& holderValue)
{
    auto* holder = ScriptingMessageHolder::fromVar (holderValue);

    if (holder == nullptr)
        return -1;

    if (compareKind != ScriptFunction)
    {
        if (eventCompare == nullptr)
            return -1;

        for (int i = 0; i < numEvents; ++i)
            if (eventCompare (holder->e, eventStack[(size_t) i]))
                return i;

        return -1;
    }

    if (compareHolder == nullptr || ! customCompareFunction.isCallable())
        return -1;

    for (int i = 0; i < numEvents; ++i)
    {
        // One holder is refilled for each element instead of making a new one, so the script
        // function must not keep it: its content changes with the next element. The function gets
        // the stored event first and the searched one second.
        compareHolder->setMessage (eventStack[(size_t) i]);
        const juce::var args[2] = { juce::var (compareHolder.get()), holderValue };
        juce::var result;

        // A failing script function ends the search as "not found", so the caller then removes
        // nothing.
        if (customCompareFunction.callSynchronously (args, 2, &result).failed())
            return -1;

        if ((bool) result)
            return i;
    }

    return -1;
}

// What goes unchecked is whether an equal element exists; the capacity is still respected, and an
// element beyond it is dropped silently. The caller also has to refresh the used buffer.
void ScriptUnorderedStack::appendUnchecked (float f) noexcept
{
    if (numFloats < capacity)
        floatStack[(size_t) numFloats++] = f;
}

void ScriptUnorderedStack::appendUnchecked (const TaivEvent& e) noexcept
{
    if (numEvents < capacity)
        eventStack[(size_t) numEvents++] = e;
}

bool ScriptUnorderedStack::insert (const juce::var& v)
{
    if (isEventStack)
    {
        auto* holder = ScriptingMessageHolder::fromVar (v);

        if (holder == nullptr || numEvents >= capacity)
            return false;

        // The chosen compare rule plays no part here. Under EventId, two events with the same id
        // but different timestamps are both stored, and a later remove takes out just the first
        // match.
        for (int i = 0; i < numEvents; ++i)
            if (sameBytes (eventStack[(size_t) i], holder->e))
                return false;

        appendUnchecked (holder->e);
        return true;
    }

    const auto f = stackValue (v);
    const bool added = numFloats < capacity && findFloat (f) == -1;

    if (added)
        appendUnchecked (f);

    updateUsedBuffer();
    return added;
}

// Needs an index below the current count. The last element moves into the gap: removing index 1
// from 1, 2, 3, 4 leaves 1, 4, 3. The freed slot is reset because the whole buffer still shows it.
// For the last element, the move is a plain self-assignment. Refreshing the used buffer is left to
// the caller.
void ScriptUnorderedStack::removeIndex (int index) noexcept
{
    if (isEventStack)
    {
        --numEvents;
        eventStack[(size_t) index] = eventStack[(size_t) numEvents];
        eventStack[(size_t) numEvents] = TaivEvent();
    }
    else
    {
        --numFloats;
        floatStack[(size_t) index] = floatStack[(size_t) numFloats];
        floatStack[(size_t) numFloats] = 0.0f;
    }
}

bool ScriptUnorderedStack::remove (const juce::var& v)
{
    if (isEventStack)
    {
        const auto index = findEvent (v);

        if (index == -1)
            return false;

        removeIndex (index);
        return true;
    }

    const auto f = stackValue (v);

    if (findFloat (f) == -1)
        return false;

    for (int i = 0; i < numFloats; ++i)
        if (floatStack[(size_t) i] == f)
            removeIndex (i);

    updateUsedBuffer();
    return true;
}

bool ScriptUnorderedStack::removeElement (int index)
{
    // As unsigned numbers negative indices become huge, so one comparison rejects both ends; this
    // includes the -1 that stands for an argument that is no number.
    if ((unsigned int) index >= (unsigned int) size())
        return false;

    removeIndex (index);

    if (! isEventStack)
        updateUsedBuffer();

    return true;
}

bool ScriptUnorderedStack::contains (const juce::var& v)
{
    if (isEventStack)
        return findEvent (v) != -1;

    return findFloat (stackValue (v)) != -1;
}

bool ScriptUnorderedStack::clear()
{
    // Read before the counts are reset, since the result tells whether there was anything to
    // clear.
    const bool hadElements = size() > 0;

    if (isEventStack)
    {
        std::fill (eventStack.begin(), eventStack.begin() + numEvents, TaivEvent());
        numEvents = 0;
    }
    else
    {
        std::fill (floatStack.begin(), floatStack.begin() + numFloats, 0.0f);
        numFloats = 0;
        updateUsedBuffer();
    }

    return hadElements;
}

// Switches the mode without touching the contents: floats stored before a change to events are
// there again after changing back.
void ScriptUnorderedStack::setIsEventStack (bool shouldBeEventStack, const juce::var& compareFunction)
{
    isEventStack = shouldBeEventStack;

    if (compareFunction.isObject())
    {
        compareKind = ScriptFunction;
        customCompareFunction = WeakCallbackHolder (getScriptProcessor(), compareFunction, 2);

        if (customCompareFunction.isCallable())
        {
            customCompareFunction.keepFunctionAlive();
            compareHolder = new ScriptingMessageHolder (getScriptProcessor());
        }
        else
        {
            // Without a holder findEvent reports no match, so an object that cannot be called
            // makes lookups fail quietly instead of falling back to the previous rule.
            compareHolder = nullptr;
        }

        return;
    }

    const auto k = checkedInt (compareFunction, -1);

    // An unknown constant leaves the previous rule in force, although the mode has been switched
    // already.
    if (auto rule = ruleFor (k))
    {
        compareKind = k;
        eventCompare = rule;
        return;
    }

    ScriptingApi::reportScriptError ("eventCompareFunction is not a valid compare constant");
}

// Copies from the stack into the holder, not the other way round; the stack stays as it is. An
// index outside the stored events returns false and leaves the holder alone.
bool ScriptUnorderedStack::storeEvent (int index, const juce::var& holderValue)
{
    if (! isEventStack)
    {
        ScriptingApi::reportScriptError ("storeEvent does not work with float number stack");
        return false;
    }

    auto* holder = ScriptingMessageHolder::fromVar (holderValue);

    if (holder == nullptr)
    {
        ScriptingApi::reportScriptError ("holder must be a MessageHolder");
        return false;
    }

    if ((unsigned int) index >= (unsigned int) numEvents)
        return false;

    holder->setMessage (eventStack[(size_t) index]);
    return true;
}

bool ScriptUnorderedStack::removeIfEqual (const juce::var& holderValue)
{
    if (! isEventStack)
    {
        ScriptingApi::reportScriptError ("removeIfEqual does not work with float number stack");
        return false;
    }

    const auto index = findEvent (holderValue);

    if (index == -1)
        return false;

    // The copy has to be taken first, because removeIndex overwrites the slot. The holder then
    // receives the stored event, which can differ from the one searched for: under EventId, a
    // note-off can come back as the note-on with its id. The holder cannot be null here, as
    // findEvent would have returned -1.
    const auto stored = eventStack[(size_t) index];
    removeIndex (index);
    ScriptingMessageHolder::fromVar (holderValue)->setMessage (stored);
    return true;
}

bool ScriptUnorderedStack::copyTo (const juce::var& target)
{
    if (auto* array = target.getArray())
    {
        array->clearQuick();
        array->ensureStorageAllocated (size());

        if (isEventStack)
        {
            for (int i = 0; i < numEvents; ++i)
            {
                // Each event gets a holder of its own, so the array's entries stay independent of
                // each other and of later changes to the stack.
                auto* h = new ScriptingMessageHolder (getScriptProcessor());
                h->setMessage (eventStack[(size_t) i]);
                array->add (juce::var (h));
            }
        }
        else
        {
            for (int i = 0; i < numFloats; ++i)
                array->add ((double) floatStack[(size_t) i]);
        }

        return true;
    }

    if (auto* buffer = juce::VariantBuffer::fromVar (target))
    {
        if (isEventStack)
        {
            ScriptingApi::reportScriptError ("Can't copy event stack to buffer");
            return false;
        }

        if (numFloats >= buffer->size)
            return false;

        // Clearing first leaves zeros behind the copied values: 3 floats in a buffer of 8 are
        // followed by five zeros.
        buffer->buffer.clear();
        juce::FloatVectorOperations::copy (buffer->getWritePointer(), floatStack.data(), numFloats);
        return true;
    }

    // The target must be another stack in the same mode. Copying to itself would reset the count
    // before the elements are read, so that case ends in the error below. The contents are
    // replaced, not merged, and the target keeps its own compare rule.
    if (auto* other = dynamic_cast<ScriptUnorderedStack*> (target.getObject()); other != nullptr && other != this
                                                                                && other->isEventStack == isEventStack)
    {
        if (isEventStack)
        {
            other->numEvents = 0;

            for (int i = 0; i < numEvents; ++i)
                other->appendUnchecked (eventStack[(size_t) i]);
        }
        else
        {
            other->numFloats = 0;

            for (int i = 0; i < numFloats; ++i)
                other->appendUnchecked (floatStack[(size_t) i]);

            other->updateUsedBuffer();
        }

        return true;
    }

    ScriptingApi::reportScriptError ("No valid container");
    return false;
}

void ScriptUnorderedStack::assign (int, const juce::var&)
{
    ScriptingApi::reportScriptError ("Can't assign via index");
}

juce::var ScriptUnorderedStack::getAssignedValue (int index) const
{
    // The index is limited to the storage, not to the used count, so a slot beyond the last
    // element can be read as well.
    return (double) floatStack[(size_t) juce::jlimit (0, numSlots - 1, index)];
}

// Points the existing buffer object at the new length instead of making another, so references
// held by scripts stay current.
void ScriptUnorderedStack::updateUsedBuffer() noexcept
{
    usedBuffer->referToData (floatStack.data(), numFloats);
}

DebugInformationBase::Ptr ScriptUnorderedStack::getChildElement (int index)
{
    // The debug entry may outlive the stack, so it holds a weak pointer and yields an empty value
    // afterwards. The slot is read whenever the function runs, not when the entry is made.
    juce::WeakReference<ScriptUnorderedStack> weakThis (this);

    auto f = [weakThis, index]() -> juce::var
    {
        if (auto* s = weakThis.get())
            return s->getAssignedValue (index);

        return {};
    };

    return new LambdaValueInformation (f, juce::Identifier ("%PARENT%[" + juce::String (index) + "]"), {}, 0, {});
}

} // namespace taiv::ScriptingObjects
