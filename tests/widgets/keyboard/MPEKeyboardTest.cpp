/*
 * Checks the MPE keyboard in both directions. Presses and drags get a channel in turn and go out
 * through the controller's keyboard state, where the recorder catches the notes and queued() finds
 * bend, slide and pressure. Incoming MIDI goes the other way: it is held back and reaches the note
 * list only when the keyboard's timer callback runs, which drain() calls by hand. Mouse, touch and
 * incoming notes share one list, so indices can move when a note is released.
 */
#include "controller/MainController.h"
#include "tests/support/MessageLoop.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"
#include "widgets/keyboard/MPEKeyboard.h"

#include <gtest/gtest.h>

#include <thread>

namespace taiv::test
{
namespace
{
/** Records what the keyboard sends through the keyboard state. */
struct NoteRecorder : public CustomKeyboardState::Listener
{
    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override
    {
        events.push_back ({ true, channel, note, velocity });
    }

    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity) override
    {
        events.push_back ({ false, channel, note, velocity });
    }

    struct Event
    {
        bool on;
        int channel, note;
        float velocity;
    };

    std::vector<Event> events;
};

struct MPEKeyboardFixture : public ::testing::Test
{
    MPEKeyboardFixture()
    {
        keyboard.setSize (480, 100); // key width 20
        mc.getKeyboardState().addMessageListener (&recorder);
    }

    // Members are destroyed after this body, recorder first, so it has to leave the state here.
    ~MPEKeyboardFixture() override { mc.getKeyboardState().removeMessageListener (&recorder); }

    // down is where the press began, and the event counts as dragged when p differs from it.
    // Without an explicit pressure it carries JUCE's default, as from a device that reports none.
    juce::MouseEvent eventAt (juce::Point<float> p, juce::Point<float> down, float pressure = juce::MouseInputSource::defaultPressure)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys::leftButtonModifier,
                                 pressure, 0.0f, 0.0f, 0.0f, 0.0f, &keyboard, &keyboard, now, down, now, 1, p != down);
    }

    int mainFinger() const { return juce::Desktop::getInstance().getMainMouseSource().getIndex(); }

    /** The messages the keyboard queued into the keyboard state since the start. */
    std::vector<juce::MidiMessage> queued (int channel)
    {
        std::vector<juce::MidiMessage> result;

        for (const auto m : mc.getKeyboardState().getQueuedMessages())
            if (m.getMessage().getChannel() == channel)
                result.push_back (m.getMessage());

        return result;
    }

    // Stands in for the 30 ms timer, so the tests need not wait for it.
    void drain() { keyboard.getTimer().timerCallback(); }

    // Declared before keyboard, which is built with its address, so the controller also outlives
    // the keyboard.
    MainController mc;
    MPEKeyboard keyboard { &mc };
    NoteRecorder recorder;
};

TEST_F (MPEKeyboardFixture, AnswersAsAKeyboardOfTwoOctaves)
{
    EXPECT_TRUE (keyboard.isMPEKeyboard());
    EXPECT_EQ (keyboard.getKeyWidth(), 20.0f);
    EXPECT_EQ (keyboard.getBlackNoteLengthProportion(), 0.5);
    EXPECT_EQ (keyboard.getRangeStart(), 36);
    EXPECT_EQ (keyboard.getRangeEnd(), 60);
    EXPECT_EQ (keyboard.getMidiChannel(), -1);
    EXPECT_TRUE (keyboard.isUsingVectorGraphics());
    EXPECT_FALSE (keyboard.isUsingFlatStyle());

    keyboard.setRange (48, 100);
    // The requested end of 100 is not kept: the range is two octaves from the start, 48 + 24 = 72.
    EXPECT_EQ (keyboard.getRangeEnd(), 72);

    // C-sharp, D-sharp, F-sharp, G-sharp and A-sharp of both octaves.
    const std::set<int> black { 1, 3, 6, 8, 10, 13, 15, 18, 20, 22 };

    for (int i = 0; i < 24; ++i)
    {
        EXPECT_EQ (MPEKeyboard::isBlackKey (i), black.count (i) == 1) << i;
        EXPECT_EQ (keyboard.getKeyArea (i).getHeight(), black.count (i) == 1 ? 50.0f : 100.0f) << i;
    }

    EXPECT_EQ (keyboard.findColour (0), juce::Colours::black);
    EXPECT_EQ (keyboard.findColour (1), juce::Colour (0x80ffffff));
    EXPECT_EQ (keyboard.findColour (2), juce::Colours::white);
    EXPECT_EQ (keyboard.findColour (3), juce::Colour (0xff90ffb1));
}

