/*
 * Draws a toggle as one of two icon paths, in colours derived from its toggle state. The
 * constructor, setToggleStateAndUpdateIcon and buttonClicked each bring the icon and colours in
 * line with that state through showIconForState and refreshButtonColours. Neither of these two
 * changes the state, so they must run after it has been set.
 */
#include "widgets/TaivShapeButton.h"

#include <cmath>

namespace taiv
{

namespace
{
// An opaque colour at 0.5 gives 127.5, hence 128, while alpha 253 gives 126.5, hence 126.
juce::uint8 scaledShapeAlpha (juce::Colour c, double factor)
{
    // Halves round to even, the way the colours were first tuned.
    return (juce::uint8) juce::jmin (255.0, std::nearbyint ((double) c.getAlpha() * factor));
}
} // namespace

TaivShapeButton::TaivShapeButton (const juce::String& name, juce::Button::Listener* listener, const PathFactory& factory,
                                  const juce::String& offName)
    : juce::ShapeButton (name, juce::Colours::white.withAlpha ((juce::uint8) 0x80),
                         juce::Colours::white.withAlpha ((juce::uint8) 0xcc), juce::Colours::white)
{
    onPath = factory.createPath (name);
    // Without an off name both states share one path, leaving only the colours to differ.
    offPath = offName.isNotEmpty() ? factory.createPath (offName) : onPath;

    if (listener != nullptr)
        addListener (listener);

    showIconForState();
    refreshButtonColours();
}

TaivShapeButton::~TaivShapeButton() = default;

void TaivShapeButton::setToggleStateAndUpdateIcon (bool on, bool force)
{
    if (! force && getToggleState() == on)
        return;

    // No notification goes out, so no listener's buttonClicked runs for this change and the look
    // is refreshed here.
    setToggleState (on, juce::dontSendNotification);
    refreshButtonColours();
    showIconForState();
}

void TaivShapeButton::refreshButtonColours()
{
    if (getToggleState())
        applyColours (onColour.withAlpha ((juce::uint8) 0xcc), onColour, onColour);
    else
        applyColours (offColour.withAlpha (scaledShapeAlpha (offColour, 0.5)), offColour.withAlpha (scaledShapeAlpha (offColour, 0.8)), offColour);

    repaint();
}

void TaivShapeButton::applyColours (juce::Colour n, juce::Colour o, juce::Colour d)
{
    normal = n;
    over = o;
    down = d;
    setColours (n, o, d);
}

void TaivShapeButton::clicked (const juce::ModifierKeys& modifiers)
{
    lastModifiers = modifiers;
    juce::ShapeButton::clicked();
}

void TaivShapeButton::buttonClicked (juce::Button*)
{
    showIconForState();
    refreshButtonColours();
}

void TaivShapeButton::showIconForState()
{
    shownPath = getToggleState() ? onPath : offPath;
    setShape (shownPath, false, true, true);
}

} // namespace taiv
