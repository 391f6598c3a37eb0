/*
 * Checks which icon and which colours a toggle button shows for its state. A small path factory
 * turns two names into shapes that differ in their serialized form, and the tests compare those
 * strings before and after the state changes. Colours are compared as ARGB numbers, so the alpha
 * of the normal, over and down looks counts too.
 */
#include "widgets/TaivShapeButton.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace taiv;

namespace
{

struct Icons : public PathFactory
{
    juce::Path createPath (const juce::String& name) const override
    {
        juce::Path p;

        // A name other than these two gives an empty path.
        if (name == "on")
            p.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
        else if (name == "off")
            p.addEllipse (0.0f, 0.0f, 20.0f, 10.0f);

        return p;
    }
};

} // namespace

TEST (TaivShapeButton, WithoutAnOffIconBothStatesShowTheSameIcon)
{
    Icons icons;
    TaivShapeButton b ("on", nullptr, icons);

    EXPECT_EQ (b.getShownPath().toString(), icons.createPath ("on").toString());
    EXPECT_EQ (b.getOffPath().toString(), b.getOnPath().toString());
    EXPECT_EQ (b.getNormalColour().getARGB(), 0x80ffffffu);
    EXPECT_EQ (b.getOverColour().getARGB(), 0xccffffffu);
    EXPECT_EQ (b.getDownColour().getARGB(), 0xffffffffu);

    b.setToggleStateAndUpdateIcon (true);
    EXPECT_EQ (b.getShownPath().toString(), icons.createPath ("on").toString());
    EXPECT_EQ (b.getNormalColour().getARGB(), 0xcc90ffb1u);
    EXPECT_EQ (b.getOverColour().getARGB(), 0xff90ffb1u);
    EXPECT_EQ (b.getDownColour().getARGB(), 0xff90ffb1u);

    // The base factory lists nothing.
    EXPECT_TRUE (icons.getList().empty());
    EXPECT_TRUE (icons.getKeyList().empty());
    EXPECT_TRUE (icons.getId().isEmpty());
}

TEST (TaivShapeButton, TheOffIconAndColoursFollowTheState)
{
    Icons icons;
    TaivShapeButton b ("on", nullptr, icons, "off");
    EXPECT_EQ (b.getShownPath().toString(), icons.createPath ("off").toString());

    b.offColour = juce::Colour (0x80ff0000);
    b.refreshButtonColours();
    // The expected alphas scale with the colour's own 0x80: half of it is 0x40 for normal, four
    // fifths is 0x66 for over, and down keeps 0x80.
    EXPECT_EQ (b.getNormalColour().getARGB(), 0x40ff0000u);
    EXPECT_EQ (b.getOverColour().getARGB(), 0x66ff0000u);
    EXPECT_EQ (b.getDownColour().getARGB(), 0x80ff0000u);

    b.setToggleStateAndUpdateIcon (true);
    EXPECT_EQ (b.getShownPath().toString(), icons.createPath ("on").toString());

    // Already on: nothing changes, not even a changed on-colour.
    b.onColour = juce::Colour (0xff0000ff);
    b.setToggleStateAndUpdateIcon (true, false);
    EXPECT_EQ (b.getOverColour().getARGB(), 0xff90ffb1u);

    b.setToggleStateAndUpdateIcon (true, true);
    EXPECT_EQ (b.getOverColour().getARGB(), 0xff0000ffu);
}

TEST (TaivShapeButton, AClickShowsTheIconOfTheStateWithoutFlippingIt)
{
    Icons icons;
    TaivShapeButton b ("on", nullptr, icons, "off");
    b.addListener (&b);

    b.setToggleState (true, juce::dontSendNotification);
    // Changing the state without a notification leaves the old icon in place, which is the stale
    // start the click has to correct.
    EXPECT_EQ (b.getShownPath().toString(), icons.createPath ("off").toString());

    // triggerClick posts the click instead of running it, so the messages have to be pumped before
    // the checks.
    b.triggerClick();
    test::pumpMessages();

    EXPECT_TRUE (b.getToggleState());
    EXPECT_EQ (b.getShownPath().toString(), icons.createPath ("on").toString());
    EXPECT_EQ (b.getNormalColour().getARGB(), 0xcc90ffb1u);

    b.removeListener (&b);
}
