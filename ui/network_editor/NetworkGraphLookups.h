#pragma once

#include "dsp_network/NodeBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace scriptnode
{

/** The showing components of one kind below root, depth first in child order:
    a component of the kind is taken when it and every parent up to root are
    visible; one that is hidden is skipped with everything below it. Other
    components are always searched further. */
template <typename ComponentType>
void collectShowingChildren (juce::Component* root, juce::Array<ComponentType*>& list)
{
    if (root == nullptr)
        return;

    auto isShowingBelow = [root] (juce::Component* c)
    {
        for (auto* p = c; p != nullptr && p != root; p = p->getParentComponent())
            if (! p->isVisible())
                return false;

        return root->isVisible();
    };

    for (auto* child : root->getChildren())
    {
        if (auto* typed = dynamic_cast<ComponentType*> (child))
        {
            if (! isShowingBelow (child))
                continue;

            list.add (typed);
        }

        collectShowingChildren (child, list);
    }
}

/** Calls f for c and then each descendant of the kind, pre-order; stops with
    true at the first call that returns true, else false. */
template <typename ComponentType>
bool forEachChildOfKind (juce::Component* c, const std::function<bool (ComponentType*)>& f)
{
    if (c == nullptr)
        return false;

    if (auto* typed = dynamic_cast<ComponentType*> (c))
        if (f (typed))
            return true;

    for (auto* child : c->getChildren())
        if (forEachChildOfKind<ComponentType> (child, f))
            return true;

    return false;
}

/** The node whose update rate a cable between the two shows: start itself, or
    the innermost container holding both. */
NodeBase* getUpdateRateNode (NodeBase* start, NodeBase* end);

/** The label in the middle of a cable: a black pill outlined in the cable's
    colour, both at alpha (clamped to 0..1), with the update rate of the
    node getUpdateRateNode picks. */
void paintUpdateRateLabel (juce::Graphics& g, juce::Colour cableColour, NodeBase* start, NodeBase* end,
                           juce::Point<float> centre, float alpha);

} // namespace scriptnode
