/*
 * Draws the tables, slider packs, graphs, envelopes, audio thumbnails, buttons and bar sliders
 * inside a node box, tinted with that box's colour. A drawing method typically looks the colour up
 * through the component's parents, adjusts its brightness or alpha, then fills or strokes what the
 * caller passed in. Line widths and positions come from two measures, the transform scale summed
 * up over the parents and the physical pixel scale of the graphics context, so that thin lines
 * stay thin at different zoom levels. No state is kept between calls, so a changed node colour
 * shows at the next paint.
 */
#include "ui/network_editor/NodeDataLookAndFeel.h"

#include "core/ids/Typefaces.h"
#include "ui/network_editor/NodeComponent.h"

#include <cmath>

namespace scriptnode::data::ui::pimpl
{

namespace
{
// Multiplies the mean of the two diagonal entries of each transform from c up to the root: a
// component scaled by 2 in a parent scaled by 0.5 gives 1. The absolute values let a mirrored axis
// count like a plain one. Null gives 1.
float getTransformScale (const juce::Component* c)
{
    float s = 1.0f;

    for (; c != nullptr; c = c->getParentComponent())
    {
        const auto t = c->getTransform();
        s *= (std::abs (t.mat00) + std::abs (t.mat11)) / 2.0f;
    }

    // Callers divide by this result, so a product of zero is replaced by 1.
    return s > 0.0f ? s : 1.0f;
}

/** Rounds x of the component to the device pixel grid of its top-level component. */
float snapX (const juce::Component& c, float x, float snapSize)
{
    // The rounding happens in top-level coordinates, as the component's own may be scaled or start
    // between pixels. p.y is carried along unrounded so that the way back starts from a complete
    // point.
    auto* top = c.getTopLevelComponent();
    const auto p = top->getLocalPoint (&c, juce::Point<float> (x, 0.0f));
    return c.getLocalPoint (top, juce::Point<float> (std::round (p.x / snapSize) * snapSize, p.y)).x;
}

float snapY (const juce::Component& c, float y, float snapSize)
{
    auto* top = c.getTopLevelComponent();
    const auto p = top->getLocalPoint (&c, juce::Point<float> (0.0f, y));
    return c.getLocalPoint (top, juce::Point<float> (p.x, std::round (p.y / snapSize) * snapSize)).y;
}

// The size of one device pixel in top-level units, which is what snapX and snapY round to. With
// transforms of 1.5 and a physical scale of 3 it is 0.5, so positions land on half units.
float getSnapSize (juce::Graphics& g, const juce::Component& c)
{
    const auto s = getTransformScale (&c);
    const auto p = g.getInternalContext().getPhysicalPixelScaleFactor();
    return p > 0.0f ? s / p : 1.0f;
}

// Draws in the colour g holds at the call. Both ends are snapped before the height is taken from
// them, so lines that share an end coordinate also end on the same pixel. The snapped x is the
// left edge and the thickness grows to the right.
void verticalLine (juce::Graphics& g, const juce::Component& c, float x, float y1, float y2)
{
    const auto snap = getSnapSize (g, c);
    const auto t = complex_ui_laf::getOnePixel (g, c);
    const auto sy1 = snapY (c, y1, snap), sy2 = snapY (c, y2, snap);
    g.fillRect (juce::Rectangle<float> (snapX (c, x, snap), sy1, t, sy2 - sy1));
}

// The counterpart of verticalLine: the snapped y is the top edge and the thickness grows
// downwards.
void horizontalLine (juce::Graphics& g, const juce::Component& c, float y, float x1, float x2)
{
    const auto snap = getSnapSize (g, c);
    const auto t = complex_ui_laf::getOnePixel (g, c);
    const auto sx1 = snapX (c, x1, snap), sx2 = snapX (c, x2, snap);
    g.fillRect (juce::Rectangle<float> (sx1, snapY (c, y, snap), sx2 - sx1, t));
}

void drawPanel (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour (juce::Colour (complex_ui_laf::panelColour));
    g.fillRect (area);
    // The outline comes after the fill, which would otherwise cover it, because it lies inside the
    // area.
    g.setColour (juce::Colour (complex_ui_laf::outlineColour));
    g.drawRect (area, 1.0f);
}

// Turns the dashes into a closed outline and fills it, in g's current colour. All sizes follow t:
// at 0.5 the dashes and gaps are 2 units long and the line is 1 unit thick.
void fillDashed (juce::Graphics& g, const juce::Path& p, float t)
{
    juce::Path dashed;
    const float dashes[] = { 4.0f * t, 4.0f * t };
    juce::PathStrokeType (2.0f * t, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createDashedStroke (dashed, p, dashes, 2);
    g.fillPath (dashed);
}

/** Nothing is drawn within 2 pixels of the component's edges from here on. */
void clipInnerBand (juce::Graphics& g, const juce::Component& c)
{
    // Growing the bounds by 2 and cutting strips of 4 covers 2 pixels on either side of each edge:
    // at a width of 100 the left strip runs from -2 to 2. The exclusion stays in g until its state
    // is restored, so it also affects whatever is drawn next with it.
    auto b = c.getLocalBounds().expanded (2);
    g.excludeClipRegion (b.removeFromLeft (4));
    g.excludeClipRegion (b.removeFromRight (4));
    g.excludeClipRegion (b.removeFromTop (4));
    g.excludeClipRegion (b.removeFromBottom (4));
}

// The alpha replaces the colour's own instead of being multiplied with it, so a translucent node
// colour gives the same strength as an opaque one.
juce::Colour rgbWithAlpha (juce::Colour c, juce::uint8 alpha)
{
    return juce::Colour (c.getRed(), c.getGreen(), c.getBlue(), alpha);
}
} // namespace

// Asks only the nearest node box above c. If that box has no colour, which the header marks as
// transparent black, the default is used and boxes further out are not consulted. Null and
// components outside a node box get the default too.
juce::Colour complex_ui_laf::getNodeColour (const juce::Component* c)
{
    if (c != nullptr)
        if (auto* nc = c->findParentComponentOfClass<NodeComponent>())
            if (const auto colour = nc->getHeaderColour(); colour != juce::Colour (0x00000000))
                return colour;

    return juce::Colour (defaultNodeColour);
}

// The thickness of one device pixel in the component's own units. The transform scale cancels out,
// leaving the inverse of the physical scale: 3 gives a third of a unit.
float complex_ui_laf::getOnePixel (juce::Graphics& g, const juce::Component& c)
{
    const auto s = getTransformScale (&c);
    const auto p = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto t = 1.0f / (s * (p / s));
    // A physical scale of zero makes the quotient infinite; one unit is used then.
    return std::isfinite (t) && t != 0.0f ? t : 1.0f;
}

// The ends are handled first because converting a float outside the range of the 8-bit type is
// undefined. In between it rounds to the nearest step: 0.8 becomes 204.
juce::uint8 complex_ui_laf::alphaFromFraction (float a)
{
    if (a <= 0.0f)
        return 0;

    if (a >= 1.0f)
        return 0xff;

    return (juce::uint8) std::nearbyint (255.0f * a);
}

// Only the fill is snapped to the pixel grid; the frame follows the area as given. Both use the
// same black at about 30 percent, so where they overlap the frame shows darker, at about 51
// percent.
void complex_ui_laf::paintThumbnailBackground (juce::Graphics& g, const juce::Component& th, juce::Rectangle<int> area)
{
    const auto snap = getSnapSize (g, th);
    const auto a = area.toFloat();
    const auto left = snapX (th, a.getX(), snap), right = snapX (th, a.getRight(), snap);
    const auto top = snapY (th, a.getY(), snap), bottom = snapY (th, a.getBottom(), snap);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x4c));
    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (left, top, right, bottom));
    g.drawRect (a, 2.0f);
}