TEST_F (MPEKeyboardFixture, PressesTakeTheChannelsInTurn)
{
    struct Case
    {
        juce::Range<int> range; // empty: the range at construction
        std::vector<int> channels;
    };

    const Case cases[] = {
        { {}, { 1, 2, 3, 4 } },
        { { 3, 5 }, { 3, 4, 5, 3, 4 } },
        { { 7, 7 }, { 7, 7 } },
    };

    for (const auto& c : cases)
    {
        MPEKeyboard k { &mc };
        k.setSize (480, 100);

        // An empty range with a start other than 0 is a real setting: { 7, 7 } means channel 7
        // alone, because the end is included. Only the default { 0, 0 } leaves the keyboard as
        // built.
        if (! c.range.isEmpty() || c.range.getStart() != 0)
            k.setChannelRange (c.range);

        recorder.events.clear();

        for (size_t i = 0; i < c.channels.size(); ++i)
        {
            // Each finger is lifted before the next press, so the channel advances with every
            // press and not just while the previous one is held; { 3, 5 } goes 3, 4, 5 and starts
            // over at 3.
            const auto finger = (int) i + 10;
            k.touchDown (finger, { 30.0f, 80.0f }, 1.0f);
            k.touchUp (finger);
        }

        std::vector<int> played;

        for (const auto& e : recorder.events)
            if (e.on)
                played.push_back (e.channel);

        EXPECT_EQ (played, c.channels);
    }
}

TEST_F (MPEKeyboardFixture, APressPlaysAndListsTheNoteUnderIt)
{
    // x = 45 is in key 2, from 40 to 60, so the note is 36 + 2 = 38 and the start point snaps to
    // the centre at 50, while y stays as pressed. Pressure 0.5 * 127 is cut to 63 and does not
    // affect the velocity.
    keyboard.mouseDown (eventAt ({ 45.0f, 80.0f }, { 45.0f, 80.0f }, 0.5f));

    ASSERT_EQ (recorder.events.size(), 1u);
    EXPECT_TRUE (recorder.events[0].on);
    EXPECT_EQ (recorder.events[0].channel, 1);
    EXPECT_EQ (recorder.events[0].note, 38);
    EXPECT_EQ (recorder.events[0].velocity, 1.0f);

    ASSERT_EQ (keyboard.getNumNotes(), 1);
    const auto& n = keyboard.getNote (0);
    EXPECT_TRUE (n.isFromMouse);
    EXPECT_EQ (n.fingerIndex, mainFinger());
    EXPECT_EQ (n.pressureValue, 63);
    EXPECT_EQ (n.startPoint, juce::Point<int> (50, 80));
    EXPECT_EQ (n.glideValue, 8192);
    EXPECT_EQ (n.slideValue, 64);

    keyboard.mouseUp (eventAt ({ 45.0f, 80.0f }, { 45.0f, 80.0f }));
    EXPECT_EQ (keyboard.getNumNotes(), 0);
    ASSERT_EQ (recorder.events.size(), 2u);
    EXPECT_FALSE (recorder.events[1].on);
    EXPECT_EQ (recorder.events[1].channel, 1);
    EXPECT_EQ (recorder.events[1].note, 38);
}

