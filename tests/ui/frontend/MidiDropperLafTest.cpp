/*
 * Checks who draws the MIDI drop area: the script object of the controller if it has the function,
 * otherwise the default drawing, and in neither case the style set on the component itself. The
 * fixture gives the area such a style with a call counter, a test runs a script and paints the
 * area, and the picture and the counter together show which drawing was used. The script also
 * stores the object it was passed, so its properties can be read from C++ after the paint.
 */
#include "modules/MidiPlayer.h"
#include "tests/scripting/look_and_feel/LafFixture.h"
#include "ui/frontend/MidiOverlayPanel.h"

namespace taiv::test
{
namespace
{

/** A drop area on a player of the script's controller, 200 x 40, carrying a
    look-and-feel of its own that the paint must not ask. */
struct MidiDropperLaf : public LafFixture
{
    // Fills with green and counts its calls, so being asked by mistake would show both in the
    // picture and in the number.
    struct OwnStyle : public juce::LookAndFeel_V4,
                      public MidiFileDragAndDropper::LookAndFeelMethods
    {
        void drawMidiDropper (juce::Graphics& g, juce::Rectangle<float>, const juce::String&, MidiDropperView&) override
        {
            ++calls;
            g.fillAll (juce::Colours::green);
        }

        int calls = 0;
    };

    MidiDropperLaf()
    {
        player = std::make_unique<MidiPlayer> (&mc, "Player");
        dropper = std::make_unique<MidiFileDragAndDropper> (player.get());
        dropper->setSize (200, 40);
        dropper->setLookAndFeel (&ownStyle);
    }

    // The style is detached before ownStyle is destroyed, because JUCE expects no component to be
    // using a look-and-feel that is being deleted. The drop area then goes while the player it
    // points to still exists.
    ~MidiDropperLaf() override
    {
        dropper->setLookAndFeel (nullptr);
        dropper = nullptr;
        mc.setScriptLookAndFeelObject (nullptr);
    }

    OwnStyle ownStyle;
    std::unique_ptr<MidiPlayer> player;
    std::unique_ptr<MidiFileDragAndDropper> dropper;
};

TEST_F (MidiDropperLaf, TheControllersScriptObjectDrawsEvenOverTheAreasOwnStyle)
{
    // Red differs from the green of the own style, so the fill colour alone tells who painted.
    runInit ("const laf = Engine.createGlobalScriptLookAndFeel();\n"
             "laf.registerFunction(\"drawMidiDropper\", function(g, obj) {\n"
             "  Globals.obj = obj;\n"
             "  g.setColour(0xFFFF0000); g.fillRect(obj.area); });");

    const auto image = paint (*dropper);
    EXPECT_TRUE (areaIs (image, { 0, 0, 200, 40 }, juce::Colours::red));
    EXPECT_EQ (ownStyle.calls, 0);

    // Joining the keys into one string checks their order as well as their names.
    EXPECT_EQ (keysOf ("obj").joinIntoString (" "),
               "area hover active externalDrag bgColour itemColour textColour text");
    EXPECT_EQ (juce::JSON::toString (global ("obj")["area"], true), "[0.0, 0.0, 200.0, 40.0]");
    EXPECT_EQ (global ("obj")["text"].toString(), "Drop MIDI file here");
    EXPECT_FALSE ((bool) global ("obj")["hover"]);
    EXPECT_FALSE ((bool) global ("obj")["active"]);
    EXPECT_FALSE ((bool) global ("obj")["externalDrag"]);
    // Compared as 64-bit values, since 0xffffffff does not fit a signed 32-bit int and would turn
    // negative.
    EXPECT_EQ ((juce::int64) global ("obj")["bgColour"], (juce::int64) 0x11000000);
    EXPECT_EQ ((juce::int64) global ("obj")["textColour"], (juce::int64) 0xffffffff);

    // A colour the area never set reports 0; a drag over it shows as hover.
    dropper->removeColour (MidiPlayerBaseType::itemColour3Id);
    // The list of files is empty, yet hover turns on: the flag follows the drag entering the area.
    dropper->fileDragEnter ({}, 0, 0);
    paint (*dropper);
    EXPECT_EQ ((int) global ("obj")["itemColour"], 0);
    EXPECT_TRUE ((bool) global ("obj")["hover"]);
}

TEST_F (MidiDropperLaf, WithoutAFunctionTheDefaultDrawingShows)
{
    struct Case
    {
        const char* script;
        const char* what;
    };

    const Case cases[] = {
        { "", "no script object" },
        { "const laf = Engine.createGlobalScriptLookAndFeel();", "an object without the function" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Takes away the object of the round before, so each case starts without one and has only
        // what its own script creates.
        mc.setScriptLookAndFeelObject (nullptr);
        runInit (c.script);

        dropper->fileDragEnter ({}, 0, 0);
        const auto image = paint (*dropper);
        dropper->fileDragExit ({});

        // The hover outline in the white item colour, inside it the background.
        EXPECT_TRUE (areaIs (image, { 0, 0, 200, 3 }, juce::Colours::white));
        // The point lies well inside the outline, where the background shows with an alpha of
        // 0x11, the same as in the 0x11000000 the script was given above.
        EXPECT_EQ (image.getPixelAt (10, 20).getAlpha(), 0x11);
        EXPECT_EQ (ownStyle.calls, 0);
    }
}

} // namespace
} // namespace taiv::test
