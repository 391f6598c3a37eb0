#pragma once

#include <vector>

#include "dsp_network/NodeBase.h"

namespace scriptnode
{

class NodeContainer;

/** One container's children as a plan saw them when it was built: the plan
    stays valid while every list it walked holds the same children in order. */
struct ChildListRecord
{
    const NodeContainer* container = nullptr;
    std::vector<NodeBase*> children;

    static ChildListRecord of (const NodeContainer& c);
    static bool allUnchanged (const std::vector<ChildListRecord>& records) noexcept;
};

} // namespace scriptnode
