/*
 * Plays stored MIDI sequences into the event buffer of each audio block and hands incoming events
 * over for capture while recording. Transport calls mostly store atomics and raise pending flags,
 * which preprocessBuffer picks up at the start of a block once it holds both the list lock and the
 * sequence's own lock. The position is a fraction of the sequence length, -1 marks an idle player,
 * and a separate tick count is the source it is recomputed from. Block processing only tries its
 * locks, so an edit elsewhere costs it a skipped block and not a wait. Listener news is parked
 * under pendingLock and sent later by deliverPendingNotification.
 */
#include "modules/MidiPlayer.h"
#include "core/util/CheckedNumber.h"

#include "modules/ControllerServices.h"
#include "core/MainControllerBase.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "core/valuetree/NumericProperty.h"
#include "modules/MidiProcessorChain.h"

#include <cmath>

namespace taiv
{

namespace
{
// Maps a position into 0 up to but excluding 1: 1.25 gives 0.25, and -0.25 gives 0.75 because
// floor rounds down. Exactly 1.0 gives 0, the start again.
double fractionalPart (double v) noexcept
{
    if (std::isnan (v))
        return 0.0;

    return v - std::floor (v);
}

double validTempo (double bpm) noexcept
{
    // The comparison is also false for NaN, so NaN, zero and negative tempos all become 120.
    return bpm > 0.0 ? bpm : 120.0;
}
} // namespace

//==============================================================================
// Started once made: a player is often made off the message thread, whose next
// tick must not find the timer half built.
MidiPlayer::Updater::Updater (MidiPlayer& p)
    : SimpleTimer (p.getMainController()->getGlobalUIUpdater(), false), parent (p)
{
    start();
}

// Always ticking: stopping a pooled timer from the audio thread would post a
// message, so stop() only clears the active flag the merge looks at.
MidiPlayer::OverdubUpdater::OverdubUpdater (MidiPlayer& p)
    : SimpleTimer (p.getMainController()->getGlobalUIUpdater(), false), parent (p)
{
    start();
}

MidiPlayer::MidiPlayer (MainControllerBase* mc, const juce::String& id, ModulatorSynth* owner)
    : MidiProcessor (mc, id),
      eventIds (ControllerServices::getEventIdHandler (*mc)),
      globalPlaybackRatio (ControllerServices::getGlobalPlaybackRatioValue (*mc))
{
    setOwnerSynth (owner);

    // restoreFromValueTree looks up CurrentSequence, CurrentTrack, LoopEnabled and PlaybackSpeed
    // by these same spellings, so a rename here has to be carried over there.
    for (auto name : { "CurrentPosition", "CurrentSequence", "CurrentTrack", "LoopEnabled", "LoopStart", "LoopEnd", "PlaybackSpeed" })
        parameterNames.add (name);

    mc->registerTempoListener (this);
}

MidiPlayer::~MidiPlayer()
{
    // The constructor registered a plain this pointer, so the registration has to end before the
    // members go away.
    getMainController()->unregisterTempoListener (this);

    {
        const ReadWriteSpinLock::ScopedWriteLock sl (sequenceLock);
        sequences.clear();
    }

    masterReference.clear();
}

//==============================================================================
int MidiPlayer::getSamplesPerQuarter() const noexcept
{
    return TaivMidiSequence::getSamplesPerQuarter (getSampleRate(), validTempo (getMainController()->getBpm()));
}

void MidiPlayer::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    MidiProcessor::prepareToPlay (sampleRate, samplesPerBlock);
    // The tick ratio depends on the sample rate as well as the tempo, so a new rate needs the same
    // recalculation as a tempo change.
    tempoChanged (validTempo (getMainController()->getBpm()));
}

void MidiPlayer::tempoChanged (double bpm)
{
    const auto spq = TaivMidiSequence::getSamplesPerQuarter (getSampleRate(), validTempo (bpm));

    // Without a usable sample count per quarter the previous ratio stays, which also avoids a
    // division by zero. At 48000 Hz and 120 bpm a quarter lasts 24000 samples.
    if (spq > 0)
        ticksPerSample.store (midiPlayerTicksPerQuarter / spq);
}

