/*
 * Writes components to PNG files in a temporary folder and loads them again, to check the cropped
 * area, the shrinking of large areas and the flag that tells a component it is painted for a
 * screenshot. The probe turns that flag into a colour, so a blue pixel in the file proves that the
 * flag was up during the paint. The scale of nested transforms and the drawing of visual guides
 * are checked without a file.
 */
#include "ui/interface/InterfaceScreenshot.h"

#include "tests/support/PrivateTempFolder.h"

#include <gtest/gtest.h>

namespace taiv::test
{
namespace
{

/** Paints green, or blue while a screenshot paints. */
struct ScreenshotProbe : public juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.fillAll (ScreenshotListener::screenshotPaintInProgress() ? juce::Colours::blue : juce::Colours::green);
    }
};

TEST (InterfaceScreenshot, WritesTheAreaAsPngWhileTheFlagIsUp)
{
    PrivateTempFolder folder;
    ScreenshotProbe c;
    c.setSize (60, 40);

    const auto file = folder.get().getChildFile ("shot.png");
    file.replaceWithText ("an older file of the same name");

    // The area asks for 100 rows from y = 5, but the component ends at 40, which leaves 35. From x
    // = 10.2 a width of 20 touches the 21 pixel columns 10 to 30, yet the picture has to stay 20
    // wide.
    ASSERT_TRUE (InterfaceScreenshot::write (c, file, { 10.2f, 5.0f, 20.0f, 100.0f }).wasOk());
    EXPECT_FALSE (ScreenshotListener::screenshotPaintInProgress());

    const auto image = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 20);
    EXPECT_EQ (image.getHeight(), 35) << "clipped to the component";
    EXPECT_EQ (image.getPixelAt (3, 3), juce::Colours::blue);

    // This area lies wholly outside the 60 x 40 component, so there is nothing to write: the call
    // reports a failure and leaves no empty file behind.
    EXPECT_TRUE (InterfaceScreenshot::write (c, folder.get().getChildFile ("none.png"), { 100.0f, 100.0f, 5.0f, 5.0f }).failed());
    EXPECT_FALSE (folder.get().getChildFile ("none.png").exists());
}

// An interface a script made larger than any screen gives a smaller picture
// of the whole area, not one of gigabytes.
TEST (InterfaceScreenshot, AnAreaBeyondTheLargestImageIsWrittenSmaller)
{
    PrivateTempFolder folder;
    ScreenshotProbe c;
    c.setSize (12000, 300);

    const auto file = folder.get().getChildFile ("wide.png");
    ASSERT_TRUE (InterfaceScreenshot::write (c, file, { 0.0f, 0.0f, 12000.0f, 300.0f }).wasOk());

    const auto image = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), DrawActions::maxImageSize);
    EXPECT_EQ (image.getHeight(), juce::roundToInt (300.0 * DrawActions::maxImageSize / 12000.0));
    EXPECT_EQ (image.getPixelAt (image.getWidth() - 2, 3), juce::Colours::blue);

    // The second case is limited by its long side: 16384 * 0.5 = 8192. The third has sides of just
    // 8192 and is halved all the same, so the total number of pixels counts too, with 4096 x 4096
    // left. An empty area keeps the scale it was given.
    const struct { float scale; juce::Rectangle<int> area; float expected; } cases[] = {
        { 2.0f, { 0, 0, 600, 400 }, 2.0f },
        { 1.0f, { 5, 5, 16384, 10 }, 0.5f },
        { 1.0f, { 0, 0, 8192, 8192 }, 0.5f },
        { 3.0f, { 0, 0, 0, 0 }, 3.0f },
    };

    for (const auto& k : cases)
        EXPECT_FLOAT_EQ (InterfaceScreenshot::getSnapshotScale (k.scale, k.area), k.expected) << k.area.toString();
}

TEST (InterfaceScreenshot, ScaleOfTransformedAncestorsAndGuides)
{
    juce::Component outer, inner;
    outer.addChildComponent (inner);
    EXPECT_FLOAT_EQ (InterfaceScreenshot::getApproximateScale (inner), 1.0f);
    outer.setTransform (juce::AffineTransform::scale (2.0f));
    inner.setTransform (juce::AffineTransform::scale (1.0f, 3.0f));
    // The uneven scale of `inner` counts as its mean, (1 + 3) / 2 = 2, and the parent doubles it
    // to 4.
    EXPECT_FLOAT_EQ (InterfaceScreenshot::getApproximateScale (inner), 4.0f);

    using Guide = ScriptingApi::Content::VisualGuide;
    juce::Array<Guide> guides;
    guides.add ({ { 0.0f, 10.0f, 40.0f, 1.0f }, 0xFFFF0000, Guide::HorizontalLine });
    guides.add ({ { 20.0f, 0.0f, 1.0f, 40.0f }, 0xFF00FF00, Guide::VerticalLine });
    guides.add ({ { 2.0f, 2.0f, 6.0f, 6.0f }, 0xFF0000FF, Guide::Rectangle });
    guides.add ({ {}, 0xFFFFFFFF, Guide::HorizontalLine });

    juce::Image image (juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g (image);
        InterfaceScreenshot::drawVisualGuides (g, guides);
    }

    EXPECT_EQ (image.getPixelAt (0, 10), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (39, 10), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (0, 11).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (20, 39), juce::Colour (0xFF00FF00));
    // The rectangle spans 2 to 8 on both axes, so (2, 4) is on its left edge and (4, 4) lies
    // inside it.
    EXPECT_EQ (image.getPixelAt (2, 4), juce::Colour (0xFF0000FF));
    EXPECT_EQ (image.getPixelAt (4, 4).getAlpha(), 0) << "rectangles are outlines";
}

} // namespace
} // namespace taiv::test
