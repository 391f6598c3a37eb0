#pragma once

#include "tools/face_images/FaceImages.h"

#include <gtest/gtest.h>

#include <vector>

/** Checks of the product face's images: mean colours of solid areas against
    the palette the images were drawn with. */
namespace taiv::test::face_areas
{
namespace Palette = face::Palette;
namespace Layout = face::Layout;

/** The mean colour of an area of an image, per channel. */
inline juce::Colour meanColour (const juce::Image& image, juce::Rectangle<int> area)
{
    double r = 0.0, g = 0.0, b = 0.0, a = 0.0;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = pixels.getPixelColour (x, y);
            r += c.getRed();
            g += c.getGreen();
            b += c.getBlue();
            a += c.getAlpha();
        }

    const auto n = (double) juce::jmax (1, area.getWidth() * area.getHeight());
    return juce::Colour::fromRGBA ((juce::uint8) juce::roundToInt (r / n), (juce::uint8) juce::roundToInt (g / n),
                                   (juce::uint8) juce::roundToInt (b / n), (juce::uint8) juce::roundToInt (a / n));
}

inline ::testing::AssertionResult near (juce::Colour actual, juce::uint32 expected, int tolerance = 3)
{
    const juce::Colour e (expected);
    const auto off = juce::jmax (std::abs (actual.getRed() - e.getRed()), std::abs (actual.getGreen() - e.getGreen()),
                                 std::abs (actual.getBlue() - e.getBlue()));

    if (off <= tolerance)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << actual.toDisplayString (true) << " is " << off << " away from "
                                         << e.toDisplayString (true);
}

inline juce::Point<int> knobCentre (int index)
{
    return { Layout::knobX[index] + Layout::knobSize / 2, Layout::knobY + Layout::knobSize / 2 };
}

/** The solid areas of the face at zoom 1, each with the palette colour it shows. */
struct SolidArea
{
    const char* what;
    juce::Rectangle<int> area;
    juce::uint32 colour;
};

/** The meter's well is left out where the meter may be moving. */
inline std::vector<SolidArea> solidAreas (bool withMeterWell = true)
{
    std::vector<SolidArea> areas {
        { "header band", { 250, 4, 40, 6 }, Palette::header },
        { "window background", { 20, 262, 560, 28 }, Palette::background },
        { "preset panel", { 420, 16, 80, 20 }, Palette::panel },
    };

    if (withMeterWell)
        areas.push_back ({ "meter well at rest", { Layout::meterX + 4, Layout::meterY + 10, Layout::meterW - 8, Layout::meterH - 20 },
                           Palette::well });

    for (int i = 0; i < 4; ++i)
        areas.push_back ({ "knob cap", juce::Rectangle<int> (12, 12).withCentre (knobCentre (i)), Palette::cap });

    return areas;
}

} // namespace taiv::test::face_areas
