/*
 * Checks how a generator turns incoming events into the event buffer of one audio block, and how
 * its MIDI processor chain treats them on the way. The fixture tests call processIncomingEvents,
 * then read the outcome from getEventBuffer and from the spy in the chain. Waiting events, timers,
 * transport state and input activity carry over from one call to the next, so the order of blocks
 * within a test is part of what it checks. The later tests build their own controller and
 * generator and drive the chain directly, looking at processor order, bypassing and ownership.
 */
#include "TestGenerator.h"

#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;

namespace
{
/** A generator in a controller, prepared at 44.1 kHz, with a spying MIDI processor. */
struct IntakeFixture : public GeneratorFixture
{
    IntakeFixture()
    {
        // The chain owns the spy once it is added, so the fixture keeps a plain pointer and must
        // not delete it.
        spy = new TestMidiProcessor (&mc, "Spy");
        gen.getMidiProcessorChain()->getHandler()->add (spy, nullptr);
        // The sample positions expected below follow from this rate: one second is 44100 samples,
        // and a block of 512 lasts about 11.6 ms.
        gen.prepareToPlay (44100.0, 512);
    }

    // Lists the timestamps of one event type in buffer order, counted in samples from the block's
    // start, so a comparison checks the number, position and order of the events at once.
    juce::Array<int> timestampsOf (TaivEvent::Type type) const
    {
        juce::Array<int> result;

        for (const auto& e : gen.getEventBuffer())
            if (e.getType() == type)
                result.add (e.getTimestamp());

        return result;
    }

    // Moves the controller's uptime on by hand. Processing a block does not do it, and timers are
    // placed relative to the uptime, so a timer test must call this between two blocks.
    void advanceUptime (int numSamples) { mc.getAudioRoad().uptime += numSamples / 44100.0; }

    TestMidiProcessor* spy = nullptr;
};
} // namespace

TEST_F (IntakeFixture, EmptyBlockSkipsTheMidiChain)
{
    TaivEventBuffer empty;
    gen.processIncomingEvents (empty, 512);

    EXPECT_TRUE (gen.getEventBuffer().isEmpty());
    // The event count stays at zero because there is nothing to hand to the processors; the
    // activity below stays at zero for the same reason.
    EXPECT_EQ (spy->numSeen, 0);
    EXPECT_EQ (gen.getMidiInputActivity(), 0.0f);
}

TEST_F (IntakeFixture, AnIdleBlockStillTakesWhatArrivedSinceTheLastOne)
{
    // A block without events passes the chain without running it; whatever
    // arrived meanwhile must still reach the block.
    struct Case
    {
        const char* name;
        std::function<void (MidiProcessorChain&)> arrive;
        TaivEvent::Type expected;
        int timestamp;
    };

    // Each case uses its own way into the chain. The timestamps 7 and 20 lie inside the 512
    // samples, so both events are due in the very next block, while the request produces an event
    // at 0.
    const Case cases[] = {
        { "an event from another thread",
          [] (MidiProcessorChain& c) { c.addEventFromOtherThread (makeEvent (TaivEvent::Type::NoteOn, 64, 100, 7, 1)); },
          TaivEvent::Type::NoteOn, 7 },
        { "an all-notes-off request",
          [] (MidiProcessorChain& c) { c.setAllNotesOffAtNextBuffer(); },
          TaivEvent::Type::AllNotesOff, 0 },
        { "an event left for a later block",
          [] (MidiProcessorChain& c) { c.getFutureEventBuffer().addEvent (makeEvent (TaivEvent::Type::NoteOff, 64, 0, 20, 2)); },
          TaivEvent::Type::NoteOff, 20 },
    };

    auto* chain = gen.getMidiProcessorChain();
    TaivEventBuffer empty;

    for (const auto& c : cases)
    {
        // An idle block first shows that nothing is left over from the case before, so the single
        // event found later can only come from this case.
        gen.processIncomingEvents (empty, 512);
        EXPECT_TRUE (gen.getEventBuffer().isEmpty()) << c.name;

        c.arrive (*chain);
        gen.processIncomingEvents (empty, 512);

        ASSERT_EQ (gen.getEventBuffer().getNumUsed(), 1) << c.name;
        EXPECT_EQ (gen.getEventBuffer()[0].getType(), c.expected) << c.name;
        EXPECT_EQ (gen.getEventBuffer()[0].getTimestamp(), c.timestamp) << c.name;

        // A second idle block proves the source was emptied when its event was taken; otherwise a
        // note would start again in each block.
        gen.processIncomingEvents (empty, 512);
        EXPECT_TRUE (gen.getEventBuffer().isEmpty()) << c.name << ": taken once";
        EXPECT_TRUE (chain->getFutureEventBuffer().isEmpty()) << c.name;
        EXPECT_EQ (chain->getNumEventsFromOtherThreads(), 0) << c.name;
    }
}