void MidiPlayer::onTransportChange (bool isPlaying)
{
    // Only the stop is followed here. A synced start waits for the first grid event, so that it
    // falls on the grid.
    if (syncToMasterClock.load() && ! isPlaying)
        stop (0);
}

void MidiPlayer::onGridChange (int gridIndex, uint16_t timestamp, bool firstGridEventInPlayback)
{
    if (! syncToMasterClock.load() || ! firstGridEventInPlayback)
        return;

    // play() rewinds the tick count to zero, so the grid offset below has to be stored after it.
    play (timestamp);

    if (gridIndex != 0)
    {
        const auto gridQuarters = (double) getMainController()->getAudioRoad().masterClock.getGridLengthInQuarters();
        // Joins in as if playback had begun at grid zero: index 3 on a grid of 0.25 quarters
        // starts 0.75 quarters in. The update that follows folds this into the loop range.
        ticksSincePlaybackStart.store (gridQuarters * gridIndex * midiPlayerTicksPerQuarter);
        updatePositionInCurrentSequence();
    }
}

//==============================================================================
float MidiPlayer::getAttribute (int index) const
{
    switch (index)
    {
        case CurrentPosition:
        {
            const auto p = currentPosition.load();

            if (std::isnan (p) || playState.load() == PlayState::Stop)
                return 0.0f;

            // A block may leave the position beyond 1 until the next one wraps it, so 1.02 is
            // reported as 0.02.
            return (float) fractionalPart (p);
        }
        // Sequence and track are one-based to the outside. With no sequence selected the internal
        // index is -1, which reads as 0.
        case CurrentSequence: return (float) (currentSequenceIndex.load() + 1);
        case CurrentTrack:    return (float) (currentTrackIndex.load() + 1);
        case LoopEnabled:     return loopEnabled.load() ? 1.0f : 0.0f;
        case LoopStart:
            if (auto s = getCurrentSequence())
                return (float) s->getTimeSignature().normalisedLoopRange.getStart();
            return 0.0f;
        case LoopEnd:
            if (auto s = getCurrentSequence())
                return (float) s->getTimeSignature().normalisedLoopRange.getEnd();
            return 1.0f;
        case PlaybackSpeed:   return (float) playbackSpeed.load();
        default:              return 0.0f;
    }
}

void MidiPlayer::setInternalAttribute (int index, float v)
{
    // Values come from hosts, scripts and stored states: a NaN would stall
    // the position for good, and a huge float has no int.
    if (! std::isfinite (v))
        return;

    v = juce::jlimit (-1.0e6f, 1.0e6f, v);

    switch (index)
    {
        case CurrentPosition:
            if (auto s = getCurrentSequence())
            {
                const auto range = s->getTimeSignature().normalisedLoopRange;
                // A position outside the loop is moved to its nearer edge.
                const auto clamped = juce::jlimit (range.getStart(), range.getEnd(), (double) v);
                ticksSincePlaybackStart.store (clamped * s->getLengthInQuarters() * midiPlayerTicksPerQuarter);
                updatePositionInCurrentSequence();
            }
            break;
        case CurrentSequence:
        {
            // Converts from one-based to an index: 0 or less selects nothing, and a value past the
            // end selects the last sequence. With three sequences, 5 becomes 4 and then 2; with
            // none, the result is -1.
            auto newIndex = checkedInt (v, 0) - 1;
            newIndex = juce::jmax (-1, newIndex);

            if (newIndex >= numSequences.load())
                newIndex = numSequences.load() - 1;

            currentSequenceIndex.store (newIndex);
            updatePositionInCurrentSequence();
            break;
        }
        case CurrentTrack:
            // Both 0 and 1 select the first track. The index is stored even without a sequence,
            // since preprocessBuffer applies it to the current one in each block it plays.
            currentTrackIndex.store (juce::jmax (0, checkedInt (v, 0) - 1));

            if (auto s = getCurrentSequence())
                s->setCurrentTrackIndex (currentTrackIndex.load());
            break;
        case LoopEnabled:
            loopEnabled.store (v > 0.5f);
            break;
        case LoopStart:
            if (auto s = getCurrentSequence())
            {
                s->setLoopStart (v);
                // The position is derived from the loop range, so a moved loop edge needs it
                // computed again.
                updatePositionInCurrentSequence();
            }
            break;
        case LoopEnd:
            if (auto s = getCurrentSequence())
            {
                s->setLoopEnd (v);
                updatePositionInCurrentSequence();
            }
            break;
        case PlaybackSpeed:
            // The lower limit keeps the speed above zero, because preprocessBuffer divides event
            // offsets by it: a request for 0 becomes 0.01.
            if ((double) v != playbackSpeed.load())
                playbackSpeed.store (juce::jlimit (0.01, 16.0, (double) v));
            break;
        default:
            break;
    }
}

