/*
 * Checks how a number tag draws itself, by two routes. A look and feel that records its arguments
 * shows which values the tag hands over, and images painted from the tag show whether ink lands
 * where it should. A number of 0, the initial state, must draw nothing by either route.
 */
#include "tests/widgets/look_and_feel/PaintHelpers.h"
#include "widgets/NumberTag.h"

#include <gtest/gtest.h>

using namespace taiv;

namespace
{

struct RecordingTagLaf : public juce::LookAndFeel_V4,
                         public NumberTag::LookAndFeelMethods
{
    void drawNumberTag (juce::Graphics&, juce::Colour c, juce::Rectangle<int> area, int margin, int size, int number) override
    {
        ++calls;
        colour = c;
        lastArea = area;
        lastMargin = margin;
        lastSize = size;
        lastNumber = number;
    }

    int calls = 0, lastMargin = 0, lastSize = 0, lastNumber = 0;
    juce::Colour colour;
    juce::Rectangle<int> lastArea;
};

} // namespace

TEST (NumberTag, ZeroDrawsNothingWhateverTheLookAndFeel)
{
    NumberTag tag (3.0f, 14.0f, juce::Colour (0xff90ffb1));
    tag.setSize (40, 40);
    // No number has been set, so the tag still holds 0, and no look and feel is set either.
    EXPECT_FALSE (test::anyPainted (test::paintComponent (tag), tag.getLocalBounds()));

    RecordingTagLaf laf;
    tag.setLookAndFeel (&laf);
    juce::Image image (juce::Image::ARGB, 4, 4, true);
    juce::Graphics g (image);
    tag.paint (g);
    EXPECT_EQ (laf.calls, 0);
    // The look and feel was declared after the tag and goes first, so the tag must let go of it
    // before the scope ends.
    tag.setLookAndFeel (nullptr);
}

TEST (NumberTag, HandsItsRoundedValuesToTheLookAndFeel)
{
    // Both values need rounding: 2.6 becomes a margin of 3 and 13.5 a size of 14.
    NumberTag tag (2.6f, 13.5f, juce::Colour (0xff90ffb1));
    tag.setSize (30, 20);
    tag.number = 4;

    RecordingTagLaf laf;
    tag.setLookAndFeel (&laf);
    juce::Image image (juce::Image::ARGB, 30, 20, true);
    juce::Graphics g (image);
    tag.paint (g);
    tag.setLookAndFeel (nullptr);

    EXPECT_EQ (laf.calls, 1);
    EXPECT_EQ (laf.lastArea, juce::Rectangle<int> (0, 0, 30, 20));
    EXPECT_EQ (laf.lastMargin, 3);
    EXPECT_EQ (laf.lastSize, 14);
    EXPECT_EQ (laf.lastNumber, 4);
    EXPECT_EQ (laf.colour, juce::Colour (0xff90ffb1));
}

TEST (NumberTag, ALookAndFeelWithoutTheMethodsLeavesItEmpty)
{
    NumberTag tag (3.0f, 14.0f, juce::Colours::red);
    tag.setSize (40, 40);
    tag.number = 2;
    // A look and feel set on the tag that lacks the drawing method leaves it blank, even with a
    // number that is not 0.
    juce::LookAndFeel_V4 plain;
    tag.setLookAndFeel (&plain);
    EXPECT_FALSE (test::anyPainted (test::paintComponent (tag), tag.getLocalBounds()));
    tag.setLookAndFeel (nullptr);
}

TEST (NumberTag, TheDefaultBadgeSitsInTheTopRightCorner)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> badge;
    };

    // A 10 x 10 tag leaves a 4 x 4 badge at (3, 3); a wide one keeps 14 x 14 at the right.
    for (auto c : { Case { 10, 10, { 3, 3, 4, 4 } }, Case { 60, 40, { 43, 3, 14, 14 } } })
    {
        // With a margin of 3 a 10 pixel tag has 10 - 2 * 3 = 4 pixels left, less than the 14 asked
        // for, so the badge shrinks. At 60 wide it keeps 14 and starts at 60 - 3 - 14 = 43.
        NumberTag tag (3.0f, 14.0f, juce::Colour (0xff90ffb1));
        tag.setSize (c.w, c.h);
        tag.number = 7;
        const auto image = test::paintComponent (tag);

        // The outline is drawn one pixel inside the badge, so its rows and columns carry ink.
        if (c.badge.getWidth() > 4)
        {
            // This strip covers rows 3 and 4 from x = 44 on, so it holds the top edge of the
            // outline at row 4.
            EXPECT_TRUE (test::anyPainted (image, c.badge.withTrimmedLeft (1).withHeight (2)));
            // Far left of a wide tag stays clear of badge and shadow.
            EXPECT_FALSE (test::anyPainted (image, { 0, 20, 20, 20 }));
        }
        else
        {
            EXPECT_TRUE (test::anyPainted (image, c.badge));
        }
    }
}

TEST (NumberTag, ClicksPassThrough)
{
    juce::Component below;
    below.setSize (50, 50);
    below.setVisible (true);
    NumberTag tag (3.0f, 14.0f, juce::Colours::white);
    below.addAndMakeVisible (tag);
    tag.setBounds (below.getLocalBounds());
    tag.number = 1;
    // The tag covers the whole parent and has a number to show, yet the point (45, 5) must find
    // the parent.
    EXPECT_EQ (below.getComponentAt (45, 5), &below);
}
