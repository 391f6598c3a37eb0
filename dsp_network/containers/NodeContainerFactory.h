#pragma once

#include "dsp_network/NodeFactory.h"

namespace scriptnode
{

/** The "container" family: 24 container types, all in the monophonic list (a
    polyphonic network falls back to it). */
class NodeContainerFactory : public NodeFactory
{
public:
    explicit NodeContainerFactory (DspNetwork* network);

    juce::Identifier getId() const override { return "container"; }
};

/** Registers the 24 container types in the "container" family of a network. */
void registerContainerNodes (NodeFactory& f);

} // namespace scriptnode
