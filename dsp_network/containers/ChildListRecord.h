#pragma once

#include "core/audio/HotMemory.h"
#include "dsp_network/NodeBase.h"

namespace scriptnode
{

class NodeContainer;

/** One container's children as a plan saw them when it was built: the plan
    stays valid while every list it walked holds the same children in order. */
struct ChildListRecord
{
    const NodeContainer* container = nullptr;
    taiv::HotVector<NodeBase*> children;

    static ChildListRecord of (const NodeContainer& c);
    static bool allUnchanged (const taiv::HotVector<ChildListRecord>& records) noexcept;
};

} // namespace scriptnode