//==============================================================================
bool MidiPlayer::hasCurrentSequence() const noexcept
{
    // Uses the two atomics alone and needs no lock. The index -1 for "nothing selected" fails the
    // test, and so does every index while the list is empty.
    return juce::isPositiveAndBelow (currentSequenceIndex.load(), numSequences.load());
}

void MidiPlayer::notifyPlaybackListeners (int timestamp, PlayState s) noexcept
{
    // Playback callers must not wait for a listener being added or removed, so a change that falls
    // into such an edit is not reported.
    const ReadWriteSpinLock::ScopedTryReadLock sl (playbackListenerLock);

    if (! sl.ok())
        return;

    for (auto& l : playbackListeners)
        if (auto* listener = l.get())
            listener->playbackChanged (timestamp, s);
}

bool MidiPlayer::play (int timestamp)
{
    sendPooledChangeMessage();

    if (! hasCurrentSequence())
        return false;

    // Leaving record mode for playback changes the state only; the position runs on without a
    // rewind.
    if (playState.load() == PlayState::Record)
    {
        playState.store (PlayState::Play);
        notifyPlaybackListeners (timestamp, PlayState::Play);
        return true;
    }

    ticksSincePlaybackStart.store (0.0);
    currentPosition.store (0.0);
    blockStartPosition.store (0.0);
    // The played index belongs to the sequence and is changed under its lock, so this only leaves
    // a request for the next block.
    resetPlayedIndexPending.store (true);
    // Offset within the block at which playback begins; preprocessBuffer uses it once and then
    // sets it back to 0.
    timeStampForNextCommand.store (timestamp);
    playState.store (PlayState::Play);
    notifyPlaybackListeners (timestamp, PlayState::Play);
    return true;
}

bool MidiPlayer::stop (int timestamp)
{
    sendPooledChangeMessage();
    // Comes before the sequence check, so overdubbing ends even when nothing is selected.
    overdubActive.store (false);

    if (! hasCurrentSequence())
        return false;

    resetPlayedIndexPending.store (true);
    playState.store (PlayState::Stop);
    timeStampForNextCommand.store (timestamp);
    // The exact value -1.0 is the idle marker that preprocessBuffer compares against before it
    // emits anything.
    currentPosition.store (-1.0);
    notifyPlaybackListeners (timestamp, PlayState::Stop);
    return true;
}

bool MidiPlayer::record (int timestamp)
{
    if (syncToMasterClock.load())
        return false;

    sendPooledChangeMessage();
    overdubActive.store (true);

    // Only a stopped player rewinds. Recording started during playback goes on from the running
    // position.
    if (playState.load() == PlayState::Stop)
    {
        ticksSincePlaybackStart.store (0.0);
        currentPosition.store (0.0);
        blockStartPosition.store (0.0);
        resetPlayedIndexPending.store (true);
    }

    playState.store (PlayState::Record);
    notifyPlaybackListeners (timestamp, PlayState::Record);
    timeStampForNextCommand.store (timestamp);
    updatePositionInCurrentSequence();
    return false;
}

//==============================================================================
TaivMidiSequence* MidiPlayer::getCurrentSequenceUnlocked() const noexcept
{
    // The caller holds sequenceLock. An index outside the list, such as -1, yields null from the
    // JUCE array, so callers test the result.
    return sequences[currentSequenceIndex.load()].get();
}

TaivMidiSequence::Ptr MidiPlayer::getCurrentSequence() const
{
    // Waits for the lock, unlike the block processing. The counted reference returned keeps the
    // sequence alive after the lock is gone, even if clearSequences drops it meanwhile.
    const ReadWriteSpinLock::ScopedReadLock sl (sequenceLock);
    return getCurrentSequenceUnlocked();
}

