/*
 * Turns the property object's path for one waveform into a drawing: refresh() builds and keeps the
 * path, and paint() hands it to the ring buffer look without reading the buffer itself.
 */
#include "widgets/data_editors/OscillatorDisplay.h"

namespace taiv
{

OscillatorDisplayProvider::osc_display::osc_display()
{
    setSize (defaultWidth, defaultHeight);
}

OscillatorDisplayProvider::osc_display::~osc_display()
{
    // Detaches while this class is still whole: the call ends in refresh(), which returns at the
    // null buffer.
    setComplexDataUIBase (nullptr);
}

juce::Rectangle<float> OscillatorDisplayProvider::osc_display::getDrawingBox() const
{
    const auto area = getLocalBounds().reduced (10, 3).toFloat();
    // At width 300 the area spans 10 to 290, its centre is 150 and the box starts at x 60.
    return { area.getCentreX() - 90.0f, 3.0f, 180.0f, (float) (getHeight() - 6) };
}

void OscillatorDisplayProvider::osc_display::refresh()
{
    if (rb == nullptr)
        return;

    if (auto po = rb->getPropertyObject())
        waveform = po->createPath ({ 0, OscillatorDisplayObject::numPoints }, { -1.0f, 1.0f }, getDrawingBox());

    repaint();
}

void OscillatorDisplayProvider::osc_display::paint (juce::Graphics& g)
{
    auto& laf = getRingBufferLookAndFeel();
    const auto box = getDrawingBox();

    laf.drawRingBufferBackground (g, *this, box.expanded (3.0f));

    juce::Path outline;
    outline.addRectangle (box);
    laf.drawRingBufferGrid (g, *this, outline);

    const auto bounds = waveform.getBounds();

    if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
        laf.drawRingBufferPath (g, *this, waveform);
}

} // namespace taiv
