/*
 * Drives an arpeggiator by handing it note, controller and timer events one at a time and reading
 * back the notes it queued. The first key starts the sequence and plays at once, and each timer
 * event after it is one further step. Queued events pile up until they are taken, so tests that
 * reuse the instance empty the queue before they measure. A control change waits for the next
 * processed event, which is why a plain controller event often follows one. The later cases cover
 * expression per channel, allocation, changes from another thread, values out of range and saved
 * state.
 */
#include "tests/scripting/hardcoded_midi/HardcodedFixture.h"

#include "controller/MainController.h"
#include "modules/MPEData.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "scripting/api/ComplexDataScriptComponent.h"
#include "tests/support/CountingAllocator.h"

#include <thread>

namespace taiv::test
{
namespace
{

struct ArpFixture : public HardcodedFixture
{
    ArpFixture()
    {
        // At 120 beats per minute a beat lasts 0.5 seconds, and the default speed setting makes a
        // step a quarter of that, the 0.125 seconds used in the timing tests.
        mc.getAudioRoad().currentTempo = 120.0;
        arp = add<Arpeggiator> ("Arp");
    }

    /** One tick of the arpeggiator's own timer. */
    TaivEvent tick (int timestamp = 0)
    {
        // A timer event carries the timer's index in the place where other events have their
        // channel.
        return run (*arp, make (Type::TimerEvent, arp->getTimerIndex(), 0, 0, timestamp));
    }

    /** The note numbers of the note-ons queued since the last call. */
    juce::String playedNotes()
    {
        juce::StringArray notes;

        // Taking the queue empties it, so the note-offs in it are dropped here as well and cannot
        // be checked afterwards.
        for (const auto& e : takeQueued())
            if (e.isNoteOn())
                notes.add (juce::String (e.getNoteNumber()));

        return notes.joinIntoString (" ");
    }

    /** Presses the keys in order, then plays as many timer steps and gives
        every note played (the first step comes with the first key). */
    juce::String play (std::initializer_list<int> keys, int numTicks)
    {
        for (auto k : keys)
            run (*arp, noteOn (k));

        for (int i = 0; i < numTicks; ++i)
            tick();

        // Includes whatever was queued before the call, so a test that plays twice has to take the
        // queue in between.
        return playedNotes();
    }

