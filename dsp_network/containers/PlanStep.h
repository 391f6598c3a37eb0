#pragma once

#include "dsp_network/NodeBase.h"
#include "dsp_network/OpaqueNode.h"

#include <cstdint>

namespace scriptnode
{

/** One step of a plan as a block runs it: what kind of work, on which channels.
    A plan turns its steps into a list of these whenever a bypass state changed,
    so a block runs only the steps that do something and asks no flag on the way. */
struct PlanStep
{
    enum class Kind : uint8_t
    {
        Leaf,   // a direct leaf's entry, not bypassed
        Node,   // a node's own process
        Copy,   // source -> channels
        Add     // channels += source
    };

    Kind kind = Kind::Leaf;
    float* const* channels = nullptr;
    float* const* source = nullptr;
    DirectLeaf* leaf = nullptr;
    NodeBase* node = nullptr;

    /** Runs [first, end) on blocks of d's channel and sample counts. Audio thread. */
    static void run (const PlanStep* first, const PlanStep* end, ProcessBlockData d) noexcept;
};

} // namespace scriptnode
