/*
 * Shows a node's parameters as knobs and keeps them in step with its parameter list. The
 * constructor hooks a listener to the list and fills the knobs once; later list changes come back
 * through updateSliders(), which deletes the knobs and makes them again. resized() then hands out
 * the height from top to bottom: header, optional bar, extra editor, knob rows.
 */
#include "ui/network_editor/DefaultParameterNodeComponent.h"

#include "core/ids/NetworkTreeIds.h"
#include "dsp_network/DspNetwork.h"

namespace scriptnode
{

DefaultParameterNodeComponent::DefaultParameterNodeComponent (NodeBase* n)
    : NodeComponent (n)
{
    auto tree = n->getValueTree();
    auto parameters = tree.getChildWithName (NetworkTreeIds::Parameters);

    // A node without the list gets an empty one, so the listener below has a tree to watch.
    if (! parameters.isValid())
    {
        parameters = juce::ValueTree (NetworkTreeIds::Parameters);
        tree.addChild (parameters, -1, n->getUndoManager());
    }

    // Changes arrive asynchronously, so the direct call after this one supplies the first knobs.
    parameterListener.setCallback (parameters, taiv::valuetree::AsyncMode::Asynchronous,
                                   [this] (juce::ValueTree t, bool added) { updateSliders (t, added); });
    updateSliders ({}, true);
}

DefaultParameterNodeComponent::~DefaultParameterNodeComponent()
{

    while (! sliders.isEmpty())
        sliders.removeLast();

    extraComponent = nullptr;
}

void DefaultParameterNodeComponent::setExtraComponent (juce::Component* c)
{
    // Takes ownership and deletes the previous editor; null just removes it, without a new layout.
    extraComponent.reset (c);
    extraComponentHeight = c != nullptr ? c->getHeight() : 0;

    if (c != nullptr)
    {
        addAndMakeVisible (c);
        resized();
    }
}

void DefaultParameterNodeComponent::updateSliders (juce::ValueTree, bool)
{
    while (! sliders.isEmpty())
        sliders.removeLast();

    auto* n = getNode();

    if (n == nullptr)
        return;

    for (int i = 0; i < n->getNumParameters(); ++i)
        addAndMakeVisible (sliders.add (new ParameterSlider (n, i)));

    resized();
}

void DefaultParameterNodeComponent::resized()
{
    NodeComponent::resized();

    const int W = getWidth(), H = getHeight();

    int w = juce::jmax (0, W - 20);
    int h = juce::jmax (0, H - 20);
    // Each part is clamped to the height left, so h never drops below zero.
    const int t = juce::jmin (h, 24);
    h -= t;
    int b = 0;

    if (hasEmbeddedNetworkBar)
    {
        b = juce::jmin (h, 24);
        h -= b;
    }

    int y = 10 + t + b;

    if (extraComponent != nullptr)
    {
        const int e = juce::jmin (extraComponentHeight, h);
        extraComponent->setBounds (10, y, w, e);
        y += e;
        h -= e;
        const int g = juce::jmin (h, 10);
        y += g;
        h -= g;
    }

    const int n = sliders.size();
    int c = juce::jmin (juce::jmax (n, 1), w / 100);

    if (w < 100)
        c = 1;

    // At this height the knobs go in two rows whatever the width: 5 knobs give c = 3, so 3 and 2.
    if (h >= 100 && h < 150)
        c = (n + 1) / 2;

    // Without knobs c can be 0, which would make n % c below divide by zero.
    if (n <= 0 || c <= 0)
        return;

    const int r = n % c;
    const int offset = (w - 100 * c) / 2;
    int index = 0;

    for (int row = 0; index < n; ++row)
    {
        const int rowHeight = juce::jmin (h, 66);
        h -= rowHeight;
        // Odd rows move by half a knob when the last row is not full: 5 knobs in 3 columns put the
        // last two centred under the first three.
        int x = offset + ((row % 2 == 1 && r != 0) ? 60 : 10);
        int remaining = w;

        for (int k = 0; k < c && index < n; ++k)
        {
            const int width = juce::jmin (remaining, 100);
            sliders[index++]->setBounds (x, y, width, rowHeight);
            x += width;
            remaining -= width;
        }

        y += rowHeight;
    }
}

} // namespace scriptnode