void complex_ui_laf::paintThumbnailPath (juce::Graphics& g, const juce::Component& th, bool enabled, const juce::Path& path)
{
    // Full brightness keeps the hue and saturation but lifts a dark node colour so that the
    // waveform stands out from the dark background.
    const auto f = getNodeColour (&th).withBrightness (1.0f);

    g.setColour (rgbWithAlpha (f, enabled ? 0x4c : 0x1a));
    g.fillPath (path);

    if (enabled)
    {
        g.setColour (f.withAlpha ((juce::uint8) 0xff));
        g.strokePath (path, juce::PathStrokeType (getOnePixel (g, th), juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
    else
    {
        // A disabled thumbnail differs in shape as well as strength: a dashed outline two device
        // pixels thick at 40 percent replaces the solid one of a single pixel.
        g.setColour (rgbWithAlpha (f, 0x66));
        fillDashed (g, path, getOnePixel (g, th));
    }
}

void complex_ui_laf::paintThumbnailText (juce::Graphics& g, const juce::Component& th, const juce::String& text,
                                         juce::Rectangle<float> area)
{
    // Dividing the box and the font by the zoom keeps the label at a constant size on screen when
    // enlarged. At a scale of 2, an area of 200 by 20 gives a box of 100 by 12.5 and a font of 7.
    // Scales below 1 count as 1, so the label then shrinks with its component.
    const auto k = juce::jmax (1.0f, getTransformScale (&th));
    auto box = juce::Rectangle<float> (area.getWidth() / k, (area.getHeight() + 5.0f) / k).withCentre (area.getCentre());

    // A hint ("Drop ...") sits in the middle, a file name at the right.
    if (! text.startsWith ("Drop"))
        box.setX ((float) th.getRight() - 10.0f - box.getWidth());

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x4c));
    g.fillRoundedRectangle (box, box.getHeight() / 2.0f);

    g.setColour (getNodeColour (&th).withBrightness (1.0f));
    g.setFont (taiv::Typefaces::getBoldFont (14.0f / k));
    g.drawText (text, box, juce::Justification::centred, true);
}

void complex_ui_laf::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool, bool isDown)
{
    const auto c = getNodeColour (&b).withBrightness (isDown ? 1.0f : 0.6f);
    g.setFont (taiv::Typefaces::getBoldFont (14.0f));
    // The inset leaves room for the outline, whose stroke reaches one unit beyond this area. The
    // limits stop a button smaller than 6 pixels from giving a negative size.
    const auto area = juce::Rectangle<float> (3.0f, 3.0f, (float) juce::jmax (0, b.getWidth() - 6), (float) juce::jmax (0, b.getHeight() - 6));
    const auto corner = 0.5f * area.getHeight();

    if (b.getToggleState())
    {
        g.setColour (c);
        g.fillRoundedRectangle (area, corner);
        // The perceived brightness of the fill decides between black and white text. Pure green at
        // rest (0.6) gives about 0.499 and so white text; pressed (1.0) it gives about 0.83 and
        // the text turns black.
        const auto luma = std::sqrt (0.241f * c.getFloatRed() * c.getFloatRed() + 0.691f * c.getFloatGreen() * c.getFloatGreen()
                                     + 0.068f * c.getFloatBlue() * c.getFloatBlue());
        g.setColour (luma >= 0.5f ? juce::Colours::black : juce::Colours::white);
    }
    else
    {
        g.setColour (c);
        g.drawRoundedRectangle (area, corner, 2.0f);
    }

    // The text takes the colour the branch above set last: the contrast colour on a filled button,
    // the node colour on an outlined one.
    g.drawText (b.getName(), area, juce::Justification::centred, true);
}

