/*
 * Stores tracks of MIDI messages timed in ticks, hands them to a player one event at a time, and
 * converts them to and from event lists, MIDI files and value trees. The loaders build and pair
 * new tracks first and take the write lock only to put them in place, so readers wait briefly.
 * Methods ending in Unlocked take no lock themselves and rely on the caller to hold it. The
 * playback position is a pair of atomics, the current track and the index of the last event
 * played, which may change under the read lock.
 */
#include "modules/TaivMidiSequence.h"

#include "codec/zstd/ZCompressor.h"
#include "core/platform/Platform.h"
#include "core/util/Base64.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace taiv
{

namespace
{
// A double copy of the resolution, so that divisions by it keep their fraction.
constexpr double ticks = (double) TaivMidiSequence::ticksPerQuarter;

// Events with the same timestamp stay in the order they were added, which a plain sort would not
// promise.
void sortStably (juce::Array<TaivEvent>& list)
{
    std::stable_sort (list.begin(), list.end(), [] (const TaivEvent& a, const TaivEvent& b)
                      { return a.getTimestamp() < b.getTimestamp(); });
}

/** A track of the messages sorted stably by time, as adding each in turn
    sorts them, at a cost in line with their number where they come in order. */
std::unique_ptr<juce::MidiMessageSequence> inTimeOrder (std::vector<juce::MidiMessage> messages)
{
    std::stable_sort (messages.begin(), messages.end(), [] (const juce::MidiMessage& a, const juce::MidiMessage& b)
                      { return a.getTimeStamp() < b.getTimeStamp(); });

    auto track = std::make_unique<juce::MidiMessageSequence>();

    for (auto& m : messages)
        track->addEvent (std::move (m));

    return track;
}
} // namespace

//==============================================================================
juce::ValueTree TaivMidiSequence::TimeSignature::exportAsValueTree() const
{
    juce::ValueTree v ("TimeSignature");
    v.setProperty ("NumBars", numBars, nullptr);
    v.setProperty ("Nominator", nominator, nullptr);
    v.setProperty ("Denominator", denominator, nullptr);
    v.setProperty ("LoopStart", normalisedLoopRange.getStart(), nullptr);
    v.setProperty ("LoopEnd", normalisedLoopRange.getEnd(), nullptr);
    return v;
}

void TaivMidiSequence::TimeSignature::restoreFromValueTree (const juce::ValueTree& v)
{
    numBars = v.getProperty ("NumBars", 0.0);
    nominator = v.getProperty ("Nominator", 4.0);
    denominator = v.getProperty ("Denominator", 4.0);
    // The order matters where the stored range is reversed: start 0.8 and end 0.5 first give 0.8
    // to 1.0, then the end pulls the start down to 0.5, leaving an empty loop.
    setLoopStart (v.getProperty ("LoopStart", 0.0));
    setLoopEnd (v.getProperty ("LoopEnd", 1.0));
}

// Moves the end along if the start passes it. Unlike TaivMidiSequence::setLoopStart, this neither
// limits the value to 0 to 1 nor keeps a smallest gap.
void TaivMidiSequence::TimeSignature::setLoopStart (double s)
{
    normalisedLoopRange = { s, juce::jmax (s, normalisedLoopRange.getEnd()) };
}

void TaivMidiSequence::TimeSignature::setLoopEnd (double e)
{
    normalisedLoopRange = { juce::jmin (e, normalisedLoopRange.getStart()), e };
}

// Two bars of 6/8 give 2 / 8 * 4 * 6 = 6 quarters. No bars, or a denominator of 0, gives 0 instead
// of a division by zero.
double TaivMidiSequence::TimeSignature::getNumQuarters() const noexcept
{
    if (numBars == 0.0 || denominator == 0.0)
        return 0.0;

    return numBars / denominator * 4.0 * nominator;
}

bool TaivMidiSequence::TimeSignature::operator== (const TimeSignature& o) const noexcept
{
    return numBars == o.numBars && nominator == o.nominator && denominator == o.denominator
           && normalisedLoopRange == o.normalisedLoopRange;
}

//==============================================================================
TaivMidiSequence::TaivMidiSequence() = default;

TaivMidiSequence::~TaivMidiSequence()
{
    // Makes weak references to this sequence read null before its members are destroyed.
    masterReference.clear();
}

int TaivMidiSequence::getSamplesPerQuarter (double sampleRate, double bpm) noexcept
{
    // Written as a negated comparison so that a NaN tempo also falls back to 120. At 44100 Hz that
    // is 22050 samples per quarter.
    if (! (bpm > 0.0))
        bpm = 120.0;

    return checkedInt ((float) sampleRate * (60.0f / (float) bpm), 0);
}

double TaivMidiSequence::getLength() const
{
    const ReadWriteSpinLock::ScopedReadLock sl (lock);
    return getLengthUnlocked();
}

// The first length that is set wins: a fixed one, then the bars of the signature, then the latest
// end among the tracks. The value -1 stands for no fixed length, so a fixed length of 0 is a real
// one.
double TaivMidiSequence::getLengthUnlocked() const noexcept
{
    if (artificialLengthInQuarters != -1.0)
        return artificialLengthInQuarters * ticks;

    if (signature.numBars != 0.0)
        return signature.getNumQuarters() * ticks;

    double maxLength = 0.0;

    for (auto* t : tracks)
        if (t->getNumEvents() > 0)
            maxLength = juce::jmax (maxLength, t->getEndTime());

    return maxLength;
}

double TaivMidiSequence::getLengthInQuarters() const
{
    const ReadWriteSpinLock::ScopedReadLock sl (lock);
    return getLengthInQuartersUnlocked();
}

double TaivMidiSequence::getLengthInQuartersUnlocked() const noexcept
{
    if (artificialLengthInQuarters != -1.0)
        return artificialLengthInQuarters;

    if (signature.numBars != 0.0)
        return signature.getNumQuarters();

    // With neither a fixed length nor bars, the end of the first track decides.
    if (auto* first = tracks.getFirst(); first != nullptr && first->getNumEvents() > 0)
        return first->getEndTime() / ticks;

    return 0.0;
}

// Returns the event that follows the last played one if it falls in the window from (inclusive) to
// (exclusive), in ticks, and marks it as played. It gives one event per call, so a window with
// several needs repeated calls until null. The caller must hold the lock for as long as it uses
// the pointer, because loading replaces the tracks.
const juce::MidiMessageSequence::MidiEventHolder* TaivMidiSequence::getNextEventUnlocked (double from, double to) noexcept
{
    auto* track = tracks[currentTrackIndex.load()];

    if (track == nullptr)
        return nullptr;

    const auto len = getLengthUnlocked();
    const auto loopStartTick = signature.normalisedLoopRange.getStart() * len;
    const auto loopEndTick = signature.normalisedLoopRange.getEnd() * len;
    const auto numEvents = track->getNumEvents();

    auto next = lastPlayedIndex.load() + 1;

    if (next >= numEvents)
    {
        // Past the last event the position starts over, even if this call returns nothing.
        lastPlayedIndex.store (-1);
        next = 0;
    }

    auto* candidate = track->getEventPointer (next);

    // The loop does not end inside this window, so no wrap is needed. An event that is not due yet
    // leaves the position alone and is offered again next time.
    if (loopEndTick < from || loopEndTick >= to)
    {
        if (candidate != nullptr)
        {
            const auto ts = candidate->message.getTimeStamp();

            if (ts >= from && ts < to)
            {
                lastPlayedIndex.store (next);
                return candidate;
            }
        }

        return nullptr;
    }

    // Maps the part of the window beyond the loop end to the loop start. With a loop from 200 to
    // 1000 and a window from 900 to 1100, events from 200 up to 300 are due as well.
    const auto wrappedEnd = juce::jmax (to - loopEndTick + loopStartTick, loopStartTick);

    if (candidate != nullptr)
    {
        const auto ts = candidate->message.getTimeStamp();
        const bool inWrappedPart = ts >= loopStartTick && ts < wrappedEnd;

        if ((ts >= from && ts < juce::jmax (loopEndTick, from)) || inWrappedPart)
        {
            lastPlayedIndex.store (next);
            return candidate;
        }

        // After the wrap the next event may lie later in the loop, before this window but beyond
        // the wrapped part. Without this return the search below would find the loop start again
        // and repeat events already played.
        if (ts < from)
            return nullptr;
    }

    // Reached when the next event lies beyond the loop end, so the position has to jump back to
    // the loop start. Note-offs there are passed over, including note-ons with velocity 0, which
    // count as note-offs.
    for (int i = 0; i < numEvents; ++i)
    {
        auto* h = track->getEventPointer (i);
        const auto& m = h->message;
        const auto ts = m.getTimeStamp();

        if (ts < loopStartTick || m.isNoteOff (true))
            continue;

        if (m.isNoteOn() && ts < wrappedEnd)
        {
            lastPlayedIndex.store (i);
            return h;
        }

        return nullptr;
    }

    return nullptr;
}

int TaivMidiSequence::getNumTracks() const
{
    const ReadWriteSpinLock::ScopedReadLock sl (lock);
    return tracks.size();
}

void TaivMidiSequence::setCurrentTrackIndex (int index)
{
    // The read lock is enough: the track list stays as it is and the indexes are atomic.
    const ReadWriteSpinLock::ScopedReadLock sl (lock);
    setCurrentTrackIndexInternal (index);
}

void TaivMidiSequence::setCurrentTrackIndexUnlocked (int index) noexcept
{
    setCurrentTrackIndexInternal (index);
}

void TaivMidiSequence::setCurrentTrackIndexInternal (int index) noexcept
{
    // An index past the last track is ignored, while a negative one is limited to 0 below.
    if (index >= tracks.size() || index == currentTrackIndex.load())
        return;

    const auto clamped = juce::jlimit (0, juce::jmax (0, tracks.size() - 1), index);

    // Nothing has been played yet, so there is no position to carry over.
    if (lastPlayedIndex.load() == -1)
    {
        currentTrackIndex.store (clamped);
        return;
    }

    double t = 0.0;

    if (auto* old = tracks[currentTrackIndex.load()])
        if (auto* h = old->getEventPointer (lastPlayedIndex.load()))
            t = h->message.getTimeStamp();

    // The new track has to be current before the reset, which searches whichever track is current.
    currentTrackIndex.store (clamped);
    resetPlayedIndexToUnlocked (t);
    // Counts the first event at or after the carried tick as played. If the old track stopped at
    // tick 960 and the new one has events at 0, 480, 960 and 1440, the reset gives index 1, this
    // makes it 2, and 1440 comes next.
    lastPlayedIndex.store (lastPlayedIndex.load() + 1);
}

void TaivMidiSequence::resetPlayedIndexTo (double tick)
{
    const ReadWriteSpinLock::ScopedReadLock sl (lock);
    resetPlayedIndexToUnlocked (tick);
}

// Places the position just before the first event at or after the tick. With events at 0, 480 and
// 960, tick 480 stores 0, so the event at index 1 is next.
void TaivMidiSequence::resetPlayedIndexToUnlocked (double tick) noexcept
{
    auto* track = tracks[currentTrackIndex.load()];

    if (track == nullptr || track->getNumEvents() == 0)
    {
        lastPlayedIndex.store (-1);
        return;
    }

    const auto n = track->getNumEvents();

    for (int i = 0; i < n; ++i)
    {
        if (track->getEventPointer (i)->message.getTimeStamp() >= tick)
        {
            lastPlayedIndex.store (i - 1);
            return;
        }
    }

    // The tick lies beyond all events, so the last one counts as played and the next lookup starts
    // over at the first.
    lastPlayedIndex.store (n - 1);
}

void TaivMidiSequence::createEmptyTrack()
{
    const ReadWriteSpinLock::ScopedWriteLock sl (lock);
    tracks.add (new juce::MidiMessageSequence());
    // The new track becomes the current one, and the old position is dropped because it belonged
    // to another track.
    currentTrackIndex.store (tracks.size() - 1);
    lastPlayedIndex.store (-1);
}

// A negative index means the current track, and one out of range gives an empty sequence. The copy
// is made under the lock, so the caller can use it without one.
juce::MidiMessageSequence TaivMidiSequence::getTrackCopy (int index) const
{
    const ReadWriteSpinLock::ScopedReadLock sl (lock);

    if (auto* t = tracks[index < 0 ? currentTrackIndex.load() : index])
        return *t;

    return {};
}

//==============================================================================
juce::Array<TaivEvent> TaivMidiSequence::getEventList (int format, double sampleRate, double bpm) const
{
    juce::Array<TaivEvent> list;

    if (format == Default)
        format = defaultTimestampFormat;

    const auto samplesPerQuarter = (double) getSamplesPerQuarter (sampleRate, bpm);

    const ReadWriteSpinLock::ScopedReadLock sl (lock);
    auto* track = tracks[currentTrackIndex.load()];

    if (track == nullptr)
        return list;

    list.ensureStorageAllocated (track->getNumEvents());
    const auto len = getLengthUnlocked();

    auto convert = [&] (double tick)
    {
        // Keeps each event at least one tick before the end of the sequence.
        tick = juce::jmin (tick, len - 1.0);

        if (format == Ticks)
            return clampTimestamp (tick);

        // Half a quarter at 22050 samples per quarter becomes sample 11025.
        return clampTimestamp (tick * samplesPerQuarter / ticks);
    };

    uint16_t noteNumber = 0;

    for (auto* h : *track)
    {
        const auto& m = h->message;

        // Notes are taken as pairs, so a note-on without a linked note-off is left out. The links
        // come from updateMatchedPairs, which the loaders call.
        if (m.isNoteOn() && h->noteOffObject != nullptr)
        {
            // Both halves of a note get the same id, which wraps to 0 after 65536 notes. Notes
            // skipped below use up an id too.
            const auto id = noteNumber++;
            const auto onTick = juce::jmin (m.getTimeStamp(), len - 1.0);
            const auto offTick = juce::jmin (h->noteOffObject->message.getTimeStamp(), len - 1.0);

            // The limit can leave a note without length: in 1920 ticks, a note from 1919.5 to 2000
            // starts and ends at 1919 and is dropped.
            if (onTick == offTick)
                continue;

            TaivEvent on (m), off (h->noteOffObject->message);
            on.setEventId (id);
            off.setEventId (id);
            on.setTimestamp (convert (onTick));
            off.setTimestamp (convert (offTick));
            list.add (on);
            list.add (off);
        }
        else if (m.isController() || m.isPitchWheel())
        {
            TaivEvent e (m);
            e.setTimestamp (convert (m.getTimeStamp()));
            list.add (e);
        }
    }

    // Each note-off was added directly after its note-on, ahead of notes that start earlier than
    // it ends.
    sortStably (list);
    return list;
}

// Replaces the current track with the events, or adds a track if there is none at that index. The
// caller's array is changed on the way: note-offs can receive a transpose amount, and channel 0
// becomes 1.
void TaivMidiSequence::loadFromEventList (juce::Array<TaivEvent>& events, int format, double bpm, double sampleRate)
{
    if (format == Default)
        format = defaultTimestampFormat;

    const auto samplesPerQuarter = (double) getSamplesPerQuarter (sampleRate, bpm);
    // The length from before the load limits the new times; 0 means no limit. getLength takes the
    // read lock itself, so it is called well before the write lock below.
    const auto len = getLength();

    // First, so that a note-off listed before its note-on is moved as well:
    // the first note-off of an id takes the transpose of its note-ons (of
    // the last where there are several).
    std::unordered_map<uint16_t, int> firstNoteOffs;

    for (int i = 0; i < events.size(); ++i)
        if (events.getReference (i).isNoteOff())
            firstNoteOffs.emplace (events.getReference (i).getEventId(), i);

    for (const auto& on : events)
        if (on.isNoteOn() && on.getTransposeAmount() != 0)
            if (const auto off = firstNoteOffs.find (on.getEventId()); off != firstNoteOffs.end())
                events.getReference (off->second).setTransposeAmount (on.getTransposeAmount());

    std::vector<juce::MidiMessage> messages;
    messages.reserve ((size_t) events.size());

    for (int i = 0; i < events.size(); ++i)
    {
        auto& e = events.getReference (i);

        if (e.isEmpty())
            continue;

        auto time = format == Ticks ? (double) e.getTimestamp()
                                    : (double) e.getTimestamp() / samplesPerQuarter * ticks;

        if (len != 0.0)
            time = juce::jmin (time, len);

        // JUCE counts MIDI channels from 1, so a channel of 0 has no valid message form.
        if (e.getChannel() == 0)
            e.setChannel (1);

        messages.push_back (e.toMidiMessage());
        messages.back().setTimeStamp (time);
    }

    // In order before they are added: each one added before the last would
    // move every later one.
    auto newTrack = inTimeOrder (std::move (messages));
    // Links each note-on to its note-off. getEventList and getRectangleList leave out notes
    // without that link.
    newTrack->updateMatchedPairs();

    const ReadWriteSpinLock::ScopedWriteLock sl (lock);

    if (currentTrackIndex.load() < tracks.size())
        tracks.set (currentTrackIndex.load(), newTrack.release(), true);
    else
        tracks.add (newTrack.release());

    // The old track's indexes mean nothing in the new one.
    if (lastPlayedIndex.load() >= tracks[currentTrackIndex.load()]->getNumEvents())
        lastPlayedIndex.store (-1);
}

// Replaces all tracks and the time signature with those of the file, at this class's resolution. A
// fixed length and the loop range stay as they are.
void TaivMidiSequence::loadFrom (const juce::MidiFile& file)
{
    double nominator = 4.0, denominator = 4.0;

    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        for (auto* h : *file.getTrack (t))
        {
            // Read here, not by JUCE, which shifts by the stored power
            // unchecked: past a 64th note, or over no beats, it is no signature.
            if (h->message.isTimeSignatureMetaEvent() && h->message.getMetaEventLength() >= 2)
            {
                const auto* data = h->message.getMetaEventData();

                if (data[0] > 0 && data[1] <= 6)
                {
                    // Later signatures overwrite earlier ones, so the last usable one counts. The
                    // file stores the denominator as a power of two: 6/8 arrives as 6 and 3, and 1
                    // << 3 gives 8.
                    nominator = data[0];
                    denominator = (double) (1 << data[1]);
                }
            }
        }
    }

    const auto division = file.getTimeFormat();
    // A file with half this resolution has its times doubled. A division that is not positive does
    // not count ticks per quarter, so its times are taken over unscaled.
    const auto factor = division > 0 ? ticks / (double) division : 1.0;

    juce::OwnedArray<juce::MidiMessageSequence> kept;
    double lastTime = 0.0;

    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        // The channel messages only: each other one taken out of a copy
        // moved every later event.
        std::vector<juce::MidiMessage> messages;
        messages.reserve ((size_t) file.getTrack (t)->getNumEvents());

        for (const auto* h : *file.getTrack (t))
        {
            if (h->message.isSysEx() || h->message.isMetaEvent())
                continue;

            messages.push_back (h->message);

            if (factor != 1.0)
                messages.back().setTimeStamp (h->message.getTimeStamp() * factor);
        }

        // Tracks without channel messages are dropped, so later tracks get lower indexes than they
        // have in the file.
        if (messages.empty())
            continue;

        auto copy = inTimeOrder (std::move (messages));

        copy->updateMatchedPairs();
        lastTime = juce::jmax (lastTime, copy->getEndTime());
        kept.add (copy.release());
    }

    const ReadWriteSpinLock::ScopedWriteLock sl (lock);
    signature.nominator = nominator;
    signature.denominator = denominator;
    // The reverse of getNumQuarters: 8 quarters in 4/4 give 2 bars, and 3 quarters in 6/8 give 1.
    // The result may be a fraction of a bar.
    signature.numBars = (lastTime / ticks) * denominator * 0.25 / nominator;
    // The old tracks move into kept, which was declared before the lock and is therefore destroyed
    // after it is released, so readers do not wait for the deletion.
    tracks.swapWith (kept);

    if (auto* current = tracks[currentTrackIndex.load()]; current == nullptr || lastPlayedIndex.load() >= current->getNumEvents())
        lastPlayedIndex.store (-1);
}

