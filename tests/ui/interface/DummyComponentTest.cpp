/*
 * Paints a 100 x 100 component into a transparent image and reads single pixels back, to pin its
 * outline and its diagonal gradient.
 */
#include "ui/interface/DummyComponent.h"

#include <gtest/gtest.h>

namespace taiv::test
{

TEST (DummyComponent, DrawsAGradientInsideALightOutline)
{
    DummyComponent c;
    c.setSize (100, 100);

    juce::Image image (juce::Image::ARGB, 100, 100, true);
    {
        juce::Graphics g (image);
        c.paintEntireComponent (g, false);
    }

    EXPECT_GT (image.getPixelAt (50, 0).getBrightness(), 0.9f) << "the outline is white, over the gradient";
    EXPECT_GT (image.getPixelAt (50, 0).getAlpha(), 0x90);

    const auto topLeft = image.getPixelAt (5, 5), bottomRight = image.getPixelAt (94, 94);
    // 0x33 is 51 of 255, one fifth; the tolerance of 2 leaves room for rounding in the blending.
    EXPECT_NEAR (topLeft.getAlpha(), 0x33, 2);
    EXPECT_NEAR (bottomRight.getAlpha(), 0x33, 2);
    EXPECT_GT (topLeft.getBrightness(), 0.8f) << "white at the top left";
    EXPECT_LT (bottomRight.getBrightness(), 0.2f) << "black at the bottom right";
}

} // namespace taiv::test
