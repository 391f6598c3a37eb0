/*
 * Tests the editors of the small control nodes: converter, toggle, XY pad, resetter, tempo and
 * MIDI controller. A host builds the editor through the wrapper's factory and places it in a node
 * component, because colours and values are looked up through the node. Tests then set parameters
 * or outputs, call the timer handler by hand and check state, pixels or undo. Fades and blinking
 * are therefore counted in ticks or given times, not in real time.
 */
#include "tests/dsp_network/control/ControlSourceHarness.h"
#include "tests/support/MessageLoop.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"
#include "ui/network_editor/ControlNodeEditors.h"
#include "ui/network_editor/NodeComponent.h"
#include "ui/network_editor/ValueNodeEditors.h"

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** A control node with its editor inside a node component, as the network
    editor shows it; undo on. */
struct EditorHost : public ControlSourceHarness
{
    // The base class has created the node by the time nodeComponent asks for it. Undo is switched
    // on because several tests take an edit back.
    explicit EditorHost (const juce::String& id) : ControlSourceHarness (id), nodeComponent (node())
    {
        registerNodeEditors();
        network().setEnableUndoManager (true);
    }

    // The editor is reset by hand so that the pump can follow it: messages it has posted run while
    // the node component and network are still alive.
    ~EditorHost()
    {
        editor.reset();
        taiv::test::pumpMessages();
    }

    // Returns null when the node is no wrapper or the editor has another type. The host keeps
    // ownership, so the pointer lasts until the next call or the end of the host.
    template <typename Editor> Editor* make()
    {
        auto* w = dynamic_cast<WrapperNode*> (node());

        if (w == nullptr)
            return nullptr;

        editor.reset (w->extraComponentFactory (w->getObjectPtr(), nullptr));
        auto* e = dynamic_cast<Editor*> (editor.get());

        if (e != nullptr)
        {
            nodeComponent.setSize (editor->getWidth(), editor->getHeight());
            nodeComponent.addAndMakeVisible (*editor);
        }

        return e;
    }

    // An opaque colour such as 0xff3060c0 exceeds a signed 32-bit integer. Stored as 64 bits it
    // stays positive.
    void setColour (juce::uint32 c) { node()->getValueTree().setProperty ("NodeColour", (juce::int64) c, nullptr); }

    NodeComponent nodeComponent;
    std::unique_ptr<juce::Component> editor;
};

// The press point equals the current point and the event is not marked as dragged, so a handler
// has to work from the position alone, not from a distance.
juce::MouseEvent dragAt (juce::Component& c, float x, float y)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent (source, { x, y }, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), { x, y }, juce::Time::getCurrentTime(), 1, false);
}
} // namespace

TEST (ValueNodeEditors, EveryNodeGetsItsEditorAtItsSize)
{
    struct Case { const char* id; juce::Point<int> size; };
    // Sizes are those the wrapper reports, without an editor being built. For the converter the
    // rows take 24 + 30 + 28 = 82, and 10 more make 92.
    const Case cases[] = { { "converter", { 128, 92 } }, { "input_toggle", { 300, 69 } }, { "xy", { 200, 220 } },
                           { "resetter", { 100, 40 } }, { "midi_cc", { 256, 42 } }, { "tempo_sync", { 200, 50 } } };

    for (const auto& c : cases)
    {
        EditorHost h (c.id);
        auto* w = dynamic_cast<WrapperNode*> (h.node());
        ASSERT_NE (w, nullptr) << c.id;
        EXPECT_EQ (w->getExtraComponentSize(), c.size) << c.id;
    }
}

