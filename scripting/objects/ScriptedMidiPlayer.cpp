/*
 * Exposes one MIDI player to scripts through the functions registered in the constructor, which
 * turn loose script values into checked numbers before they reach the player. Most of the work
 * goes through currentSequence(), which is null both without a player and without a sequence, so
 * one test covers both cases. Player news comes back on two paths: sequence changes call
 * sequenceCallback directly, while play-state changes pass through a PlaybackUpdater that calls at
 * once or waits for its timer. A separate timer compares positions and repaints the connected
 * panel. Listeners have to be taken off the player before this object or its updater goes away.
 */
#include "scripting/objects/ScriptedMidiPlayer.h"

#include "controller/MainController.h"
#include "core/util/CheckedNumber.h"
#include "modules/ControllerServices.h"
#include "pools/PoolCollection.h"
#include "pools/PoolReference.h"
#include "scripting/api/ScriptPanel.h"
#include "scripting/graphics/ApiHelpers.h"
#include "scripting/objects/ScriptFile.h"
#include "scripting/objects/ScriptingMessageHolder.h"
#include "scripting/objects/ScriptingModuleHandles.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

#include <cmath>

namespace taiv::ScriptingObjects
{

namespace
{
using V = const juce::var&;

// The cast is unchecked, so it must only be given a ScriptedMidiPlayer. The lambdas in the
// constructor capture nothing and reach their object through this pointer alone.
ScriptedMidiPlayer* asPlayer (ApiClass* o) { return static_cast<ScriptedMidiPlayer*> (o); }

// Takes a plain string as it stands or the full path of a ScriptFile. Other values give an empty
// string, which saveAsMidiFile refuses and setFile takes as "load nothing".
juce::String fileNameOf (const juce::var& v)
{
    if (v.isString())
        return v.toString();

    if (auto* f = dynamic_cast<ScriptFile*> (v.getObject()))
        return f->getFile().getFullPathName();

    return {};
}

// Builds a throwaway holder just to ask whether the value can be called, so a callback already in
// place is left alone until the new one has passed.
bool isFunction (ProcessorWithScriptingContent* owner, const juce::var& f, int numArgs)
{
    return WeakCallbackHolder (owner, f, numArgs).isCallable();
}

// Shared route for script-made attribute changes: index 0 is written for the position, 1 for the
// sequence and 2 for the track. The message goes out after the write, so whoever hears it reads
// the new value. The pointer isn't tested here; callers do that first.
void setPlayerAttribute (MidiPlayer* p, int index, float value)
{
    p->setInternalAttribute (index, value);
    p->sendPooledChangeMessage();
}
} // namespace

//==============================================================================
ScriptedMidiPlayer::PlaybackUpdater::PlaybackUpdater (ScriptedMidiPlayer& p, const juce::var& f, bool isSynchronous)
    : SimpleTimer (p.getScriptProcessor() != nullptr ? p.getScriptProcessor()->getOwnerProcessor().getMainController()->getGlobalUIUpdater() : nullptr,
                   ! isSynchronous),
      parent (p),
      synchronous (isSynchronous),
      callback (p.getScriptProcessor(), f, 2)
{
    callback.keepFunctionAlive();
    callback.bindThisObject (&parent);

    // Registering comes last, because the player may report a change as soon as the listener is in
    // its list, and by then the callback has to be set up.
    if (auto* mp = parent.getPlayer())
        mp->addPlaybackListener (this);
}

ScriptedMidiPlayer::PlaybackUpdater::~PlaybackUpdater()
{
    // The player may have gone before the updater, in which case there is no list left to leave.
    if (auto* mp = parent.getPlayer())
        mp->removePlaybackListener (this);

    MidiPlayer::PlaybackListener::masterReference.clear();
}

// Records the newest pair and either calls the script on this thread or leaves the pair for
// timerCallback(). Changes that come between two ticks overwrite each other: a start and a stop
// within one interval reach an asynchronous callback as the stop alone.
void ScriptedMidiPlayer::PlaybackUpdater::playbackChanged (int timestamp, MidiPlayer::PlayState newState)
{
    lastTimestamp.store (timestamp);
    lastState.store ((int) newState);

    if (synchronous)
    {
        juce::var args[2] = { timestamp, (int) newState };
        callback.callSynchronously (args, 2);
        return;
    }

    // The flag is raised after both values are stored, so a tick that sees it set also finds
    // values at least as new as this change.
    pending.store (true);
}

void ScriptedMidiPlayer::PlaybackUpdater::timerCallback()
{
    // The flag is taken down before the values are read. A change landing during the read raises
    // it again and is delivered on the next tick; clearing it afterwards would lose that change.
    if (! pending.exchange (false))
        return;

    juce::var args[2] = { lastTimestamp.load(), lastState.load() };
    callback.call (args, 2);
}

//==============================================================================
ScriptedMidiPlayer::ScriptedMidiPlayer (ProcessorWithScriptingContent* owner, MidiPlayer* p)
    : ConstScriptingObject (owner, 0),
      player (p),
      sequenceCallback (owner, {}, 1)
{
    // Without a player the functions below are still registered, so scripts can call them and get
    // the neutral answers.
    if (p != nullptr)
        p->addSequenceListener (this);

    addFunction ("getPlaybackPosition", [] (ApiClass* o) -> juce::var { return asPlayer (o)->getPlaybackPosition(); });
    addFunction ("setPlaybackPosition", [] (ApiClass* o, V position) -> juce::var
    {
        auto* self = asPlayer (o);

        // A position needs a sequence to refer to, and a value that is no finite number is dropped
        // rather than turned into a jump to the start.
        if (self->currentSequence() != nullptr && isFiniteNumber (position))
            setPlayerAttribute (self->getPlayer(), 0, checkedFloat (position, 0.0f, 0.0f, 1.0f));

        return juce::var::undefined();
    });
    addFunction ("getNoteRectangleList", [] (ApiClass* o, V bounds) -> juce::var { return asPlayer (o)->getNoteRectangleList (bounds); });
    addFunction ("connectToPanel", [] (ApiClass* o, V panel) -> juce::var
    {
        asPlayer (o)->connectToPanel (panel);
        return juce::var::undefined();
    });
    addFunction ("setRepaintOnPositionChange", [] (ApiClass* o, V shouldRepaint) -> juce::var
    {
        asPlayer (o)->setRepaintOnPositionChange ((bool) shouldRepaint);
        return juce::var::undefined();
    });
    addFunction ("getEventList", [] (ApiClass* o) -> juce::var { return asPlayer (o)->getEventList(); });
    addFunction ("flushMessageList", [] (ApiClass* o, V list) -> juce::var
    {
        asPlayer (o)->flushMessageList (list);
        return juce::var::undefined();
    });
    addFunction ("reset", [] (ApiClass* o) -> juce::var
    {
        if (asPlayer (o)->currentSequence() != nullptr)
            asPlayer (o)->getPlayer()->resetCurrentSequence();

        return juce::var::undefined();
    });
    addFunction ("undo", [] (ApiClass* o) -> juce::var
    {
        // Undo needs both a sequence and an undo manager; the player may have no manager, so the
        // pointer is tested before use. Redo follows the same pattern.
        if (asPlayer (o)->currentSequence() != nullptr)
            if (auto* um = asPlayer (o)->getPlayer()->getUndoManager())
                um->undo();

        return juce::var::undefined();
    });
    addFunction ("redo", [] (ApiClass* o) -> juce::var
    {
        if (asPlayer (o)->currentSequence() != nullptr)
            if (auto* um = asPlayer (o)->getPlayer()->getUndoManager())
                um->redo();

        return juce::var::undefined();
    });
    addFunction ("play", [] (ApiClass* o, V timestamp) -> juce::var
    {
        auto* mp = asPlayer (o)->getPlayer();
        // A player that follows the master clock isn't started by the script: the chain stops
        // before play() and the answer is false. Otherwise the answer is what the player returns.
        // The stop function works the same way.
        return mp != nullptr && ! mp->isSyncedToMasterClock() && mp->play (checkedInt (timestamp, 0));
    });
    addFunction ("stop", [] (ApiClass* o, V timestamp) -> juce::var
    {
        auto* mp = asPlayer (o)->getPlayer();
        return mp != nullptr && ! mp->isSyncedToMasterClock() && mp->stop (checkedInt (timestamp, 0));
    });
    addFunction ("record", [] (ApiClass* o, V timestamp) -> juce::var
    {
        if (auto* mp = asPlayer (o)->getPlayer(); mp != nullptr && ! mp->isSyncedToMasterClock())
            mp->record (checkedInt (timestamp, 0));

        return false;
    });
    addFunction ("setFile", [] (ApiClass* o, V name, V clear, V select) -> juce::var
    {
        return asPlayer (o)->setFile (name, (bool) clear, (bool) select);
    });
    addFunction ("saveAsMidiFile", [] (ApiClass* o, V file, V track) -> juce::var
    {
        auto* mp = asPlayer (o)->getPlayer();
        const auto name = fileNameOf (file);
        // Without a player or a usable file name the chain ends early with false, and nothing is
        // written.
        return mp != nullptr && name.isNotEmpty() && mp->saveAsMidiFile (name, checkedInt (track, -1));
    });
    addFunction ("getMidiFileList", [] (ApiClass* o) -> juce::var
    {
        juce::Array<juce::var> list;
        auto* sp = asPlayer (o)->getScriptProcessor();
        auto* mc = sp != nullptr ? asMainController (sp->getOwnerProcessor().getMainController()) : nullptr;

        // Each step towards the MIDI file pool can yield null, and a break in the chain leaves the
        // list empty, so scripts can loop over the result without testing it.
        if (mc != nullptr)
            if (auto* pools = mc->getProjectFileHandler().getPoolCollection())
                if (auto* midi = pools->getMidiFilePool())
                    for (const auto& r : midi->getListOfAllReferences (true))
                        list.add (r.getReferenceString());

        return list;
    });
    addFunction ("setTrack", [] (ApiClass* o, V track) -> juce::var
    {
        // Needs a player but no current sequence, unlike setPlaybackPosition. The same holds for
        // setSequence, which lets a script choose a sequence while none is current.
        if (auto* mp = asPlayer (o)->getPlayer())
            setPlayerAttribute (mp, 2, (float) checkedInt (track, 0));

        return juce::var::undefined();
    });
    addFunction ("setSequence", [] (ApiClass* o, V sequence) -> juce::var
    {
        if (auto* mp = asPlayer (o)->getPlayer())
            setPlayerAttribute (mp, 1, (float) checkedInt (sequence, 0));

        return juce::var::undefined();
    });
    addFunction ("isEmpty", [] (ApiClass* o) -> juce::var { return asPlayer (o)->currentSequence() == nullptr; });
    addFunction ("create", [] (ApiClass* o, V nominator, V denominator, V bars) -> juce::var
    {
        asPlayer (o)->create (checkedInt (nominator, 0), checkedInt (denominator, 0), checkedInt (bars, 0));
        return juce::var::undefined();
    });
    addFunction ("getNumTracks", [] (ApiClass* o) -> juce::var
    {
        auto s = asPlayer (o)->currentSequence();
        return s != nullptr ? s->getNumTracks() : 0;
    });
    addFunction ("getNumSequences", [] (ApiClass* o) -> juce::var
    {
        auto* mp = asPlayer (o)->getPlayer();
        return mp != nullptr ? mp->getNumSequences() : 0;
    });
    addFunction ("getTimeSignature", [] (ApiClass* o) -> juce::var { return asPlayer (o)->getTimeSignature(); });
    addFunction ("setTimeSignature", [] (ApiClass* o, V signature) -> juce::var { return asPlayer (o)->setTimeSignature (signature); });
    addFunction ("setSyncToMasterClock", [] (ApiClass* o, V shouldSync) -> juce::var
    {
        asPlayer (o)->setSyncToMasterClock ((bool) shouldSync);
        return juce::var::undefined();
    });
    addFunction ("setUseTimestampInTicks", [] (ApiClass* o, V shouldUseTicks) -> juce::var
    {
        // Changes no event by itself. The flag is read by the next getEventList and
        // flushMessageList, so switching between the two would make times read in one unit be
        // written back in the other.
        asPlayer (o)->useTicks = (bool) shouldUseTicks;
        return juce::var::undefined();
    });
    addFunction ("getTicksPerQuarter", [] (ApiClass*) -> juce::var { return ticksPerQuarter; });
    addFunction ("getLastPlayedNotePosition", [] (ApiClass* o) -> juce::var { return asPlayer (o)->getLastPlayedNotePosition(); });
    addFunction ("setAutomationHandlerConsumesControllerEvents", [] (ApiClass* o, V shouldConsume) -> juce::var
    {
        if (auto* mp = asPlayer (o)->getPlayer())
            mp->setAutomationHandlerConsumesControllerEvents ((bool) shouldConsume);

        return juce::var::undefined();
    });
    addFunction ("setSequenceCallback", [] (ApiClass* o, V f) -> juce::var
    {
        asPlayer (o)->setSequenceCallback (f);
        return juce::var::undefined();
    });
    addFunction ("asMidiProcessor", [] (ApiClass* o) -> juce::var
    {
        auto* mp = asPlayer (o)->getPlayer();
        // Each call wraps the player in a new object, so two results are different objects for the
        // same player. Without a player the result is undefined.
        return mp != nullptr ? juce::var (new ScriptingMidiProcessor (asPlayer (o)->getScriptProcessor(), mp)) : juce::var();
    });
    addFunction ("setGlobalPlaybackRatio", [] (ApiClass* o, V ratio) -> juce::var
    {
        // Every player follows the ratio: one that is no number would stop them all.
        if (auto* sp = asPlayer (o)->getScriptProcessor(); sp != nullptr && isFiniteNumber (ratio))
            ControllerServices::setGlobalPlaybackRatio (*sp->getOwnerProcessor().getMainController(), checkedDouble (ratio, 1.0));

        return juce::var::undefined();
    });
    addFunction ("setPlaybackCallback", [] (ApiClass* o, V f, V synchronous) -> juce::var
    {
        asPlayer (o)->setPlaybackCallback (f, (bool) synchronous);
        return juce::var::undefined();
    });
    addFunction ("setUseGlobalUndoManager", [] (ApiClass* o, V shouldUseGlobal) -> juce::var
    {
        if (auto* mp = asPlayer (o)->getPlayer())
            mp->setUseGlobalUndoManager ((bool) shouldUseGlobal);

        return juce::var::undefined();
    });
}

// Takes this object out of the player's listeners first, so no sequence change arrives while the
// rest is torn down.
ScriptedMidiPlayer::~ScriptedMidiPlayer()
{
    if (auto* mp = player.get())
        mp->removeSequenceListener (this);

    MidiPlayer::SequenceListener::masterReference.clear();
    connectedPanel = nullptr;
    sequenceCallback.clear();
    // Destroys the updater while the other members still exist, because its destructor asks this
    // object for the player to unregister from.
    playbackUpdater = nullptr;
    stopTimer();
}

juce::Identifier ScriptedMidiPlayer::getObjectName() const
{
    static const juce::Identifier name ("MidiPlayer");
    return name;
}

juce::String ScriptedMidiPlayer::getDebugValue() const
{
    if (currentSequence() == nullptr)
        return {};

    // An infinite position turns into NaN in fmod, so the value is tested before it is formatted
    // with two decimals.
    const auto position = getPlaybackPosition();
    return std::isfinite (position) ? juce::String (position, 2) : numberText::toText (position);
}

// Returns a counted pointer, so the sequence stays alive while a caller works on it even if the
// player moves on to another. A non-null result also means the player was there, which is why
// callers go on to use player without a further test.
TaivMidiSequence::Ptr ScriptedMidiPlayer::currentSequence() const
{
    auto* mp = player.get();
    return mp != nullptr ? mp->getCurrentSequence() : nullptr;
}

double ScriptedMidiPlayer::getPlaybackPosition() const
{
    if (currentSequence() == nullptr)
        return 0.0;

    const auto p = player->getPlaybackPosition();
    // Folds the position into one pass of the loop: 2.25 becomes 0.25, and exactly 1.0 becomes
    // 0.0. NaN is answered as 0.0.
    return std::isnan (p) ? 0.0 : std::fmod (p, 1.0);
}

// Scales the sequence's note rectangles by the width and height of the target; its x and y aren't
// added. With a target of [0, 0, 400, 100], a note at {0.25, 0.5, 0.1, 0.05} becomes [100, 50, 40,
// 5].
juce::var ScriptedMidiPlayer::getNoteRectangleList (const juce::var& targetBounds) const
{
    auto s = currentSequence();

    if (s == nullptr)
        return {};

    const auto bounds = ApiHelpers::rectangleFromArray (targetBounds);
    const auto list = s->getRectangleList();
    juce::Array<juce::var> result;

    for (auto r : list)
    {
        // A target without a positive width and height leaves the rectangles unscaled instead of
        // flattening them to nothing.
        if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
            r = { r.getX() * bounds.getWidth(), r.getY() * bounds.getHeight(), r.getWidth() * bounds.getWidth(), r.getHeight() * bounds.getHeight() };

        result.add (juce::Array<juce::var> { (double) r.getX(), (double) r.getY(), (double) r.getWidth(), (double) r.getHeight() });
    }

    return result;
}

juce::var ScriptedMidiPlayer::getEventList() const
{
    juce::Array<juce::var> result;
    auto s = currentSequence();

    if (s == nullptr)
        return result;

    // The unit is set on the sequence itself, and the Default format asked for below then refers
    // to it. It stays set after this call, so flushMessageList sets it again for itself.
    s->setDefaultTimestampFormat (useTicks ? TaivMidiSequence::Ticks : TaivMidiSequence::Samples);

    auto* mc = player->getMainController();
    // Sample times depend on the tempo, so a missing controller or a tempo of zero or less is
    // replaced by 120.
    const auto bpm = mc != nullptr && mc->getBpm() > 0.0 ? mc->getBpm() : 120.0;

    for (const auto& e : s->getEventList (TaivMidiSequence::Default, player->getSampleRate(), bpm))
    {
        auto* h = new ScriptingMessageHolder (getScriptProcessor());
        h->setMessage (e);
        result.add (juce::var (h));
    }

    return result;
}

// Counterpart of getEventList: reads the events back out of the message objects and hands them to
// the player as one edit. Entries that aren't message objects are skipped, and a value that is no
// array changes nothing. An empty array is still passed on, as an edit without events.
void ScriptedMidiPlayer::flushMessageList (const juce::var& messageList)
{
    auto s = currentSequence();

    if (s == nullptr || ! messageList.isArray())
        return;

    juce::Array<TaivEvent> events;

    for (const auto& item : *messageList.getArray())
        if (auto* h = dynamic_cast<ScriptingMessageHolder*> (item.getObject()))
            events.add (h->getMessageCopy());

    // Has to come before flushEdit, which is told to use the Default format and so depends on the
    // unit chosen here.
    s->setDefaultTimestampFormat (useTicks ? TaivMidiSequence::Ticks : TaivMidiSequence::Samples);
    player->flushEdit (events, TaivMidiSequence::Default);
}

// Clears, loads and selects in that order, so the old sequences are gone before the new one is
// counted. The clearing happens whether or not a file follows, which makes an empty name with
// clearExistingSequences a plain "remove everything".
bool ScriptedMidiPlayer::setFile (const juce::var& fileName, bool clearExistingSequences, bool selectNewSequence)
{
    auto* mp = player.get();

    if (mp == nullptr)
        return false;

    if (clearExistingSequences)
        mp->clearSequences (false);

    const auto name = fileNameOf (fileName);

    if (name.isEmpty())
    {
        // Nothing new is loaded here, so the script callback is called by hand for the sequence
        // that is already current.
        if (selectNewSequence)
            if (auto s = mp->getCurrentSequence())
                sequenceLoaded (s);

        return true;
    }

    const PoolHelpers::Reference ref (mp->getMainController(), name, FileHandlerBase::MidiFiles);
    mp->loadMidiFile (ref);

    // Writes the number of sequences after loading, not the number minus one, to the attribute
    // setSequence uses. With two sequences present and one more loaded, 3 is written.
    if (selectNewSequence)
        setPlayerAttribute (mp, 1, (float) mp->getNumSequences());

    // The answer comes from the reference, not from the load: an absolute path counts if the file
    // is on disk, others if the reference is valid.
    if (ref.isAbsoluteFile())
        return ref.getFile().existsAsFile();

    return ref.isValid();
}

void ScriptedMidiPlayer::create (int nominator, int denominator, int barLength)
{
    auto* mp = player.get();

    if (mp == nullptr)
        return;

    TaivMidiSequence::Ptr s (new TaivMidiSequence());
    TaivMidiSequence::TimeSignature sig;
    sig.nominator = (double) nominator;
    sig.denominator = (double) denominator;
    sig.numBars = (double) barLength;
    sig.normalisedLoopRange = { 0.0, 1.0 };
    s->setTimeSignature (sig);
    // Bars times quarters per bar: two bars of 6/8 give 2 / 8 * 4 * 6 = 6 quarters. A denominator
    // of 0, also the fallback for an unusable argument, gives length 0 instead of a division by
    // zero.
    s->setLengthInQuarters (denominator != 0 ? (double) barLength / (double) denominator * 4.0 * (double) nominator : 0.0);
    mp->addSequence (s, true);
}

juce::var ScriptedMidiPlayer::getTimeSignature() const
{
    auto s = currentSequence();

    if (s == nullptr)
        return {};

    const auto sig = s->getTimeSignature();
    auto* o = new juce::DynamicObject();
    o->setProperty ("Nominator", sig.nominator);
    o->setProperty ("Denominator", sig.denominator);
    o->setProperty ("NumBars", sig.numBars);
    o->setProperty ("LoopStart", sig.normalisedLoopRange.getStart());
    o->setProperty ("LoopEnd", sig.normalisedLoopRange.getEnd());
    return juce::var (o);
}

// Reads the keys getTimeSignature writes, so a script can fetch the object, change one entry and
// pass it back. Signature and length are set together, as the length follows from the signature.
bool ScriptedMidiPlayer::setTimeSignature (const juce::var& signature)
{
    auto s = currentSequence();

    if (s == nullptr)
        return false;

    const auto read = [&signature] (const char* name, double fallback)
    {
        const auto v = signature.getProperty (name, fallback);
        return checkedDouble (v, fallback);
    };

    TaivMidiSequence::TimeSignature sig;
    sig.nominator = read ("Nominator", 0.0);
    sig.denominator = read ("Denominator", 0.0);
    sig.numBars = read ("NumBars", 0.0);

    // Missing keys read as 0 and so end here, as does a value that is no object at all. Returning
    // before the sequence is touched leaves the old signature whole, and the division below can't
    // meet a zero.
    if (sig.nominator <= 0.0 || sig.denominator <= 0.0 || sig.numBars <= 0.0)
        return false;

    const auto start = read ("LoopStart", 0.0);
    auto end = read ("LoopEnd", 1.0);

    // An end before the start collapses to an empty loop at the start: 0.6 and 0.2 become 0.6 and
    // 0.6.
    if (end <= start)
        end = start;

    sig.normalisedLoopRange = { start, end };
    s->setTimeSignature (sig);
    s->setLengthInQuarters (sig.numBars / sig.denominator * 4.0 * sig.nominator);
    return true;
}

void ScriptedMidiPlayer::setSyncToMasterClock (bool shouldSync)
{
    auto* mp = player.get();

    if (mp == nullptr)
        return;

    auto* mc = mp->getMainController();

    // With the clock inactive a request to follow it is dropped and playback goes on untouched.
    // Letting go of the clock is possible in any mode.
    if (shouldSync && mc->getAudioRoad().masterClock.syncMode == MasterClock::SyncModes::Inactive)
        return;

    // Registers or unregisters only when the state really changes, so the beat listener entry
    // stays in step with the player's flag.
    if (mp->isSyncedToMasterClock() != shouldSync)
    {
        mp->setSyncToMasterClock (shouldSync);

        if (shouldSync)
            mc->registerBeatListener (mp);
        else
            mc->unregisterBeatListener (mp);
    }

    // Reached even if the sync state was already as asked. It calls the player directly, since the
    // script's own stop function does nothing while synced.
    mp->stop (0);
}

void ScriptedMidiPlayer::setRepaintOnPositionChange (bool shouldRepaint)
{
    // Repeating the current setting returns here, so the running timer isn't restarted.
    if (shouldRepaint == repaintOnChange)
        return;

    repaintOnChange = shouldRepaint;

    if (shouldRepaint)
        startTimer (repaintIntervalMs);
    else
        stopTimer();
}

// A value that is no panel leaves the earlier connection in place; it doesn't disconnect.
void ScriptedMidiPlayer::connectToPanel (const juce::var& panel)
{
    if (auto* p = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (panel.getObject()))
        connectedPanel = p;
}

// Replaces the callback and calls it straight away with this player, so the script can set itself
// up from the present state without waiting for the next change. A value that can't be called
// keeps the old callback, unlike in setPlaybackCallback.
void ScriptedMidiPlayer::setSequenceCallback (const juce::var& f)
{
    if (! isFunction (getScriptProcessor(), f, 1))
        return;

    sequenceCallback = WeakCallbackHolder (getScriptProcessor(), f, 1);
    sequenceCallback.keepFunctionAlive();

    if (sequenceCallback.isCallable())
    {
        juce::var arg (this);
        sequenceCallback.call (&arg, 1);
    }
}

void ScriptedMidiPlayer::setPlaybackCallback (const juce::var& f, bool synchronous)
{
    // The old updater goes first and unregisters itself, so two are never registered at once.
    // Passing something that is no function therefore switches the callback off.
    playbackUpdater = nullptr;

    if (isFunction (getScriptProcessor(), f, 2))
        playbackUpdater = std::make_unique<PlaybackUpdater> (*this, f, synchronous);
}

// Answers -1 while stopped, which sets "not playing" apart from a note at the very start, position
// 0.
juce::var ScriptedMidiPlayer::getLastPlayedNotePosition() const
{
    auto* mp = player.get();

    if (mp == nullptr)
        return 0;

    if (mp->getPlayState() == MidiPlayer::PlayState::Stop)
        return -1;

    auto s = currentSequence();

    if (s == nullptr)
        return 0;

    const auto track = s->getTrackCopy();
    const auto index = s->getLastPlayedIndex();
    const auto quarters = s->getLengthInQuarters();

    // The index may not point into the track, and a length of zero would make the division below
    // meaningless; both cases give 0.
    if (! juce::isPositiveAndBelow (index, track.getNumEvents()) || quarters <= 0.0)
        return 0.0;

    // Ticks over the total ticks of the sequence: an event at 1920 in a sequence of 4 quarters
    // gives 1920 / (4 * 960) = 0.5.
    return track.getEventPointer (index)->message.getTimeStamp() / (quarters * (double) ticksPerQuarter);
}

// The sequence itself isn't used: the script gets this player and asks it for what it needs. That
// is why sequencesCleared can pass null.
void ScriptedMidiPlayer::sequenceLoaded (TaivMidiSequence::Ptr)
{
    if (sequenceCallback.isCallable())
    {
        juce::var arg (this);
        sequenceCallback.call (&arg, 1);
    }
}

void ScriptedMidiPlayer::sequencesCleared()
{
    sequenceLoaded (nullptr);
    repaintPanel();
}

void ScriptedMidiPlayer::timerCallback()
{
    if (! repaintOnChange)
        return;

    const auto position = getPlaybackPosition();

    // An exact comparison is enough, because a resting player reports the same value again and
    // then no repaint is due.
    if (position == lastPlaybackPosition)
        return;

    lastPlaybackPosition = position;
    repaintPanel();
}

void ScriptedMidiPlayer::repaintPanel()
{
    // The connection is kept as a weak reference to the component base class, so the cast covers
    // both a panel that has gone and the need for the panel type.
    if (auto* p = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (connectedPanel.get()))
        p->repaintFromAnyThread();
}

} // namespace taiv::ScriptingObjects
