#pragma once

#include "scripting/graphics/ApiHelpers.h"
#include "scripting/graphics/DeferredFont.h"
#include "scripting/graphics/DrawActions.h"

namespace taiv
{
namespace ScriptedDrawActions
{

// One class per drawing call of the script Graphics object, named after it. Each
// holds its arguments already converted, so a replay touches no script value
// (drawFittedText keeps its area value and reads it safely at replay).

using DrawActions::ActionBase;

struct fillAll : public ActionBase
{
    explicit fillAll (juce::uint32 c) : colour (c) {}
    void perform (juce::Graphics& g) override { g.fillAll (juce::Colour (colour)); }
    const juce::uint32 colour;
};

/** The fixed image of a panel: fitted into the area (whole pixels), centred,
    keeping its proportions. */
struct drawImageWithin : public ActionBase
{
    drawImageWithin (const juce::Image& i, juce::Rectangle<float> a) : image (i), area (a) {}

    void perform (juce::Graphics& g) override
    {
        if (image.isValid())
            g.drawImageWithin (image, (int) area.getX(), (int) area.getY(), (int) area.getWidth(), (int) area.getHeight(),
                               juce::RectanglePlacement::centred);
    }

    const juce::Image image;
    const juce::Rectangle<float> area;
};

struct setColour : public ActionBase
{
    explicit setColour (juce::uint32 c) : colour (c) {}
    void perform (juce::Graphics& g) override { g.setColour (juce::Colour (colour)); }
    const juce::uint32 colour;
};

struct setOpacity : public ActionBase
{
    explicit setOpacity (float o) : opacity (o) {}

    // Kept as the script gave it; JUCE takes (and asserts on) 0 ... 1 only,
    // and would clamp what lies outside anyway.
    void perform (juce::Graphics& g) override { g.setOpacity (juce::jlimit (0.0f, 1.0f, opacity)); }
    const float opacity;
};

/** JUCE's drawRect fills its four sides as one list over the list's whole
    extent before it clips, in time and memory that grow with the rectangle:
    this cuts the sides to what the clip shows first, and draws the shown
    pixels as JUCE's does. */
void drawShownRect (juce::Graphics& g, juce::Rectangle<float> area, float thickness);

struct drawRect : public ActionBase
{
    drawRect (juce::Rectangle<float> a, float t) : area (a), thickness (t) {}
    void perform (juce::Graphics& g) override;
    const juce::Rectangle<float> area;
    const float thickness;
};

struct fillRect : public ActionBase
{
    explicit fillRect (juce::Rectangle<float> a) : area (a) {}
    void perform (juce::Graphics& g) override { g.fillRect (area); }
    const juce::Rectangle<float> area;
};

struct drawRoundedRectangle : public ActionBase
{
    drawRoundedRectangle (juce::Rectangle<float> a, float c, float t) : area (a), cornerSize (c), thickness (t) {}
    void perform (juce::Graphics& g) override { g.drawRoundedRectangle (area, cornerSize, thickness); }
    const juce::Rectangle<float> area;
    const float cornerSize, thickness;
};

struct fillRoundedRect : public ActionBase
{
    fillRoundedRect (juce::Rectangle<float> a, float c) : area (a), cornerSize (c) {}
    void perform (juce::Graphics& g) override { g.fillRoundedRectangle (area, cornerSize); }
    const juce::Rectangle<float> area;
    const float cornerSize;
};

struct drawLine : public ActionBase
{
    drawLine (juce::Line<float> l, float t) : line (l), thickness (t) {}
    void perform (juce::Graphics& g) override { g.drawLine (line, thickness); }
    const juce::Line<float> line;
    const float thickness;
};

struct drawHorizontalLine : public ActionBase
{
    drawHorizontalLine (int y, float x1, float x2) : y (y), x1 (x1), x2 (x2) {}
    void perform (juce::Graphics& g) override;
    const int y;
    const float x1, x2;
};

/** Keeps the font as the script named it; its typeface is found at the first replay. */
struct setFont : public ActionBase
{
    explicit setFont (const DeferredFont& f) : font (f) {}
    explicit setFont (const juce::Font& f) : font ([f] { return f; }) {}
    void perform (juce::Graphics& g) override { g.setFont (font.get()); }
    const juce::Font& getFont() const { return font.get(); }
    const DeferredFont font;
};

/** JUCE lays out a whole multi-line or fitted text at every replay, in time
    proportional to its length: a longer text is cut to this, far beyond what
    any area shows. */
constexpr int maxLaidOutTextLength = 32768;

/** A line cut to its area's width with an ellipsis. */
struct drawText : public ActionBase
{
    drawText (const juce::String& t, juce::Rectangle<float> a, juce::Justification j)
        : text (t), area (a), justification (j.getFlags()) {}
    void perform (juce::Graphics& g) override;

    /** The start of the text that JUCE's layout of a line this wide draws the
        same as the whole: JUCE lays out every character before it cuts the
        line, so only as many are handed on as show (at most
        maxLaidOutTextLength, of a text that fits an area wider than any
        screen). */
    static juce::String getShownText (const juce::Font& font, const juce::String& text, float width);

    /** The length of the first start measured; each next one is twice as long. */
    static constexpr int firstMeasuredLength = 64;

