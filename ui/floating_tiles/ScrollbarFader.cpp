/*
 * Draws the bars and runs their fade with a single timer that serves two phases, told apart by the
 * fading flag. A move makes the bars opaque and starts the long wait; the first tick after it
 * switches to the short interval, and later ticks lower the opacity until the floor is reached.
 * Bars are held weakly, so they may be deleted before the fader.
 */
#include "ui/floating_tiles/ScrollbarFader.h"

namespace taiv
{

void ScrollbarFader::Laf::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                         bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                         bool isMouseOver, bool isMouseDown)
{
    auto alpha = (isMouseOver || isMouseDown) ? 0.4f : 0.3f;

    if (isMouseDown)
        alpha += 0.1f;

    g.setColour (bg);
    g.fillRect (x, y, width, height);

    auto thumb = isScrollbarVertical
                     ? juce::Rectangle<int> (x, y + juce::jmin (height, thumbStartPosition), width, thumbSize)
                     : juce::Rectangle<int> (x + juce::jmin (width, thumbStartPosition), y, thumbSize, height);

    // Four pixels are trimmed from each side: a 12 by 40 thumb is drawn as 4 by 32 with a corner
    // radius of 2. The jmax calls keep a tiny thumb from getting a negative size.
    thumb = { thumb.getX() + 4, thumb.getY() + 4, juce::jmax (0, thumb.getWidth() - 8), juce::jmax (0, thumb.getHeight() - 8) };

    const auto area = thumb.toFloat();
    g.setColour (juce::Colours::white.withAlpha (alpha));
    g.fillRoundedRectangle (area, juce::jmin (area.getWidth(), area.getHeight()) * 0.5f);
}

void ScrollbarFader::Laf::drawStretchableLayoutResizerBar (juce::Graphics& g, int w, int h, bool, bool isMouseOver,
                                                           bool isMouseDragging)
{
    // Invisible at rest, 0.3 under the mouse, and 0.6 when dragged with the mouse still over it.
    auto alpha = isMouseOver ? 0.3f : 0.0f;

    if (isMouseDragging)
        alpha += 0.3f;

    g.setColour (juce::Colour (0xff90ffb1).withAlpha (juce::jlimit (0.0f, 1.0f, alpha)));

    const juce::Rectangle<float> area (1.0f, 1.0f, (float) juce::jmax (0, w - 2), (float) juce::jmax (0, h - 2));
    g.fillRoundedRectangle (area, juce::jmin (area.getWidth(), area.getHeight()) * 0.5f);
}

//==============================================================================
ScrollbarFader::~ScrollbarFader()
{
    stopTimer();

    for (auto& s : scrollbars)
    {
        if (auto* bar = dynamic_cast<juce::ScrollBar*> (s.getComponent()))
        {
            bar->removeListener (this);
            // The look is a member of this object, so no surviving bar may keep using it.
            bar->setLookAndFeel (nullptr);
        }
    }
}

void ScrollbarFader::addScrollBarToAnimate (juce::ScrollBar& bar)
{
    bar.addListener (this);
    bar.setLookAndFeel (&laf);
    scrollbars.add (&bar);
}

void ScrollbarFader::scrollBarMoved (juce::ScrollBar* bar, double)
{
    if (bar != nullptr)
        bar->setAlpha (1.0f);

    for (auto& s : scrollbars)
        if (auto* c = s.getComponent())
            c->setAlpha (1.0f);

    // A move during a fade cancels it, and restarting the timer begins the full wait again.
    fading = false;
    startTimer (delayBeforeFade);
}

void ScrollbarFader::timerCallback()
{
    if (! fading)
    {
        fading = true;
        startTimer (fadeStepInterval);
    }

    // The fade follows the first bar still alive; with none left it stops
    // rather than ticking for ever.
    juce::Component* leader = nullptr;

    for (auto& s : scrollbars)
    {
        if ((leader = s.getComponent()) != nullptr)
            break;
    }

    if (leader == nullptr)
    {
        fading = false;
        stopTimer();
        return;
    }

    // From opaque this takes 18 ticks, a little over half a second. At the end jmax returns
    // exactly 0.1f, so the test below is sure to stop the timer.
    const auto a = juce::jmax (0.1f, leader->getAlpha() - 0.05f);

    for (auto& s : scrollbars)
        if (auto* c = s.getComponent())
            c->setAlpha (a);

    if (a <= 0.1f)
    {
        fading = false;
        stopTimer();
    }
}

} // namespace taiv