TEST_F (MPEKeyboardFixture, DragsSendBendSlideAndPressure)
{
    struct Case
    {
        float dx, dy, pressure;
        int bend, slide, channelPressure; // -1: no pressure message
    };

    // 48 keys are the full bend: 24 keys add 8192 * 24 / 48 = 4096, giving 12288, and 48 would
    // reach 16384, which is limited to 16383. Slide starts at 64 and changes by 64 over the
    // keyboard's height, upwards being more: 50 of 100 pixels add 32, giving 96. A pressure of
    // exactly 1.0 sends no pressure message, while 0.5 sends 63.
    const Case cases[] = {
        { 0.0f, 0.0f, 1.0f, 8192, 64, -1 },
        { 24 * 20.0f, 0.0f, 1.0f, 12288, 64, -1 },
        { 48 * 20.0f, 0.0f, 1.0f, 16383, 64, -1 },
        { 60 * 20.0f, 0.0f, 1.0f, 16383, 64, -1 },
        { -48 * 20.0f, 0.0f, 1.0f, 0, 64, -1 },
        { 0.0f, -50.0f, 1.0f, 8192, 96, -1 },
        { 0.0f, 100.0f, 1.0f, 8192, 0, -1 },
        { 0.0f, -300.0f, 1.0f, 8192, 127, -1 },
        { 0.0f, 0.0f, 0.5f, 8192, 64, 63 },
    };

    // Every press moves on to the next channel, so a case's messages can be told from the earlier
    // ones that queued() still sees.
    int channel = 1;

    for (const auto& c : cases)
    {
        const juce::Point<float> down { 250.0f, 80.0f };
        const auto to = down + juce::Point<float> (c.dx, c.dy);

        keyboard.mouseDown (eventAt (down, down));
        keyboard.mouseDrag (eventAt (to, down, c.pressure));

        const auto sent = queued (channel);
        const auto expected = c.channelPressure >= 0 ? 3u : 2u;
        ASSERT_EQ (sent.size(), expected) << c.dx << " " << c.dy;

        if (c.channelPressure >= 0)
        {
            EXPECT_TRUE (sent[0].isChannelPressure());
            EXPECT_EQ (sent[0].getChannelPressureValue(), c.channelPressure);
        }

        // Pressure, if there is any, comes first, so bend and slide are found from the end.
        const auto& bend = sent[expected - 2];
        const auto& slide = sent[expected - 1];
        EXPECT_TRUE (bend.isPitchWheel());
        EXPECT_EQ (bend.getPitchWheelValue(), c.bend) << c.dx;
        EXPECT_TRUE (slide.isControllerOfType (74));
        EXPECT_EQ (slide.getControllerValue(), c.slide) << c.dy;

        EXPECT_EQ (keyboard.getNote (0).glideValue, c.bend);
        EXPECT_EQ (keyboard.getNote (0).dragPoint, to.toInt());

        keyboard.mouseUp (eventAt (to, down));
        ++channel;
    }
}

TEST_F (MPEKeyboardFixture, TwoFingersMoveTheirOwnNotes)
{
    keyboard.touchDown (1, { 10.0f, 90.0f }, 1.0f);
    keyboard.touchDown (2, { 410.0f, 90.0f }, 1.0f);
    ASSERT_EQ (keyboard.getNumNotes(), 2);

    // 80 pixels are 4 keys: 8192 * 4 / 48 = 682 after truncation. The pressure is 0.25 * 127, cut
    // to 31, and adds the third message on channel 2.
    keyboard.touchMoved (2, { 490.0f, 90.0f }, { 410.0f, 90.0f }, 0.25f);

    EXPECT_EQ (keyboard.getNote (0).glideValue, 8192);
    EXPECT_EQ (keyboard.getNote (1).glideValue, 8192 + 682);
    EXPECT_EQ (keyboard.getNote (1).pressureValue, 31);
    EXPECT_TRUE (queued (1).empty());
    EXPECT_EQ (queued (2).size(), 3u);

    keyboard.touchUp (1);
    // Removing the first note moves the second one to index 0, so a note is identified by its
    // finger and not by its index.
    ASSERT_EQ (keyboard.getNumNotes(), 1);
    EXPECT_EQ (keyboard.getNote (0).fingerIndex, 2);
    ASSERT_EQ (recorder.events.size(), 3u);
    EXPECT_EQ (recorder.events[2].channel, 1);
}

