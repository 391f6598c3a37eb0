/*
 * Paints a numbered badge by passing the component's bounds, rounded offset and size to whichever
 * look-and-feel is active, with a shared default that draws shadow, outline and bold text.
 */
#include "widgets/NumberTag.h"

#include "core/ids/Typefaces.h"

namespace taiv
{

void NumberTag::LookAndFeelMethods::drawNumberTag (juce::Graphics& g, juce::Colour colour, juce::Rectangle<int> area,
                                                   int margin, int size, int number)
{
    if (number <= 0)
        return;

    // Clamped at 0 so that an area narrower than both margins gives an empty badge, not a negative
    // size.
    const auto availableWidth = juce::jmax (0, area.getWidth() - 2 * margin);
    const auto availableHeight = juce::jmax (0, area.getHeight() - 2 * margin);
    const auto w = juce::jmin (size, availableWidth);
    const auto h = juce::jmin (size, availableHeight);

    // Right-aligned: width 40, margin 3 and size 20 give x = 3 + 34 - 20 = 17, so the badge ends
    // at 37.
    const juce::Rectangle<float> badge ((float) (area.getX() + margin + availableWidth - w),
                                        (float) (area.getY() + margin), (float) w, (float) h);

    juce::DropShadow (colour.withAlpha ((juce::uint8) 0x4c), 2 * margin, {}).drawForRectangle (g, badge.toNearestInt());

    const auto white = juce::Colours::white.withAlpha ((juce::uint8) 0xb2);
    g.setColour (white);
    g.drawRoundedRectangle (badge.getX() + 1.0f, badge.getY() + 1.0f, juce::jmax (0.0f, badge.getWidth() - 2.0f),
                            juce::jmax (0.0f, badge.getHeight() - 2.0f), 4.0f, 1.0f);

    g.setFont (Typefaces::getBoldFont (14.0f));
    g.drawText (juce::String (number), badge, juce::Justification::centred, false);
}

NumberTag::NumberTag (float offset_, float size_, juce::Colour colour_)
    : offset (offset_), size (size_), colour (colour_)
{
    setInterceptsMouseClicks (false, false);
    setLookAndFeel (&defaultLookAndFeel.get());
}

NumberTag::~NumberTag()
{
    // Members are destroyed before the Component base, so the look is detached while it still
    // exists.
    setLookAndFeel (nullptr);
}

void NumberTag::paint (juce::Graphics& g)
{
    if (number == 0)
        return;

    // A look-and-feel without these methods draws no badge.
    if (auto* methods = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel()))
        methods->drawNumberTag (g, colour, getLocalBounds(), juce::roundToInt (offset), juce::roundToInt (size), number);
}

} // namespace taiv
