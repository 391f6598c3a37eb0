/*
 * Renders part of a component to a PNG and draws the script's guide shapes. For a picture, the
 * transforms of the component and its ancestors give a scale, the size of the area then limits it,
 * and the snapshot is taken at the result. Failures come back as a failed result with a message.
 */
#include "ui/interface/InterfaceScreenshot.h"

namespace taiv
{
namespace InterfaceScreenshot
{

float getApproximateScale (const juce::Component& c)
{
    float scale = 1.0f;

    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
    {
        if (p->isTransformed())
        {
            const auto t = p->getTransform();
            // The length of each transformed axis, so a pure rotation counts as 1. Twice the width
            // at the same height gives (2 + 1) / 2 = 1.5.
            const auto sx = std::hypot (t.mat00, t.mat10);
            const auto sy = std::hypot (t.mat01, t.mat11);
            scale *= (std::abs (sx) + std::abs (sy)) * 0.5f;
        }
    }

    return scale;
}

float getSnapshotScale (float scale, juce::Rectangle<int> area)
{
    return (float) DrawActions::getImageScale (area.getWidth(), area.getHeight(), scale);
}

juce::Result write (juce::Component& c, const juce::File& target, juce::Rectangle<float> area)
{
    // Held until the function returns, so it covers the snapshot below.
    const ScreenshotListener::ScopedScreenshotPaint paint;

    const auto r = area.toNearestInt().getIntersection (c.getLocalBounds());

    if (r.isEmpty())
        return juce::Result::fail ("The screenshot area is outside the interface");

    const auto scale = getSnapshotScale (getApproximateScale (c), r);

    c.repaint();
    const auto snapshot = c.createComponentSnapshot (r, true, scale);

    // FileOutputStream appends to an existing file, so the old picture has to go first.
    target.deleteFile();
    juce::FileOutputStream out (target, 16384);

    if (out.failedToOpen())
        return juce::Result::fail ("Can't write " + target.getFullPathName());

    if (! juce::PNGImageFormat().writeImageToStream (snapshot, out))
        return juce::Result::fail ("Can't write " + target.getFullPathName());

    return juce::Result::ok();
}

void drawVisualGuides (juce::Graphics& g, const juce::Array<ScriptingApi::Content::VisualGuide>& guides)
{
    using Guide = ScriptingApi::Content::VisualGuide;

    for (const auto& guide : guides)
    {
        if (guide.area.isEmpty())
            continue;

        g.setColour (juce::Colour (guide.colour));

        if (guide.kind == Guide::Rectangle)
            g.drawRect (guide.area, 1.0f);
        else
            g.fillRect (guide.area);
    }
}

} // namespace InterfaceScreenshot
} // namespace taiv
