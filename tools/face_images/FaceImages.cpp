/*
 * Draws the plug-in face's pictures in software and saves them as PNG files. writeImages runs
 * createImages, which paints the background first, cuts from it the pieces that lie under the
 * logo, knobs and meter, then paints each overlay on transparency and flattens it onto its piece.
 * Positions and colours come from Layout and Palette, so a change there moves the overlay and the
 * patch beneath it together. The background has to be complete before any piece is cut, as the
 * pieces carry its pixels into the other images.
 */
#include "tools/face_images/FaceImages.h"

namespace taiv::face
{

namespace
{
juce::Colour colour (juce::uint32 argb) { return juce::Colour (argb); }

// A null face is accepted here and gives JUCE's default font at the same height, so images still
// get drawn when no typeface was loaded, but their text then depends on the fonts of the machine.
juce::Font fontOf (juce::Typeface::Ptr face, float height)
{
    return face != nullptr ? juce::Font (face).withHeight (height) : juce::Font (height);
}

// The image starts fully transparent, which lets flattenOnto and flattenStripOnto show what lies
// beneath wherever nothing was drawn.
juce::Image blankImage (int w, int h)
{
    // Software pixels: the same strokes give the same bytes on any machine.
    return juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
}

constexpr float knobStartAngle = -2.35619449f; // -135 degrees, from twelve o'clock
// Angles run clockwise, so the sweep is 270 degrees and leaves a quarter turn open at the bottom.
constexpr float knobEndAngle = 2.35619449f;

// Draws one frame at the origin of g, with value from 0 to 1; the caller moves the origin and sets
// the clip. For a 96 pixel frame the centre is 48 and the arc radius 40. The 5 pixel stroke
// reaches 42.5, so it stays inside the frame.
void drawKnobFrame (juce::Graphics& g, float value)
{
    const auto size = (float) Layout::knobSize;
    const auto centre = size * 0.5f;
    const auto arcRadius = size * 0.5f - 8.0f;

    juce::Path trackArc;
    trackArc.addCentredArc (centre, centre, arcRadius, arcRadius, 0.0f, knobStartAngle, knobEndAngle, true);
    g.setColour (colour (Palette::track));
    g.strokePath (trackArc, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // A linear map: 0 gives -135 degrees, 0.5 points straight up, and frame 21 of 64 has value
    // 21/63, which gives -45 degrees.
    const auto angle = knobStartAngle + value * (knobEndAngle - knobStartAngle);

    // The first frame's value is exactly zero, so it shows the bare track with no accent arc under
    // the pointer.
    if (value > 0.0f)
    {
        juce::Path valueArc;
        valueArc.addCentredArc (centre, centre, arcRadius, arcRadius, 0.0f, knobStartAngle, angle, true);
        g.setColour (colour (Palette::accent));
        g.strokePath (valueArc, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // With 96 pixel frames the cap's radius is 30, which leaves a ring between it and the arc's
    // inner edge at 37.5. The pointer runs from radius 14 to 27, inside the cap.
    const auto capRadius = size * 0.5f - 18.0f;
    g.setColour (colour (Palette::cap));
    g.fillEllipse (centre - capRadius, centre - capRadius, capRadius * 2.0f, capRadius * 2.0f);

    // The pointer starts away from the centre, so the cap's middle stays one colour.
    const auto inner = juce::Point<float> (centre, centre).getPointOnCircumference (14.0f, angle);
    const auto outer = juce::Point<float> (centre, centre).getPointOnCircumference (capRadius - 3.0f, angle);
    g.setColour (colour (Palette::accent));
    g.drawLine ({ inner, outer }, 3.0f);
}
} // namespace

juce::Typeface::Ptr loadTypeface (const juce::File& fontFile)
{
    juce::MemoryBlock data;

    // An unreadable file and an empty one end the same way, as a null typeface, which the drawing
    // functions accept.
    if (! fontFile.loadFileAsData (data) || data.isEmpty())
        return nullptr;

    return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}

juce::Image createBackground (juce::Typeface::Ptr face)
{
    // No alpha channel: the window is opaque, and an opaque background is
    // copied, not blended, and spares painting the components beneath it.
    juce::Image image (juce::Image::RGB, Layout::width, Layout::height, true, juce::SoftwareImageType());
    juce::Graphics g (image);

    g.fillAll (colour (Palette::background));
    g.setColour (colour (Palette::header));
    g.fillRect (0, 0, Layout::width, Layout::headerHeight);
    g.setColour (colour (Palette::line));
    g.fillRect (0, Layout::headerHeight, Layout::width, 1);

    const char* labels[] = { "INPUT", "RELEASE", "MIX", "OUTPUT" };

    // The labels pair with Layout::knobX by index, so both must keep the same order and hold four
    // entries.
    for (int i = 0; i < 4; ++i)
    {
        const auto x = (float) Layout::knobX[i];
        const auto y = (float) Layout::knobY;
        const auto s = (float) Layout::knobSize;

        g.setColour (colour (Palette::well));
        // The well is 4 pixels wider than the knob on each side, 104 across for a 96 pixel knob.
        // It doesn't fill the corners of the knob's square, so those show the window colour and
        // end up in the flattened knob frames.
        g.fillEllipse (x - 4.0f, y - 4.0f, s + 8.0f, s + 8.0f);

        g.setColour (colour (Palette::text));
        g.setFont (fontOf (face, 13.0f));
        // The label box is 136 wide while the knobs are 146 apart, so neighbouring labels can't
        // overlap. It starts at 204, below the knob squares that end at 192; text inside a square
        // would make createImages fail.
        g.drawText (labels[i], juce::Rectangle<float> (x - 20.0f, (float) Layout::labelY, s + 40.0f, 18.0f),
                    juce::Justification::centred, false);
    }

    g.setColour (colour (Palette::line));
    g.fillRect (Layout::meterFaceX - 24, Layout::headerHeight + 20, 1, Layout::height - Layout::headerHeight - 40);
    return image;
}

juce::Image createLogo (juce::Typeface::Ptr face)
{
    auto image = blankImage (220, 28);
    juce::Graphics g (image);
    const auto font = fontOf (face, 20.0f);
    g.setFont (font);

    const juce::String first ("QUANDREL "), second ("ZARN");
    // The trailing space is part of the measured text, so the second word starts after the gap
    // without an offset of its own.
    const auto firstWidth = font.getStringWidthFloat (first);

    g.setColour (colour (Palette::text));
    g.drawText (first, juce::Rectangle<float> (0.0f, 0.0f, firstWidth + 1.0f, 28.0f), juce::Justification::centredLeft, false);
    g.setColour (colour (Palette::accent));
    g.drawText (second, juce::Rectangle<float> (firstWidth, 0.0f, 220.0f - firstWidth, 28.0f), juce::Justification::centredLeft, false);
    return image;
}

juce::Image createKnobStrip()
{
    auto image = blankImage (Layout::knobSize, Layout::knobSize * Layout::knobFrames);
    juce::Graphics g (image);

    for (int frame = 0; frame < Layout::knobFrames; ++frame)
    {
        // setOrigin adds to the current origin, so each frame's shift must be undone before the
        // next; without this the frames would drift further and further down. The clip set below
        // is restored with it.
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (0, frame * Layout::knobSize);
        g.reduceClipRegion (0, 0, Layout::knobSize, Layout::knobSize);
        // Dividing by one less than the frame count makes the last frame exactly 1, the full
        // sweep. It needs at least two frames.
        drawKnobFrame (g, (float) frame / (float) (Layout::knobFrames - 1));
    }

    return image;
}

juce::Image createMeterFace (juce::Typeface::Ptr face)
{
    auto image = blankImage (Layout::meterFaceW, Layout::meterFaceH);
    juce::Graphics g (image);

    g.setColour (colour (Palette::panel));
    g.fillRoundedRectangle (image.getBounds().toFloat(), 6.0f);

    // Layout gives the well in window coordinates; subtracting the face's corner makes it local to
    // this image, here 50, 16.
    const juce::Rectangle<int> well (Layout::meterX - Layout::meterFaceX, Layout::meterY - Layout::meterFaceY,
                                     Layout::meterW, Layout::meterH);
    g.setColour (colour (Palette::well));
    g.fillRect (well);

    g.setFont (fontOf (face, 11.0f));

    for (auto db : { 0, 3, 6, 12, 18, 24 })
    {
        // Zero is at the top and the scale runs down: in a well 160 high, 6 dB lies 40 pixels
        // below the top, and 24 dB lands on the first row under the well. Figures beyond
        // meterRangeDb would fall outside it.
        const auto y = well.getY() + juce::roundToInt ((float) well.getHeight() * (float) db / Layout::meterRangeDb);
        g.setColour (colour (Palette::dimText));
        g.fillRect (well.getRight() + 3, y, 6, 1);
        g.drawText (juce::String (-db), well.getRight() + 12, y - 7, 30, 14, juce::Justification::centredLeft, false);
    }

    g.setColour (colour (Palette::text));
    g.drawText ("GR", 0, well.getBottom() + 6, Layout::meterFaceW, 16, juce::Justification::centred, false);
    return image;
}

juce::Image flattenOnto (const juce::Image& overlay, const juce::Image& under)
{
    juce::Image image (juce::Image::RGB, overlay.getWidth(), overlay.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    // The order matters, as the overlay blends with what is already there. An under image smaller
    // than the overlay would leave black where it doesn't reach.
    g.drawImageAt (under, 0, 0);
    g.drawImageAt (overlay, 0, 0);
    return image;
}

juce::Image flattenStripOnto (const juce::Image& strip, const juce::Image& square)
{
    juce::Image image (juce::Image::RGB, strip.getWidth(), strip.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);

    // The square's height is the step, so it must be above zero and equal to the frame height;
    // otherwise the copies fall out of line with the frames.
    for (int y = 0; y < strip.getHeight(); y += square.getHeight())
        g.drawImageAt (square, 0, y);

    g.drawImageAt (strip, 0, 0);
    return image;
}

juce::Result createImages (juce::Typeface::Ptr face, juce::Array<std::pair<juce::String, juce::Image>>& images)
{
    const auto background = createBackground (face);
    // getClippedImage returns a view that shares the background's pixels, so nothing may draw on
    // the background once these pieces are in use.
    const auto under = [&background] (int x, int y, int w, int h) { return background.getClippedImage ({ x, y, w, h }); };
    const auto knobSquare = [&under] (int knob) { return under (Layout::knobX[knob], Layout::knobY, Layout::knobSize, Layout::knobSize); };

    const auto square = knobSquare (0);

    // Compares each knob's square with the first, pixel by pixel, and stops at the first
    // difference. The message counts knobs from 0. This runs before images is cleared, so on
    // failure the caller's array keeps its contents.
    for (int knob = 1; knob < (int) std::size (Layout::knobX); ++knob)
    {
        const auto other = knobSquare (knob);

        for (int y = 0; y < Layout::knobSize; ++y)
            for (int x = 0; x < Layout::knobSize; ++x)
                if (other.getPixelAt (x, y) != square.getPixelAt (x, y))
                    return juce::Result::fail ("The knobs do not sit on the same background: knob " + juce::String (knob)
                                               + " differs at " + juce::String (x) + ", " + juce::String (y));
    }

    // Created without clearing, since the next line fills every pixel.
    juce::Image panelSquare (juce::Image::RGB, Layout::knobSize, Layout::knobSize, false, juce::SoftwareImageType());
    panelSquare.clear (panelSquare.getBounds(), colour (Palette::panel));

    const auto logo = createLogo (face);
    const auto meterFace = createMeterFace (face);
    const auto strip = createKnobStrip();

    images.clear();
    images.add ({ "Background.png", background });
    images.add ({ "Logo.png", flattenOnto (logo, under (Layout::logoX, Layout::logoY, logo.getWidth(), logo.getHeight())) });
    images.add ({ "Knob.png", flattenStripOnto (strip, square) });
    images.add ({ "KnobPanel.png", flattenStripOnto (strip, panelSquare) });
    images.add ({ "MeterFace.png",
                  flattenOnto (meterFace, under (Layout::meterFaceX, Layout::meterFaceY, meterFace.getWidth(), meterFace.getHeight())) });
    return juce::Result::ok();
}

juce::Result writeImages (const juce::File& folder, juce::Typeface::Ptr face)
{
    if (! folder.createDirectory())
        return juce::Result::fail ("Can't create " + folder.getFullPathName());

    juce::Array<std::pair<juce::String, juce::Image>> images;

    if (const auto r = createImages (face, images); r.failed())
        return r;

    for (const auto& [name, image] : images)
    {
        // Encoding to memory first means a failed encode leaves the existing file as it was. Files
        // written earlier in the loop stay in the folder when a later one fails.
        juce::MemoryOutputStream png;

        if (! juce::PNGImageFormat().writeImageToStream (image, png))
            return juce::Result::fail ("Can't encode " + name);

        const auto file = folder.getChildFile (name);

        if (! file.replaceWithData (png.getData(), png.getDataSize()))
            return juce::Result::fail ("Can't write " + file.getFullPathName());
    }

    return juce::Result::ok();
}

} // namespace taiv::face
