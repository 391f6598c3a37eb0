#pragma once

#include "dsp_network/NodeFactory.h"

namespace scriptnode
{

/** The "container" family: 24 container types, all in the monophonic list (a
    polyphonic network falls back to it). Types built later (oversampling,
    fixed blocks, clone, no_midi) are listed but create nothing yet. */
class NodeContainerFactory : public NodeFactory
{
public:
    explicit NodeContainerFactory (DspNetwork* network);

    juce::Identifier getId() const override { return "container"; }
};

} // namespace scriptnode