TEST_F (IntakeFixture, EventsAreCopiedProcessedAndSorted)
{
    // Moves note 61 from sample 300 to 5, ahead of note 60 at 10. The buffer is in order again
    // only if sorting happens after the processors have run.
    spy->onEvent = [] (TaivEvent& e)
    {
        if (e.getNoteNumber() == 61)
            e.setTimestamp (5); // moved before the first event
    };

    // Ignored events stay in the buffer with their flag set. This one keeps timestamp 50 and so
    // ends up last, after 5 and 10.
    auto ignored = makeEvent (TaivEvent::Type::NoteOn, 62, 100, 50, 3);
    ignored.ignoreEvent (true);

    const auto input = makeEvents ({ makeEvent (TaivEvent::Type::NoteOn, 60, 100, 10, 1),
                                     makeEvent (TaivEvent::Type::NoteOn, 61, 100, 300, 2),
                                     ignored });
    gen.processIncomingEvents (input, 512);

    ASSERT_EQ (gen.getEventBuffer().getNumUsed(), 3);
    EXPECT_EQ (gen.getEventBuffer()[0].getNoteNumber(), 61);
    EXPECT_EQ (gen.getEventBuffer()[0].getTimestamp(), 5);
    EXPECT_EQ (gen.getEventBuffer()[1].getNoteNumber(), 60);
    EXPECT_TRUE (gen.getEventBuffer()[2].isIgnored());
    EXPECT_EQ (spy->numSeen, 2); // the ignored event reaches no processor
    EXPECT_EQ (gen.getMidiInputActivity(), 1.0f);

    TaivEventBuffer empty;
    gen.processIncomingEvents (empty, 512);
    // Activity jumps to 1.0 with a block that has events and falls to 0.98 in the first block
    // without any.
    EXPECT_FLOAT_EQ (gen.getMidiInputActivity(), 0.98f);
}

