/*
 * Records overdubbed events into the current track and loads, resets and saves tracks as MIDI
 * files. capture stores events as ticks in two fixed stacks under read access to overdubLock;
 * mergeRecordedEvents drains them under write access and passes the enlarged event list to
 * flushEdit. A note without a note-off stays in its stack for a later merge, unless the loop end
 * closes it. Loading and resetting read through a pool, while saving rewrites the file on disk and
 * then reloads the pooled copy.
 */
#include "modules/MidiPlayer.h"

#include "core/MainControllerBase.h"
#include "core/platform/Platform.h"
#include "pools/FileHandlerBase.h"
#include "pools/Expansion.h"
#include "pools/ExpansionHandler.h"
#include "pools/PoolCollection.h"
#include "pools/SharedPool.h"

#include <cmath>

namespace taiv
{

namespace
{
// The merge copies the stacks in a few microseconds; a capture that meets it
// tries again a bounded number of times rather than losing the event.
constexpr int maxCaptureAttempts = 256;

// Runs f at most once and returns whether it ran. The attempts are bounded because the audio
// thread may not wait.
template <typename Function>
bool withOverdubReadAccess (ReadWriteSpinLock& lock, Function&& f) noexcept
{
    for (int attempt = 0; attempt < maxCaptureAttempts; ++attempt)
    {
        const ReadWriteSpinLock::ScopedTryReadLock sl (lock);

        if (sl.ok())
        {
            f();
            return true;
        }

        ReadWriteSpinLock::pause();
    }

    return false;
}

MidiFilePool* findMidiPool (MainControllerBase* mc, const juce::String& referenceText)
{
    if (auto* eh = ExpansionHandler::getForController (mc))
        if (auto* e = eh->findExpansionForReference (referenceText))
            if (auto* c = e->getPoolCollection())
                return c->getMidiFilePool();

    if (auto* c = mc->getProjectFileHandler().getPoolCollection())
        return c->getMidiFilePool();

    return nullptr;
}

// Returns the exponent that a MIDI time signature stores for its denominator: 8 gives 3, and 6 is
// rounded up to 3 as well. The exponent stops at 8, and NaN gives 0 because the comparison fails.
int powerOfTwoAtLeast (double denominator) noexcept
{
    int p = 0;

    while (p < 8 && std::pow (2.0, p) < denominator)
        ++p;

    return p;
}

juce::MidiMessage timeSignatureEvent (const TaivMidiSequence::TimeSignature& s)
{
    const auto nominator = std::isfinite (s.nominator) ? juce::jlimit (1, 255, (int) juce::jlimit (1.0, 255.0, s.nominator)) : 4;
    const juce::uint8 bytes[] = { 0xFF, 0x58, 0x04, (juce::uint8) nominator,
                                  (juce::uint8) powerOfTwoAtLeast (s.denominator), 0x01, 0x60 };
    return juce::MidiMessage (bytes, (int) sizeof (bytes), 0.0);
}

juce::MidiMessageSequence fillerTrack (const TaivMidiSequence::TimeSignature& s, double length)
{
    juce::MidiMessageSequence filler;
    filler.addEvent (juce::MidiMessage::pitchWheel (1, 0x2000), 0.0);
    filler.addEvent (timeSignatureEvent (s), 0.0);
    filler.addEvent (juce::MidiMessage::endOfTrack(), length);
    return filler;
}

// Tracks keep their timing when the file counted in another division.
juce::MidiMessageSequence rescaledTo960 (const juce::MidiMessageSequence& track, short division)
{
    juce::MidiMessageSequence copy (track);

    // A negative division, which JUCE reports for SMPTE time, is left unscaled. One positive
    // factor keeps the order and the note pairs valid, so no new sort is needed; with 960 ticks
    // per quarter, a 480 division doubles each time stamp.
    if (division > 0 && division != TaivMidiSequence::ticksPerQuarter)
    {
        const auto factor = midiPlayerTicksPerQuarter / (double) division;

        for (auto* h : copy)
            h->message.setTimeStamp (h->message.getTimeStamp() * factor);
    }

    return copy;
}

// The temporary file lies next to the target and replaces it only after a complete write. On an
// early return its destructor deletes it.
bool writeAtomically (const juce::MidiFile& file, const juce::File& target)
{
    juce::TemporaryFile temp (target);

    {
        juce::FileOutputStream out (temp.getFile(), 16384);

        if (! out.openedOk() || ! file.writeTo (out))
            return false;

        // Flushing first makes an error in the last buffered bytes show up in the status. The
        // scope then closes the stream before the file is moved, which Windows requires.
        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temp.overwriteTargetFileWithTemporary();
}
} // namespace

//==============================================================================
void MidiPlayer::capture (const TaivEvent& e, TaivMidiSequence& s) noexcept
{
    double lengthInQuarters = 0.0;

    {
        // An edit that holds the sequence makes the event drop at once, with no retry. This lock
        // is released before overdubLock is taken, so the two are never held together here.
        const ReadWriteSpinLock::ScopedTryReadLock sl (s.getLock());

        if (! sl.ok())
            return;

        lengthInQuarters = s.getLengthInQuartersUnlocked();
    }

    const auto samplesPerQuarter = (double) getSamplesPerQuarter();
    // Only the fraction of the position counts, so 2.25 in a four-quarter sequence is one quarter
    // after its start. NaN counts as the start.
    const auto posTicks = lengthInQuarters * [this]
    {
        const auto p = blockStartPosition.load();
        return std::isnan (p) ? 0.0 : p - std::floor (p);
    }() * midiPlayerTicksPerQuarter;

    // Adds the offset inside the block: at 24000 samples per quarter, timestamp 12000 adds half a
    // quarter's ticks.
    const auto tick = posTicks + (double) e.getTimestamp() * midiPlayerTicksPerQuarter / samplesPerQuarter;

    auto copy = e;
    copy.setChannel (currentTrackIndex.load() + 1);
    copy.setTimestamp ((juce::int64) juce::jlimit (0.0, (double) TaivEvent::maxTimestamp, tick));

    // Read access keeps out the merge and the clear but not a second capture, so captures must not
    // overlap. The returns inside leave only the lambda.
    withOverdubReadAccess (overdubLock, [&]
    {
        if (copy.isNoteOff())
        {
            for (int i = 0; i < numNotePairs.load(); ++i)
            {
                auto& pair = notePairs[(size_t) i];

                // Matching by event id rather than pitch lets two held notes of the same key each
                // find their own note-off. A note-off without an open pair is dropped.
                if (pair.on.getEventId() == copy.getEventId() && pair.off.isEmpty())
                {
                    pair.off = copy;
                    return;
                }
            }

            return;
        }

        if (copy.isNoteOn())
        {
            const auto n = numNotePairs.load();

            for (int i = 0; i < n; ++i)
                if (notePairs[(size_t) i].on == copy && notePairs[(size_t) i].off.isEmpty())
                    return;

            // A full stack drops the note. The pair is written before the count rises, so each
            // index below the count holds a complete entry.
            if (n < overdubStackSize)
            {
                notePairs[(size_t) n] = { copy, TaivEvent() };
                numNotePairs.store (n + 1);
            }

            return;
        }

        const auto n = numSingleEvents.load();

        if (n < overdubStackSize)
        {
            singleEvents[(size_t) n] = copy;
            numSingleEvents.store (n + 1);
        }
    });
}

void MidiPlayer::mergeRecordedEvents()
{
    if (! overdubDirty.load())
        return;

    if (numNotePairs.load() > 0 || numSingleEvents.load() > 0)
    {
        auto seq = getCurrentSequence();

        // Nothing to merge into: what was captured for it goes.
        if (seq == nullptr)
        {
            clearRecordedEvents();
            return;
        }

        auto list = seq->getEventList (TaivMidiSequence::Ticks, getSampleRate(), validTempoForEdits());
        const auto sizeBefore = list.size();

        {
            const ReadWriteSpinLock::ScopedWriteLock sl (overdubLock);

            for (int i = 0; i < numSingleEvents.load(); ++i)
                list.add (singleEvents[(size_t) i]);

            numSingleEvents.store (0);

            const auto closeAt = lastTimestamp.load();

            if (closeAt != -1.0)
            {
                for (int i = 0; i < numNotePairs.load(); ++i)
                {
                    auto& pair = notePairs[(size_t) i];

                    if (! pair.off.isEmpty())
                        continue;

                    // With a loop end at tick 3840, a note from 3600 has lasted 240 ticks and gets
                    // a note-off at 3840. A note from 3700 has lasted only 140, so it moves to
                    // tick 0 and stays open for a later note-off.
                    if (closeAt - pair.on.getTimestamp() >= minimumClosedNoteLength)
                    {
                        pair.off = pair.on;
                        pair.off.setType (TaivEvent::Type::NoteOff);
                        pair.off.setVelocity (0);
                        pair.off.setTimestamp ((juce::int64) juce::jlimit (0.0, (double) TaivEvent::maxTimestamp, closeAt));
                    }
                    else
                    {
                        pair.on.setTimestamp (0);
                    }
                }
            }

            for (int i = 0; i < numNotePairs.load();)
            {
                auto& pair = notePairs[(size_t) i];

                if (pair.off.isEmpty())
                {
                    ++i;
                    continue;
                }

                list.add (pair.on);
                list.add (pair.off);

                // The last pair fills the gap and i stays, so the moved pair is examined next:
                // with A, B, C and A finished, C takes slot 0 and the count falls to 2.
                const auto last = numNotePairs.load() - 1;
                pair = notePairs[(size_t) last];
                notePairs[(size_t) last] = {};
                numNotePairs.store (last);
            }
        }

        // With only open notes waiting, nothing was added and no empty edit is made. flushEdit
        // runs after the lock is released, so captures are held up only while the stacks are
        // drained.
        if (list.size() > sizeBefore)
            flushEdit (list, TaivMidiSequence::Ticks);
    }

    lastTimestamp.store (-1.0);
    overdubDirty.store (false);
}

void MidiPlayer::clearRecordedEvents()
{
    const ReadWriteSpinLock::ScopedWriteLock sl (overdubLock);

    // The pairs are emptied before the count is reset, because the loop runs up to that count.
    for (int i = 0; i < numNotePairs.load(); ++i)
        notePairs[(size_t) i] = {};

    numNotePairs.store (0);
    numSingleEvents.store (0);
    lastTimestamp.store (-1.0);
    overdubDirty.store (false);
}

double MidiPlayer::validTempoForEdits() const noexcept
{
    const auto bpm = getMainController()->getBpm();
    return bpm > 0.0 ? bpm : 120.0;
}

//==============================================================================
bool MidiPlayer::loadMidiFile (const PoolHelpers::Reference& reference)
{
    auto* pool = findMidiPool (getMainController(), reference.getReferenceString());

    if (pool == nullptr)
        return false;

    auto handle = pool->loadFromReference (reference, PoolHelpers::ReuseOrLoadStrong);

    if (! handle || handle.getData() == nullptr)
        return false;

    TaivMidiSequence::Ptr s = new TaivMidiSequence();
    s->loadFrom ((*handle.getData())->data);
    // resetCurrentSequence looks the file up by the current sequence index, so this list has to
    // stay in step with the sequences.
    fileReferences.add (reference);
    addSequence (s, true);
    return true;
}

void MidiPlayer::resetCurrentSequence()
{
    if (getCurrentSequence() == nullptr)
        return;

    const auto reference = fileReferences[currentSequenceIndex.load()];
    auto* pool = findMidiPool (getMainController(), reference.getReferenceString());

    if (pool == nullptr || ! reference.isValid())
        return;

    auto handle = pool->loadFromReference (reference, PoolHelpers::ReuseOrLoadStrong);

    if (! handle || handle.getData() == nullptr)
        return;

    TaivMidiSequence temp;
    temp.loadFrom ((*handle.getData())->data);
    flushEdit (temp.getEventList (TaivMidiSequence::Default, getSampleRate(), validTempoForEdits()), TaivMidiSequence::Default);
}

bool MidiPlayer::saveAsMidiFile (const juce::String& referenceText, int trackIndex)
{
    auto seq = getCurrentSequence();

    if (seq == nullptr || trackIndex < 0)
        return false;

    const auto sourceIndex = currentTrackIndex.load() >= 0 ? currentTrackIndex.load() : seq->getCurrentTrackIndex();

    if (sourceIndex >= seq->getNumTracks())
        return false;

    const auto signature = seq->getTimeSignature();
    const auto length = seq->getLength();

    auto prepared = seq->getTrackCopy (sourceIndex);
    prepared.addEvent (timeSignatureEvent (signature), 0.0);
    prepared.addEvent (juce::MidiMessage::endOfTrack(), length);
    prepared.sort();
    prepared.updateMatchedPairs();

    const PoolHelpers::Reference ref (getMainController(), referenceText, FileHandlerBase::MidiFiles);
    const auto target = ref.getFile();

    if (! ref.isValid() || target == juce::File())
        return false;

    auto* pool = findMidiPool (getMainController(), referenceText);

    juce::MidiFile newFile;
    newFile.setTicksPerQuarterNote (TaivMidiSequence::ticksPerQuarter);

    if (target.existsAsFile())
    {
        // What is on disk is what gets rewritten (the pooled copy may be older);
        // a file that does not read as MIDI is left alone.
        juce::MidiFile existing;
        juce::MemoryBlock bytes;

        if (platform::readRegularFile (target, platform::maxMidiFileBytes, bytes).failed())
            return false;

        juce::MemoryInputStream in (bytes, false);

        if (! existing.readFrom (in))
            return false;

        const auto division = existing.getTimeFormat();

        // Track trackIndex is replaced and the others keep their place. With two tracks on disk
        // and trackIndex 4, tracks 0 and 1 are kept, 2 and 3 become fillers and the saved track is
        // 4.
        for (int i = 0; i < existing.getNumTracks(); ++i)
            newFile.addTrack (i == trackIndex ? prepared : rescaledTo960 (*existing.getTrack (i), division));

        for (int i = existing.getNumTracks(); i < trackIndex; ++i)
            newFile.addTrack (fillerTrack (signature, length));

        if (trackIndex >= existing.getNumTracks())
            newFile.addTrack (prepared);
    }
    else
    {
        for (int i = 0; i < trackIndex; ++i)
            newFile.addTrack (fillerTrack (signature, length));

        newFile.addTrack (prepared);

        if (! target.getParentDirectory().createDirectory().wasOk())
            return false;
    }

    if (! writeAtomically (newFile, target))
        return false;

    // The file is already written, so a failed reload does not change the result. Without the
    // reload, the pool could keep handing the old content to loadMidiFile and
    // resetCurrentSequence.
    if (pool != nullptr)
        pool->loadFromReference (ref, PoolHelpers::ReloadStrong);

    return true;
}

} // namespace taiv
