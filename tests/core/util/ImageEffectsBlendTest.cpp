#include "core/util/ImageEffects.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using taiv::ImageEffects::applyBlend;

juce::Image solidImage (juce::Image::PixelFormat format, int w, int h, juce::Colour c)
{
    juce::Image image (format, w, h, true);
    image.clear (image.getBounds(), c);
    return image;
}

void expectNearColour (juce::Colour actual, juce::Colour expected, const juce::String& what)
{
    auto near = [] (int a, int b) { return std::abs (a - b) <= 1; };
    EXPECT_TRUE (near (actual.getAlpha(), expected.getAlpha()) && near (actual.getRed(), expected.getRed())
                 && near (actual.getGreen(), expected.getGreen()) && near (actual.getBlue(), expected.getBlue()))
        << what << ": got " << actual.toDisplayString (true) << ", expected " << expected.toDisplayString (true);
}

// Below: (0.2, 0.8, 0.6); on top: (0.4, 0.4, 0.8); both opaque. Worked by hand from
// each mode's usual definition, so a swapped argument or a wrong index shows.
struct ModeCase
{
    const char* name;
    int r, g, b;
};

const ModeCase modeCases[] = {
    { "Normal", 102, 102, 204 },     { "Lighten", 102, 204, 204 },   { "Darken", 51, 102, 153 },
    { "Multiply", 20, 82, 122 },     { "Average", 77, 153, 179 },    { "Add", 153, 255, 255 },
    { "Subtract", 0, 102, 0 },       { "Difference", 51, 102, 51 },  { "Negation", 153, 204, 153 },
    { "Screen", 133, 224, 235 },     { "Exclusion", 112, 143, 112 }, { "Overlay", 41, 194, 214 },
    { "SoftLight", 43, 196, 180 },   { "HardLight", 41, 163, 214 },  { "ColorDodge", 85, 255, 255 },
    { "ColorBurn", 0, 128, 128 },    { "LinearDodge", 153, 255, 255 }, { "LinearBurn", 0, 51, 102 },
    { "LinearLight", 0, 153, 255 },  { "VividLight", 0, 191, 255 },  { "PinLight", 51, 204, 153 },
    { "HardMix", 0, 255, 255 },      { "Reflect", 17, 255, 255 },    { "Glow", 51, 204, 255 },
    { "Phoenix", 204, 153, 204 },
};
} // namespace

TEST (ImageEffectsBlend, NamesAndIndices)
{
    const auto& names = taiv::ImageEffects::getBlendModeNames();
    ASSERT_EQ (names.size(), 25);

    for (int i = 0; i < 25; ++i)
    {
        EXPECT_EQ (names[i], juce::String (modeCases[i].name));
        EXPECT_EQ (taiv::ImageEffects::getBlendModeIndex (modeCases[i].name), i);
    }

    EXPECT_EQ (taiv::ImageEffects::getBlendModeIndex ("multiply"), -1);
    EXPECT_EQ (taiv::ImageEffects::getBlendModeIndex (""), -1);
    EXPECT_EQ (taiv::ImageEffects::getBlendModeIndex ("Multiply "), -1);
}

TEST (ImageEffectsBlend, EveryModeOnOpaquePixels)
{
    for (int mode = 0; mode < 25; ++mode)
    {
        // Two pixels: the second has nothing on top and must keep its colour.
        auto below = solidImage (juce::Image::ARGB, 2, 1, juce::Colour (51, 204, 153));
        auto top = solidImage (juce::Image::ARGB, 2, 1, juce::Colour (102, 102, 204));
        top.setPixelAt (1, 0, juce::Colours::transparentBlack);

        applyBlend (below, top, mode, 1.0f);

        const auto& c = modeCases[mode];
        expectNearColour (below.getPixelAt (0, 0), juce::Colour ((juce::uint8) c.r, (juce::uint8) c.g, (juce::uint8) c.b), c.name);
        expectNearColour (below.getPixelAt (1, 0), juce::Colour (51, 204, 153), juce::String (c.name) + " (nothing on top)");
    }
}

