/*
 * Tests the on-screen keyboard in two settings: alone, and inside a panel that is built from JSON
 * in a floating tile. The first group checks ranges, mouse handling and painted pixels; presses
 * arrive as hand-made mouse events, and their effect is read from the controller's shared keyboard
 * state. The second group checks how saved properties are read, limited and written back. It also
 * checks how the panel exchanges its keyboard when MPE mode changes, which happens only after the
 * message loop has run.
 */
#include "codec/zstd/ZCompressor.h"
#include "controller/MainController.h"
#include "pools/PoolCollection.h"
#include "modules/MPEData.h"
#include "tests/support/MessageLoop.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/frontend/CustomKeyboard.h"
#include "ui/frontend/MidiKeyboardPanel.h"
#include "widgets/keyboard/MPEKeyboard.h"

#include <gtest/gtest.h>

#include <limits>

namespace taiv::test
{

// The controller is declared before the keyboard, which holds a pointer to it, so the keyboard is
// destroyed first.
struct KeyboardFixture : public ::testing::Test
{
    KeyboardFixture()
    {
        keyboard.setSize (700, 72);
        keyboard.setVisible (true); // the key under a point is looked up among visible components
    }

    /** A mouse event at a point of the keyboard, as the platform would send it. */
    juce::MouseEvent eventAt (juce::Point<float> p)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        return juce::MouseEvent (source, p, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &keyboard, &keyboard, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
    }

    // A point 5 above the bottom edge. Black keys reach down 0.7 of the height, about 50 of 72, so
    // at y 67 the white key is hit and not a black neighbour.
    juce::Point<float> centreOfWhiteKey (int note)
    {
        const auto r = keyboard.getRectangleForKey (note);
        return { r.getCentreX(), r.getBottom() - 5.0f };
    }

