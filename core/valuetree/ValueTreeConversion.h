#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace taiv::ValueTreeConversion
{

/** Writes the tree into the object: each property becomes a property of the
    same name and value, each child tree a nested object (an array of them
    when several children share a type). A var that holds no object gets one. */
void toDynamicObject (juce::var& object, const juce::ValueTree& tree);

/** Writes the object into the tree, without undo: each property holding an
    object becomes an appended child of that type (only a DynamicObject
    gives it properties), an array made only of
    objects becomes one child per element (the form toDynamicObject gives
    repeated children), any other value a property. Nothing happens unless
    the source holds a DynamicObject and the tree is valid. */
void fromDynamicObject (juce::ValueTree& tree, const juce::var& object);

/** The tree as XML, as ValueTree::createXml makes it, but defined for every
    property: JUCE writes a double through a cast to int, undefined for a
    NaN, so a NaN is written as its number text "nan", which reads back as a
    NaN. A tree that may hold numbers from outside is written through here. */
std::unique_ptr<juce::XmlElement> createXml (const juce::ValueTree& tree);

/** The tree of an XML element, as ValueTree::fromXml makes it, without its
    text: a tree holds no text elements, and JUCE's conversion asserts on each
    one (and then leaves it out, as this does). XML from outside is read
    through here. */
juce::ValueTree fromXml (const juce::XmlElement& xml);

} // namespace taiv::ValueTreeConversion
