#pragma once

#include "core/events/TaivEvent.h"
#include "scripting/api/ScriptingApiEngine.h"
#include "script_objects/ScriptingObject.h"
#include "scripting/objects/WeakCallbackHolder.h"

#include <array>
#include <atomic>
#include <bitset>

namespace taiv
{

class EventIdHandler;
class ModulatorSynth;
class Processor;
class JavascriptMidiProcessor;
class JavascriptProcessor;
class ScriptBaseMidiProcessor;

namespace ScriptingApi
{

/** "Message": the event a MIDI callback runs for. The writable pointer is set
    only for callbacks that may change the event (immediate mode); getters
    read the read-only one. Audio thread; never allocates. */
class Message : public ConstScriptingObject
{
public:
    explicit Message (ProcessorWithScriptingContent* owner);
    ~Message() override;

    juce::Identifier getObjectName() const override { return "Message"; }

    void setMessage (TaivEvent* writable, const TaivEvent* readOnly) noexcept
    {
        messageHolder = writable;
        constMessageHolder = readOnly;
    }

    TaivEvent* getWritableEvent() const noexcept { return messageHolder; }
    const TaivEvent* getReadOnlyEvent() const noexcept { return constMessageHolder; }

    /** Runs the function set with setAllNotesOffCallback, now, while its
        engine and function live. */
    void callAllNotesOffCallback();

    /** Marks the writable event artificial: a note-on gets a fresh id from
        the controller's registry, its note-off the same id later; a note-off
        whose note-on was not made artificial here comes out ignored with id 0.
        Returns the event's id, 0 without a writable event. */
    int makeArtificial();

    void setAllNotesOffCallback (const juce::var& f);

    /** The script's own note-ons by note number, for the note-off it makes later. */
    void setArtificialNoteOnId (int noteNumber, uint16_t id) noexcept
    {
        artificialNoteOnIds[(size_t) (noteNumber & 127)] = id;
    }

    uint16_t getArtificialNoteOnId (int noteNumber) const noexcept { return artificialNoteOnIds[(size_t) (noteNumber & 127)]; }

private:
    TaivEvent* messageHolder = nullptr;
    const TaivEvent* constMessageHolder = nullptr;
    std::unique_ptr<WeakCallbackHolder> allNotesOffCallback;
    std::array<uint16_t, 128> artificialNoteOnIds {};

    // Looked up here on the script thread: the controller's lookup locks and
    // may allocate, which the audio thread's callbacks must not.
    EventIdHandler* eventIds = nullptr;
};

/** "Synth": the held keys and sustain pedal the owning processor tracks,
    deferred mode and the timers over the owning generator's slots. */
class Synth : public ConstScriptingObject
{
public:
    /** The owner is a script MIDI processor or a built-in one; only a script
        one has a deferred mode. A script modulator has none: it tracks keys
        and reads its generator, but makes no notes and runs no timer. */
    Synth (ScriptBaseMidiProcessor* owner, Message* message, ModulatorSynth* ownerSynth);
    juce::Identifier getObjectName() const override { return "Synth"; }

    /** Counts every pressed key that is not artificial; never below 0. */
    void handleNoteCounter (const TaivEvent& e) noexcept;
    void clearNoteCounter() noexcept;

    int getNumPressedKeys() const noexcept { return numPressedKeys.load(); }
    bool isKeyDown (int note) const noexcept { return juce::isPositiveAndBelow (note, 128) && keyDown[(size_t) note].load(); }

    std::atomic<bool> sustainState { false };

    void startTimer (double seconds);
    void stopTimer();
    void deferCallbacks (bool shouldBeDeferred);
    bool isTimerRunning() const;
    double getTimerInterval() const;

    //==============================================================================
    // The owner's clock, attributes and modulators, and the root's macros.
    void setClockSpeed (int speed);
    void setShouldKillRetriggeredNote (bool shouldKill);
    void setAttribute (int index, float value);
    double getAttribute (int index) const;
    void setMacroControl (int macroNumber, float value);
    void setModulatorAttribute (int chain, int modulatorIndex, int attributeIndex, double value);
    int getModulatorIndex (int chain, const juce::String& id) const;

    /** The script gain and pitch factors of one of the owner's voices; an
        index outside its voices, or no owner, is ignored. Any thread, no lock. */
    void setVoiceGainValue (int voiceIndex, float gain) noexcept;
    void setVoicePitchValue (int voiceIndex, double pitchFactor) noexcept;

    /** A voice start sets both factors of the voice back to 1; a negative
        index is voice 0. */
    void resetVoiceValues (int voiceIndex) noexcept;

    /** The ids of the modules below the owner whose type name is the one
        given, the script's own excepted; void outside onInit. */
    juce::var getIdList (const juce::String& typeName) const;

    /** A handle on the first effect below the owner's sound generator with
        that ID; only in onInit, else (or when none has it) a handle on nothing. */
    juce::var getEffect (const juce::String& name);

    /** Handles on every effect below the generator whose ID the pattern
        finds a match in, in tree order; void outside onInit. */
    juce::var getAllEffects (const juce::String& regex);

    // Modulator handles: lookups only in onInit, as for effects.
    juce::var getModulator (const juce::String& name);
    juce::var getAllModulators (const juce::String& regex);

