#include "core/util/ImageEffects.h"

#include <gtest/gtest.h>

namespace
{
namespace IE = taiv::ImageEffects;

juce::Image solidEffectImage (int w, int h, juce::Colour c, juce::Image::PixelFormat format = juce::Image::ARGB)
{
    juce::Image image (format, w, h, true);
    image.clear (image.getBounds(), c);
    return image;
}

template <typename Fn>
juce::Colour afterEffect (juce::Colour c, Fn&& effect)
{
    auto image = solidEffectImage (2, 1, c);
    {
        juce::Image::BitmapData d (image, juce::Image::BitmapData::readWrite);
        effect (d);
    }
    return image.getPixelAt (0, 0);
}

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}
} // namespace

TEST (ImageEffectsColour, PerPixelOperationsOnOpaquePixels)
{

    struct Case
    {
        const char* what;
        juce::Colour input, expected;
        std::function<void (juce::Image::BitmapData&)> effect;
    };

    const Case cases[] = {
        { "desaturate red", juce::Colour (255, 0, 0), juce::Colour (85, 85, 85), [] (auto& d) { IE::desaturate (d); } },
        { "desaturate truncates each third", juce::Colour (2, 2, 2), juce::Colour (0, 0, 0), [] (auto& d) { IE::desaturate (d); } },
        { "sepia of white", juce::Colours::white, juce::Colour (255, 255, 238), [] (auto& d) { IE::applySepia (d); } },
        { "sepia of grey", juce::Colour (100, 100, 100), juce::Colour (135, 120, 93), [] (auto& d) { IE::applySepia (d); } },
        { "gamma 1", juce::Colour (10, 128, 250), juce::Colour (10, 128, 250), [] (auto& d) { IE::applyGamma (d, 1.0f); } },
        { "gamma 2 darkens", juce::Colour (128, 255, 0), juce::Colour (64, 255, 0), [] (auto& d) { IE::applyGamma (d, 2.0f); } },
        { "gamma 0.5 brightens", juce::Colour (64, 0, 0), juce::Colour (128, 0, 0), [] (auto& d) { IE::applyGamma (d, 0.5f); } },
        { "gamma NaN", juce::Colour (64, 0, 0), juce::Colour (64, 0, 0), [] (auto& d) { IE::applyGamma (d, std::nanf ("")); } },
        { "HSL neutral", juce::Colour (10, 128, 250), juce::Colour (10, 128, 250), [] (auto& d) { IE::applyHSL (d, 0, 100, 0); } },
        { "HSL no saturation", juce::Colour (255, 0, 0), juce::Colour (76, 76, 76), [] (auto& d) { IE::applyHSL (d, 0, 0, 0); } },
        { "HSL full light", juce::Colour (10, 20, 30), juce::Colours::white, [] (auto& d) { IE::applyHSL (d, 0, 100, 100); } },
        { "HSL full dark", juce::Colour (10, 20, 30), juce::Colours::black, [] (auto& d) { IE::applyHSL (d, 0, 100, -100); } },
        { "HSL half light", juce::Colour (0, 0, 0), juce::Colour (128, 128, 128), [] (auto& d) { IE::applyHSL (d, 0, 100, 50); } },
        // A saturation beyond a float's reach would make 0 times infinity, a NaN, of a grey pixel.
        { "HSL huge saturation on grey", juce::Colour (76, 76, 76), juce::Colour (76, 76, 76),
          [] (auto& d) { IE::applyHSL (d, 0, 3.0e38f, 0); } },
        { "HSL huge lightness", juce::Colour (10, 20, 30), juce::Colours::white, [] (auto& d) { IE::applyHSL (d, 1.0e30f, 100, 3.0e38f); } },
        { "HSL hue third turn", juce::Colour (255, 0, 0), juce::Colour (0, 255, 0), [] (auto& d) { IE::applyHSL (d, 120, 100, 0); } },
        // 200 acts as 400: grey 76 + 4 x (255 - 76) clamps.
        { "HSL oversaturated", juce::Colour (255, 0, 0), juce::Colour (255, 0, 0), [] (auto& d) { IE::applyHSL (d, 0, 200, 0); } },
        { "map black", juce::Colours::black, juce::Colour (10, 20, 30), [] (auto& d) { IE::applyGradientMap (d, juce::Colour (10, 20, 30), juce::Colours::white); } },
        { "map white", juce::Colours::white, juce::Colour (254, 254, 254), [] (auto& d) { IE::applyGradientMap (d, juce::Colours::black, juce::Colours::white); } },
    };

    for (const auto& c : cases)
    {
        const auto result = afterEffect (c.input, c.effect);
        EXPECT_LE (std::abs ((int) result.getRed() - (int) c.expected.getRed()), 1) << c.what << ": " << result.toDisplayString (true);
        EXPECT_LE (std::abs ((int) result.getGreen() - (int) c.expected.getGreen()), 1) << c.what << ": " << result.toDisplayString (true);
        EXPECT_LE (std::abs ((int) result.getBlue() - (int) c.expected.getBlue()), 1) << c.what << ": " << result.toDisplayString (true);
        EXPECT_EQ (result.getAlpha(), 255) << c.what;
    }
}