TEST_F (IntakeFixture, EventsBeyondTheBlockWaitForTheNextOne)
{
    // Pushes the note past the end of its block: 0 + 512 + 10 = 522. The artificial mark stops the
    // delay from being added again if the same event passes the spy once more.
    spy->onEvent = [] (TaivEvent& e)
    {
        if (e.isNoteOn() && e.getNoteNumber() == 60 && ! e.isArtificial())
        {
            e.setTimestamp (e.getTimestamp() + 512 + 10);
            e.setArtificial(); // delayed once only
        }
    };

    gen.processIncomingEvents (makeEvents ({ makeEvent (TaivEvent::Type::NoteOn, 60, 100, 0, 1) }), 512);
    EXPECT_TRUE (gen.getEventBuffer().isEmpty());
    ASSERT_EQ (gen.getMidiProcessorChain()->getFutureEventBuffer().getNumUsed(), 1);
    // Waiting events are stored relative to the next block, hence 522 - 512 = 10.
    EXPECT_EQ (gen.getMidiProcessorChain()->getFutureEventBuffer()[0].getTimestamp(), 10);

    TaivEventBuffer empty;
    // Now 10 lies inside the 256 samples, so the event leaves the waiting buffer although the
    // block brings no events of its own.
    gen.processIncomingEvents (empty, 256);
    ASSERT_EQ (gen.getEventBuffer().getNumUsed(), 1);
    EXPECT_EQ (gen.getEventBuffer()[0].getTimestamp(), 10);
    EXPECT_TRUE (gen.getMidiProcessorChain()->getFutureEventBuffer().isEmpty());

    // A block shorter than the wait keeps it waiting, the rest of the wait counted down.
    gen.processIncomingEvents (makeEvents ({ makeEvent (TaivEvent::Type::NoteOn, 60, 100, 0, 2) }), 512);
    // The waiting note is at 10 again, but this block has only 8 samples. It stays behind with 10
    // - 8 = 2, while note 61 at 3 goes through at once.
    gen.processIncomingEvents (makeEvents ({ makeEvent (TaivEvent::Type::NoteOn, 61, 100, 3, 3) }), 8);
    ASSERT_EQ (gen.getEventBuffer().getNumUsed(), 1);
    EXPECT_EQ (gen.getEventBuffer()[0].getNoteNumber(), 61);
    EXPECT_EQ (gen.getMidiProcessorChain()->getFutureEventBuffer()[0].getTimestamp(), 2);
    // With 2 samples left to wait, the note fits into this block of 8.
    gen.processIncomingEvents (empty, 8);
    ASSERT_EQ (gen.getEventBuffer().getNumUsed(), 1);
    EXPECT_EQ (gen.getEventBuffer()[0].getNoteNumber(), 60);
    EXPECT_EQ (gen.getEventBuffer()[0].getTimestamp(), 2);
}

TEST_F (IntakeFixture, AllNotesOffRequestReplacesTheBlocksEvents)
{
    // A running timer gives the dispatch at the end of the test something to stop.
    gen.startSynthTimer (0, 0.01, 1.0);
    gen.getMidiProcessorChain()->setAllNotesOffAtNextBuffer();

    gen.processIncomingEvents (makeEvents ({ makeEvent (TaivEvent::Type::NoteOn, 60, 100, 3, 1),
                                             makeEvent (TaivEvent::Type::NoteOn, 62, 100, 9, 2) }), 512);

    // Both note-ons are dropped, not queued behind the all-notes-off event: a note that started in
    // the same block would sound on after the request.
    ASSERT_EQ (gen.getEventBuffer().getNumUsed(), 1);
    EXPECT_TRUE (gen.getEventBuffer()[0].isAllNotesOff());
    EXPECT_EQ (gen.getEventBuffer()[0].getChannel(), 1);
    EXPECT_EQ (gen.getEventBuffer()[0].getTimestamp(), 0);
    // The request holds for one block only. If it stayed set, the next block would lose its events
    // too.
    EXPECT_FALSE (gen.getMidiProcessorChain()->isAllNotesOffAtNextBuffer());

    // Acting on it stops every synth timer.
    gen.dispatchEventToChains (gen.getEventBuffer()[0]);
    // Zero marks a stopped timer, in the interval as well as in the next callback time.
    EXPECT_EQ (gen.getTimerInterval (0), 0.0);
    EXPECT_EQ (gen.getNextTimerCallbackTime (0), 0.0);
}

