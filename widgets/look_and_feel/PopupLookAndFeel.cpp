/*
 * Paints popup menus, menu bars, combo boxes, tooltips and property rows in dark greys. Menu code
 * takes most of its colours from this object's own colour table, filled by the constructor, while
 * the combo box code asks the box itself through LookAndFeelColours. JUCE measures a menu item
 * with getIdealPopupMenuItemSize before drawPopupMenuItem paints it, so both must limit the font
 * by the same 1.3 ratio. Likewise the combo box label and its placeholder text share
 * getComboBoxTextArea. The font held here is the base of both the menu font and the combo box
 * font.
 */
#include "widgets/look_and_feel/PopupLookAndFeel.h"

#include "core/ids/Typefaces.h"
#include "widgets/look_and_feel/LookAndFeelColours.h"

namespace taiv
{

PopupLookAndFeel::PopupLookAndFeel()
    : comboBoxFont (Typefaces::getBoldFont (14.0f))
{
    // The highlighted pair is the normal pair swapped: light grey on dark becomes dark on light.
    // drawPopupMenuItem reads these through findColour on each call, so a derived class can change
    // them later with setColour.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff333333));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xffaaaaaa));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xffaaaaaa));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xff333333));
    setColour (juce::PopupMenu::headerTextColourId, juce::Colour (0xffaaaaaa));
}

PopupLookAndFeel::~PopupLookAndFeel() = default;

void PopupLookAndFeel::drawWidgetBackground (juce::Graphics& g, int x, int y, int width, int height,
                                             juce::Component* component, bool highlighted)
{
    // The fixed colours serve a null component only. A component that has no such colour, on
    // itself or in its look-and-feel, gets the opaque black that find returns.
    auto top = component != nullptr ? LookAndFeelColours::find (*component, ComponentColourIds::itemColour1Id)
                                     : juce::Colour (0x66333333);
    auto bottom = component != nullptr ? LookAndFeelColours::find (*component, ComponentColourIds::itemColour2Id)
                                        : juce::Colour (0xfb111111);

    top = top.withMultipliedBrightness (highlighted ? 1.6f : 1.1f);

    if (highlighted)
        bottom = bottom.withMultipliedBrightness (1.9f);

    // Both ends share x = 64, so the blend is purely vertical. It ends 32 pixels below the height,
    // so the bottom colour is never fully reached in a box drawn at y = 0: at height 28 the lower
    // edge is (28 − 8) / (60 − 8), about 38 % of the way.
    g.setGradientFill (juce::ColourGradient (top, 64.0f, 8.0f, bottom, 64.0f, (float) height + 32.0f, false));
    // drawComboBox passes its height minus 2, which is zero or less for a tiny box; such sizes
    // draw nothing.
    if (width > 0 && height > 0)
        g.fillRect (x, y, width, height);

    g.setColour (component != nullptr ? LookAndFeelColours::find (*component, ComponentColourIds::itemColour3Id)
                                      : juce::Colour (0x4cffffff));

    if (width > 0 && height > 0)
        g.drawRect (x, y, width, height, 1);
}

void PopupLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto c = findColour (juce::PopupMenu::backgroundColourId);

    // From 10 % brighter at the top to 10 % darker at the bottom: a grey of 51 runs from about 56
    // to about 46.
    g.setGradientFill (juce::ColourGradient (c.withMultipliedBrightness (1.1f), 0.0f, 0.0f,
                                             c.withMultipliedBrightness (0.9f), 0.0f, (float) height, false));
    g.fillRect (0, 0, width, height);

    g.setColour (juce::Colour (0xff555555));
    g.drawRect (0, 0, width, height, 1);
}

void PopupLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                          bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                          const juce::String& text, const juce::String& shortcutKeyText,
                                          const juce::Drawable* icon, const juce::Colour* textColourToUse)
{
    // A separator is a single row of pixels near the middle of its area (y + 4 for a height of 10)
    // and needs none of the text, icon or font work below.
    if (isSeparator)
    {
        g.setColour (juce::Colour (0x55999999));
        g.fillRect (area.getX(), area.getY() + area.getHeight() / 2 - 1, area.getWidth(), 1);
        return;
    }

    auto textColour = textColourToUse != nullptr ? *textColourToUse : findColour (juce::PopupMenu::textColourId);
    auto r = area.reduced (1);

    if (isHighlighted)
    {
        const auto c = findColour (juce::PopupMenu::highlightedBackgroundColourId);
        g.setGradientFill (juce::ColourGradient (c.withMultipliedBrightness (1.4f), 0.0f, 0.0f,
                                                 c.withMultipliedBrightness (1.1f), 0.0f, (float) r.getHeight(), false));
        g.fillRect (r);
        // This also replaces a colour given in textColourToUse, so a custom colour shows only
        // while the row is not highlighted.
        textColour = findColour (juce::PopupMenu::highlightedTextColourId);
    }

    g.setColour (textColour);

    // Must follow setColour, which would reset the opacity. It then holds for the tick, a path
    // icon, the arrow and both texts, since nothing later sets another colour.
    if (! isActive)
        g.setOpacity (0.3f);

    auto font = getPopupMenuFont();
    // The same limit as in getIdealPopupMenuItemSize. A row 18 high allows 18 / 1.3, about 13.8,
    // so the 16-pixel font shrinks; from 21 upwards it keeps its size.
    const auto maxFontHeight = (float) area.getHeight() / 1.3f;

    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);

    g.setFont (font);

    const auto iconColumn = juce::jmin (r.getHeight() * 5 / 4, r.getWidth());
    const auto iconArea = r.withWidth (iconColumn).reduced (3).toFloat();

    if (icon != nullptr)
    {
        // A plain path is filled with the current text colour, so it follows highlighting and
        // dimming; other drawables keep their own colours. The path is copied before scaling
        // because the icon belongs to the menu item.
        if (auto* drawablePath = dynamic_cast<const juce::DrawablePath*> (icon))
        {
            auto p = drawablePath->getPath();
            p.applyTransform (p.getTransformToScaleToFit (iconArea, true));
            g.fillPath (p);
        }
        else
        {
            icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        }
    }
    else if (isTicked)
    {
        // Reached only without an icon: a ticked item that has one shows just the icon. The height
        // passed here does not matter, as the shape is scaled to the icon area.
        const auto tick = getTickShape (1.0f);
        g.fillPath (tick, tick.getTransformToScaleToFit (iconArea, true));
    }

    if (hasSubMenu)
    {
        // The arrow is sized from the menu font before the row's limit. Taking its column out of r
        // also keeps the texts below from running under it.
        const auto a = 0.6f * getPopupMenuFont().getAscent();
        const auto arrowColumn = r.removeFromRight (juce::jmin ((int) a, r.getWidth()));
        const auto x = (float) arrowColumn.getX();
        const auto cy = (float) r.getY() + (float) r.getHeight() / 2.0f;

        juce::Path arrow;
        arrow.addTriangle (x, cy - a / 2.0f, x, cy + a / 2.0f, x + 0.6f * a, cy);
        g.fillPath (arrow);
    }

    r.removeFromRight (juce::jmin (3, r.getWidth()));
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        // Starts from the already limited font, so it stays at three quarters of the item text: 16
        // gives 12.
        auto shortcutFont = font;
        shortcutFont.setHeight (font.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale (0.95f);
        g.setFont (shortcutFont);
        g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}

void PopupLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                   const juce::String& sectionName)
{
    g.setFont (getPopupMenuFont());
    g.setColour (juce::Colours::white);
    // The text sits on the bottom of the upper 80 %: in a header 30 high it ends at 24, leaving 6
    // pixels free before the first item.
    const juce::Rectangle<int> textArea (area.getX() + 12, area.getY(), area.getWidth() - 16, (int) ((float) area.getHeight() * 0.8f));

    if (! textArea.isEmpty())
        g.drawFittedText (sectionName, textArea, juce::Justification::bottomLeft, 1);
}

