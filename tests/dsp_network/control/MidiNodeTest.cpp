/*
 * Checks the nodes that turn MIDI events into modulation values: midi with its modes, midi_cc with
 * its selectable source, and voice_bang. Most tests are tables of events and the values each one
 * should send, fed through ControlSourceHarness::event, which clears the capture around every
 * event. An empty list means that the event must send nothing, which is as important here as the
 * values. The nodes keep state between events, so steps that share a harness depend on their
 * order.
 */
#include "dsp_network/control/MidiNodes.h"
#include "tests/dsp_network/control/ControlSourceHarness.h"

#include <gtest/gtest.h>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
using Sent = std::vector<double>;

// The two 7-bit halves join as high * 128 + low, over 16384: (0, 64) gives 8192 / 16384 = 0.5.
taiv::TaivEvent pitchBend (int low, int high)
{
    return taiv::TaivEvent (taiv::TaivEvent::Type::PitchBend, 1, (uint8_t) low, (uint8_t) high);
}

// The pressure travels in the first data byte, where a note event has its note number.
taiv::TaivEvent aftertouch (int pressure)
{
    return taiv::TaivEvent (taiv::TaivEvent::Type::Aftertouch, 1, (uint8_t) pressure, 0);
}

// Takes the event by value, so the caller's event keeps its tuning.
taiv::TaivEvent transposed (taiv::TaivEvent e, int transpose, int coarse, int fine)
{
    e.setTransposeAmount (transpose);
    e.setCoarseDetune (coarse);
    e.setFineDetune (fine);
    return e;
}
} // namespace

TEST (MidiNodeTest, DescriptionAndFlags)
{
    // The polyphonic network is included to show that the node stays monophonic in it.
    for (bool poly : { false, true })
    {
        ControlSourceHarness h ("midi", poly);
        ASSERT_NE (h.node(), nullptr);
        EXPECT_FALSE (h.node()->isPolyphonic());  // one state for every voice
        EXPECT_EQ (h.node()->getNodeDescription(), "Create a modulation signal from MIDI input");
        EXPECT_EQ (h.node()->getNumParameters(), 0);
        EXPECT_EQ (h.node()->getNodeProperty ("Mode").toString(), "Gate");
        EXPECT_TRUE (h.node()->isProcessingTaivEvent());
    }

    for (auto flag : { "HasModeTemplateArgument", "IsProcessingTaivEvent", "IsOptionalSnexNode", "TemplateArgumentIsPolyphonic" })
        EXPECT_TRUE (NodeFlagRegistry::hasFlag ("midi", flag)) << flag;

    EXPECT_EQ (NodeFlagRegistry::getModeNamespace ("midi"), "midi_logic");
}

TEST (MidiNodeTest, ModesTurnEventsIntoValues)
{
    struct Step { taiv::TaivEvent e; Sent sent; };
    struct Case { const char* mode; std::vector<Step> steps; };

    // Frequencies are sent as a fraction of 20000 Hz, so 440 Hz becomes 0.022.
    const auto a4 = 440.0 / 20000.0;
    // Gate sends changes and does not count held notes: the second note-on sends nothing, and
    // releasing 60 sends 0 although 64 is still down. Velocity and NoteNumber divide by 127 and
    // ignore note-offs, so velocity 100 gives 0.7874. Frequency adds up all tuning: note 57
    // transposed by 12 equals note 69, a coarse detune of 12 doubles the frequency, and a fine
    // detune of 100 raises it by one semitone.
    const Case cases[] = {
        { "Gate", { { noteOn (60), { 1.0 } }, { noteOn (64), {} }, { noteOff (60), { 0.0 } }, { noteOff (64), {} },
                    { controller (1, 64), {} }, { pitchBend (0, 64), {} } } },
        { "Velocity", { { noteOn (60, 100), { (double) 0.78740156f } }, { noteOff (60, 20), {} }, { noteOn (61, 127), { 1.0 } },
                        { controller (1, 64), {} } } },
        { "NoteNumber", { { noteOn (127), { 1.0 } }, { noteOn (0), { 0.0 } }, { noteOff (5), {} } } },
        { "Frequency", { { noteOn (69), { (double) (float) a4 } }, { transposed (noteOn (69), 0, 12, 0), { (double) (float) (2.0 * a4) } },
                         { transposed (noteOn (57), 12, 0, 0), { (double) (float) a4 } },
                         { transposed (noteOn (69), 0, 0, 100), { (double) (float) (a4 * std::pow (2.0, 1.0 / 12.0)) } },
                         { noteOn (60), { (double) (float) (261.6255653 / 20000.0) } } } },
    };

    for (auto& c : cases)
    {
        // A new node for each mode, while the steps of one mode share it and build on each other.
        // The mode is set before start(), which discards whatever connecting sends.
        ControlSourceHarness h ("midi");
        h.setMode (c.mode);
        h.start();
        int i = 0;

        for (auto& s : c.steps)
        {
            auto sent = h.event (s.e);
            // The sizes must match before the loop indexes both lists.
            ASSERT_EQ (sent.size(), s.sent.size()) << c.mode << " step " << i;

            for (size_t k = 0; k < sent.size(); ++k)
                EXPECT_NEAR (sent[k], s.sent[k], 1e-7) << c.mode << " step " << i;

            ++i;
        }
    }
}