TEST_F (IntakeFixture, TimersFireInsideTheBlockAndCatchUp)
{
    // Slots are handed out from the lowest free index, so taking slot 0 makes 1 the next answer.
    EXPECT_EQ (gen.getFreeTimerSlot(), 0);
    gen.startSynthTimer (0, 0.005, 0.005);
    EXPECT_EQ (gen.getFreeTimerSlot(), 1);
    EXPECT_TRUE (gen.areSynthTimersEnabled());

    TaivEventBuffer empty;
    gen.processIncomingEvents (empty, 512);

    // 0.005 s is 220.5 samples, cut to 220, and 0.010 s is 441. The third callback at 0.015 s
    // would be sample 661, beyond this block.
    EXPECT_EQ (timestampsOf (TaivEvent::Type::TimerEvent), juce::Array<int> ({ 220, 441 }));

    for (const auto& e : gen.getEventBuffer())
    {
        EXPECT_TRUE (e.isArtificial());
        // A timer event carries its timer index in the channel field, so channel 0 means timer 0
        // here.
        EXPECT_EQ (e.getChannel(), 0);
    }

    // The next callback time is an uptime in seconds, not an offset into the block. Two intervals
    // have been added to 0.005, and no rounding to whole samples has crept in.
    EXPECT_NEAR (gen.getNextTimerCallbackTime (0), 0.015, 1.0e-12);

    // The next block: (0.015 - 512 / 44100) * 44100 = 149.5.
    advanceUptime (512);
    gen.processIncomingEvents (empty, 512);
    // 149.5 is cut to 149, and one interval later 149.5 + 220.5 gives 370. The next would be at
    // 590, outside the block.
    EXPECT_EQ (timestampsOf (TaivEvent::Type::TimerEvent), juce::Array<int> ({ 149, 370 }));

    // Overdue: fires at 0 and catches up one interval per event.
    advanceUptime (512 * 4);
    // The timer is due at 0.025 s, about sample 1102, while the uptime now stands at sample 2560.
    // A negative offset cannot be placed in the block, so the event goes to 0.
    gen.processIncomingEvents (empty, 512);
    const auto overdue = timestampsOf (TaivEvent::Type::TimerEvent);
    ASSERT_GE (overdue.size(), 2);
    EXPECT_EQ (overdue[0], 0);

    // However many intervals are made up for, no event may land past the last sample of the block.
    for (auto t : overdue)
        EXPECT_LT (t, 512);

    // Too short an interval stops the timer.
    gen.startSynthTimer (0, 0.003, 1.0);
    // An interval of 0.003 s is refused where 0.005 s was accepted. The slot that was running
    // before is cleared as well, so it counts as free again.
    EXPECT_EQ (gen.getTimerInterval (0), 0.0);
    EXPECT_EQ (gen.getFreeTimerSlot(), 0);

    for (int i = 0; i < 4; ++i)
        gen.startSynthTimer (i, 1.0, 100.0);

    // Four timers take all the slots, and -1 reports that none is left.
    EXPECT_EQ (gen.getFreeTimerSlot(), -1);
}

