/*
 * Feeds single events to the built-in MIDI processors and checks what comes out. The run helper
 * returns the event as the processor left it, so its ignored flag, channel and number can be
 * examined, while takeQueued fetches and removes the notes a processor created itself. Knobs are
 * set by component name through setControl, or through sendControl for out-of-range numbers.
 * RecordingProcessor stands in for a real type where the base class is tested: key tracking,
 * timers, restore and attributes. Pressed keys, MPE mode and the uptime clock are state that
 * outlives one event, so the order of calls within a test matters.
 */
#include "tests/scripting/hardcoded_midi/HardcodedFixture.h"

#include "modules/MPEData.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "modules/ModuleCatalogue.h"
#include "tests/support/CountingAllocator.h"

namespace taiv::test
{
namespace
{

/** A built-in type that records its callbacks. */
struct RecordingProcessor : public HardcodedScriptProcessor
{
    RecordingProcessor (MainController* mc, const juce::String& id, ModulatorSynth* s) : HardcodedScriptProcessor (mc, id, s)
    {
        // Called from this constructor and not from the base one, because a virtual call made
        // while the base is being constructed would not reach the onInit below. The counters are
        // already set to their initial values here, so numInits is 1 once construction ends.
        runInitialisation();
    }

    juce::Identifier getType() const override { return "Recording"; }

    void onInit() override
    {
        ++numInits;
        addKnob ("first", 0, 0);
        addButton ("second", 10, 0);
    }

    void onNoteOn() override { ++numNoteOns; }
    void onTimer (int offset) override { timerOffsets.push_back (offset); }

    void onControl (ScriptComponent* c, const juce::var& value) override
    {
        // Each call becomes one "name=value" entry, so that a test can compare the order, number
        // and values of the callbacks as a single string.
        controls.add (c->getName().toString() + "=" + value.toString());
    }

