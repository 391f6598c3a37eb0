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

} // namespace taiv::test