    Arpeggiator* arp = nullptr;
};

TEST_F (ArpFixture, ItBuildsItsControlsAndParameterIds)
{
    auto* content = arp->getScriptingContent();
    EXPECT_EQ (content->width, 800);
    EXPECT_EQ (content->height, 550);
    EXPECT_EQ (content->getNumComponents(), 28);
    EXPECT_EQ (content->getComponent (0)->getName().toString(), "BypassButton");
    EXPECT_EQ (content->getComponent (27)->getName().toString(), "MIDILabel4");

    juce::StringArray ids;

    for (const auto& id : arp->getParameterIdList())
        ids.add (id.toString());

    // The joined text fixes the order of the ids as well as their names.
    EXPECT_EQ (ids.joinIntoString (" "), "Bypass Reset NumSteps StepReset Stride SortKeys Tempo Direction OctaveRange "
                                         "Shuffle CurrentStep EnableTieNotes InputChannel OutputChannel MPEStartChannel Hold");

    struct Start { const char* name; double value; };
    // The channel lists count from 1 with "all channels" first, so entry 3 stands for channel 2.
    // The MPE start list has "Inactive" first, and its entry 2 is channel 2 itself.
    const Start starts[] = { { "NumStepSlider", 4 }, { "StepSkipSlider", 1 }, { "SpeedKnob", 11 }, { "SequenceComboBox", 1 },
                             { "EnableTie", 1 }, { "ChannelSelector", 1 }, { "MPEStartChannel", 2 }, { "MPEEndChannel", 16 } };

    for (const auto& s : starts)
        EXPECT_EQ ((double) controlValue (*arp, s.name), s.value) << s.name;

    // A label sits 20 pixels above its target and is as wide.
    auto* label = content->getComponentWithName ("NoteLabel");
    EXPECT_EQ ((int) label->getScriptObjectProperty ("x"), 160);
    EXPECT_EQ ((int) label->getScriptObjectProperty ("y"), 10);
    EXPECT_EQ ((int) label->getScriptObjectProperty ("width"), 512);

    // The packs are the module's slider packs 0 to 2.
    EXPECT_EQ (arp->getSliderPack (0)->getNumSliders(), 4);
    EXPECT_FLOAT_EQ (arp->getSliderPack (1)->getValue (3), 127.0f);
    // This pack holds the step lengths in percent, so a note lasts 75 % of its step by default.
    EXPECT_FLOAT_EQ (arp->getSliderPack (2)->getValue (0), 75.0f);
    EXPECT_FLOAT_EQ (arp->getSliderPack (1)->getDefaultValue(), 127.0f);
}

TEST_F (ArpFixture, TheStepCountSizesThePacksUpTo128)
{
    struct Case { double value; int sliders; };
    // Going from 200 to 8 to 0 shrinks packs that were filled before and tries both limits: at
    // most 128 steps and never fewer than one.
    const Case cases[] = { { 200, 128 }, { 8, 8 }, { 0, 1 } };

    for (const auto& c : cases)
    {
        setControl (*arp, "NumStepSlider", c.value);

        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (arp->getSliderPack (i)->getNumSliders(), c.sliders) << c.value;

        EXPECT_EQ ((int) arp->getScriptingContent()->getComponentWithName ("CurrentValue")->getScriptObjectProperty ("max"), c.sliders);
    }
}

TEST_F (ArpFixture, DirectionsAndOctavesMakeTheirPatterns)
{
    struct Case
    {
        int direction, octaves;
        bool sortKeys;
        std::initializer_list<int> keys;
        int ticks;
        const char* notes;
    };

    // The first key sounds while it is alone, which is why the downward case opens with 60 before
    // it goes 67, 64, 60. Mode 3 turns around without repeating the end notes. Two octaves add the
    // keys at +12 and +24, and -1 adds them at -12. With sorting, 67 plays alone, then the list
    // becomes 60, 67 and the second step meets 67 again.
    const Case cases[] = {
        { 1, 0, false, { 60, 64, 67 }, 5, "60 64 67 60 64 67" },
        { 3, 0, false, { 60, 64, 67 }, 6, "60 64 67 64 60 64 67" },
        { 2, 0, false, { 60, 64, 67 }, 3, "60 67 64 60" },
        { 1, 2, false, { 60, 64 }, 6, "60 64 72 76 84 88 60" },
        { 1, -1, false, { 60, 64 }, 4, "60 64 48 52 60" },
        { 1, 0, false, { 67, 60 }, 3, "67 60 67 60" },
        { 1, 0, true, { 67, 60 }, 3, "67 67 60 67" },
    };

    for (const auto& c : cases)
    {
        setControl (*arp, "ResetButton", 1);
        setControl (*arp, "SequenceComboBox", c.direction);
        setControl (*arp, "OctaveRange", c.octaves);
        setControl (*arp, "SortKeysButton", c.sortKeys ? 1 : 0);
        // The keys of the case before are never released, so they are cleared here. This event
        // also applies the control changes above, and whatever it queues is thrown away before the
        // new case plays.
        run (*arp, make (Type::AllNotesOff, 1, 0, 0));
        takeQueued();

        EXPECT_EQ (play (c.keys, c.ticks), c.notes) << "direction " << c.direction << " octaves " << c.octaves;
    }
}

TEST_F (ArpFixture, TheSortedOrderRestartsFromTheLastNote)
{
    // With sorting the step after two keys are in looks up the last note:
    // G C held give C G in turn.
    setControl (*arp, "SortKeysButton", 1);
    run (*arp, noteOn (67));
    run (*arp, noteOn (60));

    for (int i = 0; i < 4; ++i)
        tick();

    const auto notes = playedNotes();
    // Only the alternation is checked, so the notes at the start, before both keys are in, stay
    // open.
    EXPECT_TRUE (notes.contains ("60 67 60")) << notes;
}

TEST_F (ArpFixture, SwingAlternatesTheTimerIntervalsAndLengthsAreInSamples)
{
    setControl (*arp, "Shuffle", 0.5);

    run (*arp, noteOn (60));
    EXPECT_DOUBLE_EQ (arp->getStepDurationSeconds(), 0.125);
    // Half of the swing amount is added to one step and taken from the next: 0.125 * 1.25 =
    // 0.15625 and 0.125 * 0.75 = 0.09375. A pair still lasts 0.25 seconds, so the tempo holds.
    EXPECT_NEAR (arp->getSynthObject().getTimerInterval(), 0.15625, 1e-9);
    tick();
    EXPECT_NEAR (arp->getSynthObject().getTimerInterval(), 0.09375, 1e-9);
    tick();
    EXPECT_NEAR (arp->getSynthObject().getTimerInterval(), 0.15625, 1e-9);

    // 75 % of an eighth of a second at 44.1 kHz, from the tick's position.
    setControl (*arp, "EnableTie", 0);
    run (*arp, noteOn (64));
    // Takes out the earlier events, so the note-off found below comes from the next tick.
    takeQueued();
    tick (100);

    int noteOffTime = -1;

    for (const auto& e : takeQueued())
        if (e.isNoteOff())
            noteOffTime = e.getTimestamp();

    // A step is 0.125 * 44100 = 5512.5 samples and 75 % of it is 4134.375, cut to 4134. With the
    // tick at 100 the note ends at 4234.
    EXPECT_EQ (noteOffTime, 100 + (int) (75.0f * (float) (0.125 * 44100.0) / 100.0));

    // After a stop the longer interval comes first again.
    run (*arp, noteOff (60));
    run (*arp, noteOff (64));
    EXPECT_FALSE (arp->isPlaying());
    run (*arp, noteOn (60));
    EXPECT_NEAR (arp->getSynthObject().getTimerInterval(), 0.15625, 1e-9);
}

TEST_F (ArpFixture, TempoZeroCountsAs120AndStepsAreAtLeast40Ms)
{
    struct Case { double bpm; int division; double seconds; };
    // At 60 beats per minute a beat lasts one second, so entry 5 is a whole beat. At 300 a beat is
    // 0.2 seconds and entry 18 would fall below the lower limit, so the step stays at 0.04.
    const Case cases[] = { { 0.0, 11, 0.125 }, { 60.0, 5, 1.0 }, { 300.0, 18, 0.04 } };

    for (const auto& c : cases)
    {
        mc.getAudioRoad().currentTempo = c.bpm;
        setControl (*arp, "SpeedKnob", c.division);
        run (*arp, noteOn (60));
        EXPECT_NEAR (arp->getStepDurationSeconds(), c.seconds, 1e-6) << c.bpm;
        // Stops the sequence, so the next case starts afresh with its own tempo and division.
        run (*arp, noteOff (60));
    }
}

TEST_F (ArpFixture, AStrideWalksTheStepsAndAResetRestarts)
{
    setControl (*arp, "StepSkipSlider", -1);
    run (*arp, noteOn (60));
    // The displayed step counts from 1. With four steps and a stride of -1 the walk wraps from 1
    // to 4 instead of going below the first step.
    juce::StringArray steps { juce::String (arp->getDisplayedStep()) };

    for (int i = 0; i < 4; ++i)
    {
        tick();
        steps.add (juce::String (arp->getDisplayedStep()));
    }

    EXPECT_EQ (steps.joinIntoString (" "), "1 4 3 2 1");

    setControl (*arp, "StepSkipSlider", 1);
    setControl (*arp, "StepReset", 3);
    // Applied with the note-on that follows, so that key starts at step 1 again. From there the
    // sequence returns to 1 after three steps, although the packs still have four.
    setControl (*arp, "ResetButton", 1);
    run (*arp, noteOn (60));
    steps.clearQuick();
    steps.add (juce::String (arp->getDisplayedStep()));

    for (int i = 0; i < 5; ++i)
    {
        tick();
        steps.add (juce::String (arp->getDisplayedStep()));
    }

    EXPECT_EQ (steps.joinIntoString (" "), "1 2 3 1 2 3");
}

TEST_F (ArpFixture, TheDisplayFollowsOnTheMessageThreadOnly)
{
    run (*arp, noteOn (60));
    tick();
    EXPECT_EQ (arp->getDisplayedStep(), 2);

    // Nothing reached the component from the audio thread.
    EXPECT_EQ ((int) controlValue (*arp, "CurrentValue"), 0);

    // The audio side only stores the step number, and this call carries it over to the component
    // and the packs. The component shows 2, counted from 1, while the pack's index is 1, counted
    // from 0.
    arp->updateDisplay();
    EXPECT_EQ ((int) controlValue (*arp, "CurrentValue"), 2);
    EXPECT_EQ (arp->getSliderPack (1)->getDisplayedIndex(), 1);
}

TEST_F (ArpFixture, ARestAtLengthZeroPlaysNothing)
{
    // Writes the length without notifying anyone, and the sequence still has to find it when it
    // reaches the step.
    arp->getSliderPack (2)->setValue (1, 0.0f, juce::dontSendNotification);
    run (*arp, noteOn (60));
    run (*arp, noteOn (64));
    tick(); // step 1 is the rest
    tick();

    // The rest uses up the turn of key 64: the position among the keys moves on in silence, so the
    // step after it is 60 again.
    EXPECT_EQ (playedNotes(), "60 60");
}

TEST_F (ArpFixture, ChordsJoinWithinTwentyMilliseconds)
{
    // Mode 6 plays all held keys together on each step.
    setControl (*arp, "SequenceComboBox", 6);
    mc.getAudioRoad().uptime = 5.0;
    run (*arp, noteOn (60));
    mc.getAudioRoad().uptime = 5.01;
    run (*arp, noteOn (64));
    EXPECT_EQ (playedNotes(), "60 64");

    // The second key came 10 ms after the first and still joined the running step. This one comes
    // 50 ms after the first, so it stays silent until the next tick plays the full chord.
    mc.getAudioRoad().uptime = 5.05;
    run (*arp, noteOn (67));
    EXPECT_EQ (playedNotes(), "");

    tick();
    EXPECT_EQ (playedNotes(), "60 64 67");
}

TEST_F (ArpFixture, ChannelsDecideWhatIsArpeggiatedAndWhatPasses)
{
    setControl (*arp, "ChannelSelector", 3); // "Channel 2"
    auto out = run (*arp, noteOn (60, 100, 3));
    EXPECT_FALSE (out.isIgnored());
    EXPECT_FALSE (arp->isPlaying());

    setControl (*arp, "ChannelSelector", 1);       // all channels
    setControl (*arp, "OutputChannelSelector", 6); // "Channel 5"
    out = run (*arp, noteOn (60, 100, 2));
    // With all channels selected the key feeds the sequence and its own event still passes. The
    // queued note goes out on channel 5, entry 6 of the list.
    EXPECT_FALSE (out.isIgnored());
    const auto queued = takeQueued();
    ASSERT_EQ (queued.size() >= 1, true);
    EXPECT_EQ (queued[0].getChannel(), 5);

    setControl (*arp, "ChannelSelector", 6);
    // With a single input channel selected, a key on that channel is taken out of the stream
    // instead of passing.
    EXPECT_TRUE (run (*arp, noteOn (62, 100, 5)).isIgnored());

    // The same note on another channel keeps its first key.
    run (*arp, noteOn (60, 100, 5));
    // The list holds 60 and 62. The note on channel 3 never got in, and the second 60 neither adds
    // an entry nor changes the stored channel.
    EXPECT_EQ (arp->getHeldKeys().size(), 2);
    EXPECT_EQ (arp->getHeldKeys()[0].channel, 2);
}

TEST_F (ArpFixture, HoldKeepsTheSequenceUntilItIsReleased)
{
    setControl (*arp, "Hold", 1);
    run (*arp, noteOn (60));
    // With the latch on, the release does not take the key out of the sequence, so the tick below
    // plays it again.
    run (*arp, noteOff (60));
    tick();
    EXPECT_TRUE (arp->isPlaying());
    EXPECT_EQ (playedNotes(), "60 60");

    setControl (*arp, "Hold", 0);
    run (*arp, make (Type::Controller, 1, 1, 0)); // the next event applies the change
    EXPECT_FALSE (arp->isPlaying());
    // Step 0 means stopped, since running steps count from 1.
    EXPECT_EQ (arp->getDisplayedStep(), 0);
    EXPECT_TRUE (arp->getHeldKeys().isEmpty());
}

TEST_F (ArpFixture, TheBypassButtonStopsAndLetsEventsPass)
{
    run (*arp, noteOn (60));
    EXPECT_TRUE (arp->isPlaying());
    setControl (*arp, "BypassButton", 1);

    // The bypass takes effect with this very event, which therefore passes through. The held keys
    // are dropped, and an all-notes-off is requested so that notes already sounding do not hang.
    EXPECT_FALSE (run (*arp, noteOn (62)).isIgnored());
    EXPECT_FALSE (arp->isPlaying());
    EXPECT_TRUE (arp->getHeldKeys().isEmpty());
    EXPECT_TRUE (chain().isAllNotesOffAtNextBuffer());
}

TEST_F (ArpFixture, InMpeModeChannelOneAndTheRangeAreTakenAndExpressionFollows)
{
    mc.getMidiControllerAutomationHandler().getMPEData().setMpeMode (true);
    // Any event will do here: it lets the arpeggiator take up the new mode before the first key
    // arrives.
    run (*arp, make (Type::Controller, 1, 1, 0));

    EXPECT_FALSE (run (*arp, noteOn (60, 100, 17)).isIgnored()); // outside 2 to 16
    // Channel 1 is taken although the range starts at 2, because MPE uses it as the master channel
    // of the lower zone.
    EXPECT_TRUE (run (*arp, noteOn (60, 100, 1)).isIgnored());

    setControl (*arp, "MPEStartChannel", 1); // "Inactive": 2 to 16
    EXPECT_TRUE (run (*arp, noteOn (62, 100, 4)).isIgnored());
    run (*arp, make (Type::Controller, 4, 74, 20));
    run (*arp, make (Type::Aftertouch, 4, 33, 0));

    // The next step plays channel 4's key with its expression behind it.
    synth->getEventBuffer().clear();
    auto timer = make (Type::TimerEvent, arp->getTimerIndex(), 0, 0, 7);
    // The timer event is put into the synth's own buffer because the expression events are read
    // back from there and not from the queue that takeQueued() empties.
    synth->getEventBuffer().addEvent (timer);
    arp->processEvent (timer);
    takeQueued();

    juce::StringArray expression;

    for (const auto& e : synth->getEventBuffer())
        if (! e.isTimerEvent())
            expression.add (e.getTypeAsString() + " " + juce::String (e.getChannel()) + " " + juce::String (e.getNumber()) + " "
                            + juce::String (e.getValue()) + " @" + juce::String (e.getTimestamp()));

    // No pitch bend came in on channel 4, so the centre is sent: 64 * 128 + 0 = 8192, with the low
    // seven bits as the number and the high ones as the value. All three events share the tick's
    // position, 7.
    EXPECT_EQ (expression.joinIntoString (", "), "Controller 4 74 20 @7, PitchBend 4 0 64 @7, Aftertouch 4 33 0 @7");
}

TEST_F (ArpFixture, StepsNeverAllocate)
{
    // The first notes run before the counter exists, so anything set up on first use is not
    // counted.
    run (*arp, noteOn (60));
    run (*arp, noteOn (64));
    tick();
    takeQueued();

    ScopedAllocationCounter counter;

    for (int i = 0; i < 32; ++i)
    {
        run (*arp, noteOn (67 + (i % 5)));
        tick (i);
        run (*arp, noteOff (67 + (i % 5)));
        tick (i);

        // The queues are emptied directly, because takeQueued() returns a list, and building one
        // could allocate inside the counted stretch.
        chain().takeEventsFromOtherThreads();
        chain().getFutureEventBuffer().clear();
    }

    run (*arp, make (Type::AllNotesOff, 1, 0, 0));
    EXPECT_EQ (counter.getNumAllocations(), 0u);
}

TEST_F (ArpFixture, ControlChangesFromAnotherThreadReachTheAudioThreadInOrder)
{
    std::atomic<bool> done { false };

    std::thread controls ([&]
    {
        for (int i = 0; i < 400; ++i)
        {
            setControl (*arp, "SequenceComboBox", 1 + i % 6);
            setControl (*arp, "Hold", i % 2);
            setControl (*arp, "ChannelSelector", 1 + i % 3);

            if (i % 50 == 0)
                setControl (*arp, "ResetButton", 1);
        }

        done = true;
    });

    int i = 0;

    // Runs until the other thread is done and at least 100 times, so the event side gets a fair
    // share even if the changes finish early.
    while (! done.load() || i < 100)
    {
        run (*arp, noteOn (60 + i % 12, 100, 1 + i % 3));
        tick (i % 512);
        // Releases another note than the one just pressed, so keys overlap, pile up and are
        // sometimes released without being held.
        run (*arp, noteOff (60 + (i + 5) % 12, 1 + i % 3));
        chain().takeEventsFromOtherThreads();
        chain().getFutureEventBuffer().clear();
        ++i;
    }

    controls.join();

    // The last values win once the queue has been applied.
    setControl (*arp, "Hold", 0);
    setControl (*arp, "ResetButton", 1);
    run (*arp, make (Type::Controller, 1, 1, 0));
    EXPECT_FALSE (arp->isPlaying());
    EXPECT_TRUE (arp->getHeldKeys().isEmpty());
}

TEST_F (ArpFixture, EveryChangeAppliesThoughNoEventCameForHundredsOfThem)
{
    // More changes than the queue has room for, with no event between them:
    // the last of each kind decides, as the interface shows it.
    for (int i = 0; i < 300; ++i)
    {
        // The first 299 rounds switch between 1 and 3 with the latch off, and only the last sets 2
        // and turns it on. A result of 2 with the latch on can thus only come from the final
        // changes.
        setControl (*arp, "SequenceComboBox", i == 299 ? 2 : 1 + 2 * (i % 2));
        setControl (*arp, "Hold", i == 299 ? 1 : 0);
    }

    EXPECT_EQ (play ({ 60, 64, 67 }, 3), "60 67 64 60");
    EXPECT_EQ (arp->getDirectionMode(), 2);
    EXPECT_TRUE (arp->isHoldActive());

    for (int k : { 60, 64, 67 })
        run (*arp, noteOff (k));

    EXPECT_TRUE (arp->isPlaying()); // held by the latch

    // A reset and a release of the latch late in a long run still stop it.
    for (int i = 0; i < 300; ++i)
        setControl (*arp, "SequenceComboBox", 1 + i % 2);

    setControl (*arp, "Hold", 0);
    setControl (*arp, "ResetButton", 1);
    // The loop ended on i = 299, so 1 + 299 % 2 = 2 is the mode that must be in force once this
    // event has applied the backlog.
    run (*arp, make (Type::Controller, 1, 1, 0));
    EXPECT_FALSE (arp->isPlaying());
    EXPECT_FALSE (arp->isHoldActive());
    EXPECT_EQ (arp->getDirectionMode(), 2);
    EXPECT_EQ (arp->getDisplayedStep(), 0);

    // And after the backlog the queue keeps the order again.
    setControl (*arp, "SequenceComboBox", 3);
    // Two changes of one control with no event between them: the later one, 1, has to win.
    setControl (*arp, "SequenceComboBox", 1);
    run (*arp, make (Type::Controller, 1, 1, 0));
    EXPECT_EQ (arp->getDirectionMode(), 1);
}

TEST_F (ArpFixture, ControlValuesBeyondTheirRangeNeitherWrapNorStepBackwards)
{
    const char* controls[] = { "NumStepSlider", "StepReset",   "StepSkipSlider", "SpeedKnob",       "SequenceComboBox",
                               "OctaveRange",   "Shuffle",     "CurrentValue",   "ChannelSelector", "OutputChannelSelector",
                               "MPEStartChannel", "MPEEndChannel", "Hold" };

    // Taken once, before any extreme value is sent, and restored ahead of each one, so no case
    // inherits a setting from the case before.
    const auto defaults = arp->exportAsValueTree();

    for (const auto* name : controls)
    {
        for (const auto& h : hostileNumbers)
        {
            arp->restoreFromValueTree (defaults);
            sendControl (*arp, name, h.value);
            run (*arp, make (Type::AllNotesOff, 1, 0, 0));
            takeQueued();

            for (int k : { 60, 64 })
                run (*arp, noteOn (k));

            for (int i = 0; i < 5; ++i)
            {
                tick();
                // The step serves as an index into packs of at most 128 sliders, so it has to stay
                // between 0 and 127 whatever the control was given.
                EXPECT_GE (arp->getCurrentStep(), 0) << name << " " << h.name;
                EXPECT_LT (arp->getCurrentStep(), 128) << name << " " << h.name;
                // An infinite or undefined duration would end up as the timer interval.
                EXPECT_TRUE (std::isfinite (arp->getStepDurationSeconds())) << name << " " << h.name;
            }

            for (const auto& e : takeQueued())
                if (e.isNoteOn())
                {
                    EXPECT_TRUE (e.getChannel() >= 1 && e.getChannel() <= 16) << name << " " << h.name;
                }

            for (int k : { 60, 64 })
                run (*arp, noteOff (k));
        }
    }
}

TEST_F (ArpFixture, AnOutputChannelBeyondTheListIsItsLastEntry)
{
    // 300 must not wrap through a byte to channel 44.
    sendControl (*arp, "OutputChannelSelector", 300);
    run (*arp, noteOn (60));
    int numNoteOns = 0;

    for (const auto& e : takeQueued())
    {
        if (e.isNoteOn())
        {
            EXPECT_EQ (e.getChannel(), 16);
            ++numNoteOns;
        }
    }

    // The channel check sits inside a condition and would pass without a single note-on, so the
    // count proves that it ran.
    EXPECT_EQ (numNoteOns, 1);

    sendControl (*arp, "ChannelSelector", 300);
    // The input list is limited in the same way: 300 counts as its last entry, channel 16, so that
    // channel is taken and channel 3 passes.
    EXPECT_TRUE (run (*arp, noteOn (62, 100, 16)).isIgnored());
    EXPECT_FALSE (run (*arp, noteOn (62, 100, 3)).isIgnored());
}

TEST_F (ArpFixture, ARestoreKeepsOneComponentPerNameAndTheRestoredSettings)
{
    setControl (*arp, "SequenceComboBox", 2);
    setControl (*arp, "NumStepSlider", 8);
    arp->getSliderPack (0)->setValue (1, 12.0f);
    const auto state = arp->exportAsValueTree();

    std::unique_ptr<Arpeggiator> other (new Arpeggiator (&mc, "Other", synth.get()));
    other->restoreFromValueTree (state);
    // Restoring a second time must reuse the components by name. If each restore added its own,
    // the count below would rise above 28.
    other->restoreFromValueTree (state);

    EXPECT_EQ (other->getScriptingContent()->getNumComponents(), 28);
    EXPECT_EQ ((int) controlValue (*other, "SequenceComboBox"), 2);
    EXPECT_EQ (other->getSliderPack (0)->getNumSliders(), 8);
    EXPECT_FLOAT_EQ (other->getSliderPack (0)->getValue (1), 12.0f);
}

} // namespace
} // namespace taiv::test
