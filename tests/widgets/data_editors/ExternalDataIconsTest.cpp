/*
 * Checks that the icon factory lists five lower-case names and draws for each a non-empty path
 * with the same 24 by 24 bounds and an outline unlike the others.
 */
#include "widgets/data_editors/ExternalDataIcons.h"

#include <gtest/gtest.h>

TEST (ExternalDataIcons, EveryLowerCaseTypeNameHasItsOwnIcon)
{
    snex::ExternalDataFactory f;
    EXPECT_EQ (f.getId(), juce::String());
    EXPECT_EQ (snex::ExternalDataFactory::getNames(), juce::StringArray ({ "table", "sliderpack", "audiofile", "filter", "displaybuffer" }));
    EXPECT_EQ ((int) f.getList().size(), 5);

    juce::Array<juce::Path> paths;

    for (auto& n : snex::ExternalDataFactory::getNames())
    {
        auto p = f.createPath (n);
        EXPECT_FALSE (p.isEmpty()) << n;
        EXPECT_EQ (p.getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 24.0f, 24.0f)) << n << ": icons share a frame";

        for (auto& other : paths)
            EXPECT_FALSE (other.toString() == p.toString()) << n;

        paths.add (p);
    }

    // Names match by case, and an unknown or empty name gives an empty path rather than a fallback
    // icon.
    for (auto* name : { "Table", "SliderPack", "AudioFile", "", "drag" })
        EXPECT_TRUE (f.createPath (name).isEmpty()) << name;
}