bool MidiPlayer::getMetronomeInfo (MetronomeSource::PlaybackInfo& info) const noexcept
{
    PlaybackInfo p;
    const auto ok = getPlaybackInfo (p);

    info = {};
    // A failed query leaves p at its defaults, so the metronome sees a player that is not playing.
    info.playing = ok && p.state != PlayState::Stop;
    info.position = p.position;
    info.lengthInQuarters = p.lengthInQuarters;
    info.nominator = p.nominator;
    info.denominator = p.denominator;
    return ok;
}

bool MidiPlayer::getPlaybackInfo (PlaybackInfo& info) const noexcept
{
    info = {};
    // Gives up with a default info and false when the list or the sequence is being edited, so a
    // caller can poll this without waiting.
    const ReadWriteSpinLock::ScopedTryReadLock listLock (sequenceLock);

    if (! listLock.ok())
        return false;

    auto* s = getCurrentSequenceUnlocked();

    if (s == nullptr)
        return false;

    // The list lock comes first and the sequence lock second, as in
    // updatePositionInCurrentSequence and preprocessBuffer. Keep that order wherever both are
    // taken.
    const ReadWriteSpinLock::ScopedTryReadLock sl (s->getLock());

    if (! sl.ok())
        return false;

    const auto& sig = s->getTimeSignatureUnlocked();
    info.state = playState.load();
    info.position = currentPosition.load();
    info.lengthInQuarters = s->getLengthInQuartersUnlocked();
    info.nominator = sig.nominator;
    info.denominator = sig.denominator;
    info.loopRange = sig.normalisedLoopRange;
    return true;
}

TaivMidiSequence::Ptr MidiPlayer::getSequence (int index) const
{
    const ReadWriteSpinLock::ScopedReadLock sl (sequenceLock);
    return sequences[index];
}

void MidiPlayer::updatePositionInCurrentSequence()
{
    const ReadWriteSpinLock::ScopedTryReadLock sl (sequenceLock);

    if (! sl.ok())
    {
        // The request is not lost when a lock is busy: preprocessBuffer carries it out in the next
        // block that gets both locks.
        positionUpdatePending.store (true);
        return;
    }

    if (auto* s = getCurrentSequenceUnlocked())
    {
        const ReadWriteSpinLock::ScopedTryReadLock ssl (s->getLock());

        if (! ssl.ok())
        {
            positionUpdatePending.store (true);
            return;
        }

        updatePositionUnlocked (*s);
    }
}

// Recomputes the position from the tick count; the caller holds the list lock and the sequence
// lock. With 1000 ticks, a loop from 0.25 to 0.75 and 1200 ticks elapsed, the loop is 500 ticks,
// the remainder 200, and the position (200 + 250) / 1000 = 0.45.
void MidiPlayer::updatePositionUnlocked (TaivMidiSequence& s) noexcept
{
    double position = 0.0;
    const auto len = s.getLengthUnlocked();

    if (playState.load() != PlayState::Stop)
    {
        const auto range = s.getTimeSignatureUnlocked().normalisedLoopRange;
        const auto loopTicks = range.getLength() * len;

        // An empty sequence or a loop of no length would mean a remainder by zero and a NaN
        // position; it stays at 0 instead.
        if (loopTicks > 0.0)
            position = (std::fmod (ticksSincePlaybackStart.load(), loopTicks) + range.getStart() * len) / len;
    }

    currentPosition.store (position);
    blockStartPosition.store (position);
    s.resetPlayedIndexToUnlocked (len * position);
}