juce::Font PopupLookAndFeel::getPopupMenuFont()
{
    // A copy, so the combo box keeps its own height of 14 while menus use 16.
    auto f = comboBoxFont;

    // Only the engine's own family grows; a derived class's other family keeps its height.
    if (f.getTypefaceName() == Typefaces::getBoldFont (16.0f).getTypefaceName())
        f.setHeight (16.0f);

    return f;
}

void PopupLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                                  int& idealWidth, int& idealHeight)
{
    // Half a normal row when a standard height is given (28 gives 14), else 10. The text is not
    // measured.
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight / 2 : 10;
        return;
    }

    auto font = getPopupMenuFont();

    if (standardMenuItemHeight > 0)
    {
        const auto maxFontHeight = (float) standardMenuItemHeight / 1.3f;

        // Limiting before measuring keeps the width in step with what drawPopupMenuItem will draw
        // in a row of this height.
        if (font.getHeight() > maxFontHeight)
            font.setHeight (maxFontHeight);

        idealHeight = standardMenuItemHeight;
    }
    else
    {
        // Without a standard height the font decides: 16 × 1.3 = 20.8, rounded to 21.
        idealHeight = juce::roundToInt (font.getHeight() * 1.3f);
    }

    idealHeight = juce::jmax (idealHeight, 18);
    // The width is rounded up so that a fraction of a pixel does not squeeze the text, then two
    // row heights are added: 42 pixels for a row of 21.
    idealWidth = (int) std::ceil (font.getStringWidthFloat (text)) + idealHeight * 2;
}

void PopupLookAndFeel::drawMenuBarBackground (juce::Graphics& g, int width, int height, bool, juce::MenuBarComponent&)
{
    const juce::Colour edge (0xff282828);
    g.setColour (edge);

    // The three fills share out the rows without overlap: at height 20 they take row 0, row 19 and
    // rows 1 to 18. A height of 1 gets the top row only, a height of 2 both edges and no gradient,
    // and 0 nothing.
    const auto topRows = juce::jmin (1, height);
    g.fillRect (0, 0, width, topRows);

    if (height - topRows > 0)
        g.fillRect (0, height - 1, width, 1);

    if (height - 2 > 0)
    {
        g.setGradientFill (juce::ColourGradient (edge, 0.0f, 0.0f, juce::Colour (0xff232323), 0.0f, (float) height, false));
        g.fillRect (0, 1, width, height - 2);
    }

    g.setColour (juce::Colour (0xff959595));
    // The line is centred on the bottom edge, so only its upper half falls inside the bar and
    // lightens the last row.
    g.drawLine (0.0f, (float) height, (float) width, (float) height, 1.0f);
}

void PopupLookAndFeel::drawMenuBarItem (juce::Graphics& g, int width, int height, int, const juce::String& itemText,
                                        bool isMouseOverItem, bool isMenuOpen, bool, juce::MenuBarComponent& menuBar)
{
    // Tested first, so a disabled bar shows no highlight under the mouse. Each branch leaves its
    // text colour set for the drawing at the end.
    if (! menuBar.isEnabled())
    {
        g.setColour (LookAndFeelColours::find (menuBar, juce::PopupMenu::textColourId));
    }
    else if (isMenuOpen || isMouseOverItem)
    {
        const auto c = findColour (juce::PopupMenu::highlightedBackgroundColourId);
        g.setGradientFill (juce::ColourGradient (c.withMultipliedBrightness (1.4f), 0.0f, 0.0f,
                                                 c.withMultipliedBrightness (1.1f), 0.0f, (float) height, false));
        g.fillRect (0, 0, width, height);
        g.setColour (juce::Colour (0xff444444));
    }
    else
    {
        g.setColour (juce::Colour (0xffbdbdbd));
    }

    g.setFont (getPopupMenuFont());
    g.drawFittedText (itemText, 0, 0, width, height, juce::Justification::centred, 1);
}

