#pragma once

#include "core/audio/TempoListener.h"
#include "core/events/EventIdHandler.h"
#include "core/threads/PooledUIUpdater.h"
#include "modules/MidiProcessor.h"
#include "modules/TaivMidiSequence.h"
#include "pools/PoolReference.h"

#include <array>
#include <atomic>
#include "modules/MetronomeSource.h"

namespace taiv
{

/** The sequences' tick rate, as the player's position arithmetic uses it. */
inline constexpr double midiPlayerTicksPerQuarter = (double) TaivMidiSequence::ticksPerQuarter;

/** Plays the current track of one of its MIDI sequences into the block's
    events in the host tempo, records by overdubbing and applies undoable
    track edits. preprocessBuffer and processEvent run on the audio thread:
    they only try-read the locks, never allocate and never wait. Edits,
    listeners and merges of recorded events belong to the message thread;
    play, stop, record and the attributes may come from any thread. */
class MidiPlayer : public MidiProcessor,
                   public TempoListener,
                   public MetronomeSource
{
public:
    enum class PlayState
    {
        Stop = 0,
        Play,
        Record
    };

    enum SpecialParameters
    {
        CurrentPosition = 0,
        CurrentSequence,
        CurrentTrack,
        LoopEnabled,
        LoopStart,
        LoopEnd,
        PlaybackSpeed,
        numSpecialParameters
    };

    /** Told on the message thread when a sequence was loaded or edited, and when the list was cleared. */
    class SequenceListener
    {
    public:
        virtual ~SequenceListener() = default;
        virtual void sequenceLoaded (TaivMidiSequence::Ptr newSequence) = 0;
        virtual void sequencesCleared() = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (SequenceListener)
    };

    /** Told synchronously on the thread that changes the play state (the audio
        thread for an all-notes-off or the host transport); must not allocate. */
    class PlaybackListener
    {
    public:
        virtual ~PlaybackListener() = default;
        virtual void playbackChanged (int timestamp, PlayState newState) = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (PlaybackListener)
    };

    /** One edit of the current track: the events before and after, and the signature. */
    class EditAction : public juce::UndoableAction
    {
    public:
        EditAction (MidiPlayer& player, const juce::Array<TaivEvent>& newEvents, double sampleRate, double bpm, int timestampFormat);

        bool perform() override;
        bool undo() override;

    private:
        bool apply (juce::Array<TaivEvent> events);

        juce::WeakReference<MidiPlayer> player;
        juce::Array<TaivEvent> newEvents, oldEvents;
        TaivMidiSequence::TimeSignature signature;
        double sampleRate, bpm;
        juce::Identifier sequenceId;
        int timestampFormat;
    };

    /** Both overdub stacks hold this many entries, each of which counts. */
    static constexpr int overdubStackSize = 256;

    /** Notes held for this many ticks before the loop end are closed there; later ones wait. */
    static constexpr double minimumClosedNoteLength = 192.0;

    MidiPlayer (MainControllerBase* mc, const juce::String& id, ModulatorSynth* owner = nullptr);
    ~MidiPlayer() override;

    //==============================================================================
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    juce::Identifier getType() const override { return "MidiPlayer"; }
    float getAttribute (int index) const override;
    juce::String getDescription() const override { return "A player for MIDI sequences."; }
    juce::String getName() const override { return "MIDI Player"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void setInternalAttribute (int index, float newValue) override;
    bool processesWholeBuffer() const override { return true; }
    void processEvent (TaivEvent& e) override;
    void preprocessBuffer (TaivEventBuffer& buffer, int numSamples) override;

    void tempoChanged (double newTempo) override;
    void onTransportChange (bool isPlaying) override;
    void onGridChange (int gridIndex, uint16_t timestamp, bool firstGridEventInPlayback) override;

    //==============================================================================
    /** True when playback started (false without a current sequence). Any thread. */
    bool play (int timestamp);

    /** True when playback stopped (false without a current sequence). Any thread. */
    bool stop (int timestamp);

    /** Starts overdubbing; always false. Does nothing while synced to the master clock. */
    bool record (int timestamp);

    PlayState getPlayState() const noexcept { return playState.load(); }

    /** Normalised position in the current sequence; -1 while stopped. */
    double getPlaybackPosition() const noexcept { return currentPosition.load(); }

    /** Ticks since play or record started; does not wrap. */
    double getTicksSincePlaybackStart() const noexcept { return ticksSincePlaybackStart.load(); }

    /** Ticks per sample at the current tempo (speed and global ratio not applied). */
    double getTicksPerSample() const noexcept { return ticksPerSample.load(); }

    double getPlaybackSpeed() const noexcept { return playbackSpeed.load(); }

    /** What a follower on the audio thread (a metronome) reads once per block. */
    struct PlaybackInfo
    {
        PlayState state = PlayState::Stop;
        double position = -1.0;         ///< normalised, -1 while stopped
        double lengthInQuarters = 0.0;
        double nominator = 4.0, denominator = 4.0;
        juce::Range<double> loopRange { 0.0, 1.0 };
    };

    /** Fills the info without waiting; false without a current sequence or
        while an edit holds it (the info then says stopped). Any thread. */
    bool getPlaybackInfo (PlaybackInfo& info) const noexcept;

    /** The metronome's view of getPlaybackInfo: recording counts as playing. */
    bool getMetronomeInfo (MetronomeSource::PlaybackInfo& info) const noexcept override;
    bool isLoopEnabled() const noexcept { return loopEnabled.load(); }

    /** Samples per quarter at the host tempo and the module's sample rate. */
    int getSamplesPerQuarter() const noexcept;

    void setSyncToMasterClock (bool shouldSync) noexcept { syncToMasterClock.store (shouldSync); }
    bool isSyncedToMasterClock() const noexcept { return syncToMasterClock.load(); }
    void setAutomationHandlerConsumesControllerEvents (bool shouldConsume) noexcept { automationHandlerConsumesControllerEvents.store (shouldConsume); }

    //==============================================================================
    TaivMidiSequence::Ptr getCurrentSequence() const;
    TaivMidiSequence::Ptr getSequence (int index) const;
    int getNumSequences() const noexcept { return numSequences.load(); }
    void addSequence (TaivMidiSequence::Ptr sequence, bool select = true);
    void clearSequences (bool notifyListeners = true);

    /** Loads a file of the project's (or the named expansion's) MIDI pool as a new, selected sequence. */
    bool loadMidiFile (const PoolHelpers::Reference& reference);

    /** Gives the current track back the first track of the file it came from, as one edit. */
    void resetCurrentSequence();

    /** Replaces the current track by the events, undoable with the undo manager in use. */
    void flushEdit (const juce::Array<TaivEvent>& events, int timestampFormat = TaivMidiSequence::Default);

    /** An empty sequence with one current track, for editors that show the recording. */
    TaivMidiSequence::Ptr getListOfCurrentlyRecordedEvents() const;

    /** Writes the current track as track trackIndex of the file the reference
        names, through a temporary file; the old file stays on failure. */
    bool saveAsMidiFile (const juce::String& reference, int trackIndex);

    const juce::Array<PoolHelpers::Reference>& getFileReferences() const noexcept { return fileReferences; }

    //==============================================================================
    void addSequenceListener (SequenceListener* l);
    void removeSequenceListener (SequenceListener* l);
    void addPlaybackListener (PlaybackListener* l);
    void removePlaybackListener (PlaybackListener* l);

    juce::UndoManager* getUndoManager() const noexcept { return undoManager; }
    void setUndoManager (juce::UndoManager* um) noexcept { undoManager = um; }
    void setUseGlobalUndoManager (bool shouldUse);

    /** Merges what was recorded; the overdub updater calls it on each tick. Message thread. */
    void mergeRecordedEvents();

    /** Drops what the running recording pass has captured and not merged yet,
        open notes included; the sequence keeps what it holds. Message thread. */
    void clearRecordedEvents();

    /** Delivers a pending sequence notification; the updater calls it on each tick. Message thread. */
    void deliverPendingNotification();

    int getNumRecordedNotePairs() const noexcept { return numNotePairs.load(); }
    int getNumRecordedSingleEvents() const noexcept { return numSingleEvents.load(); }

private:
    struct Updater : public PooledUIUpdater::SimpleTimer
    {
        Updater (MidiPlayer& p);
        ~Updater() override { detach(); }
        void timerCallback() override { parent.deliverPendingNotification(); }
        MidiPlayer& parent;
    };

    struct OverdubUpdater : public PooledUIUpdater::SimpleTimer
    {
        OverdubUpdater (MidiPlayer& p);
        ~OverdubUpdater() override { detach(); }
        void timerCallback() override
        {
            if (parent.overdubActive.load())
                parent.mergeRecordedEvents();
        }
        MidiPlayer& parent;
    };

    struct NotePair
    {
        TaivEvent on, off;
    };

    TaivMidiSequence* getCurrentSequenceUnlocked() const noexcept;
    void updatePositionInCurrentSequence();
    void updatePositionUnlocked (TaivMidiSequence& s) noexcept;
    void notifyPlaybackListeners (int timestamp, PlayState s) noexcept;
    void postSequenceNotification (TaivMidiSequence::Ptr s);
    bool hasCurrentSequence() const noexcept;
    void capture (const TaivEvent& e, TaivMidiSequence& s) noexcept;
    double validTempoForEdits() const noexcept;

    EventIdHandler& eventIds;
    const std::atomic<double>& globalPlaybackRatio;

    juce::ReferenceCountedArray<TaivMidiSequence> sequences;
    mutable ReadWriteSpinLock sequenceLock;
    std::atomic<int> numSequences { 0 };
    std::atomic<int> currentSequenceIndex { -1 };
    std::atomic<int> currentTrackIndex { 0 };
    juce::Array<PoolHelpers::Reference> fileReferences;

    std::atomic<PlayState> playState { PlayState::Stop };
    std::atomic<double> currentPosition { -1.0 };

    // Where the block being processed began: events of that block are
    // recorded from here, after preprocessBuffer has moved the position on.
    std::atomic<double> blockStartPosition { 0.0 };
    std::atomic<double> ticksSincePlaybackStart { 0.0 };
    std::atomic<int> timeStampForNextCommand { 0 };
    std::atomic<double> ticksPerSample { 0.0 };
    std::atomic<double> playbackSpeed { 1.0 };
    std::atomic<bool> loopEnabled { true };
    std::atomic<bool> syncToMasterClock { false };
    std::atomic<bool> automationHandlerConsumesControllerEvents { false };

    // Play state changes leave the sequence to the next block, which holds its lock.
    std::atomic<bool> resetPlayedIndexPending { false };
    std::atomic<bool> positionUpdatePending { false };

    juce::UndoManager* undoManager = nullptr;

    juce::Array<juce::WeakReference<SequenceListener>> sequenceListeners;
    ReadWriteSpinLock listenerLock;
    juce::Array<juce::WeakReference<PlaybackListener>> playbackListeners;
    ReadWriteSpinLock playbackListenerLock;

    juce::SpinLock pendingLock;
    TaivMidiSequence::Ptr pendingSequence;
    std::atomic<bool> notificationPending { false };

    std::array<NotePair, overdubStackSize> notePairs {};
    std::atomic<int> numNotePairs { 0 };
    std::array<TaivEvent, overdubStackSize> singleEvents {};
    std::atomic<int> numSingleEvents { 0 };
    ReadWriteSpinLock overdubLock;
    std::atomic<double> lastTimestamp { -1.0 };
    std::atomic<bool> overdubDirty { false };
    std::atomic<bool> overdubActive { false };

    Updater updater { *this };
    OverdubUpdater overdubUpdater { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiPlayer)
    JUCE_DECLARE_NON_COPYABLE (MidiPlayer)
};

} // namespace taiv
