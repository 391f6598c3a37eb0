#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The tree conversions the script objects share. Any thread. */
namespace taiv::TreeConversion
{

/** The tree in JUCE's binary form, GZIP-compressed at level 9, as JUCE's
    memory-block text ("<bytes>." then six bits a character; not RFC Base64). */
juce::String treeToCompressedBase64 (const juce::ValueTree& tree);

/** Sets one property of the script object per property of the tree (same name
    and value, in the tree's order, replacing same-named ones); children are not
    copied. Nothing when the var holds no object. */
void copyTreePropertiesToObject (const juce::ValueTree& tree, juce::var& object);

/** A new tree of the tree type with one child of the child type per element of
    the array, in order: an object's properties become the child's properties, any
    other element an empty child. No children when the var is not an array. */
juce::ValueTree objectArrayToTree (const juce::var& array, const juce::Identifier& treeType,
                                   const juce::Identifier& childType);

} // namespace taiv::TreeConversion
