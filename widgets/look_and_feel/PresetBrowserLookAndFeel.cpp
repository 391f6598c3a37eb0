/*
 * Draws the parts of a preset browser (background, columns, tags, rows, search bar, dialogs and
 * buttons) and builds its icons as vector paths. The drawing methods read the colours and the font
 * held by PresetBrowserLookAndFeelMethods and change none of them; other text sizes come from
 * copies of the font. Icons are made in units of their own, so whoever draws one must scale it to
 * its place first. DefaultPresetBrowserLookAndFeel links this to JUCE by forwarding its two button
 * callbacks to the shared methods.
 */
#include "widgets/look_and_feel/PresetBrowserLookAndFeel.h"

#include "widgets/look_and_feel/LookAndFeelColours.h"

namespace taiv
{

namespace
{
// The favourite star's corners, outer and inner points alternating.
constexpr float presetStarPoints[][2] = { { 173.65f, 0.0f },     { 214.65f, 126.17f }, { 347.31f, 126.17f },
                                          { 239.98f, 204.14f },  { 280.98f, 330.31f }, { 173.65f, 252.33f },
                                          { 66.33f, 330.31f },   { 107.32f, 204.14f }, { 0.0f, 126.17f },
                                          { 132.66f, 126.17f } };

// Scales the corner table to the box. The reversed flag changes only the direction in which the
// outline runs, not its shape, which lets one star cut a hole in another.
juce::Path createPresetStar (juce::Rectangle<float> box, bool reversed)
{
    constexpr auto numPoints = (int) std::size (presetStarPoints);
    const auto sx = box.getWidth() / 347.31f;
    const auto sy = box.getHeight() / 330.31f;

    juce::Path p;

    for (int i = 0; i < numPoints; ++i)
    {
        // Reversed, the indices run 0, 9, 8 … 1, so both directions start at the same corner. The
        // modulo turns the first index, 10, into 0; without it the read would go past the table.
        const auto& pt = presetStarPoints[reversed ? (numPoints - i) % numPoints : i];
        const auto x = box.getX() + pt[0] * sx;
        const auto y = box.getY() + pt[1] * sy;

        if (i == 0)
            p.startNewSubPath (x, y);
        else
            p.lineTo (x, y);
    }

    p.closeSubPath();
    return p;
}

// Builds a magnifying glass from a ring left open towards the handle, the handle's two far corners
// and a lens cut out of the middle, first with the handle at the upper right.
juce::Path createPresetSearchIcon()
{
    const juce::Point<float> centre (704.0f, 704.0f);
    const juce::Point<float> handleEnd (1664.0f, -128.0f);
    constexpr float outer = 704.0f, inner = 448.0f, halfAngle = 0.3f, halfWidth = 150.0f;

    const auto towards = handleEnd - centre;
    // JUCE measures arc angles clockwise from the top with y pointing down, hence x first and y
    // negated. The direction (960, −832) gives about 0.86 radians, or 49 degrees.
    const auto handleAngle = std::atan2 (towards.x, -towards.y); // clockwise from the top
    const auto along = towards / towards.getDistanceFromOrigin();
    const juce::Point<float> across (-along.y, along.x);

    juce::Path p;
    // Under this rule opposite directions cancel: inside the lens the outer outline counts +1 and
    // the inner −1, which makes 0 and stays unfilled.
    p.setUsingNonZeroWinding (true);

    // The ring's outer edge runs clockwise round and on into the handle.
    p.addCentredArc (centre.x, centre.y, outer, outer, 0.0f, handleAngle + halfAngle,
                     handleAngle + juce::MathConstants<float>::twoPi - halfAngle, true);

    const auto arcEnd = p.getCurrentPosition();
    auto cornerA = handleEnd + across * halfWidth;
    auto cornerB = handleEnd - across * halfWidth;

    // The outline must go on to the corner nearer the arc's end, or the handle's sides would
    // cross. The ring's gap is about 416 wide (2 × 704 × sin 0.3) and the far end 300, so the
    // handle narrows slightly.
    if (arcEnd.getDistanceFrom (cornerB) < arcEnd.getDistanceFrom (cornerA))
        std::swap (cornerA, cornerB);

    p.lineTo (cornerA);
    p.lineTo (cornerB);
    p.closeSubPath();

    // The lens, wound the other way so that it stays empty.
    p.addCentredArc (centre.x, centre.y, inner, inner, 0.0f, juce::MathConstants<float>::twoPi, 0.0f, true);
    p.closeSubPath();

    // Half a turn about the origin puts the handle at the lower left and the ring's centre at
    // (−704, −704). The path lies mostly at negative coordinates until it is scaled into place.
    p.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi));
    return p;
}

