/*
 * Builds the component of a specs node around a display that covers the whole area, header strip
 * included; the display gets the header height and keeps its box below that strip.
 */
#include "ui/network_editor/SpecNodeComponent.h"

namespace scriptnode::analyse
{

SpecNodeComponent::SpecNodeComponent (SpecNode& n, taiv::PooledUIUpdater* updater, int headerHeight)
    : NodeComponent (&n),
      taiv::PooledUIUpdater::SimpleTimer (updater, false),
      display (n, headerHeight)
{
    addAndMakeVisible (display);
    setSize (256, 130);
    start();
}

SpecNodeComponent::~SpecNodeComponent()
{
    detach();
}

NodeComponent* SpecNodeComponent::create (NodeBase* node, taiv::PooledUIUpdater* updater, int headerHeight)
{
    // The cast also fails for a null node, so that returns null too.
    if (auto* s = dynamic_cast<SpecNode*> (node))
        return new SpecNodeComponent (*s, updater, headerHeight);

    return nullptr;
}

void SpecNodeComponent::resized()
{
    display.setBounds (getLocalBounds());
}

} // namespace scriptnode::analyse