void complex_ui_laf::drawLinearSlider (juce::Graphics& g, int, int, int width, int height, float, float, float,
                                       juce::Slider::SliderStyle style, juce::Slider& s)
{
    // Other slider styles get nothing drawn here.
    if (style != juce::Slider::LinearBarVertical)
        return;

    // The position is worked out from the slider's value, including its skew, and not from the
    // position arguments.
    const auto q = (float) s.valueToProportionOfLength (s.getValue());
    auto t = getOnePixel (g, s);
    const float h = 6.0f * t;
    // With a height of 106 and a cap of 6, the cap's top edge is at 56 for a proportion of 0.5 and
    // at 6 for 1. For 0 it would be at 106, below the slider, so the next line pulls it back to
    // 100.
    float y = (float) height - ((float) height - h) * q;
    y = juce::jmin (y, (float) s.getHeight() - h);

    const auto c = getNodeColour (&s).withBrightness (1.0f).withAlpha ((juce::uint8) 0xff);
    g.setColour (c);
    g.fillRoundedRectangle (3.0f, y, juce::jmax (0.0f, (float) width + 1.0f - 6.0f), juce::jmax (0.0f, h), h / 2.0f);
    // The column below the cap gets the same colour at about 5 percent, inset by the cap's height
    // at the left.
    g.setColour (c.withAlpha ((juce::uint8) 0x0d));
    g.fillRect (juce::Rectangle<float> (h, y + h, juce::jmax (0.0f, (float) width + 1.0f - 2.0f * h),
                                        juce::jmax (0.0f, (float) s.getHeight() - (y + h))));
}

void complex_ui_laf::drawTableBackground (juce::Graphics& g, taiv::TableEditor&, juce::Rectangle<float> area, double)
{
    drawPanel (g, area);
}

