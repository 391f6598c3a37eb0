#pragma once

#include <juce_core/juce_core.h>

namespace scriptnode
{

class DspNetwork;

/** A source of node types that a DSP network can create by id; each network
    holds its factories for its own lifetime. Built and asked on the thread
    that builds the network. */
class NodeFactory
{
public:
    explicit NodeFactory (DspNetwork* ownerNetwork) noexcept : network (ownerNetwork) {}
    virtual ~NodeFactory() = default;

    /** The prefix of the ids of the nodes it creates. */
    virtual juce::Identifier getId() const = 0;

    /** The node types it creates, as ids without the prefix. */
    virtual juce::StringArray getNodeTypeIds() const { return {}; }

    DspNetwork* getNetwork() const noexcept { return network; }

private:
    DspNetwork* const network;

    JUCE_DECLARE_NON_COPYABLE (NodeFactory)
};

} // namespace scriptnode