juce::Path createPresetCrossIcon()
{
    juce::Path lines;
    lines.startNewSubPath (3.0f, 3.0f);
    lines.lineTo (22.7f, 22.7f);
    lines.startNewSubPath (22.7f, 3.0f);
    lines.lineTo (3.0f, 22.7f);

    juce::Path cross;
    // Two bare lines have no area to fill, so their stroke is turned into an outline. The rounded
    // ends add 3 units on each side, and the cross covers 0 to 25.7 in both directions.
    juce::PathStrokeType (6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (cross, lines);
    return cross;
}
} // namespace

PresetBrowserLookAndFeelMethods::PresetBrowserLookAndFeelMethods() = default;
PresetBrowserLookAndFeelMethods::~PresetBrowserLookAndFeelMethods() = default;

juce::Path PresetBrowserLookAndFeelMethods::createPresetBrowserIcons (const juce::String& id)
{
    if (id == "searchIcon")
        return createPresetSearchIcon();

    if (id == "favorite_on")
        return createPresetStar ({ 0.0f, 0.0f, 347.31f, 330.31f }, false);

    if (id == "favorite_off")
    {
        // An outlined star: the smaller one runs the other way and so cancels the fill inside it.
        // Centring 13.61 in 24.82 leaves about 5.6 units on the left and right.
        const juce::Rectangle<float> outerBox (0.0f, 0.0f, 24.82f, 23.62f);
        auto p = createPresetStar (outerBox, false);
        p.addPath (createPresetStar (outerBox.withSizeKeepingCentre (13.61f, 12.95f), true));
        return p;
    }

    // An unknown id gives an empty path, which draws nothing.
    return {};
}

juce::String PresetBrowserLookAndFeelMethods::getTagDisplayName (const juce::String& name)
{
    // Changes only the text on screen. The comparison is exact, and other names pass through as
    // they are.
    return name == "Agressive" ? juce::String ("Aggressive") : name;
}

juce::uint8 PresetBrowserLookAndFeelMethods::getTagFillAlpha (bool value, bool blinking) noexcept
{
    // The two parts add up: a tag that is on has 0.4, or alpha 102, and one that is on and
    // blinking has 0.6, or 153.
    return LookAndFeelColours::alphaByte ((value ? 0.4f : 0.1f) + (blinking ? 0.2f : 0.0f));
}

void PresetBrowserLookAndFeelMethods::drawPresetBrowserBackground (juce::Graphics& g, juce::Component& browser)
{
    // A fully transparent colour means no background at all, so whatever lies behind the browser
    // stays visible.
    if (backgroundColour.getAlpha() == 0)
        return;

    g.setGradientFill (juce::ColourGradient (backgroundColour.withMultipliedBrightness (1.2f), 0.0f, 0.0f,
                                             backgroundColour, 0.0f, (float) browser.getHeight(), false));
    g.fillAll();
}

void PresetBrowserLookAndFeelMethods::drawPresetBrowserColumnBackground (juce::Graphics& g, juce::Rectangle<int> listArea,
                                                                         const juce::String& emptyText)
{
    // The cast picks the overload that takes 0 to 255 rather than the one that takes a fraction; a
    // plain int would be ambiguous between them. 0x1a is about 10 %.
    g.setColour (highlightColour.withAlpha ((juce::uint8) 0x1a));
    g.drawRoundedRectangle (listArea.toFloat(), 2.0f, 2.0f);

    // With an empty text only the frame is drawn.
    if (emptyText.isNotEmpty())
    {
        g.setFont (font);
        g.setColour (textColour.withAlpha ((juce::uint8) 0x4c));
        g.drawText (emptyText, 0, 0, listArea.getWidth(), listArea.getHeight(), juce::Justification::centred, true);
    }
}