void TaivMidiSequence::setLengthFromTimeSignature()
{
    const ReadWriteSpinLock::ScopedWriteLock sl (lock);
    const auto quarters = signature.getNumQuarters();

    // Without bars a fixed length of 0 would silence the sequence for good:
    // its notes keep giving the length instead.
    if (quarters <= 0.0)
        return;

    // From here on the fixed length takes precedence over the bars and the events, until
    // setLengthInQuarters changes it.
    artificialLengthInQuarters = quarters;

    if (signature.nominator != 0.0)
        signature.numBars = artificialLengthInQuarters * signature.denominator * 0.25 / signature.nominator;
}

// Positions and widths are fractions of the sequence length, and each note number has a row 1/128
// high with the highest at the top: note 60 sits at 67/128. A target without area leaves these
// unit coordinates as they are.
juce::RectangleList<float> TaivMidiSequence::getRectangleList (juce::Rectangle<float> target) const
{
    juce::RectangleList<float> list;
    const ReadWriteSpinLock::ScopedReadLock sl (lock);
    const auto len = getLengthUnlocked();
    auto* track = tracks[currentTrackIndex.load()];

    if (len == 0.0 || track == nullptr)
        return list;

    for (auto* h : *track)
    {
        if (! h->message.isNoteOn() || h->noteOffObject == nullptr)
            continue;

        const auto x = h->message.getTimeStamp() / len;

        // The track is in time order, so every later note starts beyond the end as well.
        if (x >= 1.0)
            break;

        const auto w = h->noteOffObject->message.getTimeStamp() / len - x;
        const auto y = (127.0 - h->message.getNoteNumber()) / 128.0;
        juce::Rectangle<float> r ((float) x, (float) y, (float) w, 1.0f / 128.0f);

        if (target.getWidth() > 0.0f && target.getHeight() > 0.0f)
            r = r.transformedBy (juce::AffineTransform::scale (target.getWidth(), target.getHeight()).translated (target.getX(), target.getY()));

        // A plain add would cut overlapping areas apart; here each note keeps its own rectangle.
        list.addWithoutMerging (r);
    }

    return list;
}