void MidiPlayer::preprocessBuffer (TaivEventBuffer& buffer, int numSamples)
{
    // NaN compares false with everything, so neither the idle test nor the loop range test below
    // would catch it, and each advance would keep it NaN.
    if (std::isnan (currentPosition.load()))
    {
        currentPosition.store (-1.0);
        return;
    }

    if (currentSequenceIndex.load() < 0)
        return;

    // When a lock is busy the block stays silent and the position does not advance. Pending flags
    // and the start offset are consumed only further down, so they survive until a later block.
    const ReadWriteSpinLock::ScopedTryReadLock listLock (sequenceLock);

    if (! listLock.ok())
        return;

    auto* seq = getCurrentSequenceUnlocked();

    if (seq == nullptr)
        return;

    const ReadWriteSpinLock::ScopedTryReadLock sequenceReadLock (seq->getLock());

    if (! sequenceReadLock.ok())
        return;

    // Runs before the position update, which sets the played index itself and must have the last
    // word when both are pending.
    if (resetPlayedIndexPending.exchange (false))
        seq->setLastPlayedIndex (-1);

    if (positionUpdatePending.exchange (false))
        updatePositionUnlocked (*seq);

    if (currentPosition.load() == -1.0)
        return;

    const auto range = seq->getTimeSignatureUnlocked().normalisedLoopRange;
    const auto loopStart = range.getStart();
    const auto loopEnd = range.getEnd();
    const auto state = playState.load();

    if (currentPosition.load() > loopEnd && (! loopEnabled.load() || state == PlayState::Record) && numNotePairs.load() > 0)
    {
        lastTimestamp.store (seq->getLengthInQuartersUnlocked() * loopEnd * midiPlayerTicksPerQuarter - 1.0);
        overdubDirty.store (true);
    }

    // updatePositionUnlocked leaves 0 and not -1 on a stopped player, so a stopped state can get
    // past the idle test. This puts the marker back.
    if (state == PlayState::Stop)
    {
        seq->setLastPlayedIndex (-1);
        timeStampForNextCommand.store (0);
        currentPosition.store (-1.0);
        return;
    }

    seq->setCurrentTrackIndexUnlocked (currentTrackIndex.load());

    // The previous block may have run past the loop end. The tick count is never wrapped, so the
    // position inside the loop can be derived from it.
    if (currentPosition.load() < loopStart || currentPosition.load() > loopEnd)
        updatePositionUnlocked (*seq);

    const auto speed = playbackSpeed.load() * globalPlaybackRatio.load();
    const auto tickRate = speed * ticksPerSample.load();
    const auto len = seq->getLengthUnlocked();

    blockStartPosition.store (currentPosition.load());

    // An empty sequence has nothing to emit, and the advance at the end divides by this length.
    if (len == 0.0)
        return;

    const auto startOffset = timeStampForNextCommand.load();
    // Only the samples after the start offset count: a start at sample 128 of a 512 sample block
    // plays 384 samples' worth of ticks.
    const auto delta = tickRate * (numSamples - startOffset);
    const auto from = fractionalPart (currentPosition.load()) * len;
    auto to = from + delta;

    // Without looping, the window ends with the sequence and does not reach round to its first
    // events.
    if (! loopEnabled.load() && to >= len)
        to = len;

    to = juce::jmax (to, from);

    const auto samplesPerQuarter = (double) getSamplesPerQuarter();
    const auto loopLength = (loopEnd - loopStart) * len;
    const auto channel = currentTrackIndex.load() + 1;
    const bool bypassed = isBypassed();
    auto* chain = dynamic_cast<MidiProcessorChain*> (getParent());
    auto& ids = eventIds;

    // Remembers the first 16 events handed out in this block, in a fixed array so that nothing is
    // allocated here.
    std::array<const juce::MidiMessageSequence::MidiEventHolder*, 16> taken {};
    size_t numTaken = 0;

    while (auto* h = seq->getNextEventUnlocked (from, to))
    {
        // An event that comes round again means the window has gone once through the loop.
        // Stopping here keeps a very short loop from holding this block in the while loop.
        if (std::find (taken.begin(), taken.begin() + (std::ptrdiff_t) numTaken, h) != taken.begin() + (std::ptrdiff_t) numTaken)
            break;

        if (numTaken < taken.size())
            taken[numTaken++] = h;

        auto d = h->message.getTimeStamp() - from;

        // An event before the window start lies beyond the loop's wrap. With a loop from 0 to
        // 1000, a window starting at 950 and an event at 20, -930 + 1000 places it 70 ticks ahead.
        if (d < 0.0)
            d += loopLength;

        TaivEvent e (h->message);
        // Converts ticks to samples. Dividing by the speed brings events closer at faster
        // playback: 70 ticks ahead at speed 2 take as long as 35 at normal speed.
        e.setTimestamp (startOffset + TaivMidiSequence::clampTimestamp (d / speed * samplesPerQuarter / midiPlayerTicksPerQuarter));
        // processEvent passes over artificial events, so what the player emits is not recorded
        // again during an overdub.
        e.setArtificial();
        e.setChannel (channel);

        if (e.isNoteOn())
        {
            // A bypassed player drops its notes together with their note-offs, but still sends
            // pitch bend and controllers and keeps its position moving.
            if (bypassed)
                continue;

            // The note-on is registered before it is copied into the buffer and before the handler
            // is asked for the id of the matching note-off.
            ids.addArtificialNoteOn (e);
            buffer.addEvent (e);

            if (auto* offHolder = h->noteOffObject)
            {
                TaivEvent off (offHolder->message);
                off.setArtificial();
                off.setChannel (channel);
                off.setEventId (ids.getEventIdForNoteOff (off));

                auto dOff = offHolder->message.getTimeStamp() - from;

                if (dOff < 0.0)
                    dOff += len;

                const auto tsOff = TaivMidiSequence::clampTimestamp (dOff * samplesPerQuarter / midiPlayerTicksPerQuarter);
                off.setTimestamp (tsOff);

                // A note-off beyond this block waits in the parent chain's future buffer. Without
                // such a chain it goes into the current buffer, so that the note still gets its
                // end.
                if (tsOff < numSamples || chain == nullptr)
                    buffer.addEvent (off);
                else
                    chain->getFutureEventBuffer().addEvent (off);
            }
        }
        else if (e.isPitchBend())
        {
            buffer.addEvent (e);
        }
        else if (e.isController())
        {
            // A controller that has a MIDI-learn assignment is used up there and not forwarded.
            // With the flag off the handler is not asked at all, and the event goes on as ordinary
            // MIDI.
            if (automationHandlerConsumesControllerEvents.load()
                && getMainController()->getMidiControllerAutomationHandler().handleControllerMessage (e))
                continue;

            buffer.addEvent (e);
        }
    }

    // The start offset holds for one block only; later blocks play from their first sample.
    timeStampForNextCommand.store (0);
    currentPosition.store (currentPosition.load() + delta / len);
    ticksSincePlaybackStart.store (ticksSincePlaybackStart.load() + delta);

    if (state == PlayState::Record)
    {
        lastTimestamp.store (-1.0);
        overdubDirty.store (true);
    }
}