void PresetBrowserLookAndFeelMethods::drawPresetBrowserTag (juce::Graphics& g, bool blinking, bool value, bool selected,
                                                            const juce::String& name, juce::Rectangle<int> position)
{
    // The inset leaves room for the selected tag's outline: 2 pixels wide and centred on the box's
    // edge, it reaches 1 pixel outwards, just to the edge of position.
    const auto box = position.toFloat().reduced (1.0f);

    g.setColour (highlightColour.withAlpha (getTagFillAlpha (value, blinking)));
    g.fillRoundedRectangle (box, 2.0f);
    g.drawRoundedRectangle (box, 2.0f, 1.0f);

    g.setFont (font.withHeight (14.0f));

    const auto tagTextColour = juce::Colours::white.withAlpha ((juce::uint8) (selected ? 0xe6 : 0x99));
    g.setColour (tagTextColour);
    g.drawText (getTagDisplayName (name), box, juce::Justification::centred, true);

    // Drawn in the text colour that is still set, over the thin outline from before.
    if (selected)
        g.drawRoundedRectangle (box, 2.0f, 2.0f);
}

void PresetBrowserLookAndFeelMethods::drawPresetBrowserDialog (juce::Graphics& g, juce::Rectangle<int> dialogArea,
                                                               juce::Rectangle<int> labelArea, const juce::String& title,
                                                               const juce::String& text)
{
    g.fillAll (modalBackgroundColour);

    g.setColour (juce::Colour (0xfa212121));
    // The panel reaches 40 pixels beyond the dialog area on every side: 400 × 200 becomes 480 ×
    // 280. Contents placed by dialogArea therefore keep that margin.
    g.fillRoundedRectangle (dialogArea.expanded (40).toFloat(), 2.0f);

    // An empty label area means a dialog without a field, and its backing is left out.
    if (labelArea.getWidth() > 0 && labelArea.getHeight() > 0)
    {
        g.setColour (juce::Colour (0x228e8e8e));
        g.fillRect (labelArea);
    }

    g.setColour (juce::Colour (0xccffffff));
    g.setFont (font.withHeight (18.0f));
    // The title hangs from the label area's top even when that area is empty, so its y must still
    // be set: a label at 200 puts the title between 120 and 150.
    g.drawText (title, juce::Rectangle<float> ((float) dialogArea.getX(), (float) (labelArea.getY() - 80),
                                               (float) dialogArea.getWidth(), 30.0f),
                juce::Justification::centredTop, true);

    g.setFont (font);
    g.drawText (text, dialogArea.toFloat(), juce::Justification::centredTop, true);
}

void PresetBrowserLookAndFeelMethods::drawPresetBrowserListItem (juce::Graphics& g, int columnIndex, int,
                                                                 const juce::String& itemName, bool selected,
                                                                 juce::Rectangle<int> position, bool editMode, bool hover)
{
    const auto h = position.getHeight();
    auto w = position.getWidth();

    if (selected)
    {
        // Hovering shows only on a selected row, where it lifts both ends of the gradient by 0.1:
        // from 0.3 and 0.2 to 0.4 and 0.3.
        const auto bonus = hover ? 0.1f : 0.0f;
        g.setGradientFill (juce::ColourGradient (highlightColour.withAlpha (0.3f + bonus), 0.0f, 0.0f,
                                                 highlightColour.withAlpha (0.2f + bonus), 0.0f, (float) h, false));
        // Filled before edit mode cuts the cross's square off position, so the highlight also lies
        // behind the cross.
        g.fillRect (position);
    }

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xe6));

    if (editMode)
    {
        // A square as high as the row, or as wide as a very narrow one. In a row of 200 × 28 it
        // takes 28 pixels, the cross gets 22 × 22 inside it, and w falls to 172 so that the text
        // below is cut 28 pixels earlier.
        const auto side = juce::jmin (h, w);
        const auto crossArea = position.removeFromRight (side).reduced (3).toFloat();
        w -= side;

        auto cross = createPresetCrossIcon();
        cross.applyTransform (cross.getTransformToScaleToFit (crossArea, true));
        g.fillPath (cross);
    }

    g.setColour (textColour);
    g.setFont (font.withHeight (16.0f));

    const auto x0 = columnIndex == 2 ? 36.0f : 10.0f;
    // A row narrower than its margins has no room for text.
    if (w - 20 > 0)
        g.drawText (itemName, juce::Rectangle<float> (x0, 0.0f, (float) (w - 20), (float) h), juce::Justification::centredLeft, true);
}