    MainController mc;
    CustomKeyboard keyboard { &mc };
};

TEST_F (KeyboardFixture, StartsWithTheEngineSettings)
{
    EXPECT_EQ (keyboard.getKeyWidth(), 14.0f);
    EXPECT_NEAR (keyboard.getBlackNoteLengthProportion(), 0.7, 1e-6);
    // There are two pairs of range numbers. The qualified calls ask the JUCE base class, the plain
    // ones ask CustomKeyboard, and the two need not agree: here they start at 9 and 12.
    EXPECT_EQ (keyboard.juce::MidiKeyboardComponent::getRangeStart(), 9);
    EXPECT_EQ (keyboard.juce::MidiKeyboardComponent::getRangeEnd(), 127);
    EXPECT_EQ (keyboard.getRangeStart(), 12);
    EXPECT_EQ (keyboard.getRangeEnd(), 127);
    EXPECT_TRUE (keyboard.isOpaque());
    EXPECT_FALSE (keyboard.isMPEKeyboard());

    auto* laf = dynamic_cast<CustomKeyboardLookAndFeel*> (keyboard.getKeyboardLookAndFeel());
    ASSERT_NE (laf, nullptr);
    EXPECT_EQ (laf->whiteKeyColour, juce::Colour (0xff646464));
    EXPECT_EQ (laf->blackKeyColour, juce::Colour (0xff8b0000));
}

TEST_F (KeyboardFixture, OctaveNamesAndRanges)
{
    // The octave is the note divided by 12, minus 2: 60 / 12 - 2 = 3 gives C3.
    const std::pair<int, const char*> names[] = { { 0, "C-2" }, { 12, "C-1" }, { 24, "C0" }, { 60, "C3" }, { 120, "C8" } };

    for (auto& n : names)
        EXPECT_EQ (CustomKeyboard::getOctaveName (n.first), n.second);

    // Limits apply on both sides: -5 becomes 0 and 200 becomes 128. The base class stops at 127,
    // the highest MIDI note.
    keyboard.setRange (-5, 200);
    EXPECT_EQ (keyboard.getRangeStart(), 0);
    EXPECT_EQ (keyboard.getRangeEnd(), 128);
    EXPECT_EQ (keyboard.juce::MidiKeyboardComponent::getRangeStart(), 0);
    EXPECT_EQ (keyboard.juce::MidiKeyboardComponent::getRangeEnd(), 127);

    // A high key below the low one: 3 is raised to 10, and the base class must still receive a
    // range whose start is not above its end.
    keyboard.setRange (50, 3);
    EXPECT_EQ (keyboard.getRangeEnd(), 10);
    EXPECT_LE (keyboard.juce::MidiKeyboardComponent::getRangeStart(), keyboard.juce::MidiKeyboardComponent::getRangeEnd());
}

TEST_F (KeyboardFixture, OctaveButtonsShiftTheLowKey)
{
    // A second keyboard, so that the down step starts from the initial 12 and not from the 24 the
    // first one has moved to.
    CustomKeyboard other (&mc);
    juce::TextButton up ("OctaveUp"), down ("OctaveDown");

    keyboard.buttonClicked (&up);
    // One octave up is 12 + 12 = 24, and the high key is set 19 above it, at 43. Down gives 0 and
    // 19 in the same way.
    EXPECT_EQ (keyboard.juce::MidiKeyboardComponent::getRangeStart(), 24);
    EXPECT_EQ (keyboard.juce::MidiKeyboardComponent::getRangeEnd(), 43);

    other.buttonClicked (&down);
    EXPECT_EQ (other.juce::MidiKeyboardComponent::getRangeStart(), 0);
    EXPECT_EQ (other.juce::MidiKeyboardComponent::getRangeEnd(), 19);
}

TEST_F (KeyboardFixture, ToggleModeLatchesKeysWithFullVelocity)
{
    keyboard.setEnableToggleMode (true);
    keyboard.setMidiChannel (3);
    auto& state = mc.getKeyboardState();

    const auto c4 = centreOfWhiteKey (60);
    // Confirms that the points used hit the intended keys, so a later failure concerns the
    // latching and not the geometry.
    EXPECT_EQ (keyboard.getNoteAtPosition (c4), 60);
    EXPECT_EQ (keyboard.getNoteAtPosition (keyboard.getRectangleForKey (61).getCentre()), 61);
    keyboard.mouseDown (eventAt (c4));
    EXPECT_TRUE (state.isNoteOn (3, 60));
    keyboard.mouseUp (eventAt (c4));
    // In toggle mode the state changes on presses alone, so the note sounds until the same key is
    // pressed again.
    EXPECT_TRUE (state.isNoteOn (3, 60)); // releasing sends nothing

    keyboard.mouseDown (eventAt (c4));
    EXPECT_FALSE (state.isNoteOn (3, 60));

    // Outside the keyboard: nothing.
    keyboard.mouseDown (eventAt ({ -10.0f, 10.0f }));

    // The mask covers all 16 channels, so a note started on another channel would be noticed too.
    for (int n = 0; n < 128; ++n)
        EXPECT_FALSE (state.isNoteOnForChannels (0xffff, n));

    // A hook that takes the press leaves the state alone.
    keyboard.mouseCallback = [] (const juce::MouseEvent&, bool) { return true; };
    keyboard.mouseDown (eventAt (c4));
    EXPECT_FALSE (state.isNoteOn (3, 60));
}

TEST_F (KeyboardFixture, ShadedKeysAtTheirCentres)
{
    keyboard.setRange (48, 72);
    // Scrolls to the low end of the new range, so that keys 60 and 61 lie in the painted picture.
    keyboard.setLowestVisibleKey (48);
    const auto image = paintComponent (keyboard);

    // A white key runs from 0xffeeeeee at the top to 0xffcccccc at the bottom.
    const auto white = keyboard.getRectangleForKey (60).toNearestInt();
    // The two samples stay clear of the top and bottom edges, so they read the gradient slightly
    // inside its ends; the tolerances allow for that.
    const auto top = image.getPixelAt (white.getCentreX(), white.getY() + 12);
    const auto bottom = image.getPixelAt (white.getCentreX(), white.getBottom() - 8);
    EXPECT_GT (top.getRed(), bottom.getRed());
    EXPECT_TRUE (closeTo (bottom, juce::Colour (0xffcccccc), 12)) << bottom.toDisplayString (true);
    EXPECT_TRUE (closeTo (top, juce::Colour (0xffeeeeee), 16)) << top.toDisplayString (true);

    // A black key's body edge is 0xff333333.
    const auto black = keyboard.getRectangleForKey (61).toNearestInt();
    // One pixel in from the left side and a third of the way down, on the edge of the body.
    const auto edge = image.getPixelAt (black.getX() + 1, black.getY() + black.getHeight() / 3);
    EXPECT_TRUE (closeTo (edge, juce::Colour (0xff333333), 4)) << edge.toDisplayString (true);

    // A key colour covers a white key in the shaded style.
    mc.getKeyboardState().setKeyColour (60, juce::Colours::red);
    // The colour shows only in a new picture. The key's rectangle from before still holds, since
    // the layout has not changed.
    const auto coloured = paintComponent (keyboard);
    EXPECT_TRUE (closeTo (coloured.getPixelAt (white.getCentreX(), white.getCentreY()), juce::Colours::red, 4));
}

TEST_F (KeyboardFixture, FlatStyleIsTransparentBetweenKeys)
{
    keyboard.setUseVectorGraphics (true, true);
    EXPECT_TRUE (keyboard.isUsingFlatStyle());
    // Keys with gaps between them no longer cover the whole area, so the component may not claim
    // to be opaque.
    EXPECT_FALSE (keyboard.isOpaque());
    // The base class's own white key colour is made transparent, or it would fill the gaps.
    EXPECT_EQ (keyboard.findColour (juce::MidiKeyboardComponent::whiteNoteColourId), juce::Colours::transparentBlack);

    const auto image = paintComponent (keyboard);
    const auto white = keyboard.getRectangleForKey (60).toNearestInt();

    // The flat white key's fill, and nothing in the gap left of it.
    EXPECT_TRUE (closeTo (image.getPixelAt (white.getCentreX(), white.getBottom() - 6), juce::Colour (0xff646464), 4));
    // A low limit in place of zero leaves room for smoothing at the key's edge.
    EXPECT_LT (image.getPixelAt (white.getX() + 1, white.getBottom() - 6).getAlpha(), 64);
}

TEST_F (KeyboardFixture, MissingKeyImagesFallBackToVectors)
{
    // This project's pool holds no key images, so the request is refused and the keys continue to
    // be drawn as vectors.
    keyboard.setUseCustomGraphics (true);
    EXPECT_FALSE (keyboard.isUsingCustomGraphics());
}

TEST_F (KeyboardFixture, KeysFromImagesNeverAskTheLookAndFeel)
{
    // The project's embedded image pool holds every key image: up keys green, down keys red.
    juce::ValueTree metadata ("PoolData");
    // Collects the PNG files back to back; the metadata remembers where each one lies.
    juce::MemoryOutputStream entries;

    // Twelve notes of an octave with two pictures each make 24 entries.
    for (int j = 0; j < 12; ++j)
    {
        for (const auto& [kind, colour] : { std::pair<const char*, juce::uint32> { "up_", 0xff00ff00 },
                                             std::pair<const char*, juce::uint32> { "down_", 0xffff0000 } })
        {
            // A plain single colour looks the same at whatever size the key is drawn, so pixels
            // can be compared exactly later.
            juce::Image key (juce::Image::ARGB, 8, 8, true);
            key.clear (key.getBounds(), juce::Colour (colour));
            juce::MemoryOutputStream png;
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (key, png));

            const auto id = juce::String ("{PROJECT_FOLDER}keyboard/") + kind + juce::String (j) + ".png";
            juce::ValueTree item ("Item");
            item.setProperty ("ID", id, nullptr);
            item.setProperty ("HashCode", id.hashCode64(), nullptr);
            // Start and end are byte offsets into the collected images. An entry ends where the
            // next begins: after a first image of 100 bytes, the second would start at 100.
            item.setProperty ("ChunkStart", (juce::int64) entries.getDataSize(), nullptr);
            entries.write (png.getData(), png.getDataSize());
            item.setProperty ("ChunkEnd", (juce::int64) entries.getDataSize(), nullptr);
            metadata.addChild (item, -1, nullptr);
        }
    }

