/*
 * Takes a snapshot of a container's child pointers and later checks whether the live lists still
 * match it.
 */
#include "dsp_network/containers/ChildListRecord.h"

#include "dsp_network/containers/NodeContainer.h"

namespace scriptnode
{

ChildListRecord ChildListRecord::of (const NodeContainer& c)
{
    ChildListRecord r;
    r.container = &c;
    r.children.assign (c.getChildList().begin(), c.getChildList().end());
    return r;
}

bool ChildListRecord::allUnchanged (const std::vector<ChildListRecord>& records) noexcept
{
    for (const auto& r : records)
    {
        const auto& list = r.container->getChildList();

        // Equal sizes keep the index below inside both lists; swapping two children counts as a
        // change.
        if ((size_t) list.size() != r.children.size())
            return false;

        for (int i = 0; i < list.size(); ++i)
            if (list.getUnchecked (i) != r.children[(size_t) i])
                return false;
    }

    return true;
}

} // namespace scriptnode