void complex_ui_laf::drawTablePath (juce::Graphics& g, taiv::TableEditor& te, juce::Path& p, juce::Rectangle<float> area, float)
{
    // Splits the area into quarters. The fourth pair of lines lies on the right and bottom edges:
    // a width of 200 gives 50, 100, 150 and 200.
    for (int k = 1; k <= 4; ++k)
    {
        verticalLine (g, te, area.getX() + (float) k * area.getWidth() / 4.0f, area.getY(), area.getBottom());
        horizontalLine (g, te, area.getY() + (float) k * area.getHeight() / 4.0f, area.getX(), area.getRight());
    }

    // The curve is at 0.8 when idle, 0.9 under the mouse and full while a button is held.
    float a = te.isMouseOverOrDragging (true) ? 0.9f : 0.8f;

    if (te.isMouseButtonDown (true))
        a += 0.1f;

    g.setColour (getNodeColour (&te).withBrightness (1.0f).withAlpha (alphaFromFraction (a)));
    fillDashed (g, p, getOnePixel (g, te));
    // The strength above depends on the mouse, so the editor has to repaint when the mouse enters,
    // leaves or clicks.
    te.setRepaintsOnMouseActivity (true);
}

void complex_ui_laf::drawTablePoint (juce::Graphics& g, taiv::TableEditor& te, juce::Rectangle<float> point, bool isEdge,
                                     bool isHover, bool isDragged)
{
    // The brightness is 0.81 when idle, 0.9 under the mouse and 1.0 while pressed.
    float b = te.isMouseOverOrDragging (true) ? 1.0f : 0.9f;

    if (! te.isMouseButtonDown (true))
        b *= 0.9f;

    const auto c = getNodeColour (&te).withBrightness (b);
    const auto t = getOnePixel (g, te);
    // Edge points are larger, but neither kind outgrows the rectangle passed in: at a width of 12
    // an edge point gets 12 and an inner one 10.
    const auto side = juce::jmin (isEdge ? 15.0f : 10.0f, point.getWidth());
    const auto square = juce::Rectangle<float> (side, side).withCentre (point.getCentre());

    g.setColour (c);
    g.drawRoundedRectangle (square, 3.0f * t, t);

    if (isHover || isDragged)
    {
        g.setColour (c.withAlpha ((juce::uint8) 0xb2));
        g.fillRoundedRectangle (square, 3.0f * t);
    }
}

void complex_ui_laf::drawTableRuler (juce::Graphics& g, taiv::TableEditor& te, juce::Rectangle<float>, float, double rulerPosition)
{
    // The position is a fraction of the editor's full width. The faint band reaches 10 units to
    // either side of the line.
    const auto x = (float) te.getWidth() * (float) rulerPosition;
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x05));
    g.fillRect (juce::Rectangle<float> (x - 10.0f, 0.0f, 20.0f, (float) te.getHeight()));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xb2));
    verticalLine (g, te, x, 0.0f, (float) te.getHeight());
}

void complex_ui_laf::drawTableValueLabel (juce::Graphics& g, taiv::TableEditor& te, juce::Font f, const juce::String& text,
                                          juce::Rectangle<int> box)
{
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x66));
    g.fillRoundedRectangle (box.toFloat(), (float) (box.getHeight() / 2));
    g.setFont (f);
    g.setColour (getNodeColour (&te));
    g.drawText (text, box, juce::Justification::centred, true);
}

void complex_ui_laf::drawSliderPackBackground (juce::Graphics& g, taiv::SliderPack& s)
{
    drawPanel (g, s.getLocalBounds().toFloat());

    // Returns with just the panel drawn. Without sliders the division below would have no valid
    // result.
    if (s.getWidth() < 2 || s.getNumSliders() <= 0)
        return;

    const float w = (float) s.getWidth() / (float) s.getNumSliders();
    g.setColour (juce::Colour (outlineColour));

    // One divider per slider, one unit before its left edge: a width of 100 with 4 sliders gives
    // -1, 24, 49 and 74. The limit keeps a further line from appearing at 99, next to the panel's
    // outline.
    for (float x = -1.0f; x < (float) s.getWidth() - 2.0f; x += w)
        verticalLine (g, s, x, 0.0f, (float) s.getHeight());
}

void complex_ui_laf::drawSliderPackFlashOverlay (juce::Graphics& g, taiv::SliderPack& s, int, juce::Rectangle<int> sliderBounds,
                                                 float intensity)
{
    // Even a full flash covers the column with only a tenth of white; an intensity of 0.5 gives an
    // alpha of 13.
    g.setColour (juce::Colours::white.withAlpha (alphaFromFraction (intensity * 0.1f)));
    g.fillRect (juce::Rectangle<int> (sliderBounds.getX(), 0, sliderBounds.getWidth(), juce::jmax (s.getHeight(), 0)));
}

