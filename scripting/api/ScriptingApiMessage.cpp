/*
 * Lets a script read and change the MIDI event that is being handled. A table of lambdas is built
 * once and shared by the message objects; each lambda receives the object and works on the event
 * pointer it holds at that moment. Readers take the read-only event and setters the writable one,
 * so what a call can do depends on the callback it is made from. makeArtificial also remembers an
 * id per note number, which links a later note-off to its note-on.
 */
#include "scripting/api/ScriptingApi.h"
#include "core/util/CheckedNumber.h"

#include "modules/ControllerServices.h"
#include "controller/MainController.h"
#include "core/valuetree/NumericProperty.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/objects/ScriptingMessageHolder.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace taiv::ScriptingApi
{

namespace
{
using V = const juce::var&;

// The unchecked cast relies on the table being installed by Message's constructor, so the object
// handed to a lambda is a Message.
Message& asMessage (ApiClass* o) { return *static_cast<Message*> (o); }
const TaivEvent* readEvent (ApiClass* o) { return asMessage (o).getReadOnlyEvent(); }

/** Setters need an event they may change: outside an event callback (or in
    a deferred one) the script stops with an error instead of writing nowhere. */
TaivEvent& writeEvent (ApiClass* o, const char* method)
{
    if (auto* e = asMessage (o).getWritableEvent())
        return *e;

    // The throw is what lets this function return a reference, so the setters need no null test of
    // their own.
    throw juce::String ("Call of ") + method + " outside of midi event callback";
}

// Keeps the lowest eight bits instead of limiting the number: 300 becomes 44 and -1 becomes 255.
int low8 (V v) { return (int) ((juce::uint32) checkedInt64 (v, 0) & 0xffu); }
// Reads those eight bits as a signed byte, -128 to 127: -12 passes through 244 and comes back as
// -12, while 200 becomes -56.
int signed8 (V v) { return (int) (int8_t) (uint8_t) low8 (v); }

/** Getters outside an event callback answer -1. */
template <typename Fn>
juce::var readOr (ApiClass* o, Fn&& f)
{
    auto* e = readEvent (o);
    return e != nullptr ? juce::var (f (*e)) : juce::var (-1);
}
} // namespace

Message::Message (ProcessorWithScriptingContent* owner) : ConstScriptingObject (owner, 2)
{
    // Without a main controller no id handler is set here; makeArtificial tests the pointer and
    // then marks the event without touching note ids.
    if (auto* mc = getScriptMainController())
        eventIds = &ControllerServices::getEventIdHandler (*mc);

    // Both numbers lie just above the controller range 0 to 127. getControllerNumber answers the
    // same two as literals, so they must be changed together.
    storeConstant ("PITCH_BEND_CC", 128);
    storeConstant ("AFTERTOUCH_CC", 129);

    // Every message object has the same methods: their table is made once, from the first.
    static const auto methods = [this]
    {
        addFunction ("setNoteNumber", [] (ApiClass* o, V v) -> juce::var
        {
            auto& e = writeEvent (o, "setNoteNumber()");

            if (! e.isNoteOn() && ! e.isNoteOff())
                reportCallOutsideCallback ("setNoteNumber()", "noteOn / noteOff");

            // low8 can give up to 255, so the top is cut to the highest MIDI note: 200 becomes
            // 127, while 300 has already become 44.
            e.setNoteNumber (juce::jmin (127, low8 (v)));
            return {};
        });
        addFunction ("setVelocity", [] (ApiClass* o, V v) -> juce::var { writeEvent (o, "setVelocity()").setVelocity (low8 (v)); return {}; });
        addFunction ("setControllerNumber", [] (ApiClass* o, V v) -> juce::var
        {
            writeEvent (o, "setControllerNumber()").setControllerNumber (low8 (v));
            return {};
        });
        addFunction ("setControllerValue", [] (ApiClass* o, V v) -> juce::var
        {
            writeEvent (o, "setControllerValue()").setControllerValue (low8 (v));
            return {};
        });
        addFunction ("getControllerNumber", [] (ApiClass* o) -> juce::var
        {
            return readOr (o, [] (const TaivEvent& e) { return e.isPitchBend() ? 128 : e.isAftertouch() ? 129 : e.getControllerNumber(); });
        });
        addFunction ("getControllerValue", [] (ApiClass* o) -> juce::var
        {
            auto* e = readEvent (o);

            if (e == nullptr)
                return -1;

            if (e->isController() || e->isAftertouch())
                return e->getControllerValue();

            // Joins two 7-bit halves, with getValue() as the upper one: 64 and 0 give 64 * 128 + 0
            // = 8192, the centre of the 14-bit range.
            if (e->isPitchBend())
                return e->getValue() * 128 + e->getNumber();

            // A script can tell the cases apart: -1 means no event, undefined means an event that
            // carries no controller value.
            return juce::var::undefined();
        });
        // Answers false without an event, not the -1 of readOr, which would count as true in a
        // script's condition.
        addFunction ("isProgramChange", [] (ApiClass* o) -> juce::var { auto* e = readEvent (o); return e != nullptr && e->isProgramChange(); });
        addFunction ("getProgramChangeNumber", [] (ApiClass* o) -> juce::var
        {
            return readOr (o, [] (const TaivEvent& e) { return e.isProgramChange() ? e.getProgramChangeNumber() : -1; });
        });
        addFunction ("getNoteNumber", [] (ApiClass* o) -> juce::var { return readOr (o, [] (const TaivEvent& e) { return e.getNoteNumber(); }); });
        addFunction ("getVelocity", [] (ApiClass* o) -> juce::var { return readOr (o, [] (const TaivEvent& e) { return e.getVelocity(); }); });
        addFunction ("ignoreEvent", [] (ApiClass* o, V v) -> juce::var
        {
            // Does not go through writeEvent: a missing event is reported with
            // reportCallOutsideCallback instead of the error thrown there.
            if (auto* e = asMessage (o).getWritableEvent())
                e->ignoreEvent ((bool) v);
            else
                reportCallOutsideCallback ("ignoreEvent()", "midi event");

            return {};
        });
        addFunction ("delayEvent", [] (ApiClass* o, V v) -> juce::var
        {
            auto& e = writeEvent (o, "delayEvent()");
            // The number is added to the present timestamp and does not replace it, so repeated
            // delays add up.
            e.addToTimestamp (checkedInt64 (v, 0));
            return {};
        });
        addFunction ("getEventId", [] (ApiClass* o) -> juce::var { return readOr (o, [] (const TaivEvent& e) { return (int) e.getEventId(); }); });
        addFunction ("getChannel", [] (ApiClass* o) -> juce::var { return readOr (o, [] (const TaivEvent& e) { return e.getChannel(); }); });
        addFunction ("setChannel", [] (ApiClass* o, V v) -> juce::var { writeEvent (o, "setChannel()").setChannel (low8 (v)); return {}; });
        addFunction ("getGain", [] (ApiClass* o) -> juce::var { return readOr (o, [] (const TaivEvent& e) { return e.getGain(); }); });
        addFunction ("setGain", [] (ApiClass* o, V v) -> juce::var
        {
            writeEvent (o, "setGain()").setGain (juce::jlimit (-100, 36, checkedInt (v, 0)));
            return {};
        });
        addFunction ("setTransposeAmount", [] (ApiClass* o, V v) -> juce::var
        {
            writeEvent (o, "setTransposeAmount()").setTransposeAmount (signed8 (v));
            return {};
        });
        addFunction ("getTransposeAmount", [] (ApiClass* o) -> juce::var { return readOr (o, [] (const TaivEvent& e) { return e.getTransposeAmount(); }); });
        addFunction ("setCoarseDetune", [] (ApiClass* o, V v) -> juce::var
        {
            writeEvent (o, "setCoarseDetune()").setCoarseDetune (signed8 (v));
            return {};
        });
        addFunction ("getCoarseDetune", [] (ApiClass* o) -> juce::var { return readOr (o, [] (const TaivEvent& e) { return e.getCoarseDetune(); }); });
        addFunction ("setFineDetune", [] (ApiClass* o, V v) -> juce::var
        {
            writeEvent (o, "setFineDetune()").setFineDetune (signed8 (v));
            return {};
        });
        addFunction ("getFineDetune", [] (ApiClass* o) -> juce::var { return readOr (o, [] (const TaivEvent& e) { return e.getFineDetune(); }); });
        addFunction ("getTimestamp", [] (ApiClass* o) -> juce::var { return readOr (o, [] (const TaivEvent& e) { return e.getTimestamp(); }); });
        addFunction ("getStartOffset", [] (ApiClass* o) -> juce::var { return readOr (o, [] (const TaivEvent& e) { return (int) e.getStartOffset(); }); });
        addFunction ("setStartOffset", [] (ApiClass* o, V v) -> juce::var
        {
            // Keeps the low 16 bits, so an offset of 70000 wraps to 4464.
            writeEvent (o, "setStartOffset()").setStartOffset ((uint16_t) ((juce::uint32) checkedInt64 (v, 0) & 0xffffu));
            return {};
        });
        addFunction ("store", [] (ApiClass* o, V holder) -> juce::var
        {
            auto* h = dynamic_cast<ScriptingObjects::ScriptingMessageHolder*> (holder.getObject());
            auto* e = readEvent (o);

            // Reading is enough here, so no writable event is needed. An argument that is no
            // message holder is ignored without an error.
            if (h != nullptr && e != nullptr)
                h->setMessage (*e);

            return {};
        });
        addFunction ("makeArtificial", [] (ApiClass* o) -> juce::var { return asMessage (o).makeArtificial(); });
        addFunction ("isArtificial", [] (ApiClass* o) -> juce::var { auto* e = readEvent (o); return e != nullptr && e->isArtificial(); });
        addFunction ("setAllNotesOffCallback", [] (ApiClass* o, V f) -> juce::var { asMessage (o).setAllNotesOffCallback (f); return {}; });

        return copyMethods();
    }();

    // Runs for each object, while the block above runs for the first one only. The lambdas must
    // therefore not capture this, or later objects would act on the first one's event.
    useMethods (methods);
}

Message::~Message()
{
    messageHolder = nullptr;
    constMessageHolder = nullptr;
    allNotesOffCallback = nullptr;
}

void Message::setAllNotesOffCallback (const juce::var& f)
{
    // A new function replaces the earlier one. The 0 is the argument count and matches the empty
    // argument list in callAllNotesOffCallback.
    allNotesOffCallback = std::make_unique<WeakCallbackHolder> (getScriptProcessor(), f, 0);
    allNotesOffCallback->keepFunctionAlive();
}

void Message::callAllNotesOffCallback()
{
    if (allNotesOffCallback != nullptr && allNotesOffCallback->isCallable())
        allNotesOffCallback->callSynchronously (nullptr, 0);
}

// Works on a copy and writes it back as the last step. The result is the event's id, or 0 when
// there is no writable event or a note-off found no partner. A second call on the same event
// changes nothing and answers the id again.
int Message::makeArtificial()
{
    auto* e = messageHolder;

    if (e == nullptr)
        return 0;

    if (e->isArtificial())
        return e->getEventId();

    auto copy = *e;
    copy.setArtificial();

    // A number above 127 (a note event given a controller number) has no slot.
    const auto note = copy.getNoteNumber();
    auto* slot = juce::isPositiveAndBelow (note, 128) ? &artificialNoteOnIds[(size_t) note] : nullptr;
    if (copy.isNoteOn() && eventIds != nullptr)
    {
        // The slot is filled after the handler has taken the note-on, so it holds the id the copy
        // carries from then on. A further note-on with the same number overwrites it, and a
        // note-off then finds the latest one.
        eventIds->addArtificialNoteOn (copy);

        if (slot != nullptr)
            *slot = copy.getEventId();
    }
    else if (copy.isNoteOff() && eventIds != nullptr)
    {
        // If note-on 60 was made artificial with id 17, slot 60 holds 17, and the note-off for 60
        // asks the handler for 17. Id 0 stands for no remembered note-on.
        const auto id = slot != nullptr ? *slot : (uint16_t) 0;
        const auto noteOn = eventIds->popNoteOnFromEventId (id);

        if (! noteOn.isEmpty())
        {
            copy.setEventId (id);
        }
        else
        {
            // Without a matching note-on the note-off is marked as ignored, and the slot is
            // emptied so that the same id is not looked up again.
            if (slot != nullptr)
                *slot = 0;

            copy.ignoreEvent (true);
            copy.setEventId (0);
        }
    }

    *e = copy;
    return copy.getEventId();
}

} // namespace taiv::ScriptingApi