TEST (MidiNodeTest, CustomSendsZeroOnceAndUnknownTextsKeepTheMode)
{
    ControlSourceHarness h ("midi");
    h.start();
    // Leaves the node's value at 1, so the switch to "Custom" has something to take back to 0.
    EXPECT_EQ (h.event (noteOn (60)), Sent ({ 1.0 }));

    h.setMode ("Custom");
    // The 0 goes out with the next event of whatever type, here a controller, not with the mode
    // change itself.
    EXPECT_EQ (h.event (controller (7, 3)), Sent ({ 0.0 }));
    EXPECT_TRUE (h.event (noteOn (60)).empty());

    // "gate" is no mode: "Custom" stays.
    h.setMode ("gate");
    EXPECT_EQ (h.object<control::midi<midi_logic::dynamic>>()->logic.getModeIndex(), midi_logic::dynamic::Custom);
    EXPECT_TRUE (h.event (noteOn (60)).empty());

    // A reset leaves nothing pending and starts from 0: a note-on in "Gate" sends 1 again.
    h.setMode ("Gate");
    // The value is already 0 from "Custom", so the note-off changes nothing and stays silent.
    EXPECT_TRUE (h.event (noteOff (60)).empty());
    EXPECT_EQ (h.event (noteOn (60)), Sent ({ 1.0 }));
    // Without the reset the value would still be 1, and the next note-on would send nothing, like
    // the second note-on of the Gate steps.
    h.node()->reset();
    EXPECT_TRUE (h.target->values.empty());
    EXPECT_EQ (h.event (noteOn (60)), Sent ({ 1.0 }));
}

//==============================================================================
TEST (MidiCCTest, DescriptionParametersAndNames)
{
    ControlSourceHarness h ("midi_cc", true);
    ASSERT_NE (h.node(), nullptr);
    EXPECT_FALSE (h.node()->isPolyphonic());
    EXPECT_EQ (h.node()->getNodeDescription(), "sends a MIDI cc value");

    auto list = h.node()->getParameterDescriptions();
    ASSERT_EQ (list.size(), 3);
    EXPECT_EQ (list[0].getId(), "CCNumber");
    // 0 to 127 are controller numbers, and 128 to 131 select the four other sources, which makes
    // 132 names.
    EXPECT_FLOAT_EQ (list[0].end, 131.0f);
    EXPECT_FLOAT_EQ (list[0].defaultValue, 1.0f);
    EXPECT_EQ (list[1].getId(), "EnableMPE");
    EXPECT_EQ (list[1].valueNames, juce::StringArray ({ "Off", "On" }));
    EXPECT_EQ (list[2].getId(), "DefaultValue");

    const auto& names = list[0].valueNames;
    ASSERT_EQ (names.size(), 132);
    const std::pair<int, const char*> expected[] = { { 0, "CC 0" }, { 1, "Modwheel" }, { 2, "Breath Control" }, { 3, "CC 3" },
                                                     { 7, "Volume" }, { 11, "Expression" }, { 64, "Sustain" }, { 127, "CC 127" },
                                                     { 128, "Pitchbend" }, { 129, "Aftertouch" }, { 130, "Stroke" }, { 131, "Release" } };

    for (auto& e : expected)
        EXPECT_EQ (names[e.first], e.second) << e.first;
}

