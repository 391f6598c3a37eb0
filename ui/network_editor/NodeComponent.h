#pragma once

#include "dsp_network/NodeBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace scriptnode
{

/** The component of one node in the network editor: holds the node (weakly)
    and gives the colour of its header. The editors inside it (knobs, drag
    handles, node editors) find it by walking up their parents. Message thread. */
class NodeComponent : public juce::Component
{
public:
    explicit NodeComponent (NodeBase* n) : node (n) {}
    ~NodeComponent() override = default;

    NodeBase* getNode() const noexcept { return node.get(); }

    /** The node's "NodeColour", fully transparent black while it has none. */
    juce::Colour getHeaderColour() const
    {
        if (auto* n = node.get())
            return juce::Colour ((juce::uint32) (juce::int64) n->getValueTree().getProperty ("NodeColour", 0));

        return juce::Colour (0x00000000);
    }

    /** The nearest node component above c (its parent first), or null. */
    static NodeComponent* findAbove (juce::Component* c)
    {
        return c != nullptr ? c->findParentComponentOfClass<NodeComponent>() : nullptr;
    }

    juce::WeakReference<NodeBase> node;
};

} // namespace scriptnode