TEST_F (MPEKeyboardFixture, AReleaseNobodyOwnsSilencesEveryNote)
{
    keyboard.touchDown (1, { 10.0f, 90.0f }, 1.0f);
    keyboard.touchDown (2, { 110.0f, 90.0f }, 1.0f);
    recorder.events.clear();

    // No note belongs to finger 7. Releasing everything then means that a lost touch cannot leave
    // a note hanging.
    keyboard.touchUp (7);

    EXPECT_EQ (keyboard.getNumNotes(), 0);
    ASSERT_EQ (recorder.events.size(), 2u);
    EXPECT_FALSE (recorder.events[0].on);
    EXPECT_FALSE (recorder.events[1].on);
    EXPECT_EQ (recorder.events[0].velocity, 1.0f);
}

TEST_F (MPEKeyboardFixture, IncomingNotesAreListedWithinTheChannelRange)
{
    auto& state = mc.getKeyboardState();
    keyboard.setChannelRange ({ 2, 16 });

    // From another thread, as incoming MIDI arrives.
    std::thread audio ([&state]
    {
        // Channel 1 is outside the range and is ignored. The second note-on for note 40 on channel
        // 2 adds no entry, and the stroke stays at 100.
        state.processIncomingMessage (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 100));
        state.processIncomingMessage (juce::MidiMessage::noteOn (2, 40, (juce::uint8) 100));
        state.processIncomingMessage (juce::MidiMessage::noteOn (2, 40, (juce::uint8) 90));
        state.processIncomingMessage (juce::MidiMessage::noteOn (3, 41, (juce::uint8) 64));
        state.processIncomingMessage (juce::MidiMessage::pitchWheel (2, 12288));
        state.processIncomingMessage (juce::MidiMessage::channelPressureChange (3, 77));
        state.processIncomingMessage (juce::MidiMessage::controllerEvent (3, 74, 96));
    });
    audio.join();

    EXPECT_EQ (keyboard.getNumNotes(), 0); // nothing before the 30 ms update
    drain();

    ASSERT_EQ (keyboard.getNumNotes(), 2);
    const auto& a = keyboard.getNote (0);
    EXPECT_FALSE (a.isFromMouse);
    EXPECT_EQ (a.fingerIndex, -1);
    EXPECT_EQ (a.midiChannel, 2);
    EXPECT_EQ (a.strokeValue, 100);
    EXPECT_EQ (a.startPoint, juce::Point<int> (90, 50)); // key 4 (E), full height
    EXPECT_EQ (a.glideValue, 12288);
    EXPECT_EQ (a.dragPoint.x - a.startPoint.x, 24 * 20);

    const auto& b = keyboard.getNote (1);
    EXPECT_EQ (b.midiChannel, 3);
    EXPECT_EQ (b.pressureValue, 77);
    EXPECT_EQ (b.slideValue, 96);
    // Slide 96 is 32 above the middle, half of the height: 50 pixels up from 50 is 0.
    EXPECT_EQ (b.dragPoint.y, b.startPoint.y - b.startPoint.y);

    state.processIncomingMessage (juce::MidiMessage::noteOff (2, 40));
    state.processIncomingMessage (juce::MidiMessage::noteOn (3, 41, (juce::uint8) 0));
    drain();
    EXPECT_EQ (keyboard.getNumNotes(), 0);
}

TEST_F (MPEKeyboardFixture, MoreThanTheListHoldsStillSounds)
{
    keyboard.setChannelRange ({ 2, 16 });
    auto& state = mc.getKeyboardState();

    // 15 channels with 20 notes are 300 presses, more than the list takes. Those beyond maxNotes
    // are not listed, but the keyboard state still has them as on.
    for (int ch = 2; ch <= 16; ++ch)
        for (int note = 0; note < 20; ++note)
            state.processIncomingMessage (juce::MidiMessage::noteOn (ch, note, (juce::uint8) 100));

    drain();
    EXPECT_EQ (keyboard.getNumNotes(), MPEKeyboard::maxNotes);
    EXPECT_TRUE (state.isNoteOn (16, 19));
}

