#pragma once

#include "core/notify/LockfreeAsyncUpdater.h"
#include "core/notify/SafeChangeBroadcaster.h"
#include "core/threads/BoundedMultiProducerQueue.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

namespace taiv
{

/** The controller's keyboard state: which keys are down, plus the colours
    drawn over the on-screen keyboard's keys and its lowest shown key. Colour
    changes are told asynchronously on the message thread. */
class CustomKeyboardState : public juce::MidiKeyboardState,
                            public SafeChangeBroadcaster
{
public:
    static constexpr int numColouredKeys = 127;

    /** JUCE's keyboard listener plus the whole messages that are no note-on
        or note-off (pitch bend, pressure, controllers), which an MPE display
        needs. Called on whatever thread feeds the state. */
    class Listener : public juce::MidiKeyboardState::Listener
    {
    public:
        virtual void handleMessage (const juce::MidiMessage& /*message*/) {}
    };

    CustomKeyboardState();
    ~CustomKeyboardState() override = default;

    /** Keys 0 to 126 take the colour; any other key is ignored. Tells the
        listeners either way. */
    void setKeyColour (int keyNumber, juce::Colour colour);
    juce::Colour getColourForSingleKey (int keyNumber) const;

    /** Stored only; nothing is told. */
    void setLowestKeyToDisplay (int lowestKey) noexcept { lowestKeyToDisplay = lowestKey; }
    int getLowestKeyToDisplay() const noexcept { return lowestKeyToDisplay; }

    /** Any thread: queues a whole message for the keyboard's consumers,
        stamped with the millisecond counter; entries queued more than 500 ms
        before it are dropped. */
    void addMessageToQueue (const juce::MidiMessage& m);

    /** A copy of the queued messages, oldest first. */
    juce::MidiBuffer getQueuedMessages() const;

    /** Registers for the note calls and the whole-message call. */
    void addMessageListener (Listener* l);
    void removeMessageListener (Listener* l);

    /** Any thread, for incoming MIDI: note-ons and note-offs update the key
        state and reach every listener's note call; any other message reaches
        the whole-message call of the message listeners. */
    void processIncomingMessage (const juce::MidiMessage& m);

    static constexpr int incomingQueueSize = 1024;

    /** Audio thread, with the host's MIDI: queues every message of up to
        three bytes (system exclusive ones are skipped) for the message thread,
        which hands them to processIncomingMessage, in order, at its next
        30 ms tick. Never allocates, locks or waits; a full queue drops the rest. */
    void addIncomingMidi (const juce::MidiBuffer& midi) noexcept;

    /** Message thread: hands the queued incoming messages to
        processIncomingMessage, oldest first. The state's own timer calls it
        after addIncomingMidi; returns how many were handed on. */
    int dispatchIncomingMidi();

    /** The timer that drains the incoming queue, for tests and for the
        manager that suspends it. */
    SuspendableTimer& getIncomingMidiTimer() noexcept { return incomingUpdater.getTimer(); }

private:
    struct IncomingMessage
    {
        juce::uint8 bytes[3] {};
        juce::uint8 size = 0;
    };

    struct IncomingUpdater : public LockfreeAsyncUpdater
    {
        explicit IncomingUpdater (CustomKeyboardState& s) : state (s) {}
        void handleAsyncUpdate() override { state.dispatchIncomingMidi(); }
        CustomKeyboardState& state;
    };

    BoundedMultiProducerQueue<IncomingMessage> incomingMessages { incomingQueueSize };
    IncomingUpdater incomingUpdater { *this };
    juce::CriticalSection queueLock;
    juce::MidiBuffer queuedMessages;
    juce::CriticalSection messageListenerLock;
    juce::Array<Listener*> messageListeners;
    juce::Colour keyColours[numColouredKeys];
    int lowestKeyToDisplay = 40;

    JUCE_DECLARE_NON_COPYABLE (CustomKeyboardState)
};

} // namespace taiv
