/*
 * Turns a node's parameter values into a small curve display. A timer tick clears the three paths,
 * lets the subclass refill them, scales them to the component and repaints; paint then draws what
 * the tick left behind. The node is looked up through the parent components on each parameter
 * read, so nothing about it is kept here.
 */
#include "ui/network_editor/SimpleVisualiser.h"

#include "core/ids/NetworkTreeIds.h"
#include "core/util/CheckedNumber.h"
#include "dsp_network/Parameter.h"

#include <cmath>

namespace scriptnode
{

simple_visualiser::simple_visualiser (taiv::PooledUIUpdater* updater)
    : ScriptnodeExtraComponent<NodeBase> (nullptr, updater)
{
    setSize (100, 60);
}

simple_visualiser::~simple_visualiser()
{
    detach();
}

double simple_visualiser::getParameterValue (int index) const
{
    auto* nc = findParentComponentOfClass<NodeComponent>();
    auto* n = nc != nullptr ? nc->getNode() : nullptr;

    if (n == nullptr || ! juce::isPositiveAndBelow (index, n->getNumParameters()))
        return 0.0;

    auto* p = n->getParameterFromIndex (index);

    if (p == nullptr)
        return 0.0;

    if (auto d = p->getDynamicParameter())
        return d->getDisplayValue();

    return taiv::checkedDouble (p->data.getProperty (NetworkTreeIds::Value, 0.0), 0.0);
}

void simple_visualiser::timerCallback()
{
    dashedPath.clear();
    guidePath.clear();
    curvePath.clear();
    buildCurve (curvePath);

    const auto area = getLocalBounds().toFloat().reduced (4.0f);

    // Each path is stretched to the whole area by itself, without keeping proportions, so the
    // three line up only if their bounds match. A path without width or height is left unscaled,
    // as the factor would divide by zero.
    for (auto* p : { &curvePath, &dashedPath, &guidePath })
        if (! p->isEmpty() && ! area.isEmpty() && p->getBounds().getWidth() > 0.0f && p->getBounds().getHeight() > 0.0f)
            p->scaleToFit (area.getX(), area.getY(), area.getWidth(), area.getHeight(), false);

    if (! dashedPath.isEmpty())
    {
        // Dashing comes after scaling, so dashes and gaps stay 2 units long. The result is already
        // an outline, which is why paint fills it.
        juce::Path dashed;
        const float dashes[] = { 2.0f, 2.0f };
        juce::PathStrokeType (1.5f).createDashedStroke (dashed, dashedPath, dashes, 2);
        dashedPath = dashed;
    }

    repaint();
}

void simple_visualiser::paint (juce::Graphics& g)
{
    if (drawBackground)
    {
        g.setColour (juce::Colour (0xFF262626));
        g.fillRect (getLocalBounds());
        g.setColour (juce::Colour (0xFF060609));
        g.drawRect (getLocalBounds(), 1);
    }

    // The guide is a whole number of device pixels wide.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // At scale 1.5 this is 1 / 1.5, about 0.67 units or one device pixel; below scale 1 it falls
    // back to one unit.
    const float guideThickness = std::floor (scale) > 0.0f ? std::floor (scale) / scale : 1.0f;

    const auto c = getNodeColour (juce::Colour (0xFFAAAAAA));
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    g.strokePath (guidePath, juce::PathStrokeType (guideThickness));
    g.setColour (c);
    g.fillPath (dashedPath);
    g.strokePath (curvePath, juce::PathStrokeType (curveThickness));
}

} // namespace scriptnode
