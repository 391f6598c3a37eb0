/*
 * Paints the on-screen piano keys and the shadows at the keyboard's sides, in a shaded or a flat
 * style. useFlatStyle picks the path at the top of each draw method: the flat path returns early
 * and takes its colours from the public fields, while the shaded path uses fixed greys plus
 * overlayColour for hover. Shaded keys then ask the CustomKeyboardState for a colour per note and
 * lay it over the finished key.
 */
#include "widgets/keyboard/KeyboardBase.h"

namespace taiv
{

namespace
{
// Without a state the result is the default colour, transparent black. The callers compare against
// that same value to mean "no colour for this key", so a null state simply leaves the key as
// drawn.
juce::Colour customKeyboardColourOf (CustomKeyboardState* state, int note)
{
    return state != nullptr ? state->getColourForSingleKey (note) : juce::Colour();
}
} // namespace

void CustomKeyboardLookAndFeelBase::drawKeyboardBackground (juce::Graphics& g, juce::Component*, int width, int height)
{
    if (useFlatStyle)
        return;

    // The fade is 5 pixels wide inside a 16 pixel strip; beyond the end point the gradient stays
    // at the transparent colour. At width 400 the right strip covers 384 to 400 and fades from 400
    // to 395.
    const juce::Colour shade (0x7d000000), clear (0x00008000);

    g.setGradientFill (juce::ColourGradient (shade, 0.0f, 80.0f, clear, 5.0f, 80.0f, false));
    g.fillRect (0, 0, 16, height);

    g.setGradientFill (juce::ColourGradient (shade, (float) width, 80.0f, clear, (float) width - 5.0f, 80.0f, false));
    g.fillRect (width - 16, 0, 16, height);
}

void CustomKeyboardLookAndFeelBase::drawWhiteNote (CustomKeyboardState* state, juce::Component*, int midiNoteNumber,
                                                   juce::Graphics& g, int x, int y, int w, int h, bool isDown, bool isOver,
                                                   const juce::Colour&, const juce::Colour&)
{
    if (useFlatStyle)
    {
        const auto corner = (float) juce::roundToInt (0.05f * (float) w);
        const auto w2 = juce::jmax (0, w - 4);
        // Clamping keeps tiny keys from getting a negative size. At h = 100, h2 is 98 and d is 4,
        // so the body runs from y + 5 to y + 99; at h = 3 its height is 0.
        const auto h2 = juce::jmax (0, h - 2);
        const auto d = juce::jmin (h2, 4);
        const juce::Rectangle<float> r ((float) x + 2.0f, (float) (y + d + 1), (float) w2, (float) (h2 - d));

        g.setColour (whiteKeyColour);
        g.fillRoundedRectangle (r, corner);
        g.setColour (overlayColour);
        g.drawRoundedRectangle (r, corner, 1.0f);

        // Painted after the outline, so the tint covers the whole key. Hover and the per-note
        // colour play no part in the flat style.
        if (isDown)
        {
            g.setColour (activityColour);
            g.fillRoundedRectangle (r, corner);
        }

        return;
    }

    // A released key is a twentieth shorter: 95 of 100 pixels, growing to 100 when pressed.
    // Integer division makes the difference 0 below 20 pixels.
    const auto h2 = isDown ? h : h - h / 20;
    const auto fw = (float) w;

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffeeeeee), 0.0f, 0.0f,
                                             juce::Colour (isDown ? 0xffaaaaaa : 0xffcccccc), 0.0f, (float) (y + h2), false));

    // The body starts one corner radius above y, so the rounding at the top ends at y and the key
    // has its full body width from there down.
    const juce::Rectangle<float> body ((float) x + 1.0f, (float) y - 0.1f * fw, fw - 2.0f, (float) h2 + 0.1f * fw);
    g.fillRoundedRectangle (body, 0.1f * fw);

    if (isOver)
    {
        g.setColour (overlayColour);
        g.fillRoundedRectangle (body, 0.1f * fw);
    }

    g.setGradientFill (juce::ColourGradient (juce::Colour (0x33000000), 0.0f, 0.0f, juce::Colour (0x00000000), 0.0f, 8.0f, false));
    g.fillRect (x, y, w, 8);

    g.setColour (juce::Colour (0xff646464));
    g.drawLine ((float) x, (float) y, (float) (x + w), (float) y, 2.0f);

    const auto keyColour = customKeyboardColourOf (state, midiNoteNumber);

    // Comes last, so a translucent colour tints the shading and hover beneath it, while an opaque
    // one hides them.
    if (keyColour != juce::Colour())
    {
        g.setColour (keyColour);
        g.fillRoundedRectangle (body, 0.1f * fw);
    }
}

