#include "scripting/graphics/ScriptedDrawActions.h"

#include "core/util/CheckedNumber.h"
#include "core/util/ImageEffects.h"
#include "scripting/graphics/ApiHelpers.h"

#include <cmath>

namespace taiv
{
namespace ScriptedDrawActions
{

bool mapPathOntoArea (juce::Path& p, juce::Rectangle<float> area)
{
    const auto b = p.getBounds();

    if (! (b.getWidth() > 0.0f) || ! (b.getHeight() > 0.0f))
        return false;

    p.applyTransform (juce::AffineTransform::translation (-b.getX(), -b.getY())
                          .scaled (area.getWidth() / b.getWidth(), area.getHeight() / b.getHeight())
                          .translated (area.getX(), area.getY()));

    // Bounds near the float range lose their points to rounding on the way:
    // what is left beyond the rasteriser's range (a clamped area reaches
    // twice the largest coordinate) is no shape to draw.
    const auto mapped = p.getBounds();
    const auto limit = 4.0f * ApiHelpers::maxCoordinate;

    if (! (std::abs (mapped.getX()) <= limit && std::abs (mapped.getY()) <= limit && std::abs (mapped.getRight()) <= limit
           && std::abs (mapped.getBottom()) <= limit))
    {
        p.clear();
        return false;
    }

    return true;
}

namespace
{
/** The clip with two pixels around it: a shape cut there draws the shown
    pixels as the whole shape does, anti-aliased edges included. */
juce::Rectangle<float> shownArea (juce::Graphics& g)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    return g.getClipBounds().toFloat().expanded (2.0f / juce::jmax (scale, 1.0e-3f));
}
} // namespace

void drawShownRect (juce::Graphics& g, juce::Rectangle<float> r, float thickness)
{
    // The sides as JUCE's drawRect makes them.
    juce::RectangleList<float> sides;
    sides.addWithoutMerging (r.removeFromTop (thickness));
    sides.addWithoutMerging (r.removeFromBottom (thickness));
    sides.addWithoutMerging (r.removeFromLeft (thickness));
    sides.addWithoutMerging (r.removeFromRight (thickness));

    if (sides.clipTo (shownArea (g)))
        g.fillRectList (sides);
}

void drawRect::perform (juce::Graphics& g)
{
    drawShownRect (g, area, thickness);
}

juce::String drawText::getShownText (const juce::Font& font, const juce::String& text, float width)
{
    const int length = text.length();
    juce::Array<int> glyphs;
    juce::Array<float> offsets;

    for (int n = firstMeasuredLength;; n = juce::jmin (2 * n, maxLaidOutTextLength))
    {
        if (n >= length)
            return text;

        const auto start = text.substring (0, n);
        glyphs.clearQuick();
        offsets.clearQuick();
        font.getGlyphPositions (start, glyphs, offsets);

        // JUCE cuts the line at the first glyph that ends past the width. One
        // before the start's last is placed as in the whole text (the last
        // one's end depends on the kerning with what follows).
        for (int i = 0; i + 1 < glyphs.size(); ++i)
            if (offsets.getUnchecked (i + 1) > width + 1.0f)
                return start;

        if (n >= maxLaidOutTextLength)
            return start;
    }
}

void drawText::perform (juce::Graphics& g)
{
    if (text.isEmpty() || ! g.clipRegionIntersects (area.getSmallestIntegerContainer()))
        return;

    g.drawText (getShownText (g.getCurrentFont(), text, area.getWidth()), area, juce::Justification (justification), true);
}

void drawHorizontalLine::perform (juce::Graphics& g)
{
    if (x1 < x2)
        g.fillRect (juce::Rectangle<float> (x1, (float) y, x2 - x1, 1.0f));
}

juce::Rectangle<int> drawFittedText::getArea() const
{
    int v[4] = { 0, 0, 0, 0 };

    if (auto* a = area.getArray())
        for (int i = 0; i < juce::jmin (4, a->size()); ++i)
            v[i] = ApiHelpers::drawingInt (a->getUnchecked (i));

    return { v[0], v[1], v[2], v[3] };
}

void drawFittedText::perform (juce::Graphics& g)
{
    g.drawFittedText (text, getArea(), juce::Justification (justification), maxLines, minimumHorizontalScale);
}

void drawMultiLineText::perform (juce::Graphics& g)
{
    if (text.isEmpty() || x >= g.getClipBounds().getRight())
        return;

    juce::GlyphArrangement laidOut;
    laidOut.addJustifiedText (g.getCurrentFont(), text, (float) x, (float) y, (float) maxWidth,
                              juce::Justification (justification), leading);

    // Only the glyphs within the clip are drawn: a long word or a large leading
    // places others far beyond the range the rasteriser keeps coordinates in.
    const auto clip = g.getClipBounds().toFloat();
    juce::GlyphArrangement visible;

    for (int i = 0; i < laidOut.getNumGlyphs(); ++i)
        if (const auto& glyph = laidOut.getGlyph (i); glyph.getBounds().intersects (clip))
            visible.addGlyph (glyph);

    visible.draw (g);
}

void drawImage::perform (juce::Graphics& g)
{
    const auto dest = juce::Rectangle<int> ((int) area.getX(), (int) area.getY(), (int) area.getWidth(), (int) area.getHeight());
    // A tiny area width makes the scale huge.
    const int sourceHeight = checkedInt ((float) dest.getHeight() * sourceScale, 0);

    // A zero size on either side would make the stretch infinite.
    if (! image.isValid() || dest.isEmpty() || sourceHeight <= 0)
        return;

    g.drawImage (image, dest.getX(), dest.getY(), dest.getWidth(), dest.getHeight(),
                 0, yOffset, image.getWidth(), sourceHeight);
}

int addDropShadowFromAlpha::getPhysicalRadius (float scale) const
{
    // Bounded whatever radius and scale reach here, so that twice it stays an int.
    return checkedInt ((double) shadow.radius * (double) scale, 0, 0, maxPhysicalRadius);
}

int addDropShadowFromAlpha::getReach (float scale) const
{
    // JUCE's blur spreads a pixel once a pass, twice the radius in all.
    return 2 * getPhysicalRadius (scale);
}

void addDropShadowFromAlpha::perform (juce::Graphics& g)
{
    if (! mainImage.isValid() || mainImage.getWidth() <= 0 || mainImage.getHeight() <= 0 || ! (displayScale > 0.0f))
        return;

    const juce::Graphics::ScopedSaveState save (g);

    // The main image holds physical pixels of the part of the picture that shows.
    g.addTransform (juce::AffineTransform::translation ((float) imagePart.getX(), (float) imagePart.getY())
                        .scaled (1.0f / displayScale));

    const auto radius = getPhysicalRadius (displayScale);

    if (radius <= 0)
        return;

    // The kind of blur follows the whole picture, so that what shows of it
    // does not change with how much shows.
    const auto whole = wholeImage.isEmpty() ? mainImage.getBounds() : wholeImage;
    const auto w = (juce::int64) whole.getWidth(), h = (juce::int64) whole.getHeight();

    // JUCE's shadow passes over every pixel 2 x radius times per direction, and
    // reads past the lines of an image 2 pixels or less on a side.
    if (mainImage.getWidth() > 2 && mainImage.getHeight() > 2 && 4 * radius * w * h <= maxTripletBlurWork)
    {
        auto physical = shadow;
        physical.radius = radius;
        physical.drawForImage (g, mainImage);
        return;
    }

    // The stack blur of the same spread (its variance R (R + 2) / 6 against
    // JUCE's 4 r / 3), in one pass whatever the radius.
    const auto stackRadius = juce::jlimit (1, ImageEffects::maxStackBlurRadius,
                                           juce::roundToInt (std::sqrt (1.0 + 8.0 * radius) - 1.0));
    juce::Image alpha (mainImage.convertedToFormat (juce::Image::SingleChannel));
    alpha.duplicateIfShared();
    ImageEffects::applyStackBlur (alpha, stackRadius);

    g.setColour (shadow.colour);
    g.drawImageAt (alpha, shadow.offset.x, shadow.offset.y, true);
}

void drawDropShadowFromPath::perform (juce::Graphics& g)
{
    const float r = (float) radius;
    const float s = displayScale;

    // The shadow's image covers the target and r around it (times the
    // scale); only the part that shows and what its blur reads from around
    // it is made, so a target far larger than the clip costs what shows.
    const auto area = juce::Rectangle<float> (target.getX() - r, target.getY() - r,
                                              juce::jmax (0.0f, target.getWidth() + 2.0f * r),
                                              juce::jmax (0.0f, target.getHeight() + 2.0f * r)) * s;
    const juce::Rectangle<float> whole (std::trunc (area.getX()), std::trunc (area.getY()), std::trunc (area.getWidth()),
                                        std::trunc (area.getHeight()));

    const auto blurReach = (float) juce::jlimit (0, ImageEffects::maxStackBlurRadius, radius);
    const auto part = whole.getIntersection (g.getClipBounds().toFloat().expanded (blurReach));

    if (! (part.getWidth() >= 1.0f) || ! (part.getHeight() >= 1.0f))
        return;

    const int w = (int) part.getWidth(), h = (int) part.getHeight();

    // Only a clip far beyond any screen shows this much.
    if (w > maxShadowSize || h > maxShadowSize)
        return;

    auto p = path;
    const auto mapped = mapPathOntoArea (p, { whole.getX() - part.getX() + r * s, whole.getY() - part.getY() + r * s,
                                              target.getWidth() * s, target.getHeight() * s });

    juce::Image shadow (juce::Image::ARGB, w, h, true);

    if (mapped && ! p.isEmpty())
    {
        juce::Graphics sg (shadow);
        sg.setColour (juce::Colour (colour));
        sg.fillPath (p);
    }

    ImageEffects::applyStackBlur (shadow, radius);
    g.drawImageAt (shadow, (int) part.getX(), (int) part.getY());
}

void fillPath::perform (juce::Graphics& g)
{
    if (g.isClipEmpty() || path.isEmpty())
        return;

    g.fillPath (path);
}

} // namespace ScriptedDrawActions
} // namespace taiv