    // The first block receives the compressed metadata, the second the complete pool: the
    // metadata's size as a 64 bit number, the metadata, then the images.
    juce::MemoryBlock frame, block;
    ASSERT_TRUE ((zstd::ZCompressor<zstd::NoDictionaryProvider<void>> (2, 19).compress (metadata, frame)).wasOk());
    {
        // The inner scope matters: JUCE trims the block to the bytes written when the stream is
        // flushed or destroyed, so the stream has to end before the block is read.
        juce::MemoryOutputStream out (block, false);
        out.writeInt64 ((juce::int64) frame.getSize());
        out.write (frame.getData(), frame.getSize());
        out.write (entries.getData(), entries.getDataSize());
    }

    auto* images = mc.getProjectFileHandler().getPoolCollection()->getImagePool();
    // Passing true makes the stream keep its own copy, so it does not depend on the local block.
    ASSERT_TRUE (images->getDataProvider()->restorePool (std::make_unique<juce::MemoryInputStream> (block, true)).wasOk());

    // Counts drawing calls through both bases: it can be set as a JUCE look-and-feel and also
    // answers the keyboard's own drawing interface.
    struct Spy : public juce::LookAndFeel_V4,
                 public CustomKeyboardLookAndFeelBase
    {
        void drawKeyboardBackground (juce::Graphics&, juce::Component*, int, int) override { ++calls; }
        void drawWhiteNote (CustomKeyboardState*, juce::Component*, int, juce::Graphics&, int, int, int, int, bool, bool,
                            const juce::Colour&, const juce::Colour&) override { ++calls; }
        void drawBlackNote (CustomKeyboardState*, juce::Component*, int, juce::Graphics&, int, int, int, int, bool, bool,
                            const juce::Colour&) override { ++calls; }
        int calls = 0;
    } spy;