void PresetBrowserLookAndFeelMethods::drawPresetBrowserSearchBar (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour (highlightColour);
    g.drawRoundedRectangle (area.toFloat().reduced (1.0f), 2.0f, 1.0f);

    auto icon = createPresetBrowserIcons ("searchIcon");
    const auto bounds = icon.getBounds();

    // The icon is well over a thousand units wide, so it is fitted into a fixed square of 18 at
    // (6, 5) whatever the bar's size. A path without extent has nothing to scale from and is left
    // as it is.
    if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
        icon.applyTransform (icon.getTransformToScaleToFit (6.0f, 5.0f, 18.0f, 18.0f, true, juce::Justification::centred));

    g.fillPath (icon);
}

void PresetBrowserLookAndFeelMethods::drawPresetBrowserButtonBackground (juce::Graphics& g, juce::Button& button)
{
    // An untoggled button gets no background; hovering is shown by drawPresetBrowserButtonText
    // instead.
    if (! button.getToggleState())
        return;

    g.setColour (highlightColour.withAlpha ((juce::uint8) 0x1a));
    // The margins are 3 at the sides and 1 above and below, so 100 × 28 fills 94 × 26. The limit
    // at 0 stops a button narrower than 6 from asking for a negative width.
    g.fillRoundedRectangle (3.0f, 1.0f, (float) juce::jmax (0, button.getWidth() - 6),
                            (float) juce::jmax (0, button.getHeight() - 2), 2.0f);
}

void PresetBrowserLookAndFeelMethods::drawPresetBrowserButtonText (juce::Graphics& g, juce::TextButton& button,
                                                                   bool isHighlighted, bool isDown)
{
    // Full strength for a hovered or toggled button, about 70 % otherwise.
    const auto alpha = (juce::uint8) (isHighlighted || button.getToggleState() ? 0xff : 0xb2);

    g.setColour (highlightColour.withAlpha (alpha));
    g.setFont (font);
    g.drawText (button.getButtonText(),
                juce::Rectangle<float> (0.0f, isDown ? 1.0f : 0.0f, (float) button.getWidth(), (float) button.getHeight()),
                juce::Justification::centred, true);

    // JUCE draws the text after the background, so this layer lies over the text. It covers the
    // same rectangle as the toggled background, and a button both toggled and hovered gets two
    // layers of 10 %, about 19 % together.
    if (isHighlighted)
    {
        g.setColour (highlightColour.withAlpha ((juce::uint8) 0x1a));
        g.fillRoundedRectangle (3.0f, 1.0f, (float) juce::jmax (0, button.getWidth() - 6),
                                (float) juce::jmax (0, button.getHeight() - 2), 2.0f);
    }
}

//==============================================================================
DefaultPresetBrowserLookAndFeel::DefaultPresetBrowserLookAndFeel() = default;
DefaultPresetBrowserLookAndFeel::~DefaultPresetBrowserLookAndFeel() = default;

// The colour and the two state flags passed in are ignored: only the button's toggle state decides
// what is drawn.
void DefaultPresetBrowserLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                            bool, bool)
{
    drawPresetBrowserButtonBackground (g, button);
}

void DefaultPresetBrowserLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                                      bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    drawPresetBrowserButtonText (g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
}

} // namespace taiv