TEST_F (IntakeFixture, TransportStartStopAndClockOnlyOnTheRoot)
{
    auto& position = mc.getAudioRoad().lastPosInfo;
    position.isPlaying = true;
    position.ppqPosition = 0.99;
    // Speed 4 puts the clock grid on quarter notes, and 0.99 places the song just before such a
    // line.
    ASSERT_TRUE (gen.setClockSpeed (4).wasOk());

    TaivEventBuffer empty;

    // Not the root: neither transport nor clock.
    gen.processIncomingEvents (makeEvents ({ makeEvent (TaivEvent::Type::NoteOn, 60, 100, 0, 1) }), 512);
    // Only the note comes through. This block must not use up the change to playing either, since
    // the first block as root below still has to report the start.
    EXPECT_EQ (gen.getEventBuffer().getNumUsed(), 1);

    mc.root = &gen;
    gen.processIncomingEvents (makeEvents ({ makeEvent (TaivEvent::Type::NoteOn, 60, 100, 0, 1),
                                             makeEvent (TaivEvent::Type::NoteOn, 62, 100, 30, 2) }), 512);

    ASSERT_EQ (gen.getEventBuffer().getNumUsed(), 4);
    // The note and the start event are both at 0; the note was in the buffer already and keeps its
    // place in front.
    EXPECT_TRUE (gen.getEventBuffer()[0].isNoteOn());
    EXPECT_EQ (gen.getEventBuffer()[1].getType(), TaivEvent::Type::MidiStart);
    EXPECT_EQ (gen.getEventBuffer()[1].getTimestamp(), 0);

    // (1 - 0.99) quarter notes at 120 bpm: 220.5 samples.
    const auto& clock = gen.getEventBuffer()[3];
    EXPECT_EQ (clock.getType(), TaivEvent::Type::SongPosition);
    EXPECT_EQ (clock.getTimestamp(), 220);
    // The sample position is split into seven-bit parts: 220 & 127 = 92 goes into the number and 1
    // into the value, and 1 * 128 + 92 = 220.
    EXPECT_EQ (clock.getNumber(), 220 & 127);
    EXPECT_EQ (clock.getValue(), 1);

    // Still playing, no grid line in this block: nothing.
    position.ppqPosition = 0.0;
    // The start is reported once, on the change to playing. A position exactly on a grid line at
    // the block's start gives no clock event either.
    gen.processIncomingEvents (empty, 512);
    EXPECT_TRUE (gen.getEventBuffer().isEmpty());

    // Each quarter note of 22050 samples gives one clock event.
    int numClocks = 0;

    // 44100 / 512 + 1 is 87 blocks, or 44544 samples. The grid lines at 22050 and 44100 fall
    // inside them, while the one at 0 sits on the first block's start and does not count, which
    // leaves two.
    for (int block = 0; block < 44100 / 512 + 1; ++block)
    {
        position.ppqPosition = block * 512 / 22050.0;
        gen.processIncomingEvents (empty, 512);
        numClocks += timestampsOf (TaivEvent::Type::SongPosition).size();
    }

    EXPECT_EQ (numClocks, 2);

    position.isPlaying = false;
    gen.processIncomingEvents (empty, 512);
    ASSERT_EQ (gen.getEventBuffer().getNumUsed(), 1);
    EXPECT_EQ (gen.getEventBuffer()[0].getType(), TaivEvent::Type::MidiStop);

    // The stop is an edge like the start: a second block at rest adds nothing.
    gen.processIncomingEvents (empty, 512);
    EXPECT_TRUE (gen.getEventBuffer().isEmpty());

    // The controller only borrows its root, so the pointer is taken back while the generator still
    // exists.
    mc.root = nullptr;
}

TEST_F (IntakeFixture, ClockSpeedsAndTheirRefusal)
{
    // The exponent counts powers of two from the quarter note: 4 gives 0, 8 gives 1, 1 gives -2.
    // Zero switches the clock off and comes last, so that is the state the refused speed below is
    // checked against.
    const std::pair<int, int> cases[] = { { 1, -2 }, { 2, -1 }, { 4, 0 }, { 8, 1 }, { 16, 2 }, { 32, 3 }, { 0, ModulatorSynth::clockSpeedOff } };

    for (const auto& [speed, exponent] : cases)
    {
        EXPECT_TRUE (gen.setClockSpeed (speed).wasOk());
        EXPECT_EQ (gen.getClockSpeedExponent(), exponent) << speed;
    }

    const auto r = gen.setClockSpeed (3);
    EXPECT_TRUE (r.failed());
    EXPECT_EQ (r.getErrorMessage(), "Unknown clockspeed. Use 1,2,4,8,16 or 32");
    EXPECT_EQ (gen.getClockSpeedExponent(), ModulatorSynth::clockSpeedOff);
}