// With useDefaultDivisionWord the file keeps JUCE's own division, which is negative and so leaves
// times unscaled in loadFrom. That lets exportAsValueTree and restoreWithResult pass ticks through
// without conversion.
juce::MidiFile TaivMidiSequence::createMidiFile (bool useDefaultDivisionWord) const
{
    juce::MidiFile file;

    if (! useDefaultDivisionWord)
        file.setTicksPerQuarterNote (ticksPerQuarter);

    const ReadWriteSpinLock::ScopedReadLock sl (lock);

    for (auto* t : tracks)
        file.addTrack (*t);

    return file;
}

// Gives an empty File on any failure, so the caller has to check the result before using it.
juce::File TaivMidiSequence::writeToFile() const
{
    const auto file = createMidiFile (false);
    // The id comes from outside (a loaded file, a script): only a legal name,
    // and never a path out of the temporary folder.
    auto name = juce::File::createLegalFileName (id.isNull() ? juce::String() : id.toString()).trimCharactersAtStart (".");

    if (name.isEmpty())
        name = "temp";

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    if (folder.getChildFile (name + ".mid").getParentDirectory() != folder)
        return {};

    const auto target = taiv::platform::createUniqueFile (folder, name, ".mid");

    if (target == juce::File())
        return {};

    juce::FileOutputStream out (target, 16384);

    if (! out.openedOk() || ! file.writeTo (out))
        return {};

    out.flush();
    return target;
}