    keyboard.setLookAndFeel (&spy);
    paintComponent (keyboard);
    // Shows first that the keyboard does reach the spy. Without this, the zero expected later
    // would prove nothing.
    ASSERT_GT (spy.calls, 0) << "vector keys are drawn by the look-and-feel";

    spy.calls = 0;
    keyboard.setUseCustomGraphics (true);
    ASSERT_TRUE (keyboard.isUsingCustomGraphics());
    // Holds one key, so that a single picture contains both a pressed and a released key.
    mc.getKeyboardState().noteOn (1, 62, 1.0f);
    const auto image = paintComponent (keyboard);
    // The spy is local to this test while the keyboard belongs to the fixture, so it must be
    // detached before it goes out of scope.
    keyboard.setLookAndFeel (nullptr);

    EXPECT_EQ (spy.calls, 0);
    const auto up = keyboard.getRectangleForKey (60).toNearestInt();
    const auto down = keyboard.getRectangleForKey (62).toNearestInt();
    EXPECT_EQ (image.getPixelAt (up.getCentreX(), up.getBottom() - 5), juce::Colour (0xff00ff00));
    EXPECT_EQ (image.getPixelAt (down.getCentreX(), down.getBottom() - 5), juce::Colour (0xffff0000));
}

TEST_F (KeyboardFixture, ChannelOutsideTheRangeShowsNothingHeld)
{
    keyboard.setMidiChannel (5);
    EXPECT_EQ (keyboard.getMidiChannel(), 5);
    // Channels count from 1 and bits from 0, so channel 5 is bit 4.
    EXPECT_EQ (keyboard.getMidiChannelsToDisplay(), 1 << 4);

    keyboard.setMidiChannel (20);
    // The number is limited to 16, but the mask is empty and not bit 15: an invalid channel must
    // not display the notes held on channel 16.
    EXPECT_EQ (keyboard.getMidiChannel(), 16);
    EXPECT_EQ (keyboard.getMidiChannelsToDisplay(), 0);
}

//==============================================================================
struct KeyboardPanelFixture : public ::testing::Test
{
    // Builds a new tile from the JSON text and returns its panel, or null if the tile holds
    // another kind. The previous tile is destroyed on the way, so panel pointers from an earlier
    // call are no longer valid.
    MidiKeyboardPanel* panelFrom (const juce::String& json)
    {
        tile = std::make_unique<FloatingTile> (&mc, nullptr, juce::JSON::parse (json));
        tile->setSize (1000, 200);
        auto* p = dynamic_cast<MidiKeyboardPanel*> (tile->getCurrentFloatingPanel());

        if (p != nullptr)
            p->setSize (1000, 200);

        return p;
    }

    // Declared before the tile, which is given a pointer to it and is therefore destroyed first.
    MainController mc;
    std::unique_ptr<FloatingTile> tile;
};

