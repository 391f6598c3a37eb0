#pragma once

#include <juce_graphics/juce_graphics.h>

namespace taiv
{
namespace ImageEffects
{

/** The 25 blend mode names, "Normal" at 0 to "Phoenix" at 24. The index is the
    mode number that applyBlend takes; built once, on first use. */
const juce::StringArray& getBlendModeNames();

/** Index of a blend mode name, matched exactly (case-sensitive); -1 when unknown. */
int getBlendModeIndex (const juce::String& name);

/** Blends source onto destination in place, both images aligned at their top-left
    corners, over the area they share. The mode mixes the unpremultiplied colours
    per channel; the result is then composited with the source's own alpha times
    alpha (limited to 0..1). A mode outside 0..24 does nothing. Whichever thread
    owns both images; never throws. */
void applyBlend (juce::Image& destination, const juce::Image& source, int mode, float alpha);

/** The largest radius a stack blur takes; larger ones blur like it. */
constexpr int maxStackBlurRadius = 254;

/** Stack blur of the whole image in place, every channel (premultiplied
    colour and alpha alike), with edge pixels repeated. A radius below 1 does
    nothing; radii above maxStackBlurRadius blur like it. */
void applyStackBlur (juce::Image::BitmapData& pixels, int radius);
void applyStackBlur (juce::Image& image, int radius);

// The colour operations below keep alpha. On four-channel images they work on
// the unpremultiplied colour and store the result premultiplied again, so that
// translucent pixels stay valid; on opaque pixels that is the plain formula.
// Single-channel images are left alone.

/** The three colour bytes each become floor(c0 / 3) + floor(c1 / 3) + floor(c2 / 3). */
void desaturate (juce::Image::BitmapData& pixels);

/** The usual sepia matrix, truncated and limited to 255. */
void applySepia (juce::Image::BitmapData& pixels);

/** c = 255 x (c / 255) ^ gamma, rounded; a gamma that is not finite does nothing. */
void applyGamma (juce::Image::BitmapData& pixels, float gamma);

/** Hue turned by degrees; saturation in percent of the distance from the luma
    (Rec. 601), the excess above 100 counting three times; lightness in percent
    towards white (positive) or black (negative). */
void applyHSL (juce::Image::BitmapData& pixels, float hueDegrees, float saturation, float lightness);

/** Each pixel's brightness ((round (0.3 R) + round (0.59 G) + round (0.11 B)) / 256)
    picks a colour between colour1 (at 0) and colour2 (at 1), whose red, green
    and blue replace the pixel's: black gives colour1 exactly, white lands at
    255 / 256 of the way. */
void applyGradientMap (juce::Image::BitmapData& pixels, juce::Colour colour1, juce::Colour colour2);

/** One 3 x 3 pass: five times the pixel minus its four edge neighbours. */
void applySharpen (juce::Image::BitmapData& pixels);

/** One 3 x 3 pass: the mean of the pixel and its eight neighbours. */
void applySoften (juce::Image::BitmapData& pixels);

} // namespace ImageEffects
} // namespace taiv
