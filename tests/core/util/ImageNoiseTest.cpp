#include "core/util/ImageNoise.h"

#include <gtest/gtest.h>

namespace
{
juce::Image filled (juce::Image::PixelFormat format, int w, int h, juce::Colour c)
{
    juce::Image image (format, w, h, false);
    image.clear (image.getBounds(), c);
    return image;
}

void noise (juce::Image& image, float strength)
{
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    taiv::addImageNoise (data, strength);
}
} // namespace

TEST (ImageNoise, StrengthZeroChangesNothing)
{
    auto image = filled (juce::Image::RGB, 16, 16, juce::Colour (10, 120, 250));
    auto copy = image.createCopy();
    noise (image, 0.0f);

    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ (image.getPixelAt (x, y), copy.getPixelAt (x, y));
}

TEST (ImageNoise, OffsetsStayInRangeAndAlphaIsKept)
{
    auto image = filled (juce::Image::ARGB, 32, 32, juce::Colour (3, 128, 250));
    noise (image, 0.5f); // offsets of up to 64 never clamp the middle byte

    juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    bool changed = false;

    for (int y = 0; y < 32; ++y)
    {
        for (int x = 0; x < 32; ++x)
        {
            auto* p = data.getPixelPointer (x, y);
            EXPECT_EQ (p[3], 255); // alpha
            changed = changed || p[1] != 128;

            // All three colour bytes move by the same offset, clamped at 0 and 255.
            const int offset = (int) p[1] - 128;
            EXPECT_EQ ((int) p[2], juce::jlimit (0, 255, 3 + offset));
            EXPECT_EQ ((int) p[0], juce::jlimit (0, 255, 250 + offset));
        }
    }

    EXPECT_TRUE (changed);
}

TEST (ImageNoise, EmptyAndSingleChannelImagesAreLeftAlone)
{
    juce::Image one (juce::Image::RGB, 1, 1, true);

    {
        juce::Image::BitmapData noColumns (one, juce::Image::BitmapData::readWrite);
        noColumns.width = 0;
        taiv::addImageNoise (noColumns, 1.0f);
    }

    EXPECT_EQ (one.getPixelAt (0, 0), juce::Colour (0xff000000));

    auto single = filled (juce::Image::SingleChannel, 8, 8, juce::Colours::white.withAlpha ((juce::uint8) 77));
    noise (single, 1.0f);

    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ (single.getPixelAt (x, y).getAlpha(), 77);
}
