#pragma once

#include "core/threads/PooledUIUpdater.h"
#include "ui/network_editor/NodeComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace scriptnode
{

/** Base of the small editors of node types: holds the node object weakly and
    ticks with the engine's pooled 30 ms timer, comparing the node's state with
    its own copy. Message thread; the node state it reads is written by the
    audio thread, and a copy that mixes two updates is replaced next tick. */
template <typename T> class ScriptnodeExtraComponent : public juce::Component,
                                                       public taiv::PooledUIUpdater::SimpleTimer
{
public:
    ScriptnodeExtraComponent (T* o, taiv::PooledUIUpdater* updater)
        : taiv::PooledUIUpdater::SimpleTimer (updater, false),
          object (o)
    {
        start();
    }

    ~ScriptnodeExtraComponent() override
    {
        detach();
    }

    /** The header colour of the node component above, or fallback when it has none. */
    juce::Colour getNodeColour (juce::Colour fallback) const
    {
        if (auto* nc = findParentComponentOfClass<NodeComponent>())
        {
            const auto c = nc->getHeaderColour();

            if (c != juce::Colour (0x00000000))
                return c;
        }

        return fallback;
    }

    juce::WeakReference<T> object;
};

} // namespace scriptnode