juce::Component* PopupLookAndFeel::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    // May be null; JUCE then opens the menu in a desktop window of its own.
    return options.getParentComponent();
}

bool PopupLookAndFeel::shouldPopupMenuScaleWithTargetComponent (const juce::PopupMenu::Options&)
{
    return true;
}

juce::Path PopupLookAndFeel::createComboBoxArrowPath()
{
    // One triangle points down and the other up, with a gap of 5 units between their bases. Only
    // the proportions, 20 wide by 25 high, matter, because drawComboBox scales the path.
    juce::Path p;
    p.setUsingNonZeroWinding (true);
    p.addTriangle (260.0f, 387.362f, 280.0f, 387.362f, 270.0f, 397.362f);
    p.addTriangle (260.0f, 382.362f, 280.0f, 382.362f, 270.0f, 372.362f);
    return p;
}

void PopupLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int,
                                     juce::ComboBox& box)
{
    const auto textColour = LookAndFeelColours::find (box, ComponentColourIds::textColourId);
    // The box's label takes its colour from JUCE's own id, so the engine's colour is copied there.
    // Doing this while painting does not repaint for ever: setColour notifies the box only when
    // the value changes.
    box.setColour (juce::ComboBox::textColourId, textColour);

    drawWidgetBackground (g, 0, 0, width, height - 2, &box, isButtonDown);

    auto arrow = createComboBoxArrowPath();
    // Fits the arrow into a 12 × 12 square that starts 20 pixels from the right edge: at (108, 8)
    // in a box of 128 × 28. With its proportions kept it becomes 9.6 × 12.
    arrow.applyTransform (arrow.getTransformToScaleToFit ((float) (width - 20), (float) ((height - 12) / 2), 12.0f, 12.0f,
                                                          true, juce::Justification::centred));
    g.setColour (textColour);
    g.fillPath (arrow);
}

juce::Font PopupLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return comboBoxFont;
}

juce::Rectangle<int> PopupLookAndFeel::getComboBoxTextArea (int width, int height) noexcept
{
    // The text starts at 5 and ends at width − 20, just where the arrow's square begins. Low boxes
    // get smaller vertical margins: a height of 19 leaves 15 rows, where margins of 5 would leave
    // 9. Very small boxes give an empty or negative size, which callers must allow for.
    return height < 20 ? juce::Rectangle<int> (5, 2, width - 25, height - 4)
                       : juce::Rectangle<int> (5, 5, width - 25, height - 10);
}

void PopupLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (getComboBoxTextArea (box.getWidth(), box.getHeight()));
    label.setFont (getComboBoxFont (box));
}

void PopupLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    g.setColour (LookAndFeelColours::scaleAlpha (LookAndFeelColours::find (box, ComponentColourIds::textColourId), 0.5f));
    g.setFont (comboBoxFont);
    if (const auto area = getComboBoxTextArea (box.getWidth(), box.getHeight()); ! area.isEmpty())
        g.drawFittedText (box.getTextWhenNothingSelected(), area, label.getJustificationType(), 1);
}

void PopupLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (juce::Colour (0xff444444));
    g.setColour (juce::Colour (0xccffffff));
    g.drawRect (0, 0, width, height, 1);
    // Asks for the font directly, so a derived class that changes comboBoxFont leaves tooltips as
    // they are.
    g.setFont (Typefaces::getBoldFont (14.0f));
    g.drawText (text, 0, 0, width, height, juce::Justification::centred, true);
}

juce::Rectangle<int> PopupLookAndFeel::getPropertyComponentContentPosition (juce::PropertyComponent& component)
{
    const auto w = component.getWidth();
    const auto h = component.getHeight();
    // The name column takes a third of the width, at most 200, and a strip as wide as the row is
    // high stays free on the right. A row of 300 × 24 gives x = 100, width 300 − 100 − 24 − 2 =
    // 174 and height 21.
    const auto t = juce::jmin (200, w / 3);
    return { t, 1, w - t - h - 2, h - 3 };
}

} // namespace taiv