    int numInits = 0, numNoteOns = 0;
    std::vector<int> timerOffsets;
    juce::StringArray controls;
};

// Builds each type by its index in the chain's factory, where 0 to 2 are taken by the chain's own
// types and 3 to 10 by the built-in ones. A type inserted in the middle would shift the indices
// after it and fail here.
TEST_F (HardcodedFixture, TheFactoryBuildsTheEightTypesAfterTheChainsOwnThree)
{
    MidiProcessorFactoryType factory (synth.get());
    auto& builtIn = factory.getHardcodedScriptFactory();

    struct Case { int index; const char* type; const char* name; const char* description; };
    // The texts are compared exactly, including the trailing space that two of the descriptions
    // have.
    const Case cases[] = {
        { 3, "LegatoWithRetrigger", "Legato with Retrigger", "Enables monophonic mode and retriggers the pressed key if there was a key release. " },
        { 4, "CCSwapper", "CC Swapper", "Swaps two control change numbers." },
        { 5, "ReleaseTrigger", "Release Trigger", "Allows release trigger functionality with a time variant decrease of the velocity. " },
        { 6, "CC2Note", "MIDI CC to Note Generator", "deprecated" },
        { 7, "ChannelFilter", "MIDI Channel Filter", "Filters messages that do not fit the given channel." },
        { 8, "ChannelSetter", "MIDI Channel Setter", "Changes the MIDI channel of every incoming message." },
        { 9, "MidiMuter", "MidiMuter", "Mutes the incoming note-on messages, but leaves everything else through." },
        { 10, "Arpeggiator", "Arpeggiator", "A arpeggiator module" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (factory.getTypeNames()[c.index].type.toString(), c.type);
        EXPECT_EQ (factory.getTypeNames()[c.index].name, c.name);
        EXPECT_TRUE (factory.isBuilt (c.index)) << c.type;

        std::unique_ptr<Processor> p (factory.createProcessor (c.index, "m"));
        ASSERT_NE (p, nullptr) << c.type;
        EXPECT_NE (dynamic_cast<HardcodedScriptProcessor*> (p.get()), nullptr);
        EXPECT_EQ (p->getType().toString(), c.type);
        EXPECT_EQ (p->getName(), c.name);
        EXPECT_EQ (p->getDescription(), c.description);
        EXPECT_EQ (static_cast<MidiProcessor*> (p.get())->getOwnerSynth(), synth.get());
        // The same description is kept in the module catalogue, so a change to one text has to be
        // made in the other as well.
        EXPECT_EQ (ModuleCatalogue::findEntry (c.type)->description, c.description);
    }

    // Index 2 lies just before the eight built-in types and index 11 just after them. Both give a
    // null pointer, and so does the chain's factory for 11.
    EXPECT_EQ (builtIn.createProcessor (2, "player"), nullptr);
    EXPECT_EQ (builtIn.createProcessor (11, "none"), nullptr);
    EXPECT_EQ (factory.createProcessor (11, "none"), nullptr);
}

TEST_F (HardcodedFixture, MpeListenersKnowTheStateRightAfterTheirInit)
{
    // MPE is switched on before the processors exist. No change of mode follows their
    // construction, so they have to pick up the current state by themselves while they are
    // created.
    mc.getMidiControllerAutomationHandler().getMPEData().setMpeMode (true);

    std::unique_ptr<ReleaseTriggerScriptProcessor> release (new ReleaseTriggerScriptProcessor (&mc, "r", synth.get()));
    std::unique_ptr<ChannelFilterScriptProcessor> filter (new ChannelFilterScriptProcessor (&mc, "f", synth.get()));
    std::unique_ptr<Arpeggiator> arp (new Arpeggiator (&mc, "a", synth.get()));

    EXPECT_TRUE (release->isMpeEnabled());
    EXPECT_TRUE (filter->isMpeEnabled());
    EXPECT_TRUE (arp->isMpeEnabled());

    // This time the processors already exist, so the new state has to reach them as a change.
    mc.getMidiControllerAutomationHandler().getMPEData().setMpeMode (false);
    EXPECT_FALSE (release->isMpeEnabled());
    EXPECT_FALSE (filter->isMpeEnabled());
    EXPECT_FALSE (arp->isMpeEnabled());
}

TEST_F (HardcodedFixture, AnIgnoredFlagIsClearedFirstAndArtificialNotesLeaveTheHeldKeys)
{
    auto* p = add<RecordingProcessor>();
    auto& keys = p->getSynthObject();

    auto ignored = noteOn (60);
    // The event arrives already ignored and comes back with the flag cleared. It also counts as a
    // pressed key, so an earlier processor's decision does not carry over into this one.
    ignored.ignoreEvent (true);
    EXPECT_FALSE (run (*p, ignored).isIgnored());
    EXPECT_EQ (keys.getNumPressedKeys(), 1);
    EXPECT_TRUE (keys.isKeyDown (60));

    // An artificial note still reaches onNoteOn, which brings the count to 2 with the note before
    // it, but it does not enter the pressed keys. Those follow only what is really held, here
    // still just key 60.
    auto artificial = noteOn (61);
    artificial.setArtificial();
    run (*p, artificial);
    EXPECT_EQ (p->numNoteOns, 2); // dispatched all the same
    EXPECT_EQ (keys.getNumPressedKeys(), 1);
    EXPECT_FALSE (keys.isKeyDown (61));

    run (*p, noteOff (60));
    run (*p, noteOff (60)); // never below 0
    EXPECT_EQ (keys.getNumPressedKeys(), 0);

    // All-notes-off empties the pressed keys without a note-off for key 62.
    run (*p, noteOn (62));
    run (*p, make (Type::AllNotesOff, 1, 0, 0));
    EXPECT_EQ (keys.getNumPressedKeys(), 0);
    EXPECT_FALSE (keys.isKeyDown (62));
}

// A timer event carries its slot in the channel field and its offset in the timestamp. With slot 2
// set, the event for slot 1 stays unignored and makes no callback, while the event for slot 2
// calls onTimer with 40 and is consumed.
TEST_F (HardcodedFixture, OnlyTheOwnTimerSlotRunsOnTimerAndIsIgnored)
{
    auto* p = add<RecordingProcessor>();
    p->setTimerIndex (2);

    const auto other = run (*p, make (Type::TimerEvent, 1, 0, 0, 40));
    EXPECT_FALSE (other.isIgnored());
    EXPECT_TRUE (p->timerOffsets.empty());

    const auto own = run (*p, make (Type::TimerEvent, 2, 0, 0, 40));
    EXPECT_TRUE (own.isIgnored());
    EXPECT_EQ (p->timerOffsets, std::vector<int> { 40 });
}

TEST_F (HardcodedFixture, ARestoreRunsInitAndOneControlCallbackPerComponent)
{
    auto* p = add<RecordingProcessor>();
    setControl (*p, "first", 0.25);
    // The state is taken while first is 0.25 and second has never been touched, which is why a
    // restore is expected to report 0.25 and 0.0.
    const auto state = p->exportAsValueTree();

    for (int round = 1; round <= 2; ++round)
    {
        p->controls.clear();
        // Moving the knob away from the saved value shows that the restore really brings 0.25
        // back. The clear that follows drops the entry for 0.75, so only callbacks made by the
        // restore are left to compare.
        setControl (*p, "first", 0.75);
        p->controls.clear();

        p->restoreFromValueTree (state);
        // The constructor ran init once and each restore runs it again, giving 2 and then 3. The
        // component count stays at 2 because a repeated init replaces the components instead of
        // adding to them.
        EXPECT_EQ (p->numInits, 1 + round);
        EXPECT_EQ (p->getScriptingContent()->getNumComponents(), 2);
        EXPECT_EQ (p->controls.joinIntoString (" "), "first=0.25 second=0.0");
        EXPECT_EQ ((double) controlValue (*p, "first"), 0.25);
    }

    // Attributes are the components, by index.
    EXPECT_EQ (p->getNumAttributes(), 2);
    EXPECT_EQ (p->getAttributeId (1).toString(), "second");
    // The control callback runs even with dontSendNotification, as the last recorded entry shows.
    p->setAttribute (0, 0.5f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (p->getAttribute (0), 0.5f);
    EXPECT_EQ (p->controls[p->controls.size() - 1], "first=0.5");
}

TEST_F (HardcodedFixture, TheContentTakesComponentsAfterInit)
{
    auto* p = add<RecordingProcessor>();
    // Adding a component once init is over returns a valid component, files no report and leaves
    // the content initialised.
    EXPECT_NE (p->getScriptingContent()->addComponent ("ScriptSlider", "later", 0, 0), nullptr);
    EXPECT_TRUE (reports.getReports().isEmpty()) << reports.getReports().joinIntoString ("\n");
    EXPECT_TRUE (p->getScriptingContent()->isInitialised());
}

//==============================================================================
TEST_F (HardcodedFixture, TheChannelSetterMovesNotesAndControllersOnly)
{
    auto* p = add<ChannelSetterScriptProcessor>();
    EXPECT_EQ (p->getScriptingContent()->height, 50);
    setControl (*p, "channelNumber", 5);

    // All-notes-off keeps its channel. A timer event does too, since that field holds its slot:
    // moving 3 to 5 would hand the event to another timer.
    struct Case { TaivEvent in; int channelOut; };
    const Case cases[] = {
        { noteOn (60), 5 },
        { noteOff (60), 5 },
        { make (Type::Controller, 2, 1, 10), 5 },
        { make (Type::PitchBend, 3, 0, 64), 5 },
        { make (Type::AllNotesOff, 1, 0, 0), 1 },
        { make (Type::TimerEvent, 3, 0, 0), 3 },
    };

    for (const auto& c : cases)
    {
        const auto out = run (*p, c.in);
        EXPECT_EQ (out.getChannel(), c.channelOut) << c.in.getTypeAsString();
        EXPECT_FALSE (out.isIgnored());
    }
}

TEST_F (HardcodedFixture, TheChannelFilterPassesOneChannelOrTheMpeRange)
{
    auto* p = add<ChannelFilterScriptProcessor>();
    auto* content = p->getScriptingContent();
    EXPECT_EQ (content->height, 50);
    EXPECT_EQ ((int) content->getComponentWithName ("mpeStart")->getScriptObjectProperty ("x"), 150);
    EXPECT_EQ ((int) content->getComponentWithName ("mpeEnd")->getScriptObjectProperty ("x"), 340);
    EXPECT_EQ ((int) controlValue (*p, "mpeEnd"), 16);

    // With MPE off, only events on channel 3 pass. The timer event passes with 5 in the channel
    // field, because there it is a slot and not a MIDI channel.
    setControl (*p, "channelNumber", 3);
    EXPECT_FALSE (run (*p, make (Type::Controller, 3, 1, 10)).isIgnored());
    EXPECT_TRUE (run (*p, make (Type::PitchBend, 4, 0, 64)).isIgnored());
    EXPECT_TRUE (run (*p, noteOn (60, 100, 1)).isIgnored());
    EXPECT_FALSE (run (*p, make (Type::TimerEvent, 5, 0, 0)).isIgnored());

    mc.getMidiControllerAutomationHandler().getMPEData().setMpeMode (true);

    // Right after creation the range is 2 to 16 without channel 1.
    EXPECT_TRUE (run (*p, noteOn (60, 100, 1)).isIgnored());
    EXPECT_FALSE (run (*p, noteOn (60, 100, 16)).isIgnored());
    EXPECT_TRUE (run (*p, noteOn (60, 100, 0)).isIgnored());

    // Once the range has been set by its knobs, channel 1 passes in addition to it, so 2 to 4 lets
    // 1, 2, 3 and 4 through. A start above the end, such as 5 to 3, is an empty range and leaves
    // channel 1 alone.
    struct Case { int start, end; const char* passing; };
    const Case cases[] = { { 2, 4, "1 2 3 4" }, { 5, 3, "1" } };

    for (const auto& c : cases)
    {
        setControl (*p, "mpeStart", c.start);
        setControl (*p, "mpeEnd", c.end);
        juce::StringArray passing;

        for (int channel = 1; channel <= 16; ++channel)
            if (! run (*p, noteOn (60, 100, channel)).isIgnored())
                passing.add (juce::String (channel));

        EXPECT_EQ (passing.joinIntoString (" "), c.passing);
    }
}

TEST_F (HardcodedFixture, ChannelsBeyondTheKnobAreClampedIntoItsRange)
{
    auto* setter = add<ChannelSetterScriptProcessor> ("setter");
    auto* filter = add<ChannelFilterScriptProcessor> ("filter");

    struct Case
    {
        const char* name;
        double value;
        int channel;
    };

    // Values outside 1 to 16 go to the nearer end, and fractions are cut off rather than rounded,
    // so 7.9 gives 7.
    std::vector<Case> cases = { { "300", 300.0, 16 }, { "0", 0.0, 1 }, { "7.9", 7.9, 7 } };

    // A positive finite entry is expected to end at 16, and everything else at 1. Positive
    // infinity therefore counts as 1, not as the upper end. A new entry between 0 and 16 would not
    // fit this formula.
    for (const auto& h : hostileNumbers)
        cases.push_back ({ h.name, h.value, h.value > 0.0 && std::isfinite (h.value) ? 16 : 1 });

    for (const auto& c : cases)
    {
        sendControl (*setter, "channelNumber", c.value);
        EXPECT_EQ (run (*setter, noteOn (60)).getChannel(), c.channel) << c.name;

        sendControl (*filter, "channelNumber", c.value);
        EXPECT_FALSE (run (*filter, noteOn (60, 100, c.channel)).isIgnored()) << c.name;
        // The second note needs a channel other than the chosen one: 2 when that is 1, otherwise
        // 1.
        EXPECT_TRUE (run (*filter, noteOn (60, 100, c.channel == 1 ? 2 : 1)).isIgnored()) << c.name;
    }

    // The MPE range takes the same clamp at both ends.
    mc.getMidiControllerAutomationHandler().getMPEData().setMpeMode (true);
    // The start is one below the smallest 32-bit integer and the end is far above the largest, so
    // neither could be converted to an int before it is clamped.
    sendControl (*filter, "mpeStart", -2147483649.0);
    sendControl (*filter, "mpeEnd", 1e300);
    EXPECT_FALSE (run (*filter, noteOn (60, 100, 16)).isIgnored());
    EXPECT_TRUE (run (*filter, noteOn (60, 100, 0)).isIgnored());
}

TEST_F (HardcodedFixture, SmallProcessorsTakeAnyNumberWithoutActingOnIt)
{
    auto* swapper = add<CCSwapper> ("swapper");
    auto* toNote = add<CCToNoteProcessor> ("toNote");
    auto* release = add<ReleaseTriggerScriptProcessor> ("release");
    auto* muter = add<MuteAllScriptProcessor> ("muter");

    for (const auto& h : hostileNumbers)
    {
        // A controller number beyond the knob swaps nothing.
        sendControl (*swapper, "FirstCC", h.value);
        // The other knob holds a valid 7, so controller 7 would come out with a different number
        // if the value in FirstCC were accepted as a partner.
        sendControl (*swapper, "SecondCC", 7);
        EXPECT_EQ (run (*swapper, make (Type::Controller, 1, 7, 10)).getControllerNumber(), 7) << h.name;

        // No controller is selected by such a number.
        run (*toNote, noteOn (60));
        // Key 60 is held at this point, so a controller that matched by mistake would queue a note
        // and be noticed.
        sendControl (*toNote, "ccSelector", h.value);
        run (*toNote, make (Type::Controller, 1, 1, 100));
        EXPECT_TRUE (takeQueued().empty()) << h.name;

        // A time beyond reason leaves the release at a velocity a note has.
        sendControl (*release, "TimeAttenuate", 1);
        // The time divides the held duration when attenuation is on, so extreme values could push
        // the velocity out of range. Playing no note at all is accepted too, as the loop below
        // then has nothing to check.
        sendControl (*release, "Time", h.value);
        run (*release, noteOn (62, 100));
        run (*release, noteOff (62));

        for (const auto& e : takeQueued())
            EXPECT_TRUE (juce::isPositiveAndNotGreaterThan (e.getVelocity(), 127)) << h.name;

        sendControl (*muter, "ignoreButton", h.value);
        // The button counts as on only for a finite number above 0.5, so infinity leaves the muter
        // off.
        EXPECT_EQ (run (*muter, noteOn (64)).isIgnored(), h.value > 0.5 && std::isfinite (h.value)) << h.name;
    }
}

TEST_F (HardcodedFixture, TheMuterBlocksNoteOnsAndKeepsHeldNoteOffsWhenAsked)
{
    auto* p = add<MuteAllScriptProcessor>();

    struct Case { bool fixStuckNotes; bool heldNoteOffIgnored; };
    const Case cases[] = { { true, false }, { false, true } };

    for (const auto& c : cases)
    {
        // Muting is off while key 60 goes down, so its note-on gets through and a note is left
        // sounding. Whether its note-off may still pass once muting is on is what fixStuckNotes
        // decides.
        setControl (*p, "ignoreButton", 0);
        EXPECT_FALSE (run (*p, noteOn (60)).isIgnored()); // held before muting
        setControl (*p, "ignoreButton", 1);
        setControl (*p, "fixStuckNotes", c.fixStuckNotes ? 1 : 0);

        EXPECT_TRUE (run (*p, noteOn (62)).isIgnored());
        EXPECT_EQ (run (*p, noteOff (60)).isIgnored(), c.heldNoteOffIgnored);
        EXPECT_FALSE (run (*p, make (Type::Controller, 1, 1, 10)).isIgnored());
        EXPECT_FALSE (run (*p, make (Type::PitchBend, 1, 0, 64)).isIgnored());
        // Releases key 62 so that it is not still held when the next case starts.
        run (*p, noteOff (62));
    }

    // Not held at all: blocked even with the fix.
    EXPECT_TRUE (run (*p, noteOff (70)).isIgnored());
}

TEST_F (HardcodedFixture, TheSwapperExchangesTwoControllerNumbers)
{
    auto* p = add<CCSwapper>();
    EXPECT_EQ (p->getScriptingContent()->name, "CC Swapper");
    setControl (*p, "FirstCC", 1);
    setControl (*p, "SecondCC", 11);

    // Only the number is exchanged; the value stays as it came. The pitch bend carries 11 in its
    // number field and must not be mistaken for controller 11.
    struct Case { TaivEvent in; int numberOut; };
    const Case cases[] = {
        { make (Type::Controller, 1, 1, 20), 11 },
        { make (Type::Controller, 1, 11, 20), 1 },
        { make (Type::Controller, 1, 7, 20), 7 },
        { make (Type::PitchBend, 1, 11, 64), 11 }, // counts as 128: never matches
    };

    for (const auto& c : cases)
    {
        const auto out = run (*p, c.in);
        EXPECT_EQ (out.getNumber(), c.numberOut);
        EXPECT_EQ (out.getValue(), c.in.getValue());
        EXPECT_FALSE (out.isIgnored());
    }

    // With both knobs on 1, the controller is exchanged with itself and keeps its number.
    setControl (*p, "SecondCC", 1);
    EXPECT_EQ (run (*p, make (Type::Controller, 1, 1, 20)).getNumber(), 1);
}

TEST_F (HardcodedFixture, ControllerToNotePlaysTheHeldKeyAndAlternatesTheGroups)
{
    auto* p = add<CCToNoteProcessor>();
    setControl (*p, "ccSelector", 4);

    // No key held: controllers pass and play nothing; notes never pass.
    EXPECT_FALSE (run (*p, make (Type::Controller, 1, 4, 90)).isIgnored());
    EXPECT_TRUE (takeQueued().empty());

    // The note-on is blocked but the key is remembered, and that key gives the controllers below
    // their note number.
    EXPECT_TRUE (run (*p, noteOn (64)).isIgnored());
    juce::StringArray groups;

    for (int i = 0; i < 4; ++i)
    {
        run (*p, make (Type::Controller, 1, 4, 90));
        groups.add (juce::String (p->getLastGroup()));
    }

    // The test generator's attribute 7 gives no more than two groups.
    EXPECT_LE (p->getGroupCount(), 2);
    // The first controller already moves on to group 2, and the next one wraps around to 1.
    EXPECT_EQ (groups.joinIntoString (" "), "2 1 2 1");

    const auto played = takeQueued();
    ASSERT_EQ (played.size(), 4u);

    // The pitch comes from the held key 64 and the velocity from the controller's value 90, not
    // from the note-on.
    for (const auto& e : played)
    {
        EXPECT_TRUE (e.isNoteOn());
        EXPECT_EQ (e.getNoteNumber(), 64);
        EXPECT_EQ (e.getVelocity(), 90);
    }

    // Another controller plays nothing; a zero value plays nothing.
    run (*p, make (Type::Controller, 1, 5, 90));
    run (*p, make (Type::Controller, 1, 4, 0));
    EXPECT_TRUE (takeQueued().empty());

    // Releasing the key is blocked like the note-on, and it also ends the memory of it, so the
    // same controller that played before is now silent.
    EXPECT_TRUE (run (*p, noteOff (64)).isIgnored());
    run (*p, make (Type::Controller, 1, 4, 90));
    EXPECT_TRUE (takeQueued().empty());
}

//==============================================================================
TEST_F (HardcodedFixture, TheReleaseTriggerPlaysTheKeyAtItsReleaseScaledByTheHeldTime)
{
    auto* p = add<ReleaseTriggerScriptProcessor>();
    auto* content = p->getScriptingContent();
    EXPECT_EQ (content->height, 100);
    EXPECT_EQ (content->name, "Release Trigger");
    EXPECT_EQ (content->colour, juce::Colour (0xff8c78c8));
    EXPECT_EQ (p->getTable (0)->getNumGraphPoints() > 0, true);

    // A table falling linearly from 1 to 0.
    auto* table = p->getTable (0);
    table->setGraphPoints ({ { 0.0f, 1.0f, 0.5f }, { 1.0f, 0.0f, 0.5f } }, 2, true);

    // With Time at 2 seconds, a key held for 1 second reads the middle of the falling table, about
    // 0.5, and 100 becomes about 50. The margin of 3 allows for the table's resolution. At 2
    // seconds the table ends at 0, and 3 seconds stays at that end. Without attenuation the
    // velocity remains 100 however long the key was held.
    struct Case { bool attenuate; double heldSeconds; int velocityLow, velocityHigh; };
    const Case cases[] = {
        { false, 1.0, 100, 100 },
        { true, 1.0, 47, 53 },
        { true, 2.0, 0, 0 },
        { true, 3.0, 0, 0 },
    };

    setControl (*p, "Time", 2.0);

    for (const auto& c : cases)
    {
        setControl (*p, "TimeAttenuate", c.attenuate ? 1 : 0);
        EXPECT_EQ ((bool) content->getComponentWithName ("Time")->getScriptObjectProperty ("visible"), c.attenuate);

        // The clock is set by hand before each event, so the held time is exactly the difference
        // between the two values.
        mc.getAudioRoad().uptime = 10.0;
        EXPECT_TRUE (run (*p, make (Type::NoteOn, 3, 60, 100)).isIgnored());
        mc.getAudioRoad().uptime = 10.0 + c.heldSeconds;
        EXPECT_TRUE (run (*p, make (Type::NoteOff, 3, 60, 10, 33)).isIgnored());

        const auto queued = takeQueued();

        // A velocity of 0 must queue no event at all, since a note-on with velocity 0 means a
        // note-off in MIDI.
        if (c.velocityHigh == 0)
        {
            EXPECT_TRUE (queued.empty()) << c.heldSeconds;
            continue;
        }

        ASSERT_EQ (queued.size(), 1u);
        // The new note takes its channel and timestamp 33 from the note-off, so it starts at the
        // moment of the release. Its velocity comes from the note-on, not from the note-off's 10.
        const auto& e = queued[0];
        EXPECT_TRUE (e.isNoteOn());
        EXPECT_TRUE (e.isArtificial());
        EXPECT_EQ (e.getNoteNumber(), 60);
        EXPECT_EQ (e.getChannel(), 3);
        EXPECT_EQ (e.getTimestamp(), 33);
        EXPECT_GE (e.getVelocity(), c.velocityLow);
        EXPECT_LE (e.getVelocity(), c.velocityHigh);
    }

    // A note-off without a note-on plays nothing.
    run (*p, noteOff (90));
    EXPECT_TRUE (takeQueued().empty());
}

TEST_F (HardcodedFixture, WithMpeTheReleaseTakesTheNoteOffVelocity)
{
    auto* p = add<ReleaseTriggerScriptProcessor>();
    mc.getMidiControllerAutomationHandler().getMPEData().setMpeMode (true);

    run (*p, noteOn (60, 100));
    // With MPE on, the note-off's 30 is used in place of the 100 the key was struck with.
    run (*p, make (Type::NoteOff, 1, 60, 30));
    const auto queued = takeQueued();
    ASSERT_EQ (queued.size(), 1u);
    EXPECT_EQ (queued[0].getVelocity(), 30);
}

TEST_F (HardcodedFixture, LegatoRetriggersThePreviousKeyWithTheLastVelocity)
{
    auto* p = add<LegatoProcessor>();

    // Keys 60, 62 and 64 are the A, B and C of the comments below. Their different velocities show
    // which one a retriggered note takes.
    EXPECT_FALSE (run (*p, noteOn (60, 100)).isIgnored());
    EXPECT_FALSE (run (*p, noteOn (62, 90)).isIgnored());
    EXPECT_FALSE (run (*p, noteOn (64, 80)).isIgnored());
    takeQueued();

    // Releasing C retriggers B (not A) with C's velocity; C's note-off is blocked.
    EXPECT_TRUE (run (*p, noteOff (64)).isIgnored());
    auto queued = takeQueued();
    ASSERT_EQ (queued.size(), 1u);
    EXPECT_TRUE (queued[0].isNoteOn());
    EXPECT_EQ (queued[0].getNoteNumber(), 62);
    EXPECT_EQ (queued[0].getVelocity(), 80);
    // The id is kept because the sounding note is now an artificial one with an id of its own,
    // which the player's note-off for key 62 would not match.
    const auto retriggerId = queued[0].getEventId();

    // The retriggered note is ended by its id when its key goes up.
    EXPECT_TRUE (run (*p, noteOff (62)).isIgnored());
    queued = takeQueued();
    // Key 60 is still down here, yet the only event queued is the note-off. The memory reaches
    // back one key and not through all that are held.
    ASSERT_EQ (queued.size(), 1u);
    EXPECT_TRUE (queued[0].isNoteOff());
    EXPECT_EQ (queued[0].getEventId(), retriggerId);

    // A's release now only passes.
    EXPECT_FALSE (run (*p, noteOff (60)).isIgnored());
    EXPECT_TRUE (takeQueued().empty());
}

// Key 60 goes up while 62 sounds, so it must be forgotten as the key to return to. Otherwise
// releasing 62 would start a note that no key holds and no later note-off would end.
TEST_F (HardcodedFixture, LegatoForgetsAKeyReleasedBeforeTheSoundingOne)
{
    auto* p = add<LegatoProcessor>();
    run (*p, noteOn (60));
    run (*p, noteOn (62));
    EXPECT_FALSE (run (*p, noteOff (60)).isIgnored());
    EXPECT_TRUE (run (*p, noteOff (62)).isIgnored());

    // Note-offs are allowed in the queue; only a retriggered note would be wrong.
    for (const auto& e : takeQueued())
        EXPECT_FALSE (e.isNoteOn());
}

TEST_F (HardcodedFixture, EventCallbacksNeverAllocate)
{
    auto* setter = add<ChannelSetterScriptProcessor> ("setter");
    auto* filter = add<ChannelFilterScriptProcessor> ("filter");
    auto* muter = add<MuteAllScriptProcessor> ("muter");
    auto* swapper = add<CCSwapper> ("swapper");
    auto* legato = add<LegatoProcessor> ("legato");
    auto* release = add<ReleaseTriggerScriptProcessor> ("release");
    // Attenuation is switched on so that the held time and the table lookup are part of the
    // measured work.
    setControl (*release, "TimeAttenuate", 1);
    setControl (*release, "Time", 1.0);

    // Warm up the queues once.
    for (auto* p : std::initializer_list<MidiProcessor*> { setter, filter, muter, swapper, legato, release })
    {
        run (*p, noteOn (60));
        run (*p, noteOff (60));
    }

    takeQueued();

    // Counting starts here, so adding the processors, setting the knobs and the first use of the
    // queues have to come before this line.
    ScopedAllocationCounter counter;

    for (int i = 0; i < 8; ++i)
    {
        // The array behind an initializer_list needs no heap memory, so the loop itself adds
        // nothing to the count.
        for (auto* p : std::initializer_list<MidiProcessor*> { setter, filter, muter, swapper, legato, release })
        {
            run (*p, noteOn (60 + i));
            run (*p, make (Type::Controller, 1, 1, 20));
            // The second key overlaps the first, so its release makes the legato processor
            // retrigger the first key, and the last note-off then ends that note by its id.
            run (*p, noteOn (70 + i));
            run (*p, noteOff (70 + i));
            run (*p, noteOff (60 + i));
        }

        // Emptying both queues in each round keeps them from growing over the eight rounds. These
        // two calls are counted as well, so they must not allocate either.
        chain().takeEventsFromOtherThreads();
        chain().getFutureEventBuffer().clear();
    }

    EXPECT_EQ (counter.getNumAllocations(), 0u);
}

} // namespace
} // namespace taiv::test
