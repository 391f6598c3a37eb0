/*
 * Draws the zones of an audio buffer as rounded rectangles collected in one path. A new buffer, a
 * resize and buffer events other than display values lead to rebuildMap, which refills the path
 * and repaints, so that paint only has to fill what is already there.
 */
#include "widgets/data_editors/SimpleSampleMapDisplay.h"

namespace taiv
{

SimpleSampleMapDisplay::SimpleSampleMapDisplay() = default;

SimpleSampleMapDisplay::~SimpleSampleMapDisplay()
{
    // The reference is weak: if the buffer went first, there is no updater left to unsubscribe
    // from.
    if (auto* b = buffer.get())
        b->getUpdater().removeEventListener (this);
}

void SimpleSampleMapDisplay::setComplexDataUIBase (ComplexDataUIBase* newData)
{
    if (auto* old = buffer.get())
        old->getUpdater().removeEventListener (this);

    // The old buffer has to be unsubscribed before this overwrites the reference. Data of another
    // type casts to null and leaves an empty map.
    buffer = dynamic_cast<MultiChannelAudioBuffer*> (newData);

    if (auto* b = buffer.get())
        b->getUpdater().addEventListener (this);

    rebuildMap();
}

void SimpleSampleMapDisplay::onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, const juce::var&)
{
    if (t != ComplexDataUIUpdaterBase::EventType::DisplayValue)
        rebuildMap();
}

void SimpleSampleMapDisplay::resized()
{
    // paint expands the area by the same 3 pixels to get the outline, so the two figures must
    // change together.
    area = getLocalBounds().toFloat().reduced (3.0f);
    area.setSize (juce::jmax (0.0f, area.getWidth()), juce::jmax (0.0f, area.getHeight()));
    rebuildMap();
}

void SimpleSampleMapDisplay::rebuildMap()
{
    mapPath.clear();

    if (auto* b = buffer.get())
    {
        const auto k = area.getWidth() / 128.0f;
        const auto v = area.getHeight() / 128.0f;

        for (const auto& item : b->getXYZItems())
        {
            const auto ks = (float) item.keyRange.getStart(), ke = (float) item.keyRange.getEnd();
            const auto vs = (float) item.veloRange.getStart(), ve = (float) item.veloRange.getEnd();

            // In an area of 256 x 128 at the origin, a zone with keys 60 to 62 and velocities 64
            // to 128 starts at x 121, y 1 and measures 2 x 62. The inset of 1 pixel per side
            // separates neighbours, and jmax stops narrow zones from getting a negative size.
            mapPath.addRoundedRectangle (area.getX() + ks * k + 1.0f, area.getY() + area.getHeight() - ve * v + 1.0f,
                                         juce::jmax (0.0f, (ke - ks) * k - 2.0f), juce::jmax (0.0f, (ve - vs) * v - 2.0f),
                                         0.3f * k, 0.3f * k, true, true, true, true);
        }
    }

    repaint();
}

void SimpleSampleMapDisplay::paint (juce::Graphics& g)
{
    const auto outline = area.expanded (3.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    g.drawRect (outline, 1.0f);
    g.fillRect (outline);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x80));
    g.fillPath (mapPath);
}

void SimpleSampleMapDisplay::mouseDoubleClick (const juce::MouseEvent&)
{
    if (auto* b = buffer.get())
        b->setFromString ({});
}

} // namespace taiv