TEST (MidiCCTest, SourcesAndValues)
{
    struct Case { double number; taiv::TaivEvent e; Sent sent; };
    // Each row selects a source and sends one event. Controllers, aftertouch and velocities are
    // divided by 127, pitch bend by 16384. Stroke (130) listens to note-ons alone and release
    // (131) to note-offs alone, so the opposite event sends nothing. A value of 0 is sent like any
    // other, as the controller 7 row shows.
    const Case cases[] = {
        { 1.0, controller (1, 127), { 1.0 } },
        { 1.0, controller (7, 127), {} },
        { 1.0, noteOn (60), {} },
        { 7.0, controller (7, 0), { 0.0 } },
        { 128.0, pitchBend (0, 64), { 0.5 } },
        { 128.0, pitchBend (127, 127), { 16383.0 / 16384.0 } },
        { 128.0, controller (1, 127), {} },
        { 129.0, aftertouch (127), { 1.0 } },
        { 130.0, noteOn (60, 100), { 100.0 / 127.0 } },
        { 130.0, noteOff (60, 100), {} },
        { 131.0, noteOff (60, 0), { 0.0 } },
        { 131.0, noteOn (60, 100), {} },
        { 200.0, controller (1, 127), {} },  // out of range: listens to controller 200, which never comes
    };

    for (auto& c : cases)
    {
        ControlSourceHarness h ("midi_cc");
        h.connectOnly();
        h.set ("CCNumber", c.number);
        // Drops anything that selecting the source may have sent, so just the event's output is
        // compared.
        h.target->values.clear();
        // The doubles are compared exactly, so the expected values are written as the same
        // divisions.
        EXPECT_EQ (h.event (c.e), c.sent) << c.number;
    }
}

TEST (MidiCCTest, NumbersRoundHalvesToEvenAndTheDefaultSendsAtOnce)
{
    struct Case { double value; int number; };
    // 7.5 and 8.5 both become 8, and 130.5 becomes 130. 127.5 rounds up to 128 and so moves from a
    // controller to pitch bend.
    const Case cases[] = { { 7.5, 8 }, { 8.5, 8 }, { 6.6, 7 }, { 127.5, 128 }, { 130.5, 130 }, { -0.4, 0 } };

    ControlSourceHarness h ("midi_cc");
    auto* cc = h.object<control::midi_cc>();

    for (auto& c : cases)
    {
        h.set ("CCNumber", c.value);
        EXPECT_EQ (cc->getCCNumber(), c.number) << c.value;
    }

    h.set ("CCNumber", 128.0);
    // The event type is derived when the number is set, before any event arrives.
    EXPECT_EQ (cc->eventType.load(), (int) taiv::TaivEvent::Type::PitchBend);

    h.connectOnly();
    // No event is needed, and repeating the same value sends it again, unlike the Gate mode.
    EXPECT_EQ (h.change ("DefaultValue", 0.3), Sent ({ 0.3 }));
    EXPECT_EQ (h.change ("DefaultValue", 0.3), Sent ({ 0.3 }));
    // This switch is stored without sending anything.
    EXPECT_TRUE (h.change ("EnableMPE", 1.0).empty());
    EXPECT_TRUE (cc->mpeEnabled.load());
}

//==============================================================================
TEST (VoiceBangTest, NoteOnsSendTheStoredValue)
{
    ControlSourceHarness h ("voice_bang", true);
    ASSERT_NE (h.node(), nullptr);
    EXPECT_FALSE (h.node()->isPolyphonic());
    EXPECT_EQ (h.node()->getNodeDescription(), "sends out the current value when a voice is started (note-on is received)");
    h.connectOnly();

    // Setting the value just stores it. The second call replaces the first, so the note-on below
    // sends 0.7 and not 0.2.
    EXPECT_TRUE (h.change ("Value", 0.2).empty());
    EXPECT_TRUE (h.change ("Value", 0.7).empty());
    EXPECT_EQ (h.event (noteOn (60)), Sent ({ 0.7 }));

    for (auto e : { noteOff (60), controller (1, 3), pitchBend (0, 64), aftertouch (4) })
        EXPECT_TRUE (h.event (e).empty());

    // Two note-ons among one block's events send twice.
    taiv::TaivEvent events[] = { noteOn (60), noteOff (60), noteOn (62) };
    // The events go to the node directly, because h.event would clear the capture between them and
    // hide a missing or extra send.
    h.target->values.clear();

    for (auto& e : events)
        h.node()->handleEvent (e);

    EXPECT_EQ (h.target->values, Sent ({ 0.7, 0.7 }));
}

TEST (MidiNodeTest, PreparingOutsideAMidiContextReportsErrorOneAndKeepsWorking)
{
    for (bool poly : { false, true })
    {
        SCOPED_TRACE (poly ? "polyphonic" : "monophonic");
        ControlSourceHarness h ("midi", poly);
        h.start();

        // Preparing is what records the error, so it is read after start().
        const auto e = h.network().getErrorList().getError (h.node());
        EXPECT_EQ (e.kind, poly ? 0 : 1) << "a monophonic network without a midichain has no MIDI";

        EXPECT_EQ (h.event (noteOn (60)), Sent ({ 1.0 })) << "the node still sends";
    }
}