//==============================================================================
TEST (ConverterEditor, TheLineShowsInputAndOutputAsCodeLiterals)
{
    struct Case { int mode; int unitMode; double input; double sampleRate; const char* text; };
    // Mode picks the calculation and unitMode the units. 100 ms is 1000 / 100 = 10 Hz, or 4410
    // samples at 44100; a gain of 0.5 is 20 log10 (0.5) = -6.0206 dB; a pitch factor of 2 is 12
    // semitones. Unit mode -1 prints no units, and mode -1 passes the value through.
    const Case cases[] = {
        { 0, 0, 100.0, 44100.0, "100.ms -> 10.Hz" },
        { 2, 2, 100.0, 44100.0, "100.ms -> 4410. smp" },
        { 9, 9, 0.5, 44100.0, "0.5 -> -6.0206dB" },
        { 4, -1, 2.0, 44100.0, "2. -> 12." },
        { -1, 0, 0.37, 44100.0, "0.37ms -> 0.37Hz" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (conversion_logic::converter_editor::getText (c.mode, c.unitMode, c.input, c.sampleRate).substring (0, 40),
                   juce::String (c.text)) << c.text;
}

TEST (ConverterEditor, LayoutAndTheCurrentLine)
{
    EditorHost h ("converter");
    auto* e = h.make<conversion_logic::converter_editor>();
    ASSERT_NE (e, nullptr);
    EXPECT_EQ (e->mode.getBounds(), juce::Rectangle<int> (0, 0, 128, 24));
    EXPECT_EQ (e->dragger.getBounds(), juce::Rectangle<int> (0, 54, 128, 28));
    EXPECT_EQ (e->textArea, juce::Rectangle<int> (0, 24, 128, 30));

    h.setParameter ("Value", 100.0);
    e->timerCallback();
    taiv::test::pumpMessages();
    EXPECT_EQ (e->mode.getText(), "Ms2Freq");
    EXPECT_EQ (e->getCurrentText(), "100.ms -> 10.Hz");
}

TEST (ConverterEditor, PickingAModeWritesItsRangeWithUndoAndAScriptModeLeavesIt)
{
    struct Case { const char* mode; double start, end, interval, skew; };
    // The skew puts a chosen value at the middle, as log 0.5 / log p with p its position in the
    // range. For -12 in -100..0, p is 0.88 and the skew 5.4223; for 1000 in 20..20000 it is
    // 0.2299; for 1 in 0.5..2, p is a third and the skew 0.6309.
    const Case cases[] = { { "db2Gain", -100.0, 0.0, 0.1, 5.4223 }, { "Freq2Ms", 20.0, 20000.0, 0.1, 0.2299 },
                           { "Pitch2St", 0.5, 2.0, 0.0, 0.6309 } };

    for (const auto& c : cases)
    {
        EditorHost h ("converter");
        auto* e = h.make<conversion_logic::converter_editor>();
        ASSERT_NE (e, nullptr);
        e->timerCallback();
        taiv::test::pumpMessages();

        // A ValueTree is a handle to shared data, so this copy sees the later writes and the undo.
        auto tree = h.parameter ("Value")->data;
        // A new transaction separates the pick from the setup, so one undo takes back the pick
        // alone.
        h.network().getUndoManager()->beginNewTransaction();
        e->mode.setText (c.mode, juce::sendNotificationSync);
        taiv::test::pumpMessages();

        EXPECT_EQ (h.node()->getNodeProperty ("Mode").toString(), juce::String (c.mode));
        const auto r = RangeHelpers::getDoubleRange (tree);
        EXPECT_DOUBLE_EQ (r.rng.start, c.start) << c.mode;
        EXPECT_DOUBLE_EQ (r.rng.end, c.end) << c.mode;
        EXPECT_NEAR (r.rng.interval, c.interval, 1e-9) << c.mode;
        EXPECT_NEAR (r.rng.skew, c.skew, 1e-4) << c.mode;

        h.network().getUndoManager()->undo();
        EXPECT_DOUBLE_EQ (RangeHelpers::getDoubleRange (tree).rng.end, 1.0) << c.mode;
    }

    EditorHost h ("converter");
    auto* e = h.make<conversion_logic::converter_editor>();
    e->timerCallback();
    // The property is set directly here, not through the box. The box has to follow, but the range
    // keeps its start of 0, where a pick of the same mode would write -100.
    h.node()->setNodeProperty ("Mode", "db2Gain");
    taiv::test::pumpMessages();
    EXPECT_EQ (e->mode.getText(), juce::String ("db2Gain"));
    EXPECT_DOUBLE_EQ (RangeHelpers::getDoubleRange (h.parameter ("Value")->data).rng.start, 0.0);
}

//==============================================================================
TEST (InputToggleEditor, PillsLightTheSelectedValue)
{
    EditorHost h ("input_toggle");
    auto* e = h.make<control::input_toggle_editor>();
    ASSERT_NE (e, nullptr);
    // The width of 300 splits into three columns of 100. The pills take the second and third with
    // 3 pixels free on each side, so the first starts at 103 and is 94 wide. The first column
    // stays empty, as checked below.
    EXPECT_EQ (e->getPill (0), juce::Rectangle<float> (103.0f, 44.0f, 94.0f, 5.0f));
    EXPECT_EQ (e->getPill (1), juce::Rectangle<float> (203.0f, 44.0f, 94.0f, 5.0f));
    EXPECT_EQ (e->dragger.getBounds(), juce::Rectangle<int> (0, 10, 300, 24));

    // This grey applies while the node has no colour set. The pill not selected has the same
    // colour at alpha 0x33.
    auto grey = juce::Colour (0xffadadad);
    auto image = taiv::test::paintComponent (*e);
    EXPECT_TRUE (taiv::test::closeTo (image.getPixelAt (150, 46), grey)) << "\"Input\" 0 picks \"Value1\"";
    EXPECT_TRUE (taiv::test::closeTo (image.getPixelAt (250, 46), grey.withAlpha ((juce::uint8) 0x33), 4));
    EXPECT_FALSE (taiv::test::anyPainted (image, { 0, 36, 100, 23 }));

    h.set ("Input", 0.7);
    // The same editor is painted again, so the colour has to be looked up anew and not kept from
    // its creation.
    h.setColour (0xff3060c0);
    image = taiv::test::paintComponent (*e);
    EXPECT_TRUE (taiv::test::closeTo (image.getPixelAt (150, 46), juce::Colour (0xff3060c0).withAlpha ((juce::uint8) 0x33), 4));
    EXPECT_TRUE (taiv::test::closeTo (image.getPixelAt (250, 46), juce::Colour (0xff3060c0)));
}

//==============================================================================
TEST (XyEditor, DragsWriteXAndYWithUndo)
{
    EditorHost h ("xy");
    auto* e = h.make<control::xy_editor>();
    ASSERT_NE (e, nullptr);
    EXPECT_EQ (e->yHandle.getBounds(), juce::Rectangle<int> (174, 2, 24, 168));
    EXPECT_EQ (e->xHandle.getBounds(), juce::Rectangle<int> (2, 174, 168, 24));

    const int pw = e->getPadWidth(), ph = e->getPadHeight();
    auto* um = h.network().getUndoManager();

    um->beginNewTransaction();
    // The dot is 24 wide and its centre travels from 13 to the pad size less 11. The first point
    // is therefore X 0 and, since Y grows upwards, Y 1; the far corner below is X 1 and Y 0.
    e->mouseDrag (dragAt (*e, 13.0f, 13.0f));
    EXPECT_DOUBLE_EQ ((double) h.parameter ("X")->data["Value"], 0.0);
    EXPECT_DOUBLE_EQ ((double) h.parameter ("Y")->data["Value"], 1.0);

    um->beginNewTransaction();
    e->mouseDrag (dragAt (*e, (float) (pw - 11), (float) (ph - 11)));
    EXPECT_DOUBLE_EQ ((double) h.parameter ("X")->data["Value"], 1.0);
    EXPECT_DOUBLE_EQ ((double) h.parameter ("Y")->data["Value"], 0.0);

    // Each drag had a transaction of its own, so one undo restores X and Y together and stops at
    // the first drag.
    um->undo();
    EXPECT_DOUBLE_EQ ((double) h.parameter ("X")->data["Value"], 0.0);
    EXPECT_DOUBLE_EQ ((double) h.parameter ("Y")->data["Value"], 1.0);
}

TEST (XyEditor, ASmallPadWritesNothing)
{
    EditorHost h ("xy");
    auto* e = h.make<control::xy_editor>();
    ASSERT_NE (e, nullptr);
    h.setParameter ("X", 0.3);
    // So narrow a pad leaves no usable width to turn a position into a value, so X must keep its
    // 0.3 even though the drag lands on the editor.
    e->setSize (54, 210);
    e->mouseDrag (dragAt (*e, 40.0f, 40.0f));
    EXPECT_DOUBLE_EQ ((double) h.parameter ("X")->data["Value"], 0.3);
}

TEST (XyEditor, TheDotFollowsTheOutputsAndTheTrailKeepsNineteenPoints)
{
    EditorHost h ("xy");
    auto* e = h.make<control::xy_editor>();
    ASSERT_NE (e, nullptr);
    const float pw = (float) e->getPadWidth(), ph = (float) e->getPadHeight();

    struct Case { double x, y; juce::Point<float> pos; };
    // Y is flipped and both axes are limited to 0..1: 0.25 is drawn at 0.75, -0.5 would be 1.5 and
    // stops at 1, and an X of 2 stops at 1.
    const Case cases[] = { { 0.5, -0.5, { 0.5f, 1.0f } }, { 0.0, 0.25, { 0.0f, 0.75f } }, { 2.0, 1.0, { 1.0f, 0.0f } } };

    for (const auto& c : cases)
    {
        h.set ("X", c.x);
        h.set ("Y", c.y);
        e->timerCallback();
        EXPECT_EQ (e->position, c.pos) << c.x << " " << c.y;
    }

    h.set ("X", 0.5);
    h.set ("Y", -0.5);
    e->timerCallback();
    const auto dot = e->getDotArea (e->position);
    EXPECT_FLOAT_EQ (dot.getBottom(), ph + 1.0f) << "negative Y sits on the bottom edge";
    EXPECT_FLOAT_EQ (dot.getWidth(), 24.0f);

    // With the four ticks above this makes 34 points, well past the limit, so old ones must have
    // been dropped.
    for (int i = 0; i < 30; ++i)
        e->timerCallback();

    EXPECT_EQ (e->trail.size(), control::xy_editor::MaxTrail);

    auto image = taiv::test::paintComponent (*e);
    EXPECT_TRUE (taiv::test::closeTo (image.getPixelAt ((int) dot.getCentreX(), (int) dot.getCentreY()), juce::Colour (0xffaaaaaa)));
    EXPECT_TRUE (taiv::test::closeTo (image.getPixelAt (20, 40), juce::Colours::black.withAlpha ((juce::uint8) 0x4c)));
    // The dot reaches one pixel below the pad, to ph + 1. The rows from ph + 2 have to stay empty.
    EXPECT_FALSE (taiv::test::anyPainted (image, { 0, (int) ph + 2, (int) pw, 2 }));
}

TEST (XyEditor, ATrailThatNeverMovedPaintsOnlyTheDot)
{
    EditorHost h ("xy");
    auto* e = h.make<control::xy_editor>();
    ASSERT_NE (e, nullptr);

    // Ticks without movement still add points, so the trail is three equal points and its line has
    // no length. Painting has to cope with that and still draw the dot.
    for (int i = 0; i < 3; ++i)
        e->timerCallback();

    EXPECT_EQ (e->trail.size(), 3);
    auto image = taiv::test::paintComponent (*e);
    const auto dot = e->getDotArea (e->position);
    EXPECT_TRUE (taiv::test::closeTo (image.getPixelAt ((int) dot.getCentreX(), (int) dot.getCentreY()), juce::Colour (0xffaaaaaa)));
}

TEST (XyEditor, AnOutputAScriptRemovedReadsZero)
{
    EditorHost h ("xy");
    auto* e = h.make<control::xy_editor>();
    ASSERT_NE (e, nullptr);
    h.set ("Y", 0.8);
    // The second output disappears after it held 0.8. A stale reading would put the dot at 0.2; a
    // zero puts it on the bottom edge, 1.0.
    h.node()->setNodeProperty ("NumParameters", 1);
    taiv::test::pumpMessages();
    e->timerCallback();
    EXPECT_EQ (e->position.y, 1.0f);
}

//==============================================================================
TEST (ResetterEditor, FlashesOncePerTickAndFades)
{
    EditorHost h ("resetter");
    auto* e = h.make<control::resetter_editor>();
    ASSERT_NE (e, nullptr);
    EXPECT_EQ (e->circleArea, juce::Rectangle<float> (73.0f, 3.0f, 24.0f, 24.0f));
    EXPECT_EQ (e->dragger.getBounds(), e->getLocalBounds());

    EXPECT_EQ (e->flashAlpha, 0.0f);
    // The first tick only takes over the node's current state. Without that a new editor would
    // flash for a tick that happened before it was opened.
    e->timerCallback();
    EXPECT_FLOAT_EQ (e->flashAlpha, 0.1f) << "a new editor settles at once";

    // The value is back at 0 before the timer looks, so the flash can't depend on seeing the 1.
    h.set ("Value", 1.0);
    h.set ("Value", 0.0);
    // Starts at 0.7 and is multiplied by 0.8 per tick: 0.56, 0.448 and so on. After 0.1174 the
    // product would be 0.094, so it stays at the lower limit of 0.1.
    const float expected[] = { 0.7f, 0.56f, 0.448f, 0.3584f, 0.28672f, 0.229376f, 0.1835008f, 0.14680064f, 0.11744051f, 0.1f, 0.1f };

    for (auto a : expected)
    {
        e->timerCallback();
        EXPECT_NEAR (e->flashAlpha, a, 1e-6);
    }

    h.set ("Value", 1.0);
    e->timerCallback();
    auto image = taiv::test::paintComponent (*e);
    // (85, 15) is the centre of the circle, and 0.7 x 255 rounds to 179.
    EXPECT_TRUE (taiv::test::closeTo (image.getPixelAt (85, 15), juce::Colours::white.withAlpha ((juce::uint8) 179)));
    e->timerCallback();
    EXPECT_FALSE (taiv::test::closeTo (taiv::test::paintComponent (*e).getPixelAt (85, 15), juce::Colours::white.withAlpha ((juce::uint8) 179)));
}

//==============================================================================
TEST (TempoDisplay, GeometryBackgroundAndBlinkingDot)
{
    EditorHost h ("tempo_sync");
    auto* d = h.make<control::TempoDisplay>();
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (d->getIconArea(), juce::Rectangle<float> (9.0f, 9.0f, 22.0f, 22.0f));
    EXPECT_EQ (d->getTextArea(), juce::Rectangle<float> (34.0f, 6.0f, 132.0f, 28.0f));
    EXPECT_EQ (d->getRingArea(), juce::Rectangle<float> (172.0f, 12.0f, 16.0f, 16.0f));
    EXPECT_EQ (d->getDotArea(), juce::Rectangle<float> (176.0f, 16.0f, 8.0f, 8.0f));

    h.prepare (44100.0, 512, 1);
    // The time in milliseconds is passed in, so blinking can be tested without waiting. The first
    // update switches the dot on, and later ones measure from the last switch: 1201, 1402 and 1603
    // are 201 ms apart, while 1150 comes too early.
    d->update (1000);
    EXPECT_DOUBLE_EQ (d->shownMilliseconds, 200.0) << "unsynced";
    EXPECT_TRUE (d->blinkState);

    d->update (1150);
    EXPECT_TRUE (d->blinkState) << "200 ms have not passed";
    d->update (1201);
    EXPECT_FALSE (d->blinkState);
    d->update (1402);
    EXPECT_TRUE (d->blinkState);

    auto image = taiv::test::paintComponent (*d);
    EXPECT_TRUE (taiv::test::closeTo (image.getPixelAt (180, 20), juce::Colour (0xffaaaaaa)));
    EXPECT_TRUE (taiv::test::closeTo (image.getPixelAt (100, 8), juce::Colour (0x1a000000)));
    EXPECT_FALSE (taiv::test::anyPainted (image, { 0, 0, 200, 5 }));

    d->update (1603);
    image = taiv::test::paintComponent (*d);
    EXPECT_FALSE (taiv::test::closeTo (image.getPixelAt (180, 20), juce::Colour (0xffaaaaaa))) << "the dot is off";
}

TEST (TempoDisplay, ADisplayOutlivingItsNodeStops)
{
    auto h = std::make_unique<EditorHost> ("tempo_sync");
    auto* d = h->make<control::TempoDisplay>();
    ASSERT_NE (d, nullptr);
    // The display is taken from the host and from its parent component, so it survives the host's
    // destruction below. From here on keep owns it and d stays valid.
    std::unique_ptr<juce::Component> keep (h->editor.release());
    h->nodeComponent.removeChildComponent (keep.get());
    h.reset();
    // This is the first update the display gets, and its node is already gone. A duration still at
    // 0 shows that it stopped before reading the tempo.
    d->update (5000);
    EXPECT_EQ (d->shownMilliseconds, 0.0);
}

//==============================================================================
TEST (MidiCCEditor, TheBarFlashesAndFadesToHalf)
{
    EditorHost h ("midi_cc");
    auto* e = h.make<control::midi_cc_editor>();
    ASSERT_NE (e, nullptr);
    EXPECT_EQ (e->dragger.getBounds(), juce::Rectangle<int> (0, 8, 256, 24));

    h.set ("DefaultValue", 0.5);
    // Starts at full and loses a tenth per tick. After 0.531441 the next product would be 0.478,
    // so the bar rests at its lower limit of 0.5.
    const float expected[] = { 1.0f, 0.9f, 0.81f, 0.729f, 0.6561f, 0.59049f, 0.531441f, 0.5f, 0.5f };

    for (auto a : expected)
    {
        e->timerCallback();
        EXPECT_NEAR (e->alpha, a, 1e-6);
    }

    EXPECT_FLOAT_EQ (e->shownValue, 0.5f);
    auto image = taiv::test::paintComponent (*e);
    // Alpha 0.5 is 128 of 255. A value of 0.5 fills 128 of the 256 pixels, so x = 60 lies in the
    // bar and x = 200 beyond it.
    EXPECT_TRUE (taiv::test::closeTo (image.getPixelAt (60, 4), juce::Colours::white.withAlpha ((juce::uint8) 128), 3));
    EXPECT_FALSE (taiv::test::closeTo (image.getPixelAt (200, 4), juce::Colours::white.withAlpha ((juce::uint8) 128), 3))
        << "the bar ends at half the width";
}

TEST (MidiCCEditor, ReportsAMissingMidiParentOnce)
{
    EditorHost h ("midi_cc");
    auto* e = h.make<control::midi_cc_editor>();
    ASSERT_NE (e, nullptr);
    // The first tick looks for a MIDI source above the node, finds none and adds an error to the
    // network's list. checkDone records that the check has run.
    e->timerCallback();
    EXPECT_TRUE (e->checkDone);
    EXPECT_FALSE (h.network().getErrorList().isEmpty()) << "no polyphony and no midichain above";
}