TEST (ImageEffectsBlend, TransparentDestinationTakesTheSourceInEveryMode)
{
    for (int mode = 0; mode < 25; ++mode)
    {
        auto below = solidImage (juce::Image::ARGB, 2, 1, juce::Colours::transparentBlack);
        auto top = solidImage (juce::Image::ARGB, 2, 1, juce::Colour (0x80336699));

        applyBlend (below, top, mode, 1.0f);

        // Compared with what the source holds: premultiplied storage rounds it.
        EXPECT_EQ (below.getPixelAt (0, 0), top.getPixelAt (0, 0)) << modeCases[mode].name;
        EXPECT_EQ (below.getPixelAt (1, 0), top.getPixelAt (1, 0)) << modeCases[mode].name;
    }
}

TEST (ImageEffectsBlend, OpacityScalesTheSource)
{
    struct Case
    {
        float alpha;
        int expectedGrey;
    };

    // Black below, white on top, Normal.
    const Case cases[] = { { 0.5f, 128 }, { 1.0f, 255 }, { 2.0f, 255 }, { 0.0f, 0 }, { -1.0f, 0 }, { std::nanf (""), 0 } };

    for (const auto& c : cases)
    {
        auto below = solidImage (juce::Image::ARGB, 2, 1, juce::Colours::black);
        auto top = solidImage (juce::Image::ARGB, 2, 1, juce::Colours::white);
        applyBlend (below, top, 0, c.alpha);

        const auto g = (juce::uint8) c.expectedGrey;
        expectNearColour (below.getPixelAt (0, 0), juce::Colour (g, g, g), juce::String (c.alpha));
    }
}

TEST (ImageEffectsBlend, ModesOutsideTheTableDoNothing)
{
    for (int mode : { -1, 25, 1000 })
    {
        auto below = solidImage (juce::Image::ARGB, 2, 1, juce::Colour (51, 204, 153));
        auto top = solidImage (juce::Image::ARGB, 2, 1, juce::Colours::white);
        applyBlend (below, top, mode, 1.0f);
        EXPECT_EQ (below.getPixelAt (0, 0), juce::Colour (51, 204, 153)) << mode;
    }
}

TEST (ImageEffectsBlend, SharedAreaOnlyAndOtherFormats)
{
    // A larger source touches only the destination's pixels; a smaller one leaves the rest.
    auto small = solidImage (juce::Image::RGB, 2, 1, juce::Colours::black);
    applyBlend (small, solidImage (juce::Image::ARGB, 4, 3, juce::Colours::white), 5, 1.0f);
    EXPECT_EQ (small.getPixelAt (1, 0), juce::Colours::white);

    auto large = solidImage (juce::Image::ARGB, 4, 2, juce::Colours::black);
    applyBlend (large, solidImage (juce::Image::RGB, 2, 1, juce::Colours::white), 0, 1.0f);
    EXPECT_EQ (large.getPixelAt (1, 0), juce::Colours::white);
    EXPECT_EQ (large.getPixelAt (2, 0), juce::Colours::black);
    EXPECT_EQ (large.getPixelAt (0, 1), juce::Colours::black);

    // An image blended onto itself with Multiply squares each channel.
    auto self = solidImage (juce::Image::ARGB, 2, 1, juce::Colour (204, 102, 0));
    applyBlend (self, self, 3, 1.0f);
    expectNearColour (self.getPixelAt (0, 0), juce::Colour (163, 41, 0), "self multiply");

    // Null images are ignored.
    juce::Image none;
    applyBlend (none, small, 0, 1.0f);
    applyBlend (small, none, 0, 1.0f);
    EXPECT_EQ (small.getPixelAt (0, 0), juce::Colours::white);
}
