#pragma once

#include "scripting/graphics/ScriptedDrawActions.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** The area a plain script viewport scrolls over (4000 × 4000 pixels as its
    wrapper makes it): a faint diagonal gradient with a light outline, so an
    empty scrolling area still shows where it is. Paints only; message thread. */
class DummyComponent : public juce::Component
{
public:
    DummyComponent() = default;

    void paint (juce::Graphics& g) override
    {
        const auto w = (float) getWidth(), h = (float) getHeight();

        g.setGradientFill (juce::ColourGradient (juce::Colour (0x33ffffff), 0.0f, 0.0f, juce::Colour (0x33000000), w, h, false));
        g.fillRect (g.getClipBounds());

        g.setColour (juce::Colour (0x99ffffff));
        ScriptedDrawActions::drawShownRect (g, getLocalBounds().toFloat(), 1.0f);
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DummyComponent)
};

} // namespace taiv