TEST (ImageEffectsColour, AlphaStaysAndPixelsStayPremultiplied)
{
    for (auto effect : { +[] (juce::Image::BitmapData& d) { IE::applyGamma (d, 0.2f); },
                         +[] (juce::Image::BitmapData& d) { IE::applySepia (d); },
                         +[] (juce::Image::BitmapData& d) { IE::applyHSL (d, 40, 300, 50); },
                         +[] (juce::Image::BitmapData& d) { IE::applyGradientMap (d, juce::Colours::red, juce::Colours::white); },
                         +[] (juce::Image::BitmapData& d) { IE::applySharpen (d); } })
    {
        auto image = solidEffectImage (3, 3, juce::Colour (0x40204060));
        image.setPixelAt (1, 1, juce::Colour (0x80ffffff));

        {
            juce::Image::BitmapData d (image, juce::Image::BitmapData::readWrite);
            effect (d);
        }

        juce::Image::BitmapData d (image, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < 3; ++y)
        {
            for (int x = 0; x < 3; ++x)
            {
                auto* p = reinterpret_cast<const juce::PixelARGB*> (d.getPixelPointer (x, y));
                EXPECT_LE (p->getRed(), p->getAlpha());
                EXPECT_LE (p->getGreen(), p->getAlpha());
                EXPECT_LE (p->getBlue(), p->getAlpha());
            }
        }

        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0x40);
    }

    // Single-channel images have no colour to change.
    auto mask = solidEffectImage (2, 2, juce::Colours::white, juce::Image::SingleChannel);
    juce::Image::BitmapData d (mask, juce::Image::BitmapData::readWrite);
    IE::applySepia (d);
    IE::desaturate (d);
    EXPECT_EQ (mask.getPixelAt (0, 0).getAlpha(), 255);
}

TEST (ImageEffectsBlur, StackBlurSpreadsEvenlyAndKeepsFlatAreas)
{
    auto flat = solidEffectImage (16, 16, juce::Colour (0xff336699));
    auto copy = flat.createCopy();
    IE::applyStackBlur (flat, 5);
    EXPECT_TRUE (sameImage (flat, copy));

    // One white pixel in the middle of black spreads the same way in all four directions.
    auto dot = solidEffectImage (21, 21, juce::Colours::black);
    dot.setPixelAt (10, 10, juce::Colours::white);
    IE::applyStackBlur (dot, 3);

    const auto centre = dot.getPixelAt (10, 10).getRed();
    EXPECT_GT (centre, 0);
    EXPECT_LT (centre, 255);

    for (int d = 1; d <= 3; ++d)
    {
        const auto right = dot.getPixelAt (10 + d, 10).getRed();
        EXPECT_EQ (dot.getPixelAt (10 - d, 10).getRed(), right) << d;
        EXPECT_EQ (dot.getPixelAt (10, 10 + d).getRed(), right) << d;
        EXPECT_EQ (dot.getPixelAt (10, 10 - d).getRed(), right) << d;
        EXPECT_LE (right, centre);
    }

    EXPECT_EQ (dot.getPixelAt (10 + 5, 10).getRed(), 0); // beyond the radius
    EXPECT_EQ (dot.getPixelAt (0, 0).getAlpha(), 255);

    // A radius below 1 does nothing; tiny and huge images survive any radius.
    auto again = dot.createCopy();
    IE::applyStackBlur (again, 0);
    EXPECT_TRUE (sameImage (again, dot));

    auto one = solidEffectImage (1, 1, juce::Colours::red);
    IE::applyStackBlur (one, 1000);
    EXPECT_EQ (one.getPixelAt (0, 0), juce::Colours::red);

    auto rgb = solidEffectImage (3, 40, juce::Colours::green, juce::Image::RGB);
    IE::applyStackBlur (rgb, 100);
    EXPECT_EQ (rgb.getPixelAt (1, 20), juce::Colours::green);
}

TEST (ImageEffectsBlur, SharpenAndSoften)
{
    auto flat = solidEffectImage (5, 5, juce::Colour (0xff808080));
    auto copy = flat.createCopy();

    {
        juce::Image::BitmapData d (flat, juce::Image::BitmapData::readWrite);
        IE::applySharpen (d);
        IE::applySoften (d);
    }

    EXPECT_TRUE (sameImage (flat, copy));

    // A grey dot on black: sharpening raises it five-fold (clamped), softening spreads a ninth.
    auto dot = solidEffectImage (5, 5, juce::Colours::black);
    dot.setPixelAt (2, 2, juce::Colour (40, 40, 40));
    auto soft = dot.createCopy();

    {
        juce::Image::BitmapData d (dot, juce::Image::BitmapData::readWrite);
        IE::applySharpen (d);
        juce::Image::BitmapData s (soft, juce::Image::BitmapData::readWrite);
        IE::applySoften (s);
    }

    EXPECT_EQ (dot.getPixelAt (2, 2).getRed(), 200);
    EXPECT_EQ (dot.getPixelAt (1, 2).getRed(), 0);
    EXPECT_EQ (soft.getPixelAt (2, 2).getRed(), 4);
    EXPECT_EQ (soft.getPixelAt (1, 1).getRed(), 4);
    EXPECT_EQ (soft.getPixelAt (0, 0).getRed(), 0);
}