void MidiPlayer::processEvent (TaivEvent& e)
{
    if (isBypassed())
        return;

    // Under the master clock the transport decides when to stop, so all-notes-off is left without
    // effect there. The test precedes the artificial check, so generated all-notes-off events stop
    // the player too.
    if (e.isAllNotesOff() && ! syncToMasterClock.load())
        stop (e.getTimestamp());

    if (e.isArtificial() || e.isIgnored() || playState.load() != PlayState::Record)
        return;

    // If the list is being changed, the event is left out of the recording; waiting here would
    // hold up event processing.
    const ReadWriteSpinLock::ScopedTryReadLock listLock (sequenceLock);

    if (! listLock.ok())
        return;

    if (auto* s = getCurrentSequenceUnlocked())
        capture (e, *s);
}

//==============================================================================
void MidiPlayer::addSequence (TaivMidiSequence::Ptr sequence, bool select)
{
    {
        const ReadWriteSpinLock::ScopedWriteLock sl (sequenceLock);
        sequences.add (sequence);
        // The count and the selected index change under the same write lock as the list, so a
        // reader holding the lock sees them agree.
        numSequences.store (sequences.size());

        if (select)
            currentSequenceIndex.store (sequences.size() - 1);
    }

    if (select)
        sendChangeMessage();

    // getCurrentSequence takes the read lock itself, so this stands outside the write lock's
    // scope. It reports the selected sequence, which is the new one only if select was set.
    postSequenceNotification (getCurrentSequence());
}

