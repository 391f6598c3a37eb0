/*
 * Checks that a script can replace the alert window icon and the drawing of keyboard keys. The
 * icon test steers one script function through a mode value in the global variables, so a single
 * registration covers drawing nothing, refusing the icon and drawing its own. The keyboard test
 * calls the draw methods directly and reads the recorded objects back from Globals.
 */
#include "tests/scripting/look_and_feel/LafFixture.h"

#include "widgets/MessageWithIcon.h"
#include "widgets/keyboard/KeyboardBase.h"

namespace taiv::test
{

using LafIconAndKeyboard = LafFixture;

namespace
{
// Only alpha counts here. An image without pixels is also blank, which is why validity is checked
// separately.
bool lafIconIsBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;

    return true;
}
} // namespace

TEST_F (LafIconAndKeyboard, MessageIconsFromTheScript)
{
    // No function: the built-in icons.
    auto* none = localLaf ("");
    ASSERT_NE (none, nullptr);
    SLAF::LocalLaf plain (*none);
    const auto builtIn = plain.drawAlertWindowIcon (MessageWithIcon::Warning);
    ASSERT_TRUE (builtIn.isValid());
    EXPECT_FALSE (lafIconIsBlank (builtIn));

    // The property object works in both directions: the script can write type back, and -1 there
    // cancels the icon.
    auto* o = localLaf ("laf.registerFunction(\"drawAlertWindowIcon\", function(g, obj) {\n"
                        "  Globals.obj = obj;\n"
                        "  if (Globals.mode == 1) obj.type = -1;\n"
                        "  if (Globals.mode == 2) { g.setColour(0xFFFF0000); g.fillRect(obj.area); } });");
    ASSERT_NE (o, nullptr);
    SLAF::LocalLaf laf (*o);

    struct Case
    {
        int mode, type;
        bool valid, blank;
    };

    const Case cases[] = {
        { 0, MessageWithIcon::Info, true, true },     // drew nothing: a blank icon replaces the built-in one
        { 1, MessageWithIcon::Info, false, false },   // type -1: no icon
        { 2, MessageWithIcon::Error, true, false },   // its own drawing
        { 2, 4, false, false },                       // no icon outside 0 to 3
    };

    for (const auto& c : cases)
    {
        // The script reads the mode when it runs, so it has to be set before the draw call.
        mc.getGlobalVariableObject()->setProperty ("mode", c.mode);
        const auto icon = laf.drawAlertWindowIcon (c.type);
        SCOPED_TRACE (c.mode);
        ASSERT_EQ (icon.isValid(), c.valid);

        if (! c.valid)
            continue;

        EXPECT_EQ (icon.getBounds(), juce::Rectangle<int> (0, 0, 74, 82));
        EXPECT_EQ (lafIconIsBlank (icon), c.blank);
    }

    EXPECT_EQ (keysOf ("obj").joinIntoString (" "), "type area");
}

TEST_F (LafIconAndKeyboard, KeysDrawnByTheScript)
{
    auto* o = localLaf ("laf.registerFunction(\"drawWhiteNote\", function(g, obj) { Globals.white = obj; });\n"
                        "laf.registerFunction(\"drawKeyboardBackground\", function(g, obj) { Globals.background = obj; });");
    ASSERT_NE (o, nullptr);
    SLAF::LocalLaf laf (*o);

    auto& state = mc.getKeyboardState();
    state.setKeyColour (60, juce::Colour (0xff00ff00));
    juce::Component keyboard;
    keyboard.setSize (200, 72);

    juce::Image image (juce::Image::ARGB, 200, 72, true);
    juce::Graphics g (image);

    laf.drawKeyboardBackground (g, &keyboard, 200, 72);
    EXPECT_EQ (keysOf ("background").joinIntoString (" "), "area");
    // The area is stored as x, y, width, height, so entries 2 and 3 are the size.
    EXPECT_EQ ((double) global ("background")["area"][2], 200.0);
    EXPECT_EQ ((double) global ("background")["area"][3], 72.0);

    // The down flag comes before the hover flag in this call, but after it in the recorded object.
    laf.drawWhiteNote (&state, &keyboard, 60, g, 14, 0, 14, 72, true, false, {}, {});
    EXPECT_EQ (keysOf ("white").joinIntoString (" "), "area noteNumber hover down keyColour");
    EXPECT_EQ ((int) global ("white")["noteNumber"], 60);
    EXPECT_TRUE ((bool) global ("white")["down"]);
    EXPECT_EQ ((juce::int64) global ("white")["keyColour"], (juce::int64) 0xff00ff00);

    // Nothing registered for black keys: the shaded default body.
    EXPECT_TRUE (lafIconIsBlank (image));
    // The image was still blank until here, so the pixel tested below, just inside the key's left
    // edge at x 20, can only come from this call.
    laf.drawBlackNote (&state, &keyboard, 61, g, 20, 0, 10, 50, false, false, {});
    EXPECT_EQ (image.getPixelAt (21, 20), juce::Colour (0xff333333));
}

} // namespace taiv::test