TEST_F (KeyboardPanelFixture, DefaultsLayoutAndSavedProperties)
{
    auto* p = panelFrom (R"({"Type": "Keyboard"})");
    ASSERT_NE (p, nullptr);
    auto* kb = p->getKeyboardBase();
    ASSERT_NE (kb, nullptr);

    EXPECT_EQ (p->getNumDefaultableProperties(), 21);
    EXPECT_EQ (p->getDefaultablePropertyId (7).toString(), "CustomGraphics");
    EXPECT_EQ (p->getDefaultablePropertyId (20).toString(), "UseFlatStyle");
    // Valid indices run from 0 to 20; the one after the last answers a null identifier.
    EXPECT_TRUE (p->getDefaultablePropertyId (21).isNull());

    // In a panel the low key comes from the panel's own default of 9, while a keyboard created by
    // itself reports 12.
    EXPECT_EQ (kb->getRangeStart(), 9);
    EXPECT_EQ (kb->getRangeEnd(), 127);
    EXPECT_EQ (kb->getKeyWidth(), 14.0f);
    EXPECT_EQ (kb->getMidiChannel(), 1);
    EXPECT_FALSE (kb->isUsingFlatStyle());

    EXPECT_EQ (p->getFixedHeight(), 72);
    // The keyboard is centred in the width: (1000 - 868) / 2 = 66 on both sides.
    EXPECT_EQ (p->getKeyboard()->getBounds(), juce::Rectangle<int> (66, 0, 868, 72));

    const auto saved = p->toDynamicObject();
    EXPECT_EQ ((int) saved["LowKey"], 9);
    EXPECT_EQ ((double) saved["BlackKeyRatio"], kb->getBlackNoteLengthProportion());
    EXPECT_EQ ((int) saved["MPEEndChannel"], 16);
    EXPECT_TRUE (saved.hasProperty ("UseFlatStyle"));

    auto* filling = panelFrom (R"({"Type": "Keyboard", "DefaultAppearance": false, "MPEStartChannel": 5, "MPEEndChannel": 3})");
    // Without the default appearance the panel asks for no fixed height, and the keyboard fills it
    // completely.
    EXPECT_EQ (filling->getFixedHeight(), 0);
    EXPECT_EQ (filling->getKeyboard()->getBounds(), filling->getLocalBounds());
    // An end channel below the start is raised to it: 5 and 3 become 5 and 5.
    EXPECT_EQ (filling->getMpeChannelRange(), juce::Range<int> (5, 5));
}

TEST_F (KeyboardPanelFixture, OutsideNumbersAreCheckedIntoTheKeyboardsRanges)
{
    // Values that cannot simply be converted to an int. NaN and the infinities give the defaults,
    // while finite numbers are limited: 2147483648, one above the largest int, becomes that
    // largest int and does not wrap to a negative number.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    const int intMax = std::numeric_limits<int>::max();
    const int intMin = std::numeric_limits<int>::min();

    // For each number given to every numeric property: the low key, the key
    // width, the black key ratio, the MIDI channel and the MPE channel range.
    const struct { double value; int low; float width; double ratio; int channel; int mpeStart; int mpeEnd; } cases[] = {
        { nan, 9, 14.0f, 0.7, 1, 2, 16 },
        { inf, 9, 14.0f, 0.7, 1, 2, 16 },
        { -inf, 9, 14.0f, 0.7, 1, 2, 16 },
        { 1.0e300, 100, 1.0e4f, 1.0, intMax, 16, 16 },
        { -1.0e300, 0, 1.0f, 0.0, intMin, 1, 1 },
        { 2147483648.0, 100, 1.0e4f, 1.0, intMax, 16, 16 },
        { -2147483649.0, 0, 1.0f, 0.0, intMin, 1, 1 },
        { 0.0, 0, 1.0f, 0.0, 0, 1, 1 },
        { -1.0, 0, 1.0f, 0.0, -1, 1, 1 },
        { 12.9, 12, 12.9f, 1.0, 12, 12, 12 },
    };

    // The last row, 12.9, shows the difference between the types: integer properties drop the
    // fraction and become 12, the key width keeps 12.9, and the ratio is held at its upper limit
    // of 1.
    for (const auto& c : cases)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("Type", "Keyboard");

        for (auto* id : { "LowKey", "HiKey", "KeyWidth", "BlackKeyRatio", "MidiChannel", "MPEStartChannel", "MPEEndChannel" })
            o->setProperty (id, c.value);

        // The properties are passed as an object and not as JSON text, because JSON has no way to
        // write NaN or infinity. The var takes over the reference-counted object.
        tile = std::make_unique<FloatingTile> (&mc, nullptr, juce::var (o));
        tile->setSize (1000, 200);
        auto* p = dynamic_cast<MidiKeyboardPanel*> (tile->getCurrentFloatingPanel());
        ASSERT_NE (p, nullptr);
        p->setSize (1000, 200);
        auto* kb = p->getKeyboardBase();

        EXPECT_EQ (kb->getRangeStart(), c.low) << c.value;
        EXPECT_EQ (kb->getKeyWidth(), c.width) << c.value;
        EXPECT_FLOAT_EQ ((float) kb->getBlackNoteLengthProportion(), (float) c.ratio) << c.value;
        EXPECT_EQ (p->getMpeChannelRange(), juce::Range<int> (c.mpeStart, c.mpeEnd)) << c.value;

        // The keyboard takes a channel outside 1 to 16 as showing no held notes.
        EXPECT_EQ (kb->getMidiChannel(), juce::jlimit (1, 16, c.channel)) << c.value;

        // Whatever the numbers, the panel paints.
        paintComponent (*p);
    }
}

