/*
 * Offers the fixed chunk sizes in a box bound to the node passed in.
 */
#include "dsp_network/containers/FixBlockXComponent.h"

namespace scriptnode
{

FixBlockXComponent::FixBlockXComponent (NodeBase* node)
{
    blockSizeSelector.setupModes ({ "8", "16", "32", "64", "128", "256" }, node);
    addAndMakeVisible (blockSizeSelector);
    setSize (148, 32);
}

void FixBlockXComponent::resized()
{
    // At 148 by 32 the box starts at 10, 0.
    blockSizeSelector.setBounds ((getWidth() - 128) / 2, (getHeight() - 32) / 2, 128, 32);
}

} // namespace scriptnode