//==============================================================================
juce::ValueTree TaivMidiSequence::exportAsValueTree() const
{
    juce::ValueTree v ("MidiFile");
    v.setProperty ("ID", id.isNull() ? juce::String() : id.toString(), nullptr);
    v.addChild (getTimeSignature().exportAsValueTree(), -1, nullptr);

    juce::MemoryOutputStream mos;
    createMidiFile (true).writeTo (mos);
    auto block = mos.getMemoryBlock();

    // Uses no dictionary, and restoreWithResult has to expand the data with the same setting.
    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor (zstd::ZCompressor<zstd::NoDictionaryProvider<void>>::compressOnly, 19);

    if (compressor.compress (block).wasOk())
        v.setProperty ("Data", block.toBase64Encoding(), nullptr);

    return v;
}

void TaivMidiSequence::restoreFromValueTree (const juce::ValueTree& v)
{
    // The result is dropped here; callers that need to know about a failure use restoreWithResult.
    restoreWithResult (v);
}

// Decodes, expands and parses the data before touching the sequence, so a failure leaves the
// tracks, signature and length as they were, though a new id has already been taken.
juce::Result TaivMidiSequence::restoreWithResult (const juce::ValueTree& v)
{
    if (const auto idText = v.getProperty ("ID").toString(); idText.isNotEmpty())
        id = juce::Identifier (idText);

    // The count is checked before anything is sized from it; a packed sequence is far smaller.
    constexpr size_t maxPackedBytes = 16 << 20;
    juce::MemoryBlock block;

    if (! base64::decode (v.getProperty ("Data").toString(), block, maxPackedBytes))
        return juce::Result::fail ("MIDI sequence data is not Base64");

    // What it expands to is a MIDI file, and no larger than one may be.
    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor (zstd::ZCompressor<zstd::NoDictionaryProvider<void>>::expandOnly, 19);
    compressor.setMaximumContentSize ((size_t) platform::maxMidiFileBytes);

    if (const auto r = compressor.expand (block); r.failed())
        return juce::Result::fail ("MIDI sequence data does not expand: " + r.getErrorMessage());

    juce::MidiFile file;
    // The stream reads straight from block without copying it, so block has to outlive it.
    juce::MemoryInputStream mis (block, false);

    if (! file.readFrom (mis))
        return juce::Result::fail ("MIDI sequence data is no MIDI file");

    loadFrom (file);

    // Has to come after loadFrom, which sets a signature of its own. The saved file carries none,
    // since loading drops meta events, so the tree's signature replaces that guess and its bars
    // fix the length.
    if (auto ts = v.getChildWithName ("TimeSignature"); ts.isValid())
    {
        TimeSignature s;
        s.restoreFromValueTree (ts);
        setTimeSignature (s);
        setLengthFromTimeSignature();
    }

    return juce::Result::ok();
}

