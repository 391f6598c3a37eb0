/*
 * Rounds a rectangle's corners to a grid of 1 / scale and outlines it with a line one grid step
 * thick. The scale is worked out once, at construction, from the component's transforms and the
 * graphics context, whose reference is kept and must stay valid.
 */
#include "widgets/data_editors/PixelSnapHelper.h"

#include <cmath>

namespace taiv
{

PixelSnapHelper::PixelSnapHelper (juce::Graphics& gr, juce::Component& c, bool mapToTopLevel)
    : g (gr), component (c), topLevel (mapToTopLevel ? c.getTopLevelComponent() : nullptr)
{
    const auto scale = getApproximateScale (c) * g.getInternalContext().getPhysicalPixelScaleFactor();
    // A quarter-turn rotation has zeros on the matrix diagonal and gives scale 0; the fallback of
    // 1 avoids dividing by it.
    pixelSize = scale > 0.0f ? 1.0f / scale : 1.0f;
    lineThickness = pixelSize;
}

float PixelSnapHelper::getApproximateScale (const juce::Component& c)
{
    auto scale = 1.0f;

    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
    {
        const auto t = p->getTransform();
        scale *= (std::abs (t.mat00) + std::abs (t.mat11)) * 0.5f;
    }

    return scale;
}

void PixelSnapHelper::drawRect (juce::Rectangle<float> r) const
{
    auto snap = [this] (juce::Point<float> p)
    {
        auto top = topLevel != nullptr ? topLevel->getLocalPoint (&component, p) : p;
        // With pixelSize 0.5, 10.3 becomes round (20.6) * 0.5 = 10.5.
        top.x = std::round (top.x / pixelSize) * pixelSize;
        top.y = std::round (top.y / pixelSize) * pixelSize;
        return topLevel != nullptr ? component.getLocalPoint (topLevel, top) : top;
    };

    const auto tl = snap (r.getTopLeft());
    const auto br = snap (r.getBottomRight());

    // Corners that come back infinite or NaN cannot be drawn, so the unsnapped rectangle is used.
    if (! std::isfinite (tl.x) || ! std::isfinite (tl.y) || ! std::isfinite (br.x) || ! std::isfinite (br.y))
    {
        g.drawRect (r, 1.0f);
        return;
    }

    g.drawRect (juce::Rectangle<float> (tl, br), lineThickness);
}

} // namespace taiv
