#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace taiv::ValueTreeConversion
{

/** Writes the tree into the object: each property becomes a property of the
    same name and value, each child tree a nested object (an array of them
    when several children share a type). A var that holds no object gets one. */
void toDynamicObject (juce::var& object, const juce::ValueTree& tree);

} // namespace taiv::ValueTreeConversion
