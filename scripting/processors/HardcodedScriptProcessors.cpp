/*
 * Turns incoming MIDI events into something else as they pass: notes are ended and replayed,
 * controllers renumbered or made into notes, channels filtered or rewritten, events muted. Each
 * concrete constructor ends with runInitialisation, whose onInit creates the controls and resets
 * the playing state; because a restore runs onInit again, it has to work on an object that has
 * already played. Event callbacks then read a control directly through getValue, or read a setting
 * that onControl stored. Those stored settings are atomics, since onControl may run on another
 * thread than the audio callbacks, while notes, event ids and times stay plain members of the
 * audio side.
 */
#include "scripting/processors/HardcodedScriptProcessors.h"

#include "core/util/CheckedNumber.h"
#include "modules/ModulatorSynth.h"
#include "sampler/ModulatorSampler.h"
#include "scripting/api/ComplexDataScriptComponent.h"
#include "scripting/objects/ScriptingMessageHolder.h"

#include <iostream>

namespace taiv
{

namespace
{
// Control values come from scripts, the host and presets. A channel or a
// controller number outside its control's range is clamped to it or, where
// the nearest one would act on an event it should not, to a number no event has.
int channelOf (const juce::var& v, int fallback, int lowest = 1) { return checkedInt (v, fallback, lowest, 16); }
// Exactly 0.5 still counts as off, and the fallback 0.0 makes an unusable value off too.
bool isOn (const juce::var& v) { return checkedDouble (v, 0.0) > 0.5; }
} // namespace

//==============================================================================
MpeFollowingScriptProcessor::MpeFollowingScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
    : HardcodedScriptProcessor (mc, id, ownerSynth)
{
    // mpeEnabled is already initialised when this body runs, so a mode change may arrive as soon
    // as the listener is added.
    if (auto* mpe = getMPEData())
        mpe->addListener (this);
}

MpeFollowingScriptProcessor::~MpeFollowingScriptProcessor()
{
    if (auto* mpe = getMPEData())
        mpe->removeListener (this);
}

//==============================================================================
LegatoProcessor::LegatoProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
    : HardcodedScriptProcessor (mc, id, ownerSynth)
{
    // The call belongs in the concrete constructor: made from a base constructor, the virtual
    // onInit would not yet reach this class's override.
    runInitialisation();
}

void LegatoProcessor::onInit()
{
    // -1 means no key in both lastNote and retriggerNote. lastChannel needs no reset, as it only
    // matters while lastNote is set and the two are written together.
    lastNote = -1;
    lastEventId = -1;
    retriggerNote = -1;
    retriggerChannel = -1;
    lastVelocity = 0;
}

// Pressing 60 and then 64 ends 60, keeps it as the retrigger key and makes 64 the last note. A
// third key, 67, replaces 60 with 64 as the retrigger key, so 60 is forgotten.
void LegatoProcessor::onNoteOn()
{
    auto& e = event();
    const auto id = (int) e.getEventId();

    if (lastNote != -1)
    {
        // Has to come before lastEventId and lastNote are overwritten below, or the id of the
        // sounding note is lost.
        getSynthObject().noteOffDelayedByEventId (lastEventId, 0);
        retriggerNote = lastNote;
        retriggerChannel = lastChannel;
    }

    lastEventId = id;
    lastNote = e.getNoteNumber();
    lastVelocity = e.getVelocity();
    lastChannel = e.getChannel();
}

// With 60 and 64 held, releasing 64 ends it and plays 60 again; releasing 60 first only clears the
// retrigger key, so 64 sounds on and its own release leaves nothing to replay.
void LegatoProcessor::onNoteOff()
{
    auto& e = event();
    const auto n = e.getNoteNumber();
    const auto c = e.getChannel();

    if (n == lastNote && c == lastChannel)
    {
        // The sounding note may be one this processor added itself, so it is ended by the
        // remembered event id and the incoming note-off is dropped.
        ignoreEvent (true);
        getSynthObject().noteOffDelayedByEventId (lastEventId, 0);
    }

    if (n == retriggerNote && c == retriggerChannel)
    {
        retriggerNote = -1;
        retriggerChannel = -1;
    }

    if (n != lastNote)
        return;

    if (retriggerNote != -1)
    {
        // The replayed key takes the velocity of the newest key: 60 played at 100, then 64 at 40,
        // brings 60 back at 40. The returned id is kept so that the next key or the release of 60
        // can end this added note.
        lastEventId = getSynthObject().addNoteOn (retriggerChannel, retriggerNote, lastVelocity, 0, 0);
        lastNote = retriggerNote;
        lastChannel = retriggerChannel;
        retriggerNote = -1;
        retriggerChannel = -1;
    }
    else
    {
        lastNote = -1;
    }
}

//==============================================================================
CCSwapper::CCSwapper (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
    : HardcodedScriptProcessor (mc, id, ownerSynth)
{
    runInitialisation();
}

void CCSwapper::onInit()
{
    getContent().setHeight (50);
    getContent().name = "CC Swapper";

    firstCC = addKnob ("FirstCC", 0, 0);
    set (firstCC, "max", 127);
    set (firstCC, "stepSize", 1);

    secondCC = addKnob ("SecondCC", 140, 0);
    set (secondCC, "max", 127);
    set (secondCC, "stepSize", 1);
}

// With the knobs at 1 and 11, controller 1 leaves as 11 and 11 leaves as 1. The comparison uses
// the incoming number n, and equal knobs change nothing.
void CCSwapper::onController()
{
    auto& e = event();

    if (! e.isController())
        return; // pitch bend and aftertouch count as 128 and 129: never a knob's

    const auto n = e.getControllerNumber();
    // The limits -1 and 128 lie just outside the controller numbers, so a knob value out of range
    // ends up there and fails the check below instead of being pulled onto controller 0 or 127.
    const auto f = checkedInt (firstCC->getValue(), -1, -1, 128);
    const auto s = checkedInt (secondCC->getValue(), -1, -1, 128);

    // A knob set beyond the controller numbers swaps nothing.
    if (! juce::isPositiveAndBelow (f, 128) || ! juce::isPositiveAndBelow (s, 128))
        return;

    if (n == f)
        e.setControllerNumber (s);
    else if (n == s)
        e.setControllerNumber (f);
}

//==============================================================================
ReleaseTriggerScriptProcessor::ReleaseTriggerScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
    : MpeFollowingScriptProcessor (mc, id, ownerSynth)
{
    runInitialisation();
}

void ReleaseTriggerScriptProcessor::onInit()
{
    attenuation = 1.0f;
    tableIndex = 0;
    // Overwriting the stored events also drops old note-ons: onNoteOff takes a slot whose type is
    // not NoteOn as a key that was never pressed.
    noteOnTimes.fill (0.0);
    noteOns.fill (TaivEvent());

    // The holder is made once and reused when onInit runs again. The var owns it by reference
    // count; releaseMessage is a plain pointer to the same object, valid as long as releaseHolder
    // keeps it.
    if (releaseMessage == nullptr)
    {
        releaseMessage = new ScriptingObjects::ScriptingMessageHolder (this);
        releaseHolder = juce::var (releaseMessage);
    }

    timeAttenuate = addButton ("TimeAttenuate", 0, 0);

    time = addKnob ("Time", 0, 50);
    set (time, "max", 20);
    set (time, "stepSize", 0.1);

    table = addTable ("TimeTable", 140, 0);
    set (table, "width", 480);
    set (table, "height", 100);

    if (table != nullptr)
        table->registerAtParent (0);

    getContent().setHeight (100);
    getContent().colour = juce::Colour ((juce::uint8) 140, (juce::uint8) 120, (juce::uint8) 200);
    getContent().name = "Release Trigger";
}

// Slots go by note number alone, so pressing the same number again, on whatever channel, replaces
// the stored event and its time. The index is capped at 127 to stay inside the arrays.
void ReleaseTriggerScriptProcessor::onNoteOn()
{
    // The event is marked ignored before it is copied, so the stored copy carries that mark too;
    // onNoteOff has to clear it on the release note.
    ignoreEvent (true);
    const auto n = juce::jmin (127, event().getNoteNumber());
    noteOns[(size_t) n] = event();
    noteOnTimes[(size_t) n] = getUptimeAtEvent();
}

void ReleaseTriggerScriptProcessor::onNoteOff()
{
    ignoreEvent (true);
    auto& off = event();
    const auto n = (size_t) juce::jmin (127, off.getNoteNumber());
    const auto& on = noteOns[n];

    if (on.getType() != TaivEvent::Type::NoteOn)
        return; // no note-on: nothing to release

    attenuation = 1.0f;

    if (checkedInt (timeAttenuate->getValue(), 0) == 1)
    {
        const auto seconds = checkedDouble (time->getValue(), 0.0);
        const auto held = getUptimeAtEvent() - noteOnTimes[n];
        // A key held 3 s with Time at 2 gives 190.5, limited to 127, so the table is read at its
        // end, 1.0. A Time of 0 skips the division and reads the table's start.
        tableIndex = seconds > 0.0 ? checkedInt (held / seconds * 127.0, 0, 0, 127) : 0;
        attenuation = table != nullptr ? (float) table->getTableValue ((double) tableIndex / 127.0) : 1.0f;
    }

    // In MPE mode the release velocity of the note-off is scaled, otherwise the velocity of the
    // note-on. A velocity of 100 with an attenuation of 0.5 gives 50.
    const auto velocity = mpeEnabled.load() ? off.getVelocity() : on.getVelocity();
    const auto v = checkedInt ((float) velocity * attenuation, 0, 0, 127);

    // A result of 0 plays nothing; in MIDI a note-on with velocity 0 means a note-off.
    if (v < 1)
        return;

    // Changes are made to a copy, because on refers to the stored slot. The copy takes the
    // note-off's timestamp so that it sounds at the release and not at the time of the key press.
    auto release = on;
    release.setVelocity (v);
    release.setTimestamp (off.getTimestamp());
    release.ignoreEvent (false);
    releaseMessage->setMessage (release);

    // The holder's time is absolute; the Synth adds nothing to it.
    getSynthObject().addMessageFromHolder (releaseHolder);
}

void ReleaseTriggerScriptProcessor::onControl (ScriptComponent* component, const juce::var& value)
{
    if (component != timeAttenuate)
        return;

    const auto show = (bool) value;

    // The cast gives both list entries the same pointer type, without which the braced list would
    // not compile.
    for (auto* c : { time, static_cast<ScriptComponent*> (table) })
        set (c, "visible", show);
}

//==============================================================================
CCToNoteProcessor::CCToNoteProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
    : HardcodedScriptProcessor (mc, id, ownerSynth)
{
    runInitialisation();
}

void CCToNoteProcessor::onInit()
{
    selectedController = 0;
    currentNote = -1;
    groupCount = 1;
    lastPair = 0;
    currentPair = 0;
    toggle = false;
    random.setSeedRandomly();

    bypass = addButton ("Bypass", 0, 0);
    auto* selector = addComboBox ("ccSelector", 309, 15);
    juce::StringArray items;

    // Lists "CC 1" to "CC 126".
    for (int i = 1; i < 127; ++i)
        items.add ("CC " + juce::String (i));

    set (selector, "items", items.joinIntoString ("\n"));
    getContent().setHeight (80);

    if (getSamplerObject().getSampler() != nullptr)
        getSamplerObject().enableRoundRobin (false);
    else
        std::cerr << "enableRoundRobin() only works with Samplers." << std::endl;
}

void CCToNoteProcessor::onNoteOn()
{
    currentNote = event().getNoteNumber();
    ignoreEvent (true);
}

// Only the release of the latest key clears currentNote. After 60 and then 64, releasing 60 keeps
// 64 as the note to play, while releasing 64 leaves none, even with 60 still down.
void CCToNoteProcessor::onNoteOff()
{
    ignoreEvent (true);

    if (event().getNoteNumber() == currentNote)
        currentNote = -1;
}

void CCToNoteProcessor::onController()
{
    auto& e = event();
    // Pitch bend and aftertouch get the numbers 128 and 129, past the real controllers, so one
    // comparison with the selected number covers the three kinds.
    const auto number = e.isPitchBend() ? 128 : e.isAftertouch() ? 129 : e.getControllerNumber();

    if (currentNote == -1 || number != selectedController.load())
        return;

    // Bypass skips only the choice of group; the note below is still played.
    if (! isOn (bypass->getValue()))
    {
        // Matching events take turns: one draws a new pair and plays its first group, the next
        // plays the second. With 8 groups p runs from 0 to 3, and p = 2 gives group 5, then 6.
        // After onInit the toggle turns true first, so the first event plays group 2, the second
        // of pair 0.
        toggle = ! toggle;
        int group;

        if (! toggle)
        {
            // One local copy serves the draw and the loop condition, as onControl may change
            // groupCount meanwhile.
            const auto count = groupCount.load();
            auto p = (int) std::floor (random.nextFloat() * (float) count * 0.5f);

            // Draws again until the pair differs from the last one. With two groups there is only
            // pair 0, so without the count test the loop would never end.
            while (p == lastPair && count > 2)
                p = (int) std::floor (random.nextFloat() * (float) count * 0.5f);

            lastPair = currentPair = p;
            group = 2 * p + 1;
        }
        else
        {
            group = 2 * currentPair + 2;
        }

        lastGroup.store (group);
        getSamplerObject().setActiveGroup (group);
    }

    const auto velocity = e.isPitchBend() ? e.getPitchWheelValue() : e.isAftertouch() ? e.getValue() : e.getControllerValue();

    if (velocity != 0)
        getSynthObject().addNoteOn (1, currentNote, velocity, 0, 0);
}

void CCToNoteProcessor::onControl (ScriptComponent* component, const juce::var& value)
{
    // The group count is refreshed on every control change, whichever control it was; between
    // changes onController works with the stored number.
    auto* owner = getOwnerSynth();
    groupCount = owner != nullptr ? checkedInt (owner->getAttribute (7), -1) : -1;

    if (component == bypass)
    {
        // Bypass on turns the sampler's own round robin on; bypass off turns it off, leaving the
        // choice of group to onController.
        getSamplerObject().enableRoundRobin (isOn (value));
    }
    else if (component->getName() == juce::StringRef ("ccSelector"))
    {
        // The value is used as the controller number itself and is not looked up in the item list;
        // -1 matches no event.
        selectedController = checkedInt (value, -1, -1, 130); // 128 and 129 are pitch bend and aftertouch
    }
}

//==============================================================================
ChannelFilterScriptProcessor::ChannelFilterScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
    : MpeFollowingScriptProcessor (mc, id, ownerSynth)
{
    runInitialisation();
}

void ChannelFilterScriptProcessor::onInit()
{
    addChannelKnob ("channelNumber", 0, 0, "MIDI Channel", 1);

    mpeStart = addChannelKnob ("mpeStart", 150, 0, "MPE Start Channel", 2);
    set (mpeStart, "width", 170);

    mpeEnd = addChannelKnob ("mpeEnd", 340, 0, "MPE End Channel", 2);
    set (mpeEnd, "width", 170);
    mpeEnd->setValue (16);

    getContent().setHeight (50);

    channel = 1;
    uint32_t bits = 0;

    for (int c = 2; c <= 16; ++c)
        bits |= 1u << c;

    mpeChannels = bits;
}

// The flag is written both ways, so a matching event is explicitly let through. The bounds on c
// are tested before the shift, which would be undefined for 32 or more.
void ChannelFilterScriptProcessor::filter() noexcept
{
    const auto c = event().getChannel();

    if (mpeEnabled.load())
        ignoreEvent (! (c != 0 && c <= 16 && (mpeChannels.load() & (1u << c)) != 0));
    else
        ignoreEvent (c != channel.load());
}

void ChannelFilterScriptProcessor::onControl (ScriptComponent* component, const juce::var& value)
{
    if (component->getName() == juce::StringRef ("channelNumber"))
    {
        channel = channelOf (value, 1);
        return;
    }

    // Either MPE knob rebuilds the whole mask from both components, since value holds only the one
    // that changed. Channel 1 is always in: start 3 and end 5 give bits 1, 3, 4 and 5, or 0x3A. An
    // end below the start leaves channel 1 alone. The mask is stored once when complete, so the
    // audio thread never sees a partial one.
    uint32_t bits = 1u << 1;

    for (int c = channelOf (mpeStart->getValue(), 2); c <= channelOf (mpeEnd->getValue(), 16, 0); ++c)
        bits |= 1u << c;

    mpeChannels = bits;
}

//==============================================================================
ChannelSetterScriptProcessor::ChannelSetterScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
    : HardcodedScriptProcessor (mc, id, ownerSynth)
{
    runInitialisation();
}

void ChannelSetterScriptProcessor::onInit()
{
    addChannelKnob ("channelNumber", 0, 0, "MIDI Channel", 1);
    getContent().setHeight (50);
    channel = 1;
}

void ChannelSetterScriptProcessor::onControl (ScriptComponent*, const juce::var& value)
{
    // The component needs no check, as onInit creates just this one knob; an unusable value falls
    // back to channel 1.
    channel = channelOf (value, 1);
}

//==============================================================================
MuteAllScriptProcessor::MuteAllScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
    : HardcodedScriptProcessor (mc, id, ownerSynth)
{
    runInitialisation();
}

void MuteAllScriptProcessor::onInit()
{
    set (addButton ("ignoreButton", 10, 0), "text", "Ignore all events");
    set (addButton ("fixStuckNotes", 140, 0), "text", "Fix stuck notes");
    ignoreAll = false;
    fixStuckNotes = false;
    heldNotes.reset();
}

void MuteAllScriptProcessor::onNoteOn()
{
    if (ignoreAll.load())
        ignoreEvent (true);

    // The mask keeps the index within the 128 bits; std::bitset::set throws for a position beyond
    // them.
    heldNotes.set ((size_t) (event().getNoteNumber() & 127));
}

void MuteAllScriptProcessor::onNoteOff()
{
    const auto n = (size_t) (event().getNoteNumber() & 127);

    // While muting, a note-off passes only with fixStuckNotes on and its key marked as held. The
    // bit is cleared after this test; clearing it first would make the test fail for every key.
    if (ignoreAll.load())
        ignoreEvent (! (fixStuckNotes.load() && heldNotes.test (n)));

    heldNotes.reset (n);
}

void MuteAllScriptProcessor::onControl (ScriptComponent* component, const juce::var& value)
{
    // The buttons are told apart by name because onInit keeps no pointers to them.
    const auto on = isOn (value);

    if (component->getName() == juce::StringRef ("ignoreButton"))
        ignoreAll = on;
    else if (component->getName() == juce::StringRef ("fixStuckNotes"))
        fixStuckNotes = on;
}

} // namespace taiv