void CustomKeyboardLookAndFeelBase::drawBlackNote (CustomKeyboardState* state, juce::Component*, int midiNoteNumber,
                                                   juce::Graphics& g, int x, int y, int w, int h, bool isDown, bool isOver,
                                                   const juce::Colour&)
{
    if (useFlatStyle)
    {
        const auto corner = (float) juce::roundToInt (0.09f * (float) w);
        const juce::Rectangle<float> r ((float) x + 1.0f, (float) y + 1.0f, (float) juce::jmax (0, w - 2), (float) juce::jmax (0, h - 2));

        g.setColour (blackKeyColour);
        g.fillRoundedRectangle (r, corner);
        g.setColour (overlayColour);
        g.drawRoundedRectangle (r, corner, 1.0f);

        if (isDown)
        {
            g.setColour (activityColour);
            g.fillRoundedRectangle (r, corner);
        }

        return;
    }

    const auto fx = (float) x, fy = (float) y, fw = (float) w, fh = (float) h;
    const auto c = 0.1f * fw;
    const auto b = 0.9f * (fh - c);
    const juce::Rectangle<float> body (fx, fy - c, fw, b);

    g.setColour (juce::Colour (0xff333333));
    g.fillRoundedRectangle (body, c);

    const auto d = isDown ? 0.05f : 0.18f * fh;
    const auto i = 0.22f * fw;

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff333333), 0.0f, 0.0f,
                                             juce::Colour (isDown ? 0xff333333 : 0xff505050), 0.0f, fh, false));
    g.fillRect (juce::Rectangle<float> (fx + i, fy - c + d, juce::jmax (0.0f, fw - 2.0f * i), juce::jmax (0.0f, b - 2.0f * d)));

    if (isOver)
    {
        g.setColour (overlayColour);
        g.fillRoundedRectangle (body, c);
    }

    // A trapezoid from the full-width lower edge of the body up to the narrower lower edge of the
    // face, filled with fading white as the key's front slope.
    juce::Path bevel;
    bevel.startNewSubPath (fx, fy - c + b);
    bevel.lineTo (fx + i, fy - c + b - d);
    bevel.lineTo (fx + fw - i, fy - c + b - d);
    bevel.lineTo (fx + fw, fy - c + b);
    bevel.closeSubPath();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0x36ffffff), 0.0f, fy - c + b - d,
                                             juce::Colour (0x00ffffff), 0.0f, fy - c + b, false));
    g.fillPath (bevel);

    const auto keyColour = customKeyboardColourOf (state, midiNoteNumber);

    if (keyColour != juce::Colour())
    {
        g.setColour (keyColour);
        g.fillRoundedRectangle (body, c);
    }
}

// Starts in the shaded style, where overlayColour is the one field in use; the other three colours
// take effect once useFlatStyle is set.
CustomKeyboardLookAndFeel::CustomKeyboardLookAndFeel()
{
    useFlatStyle = false;
    whiteKeyColour = juce::Colour (0xff646464);
    blackKeyColour = juce::Colour (0xff8b0000);
    overlayColour = juce::Colour (0x1fff0000);
    activityColour = juce::Colour (0x00000000);
}

} // namespace taiv
