#pragma once

#include "core/RestorableObject.h"
#include "core/events/TaivEvent.h"
#include "core/threads/ReadWriteSpinLock.h"
#include "core/util/CheckedNumber.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>

namespace taiv
{

/** Tracks of MIDI messages in ticks (960 per quarter), one of them current,
    with a time signature that also holds the loop range. Shared by counted
    references between the MIDI player, its editors and scripts. Edits take
    the write lock on the message or script thread; the audio thread reads
    through the ...Unlocked queries while it holds a try-read of getLock(). */
class TaivMidiSequence : public juce::ReferenceCountedObject,
                         public RestorableObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<TaivMidiSequence>;

    static constexpr int ticksPerQuarter = 960;

    /** A sample position or tick, truncated and limited to what an event's timestamp holds. */
    static int clampTimestamp (double t) noexcept
    {
        return checkedInt (t, 0, 0, (int) TaivEvent::maxTimestamp);
    }

    enum TimestampFormat
    {
        Samples = 0,
        Ticks,
        Default
    };

    /** Bars, nominator and denominator, and the loop range normalised to the length. */
    struct TimeSignature : public RestorableObject
    {
        juce::ValueTree exportAsValueTree() const override;
        void restoreFromValueTree (const juce::ValueTree& v) override;

        /** The end moves up to a start beyond it. */
        void setLoopStart (double normalisedStart);

        /** The start moves down to an end below it. */
        void setLoopEnd (double normalisedEnd);

        /** Quarters of numBars bars: 0 without bars or denominator. */
        double getNumQuarters() const noexcept;

        bool operator== (const TimeSignature& other) const noexcept;

        double numBars = 0.0;
        double nominator = 4.0;
        double denominator = 4.0;
        juce::Range<double> normalisedLoopRange { 0.0, 1.0 };
    };

    TaivMidiSequence();
    ~TaivMidiSequence() override;

    //==============================================================================
    /** Ticks: the fixed length, else that of the bars, else the last message of any track. */
    double getLength() const;

    /** Quarters: the fixed length, else that of the bars, else the last message of the first track. */
    double getLengthInQuarters() const;

    /** The next message of the current track in [from, to), wrapping at the
        loop end; advances the played index. Audio thread, under the lock. */
    const juce::MidiMessageSequence::MidiEventHolder* getNextEventUnlocked (double from, double to) noexcept;
    double getLengthUnlocked() const noexcept;
    double getLengthInQuartersUnlocked() const noexcept;
    const juce::MidiMessageSequence* getTrackUnlocked (int index) const noexcept { return tracks[index]; }

    /** Keeps the played place when the track changes. Locks unless called
        from a thread that already reads. */
    void setCurrentTrackIndex (int index);
    void setCurrentTrackIndexUnlocked (int index) noexcept;
    int getCurrentTrackIndex() const noexcept { return currentTrackIndex.load(); }
    int getNumTracks() const;

    int getLastPlayedIndex() const noexcept { return lastPlayedIndex.load(); }
    void setLastPlayedIndex (int index) noexcept { lastPlayedIndex.store (index); }

    /** The played index becomes the one before the first event at or after the tick. */
    void resetPlayedIndexTo (double tick);
    void resetPlayedIndexToUnlocked (double tick) noexcept;

    /** Appends an empty track and makes it current. */
    void createEmptyTrack();

    /** A copy of a track (of the current one for -1); empty when there is none. */
    juce::MidiMessageSequence getTrackCopy (int index = -1) const;

    //==============================================================================
    /** The current track as engine events: note pairs numbered from 0 and
        clamped to the length (a pair clamped to one time is left out),
        controllers and pitch bends; sorted stably by time. */
    juce::Array<TaivEvent> getEventList (int timestampFormat, double sampleRate, double bpm) const;

    /** Replaces the current track (or appends one) by the events; channel 0
        becomes 1 and a note-on's transpose goes to its note-off. */
    void loadFromEventList (juce::Array<TaivEvent>& events, int timestampFormat, double bpm, double sampleRate);

    /** Replaces all tracks with the channel messages of the file, in 960 ticks
        per quarter; tracks left empty are dropped. */
    void loadFrom (const juce::MidiFile& file);

    /** Fixes the length to the bars of the signature; without bars nothing is fixed. */
    void setLengthFromTimeSignature();

    /** The notes of the current track as normalised rectangles, scaled to the
        target when it has a size. */
    juce::RectangleList<float> getRectangleList (juce::Rectangle<float> targetBounds = {}) const;

    /** Writes all tracks as a MIDI file into the temporary folder, named after the id. */
    juce::File writeToFile() const;

    /** The tracks as a MIDI file of division 960 (written with the header word
        a juce::MidiFile starts with when asked for). */
    juce::MidiFile createMidiFile (bool useDefaultDivisionWord) const;

    //==============================================================================
    juce::ValueTree exportAsValueTree() const override;

    /** A "Data" that does not decode, expand or read leaves the sequence as it was. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The same as restoreFromValueTree, with what went wrong. */
    juce::Result restoreWithResult (const juce::ValueTree& v);

    //==============================================================================
    TimeSignature getTimeSignature() const;
    const TimeSignature& getTimeSignatureUnlocked() const noexcept { return signature; }

    /** Writes the signature (and its loop range) under the write lock. */
    void setTimeSignature (const TimeSignature& newSignature);

    /** Loop setters of the player: each keeps a gap of one beat when there are bars. */
    void setLoopStart (double normalisedStart);
    void setLoopEnd (double normalisedEnd);

    /** Fixed length in quarters; -1 for none. */
    void setLengthInQuarters (double quarters);

    const juce::Identifier& getId() const noexcept { return id; }
    void setId (const juce::Identifier& newId) { id = newId; }

    int getDefaultTimestampFormat() const noexcept { return defaultTimestampFormat; }
    void setDefaultTimestampFormat (int f) noexcept { defaultTimestampFormat = f; }

    ReadWriteSpinLock& getLock() const noexcept { return lock; }

    /** samples per quarter: rate × 60 / bpm in single precision, truncated; 120 bpm for a tempo not above 0. */
    static int getSamplesPerQuarter (double sampleRate, double bpm) noexcept;

private:
    void setCurrentTrackIndexInternal (int index) noexcept;

    int defaultTimestampFormat = Samples;
    TimeSignature signature;
    mutable ReadWriteSpinLock lock;
    juce::Identifier id;
    juce::OwnedArray<juce::MidiMessageSequence> tracks;
    std::atomic<int> currentTrackIndex { 0 };
    std::atomic<int> lastPlayedIndex { -1 };
    double artificialLengthInQuarters = -1.0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TaivMidiSequence)
    JUCE_DECLARE_NON_COPYABLE (TaivMidiSequence)
};

} // namespace taiv
