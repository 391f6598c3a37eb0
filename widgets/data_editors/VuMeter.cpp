/*
 * Turns the last peaks handed to a meter into one or two bars. setPeak stores the values as given
 * and asks for a repaint; paint then scales or clamps them for the meter's type and passes them to
 * the drawing methods, taken from the look-and-feel if it implements them, otherwise from the
 * meter's own default.
 */
#include "widgets/data_editors/VuMeter.h"

namespace taiv
{

void VuMeter::LookAndFeelMethods::drawMonoMeter (juce::Graphics& g, VuMeter& m, int type, float level)
{
    const auto w = (float) m.getWidth();
    const auto h = (float) m.getHeight();
    const auto led = m.findColour (ledColour);

    g.setColour (m.findColour (backgroundColour));
    g.fillRect (g.getClipBounds());
    g.setColour (m.findColour (outlineColour));
    g.drawRect (m.getLocalBounds(), 1);

    if (type == MonoVertical)
    {
        // The bar grows upwards, so its top edge moves with the level: at height 100 and level
        // 0.25 it starts at y 75 and is 25 high.
        const juce::Rectangle<float> bar (2.0f, (1.0f - level) * h, w - 4.0f, level * h);
        g.setGradientFill (juce::ColourGradient (led, 0.0f, 0.0f, led.withMultipliedAlpha (0.5f), 0.0f, h, false));

        if (m.getWidth() > 15)
        {
            juce::Path p;
            p.addRectangle (bar);
            juce::DropShadow (juce::Colours::white.withAlpha ((juce::uint8) 0x33), 5, {}).drawForPath (g, p);
            // Drawing the shadow replaces the current fill, so the gradient is set again for the
            // bar.
            g.setGradientFill (juce::ColourGradient (led, 0.0f, 0.0f, led.withMultipliedAlpha (0.5f), 0.0f, h, false));
        }

        g.fillRect (bar);
        return;
    }

    const auto barWidth = (w - 4.0f) * level;
    // Reversed, the bar's right end stays 2 pixels from the edge: at width 104 and level 0.5 it is
    // 50 wide and starts at 52.
    const auto x = m.isReversed() ? w - barWidth - 2.0f : 2.0f;
    g.setGradientFill (juce::ColourGradient (led.withMultipliedAlpha (0.5f), 0.0f, 0.0f, led.withMultipliedAlpha (0.2f),
                                             0.0f, h, false));
    g.fillRect (x, 2.0f, barWidth, h - 4.0f);
}

void VuMeter::LookAndFeelMethods::drawStereoMeter (juce::Graphics& g, VuMeter& m, int type, float l, float r)
{
    const auto led = m.findColour (ledColour);

    g.setColour (m.findColour (backgroundColour));
    g.fillRect (g.getClipBounds());
    g.setColour (m.findColour (outlineColour));
    g.drawRect (m.getLocalBounds(), 1);

    auto area = m.getLocalBounds().toFloat().reduced (2.0f);
    const bool rows = type == StereoHorizontal;
    // The removeFrom calls shrink area itself, so second has to be copied after this line to get
    // the other half.
    const auto first = rows ? area.removeFromTop (area.getHeight() / 2.0f) : area.removeFromLeft (area.getWidth() / 2.0f);
    const auto second = area;

    for (auto [channel, level] : { std::pair<juce::Rectangle<float>, float> { first, l }, { second, r } })
    {
        g.setGradientFill (juce::ColourGradient (led.withAlpha ((juce::uint8) 0x33), channel.getX(), channel.getY(),
                                                 led.withAlpha ((juce::uint8) 0x0d), channel.getRight(),
                                                 channel.getBottom(), false));
        g.fillRect (channel);

        const auto length = rows ? channel.getWidth() : channel.getHeight();
        // Only the upper end is capped here. A level of zero or below puts the limit under the
        // loop's first position, so no lines appear; level 0.6 at length 100 draws them from 3 to
        // 57.
        const auto limit = juce::jmin (level * length, length);

        g.setGradientFill (juce::ColourGradient (led.withAlpha (1.0f).withMultipliedSaturation (1.4f), channel.getX(),
                                                 channel.getBottom(), led.withMultipliedSaturation (0.7f),
                                                 channel.getRight(), channel.getY(), false));

        for (float pos = 3.0f; pos < limit; pos += 3.0f)
        {
            if (rows)
                g.fillRect (channel.getX() + pos, channel.getY(), 1.0f, channel.getHeight());
            else
                g.fillRect (channel.getX(), channel.getBottom() - pos, channel.getWidth(), 1.0f);
        }
    }
}

//==============================================================================
VuMeter::VuMeter (int type) : meterType (type)
{
    setColour (backgroundColour, juce::Colour (0xff000000));
    setColour (outlineColour, juce::Colours::transparentBlack);
    setColour (ledColour, juce::Colour (0x0090bbb8));
    // Opaque means paint must cover every pixel, which relies on a background colour with full
    // alpha.
    setOpaque (true);
}

void VuMeter::setPeak (float l, float r)
{
    left = l;
    right = r;
    repaint();
}

void VuMeter::paint (juce::Graphics& g)
{
    auto* methods = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel());

    if (methods == nullptr)
        methods = &defaultMethods;

    switch (meterType)
    {
        case MonoHorizontal:
            // Only this type updates lastLevel.
            lastLevel = juce::jlimit (0.0f, 1.0f, left);
            methods->drawMonoMeter (g, *this, MonoHorizontal, lastLevel);
            break;
        case MonoVertical:
            methods->drawMonoMeter (g, *this, MonoVertical, juce::jlimit (0.0f, 1.0f, left));
            break;
        case StereoHorizontal:
        case StereoVertical:
            // Maps decibels linearly: -100 gives 0, -40 gives 0.6, and 0 or more gives 1. Values
            // under -100 stay negative.
            methods->drawStereoMeter (g, *this, meterType, juce::jmin ((left + 100.0f) / 100.0f, 1.0f),
                                      juce::jmin ((right + 100.0f) / 100.0f, 1.0f));
            break;
        default:
            break;
    }
}

} // namespace taiv
