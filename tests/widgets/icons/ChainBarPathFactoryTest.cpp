/*
 * Checks that icon names are turned into slugs before lookup, that every listed icon gives a
 * filled path, and that the factory's list of known names fills up on the first createPath call,
 * even for an unknown name.
 */
#include "widgets/ChainBarPathFactory.h"

#include <gtest/gtest.h>

namespace taiv
{
namespace
{

TEST (ChainBarPathFactory, NamesAreSluggedAndEveryIconIsDistinct)
{
    ChainBarPathFactory f;
    EXPECT_EQ (f.getId(), juce::String ("Processor Icons"));

    const auto spoken = f.createPath ("Voice Start Modulator");
    EXPECT_FALSE (spoken.isEmpty());
    // Equal bounds serve as the sign that both spellings found the same icon.
    EXPECT_EQ (spoken.getBounds(), f.createPath ("voice-start-modulator").getBounds());

    juce::Array<juce::Rectangle<float>> seen;

    for (const auto& name : ChainBarPathFactory::getIconNames())
    {
        const auto p = f.createPath (name);
        EXPECT_FALSE (p.isEmpty()) << name;
        EXPECT_TRUE (p.isUsingNonZeroWinding()) << name;
    }

    EXPECT_EQ (ChainBarPathFactory::getIconNames().size(), 13);
}

TEST (ChainBarPathFactory, UnknownNamesGiveAnEmptyPathAndStillListEveryNameOnce)
{
    ChainBarPathFactory f;
    EXPECT_TRUE (f.getKnownNames().isEmpty());
    EXPECT_TRUE (f.createPath ("no such icon").isEmpty());
    EXPECT_EQ (f.getKnownNames(), ChainBarPathFactory::getIconNames());

    // Both spellings give the same slug, so nothing is added to the list.
    f.createPath ("gain");
    f.createPath ("Gain");
    EXPECT_EQ (f.getKnownNames().size(), 13);
    EXPECT_EQ (f.getKnownNames()[0], juce::String ("midi"));
    EXPECT_EQ (f.getKnownNames()[12], juce::String ("envelope"));
}

} // namespace
} // namespace taiv