    const juce::String text;
    const juce::Rectangle<float> area;
    const int justification;
};

struct drawFittedText : public ActionBase
{
    drawFittedText (const juce::String& t, const juce::var& a, juce::Justification j, int maxLines, float minimumHorizontalScale)
        : text (t), area (a), justification (j.getFlags()), maxLines (maxLines), minimumHorizontalScale (minimumHorizontalScale) {}

    /** Elements 0 to 3 of the area value as drawing ints; a missing element
        (or no array) reads as 0. */
    juce::Rectangle<int> getArea() const;

    /** More lines than any area shows: the script's count is clamped to it. */
    static constexpr int maxLineCount = 1000;

    void perform (juce::Graphics& g) override;

    const juce::String text;
    const juce::var area;
    const int justification, maxLines;
    const float minimumHorizontalScale;
};

struct drawMultiLineText : public ActionBase
{
    drawMultiLineText (const juce::String& t, int x, int y, int maxWidth, juce::Justification j, float leading)
        : text (t), x (x), y (y), maxWidth (maxWidth), justification (j.getFlags()), leading (leading) {}
    void perform (juce::Graphics& g) override;
    const juce::String text;
    const int x, y, maxWidth, justification;
    const float leading;
};

struct setGradientFill : public ActionBase
{
    explicit setGradientFill (const juce::ColourGradient& gr) : gradient (gr) {}
    void perform (juce::Graphics& g) override { g.setGradientFill (gradient); }
    const juce::ColourGradient gradient;
};

struct drawEllipse : public ActionBase
{
    drawEllipse (juce::Rectangle<float> a, float t) : area (a), thickness (t) {}
    void perform (juce::Graphics& g) override { g.drawEllipse (area, thickness); }
    const juce::Rectangle<float> area;
    const float thickness;
};

struct fillEllipse : public ActionBase
{
    explicit fillEllipse (juce::Rectangle<float> a) : area (a) {}
    void perform (juce::Graphics& g) override { g.fillEllipse (area); }
    const juce::Rectangle<float> area;
};

struct drawImage : public ActionBase
{
    drawImage (const juce::Image& i, juce::Rectangle<float> a, float sourceScale, int yOffset)
        : image (i), area (a), sourceScale (sourceScale), yOffset (yOffset) {}
    void perform (juce::Graphics& g) override;
    const juce::Image image;
    const juce::Rectangle<float> area;
    const float sourceScale;
    const int yOffset;
};

struct drawDropShadow : public ActionBase
{
    drawDropShadow (juce::Rectangle<int> a, const juce::DropShadow& s) : area (a), shadow (s) {}
    void perform (juce::Graphics& g) override { shadow.drawForRectangle (g, area); }
    const juce::Rectangle<int> area;
    const juce::DropShadow shadow;
};

/** The shadow of everything drawn so far, from its alpha; needs the main image.
    Blurred as JUCE's shadow does while that is cheap; a large radius on a
    large image gets a stack blur of the same spread instead. */
struct addDropShadowFromAlpha : public ActionBase
{
    explicit addDropShadowFromAlpha (const juce::DropShadow& s) : shadow (s) {}
    void perform (juce::Graphics& g) override;
    bool needsOwnImage() const override { return true; }
    int getReach (float scale) const override;

    /** The radius in pixels of the image at this scale, at most maxPhysicalRadius. */
    int getPhysicalRadius (float scale) const;

    /** The largest radius in physical pixels (the recorded one times the display scale). */
    static constexpr int maxPhysicalRadius = 8 * ApiHelpers::maxShadowRadius;

    /** Pixel steps (4 x radius x pixels) past which JUCE's blur is not used. */
    static constexpr juce::int64 maxTripletBlurWork = juce::int64 (1) << 26;

    juce::DropShadow shadow;
};

struct drawDropShadowFromPath : public ActionBase
{
    drawDropShadowFromPath (juce::Rectangle<float> t, const juce::Path& p, juce::uint32 c, int r)
        : target (t), path (p), colour (c), radius (r) {}
    void perform (juce::Graphics& g) override;

    /** Widest and highest shadow image, in pixels (what the clip shows of
        the shadow and its blur's reach around it); a larger one draws nothing. */
    static constexpr int maxShadowSize = 16384;

    const juce::Rectangle<float> target;
    const juce::Path path;
    const juce::uint32 colour;
    const int radius;
};

struct drawPath : public ActionBase
{
    drawPath (const juce::Path& p, const juce::PathStrokeType& s) : path (p), stroke (s) {}
    void perform (juce::Graphics& g) override { g.strokePath (path, stroke); }
    const juce::Path path;
    const juce::PathStrokeType stroke;
};

struct fillPath : public ActionBase
{
    explicit fillPath (const juce::Path& p) : path (p) {}
    void perform (juce::Graphics& g) override;
    const juce::Path path;
};

struct addTransform : public ActionBase
{
    explicit addTransform (const juce::AffineTransform& t) : transform (t) {}
    void perform (juce::Graphics& g) override { g.addTransform (transform); }
    const juce::AffineTransform transform;
};

/** Stretches a path so that its bounds fill area, each axis on its own; false
    (and the path untouched) when either has no width or height. */
bool mapPathOntoArea (juce::Path& p, juce::Rectangle<float> area);

} // namespace ScriptedDrawActions
} // namespace taiv
