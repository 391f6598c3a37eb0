#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace taiv::test
{

/** Appends a chain of `levels` trees of the type below `top`, each the only
    child of the one before; returns the last, the deepest. */
inline juce::ValueTree appendChain (juce::ValueTree top, const juce::Identifier& type, int levels)
{
    for (int i = 0; i < levels; ++i)
    {
        juce::ValueTree child (type);
        top.appendChild (child, nullptr);
        top = child;
    }

    return top;
}

/** Lets go of a value nested level by level, the one holder of each: JUCE
    frees a container's items inside its own freeing, so a value of tens of
    thousands of levels let go of at once runs out of the stack. Each level is
    freed here after its one item is held apart from it. */
inline void letGoLevelByLevel (juce::var value)
{
    for (;;)
    {
        juce::var inner;

        if (auto* items = value.getArray(); items != nullptr && ! items->isEmpty())
            inner = items->getFirst();
        else if (auto* o = value.getDynamicObject(); o != nullptr && o->getProperties().size() > 0)
            inner = *o->getProperties().getVarPointerAt (0);
        else
            return;

        value = inner;
    }
}

} // namespace taiv::test
