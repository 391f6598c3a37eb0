#pragma once

#include "dsp_network/analyse/AnalyseNodes.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace scriptnode::analyse
{

/** What the specs node shows under its header: a dark box with the specs of
    its last prepare, labels in the bold interface face and values in the
    monospace one. Reads the node whenever it paints. Message thread. */
class SpecNodeDisplay : public juce::Component
{
public:
    /** headerHeight: the part of the node component above the box. */
    SpecNodeDisplay (SpecNode& node, int headerHeight = 0);

    void paint (juce::Graphics& g) override;

    /** The dark box: the bounds below the header, 10 pixels in. */
    juce::Rectangle<int> getBoxArea() const;

    juce::AttributedString createText() const;

private:
    juce::WeakReference<NodeBase> node;
    int headerHeight;
};

} // namespace scriptnode::analyse