TEST_F (MPEKeyboardFixture, PaintsKeysAndNotesInItsColours)
{
    keyboard.setColour (MPEKeyboard::bgColour, juce::Colour (0xff204060));
    auto image = paintComponent (keyboard);

    // Between the white key marks, the background; black-key marks are lines
    // in colour 1 in the upper half.
    EXPECT_TRUE (areaIs (image, { 0, 40, 2, 20 }, juce::Colour (0xff204060), 20));
    const auto blackMark = image.getPixelAt (30, 20); // key 1 centre
    EXPECT_GT (blackMark.getBrightness(), juce::Colour (0xff204060).getBrightness() + 0.1f);
    EXPECT_TRUE (closeTo (image.getPixelAt (30, 90), image.getPixelAt (1, 90), 25)); // no line in the lower half

    keyboard.setColour (MPEKeyboard::dragColour, juce::Colour (0xffff0000));
    // 1.0 counts as no pressure, as with the drags above, so the strong note uses 0.999: 0.999 *
    // 127 is cut to 126.
    keyboard.touchDown (1, { 10.0f, 90.0f }, 1.0f); // pressure 0: alpha 0.1
    keyboard.touchDown (2, { 50.0f, 90.0f }, 0.999f); // pressure 126
    image = paintComponent (keyboard);

    const auto strong = image.getPixelAt (45, 70);
    EXPECT_GT (strong.getRed(), 200);
    EXPECT_LT (strong.getGreen(), 40);

    const auto faint = image.getPixelAt (5, 70);
    EXPECT_LT (faint.getRed(), 100);
    EXPECT_GT (faint.getRed(), image.getPixelAt (1, 70).getRed());
}

TEST_F (MPEKeyboardFixture, PaintsThroughAnInstalledMPELookAndFeel)
{
    struct Counting : public MPEKeyboard::MPEKeyboardLookAndFeel
    {
        void drawKeys (MPEKeyboard&, juce::Graphics&) override { ++keys; }
        void drawPlayedNote (MPEKeyboard&, juce::Graphics&, const MPEKeyboard::Note& n, juce::Rectangle<float> area) override
        {
            notes.push_back (n.noteNumber);
            areas.push_back (area);
        }

        int keys = 0;
        std::vector<int> notes;
        std::vector<juce::Rectangle<float>> areas;
    } laf;

    keyboard.setChannelRange ({ 1, 16 });
    keyboard.touchDown (1, { 30.0f, 10.0f }, 1.0f); // key 1, black
    // Note 100 lies above the range of 36 to 60: it takes a place in the list, but drawPlayedNote
    // is not called for it.
    mc.getKeyboardState().processIncomingMessage (juce::MidiMessage::noteOn (5, 100, (juce::uint8) 1)); // off the keys
    drain();
    ASSERT_EQ (keyboard.getNumNotes(), 2);

    keyboard.setLookAndFeel (&laf);
    paintComponent (keyboard);
    // laf is local and keyboard outlives it, so it is taken off again.
    keyboard.setLookAndFeel (nullptr);

    EXPECT_EQ (laf.keys, 1);
    ASSERT_EQ (laf.notes, std::vector<int> { 37 });
    EXPECT_EQ (laf.areas[0], juce::Rectangle<float> (20.0f, 0.0f, 20.0f, 50.0f));
}

TEST_F (MPEKeyboardFixture, TheHostsMidiReachesTheKeyboardFromTheAudioThread)
{
    keyboard.setChannelRange ({ 2, 16 });
    mc.prepareToPlay (44100.0, 512);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (4, 45, (juce::uint8) 80), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (4, 74, 96), 100);

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> b (2, 512);
        b.clear();
        mc.processBlockCommon (b, midi);
    });
    audio.join();

    // The MIDI passes two queues. processBlockCommon only fills the keyboard state's; the state's
    // timer callback then tells the keyboard, which queues the notes again for its own timer. A
    // drain before that step finds nothing, and one is needed after it.
    drain();
    EXPECT_EQ (keyboard.getNumNotes(), 0) << "still in the keyboard state's queue";

    mc.getKeyboardState().getIncomingMidiTimer().timerCallback();
    EXPECT_TRUE (mc.getKeyboardState().isNoteOn (4, 45));
    drain();

    ASSERT_EQ (keyboard.getNumNotes(), 1);
    EXPECT_EQ (keyboard.getNote (0).midiChannel, 4);
    EXPECT_EQ (keyboard.getNote (0).strokeValue, 80);
    EXPECT_EQ (keyboard.getNote (0).slideValue, 96);
}

} // namespace
} // namespace taiv::test
