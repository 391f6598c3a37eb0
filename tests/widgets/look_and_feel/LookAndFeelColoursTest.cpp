/*
 * Checks LookAndFeelColours against JUCE's own colour methods on the same component: what one side
 * writes or removes, the other must see. The second test follows the lookup order from the
 * component to its look-and-feel to black.
 */
#include "widgets/look_and_feel/LookAndFeelColours.h"

#include <gtest/gtest.h>

using namespace taiv;

namespace
{
struct ColourCounter : juce::Component
{
    void colourChanged() override { ++changes; }
    int changes = 0;
};
} // namespace

// The quick setter must be indistinguishable from JUCE's own: components,
// look-and-feels and saved property sets read what it writes.
TEST (LookAndFeelColours, SetsTheColourJuceReadsAndReportsOnlyChanges)
{
    // JUCE stores a component colour as a property named after the id, so both setters meet only
    // if they form the same name. Zero, a single digit and a negative id are the edge cases of
    // that.
    const int ids[] = { 0, 1, 0x1000100, (int) juce::Slider::thumbColourId, (int) ComponentColourIds::bgColourId,
                        -1 };

    for (auto id : ids)
    {
        SCOPED_TRACE (id);
        ColourCounter c;
        const auto colour = juce::Colour (0x80123456);

        LookAndFeelColours::set (c, id, colour);
        EXPECT_TRUE (c.isColourSpecified (id));
        EXPECT_EQ (c.findColour (id), colour);
        EXPECT_EQ (c.changes, 1);

        LookAndFeelColours::set (c, id, colour);
        EXPECT_EQ (c.changes, 1) << "unchanged value";

        // Overwrites through JUCE's setter; a differently formed name would leave two properties
        // and let findOwn return the old colour.
        c.setColour (id, juce::Colours::red);
        EXPECT_EQ (LookAndFeelColours::findOwn (c, id), std::optional<juce::Colour> (juce::Colours::red));
        EXPECT_EQ (c.getProperties().size(), 1) << "one property for both setters";

        c.removeColour (id);
        EXPECT_FALSE (LookAndFeelColours::findOwn (c, id).has_value());
    }
}

TEST (LookAndFeelColours, FindFallsBackToTheLookAndFeelThenBlack)
{
    juce::LookAndFeel_V4 laf;
    laf.setColour (ComponentColourIds::textColourId, juce::Colours::orange);

    juce::Component c;
    c.setLookAndFeel (&laf);
    EXPECT_EQ (LookAndFeelColours::find (c, ComponentColourIds::textColourId), juce::Colours::orange);
    EXPECT_EQ (LookAndFeelColours::find (c, ComponentColourIds::itemColour3Id), juce::Colours::black);

    // The component's own colour now hides the orange of the look-and-feel.
    LookAndFeelColours::set (c, ComponentColourIds::textColourId, juce::Colours::teal);
    EXPECT_EQ (LookAndFeelColours::find (c, ComponentColourIds::textColourId), juce::Colours::teal);
    c.setLookAndFeel (nullptr);
}
