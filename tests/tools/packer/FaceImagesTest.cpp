/*
 * Draws the product's face images in memory and holds them against the PNG files in the build's
 * image folder, against one another and against the layout and palette constants. Whole images are
 * compared as encoded PNG bytes or pixel by pixel, and sizes and colours at chosen points. The
 * tests share no drawn image, but they load the typeface from the same font file, so a change of
 * font or of drawing code can fail several of them at once.
 */
#include "tools/face_images/FaceImages.h"

#include <gtest/gtest.h>

namespace
{
namespace face = taiv::face;

// Equality of two juce::Image objects asks whether they share pixel data, so separately drawn
// images differ whatever they show. Their encoded bytes can be compared instead.
juce::MemoryBlock pngOf (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

juce::Typeface::Ptr projectFont() { return face::loadTypeface (juce::File (TAIV_FACE_FONT)); }

TEST (FaceImages, TheSameSourcesGiveTheSameBytes)
{
    auto font = projectFont();
    ASSERT_NE (font, nullptr);

    // The drawer runs twice within one expectation, so state left behind by the first call would
    // show as differing bytes.
    EXPECT_EQ (pngOf (face::createBackground (font)), pngOf (face::createBackground (font)));
    EXPECT_EQ (pngOf (face::createKnobStrip()), pngOf (face::createKnobStrip()));
    EXPECT_EQ (pngOf (face::createMeterFace (font)), pngOf (face::createMeterFace (font)));
    EXPECT_EQ (pngOf (face::createLogo (font)), pngOf (face::createLogo (font)));

    // What the build packed is what these draw.
    juce::Array<std::pair<juce::String, juce::Image>> images;
    ASSERT_TRUE (face::createImages (font, images).wasOk());
    // An empty list would let the loop below pass without comparing anything.
    ASSERT_EQ (images.size(), 5);

    for (const auto& [name, image] : images)
    {
        juce::MemoryBlock built;
        ASSERT_TRUE (juce::File (TAIV_FACE_IMAGE_DIR).getChildFile (name).loadFileAsData (built)) << name;
        EXPECT_EQ (built, pngOf (image)) << name;
    }
}

TEST (FaceImages, TheShownImagesAreOpaqueAndLookAsTheOverlaysOnWhatLiesUnder)
{
    namespace L = face::Layout;
    auto font = projectFont();
    juce::Array<std::pair<juce::String, juce::Image>> images;
    ASSERT_TRUE (face::createImages (font, images).wasOk());

    const auto background = face::createBackground (font);
    const auto imageNamed = [&images] (const char* name)
    {
        for (const auto& [n, image] : images)
            if (n == name)
                return image;

        return juce::Image();
    };

    for (const auto& [name, image] : images)
        EXPECT_FALSE (image.hasAlphaChannel()) << name;

    // Drawing the transparent overlay over the background at its place gives
    // the same pixels as copying the flattened image there.
    const auto expectSameOnBackground = [&] (const juce::Image& overlay, const juce::Image& flattened, int x, int y, const char* what)
    {
        // A juce::Image is a handle to shared pixels. Without the copies both drawings would land
        // in the one background, and later comparisons would start from a painted one.
        juce::Image blended (background.createCopy()), copied (background.createCopy());
        juce::Graphics (blended).drawImageAt (overlay, x, y);
        juce::Graphics (copied).drawImageAt (flattened, x, y);

        // The count covers the whole face, so a pixel changed outside the overlay's own area is
        // found too, and a mismatch gives one message instead of thousands.
        int differing = 0;

        for (int py = 0; py < L::height; ++py)
            for (int px = 0; px < L::width; ++px)
                differing += blended.getPixelAt (px, py) != copied.getPixelAt (px, py) ? 1 : 0;

        EXPECT_EQ (differing, 0) << what;
    };

    expectSameOnBackground (face::createLogo (font), imageNamed ("Logo.png"), L::logoX, L::logoY, "logo");
    expectSameOnBackground (face::createMeterFace (font), imageNamed ("MeterFace.png"), L::meterFaceX, L::meterFaceY, "meter");

    const auto strip = face::createKnobStrip();
    const auto knobs = imageNamed ("Knob.png");

    // One flattened strip serves four places, so it must match the background under each knob, not
    // just the first.
    for (int knob = 0; knob < 4; ++knob)
        for (int frame : { 0, L::knobFrames / 2, L::knobFrames - 1 })
        {
            // Frames are stacked downwards: with a knob size of 64, frame 2 covers rows 128 to
            // 191.
            const auto area = juce::Rectangle<int> (0, frame * L::knobSize, L::knobSize, L::knobSize);
            expectSameOnBackground (strip.getClippedImage (area), knobs.getClippedImage (area), L::knobX[knob], L::knobY,
                                    ("knob " + juce::String (knob) + " frame " + juce::String (frame)).toRawUTF8());
        }

    // The settings page's strip sits on its panel's colour.
    EXPECT_EQ (imageNamed ("KnobPanel.png").getPixelAt (1, 1), juce::Colour (face::Palette::panel));
    EXPECT_EQ (imageNamed ("KnobPanel.png").getPixelAt (L::knobSize / 2, L::knobSize / 2), juce::Colour (face::Palette::cap));
}

TEST (FaceImages, TheImagesHaveTheLayoutsSizesAndColours)
{
    namespace L = face::Layout;
    auto font = projectFont();

    const auto background = face::createBackground (font);
    EXPECT_EQ (background.getBounds(), juce::Rectangle<int> (0, 0, L::width, L::height));
    EXPECT_EQ (background.getPixelAt (300, 10), juce::Colour (face::Palette::header));
    EXPECT_EQ (background.getPixelAt (300, 280), juce::Colour (face::Palette::background));
    EXPECT_EQ (background.getPixelAt (L::knobX[0] + 2, L::knobY + L::knobSize / 2), juce::Colour (face::Palette::well));

    const auto strip = face::createKnobStrip();
    ASSERT_EQ (strip.getBounds(), juce::Rectangle<int> (0, 0, L::knobSize, L::knobSize * L::knobFrames));

    // Every frame has its cap in the middle; the last one lights the arc's end, the first does not.
    const auto c = L::knobSize / 2;
    // The angle is in radians, clockwise from twelve o'clock, so 2.2 points to the lower right.
    // With c = 32 the radius is 24 and the point is 32 + 24 * 0.81 = 51 across and 32 + 24 * 0.59
    // = 46 down, fractions dropped.
    const auto arcEnd = juce::Point<int> (c, c).toFloat().getPointOnCircumference ((float) c - 8.0f, 2.2f).toInt();

    for (int frame : { 0, L::knobFrames / 2, L::knobFrames - 1 })
        EXPECT_EQ (strip.getPixelAt (c, frame * L::knobSize + c - 8), juce::Colour (face::Palette::cap)) << frame;

    EXPECT_EQ (strip.getPixelAt (arcEnd.x, (L::knobFrames - 1) * L::knobSize + arcEnd.y), juce::Colour (face::Palette::accent));
    EXPECT_EQ (strip.getPixelAt (arcEnd.x, arcEnd.y), juce::Colour (face::Palette::track));

    const auto meter = face::createMeterFace (font);
    EXPECT_EQ (meter.getBounds(), juce::Rectangle<int> (0, 0, L::meterFaceW, L::meterFaceH));
    // Layout positions count from the face's corner, so the meter face's own origin is subtracted.
    // With the meter at 20, its face at 12 and a width of 100, the column read is 20 - 12 + 50 =
    // 58.
    EXPECT_EQ (meter.getPixelAt (L::meterX - L::meterFaceX + L::meterW / 2, L::meterY - L::meterFaceY + L::meterH / 2),
               juce::Colour (face::Palette::well));
}

TEST (FaceImages, WritingNeedsAFolderItCanMake)
{
    // An ordinary file at the target path keeps a folder of that name from being made.
    juce::TemporaryFile blocker;
    ASSERT_TRUE (blocker.getFile().replaceWithText ("a file, not a folder"));
    EXPECT_TRUE (face::writeImages (blocker.getFile(), projectFont()).failed());

    // Nothing exists at this path yet, so the writer has to make the folder itself.
    juce::TemporaryFile folder;
    ASSERT_TRUE (face::writeImages (folder.getFile(), projectFont()).wasOk());

    for (auto* name : { "Background.png", "Logo.png", "Knob.png", "KnobPanel.png", "MeterFace.png" })
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (folder.getFile().getChildFile (name)).isValid()) << name;

    // A TemporaryFile deletes its path without recursion, which does not remove a folder that
    // still has files in it.
    folder.getFile().deleteRecursively();
}
} // namespace
