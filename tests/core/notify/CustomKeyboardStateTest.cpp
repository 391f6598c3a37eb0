/*
 * Checks the two sides of the keyboard state: display data, whose colour changes are announced
 * later on the message thread, and MIDI input, which goes to listeners either at once or through a
 * queue. In the queued case addIncomingMidi only stores events, and a timer tick or
 * dispatchIncomingMidi hands them to the listeners in order. The queue has a fixed size, so the
 * tests also cover what happens when it is full.
 */
#include "core/notify/CustomKeyboardState.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>

using namespace taiv;

namespace
{
struct Listener : public SafeChangeListener
{
    void changeListenerCallback (SafeChangeBroadcaster*) override { ++calls; }
    int calls = 0;
};

TEST (CustomKeyboardState, KeyColoursAndTheirNotification)
{
    struct Case { int key; bool stored; };

    // Keys 0 and 126 are stored, 127 and -1 are not, yet a rejected key still causes one
    // notification.
    for (auto c : { Case { 0, true }, Case { 126, true }, Case { 127, false }, Case { -1, false } })
    {
        CustomKeyboardState state;
        Listener l;
        state.addChangeListener (&l);

        state.setKeyColour (c.key, juce::Colours::red);
        // The change is only pending here; the listener hears of it when the messages are pumped.
        EXPECT_EQ (l.calls, 0) << "told on the message thread";
        taiv::test::pumpMessages();

        EXPECT_EQ (l.calls, 1) << c.key;
        EXPECT_EQ (state.getColourForSingleKey (c.key) == juce::Colours::red, c.stored) << c.key;
    }
}

TEST (CustomKeyboardState, LowestKeyIsStoredWithoutNotification)
{
    CustomKeyboardState state;
    Listener l;
    state.addChangeListener (&l);
    EXPECT_EQ (state.getLowestKeyToDisplay(), 40);

    state.setLowestKeyToDisplay (24);
    taiv::test::pumpMessages();
    EXPECT_EQ (state.getLowestKeyToDisplay(), 24);
    EXPECT_EQ (l.calls, 0);
}

TEST (CustomKeyboardState, IncomingMessagesReachTheNoteOrTheWholeMessageCall)
{
    struct Recorder : public CustomKeyboardState::Listener
    {
        void handleNoteOn (juce::MidiKeyboardState*, int, int note, float) override { log << "on" << note << " "; }
        void handleNoteOff (juce::MidiKeyboardState*, int, int note, float) override { log << "off" << note << " "; }
        // Receives what is not a note on or note off, so each message shows up in the log once.
        void handleMessage (const juce::MidiMessage& m) override { log << m.getDescription() << "; "; }
        juce::String log;
    };

    CustomKeyboardState state;
    Recorder r;
    state.addMessageListener (&r);

    state.processIncomingMessage (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100));
    state.processIncomingMessage (juce::MidiMessage::pitchWheel (2, 12288));
    state.processIncomingMessage (juce::MidiMessage::noteOff (2, 60));
    EXPECT_EQ (r.log, "on60 Pitch wheel 12288 Channel 2; off60 ");
    EXPECT_FALSE (state.isNoteOn (2, 60));

    // Removing the listener stops the calls but not the state: note 61 is still marked as on,
    // while the log stays as it was.
    state.removeMessageListener (&r);
    state.processIncomingMessage (juce::MidiMessage::channelPressureChange (2, 5));
    state.processIncomingMessage (juce::MidiMessage::noteOn (2, 61, (juce::uint8) 100));
    EXPECT_EQ (r.log, "on60 Pitch wheel 12288 Channel 2; off60 ");
    EXPECT_TRUE (state.isNoteOn (2, 61));
}

} // namespace

namespace
{
// Packs the three kinds of event into one list of numbers, so their order can be compared: note on
// 60 gives 60, its note off gives -60 and controller value 96 gives 1096.
struct QueueRecorder : public CustomKeyboardState::Listener
{
    void handleNoteOn (juce::MidiKeyboardState*, int, int note, float) override { notes.add (note); }
    void handleNoteOff (juce::MidiKeyboardState*, int, int note, float) override { notes.add (-note); }
    void handleMessage (const juce::MidiMessage& m) override { notes.add (1000 + m.getControllerValue()); }
    juce::Array<int> notes;
};
}

TEST (CustomKeyboardState, IncomingMidiIsQueuedWithoutTheHeapAndToldOnTheMessageThread)
{
    CustomKeyboardState state;
    QueueRecorder r;
    state.addMessageListener (&r);
    r.notes.ensureStorageAllocated (2048);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 74, 96), 1);
    midi.addEvent (juce::MidiMessage::noteOff (2, 60), 2);

    // Starts at 1 so that the check for zero fails if the thread does not write its count.
    size_t heapCalls = 1;
    std::thread audio ([&]
    {
        taiv::test::ScopedAllocationCounter counter;
        state.addIncomingMidi (midi);
        heapCalls = counter.getNumHeapCalls();
    });
    // Joining makes the thread's writes to heapCalls and the queue visible here before they are
    // read.
    audio.join();

    EXPECT_EQ (heapCalls, 0u);
    EXPECT_TRUE (r.notes.isEmpty());
    EXPECT_TRUE (state.getIncomingMidiTimer().isTimerRunning());

    // The tick is called by hand, so the result does not depend on when the running timer comes
    // due.
    state.getIncomingMidiTimer().timerCallback();
    EXPECT_EQ (r.notes, juce::Array<int> ({ 60, 1096, -60 }));

    // Nothing new: a tick tells nothing.
    state.getIncomingMidiTimer().timerCallback();
    EXPECT_EQ (r.notes.size(), 3);
    // The recorder is declared after the state and dies first, so it is unregistered while both
    // exist.
    state.removeMessageListener (&r);
}

TEST (CustomKeyboardState, AFullIncomingQueueDropsTheRest)
{
    CustomKeyboardState state;
    QueueRecorder r;
    state.addMessageListener (&r);

    juce::MidiBuffer midi;

    // Ten events more than the queue holds; the mask keeps the controller values in 0 to 127.
    for (int i = 0; i < CustomKeyboardState::incomingQueueSize + 10; ++i)
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, i & 127), i);

    state.addIncomingMidi (midi);
    // The queue is already full, so nothing of this second buffer gets in.
    state.addIncomingMidi (midi);
    EXPECT_EQ (state.dispatchIncomingMidi(), CustomKeyboardState::incomingQueueSize);
    ASSERT_EQ (r.notes.size(), CustomKeyboardState::incomingQueueSize);
    // The oldest events are kept and the newest dropped: the first has value 0, the last the value
    // of event incomingQueueSize - 1.
    EXPECT_EQ (r.notes.getFirst(), 1000);
    EXPECT_EQ (r.notes.getLast(), 1000 + ((CustomKeyboardState::incomingQueueSize - 1) & 127));

    // Room again once drained.
    state.addIncomingMidi (midi);
    EXPECT_EQ (state.dispatchIncomingMidi(), CustomKeyboardState::incomingQueueSize);
    state.removeMessageListener (&r);
}