    /** chainType 1 is the generator's gain chain, 2 its pitch chain; any other
        gives an empty object. */
    juce::var addModulator (int chainType, const juce::String& type, const juce::String& id);

    // Generator and MIDI-processor handles, and module removal.
    juce::var getChildSynth (const juce::String& name);
    juce::var getChildSynthByIndex (int index);
    juce::var getMidiProcessor (const juce::String& name);
    juce::var addEffect (const juce::String& type, const juce::String& id, int index);
    bool removeEffect (const juce::var& handle);
    bool removeModulator (const juce::var& handle);

    /** Makes the owner the product's interface (or not) and starts its
        interface's update timer. */
    void addToFront (bool addToFront);

    // Handles on data modules; each reports what it does not find. The
    // routing-matrix, MIDI-player and audio-sample lookups search the whole
    // tree at any time, the others the owner's generator only in onInit.
    juce::var getTableProcessor (const juce::String& name);
    juce::var getSlotFX (const juce::String& name);
    juce::var getRoutingMatrix (const juce::String& name);
    juce::var getSampler (const juce::String& name);
    juce::var getAudioSampleProcessor (const juce::String& name);
    juce::var getSliderPackProcessor (const juce::String& name);
    juce::var getDisplayBufferSource (const juce::String& name);
    juce::var getMidiPlayer (const juce::String& name);
    juce::var createBuilder();

    ScriptBaseMidiProcessor* getOwner() const noexcept { return owner; }
    ModulatorSynth* getOwnerSynth() const noexcept { return ownerSynth; }

    //==============================================================================
    // Notes and events. On the thread that renders the owner they go straight
    // into its future-event buffer; from any other thread they wait, in order,
    // for the owner's next block. Ids come from the controller's registry at
    // once, on every thread. Success paths never allocate or lock.

    /** Returns the new event id, or -1 when refused (reported). */
    int addNoteOn (int channel, int noteNumber, int velocity, juce::int64 timestamp, juce::int64 startOffset);
    void addNoteOff (int channel, int noteNumber, juce::int64 timestamp);
    void noteOffDelayedByEventId (int eventId, juce::int64 timestamp);
    void addVolumeFade (int eventId, int fadeTimeMs, int targetGain);
    void addPitchFade (int eventId, int fadeTimeMs, int coarse, int fine);
    void addController (int channel, int number, int value, juce::int64 timestamp);
    void sendController (int number, int value);
    int addMessageFromHolder (const juce::var& holder);
    bool isArtificialEventActive (int eventId) const noexcept;
    int getNumChildSynths() const;

private:
    /** The whole method table, once per process (see the constructor). */
    void registerMethods();

    /** The generator the owner plays in, looked up now: it is linked only
        once the owner sits in a chain. */
    ModulatorSynth* getCurrentOwnerSynth() const noexcept;

    /** Sorted into the owner's events; false when dropped (no owner, full). */
    bool queueEvent (const TaivEvent& e) noexcept;
    bool isOwnerRenderingOnThisThread() const noexcept;
    int getCurrentEventTimestamp() const noexcept;
    juce::int64 correctForRenderingBlock (juce::int64 timestamp) const noexcept;

    EventIdHandler* eventIds = nullptr;
    /** The owner's sound generator while onInit runs, else null. */
    Processor* getModuleSearchRoot() const;

    /** The script MIDI processor's deferred mode runs its timer itself. */
    bool isOwnerDeferred() const noexcept;

    ScriptBaseMidiProcessor* owner;
    JavascriptMidiProcessor* scriptOwner; // null for a built-in processor
    Message* message;
    ModulatorSynth* ownerSynth;
    std::atomic<int> numPressedKeys { 0 };
    std::array<std::atomic<bool>, 128> keyDown {};
};

/** "Console": assertions report through the script-error report; printing,
    benchmarks and blinking do nothing here. stop(true) pauses a scripting or
    sample-loading thread as a breakpoint; on any other thread, the audio
    thread included, it only reports. Any thread. */
class Console : public ConstScriptingObject
{
public:
    explicit Console (ProcessorWithScriptingContent* owner);
    juce::Identifier getObjectName() const override { return "Console"; }

    void stop (bool condition);
    void clear();

    static void assertLegalNumber (const juce::var& value);
    static void assertIsObjectOrArray (const juce::var& value);

    /** "void", "string", "number", "function", "object" or "undefined". */
    static juce::String getTypeName (const juce::var& value);

    /** Where a debugger front end says the breakpoint is. */
    void setBreakpointLocation (const juce::Identifier& location, int line)
    {
        breakpointLocation = location;
        breakpointLine = line;
    }

private:
    juce::Identifier breakpointLocation;
    int breakpointLine = 0;
};

/** "Modulator": a script modulator's own intensity and bypass. */
class ModulatorApi : public ConstScriptingObject
{
public:
    ModulatorApi (ProcessorWithScriptingContent* owner, Processor* modulator);
    juce::Identifier getObjectName() const override { return "Modulator"; }

    /** Ramps towards the value; a value that is not a finite number is refused. */
    void setIntensity (double value);
    void setBypassed (bool shouldBeBypassed);

private:
    juce::WeakReference<Processor> modulator;
};

} // namespace ScriptingApi
} // namespace taiv
