#pragma once

#include "core/threads/PooledUIUpdater.h"
#include "core/threads/SuspendableTimer.h"
#include "modules/MidiPlayer.h"
#include "scripting/api/ScriptingApiContent.h"
#include "scripting/objects/WeakCallbackHolder.h"

namespace taiv
{
namespace ScriptingObjects
{

/** "MidiPlayer": a script's hold on one MIDI player: its sequence as event
    objects and note rectangles, transport, recording, MIDI files, new
    sequences and signatures, and callbacks on sequence and play-state
    changes. A connected panel repaints while the position moves. Made for no
    player (or with it gone) every method answers neutrally; nothing raises. */
class ScriptedMidiPlayer : public ConstScriptingObject,
                           public MidiPlayer::SequenceListener,
                           public SuspendableTimer
{
public:
    static constexpr int ticksPerQuarter = 960;
    static constexpr int repaintIntervalMs = 50;

    ScriptedMidiPlayer (ProcessorWithScriptingContent* owner, MidiPlayer* player);
    ~ScriptedMidiPlayer() override;

    juce::Identifier getObjectName() const override;
    juce::String getDebugValue() const override;
    bool referenceIsGone() const override { return player.get() == nullptr; }
    bool referenceIsValid() const override { return player.get() != nullptr; }

    MidiPlayer* getPlayer() const noexcept { return player.get(); }

    void sequenceLoaded (TaivMidiSequence::Ptr) override;
    void sequencesCleared() override;
    void timerCallback() override;

    double getPlaybackPosition() const;
    juce::var getNoteRectangleList (const juce::var& targetBounds) const;
    juce::var getEventList() const;
    void flushMessageList (const juce::var& messageList);
    bool setFile (const juce::var& fileName, bool clearExistingSequences, bool selectNewSequence);
    void create (int nominator, int denominator, int barLength);
    juce::var getTimeSignature() const;
    bool setTimeSignature (const juce::var& signature);
    void setSyncToMasterClock (bool shouldSync);
    void setRepaintOnPositionChange (bool shouldRepaint);
    void connectToPanel (const juce::var& panel);
    void setSequenceCallback (const juce::var& f);
    void setPlaybackCallback (const juce::var& f, bool synchronous);
    juce::var getLastPlayedNotePosition() const;

    bool isRepainting() const noexcept { return repaintOnChange; }

    /** Delivers play-state changes to the script: at once on the changing
        thread when synchronous, else the last pair at its next 30 ms tick. */
    struct PlaybackUpdater : public PooledUIUpdater::SimpleTimer,
                             public MidiPlayer::PlaybackListener
    {
        PlaybackUpdater (ScriptedMidiPlayer& parent, const juce::var& f, bool synchronous);
        ~PlaybackUpdater() override;

        void timerCallback() override;
        void playbackChanged (int timestamp, MidiPlayer::PlayState newState) override;

        ScriptedMidiPlayer& parent;
        const bool synchronous;
        WeakCallbackHolder callback;
        std::atomic<bool> pending { false };
        std::atomic<int> lastTimestamp { 0 }, lastState { 0 };
    };

    PlaybackUpdater* getPlaybackUpdater() const noexcept { return playbackUpdater.get(); }

private:
    TaivMidiSequence::Ptr currentSequence() const;
    void repaintPanel();

    juce::WeakReference<MidiPlayer> player;
    std::unique_ptr<PlaybackUpdater> playbackUpdater;
    WeakCallbackHolder sequenceCallback;
    bool useTicks = false;
    bool repaintOnChange = false;
    double lastPlaybackPosition = 0.0;
    juce::WeakReference<ScriptingApi::Content::ScriptComponent> connectedPanel;
};

} // namespace ScriptingObjects
} // namespace taiv
