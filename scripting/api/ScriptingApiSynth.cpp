/*
 * Turns script calls on a sound generator into checked C++ calls. The registered lambdas convert
 * loose script values to numbers and pass them to the member methods. Note, fade and controller
 * methods check their arguments, build a TaivEvent timed against the event being handled, and give
 * it to queueEvent, which picks the way in by thread. Note-ons are entered in eventIds before they
 * are queued, and the note-off and fade-out calls look them up there by the id the script got
 * back. Timers run either in a slot of the generator or on the script's own juce timer, depending
 * on whether the script is deferred.
 */
#include "scripting/api/ScriptingApi.h"

#include "controller/MainController.h"
#include "modules/Chain.h"
#include "modules/ControllerServices.h"
#include "modules/MidiProcessorChain.h"
#include "modules/Modulators.h"
#include "modules/ModulatorChain.h"
#include "modules/ModulatorSynth.h"
#include "modules/ModulatorSynthChain.h"
#include "modules/ModulatorSynthVoice.h"
#include "modules/ModuleTreeWalker.h"
#include "core/util/CheckedNumber.h"
#include "scripting/api/ScriptingApiContent.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/objects/ScriptingMessageHolder.h"
#include "scripting/processors/JavascriptMidiProcessor.h"

namespace taiv::ScriptingApi
{

namespace
{
using SynthArg = const juce::var&;

// The cast has no runtime check, so these rows must be registered from Synth itself and called
// with that same object.
Synth& asSynthObject (ApiClass* o) { return *static_cast<Synth*> (o); }

/** A script's number as these methods take it: what is no finite number
    becomes -1, which every range check below refuses with its report. The
    lowest int is left out, as channel - 1 and the like would overflow. */
int synthInt (SynthArg v) { return checkedInt (v, -1, std::numeric_limits<int>::min() + 1); }

/** Timestamps and offsets: far beyond any that is kept (they are limited to
    30 bits when queued), and far from the int64 ends, so that moving one by
    a block length cannot overflow. */
juce::int64 synthArgToInt64 (SynthArg v)
{
    // 2^40 samples are about 265 days at 48 kHz. The fallback of -1 passes the limiter unchanged,
    // so addNoteOn, addNoteOff and addController can still refuse it as negative.
    constexpr juce::int64 limit = (juce::int64) 1 << 40;
    return juce::jlimit (-limit, limit, checkedInt64 (v, -1));
}

/** A value for an attribute or a macro; NaN when it is no finite number,
    which the setters below take as "leave it as it is". */
float synthFloat (SynthArg v) { return checkedFloat (v, std::numeric_limits<float>::quiet_NaN()); }

/** Refusals report and give the caller's fallback; the text is only built here. */
bool refuseSynthCall (bool condition, const char* text)
{
    // Hands the condition back so that checks can be joined with ||. The first one that is true
    // ends the chain, so a call with several bad arguments reports just the first of them.
    if (condition)
        reportScriptError (text);

    return condition;
}

/** The low eight bits as the signed byte the event fields hold. */
int synthSigned8 (juce::int64 v) { return (int) (int8_t) (uint8_t) (v & 0xff); }
} // namespace

// The lambdas capture nothing and reach the object through their first argument. The fallback for
// an unreadable number is chosen per argument: -1 where a range check will refuse it, 0 where -1
// would be a legal value, and NaN where the setter should leave things alone.
void Synth::registerMethods()
{
    // In the order scripts and the debugger list them. A row without a
    // result answers undefined.
    addFunction ("getNumChildSynths", [] (ApiClass* o) -> juce::var { return asSynthObject (o).getNumChildSynths(); });
    addFunction ("addToFront", [] (ApiClass* o, SynthArg b) -> juce::var { asSynthObject (o).addToFront ((bool) b); return juce::var::undefined(); });
    addFunction ("deferCallbacks", [] (ApiClass* o, SynthArg b) -> juce::var { asSynthObject (o).deferCallbacks ((bool) b); return juce::var::undefined(); });
    // Channel is fixed to 1, and the time of 0 is raised to one sample by addNoteOff.
    addFunction ("noteOff", [] (ApiClass* o, SynthArg n) -> juce::var { asSynthObject (o).addNoteOff (1, synthInt (n), 0); return juce::var::undefined(); });
    addFunction ("noteOffByEventId", [] (ApiClass* o, SynthArg id) -> juce::var
    {
        asSynthObject (o).noteOffDelayedByEventId (synthInt (id), 0);
        return juce::var::undefined();
    });
    addFunction ("noteOffDelayedByEventId", [] (ApiClass* o, SynthArg id, SynthArg t) -> juce::var
    {
        asSynthObject (o).noteOffDelayedByEventId (synthInt (id), synthArgToInt64 (t));
        return juce::var::undefined();
    });
    addFunction ("playNote", [] (ApiClass* o, SynthArg n, SynthArg v) -> juce::var
    {
        // addNoteOn itself accepts velocity 0, which MIDI conventionally reads as a note-off, so
        // the two play calls refuse it up front. An unreadable velocity is -1 here, passes this
        // test and is then refused by the range check in addNoteOn.
        if (refuseSynthCall (synthInt (v) == 0, "A velocity of 0 is not valid!"))
            return -1;

        return asSynthObject (o).addNoteOn (1, synthInt (n), synthInt (v), 0, 0);
    });
    addFunction ("playNoteWithStartOffset", [] (ApiClass* o, SynthArg c, SynthArg n, SynthArg v, SynthArg offset) -> juce::var
    {
        if (refuseSynthCall (synthInt (v) == 0, "A velocity of 0 is not valid!"))
            return -1;

        // The last two arguments are timestamp and start offset, in that order. The note starts at
        // the time of the current event, and the script's number moves the position inside the
        // sound.
        return asSynthObject (o).addNoteOn (synthInt (c), synthInt (n), synthInt (v), 0, synthArgToInt64 (offset));
    });
    addFunction ("setAttribute", [] (ApiClass* o, SynthArg i, SynthArg v) -> juce::var
    {
        asSynthObject (o).setAttribute (synthInt (i), synthFloat (v));
        return juce::var::undefined();
    });
    addFunction ("getAttribute", [] (ApiClass* o, SynthArg i) -> juce::var { return asSynthObject (o).getAttribute (synthInt (i)); });
    addFunction ("addNoteOn", [] (ApiClass* o, SynthArg c, SynthArg n, SynthArg v, SynthArg t) -> juce::var
    {
        return asSynthObject (o).addNoteOn (synthInt (c), synthInt (n), synthInt (v), synthArgToInt64 (t), 0);
    });
    addFunction ("addNoteOff", [] (ApiClass* o, SynthArg c, SynthArg n, SynthArg t) -> juce::var
    {
        asSynthObject (o).addNoteOff (synthInt (c), synthInt (n), synthArgToInt64 (t));
        return juce::var::undefined();
    });
    addFunction ("addVolumeFade", [] (ApiClass* o, SynthArg id, SynthArg ms, SynthArg gain) -> juce::var
    {
        // The gain falls back to 0 and not to -1, because -1 is a legal target that no check would
        // catch.
        asSynthObject (o).addVolumeFade (synthInt (id), synthInt (ms), checkedInt (gain, 0));
        return juce::var::undefined();
    });
    addFunction ("addPitchFade", [] (ApiClass* o, SynthArg id, SynthArg ms, SynthArg coarse, SynthArg fine) -> juce::var
    {
        // Negative detune is legal, so an unreadable coarse or fine value becomes 0, meaning no
        // shift.
        asSynthObject (o).addPitchFade (synthInt (id), synthInt (ms), checkedInt (coarse, 0), checkedInt (fine, 0));
        return juce::var::undefined();
    });
    addFunction ("addController", [] (ApiClass* o, SynthArg c, SynthArg n, SynthArg v, SynthArg t) -> juce::var
    {
        asSynthObject (o).addController (synthInt (c), synthInt (n), synthInt (v), synthArgToInt64 (t));
        return juce::var::undefined();
    });
    addFunction ("addMessageFromHolder", [] (ApiClass* o, SynthArg h) -> juce::var { return asSynthObject (o).addMessageFromHolder (h); });
    addFunction ("setVoiceGainValue", [] (ApiClass* o, SynthArg i, SynthArg v) -> juce::var
    {
        asSynthObject (o).setVoiceGainValue (synthInt (i), synthFloat (v));
        return juce::var::undefined();
    });
    addFunction ("setVoicePitchValue", [] (ApiClass* o, SynthArg i, SynthArg v) -> juce::var
    {
        asSynthObject (o).setVoicePitchValue (synthInt (i), synthFloat (v));
        return juce::var::undefined();
    });
    addFunction ("startTimer", [] (ApiClass* o, SynthArg seconds) -> juce::var { asSynthObject (o).startTimer (checkedDouble (seconds, 0.0)); return juce::var::undefined(); });
    addFunction ("stopTimer", [] (ApiClass* o) -> juce::var { asSynthObject (o).stopTimer(); return juce::var::undefined(); });
    addFunction ("isTimerRunning", [] (ApiClass* o) -> juce::var { return asSynthObject (o).isTimerRunning(); });
    addFunction ("getTimerInterval", [] (ApiClass* o) -> juce::var { return asSynthObject (o).getTimerInterval(); });
    addFunction ("setMacroControl", [] (ApiClass* o, SynthArg i, SynthArg v) -> juce::var
    {
        asSynthObject (o).setMacroControl (synthInt (i), synthFloat (v));
        return juce::var::undefined();
    });
    addFunction ("sendController", [] (ApiClass* o, SynthArg n, SynthArg v) -> juce::var
    {
        asSynthObject (o).sendController (synthInt (n), synthInt (v));
        return juce::var::undefined();
    });
    addFunction ("sendControllerToChildSynths", [] (ApiClass* o, SynthArg n, SynthArg v) -> juce::var
    {
        // Runs the same method as sendController, so under either name the event goes into the
        // owner's own queue.
        asSynthObject (o).sendController (synthInt (n), synthInt (v));
        return juce::var::undefined();
    });
    addFunction ("setModulatorAttribute", [] (ApiClass* o, SynthArg c, SynthArg m, SynthArg a, SynthArg v) -> juce::var
    {
        // The value stays a double up to the setter, which needs it for the semitone conversion.
        // NaN tells the setter to change nothing.
        asSynthObject (o).setModulatorAttribute (synthInt (c), synthInt (m), synthInt (a), checkedDouble (v, std::numeric_limits<double>::quiet_NaN()));
        return juce::var::undefined();
    });
    addFunction ("addModulator", [] (ApiClass* o, SynthArg chain, SynthArg type, SynthArg id) -> juce::var
    {
        return asSynthObject (o).addModulator (checkedInt (chain, -1), numberText::toText (type), numberText::toText (id));
    });
    addFunction ("addEffect", [] (ApiClass* o, SynthArg type, SynthArg id, SynthArg index) -> juce::var
    {
        return asSynthObject (o).addEffect (numberText::toText (type), numberText::toText (id), checkedInt (index, -1));
    });
    addFunction ("getMidiPlayer", [] (ApiClass* o, SynthArg id) -> juce::var { return asSynthObject (o).getMidiPlayer (numberText::toText (id)); });
    addFunction ("removeEffect", [] (ApiClass* o, SynthArg h) -> juce::var { return asSynthObject (o).removeEffect (h); });
    addFunction ("removeModulator", [] (ApiClass* o, SynthArg h) -> juce::var { return asSynthObject (o).removeModulator (h); });
    addFunction ("getModulator", [] (ApiClass* o, SynthArg id) -> juce::var { return asSynthObject (o).getModulator (numberText::toText (id)); });
    addFunction ("getAudioSampleProcessor", [] (ApiClass* o, SynthArg id) -> juce::var { return asSynthObject (o).getAudioSampleProcessor (numberText::toText (id)); });
    addFunction ("getDisplayBufferSource", [] (ApiClass* o, SynthArg id) -> juce::var { return asSynthObject (o).getDisplayBufferSource (numberText::toText (id)); });
    addFunction ("getTableProcessor", [] (ApiClass* o, SynthArg id) -> juce::var { return asSynthObject (o).getTableProcessor (numberText::toText (id)); });
    addFunction ("getSliderPackProcessor", [] (ApiClass* o, SynthArg id) -> juce::var { return asSynthObject (o).getSliderPackProcessor (numberText::toText (id)); });
    addFunction ("getSampler", [] (ApiClass* o, SynthArg id) -> juce::var { return asSynthObject (o).getSampler (numberText::toText (id)); });
    addFunction ("getSlotFX", [] (ApiClass* o, SynthArg id) -> juce::var { return asSynthObject (o).getSlotFX (numberText::toText (id)); });
    addFunction ("getEffect", [] (ApiClass* o, SynthArg id) -> juce::var { return asSynthObject (o).getEffect (numberText::toText (id)); });
    addFunction ("getAllEffects", [] (ApiClass* o, SynthArg regex) -> juce::var { return asSynthObject (o).getAllEffects (numberText::toText (regex)); });
    addFunction ("getRoutingMatrix", [] (ApiClass* o, SynthArg id) -> juce::var { return asSynthObject (o).getRoutingMatrix (numberText::toText (id)); });
    addFunction ("getMidiProcessor", [] (ApiClass* o, SynthArg id) -> juce::var { return asSynthObject (o).getMidiProcessor (numberText::toText (id)); });
    addFunction ("getChildSynth", [] (ApiClass* o, SynthArg id) -> juce::var { return asSynthObject (o).getChildSynth (numberText::toText (id)); });
    addFunction ("getChildSynthByIndex", [] (ApiClass* o, SynthArg i) -> juce::var { return asSynthObject (o).getChildSynthByIndex (checkedInt (i, -1)); });
    addFunction ("getIdList", [] (ApiClass* o, SynthArg name) -> juce::var { return asSynthObject (o).getIdList (numberText::toText (name)); });
    addFunction ("getModulatorIndex", [] (ApiClass* o, SynthArg c, SynthArg id) -> juce::var
    {
        return asSynthObject (o).getModulatorIndex (synthInt (c), numberText::toText (id));
    });
    addFunction ("getAllModulators", [] (ApiClass* o, SynthArg regex) -> juce::var { return asSynthObject (o).getAllModulators (numberText::toText (regex)); });
    addFunction ("getNumPressedKeys", [] (ApiClass* o) -> juce::var { return asSynthObject (o).getNumPressedKeys(); });
    addFunction ("isLegatoInterval", [] (ApiClass* o) -> juce::var { return asSynthObject (o).getNumPressedKeys() != 1; });
    addFunction ("isSustainPedalDown", [] (ApiClass* o) -> juce::var { return asSynthObject (o).sustainState.load(); });
    addFunction ("isKeyDown", [] (ApiClass* o, SynthArg n) -> juce::var { return asSynthObject (o).isKeyDown (checkedInt (n, -1)); });
    addFunction ("isArtificialEventActive", [] (ApiClass* o, SynthArg id) -> juce::var
    {
        return asSynthObject (o).isArtificialEventActive (synthInt (id));
    });
    addFunction ("setClockSpeed", [] (ApiClass* o, SynthArg v) -> juce::var { asSynthObject (o).setClockSpeed (synthInt (v)); return juce::var::undefined(); });
    addFunction ("setShouldKillRetriggeredNote", [] (ApiClass* o, SynthArg v) -> juce::var
    {
        asSynthObject (o).setShouldKillRetriggeredNote ((bool) v);
        return juce::var::undefined();
    });
    addFunction ("createBuilder", [] (ApiClass* o) -> juce::var { return asSynthObject (o).createBuilder(); });
}

//==============================================================================
bool Synth::isOwnerDeferred() const noexcept
{
    // True implies that scriptOwner is set, which is why the timer methods use it without a
    // further check once this has answered true.
    return scriptOwner != nullptr && scriptOwner->isDeferred();
}

// The generator the owner reports now wins over the stored one, which serves as the fallback. The
// result can still be null, so callers must test it.
ModulatorSynth* Synth::getCurrentOwnerSynth() const noexcept
{
    return owner != nullptr && owner->getOwnerSynth() != nullptr ? owner->getOwnerSynth() : ownerSynth;
}

// Without a generator or a MIDI chain the answer is false, so callers take the path for other
// threads. True guarantees that both exist.
bool Synth::isOwnerRenderingOnThisThread() const noexcept
{
    if (auto* s = getCurrentOwnerSynth())
        if (auto* chain = s->getMidiProcessorChain())
            return chain->isRenderingOnThisThread();

    return false;
}

// Takes a time relative to the current event. Callers add that event's own timestamp afterwards,
// so the limit at 0 applies to the relative part alone.
juce::int64 Synth::correctForRenderingBlock (juce::int64 timestamp) const noexcept
{
    // A callback on the rendering thread runs while its block's events are
    // already placed: a later time counts from the block after. Before the
    // audio is prepared the block length reads -1, which moves nothing.
    if (owner == nullptr || ! isOwnerRenderingOnThisThread())
        return timestamp;

    // The lower limit of 0 absorbs the -1 of an unprepared controller. Without it the subtraction
    // would push the event one sample later.
    const auto blockLength = juce::jmax (0, owner->getControllerOfContent()->getProcessingBlockSize());
    // With a block of 512 samples, 700 becomes 188, while 100 would land before the current event
    // and becomes 0.
    return juce::jmax ((juce::int64) 0, timestamp - blockLength);
}

// Answers 0 when no event is being handled, so times given outside a callback are used as they
// are.
int Synth::getCurrentEventTimestamp() const noexcept
{
    auto* e = owner != nullptr ? owner->getCurrentEvent() : nullptr;
    return e != nullptr ? e->getTimestamp() : 0;
}

// False if there is no chain to queue into; otherwise the answer of the buffer or the chain.
bool Synth::queueEvent (const TaivEvent& e) noexcept
{
    auto* s = getCurrentOwnerSynth();
    auto* chain = s != nullptr ? s->getMidiProcessorChain() : nullptr;

    if (chain == nullptr)
        return false;

    // The future event buffer belongs to the rendering thread and may be touched directly only
    // there. Every other thread has to hand its event over through the chain.
    if (chain->isRenderingOnThisThread())
        return chain->getFutureEventBuffer().addEvent (e);

    return chain->addEventFromOtherThread (e);
}

int Synth::getNumChildSynths() const
{
    auto* s = getCurrentOwnerSynth();

    // The cast of a null generator is null as well, so one test covers both a missing generator
    // and one that holds no children.
    if (auto* chain = dynamic_cast<Chain*> (s); chain != nullptr && chain->getHandler() != nullptr)
        return chain->getHandler()->getNumProcessors();

    reportScriptError ("getNumChildSynths() can only be called on Chains!");
    return -1;
}

// Returns the id under which the note-on was registered, or -1 when an argument is refused.
// Scripts keep this id for the fades and note-offs by event id.
int Synth::addNoteOn (int channel, int noteNumber, int velocity, juce::int64 timestamp, juce::int64 startOffset)
{
    // Testing channel - 1 against 15 admits exactly 1 to 16, since channel 0 gives -1. The test
    // for eventIds comes last but must stay ahead of its first use below.
    if (refuseSynthCall (! juce::isPositiveAndNotGreaterThan (channel - 1, 15), "Channel must be between 1 and 16.")
        || refuseSynthCall (! juce::isPositiveAndNotGreaterThan (noteNumber, 127), "Note number must be between 0 and 127")
        || refuseSynthCall (! juce::isPositiveAndNotGreaterThan (velocity, 127), "Velocity must be between 0 and 127")
        || refuseSynthCall (timestamp < 0, "Timestamp must be >= 0")
        || refuseSynthCall (eventIds == nullptr, "Only valid in MidiProcessors"))
        return -1;

    // The correction has to come before the addition. In a block of 512 with the current event at
    // 100, a request of 1000 gives 488 + 100 = 588; the next block counts from its own start.
    timestamp = correctForRenderingBlock (timestamp) + getCurrentEventTimestamp();

    if (startOffset > 65535)
        reportScriptError ("Max start offset is 65536 (2^16)");

    TaivEvent e (TaivEvent::Type::NoteOn, channel, noteNumber, velocity);
    // The event holds the offset in 16 bits, so 65535 is the largest that goes in unchanged.
    e.setStartOffset ((uint16_t) (startOffset & 0xffff));
    e.setTimestamp (timestamp);
    e.setArtificial();

    // The event must be complete before it is registered, since the register gets this note-on and
    // popNoteOnFromEventId later supplies channel and note number for the matching note-off.
    const auto id = eventIds->addArtificialNoteOn (e);

    // Links the note number to the new id in the message object, where there is one, so that both
    // sides refer to the same artificial note.
    if (message != nullptr)
        message->setArtificialNoteOnId (noteNumber, id);

    queueEvent (e);
    return (int) id;
}

void Synth::addNoteOff (int channel, int noteNumber, juce::int64 timestamp)
{
    if (refuseSynthCall (! juce::isPositiveAndNotGreaterThan (channel - 1, 15), "Channel must be between 1 and 16.")
        || refuseSynthCall (! juce::isPositiveAndNotGreaterThan (noteNumber, 127), "Note number must be between 0 and 127")
        || refuseSynthCall (timestamp < 0, "Timestamp must be > 0")
        || eventIds == nullptr)
        return;

    // One sample on: a note-off made in the callback of its note-on comes after it.
    timestamp = juce::jmax ((juce::int64) 1, timestamp) + getCurrentEventTimestamp();

    TaivEvent e (TaivEvent::Type::NoteOff, channel, noteNumber, 127);
    // The lookup works from the event itself, so channel and note number must be set first.
    // Timestamp and artificial mark can follow.
    e.setEventId (eventIds->getEventIdForNoteOff (e));
    e.setTimestamp (timestamp);
    e.setArtificial();
    queueEvent (e);
}

// Ends a note by its id. Popping takes the note-on out of the register, so the first call makes
// the note-off, and a later call with the same id finds none and moves what is already waiting.
void Synth::noteOffDelayedByEventId (int eventId, juce::int64 timestamp)
{
    if (refuseSynthCall (eventIds == nullptr, "Can't call this outside of MIDI script processors"))
        return;

    // Ids are 16 bits wide and the upper bits are cut: 65537 addresses the same note as 1.
    const auto id = (uint16_t) (eventId & 0xffff);
    const auto noteOn = eventIds->popNoteOnFromEventId (id);

    if (noteOn.getType() == TaivEvent::Type::NoteOn)
    {
        timestamp = correctForRenderingBlock (timestamp);

        TaivEvent off (TaivEvent::Type::NoteOff, noteOn.getChannel(), noteOn.getNoteNumber(), 1);
        off.setEventId (id);
        off.setTimestamp (timestamp + getCurrentEventTimestamp());

        // The note-off follows its note-on, so a note that was really played does not get an
        // ending marked as artificial.
        if (noteOn.isArtificial())
            off.setArtificial();

        queueEvent (off);
        return;
    }

    // Its note-off is made already: the first waiting event of the note moves.
    // Only the rendering thread may touch the buffer; elsewhere nothing waits
    // there that this thread could safely move.
    if (! isOwnerRenderingOnThisThread())
        return;

    // No null tests are needed along this chain of calls: isOwnerRenderingOnThisThread() has just
    // answered true, which it does only when both the generator and its MIDI chain exist.
    for (auto& e : getCurrentOwnerSynth()->getMidiProcessorChain()->getFutureEventBuffer())
    {
        if (e.getEventId() == id)
        {
            e.setTimestamp (timestamp);
            return;
        }
    }
}

// Queues a fade for one note. A target of exactly -100 also ends the note: a note-off is queued
// for the moment after the fade has finished.
void Synth::addVolumeFade (int eventId, int fadeTimeMs, int targetGain)
{
    if (refuseSynthCall (eventIds == nullptr, "Only valid in MidiProcessors")
        || refuseSynthCall (eventId <= 0, "Event ID must be positive")
        || refuseSynthCall (fadeTimeMs < 0, "Fade time must be positive"))
        return;

    const auto id = (uint16_t) (eventId & 0xffff);
    const auto now = getCurrentEventTimestamp();

    // The fade time is split over the two 7-bit data fields, low part first: 1000 ms gives 104 and
    // 7, and 7 * 128 + 104 is 1000 again. Fourteen bits reach up to 16383 ms.
    TaivEvent fade (TaivEvent::Type::VolumeFade, 1, fadeTimeMs & 127, (fadeTimeMs >> 7) & 127);
    // The low byte is read as signed first and limited afterwards, so 50 becomes 36 and -100 stays
    // -100. The order matters: 200 reads as -56, which is inside the limits.
    fade.setGain (juce::jlimit (-100, 36, synthSigned8 (targetGain)));
    fade.setEventId (id);
    fade.setTimestamp (now);
    fade.setArtificial();
    queueEvent (fade);

    // Tests the argument as the script gave it and not the limited gain: -120 fades to -100 as
    // well, but leaves the note-on registered and makes no note-off.
    if (targetGain != -100)
        return;

    // Takes the note-on out of the register, so a later noteOffByEventId for this id makes no
    // second note-off.
    const auto noteOn = eventIds->popNoteOnFromEventId (id);

    if (noteOn.getType() != TaivEvent::Type::NoteOn)
    {
        reportScriptError ("NoteOn with ID" + juce::String (eventId) + " wasn't found");
        return;
    }

    // The extra sample puts the note-off behind the end of the fade: 500 ms at 48000 Hz give 24001
    // samples.
    const auto fadeSamples = (juce::int64) ((double) fadeTimeMs / 1000.0 * static_cast<Processor*> (owner)->getSampleRate() + 1.0);

    TaivEvent off (TaivEvent::Type::NoteOff, noteOn.getChannel(), noteOn.getNoteNumber(), 1);
    off.setEventId (id);
    off.setTimestamp (fadeSamples + now);
    off.setArtificial();
    queueEvent (off);
}

// Unlike a volume fade this never ends the note, so the note-on stays in the register.
void Synth::addPitchFade (int eventId, int fadeTimeMs, int coarse, int fine)
{
    if (refuseSynthCall (eventIds == nullptr, "Only valid in MidiProcessors")
        || refuseSynthCall (eventId <= 0, "Event ID must be positive")
        || refuseSynthCall (fadeTimeMs < 0, "Fade time must be positive"))
        return;

    // Same split of the fade time as in addVolumeFade: 300 ms become 44 and 2, as 2 * 128 + 44 is
    // 300.
    TaivEvent fade (TaivEvent::Type::PitchFade, 1, fadeTimeMs & 127, (fadeTimeMs >> 7) & 127);
    // Both detune values are signed bytes, so -128 to 127 go through unchanged; there is no
    // further limit as there is for the gain.
    fade.setCoarseDetune (synthSigned8 (coarse));
    fade.setFineDetune (synthSigned8 (fine));
    fade.setEventId ((uint16_t) (eventId & 0xffff));
    fade.setTimestamp (getCurrentEventTimestamp());
    fade.setArtificial();
    queueEvent (fade);
}

void Synth::addController (int channel, int number, int value, juce::int64 timestamp)
{
    if (refuseSynthCall (! juce::isPositiveAndNotGreaterThan (channel - 1, 15), "Channel must be between 1 and 16.")
        || refuseSynthCall (! juce::isPositiveAndNotGreaterThan (number, 127), "CC number must be between 0 and 127")
        || refuseSynthCall (! juce::isPositiveAndNotGreaterThan (value, 127), "CC Value must be between 0 and 127")
        || refuseSynthCall (timestamp < 0, "Timestamp must be > 0")
        || eventIds == nullptr)
        return;

    TaivEvent e (TaivEvent::Type::Controller, channel, number, value);
    // The time counts from the event being handled: with that event at 64, a timestamp of 100
    // gives 164.
    e.setTimestamp (timestamp + getCurrentEventTimestamp());
    e.setArtificial();
    queueEvent (e);
}

// Sends on channel 1 at the time of the current event. Number 0 is refused here, while
// addController accepts it.
void Synth::sendController (int number, int value)
{
    if (refuseSynthCall (eventIds == nullptr, "Only valid in MidiProcessors")
        || refuseSynthCall (number <= 0, "CC number must be positive")
        || refuseSynthCall (value < 0, "CC value must be positive"))
        return;

    TaivEvent e;

    // Two numbers above the controller range select other event types: 129 sends aftertouch and
    // 128 pitch bend. Pitch bend splits its value into two 7-bit halves, low part first, so 8192
    // becomes 0 and 64, the centre of the wheel. For the other two types the low eight bits of the
    // value are used.
    if (number == 129)
        e = TaivEvent (TaivEvent::Type::Aftertouch, 1, 0, value & 0xff);
    else if (number == 128)
        e = TaivEvent (TaivEvent::Type::PitchBend, 1, value & 127, (value >> 7) & 127);
    else
        e = TaivEvent (TaivEvent::Type::Controller, 1, number & 0xff, value & 0xff);

    // The event keeps its default mark and is not set artificial, as the one from addController
    // is.
    e.setTimestamp (getCurrentEventTimestamp());
    queueEvent (e);
}

// What the number returned means depends on the event: the new id for a note-on, the timestamp for
// a note-off, and 0 for other types or a refusal.
int Synth::addMessageFromHolder (const juce::var& holderVar)
{
    if (refuseSynthCall (eventIds == nullptr, "Only valid in MidiProcessors"))
        return 0;

    auto* holder = ScriptingObjects::ScriptingMessageHolder::fromVar (holderVar);

    if (refuseSynthCall (holder == nullptr, "Not a message holder"))
        return 0;

    // A local copy, so the artificial mark and the id set below do not reach the holder and the
    // script can send it again. The copy's timestamp is used as it stands; the time of the current
    // event is not added.
    auto e = holder->getMessageCopy();

    if (refuseSynthCall (e.getType() == TaivEvent::Type::Empty, "Event is empty"))
        return 0;

    e.setArtificial();

    if (e.isNoteOn())
    {
        const auto id = eventIds->addArtificialNoteOn (e);

        if (message != nullptr)
            message->setArtificialNoteOnId (e.getNoteNumber(), id);

        queueEvent (e);
        return (int) id;
    }

    if (e.isNoteOff())
    {
        // An id already stored in the message is kept, which lets a script end one particular
        // note. Only id 0 is filled in from the register.
        if (e.getEventId() == 0)
            e.setEventId (eventIds->getEventIdForNoteOff (e));

        queueEvent (e);
        return e.getTimestamp();
    }

    queueEvent (e);
    return 0;
}

bool Synth::isArtificialEventActive (int eventId) const noexcept
{
    // An Empty event is the register's answer for an unknown id. The lookup does not pop, so
    // asking leaves the note-on there for its note-off.
    return eventIds != nullptr
           && eventIds->getArtificialNoteOn ((uint16_t) (eventId & 0xffff)).getType() != TaivEvent::Type::Empty;
}

//==============================================================================
void Synth::startTimer (double seconds)
{
    // An interval that is no finite number stops the timer, as one too short to run does.
    if (! std::isfinite (seconds))
        seconds = 0.0;

    if (refuseSynthCall (owner == nullptr, "Timers need a sound generator"))
        return;

    auto* s = getCurrentOwnerSynth();

    if (isOwnerDeferred())
    {
        // A script that was switched to deferred may still hold a running slot in the generator.
        // It has to stop, or both timers would fire.
        if (s != nullptr && owner->getTimerIndex() >= 0)
            s->stopSynthTimer (owner->getTimerIndex());

        // The juce timer counts whole milliseconds: 0.05 seconds become 50.
        scriptOwner->juce::Timer::startTimer (checkedInt (seconds * 1000.0, 0));
        // -1 stands for "no slot", so a later start that is not deferred claims a fresh one.
        owner->setTimerIndex (-1);
        return;
    }

    if (refuseSynthCall (s == nullptr, "Timers need a sound generator"))
        return;

    // A script that already has a slot restarts in it with the new interval, so repeated starts do
    // not use up the four slots.
    if (owner->getTimerIndex() == -1)
    {
        const auto slot = s->getFreeTimerSlot();

        if (refuseSynthCall (slot == -1, "All 4 timers are used"))
            return;

        owner->setTimerIndex (slot);
    }

    const auto sampleRate = s->getSampleRate();
    // The position of the current event inside its block, in seconds: 240 samples at 48000 Hz are
    // 0.005. A sample rate of 0 would divide by zero and counts as no offset.
    const auto offset = sampleRate > 0.0 ? getCurrentEventTimestamp() / sampleRate : 0.0;
    const auto now = owner->getControllerOfContent()->getUptime() + offset;
    // The first tick is due one interval after the current event. At an uptime of 10 with an
    // offset of 0.005, a timer of 0.25 seconds first fires at 10.255.
    s->startSynthTimer (owner->getTimerIndex(), seconds, now + seconds);
}

void Synth::stopTimer()
{
    if (owner == nullptr)
        return;

    auto* s = getCurrentOwnerSynth();

    // The slot must be stopped before its number is dropped below, because afterwards nothing here
    // could name it any more.
    if (s != nullptr && owner->getTimerIndex() >= 0)
        s->stopSynthTimer (owner->getTimerIndex());

    // A deferred script keeps its slot number for the next start.
    if (isOwnerDeferred())
        scriptOwner->juce::Timer::stopTimer();
    else
        owner->setTimerIndex (-1);
}

bool Synth::isTimerRunning() const
{
    if (owner == nullptr)
        return false;

    if (isOwnerDeferred())
        return scriptOwner->juce::Timer::isTimerRunning();

    auto* s = getCurrentOwnerSynth();
    // Holding a slot is not enough: an interval of 0 marks one that is not running.
    return s != nullptr && owner->getTimerIndex() >= 0 && s->getTimerInterval (owner->getTimerIndex()) != 0.0;
}

double Synth::getTimerInterval() const
{
    if (owner == nullptr)
        return 0.0;

    // juce keeps milliseconds; scripts get seconds, the unit startTimer takes.
    if (isOwnerDeferred())
        return scriptOwner->juce::Timer::getTimerInterval() / 1000.0;

    auto* s = getCurrentOwnerSynth();
    return s != nullptr ? s->getTimerInterval (owner->getTimerIndex()) : 0.0;
}

void Synth::setClockSpeed (int speed)
{
    if (auto* s = getCurrentOwnerSynth())
    {
        // The generator decides which speeds are valid, and its own message is what the script
        // sees on failure.
        const auto r = s->setClockSpeed (speed);

        if (r.failed())
            reportScriptError (r.getErrorMessage());
    }
}

void Synth::setShouldKillRetriggeredNote (bool shouldKill)
{
    if (auto* s = getCurrentOwnerSynth())
        s->setShouldKillRetriggeredNote (shouldKill);
}

void Synth::setAttribute (int index, float value)
{
    if (auto* s = getCurrentOwnerSynth(); s != nullptr && ! std::isnan (value))
        s->setAttribute (index, value, juce::sendNotification);
}

double Synth::getAttribute (int index) const
{
    auto* s = getCurrentOwnerSynth();
    return s != nullptr ? (double) s->getAttribute (index) : -1.0;
}

void Synth::setMacroControl (int macroNumber, float value)
{
    // A missing generator gives null too and is refused with the same message as one of the wrong
    // kind.
    auto* chain = dynamic_cast<ModulatorSynthChain*> (getCurrentOwnerSynth());

    if (refuseSynthCall (chain == nullptr, "setMacroControl() can only be called on ModulatorSynthChains")
        || refuseSynthCall (! juce::isPositiveAndNotGreaterThan (macroNumber - 1, 7), "macroIndex must be between 1 and 8!"))
        return;

    // Scripts count macros from 1 to 8, the chain from 0 to 7. NaN has to be sorted out before the
    // limiter, because its comparisons are all false for NaN and would let it through.
    if (! std::isnan (value))
        chain->setMacroControl (macroNumber - 1, juce::jlimit (0.0f, 127.0f, value), juce::sendNotification);
}

namespace
{
/** Chain 1 is the owner's gain modulation, 2 its pitch modulation. */
ModulatorChain* getScriptModulationChain (ModulatorSynth* s, int chain)
{
    // A wrong chain number is reported, while a missing generator gives null without a report.
    // Callers have to test for null in both cases.
    if (chain != 1 && chain != 2)
    {
        reportScriptError ("No valid chainType - 1= GainModulation, 2=PitchModulation");
        return nullptr;
    }

    if (s == nullptr)
        return nullptr;

    return chain == 1 ? s->getGainChain() : s->getPitchChain();
}
} // namespace

namespace
{
/** One of the generator's voices by a script's index, or null. */
ModulatorSynthVoice* scriptVoice (ModulatorSynth* s, int voiceIndex) noexcept
{
    return s != nullptr && juce::isPositiveAndBelow (voiceIndex, s->getNumVoices()) ? s->getVoiceUnlocked (voiceIndex) : nullptr;
}
} // namespace

// An index outside the voices or a NaN gain does nothing and makes no report.
void Synth::setVoiceGainValue (int voiceIndex, float gain) noexcept
{
    if (auto* v = scriptVoice (getCurrentOwnerSynth(), voiceIndex); v != nullptr && ! std::isnan (gain))
        v->setScriptGainValue (gain);
}

void Synth::setVoicePitchValue (int voiceIndex, double pitchFactor) noexcept
{
    // Held as a float, as the gain is.
    if (auto* v = scriptVoice (getCurrentOwnerSynth(), voiceIndex); v != nullptr && ! std::isnan (pitchFactor))
        v->setScriptPitchValue ((double) (float) pitchFactor);
}

void Synth::resetVoiceValues (int voiceIndex) noexcept
{
    // A negative index is raised to 0 and so resets the first voice, where the two setters above
    // would ignore it. Both factors go back to 1, which changes neither gain nor pitch.
    if (auto* v = scriptVoice (getCurrentOwnerSynth(), juce::jmax (0, voiceIndex)))
    {
        v->setScriptGainValue (1.0f);
        v->setScriptPitchValue (1.0);
    }
}

void Synth::setModulatorAttribute (int chain, int modulatorIndex, int attributeIndex, double value)
{
    auto* modChain = getScriptModulationChain (getCurrentOwnerSynth(), chain);

    if (modChain == nullptr)
        return;

    auto* handler = modChain->getHandler();
    auto* p = handler != nullptr ? handler->getProcessor (modulatorIndex) : nullptr;
    // The same object is needed in both roles: intensity is set through Modulation, bypass and
    // plain attributes through Processor.
    auto* modulation = dynamic_cast<Modulation*> (p);

    if (p == nullptr || modulation == nullptr)
    {
        reportScriptError (juce::String ("No Modulator found in ") + (chain == 1 ? "GainModulation" : "PitchModulation")
                           + " at index " + juce::String (modulatorIndex));
        return;
    }

    // Comes after the lookup, so a wrong modulator index is reported even when the value is
    // unreadable.
    if (std::isnan (value))
        return;

    // A double beyond the float range has no defined conversion, so it is brought into range
    // before it is narrowed.
    const auto f = checkedFloat<float> (value, 0.0f, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max());

    // Two negative indices stand apart from the modulator's own attributes: -12 sets the intensity
    // and -13 the bypass state.
    if (attributeIndex == -12)
    {
        // For pitch the value is in semitones and is stored as a ratio: 12 gives 2.0, 0 gives 1.0
        // and -12 gives 0.5. The range is one octave either way, and a power too large for a
        // double gives 2.0 as well.
        if (chain == 2)
            modulation->setIntensity (checkedFloat<float> (std::pow (2.0, value / 12.0), 2.0f, 0.5f, 2.0f));
        else
            modulation->setIntensity (f);
    }
    else if (attributeIndex == -13)
    {
        // Exactly 1.0 bypasses the modulator; any other number switches it on again.
        p->setBypassed (value == 1.0, juce::dontSendNotification);
    }
    else
    {
        p->setAttribute (attributeIndex, f, juce::dontSendNotification);
    }

    // The bypass and attribute setters above are told not to notify, so this one message announces
    // the change whichever branch ran.
    p->sendPooledChangeMessage();
}

// The index found is the one setModulatorAttribute takes for the same chain number. It is a
// position in the chain, so look it up again after modulators were added or removed.
int Synth::getModulatorIndex (int chain, const juce::String& id) const
{
    auto* s = getCurrentOwnerSynth();

    if (s == nullptr)
        return -1;

    auto* modChain = getScriptModulationChain (s, chain);

    if (modChain == nullptr)
        return -1;

    if (auto* handler = modChain->getHandler())
        for (int i = 0; i < handler->getNumProcessors(); ++i)
            if (auto* p = handler->getProcessor (i); p != nullptr && p->getId() == id)
                return i;

    reportScriptError ("Modulator " + id + " was not found in " + modChain->getId());
    return -1;
}

juce::var Synth::getIdList (const juce::String& typeName) const
{
    auto* content = owner != nullptr ? owner->getScriptingContent() : nullptr;

    // The list is available only while the content is being built. At any other time the script
    // gets a void value and not an empty array.
    if (content == nullptr || ! content->isBuilding())
        return {};

    juce::Array<juce::var> ids;
    ModuleTreeWalker<Processor> walker (getCurrentOwnerSynth());

    // Matches on the type name but collects the ids, which are what the getter calls expect. The
    // calling script processor leaves itself out.
    while (auto* p = walker.getNextProcessor())
        if (p != static_cast<Processor*> (owner) && p->getName() == typeName)
            ids.add (p->getId());

    return juce::var (ids);
}

} // namespace taiv::ScriptingApi
