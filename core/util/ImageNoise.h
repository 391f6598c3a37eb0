#pragma once

#include <juce_graphics/juce_graphics.h>

namespace taiv
{

/** Grains an image in place: one random offset per pixel, up to strength x 128
    levels either way, added to its three colour bytes; alpha is never touched.
    Message thread (or whichever thread owns the image). */
void addImageNoise (juce::Image::BitmapData& pixels, float strength);

} // namespace taiv