void complex_ui_laf::drawGraphBackground (juce::Graphics& g, taiv::FilterGraph& graph)
{
    drawPanel (g, graph.getLocalBounds().toFloat());
}

void complex_ui_laf::drawResponsePath (juce::Graphics& g, taiv::FilterGraph& graph, const juce::Path& p)
{
    // Must come before the drawing, so that neither fill nor stroke runs over the panel's outline.
    clipInnerBand (g, graph);
    const auto c = getNodeColour (&graph);
    g.setColour (rgbWithAlpha (c, 0x1a));
    g.fillPath (p);
    g.setColour (rgbWithAlpha (c, 0xff));
    g.strokePath (p, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void complex_ui_laf::drawGraphGrid (juce::Graphics& g, taiv::FilterGraph& graph, const juce::Path& grid)
{
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
    // Cancels the zoom only: at a scale of 2 the stroke is half a unit. Unlike getOnePixel it
    // leaves out the display's scale, so the line may cover several device pixels.
    g.strokePath (grid, juce::PathStrokeType (1.0f / getTransformScale (&graph), juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void complex_ui_laf::drawRingBufferBackground (juce::Graphics& g, taiv::RingBufferComponentBase&, juce::Rectangle<float> area)
{
    drawPanel (g, area);
}

void complex_ui_laf::drawRingBufferPath (juce::Graphics& g, taiv::RingBufferComponentBase& ac, const juce::Path& p)
{
    // If the object is not a component, the clipping is skipped and the lookup of null yields the
    // default colour.
    auto* c = dynamic_cast<juce::Component*> (&ac);

    if (c != nullptr)
        clipInnerBand (g, *c);

    const auto colour = getNodeColour (c);
    g.setColour (rgbWithAlpha (colour, 0x1a));
    g.fillPath (p);
    g.setColour (colour);
    g.strokePath (p, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void complex_ui_laf::drawGoniometerDots (juce::Graphics& g, taiv::RingBufferComponentBase& ac, const juce::RectangleList<float>& dots,
                                         int index)
{
    // The index picks how faded a set of dots is: index 2 gives an alpha of 64, index 5 gives 8.
    // An index outside the table is drawn at full strength. The range check below has to match the
    // table's length.
    static const float fractions[] = { 1.0f, 0.5f, 0.25f, 0.125f, 0.075f, 0.03f };
    const float f = juce::isPositiveAndBelow (index, 6) ? fractions[index] : 1.0f;
    const auto alpha = index == 0 ? (juce::uint8) 0xff : (juce::uint8) std::nearbyint (255.0f * f);

    g.setColour (rgbWithAlpha (getNodeColour (dynamic_cast<juce::Component*> (&ac)), alpha));
    g.fillRectList (dots);
}

void complex_ui_laf::drawRingBufferGrid (juce::Graphics& g, taiv::RingBufferComponentBase& ac, const juce::Path& grid)
{
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
    g.strokePath (grid, juce::PathStrokeType (1.0f / getTransformScale (dynamic_cast<juce::Component*> (&ac)),
                                              juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void complex_ui_laf::drawAhdsrBackground (juce::Graphics& g, taiv::AhdsrGraph& graph)
{
    drawRingBufferBackground (g, graph, juce::Rectangle<int> (0, 0, graph.getWidth(), graph.getHeight()).toFloat());
}

void complex_ui_laf::drawAhdsrPath (juce::Graphics& g, taiv::AhdsrGraph& graph, const juce::Path& s, bool isActive)
{
    // The inactive curve is drawn whole, with clipping, fill and outline. An active one gets only
    // a faint fill of about 5 percent, without an outline or clipping.
    if (! isActive)
    {
        drawRingBufferPath (g, graph, s);
        return;
    }

    g.setColour (rgbWithAlpha (getNodeColour (&graph), 0x0d));
    g.fillPath (s);
}

void complex_ui_laf::drawAhdsrBall (juce::Graphics& g, taiv::AhdsrGraph& graph, juce::Point<float> p)
{
    g.setColour (rgbWithAlpha (getNodeColour (&graph), 0xff));
    // The point is the centre of the ball, whose radius is 3.
    g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (p));
}

} // namespace scriptnode::data::ui::pimpl