void MidiPlayer::clearSequences (bool notifyListeners)
{
    // Declared outside the locked scope so that the old sequences are released after the lock,
    // which keeps the time short in which a block would have to be skipped.
    juce::ReferenceCountedArray<TaivMidiSequence> old;

    {
        const ReadWriteSpinLock::ScopedWriteLock sl (sequenceLock);
        old.swapWith (sequences);
        numSequences.store (0);
        currentSequenceIndex.store (-1);
    }

    // File references are matched to sequences by index, so both lists have to be emptied
    // together.
    fileReferences.clear();

    if (notifyListeners)
    {
        const ReadWriteSpinLock::ScopedReadLock sl (listenerLock);

        for (auto& l : sequenceListeners)
            if (auto* listener = l.get())
                listener->sequencesCleared();
    }
}

// Keeps only the latest news: a second post before delivery replaces the first. Null is a valid
// entry that means "no sequence", hence the separate flag.
void MidiPlayer::postSequenceNotification (TaivMidiSequence::Ptr s)
{
    const juce::SpinLock::ScopedLockType sl (pendingLock);
    pendingSequence = s;
    notificationPending.store (true);
}

void MidiPlayer::deliverPendingNotification()
{
    if (! notificationPending.load())
        return;

    TaivMidiSequence::Ptr s;

    {
        const juce::SpinLock::ScopedLockType sl (pendingLock);
        s = pendingSequence;
    }

    // A listener edit in progress: try again on the next tick.
    const ReadWriteSpinLock::ScopedTryReadLock rl (listenerLock);

    if (! rl.ok())
        return;

    {
        const juce::SpinLock::ScopedLockType sl (pendingLock);

        // Clears the request only if it is still the one copied above. If B was posted after A was
        // copied, A goes out now and B stays pending for the next tick.
        if (pendingSequence == s)
        {
            pendingSequence = nullptr;
            notificationPending.store (false);
        }
    }

    // The read lock is held throughout the callbacks, so another thread adding or removing a
    // listener waits until they have finished.
    for (auto& l : sequenceListeners)
    {
        if (auto* listener = l.get())
        {
            if (s != nullptr)
                listener->sequenceLoaded (s);
            else
                listener->sequencesCleared();
        }
    }
}

void MidiPlayer::addSequenceListener (SequenceListener* l)
{
    const ReadWriteSpinLock::ScopedWriteLock sl (listenerLock);
    sequenceListeners.addIfNotAlreadyThere (l);
}

void MidiPlayer::removeSequenceListener (SequenceListener* l)
{
    const ReadWriteSpinLock::ScopedWriteLock sl (listenerLock);
    sequenceListeners.removeAllInstancesOf (l);
}

void MidiPlayer::addPlaybackListener (PlaybackListener* l)
{
    // While this lock is held, notifyPlaybackListeners skips its callbacks. A listener added twice
    // is still called once.
    const ReadWriteSpinLock::ScopedWriteLock sl (playbackListenerLock);
    playbackListeners.addIfNotAlreadyThere (l);
}

void MidiPlayer::removePlaybackListener (PlaybackListener* l)
{
    const ReadWriteSpinLock::ScopedWriteLock sl (playbackListenerLock);
    playbackListeners.removeAllInstancesOf (l);
}

void MidiPlayer::setUseGlobalUndoManager (bool shouldUse)
{
    // With no undo manager, flushEdit applies edits directly and they cannot be undone.
    undoManager = shouldUse ? ControllerServices::getGlobalUndoManager (*getMainController()) : nullptr;
}

TaivMidiSequence::Ptr MidiPlayer::getListOfCurrentlyRecordedEvents() const
{
    TaivMidiSequence::Ptr s = new TaivMidiSequence();
    s->createEmptyTrack();
    return s;
}

//==============================================================================
MidiPlayer::EditAction::EditAction (MidiPlayer& p, const juce::Array<TaivEvent>& events, double sr, double tempo, int format)
    : player (&p), newEvents (events), sampleRate (sr), bpm (tempo), timestampFormat (format)
{
    // Takes the old events in the same format, sample rate and tempo as the new ones, so that an
    // undo converts them back correctly even if the tempo has changed since.
    if (auto s = p.getCurrentSequence())
    {
        oldEvents = s->getEventList (format, sampleRate, bpm);
        signature = s->getTimeSignature();
        sequenceId = s->getId();
    }
}

