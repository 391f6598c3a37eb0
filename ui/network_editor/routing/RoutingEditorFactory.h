#pragma once

#include "dsp_network/NodeBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace scriptnode::routing
{

/** The editor a routing node shows under its knobs: the slot selector of a
    global send, receive or cable, the connection editor of a local send or
    receive; null for every other node. The network editor installs it as the
    node component's extra component. Message thread. */
std::unique_ptr<juce::Component> createRoutingEditor (NodeBase* node);

/** Registers the local send and receive editors as their nodes' own editors,
    so the node sizes its box for them like for any node editor. */
void registerRoutingNodeEditors();

} // namespace scriptnode::routing