//==============================================================================
TEST (MidiProcessorChain, WholeBufferProcessorsRunFirstAndRealignLateEvents)
{
    MainController mc;
    TestGenerator gen (&mc);
    auto* chain = gen.getMidiProcessorChain();
    auto* a = new TestMidiProcessor (&mc, "A");
    auto* b = new TestMidiProcessor (&mc, "B");
    auto* player = new TestMidiProcessor (&mc, "Player", true);
    auto* player2 = new TestMidiProcessor (&mc, "Player2", true);

    // Added in the order a, b, player, player2. The chain lists the whole-buffer processors first
    // and keeps the order of adding within both groups.
    for (auto* p : { a, b, player, player2 })
        chain->getHandler()->add (p, nullptr);

    ASSERT_EQ (chain->getNumChildProcessors(), 4);
    EXPECT_EQ (chain->getChildProcessor (0), player);
    EXPECT_EQ (chain->getChildProcessor (1), player2);
    EXPECT_EQ (chain->getChildProcessor (2), a);
    EXPECT_EQ (chain->getChildProcessor (3), b);
    // Indices past either end give a null pointer, so callers can probe without knowing the count.
    EXPECT_EQ (chain->getChildProcessor (4), nullptr);
    EXPECT_EQ (chain->getChildProcessor (-1), nullptr);
    EXPECT_EQ (chain->getAttribute (17), 1.0f);
    EXPECT_EQ (a->getParent(), chain);

    // Adds a note at 512, one past the last sample of the block, which the chain must pull back to
    // 511.
    player->onBuffer = [] (TaivEventBuffer& buffer, int numSamples)
    {
        buffer.addEvent (makeEvent (TaivEvent::Type::NoteOn, 70, 100, numSamples, 9));
    };

    TaivEventBuffer events;
    chain->processEventBuffer (events, 512);
    ASSERT_EQ (events.getNumUsed(), 1);
    EXPECT_EQ (events[0].getTimestamp(), 511);
    // The note that the player added reaches the per-event processors in the same call, because
    // whole-buffer processors run before them.
    EXPECT_EQ (a->numSeen, 1);

    // A bypassed whole-buffer processor still sees the buffer; removing it ends that.
    player->setBypassed (true, juce::dontSendNotification);
    events.clear();
    chain->processEventBuffer (events, 512);
    EXPECT_EQ (player->numPreprocessed, 2);

    // With false the chain lets go of the processor without deleting it, so the test owns it again
    // and deletes it below.
    chain->getHandler()->remove (player, false);
    EXPECT_EQ (chain->getNumWholeBufferProcessors(), 1);
    events.clear();
    chain->processEventBuffer (events, 512);
    EXPECT_EQ (player->numPreprocessed, 2);
    delete player;

    // Comes before the locals are destroyed, so whatever it runs still finds the controller and
    // the generator.
    pumpMessages();
}

TEST (MidiProcessorChain, BypassedProcessorsIgnoreTheirTimerEvents)
{
    MainController mc;
    TestGenerator gen (&mc);
    auto* chain = gen.getMidiProcessorChain();
    auto* script = new TestMidiProcessor (&mc, "Script");
    auto* behind = new TestMidiProcessor (&mc, "Behind");
    chain->getHandler()->add (script, nullptr);
    chain->getHandler()->add (behind, nullptr);

    script->setTimerIndex (2);
    script->setBypassed (true, juce::dontSendNotification);

    // The last argument is the channel, which holds the timer index: 2 belongs to the script, 1
    // does not.
    auto ownTimer = makeEvent (TaivEvent::Type::TimerEvent, 0, 0, 0, 0, 2);
    auto otherTimer = makeEvent (TaivEvent::Type::TimerEvent, 0, 0, 0, 0, 1);

    chain->processEvent (ownTimer);
    chain->processEvent (otherTimer);
    EXPECT_TRUE (ownTimer.isIgnored());
    EXPECT_FALSE (otherTimer.isIgnored());
    // Only the other timer's event gets here. The bypassed script marks its own event as ignored,
    // and processors further down do not see ignored events.
    EXPECT_EQ (behind->numSeen, 1);
    EXPECT_EQ (script->numSeen, 0);

    // A bypassed chain runs nothing and ignores every timer event.
    chain->setBypassed (true, juce::dontSendNotification);
    auto note = makeEvent (TaivEvent::Type::NoteOn, 60, 100, 0, 1);
    auto timer = makeEvent (TaivEvent::Type::TimerEvent, 0, 0, 0, 0, 1);
    chain->processEvent (note);
    chain->processEvent (timer);
    // A note passes a bypassed chain unchanged so that the generator can still play it.
    EXPECT_FALSE (note.isIgnored());
    EXPECT_TRUE (timer.isIgnored());
    EXPECT_EQ (behind->numSeen, 1);

    pumpMessages();
}

