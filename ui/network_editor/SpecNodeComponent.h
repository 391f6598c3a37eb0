#pragma once

#include "core/threads/PooledUIUpdater.h"
#include "ui/network_editor/NodeComponent.h"
#include "ui/network_editor/SpecNodeDisplay.h"

namespace scriptnode::analyse
{

/** The node component of a specs node: the node's specs box fills it below
    the header. The network editor makes it for every specs node (see
    create()). Message thread; reads the node when it paints. */
class SpecNodeComponent : public NodeComponent,
                          public taiv::PooledUIUpdater::SimpleTimer
{
public:
    static constexpr int DefaultHeaderHeight = 24;

    SpecNodeComponent (SpecNode& node, taiv::PooledUIUpdater* updater, int headerHeight = DefaultHeaderHeight);
    ~SpecNodeComponent() override;

    /** A new component for a specs node; null for any other node. */
    static NodeComponent* create (NodeBase* node, taiv::PooledUIUpdater* updater, int headerHeight = DefaultHeaderHeight);

    void resized() override;
    void timerCallback() override {}

    SpecNodeDisplay display;
};

} // namespace scriptnode::analyse