bool MidiPlayer::EditAction::perform()
{
    return apply (newEvents);
}

bool MidiPlayer::EditAction::undo()
{
    return apply (oldEvents);
}

bool MidiPlayer::EditAction::apply (juce::Array<TaivEvent> events)
{
    // The undo history can outlive the player, so the action has to check that it still exists.
    auto* p = player.get();

    if (p == nullptr)
        return false;

    auto s = p->getCurrentSequence();

    // The events belong to one particular sequence. If another is selected by now, undo and redo
    // refuse instead of overwriting it.
    if (s == nullptr || s->getId() != sequenceId)
        return false;

    s->loadFromEventList (events, timestampFormat, bpm, sampleRate);
    // The signature saved with the action is put back after loading, and the length is then taken
    // from it. The position depends on that length, so it is updated last, before the listeners
    // are told.
    s->setTimeSignature (signature);
    s->setLengthFromTimeSignature();
    p->updatePositionInCurrentSequence();
    p->postSequenceNotification (s);
    return true;
}

void MidiPlayer::flushEdit (const juce::Array<TaivEvent>& events, int timestampFormat)
{
    auto action = std::make_unique<EditAction> (*this, events, getSampleRate(), validTempo (getMainController()->getBpm()), timestampFormat);

    // The JUCE undo manager takes ownership of the action and performs it at once, hence the
    // release. In the other branch the action is deleted when this method returns.
    if (undoManager != nullptr)
        undoManager->perform (action.release());
    else
        action->perform();
}

//==============================================================================
juce::ValueTree MidiPlayer::exportAsValueTree() const
{
    auto v = MidiProcessor::exportAsValueTree();

    // Stored in the one-based form of getAttribute, which restoreFromValueTree passes back through
    // setInternalAttribute.
    for (auto index : { CurrentSequence, CurrentTrack, LoopEnabled, PlaybackSpeed })
        v.setProperty (getAttributeId (index), (double) getAttribute (index), nullptr);

    juce::ValueTree files ("MidiFiles");

    {
        const ReadWriteSpinLock::ScopedReadLock sl (sequenceLock);

        for (int i = 0; i < sequences.size(); ++i)
        {
            auto child = sequences[i]->exportAsValueTree();
            child.setProperty ("FileName", fileReferences[i].getReferenceString(), nullptr);
            files.addChild (child, -1, nullptr);
        }
    }

    v.addChild (files, -1, nullptr);
    return v;
}

void MidiPlayer::restoreFromValueTree (const juce::ValueTree& v)
{
    MidiProcessor::restoreFromValueTree (v);
    clearSequences (false);

    for (auto child : v.getChildWithName ("MidiFiles"))
    {
        TaivMidiSequence::Ptr s = new TaivMidiSequence();

        // A damaged sequence stays empty; the rest of the state still loads.
        try
        {
            if (const auto r = s->restoreWithResult (child); r.failed())
            {
                DBG ("MidiPlayer " << getId() << ": " << r.getErrorMessage());
            }
        }
        catch (...)
        {
        }

        // Reached even when the sequence failed to load. The empty one keeps its place, so later
        // entries keep their index and the stored selection still points to the right sequence.
        fileReferences.add (PoolHelpers::Reference (getMainController(), child.getProperty ("FileName").toString(), FileHandlerBase::MidiFiles));
        addSequence (s, false);
    }

    // Has to follow the loop above, because the index is limited to the number of loaded
    // sequences; with an empty list any selection would end as none.
    setInternalAttribute (CurrentSequence, (float) readIntProperty (v, "CurrentSequence", 0, -1, 1000000));
    setInternalAttribute (CurrentTrack, (float) readIntProperty (v, "CurrentTrack", 0, 0, 1000000));
    // A state without these properties loads with looping off and the speed at 1.
    setInternalAttribute (LoopEnabled, checkedFloat (v.getProperty ("LoopEnabled", 0.0), 0.0f));
    setInternalAttribute (PlaybackSpeed, checkedFloat (v.getProperty ("PlaybackSpeed", 1.0), 1.0f));
}

} // namespace taiv