TEST (MidiProcessorChain, RefusedModuleIsDeletedNotLeaked)
{
    MainController mc;
    TestGenerator gen (&mc);

    // Derives from Processor directly, so it is no MIDI processor and the chain refuses it. The
    // flag lives outside the object and can be read after its deletion.
    struct Tracked : public Processor
    {
        Tracked (MainController* m, bool& f) : Processor (m, "Tracked", 1), flag (f) {}
        ~Tracked() override { flag = true; }
        bool& flag;
    };

    bool deleted = false;
    // The handler takes ownership even of what it refuses, so the caller must not touch the
    // pointer after this call.
    gen.getMidiProcessorChain()->getHandler()->add (new Tracked (&mc, deleted), nullptr);

    EXPECT_TRUE (deleted);
    EXPECT_EQ (gen.getMidiProcessorChain()->getNumChildProcessors(), 0);

    // A module the chain does not hold is left alone on removal.
    bool strangerDeleted = false;
    // This one lives on the stack. The chain has to check that it holds a module before it deletes
    // one, even when asked to delete.
    Tracked stranger (&mc, strangerDeleted);
    gen.getMidiProcessorChain()->getHandler()->remove (&stranger, true);
    EXPECT_FALSE (strangerDeleted);
}

TEST (MidiProcessorChain, ClearTakesTheProcessorsOutOfTheRunningTreeBeforeDeletingThem)
{
    MainController mc;
    TestGenerator gen (&mc);
    auto* chain = gen.getMidiProcessorChain();

    struct Watched : public TestMidiProcessor
    {
        Watched (MainController* m, const juce::String& id, bool wholeBuffer, juce::StringArray& l)
            : TestMidiProcessor (m, id, wholeBuffer), log (l)
        {
        }

        ~Watched() override
        {
            // Taken inside the destructor, because the state at the moment of deletion is what
            // counts: still in the running tree or not, audio lock held or not.
            const auto audioLocked = LockHelpers::ownsLockOfType (getMainController(), LockHelpers::Type::AudioLock);
            log.add (getId() + (isActiveInTree() ? " active" : " out") + (audioLocked ? " locked" : ""));
        }

        juce::StringArray& log;
    };

    juce::StringArray log;
    chain->getHandler()->add (new Watched (&mc, "A", false, log), nullptr);
    chain->getHandler()->add (new Watched (&mc, "Player", true, log), nullptr);
    // Without this the processors would be inactive from the start, and "out" would prove nothing
    // about clear.
    gen.setActiveInTree (true);

    chain->getHandler()->clear();

    EXPECT_EQ (chain->getNumChildProcessors(), 0);
    EXPECT_EQ (chain->getNumWholeBufferProcessors(), 0);
    // Both were taken out of the tree first and deleted with the audio lock released, so freeing
    // them cannot hold up the audio thread.
    EXPECT_EQ (log, juce::StringArray ({ "A out", "Player out" }));
    EXPECT_TRUE (chain->isActiveInTree());

    // The block after a clear runs through no processor.
    TaivEventBuffer events;
    events.addEvent (makeEvent (TaivEvent::Type::NoteOn, 60, 100, 0, 1));
    chain->processEventBuffer (events, 512);
    EXPECT_EQ (events.getNumUsed(), 1);

    pumpMessages();
}
