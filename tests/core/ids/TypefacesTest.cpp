/*
 * Checks how a font name and style become a typeface: built-in names give the Oxygen faces, a
 * project's lookup is asked before the system, and the code font's name is replaced by the
 * platform's monospace font. Built-in faces are compared by pointer, which works because repeated
 * requests return the same object. The last test draws text to show that the bold face really has
 * glyphs.
 */
#include "core/ids/Typefaces.h"
#include "core/platform/Platform.h"

#include <gtest/gtest.h>

using taiv::Typefaces;

TEST (Typefaces, BuiltInFacesAreTheOxygenFiles)
{
    auto bold = Typefaces::getOxygenBold();
    auto regular = Typefaces::getOxygenRegular();

    // Both pointers are dereferenced below, so a missing face must end the test here.
    ASSERT_NE (bold, nullptr);
    ASSERT_NE (regular, nullptr);
    EXPECT_TRUE (bold->getName().startsWith ("Oxygen")) << bold->getName();
    EXPECT_TRUE (bold->getStyle().contains ("Bold")) << bold->getStyle();
    EXPECT_FALSE (regular->getStyle().contains ("Bold")) << regular->getStyle();
    EXPECT_EQ (Typefaces::getOxygenBold(), bold); // made once
}

TEST (Typefaces, FontNamesGivenByProjects)
{
    struct Case
    {
        const char* name;
        const char* style;
        juce::Typeface::Ptr expectedFace;
    };

    // "Default" means the same family as "Oxygen". A style without a bold face, such as "Italic",
    // gets the regular one.
    const Case cases[] = {
        { "Default", "Bold", Typefaces::getOxygenBold() },
        { "Oxygen", "Bold", Typefaces::getOxygenBold() },
        { "Default", "Regular", Typefaces::getOxygenRegular() },
        { "Oxygen", "Italic", Typefaces::getOxygenRegular() },
    };

    for (auto& c : cases)
    {
        auto f = Typefaces::getFontForName (c.name, c.style, 17.0f);
        EXPECT_EQ (f.getTypefacePtr(), c.expectedFace) << c.name << " " << c.style;
        EXPECT_FLOAT_EQ (f.getHeight(), 17.0f);
    }

    auto code = Typefaces::getFontForName ("Source Code Pro", "Regular", 13.0f);
    EXPECT_EQ (code.getTypefaceName(), taiv::platform::getMonospaceFontName());
    EXPECT_FLOAT_EQ (code.getHeight(), 13.0f);

    // Heights are limited to the range 0.1 to 10000, so zero and a million end on the two bounds.
    EXPECT_FLOAT_EQ (Typefaces::getFontForName ("Some Font", "Regular", 0.0f).getHeight(), 0.1f);
    EXPECT_FLOAT_EQ (Typefaces::getFontForName ("Some Font", "Regular", 1.0e6f).getHeight(), 10000.0f);
}

TEST (Typefaces, ProjectFontsComeBeforeTheSystem)
{
    auto projectFace = Typefaces::getOxygenRegular();
    // Returning null means the project has no such font; the name then passes through unchanged,
    // as "Other" shows.
    auto lookup = [projectFace] (const juce::String& name) { return name == "Brand" ? projectFace : nullptr; };

    EXPECT_EQ (Typefaces::getFontForName ("Brand", "Regular", 20.0f, lookup).getTypefacePtr(), projectFace);
    EXPECT_EQ (Typefaces::getFontForName ("Other", "Regular", 20.0f, lookup).getTypefaceName(), "Other");
}

TEST (Typefaces, BoldVersionForMarkdown)
{
    EXPECT_EQ (Typefaces::getBoldVersion (Typefaces::getFontForName ("Oxygen", "Regular", 15.0f)).getTypefacePtr(),
               Typefaces::getOxygenBold());

    auto alreadyBold = Typefaces::getBoldFont (15.0f);
    EXPECT_EQ (Typefaces::getBoldVersion (alreadyBold).getTypefacePtr(), alreadyBold.getTypefacePtr());

    // The code font keeps its name replacement on the bold road too, and a family that is not
    // built in gets the bold style flag instead.
    auto code = Typefaces::getBoldVersion (juce::Font ("Source Code Pro", 12.0f, juce::Font::plain));
    EXPECT_EQ (code.getTypefaceName(), taiv::platform::getMonospaceFontName());

    auto other = Typefaces::getBoldVersion (juce::Font ("Some Sans", 12.0f, juce::Font::plain));
    EXPECT_TRUE (other.isBold());
}

TEST (Typefaces, BoldFaceDrawsText)
{
    // Cleared to transparent, so alpha above zero can only come from the drawn text.
    juce::Image image (juce::Image::ARGB, 200, 40, true);

    {
        // The inner scope ends the drawing context before the pixels are read.
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (Typefaces::getBoldFont (24.0f));
        g.drawText ("DEBUG", 0, 0, 200, 40, juce::Justification::centred);
    }

    int lit = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            lit += image.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;

    // 100 of the 8000 pixels is a low bar that still fails when no glyphs are drawn.
    EXPECT_GT (lit, 100);
}
