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

void addDropShadowFromAlpha::perform (juce::Graphics& g)
{
    if (! mainImage.isValid() || mainImage.getWidth() <= 0 || mainImage.getHeight() <= 0 || ! (displayScale > 0.0f))
        return;

    const juce::Graphics::ScopedSaveState save (g);

    // The main image holds physical pixels.
    g.addTransform (juce::AffineTransform::scale (1.0f / displayScale));

    // Bounded whatever radius and scale reach here, so that twice it stays an int.
    const auto radius = checkedInt ((double) shadow.radius * (double) displayScale, 0, 0, maxPhysicalRadius);

    if (radius <= 0)
        return;

    const auto w = (juce::int64) mainImage.getWidth(), h = (juce::int64) mainImage.getHeight();

    // JUCE's shadow passes over every pixel 2 x radius times per direction, and
    // reads past the lines of an image 2 pixels or less on a side.
    if (w > 2 && h > 2 && 4 * radius * w * h <= maxTripletBlurWork)
    {
        auto physical = shadow;
        physical.radius = radius;
        physical.drawForImage (g, mainImage);
        return;
    }

    // The stack blur of the same spread (its variance R (R + 2) / 6 against
    // JUCE's 4 r / 3), in one pass whatever the radius.
    const auto stackRadius = juce::jlimit (1, 254, juce::roundToInt (std::sqrt (1.0 + 8.0 * radius) - 1.0));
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

    auto p = path;
    const auto mapped = mapPathOntoArea (p, { r * s, r * s, target.getWidth() * s, target.getHeight() * s });

    const auto area = juce::Rectangle<float> (target.getX() - r, target.getY() - r,
                                              juce::jmax (0.0f, target.getWidth() + 2.0f * r),
                                              juce::jmax (0.0f, target.getHeight() + 2.0f * r)) * s;

    // A radius or target far beyond any screen would ask for an image of
    // gigabytes; nothing of it could be seen anyway.
    if (! (area.getWidth() <= (float) maxShadowSize) || ! (area.getHeight() <= (float) maxShadowSize))
        return;

    const int w = (int) area.getWidth(), h = (int) area.getHeight();

    if (w <= 0 || h <= 0)
        return;

    juce::Image shadow (juce::Image::ARGB, w, h, true);

    if (mapped && ! p.isEmpty())
    {
        juce::Graphics sg (shadow);
        sg.setColour (juce::Colour (colour));
        sg.fillPath (p);
    }

    ImageEffects::applyStackBlur (shadow, radius);

    if (! g.isClipEmpty())
        g.drawImageAt (shadow, (int) area.getX(), (int) area.getY());
}

void fillPath::perform (juce::Graphics& g)
{
    if (g.isClipEmpty() || path.isEmpty())
        return;

    g.fillPath (path);
}

} // namespace ScriptedDrawActions
} // namespace taiv
