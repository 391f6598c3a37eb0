#pragma once

#include "core/util/Utf8.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstring>

/** The oracle of every reader that makes texts of outside bytes: each text it
    gives is well-formed UTF-8. JUCE's next copy of a text that is not counts
    its characters by decoding and copies every byte, past its block. */
namespace taiv::fuzz
{

inline void requireWellFormed (const juce::String& text)
{
    const auto* raw = text.toRawUTF8();

    if (! utf8::isValid (raw, std::strlen (raw)))
        __builtin_trap();
}

inline void requireWellFormed (const juce::StringPairArray& pairs)
{
    for (int i = 0; i < pairs.size(); ++i)
    {
        requireWellFormed (pairs.getAllKeys()[i]);
        requireWellFormed (pairs.getAllValues()[i]);
    }
}

inline void requireWellFormed (const juce::var& value)
{
    if (value.isString())
        requireWellFormed (value.toString());

    if (const auto* items = value.getArray())
        for (const auto& item : *items)
            requireWellFormed (item);

    if (auto* object = value.getDynamicObject())
    {
        for (const auto& property : object->getProperties())
        {
            requireWellFormed (property.name.toString());
            requireWellFormed (property.value);
        }
    }
}

inline void requireWellFormed (const juce::ValueTree& tree)
{
    if (! tree.isValid())
        return;

    requireWellFormed (tree.getType().toString());

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        requireWellFormed (tree.getPropertyName (i).toString());
        requireWellFormed (tree.getProperty (tree.getPropertyName (i)));
    }

    for (const auto& child : tree)
        requireWellFormed (child);
}

} // namespace taiv::fuzz
