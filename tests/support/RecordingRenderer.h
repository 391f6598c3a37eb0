#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv::test
{

/** JUCE's software renderer into an image that also notes the work it is
    handed: the largest rectangle list filled (JUCE builds its edge table over
    the list's whole extent) and the largest image drawn (what a painter made
    to draw with), in device pixels. */
class RecordingRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit RecordingRenderer (const juce::Image& target) : juce::LowLevelGraphicsSoftwareRenderer (target) {}

    void fillRectList (const juce::RectangleList<float>& list) override
    {
        const auto b = list.getBounds();
        largestListHeight = juce::jmax (largestListHeight, b.getHeight());
        largestListWidth = juce::jmax (largestListWidth, b.getWidth());
        juce::LowLevelGraphicsSoftwareRenderer::fillRectList (list);
    }

    void drawImage (const juce::Image& image, const juce::AffineTransform& t) override
    {
        largestImageWidth = juce::jmax (largestImageWidth, image.getWidth());
        largestImageHeight = juce::jmax (largestImageHeight, image.getHeight());
        largestImagePixels = juce::jmax (largestImagePixels, (juce::int64) image.getWidth() * image.getHeight());
        juce::LowLevelGraphicsSoftwareRenderer::drawImage (image, t);
    }

    float largestListWidth = 0.0f, largestListHeight = 0.0f;
    int largestImageWidth = 0, largestImageHeight = 0;
    juce::int64 largestImagePixels = 0;
};

/** Paints a component (off the desktop) with its children into a clear image
    of the size given, through a recording renderer. */
struct RecordedPaint
{
    RecordedPaint (juce::Component& c, int w, int h, juce::Point<int> origin = {})
        : image (juce::Image::ARGB, w, h, true), renderer (image)
    {
        juce::Graphics g (renderer);
        g.setOrigin (-origin);
        c.paintEntireComponent (g, false);
    }

    juce::Image image;
    RecordingRenderer renderer;
};

} // namespace taiv::test