TEST_F (KeyboardPanelFixture, FlatStyleTakesTheTileColours)
{
    auto* p = panelFrom (R"({"Type": "Keyboard", "UseFlatStyle": true, "ColourData": {"bgColour": "0xff112233"}})");
    ASSERT_NE (p, nullptr);
    auto* ck = dynamic_cast<CustomKeyboard*> (p->getKeyboardBase());
    ASSERT_NE (ck, nullptr);
    auto* laf = dynamic_cast<CustomKeyboardLookAndFeel*> (ck->getKeyboardLookAndFeel());
    ASSERT_NE (laf, nullptr);
    // The background colour of the tile becomes the white key colour. The other two are not given
    // in the JSON and keep their defaults.
    EXPECT_EQ (laf->whiteKeyColour, juce::Colour (0xff112233));
    EXPECT_EQ (laf->blackKeyColour, juce::Colours::white);
    EXPECT_EQ (laf->activityColour, juce::Colour (0xff90ffb1));
}

TEST_F (KeyboardPanelFixture, SwitchesToTheMpeKeyboardOneTurnLater)
{
    auto* p = panelFrom (R"({"Type": "Keyboard", "MPEKeyboard": true, "MidiChannel": 4})");
    ASSERT_NE (p, nullptr);
    pumpMessages();
    // The property merely permits the MPE keyboard. With MPE mode off the panel keeps the normal
    // one, even after the messages have run.
    EXPECT_FALSE (p->getKeyboardBase()->isMPEKeyboard());

    auto& mpe = mc.getMidiControllerAutomationHandler().getMPEData();
    mpe.setMpeMode (true);
    // The exchange waits for the message loop, so the old keyboard is still there directly after
    // the call. Afterwards it has been replaced, which is why the test asks the panel again each
    // time and keeps no pointer.
    EXPECT_FALSE (p->getKeyboardBase()->isMPEKeyboard());
    pumpMessages();

    ASSERT_TRUE (p->getKeyboardBase()->isMPEKeyboard());
    EXPECT_EQ (p->getKeyboard()->getBounds(), p->getLocalBounds());

    // Saving now writes what the MPE keyboard answers.
    const auto saved = p->toDynamicObject();
    // These come from the MPE keyboard's answers and not from the JSON, which asked for channel 4.
    EXPECT_EQ ((int) saved["MidiChannel"], -1);
    EXPECT_EQ ((double) saved["BlackKeyRatio"], 0.5);

    mpe.setMpeMode (false);
    pumpMessages();
    ASSERT_FALSE (p->getKeyboardBase()->isMPEKeyboard());
    // The panel has kept its own channel setting, so the new normal keyboard gets 4 again although
    // saving wrote -1 in between.
    EXPECT_EQ (p->getKeyboardBase()->getMidiChannel(), 4);
}

} // namespace taiv::test