//==============================================================================
TaivMidiSequence::TimeSignature TaivMidiSequence::getTimeSignature() const
{
    const ReadWriteSpinLock::ScopedReadLock sl (lock);
    return signature;
}

void TaivMidiSequence::setTimeSignature (const TimeSignature& s)
{
    const ReadWriteSpinLock::ScopedWriteLock sl (lock);
    signature = s;
}

// Passing -1 removes the fixed length, so the bars or the events decide again.
void TaivMidiSequence::setLengthInQuarters (double quarters)
{
    const ReadWriteSpinLock::ScopedWriteLock sl (lock);
    artificialLengthInQuarters = quarters;
}

namespace
{
// One beat of the bars as the smallest loop; nothing to keep without bars.
double minimumLoopGap (const TaivMidiSequence::TimeSignature& s) noexcept
{
    const auto beats = s.numBars * s.denominator;
    return beats > 0.0 ? 1.0 / beats : 0.0;
}
} // namespace

void TaivMidiSequence::setLoopStart (double v)
{
    const ReadWriteSpinLock::ScopedWriteLock sl (lock);
    v = juce::jlimit (0.0, 1.0, v);
    auto& r = signature.normalisedLoopRange;
    // With 4 bars and a denominator of 4 the gap is 1/16, so asking for 0.49 with the end at 0.5
    // gives 0.4375.
    const auto start = juce::jmin (v, r.getEnd() - minimumLoopGap (signature));
    r = { start, juce::jmax (start, r.getEnd()) };
}

void TaivMidiSequence::setLoopEnd (double v)
{
    const ReadWriteSpinLock::ScopedWriteLock sl (lock);
    v = juce::jlimit (0.0, 1.0, v);
    auto& r = signature.normalisedLoopRange;
    // Here the start stays and the end gives way: with the same bars and a start of 0.25, asking
    // for 0.1 gives 0.3125.
    const auto end = juce::jmax (v, r.getStart() + minimumLoopGap (signature));
    r = { juce::jmin (r.getStart(), end), end };
}

} // namespace taiv
