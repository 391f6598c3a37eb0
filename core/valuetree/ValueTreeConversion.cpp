/*
 * Converts value trees to and from script objects and XML, recursing through the children.
 * Repeated child types travel as arrays in the object form, and holdsOnlyDynamicObjects recognises
 * such arrays on the way back. The XML pair hands its input straight to JUCE when nothing needs
 * changing, and otherwise works on an altered copy.
 */
#include "core/valuetree/ValueTreeConversion.h"

#include "core/util/NumberText.h"

#include <cmath>

namespace taiv::ValueTreeConversion
{

void toDynamicObject (juce::var& object, const juce::ValueTree& tree)
{
    auto* o = object.getDynamicObject();

    if (o == nullptr)
    {
        o = new juce::DynamicObject();
        // The var takes a reference to the new object, which keeps the raw pointer valid below.
        object = juce::var (o);
    }

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto id = tree.getPropertyName (i);
        o->setProperty (id, tree.getProperty (id));
    }

    for (const auto& child : tree)
    {
        juce::var childObject;
        toDynamicObject (childObject, child);

        const auto type = child.getType();
        // Children of types A, B, A give an array of two under A and a plain nested object under
        // B.
        const bool shared = tree.getChildWithName (type) != child
                            || std::count_if (tree.begin(), tree.end(), [&] (const juce::ValueTree& c) { return c.getType() == type; }) > 1;

        if (! shared)
        {
            o->setProperty (type, childObject);
            continue;
        }

        auto existing = o->getProperty (type);

        if (! existing.isArray())
        {
            existing = juce::var (juce::Array<juce::var>());
            o->setProperty (type, existing);
        }

        // A copied var shares its array with the original, so this also adds to the one the object
        // holds.
        existing.getArray()->add (childObject);
    }
}

namespace
{
bool holdsOnlyDynamicObjects (const juce::var& v)
{
    auto* a = v.getArray();

    // all_of is true for an empty array, which would then become no children and vanish; here it
    // stays a property.
    if (a == nullptr || a->isEmpty())
        return false;

    return std::all_of (a->begin(), a->end(), [] (const juce::var& e) { return e.getDynamicObject() != nullptr; });
}
} // namespace

void fromDynamicObject (juce::ValueTree& tree, const juce::var& object)
{
    auto* o = object.getDynamicObject();

    if (o == nullptr || ! tree.isValid())
        return;

    for (const auto& p : o->getProperties())
    {
        if (p.value.isObject() && ! p.value.isArray())
        {
            juce::ValueTree child (p.name);
            fromDynamicObject (child, p.value);
            tree.appendChild (child, nullptr);
        }
        else if (holdsOnlyDynamicObjects (p.value))
        {
            // Grouping by type can change the order of siblings: A, B, A written into a new object
            // comes back as A, A, B.
            for (const auto& element : *p.value.getArray())
            {
                juce::ValueTree child (p.name);
                fromDynamicObject (child, element);
                tree.appendChild (child, nullptr);
            }
        }
        else
        {
            tree.setProperty (p.name, p.value, nullptr);
        }
    }
}

namespace
{
bool holdsNaN (const juce::ValueTree& tree)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (const auto& v = tree.getProperty (tree.getPropertyName (i)); v.isDouble() && std::isnan ((double) v))
            return true;

    for (const auto& child : tree)
        if (holdsNaN (child))
            return true;

    return false;
}

void writeNaNAsText (juce::ValueTree tree)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);

        // Replacing the value of an existing name keeps the number and order of properties, so the
        // loop index stays right.
        if (const auto& v = tree.getProperty (name); v.isDouble() && std::isnan ((double) v))
            tree.setProperty (name, numberText::toText (v), nullptr);
    }

    for (auto child : tree)
        writeNaNAsText (child);
}
} // namespace

namespace
{
bool holdsText (const juce::XmlElement& xml)
{
    for (auto* child : xml.getChildIterator())
        if (child->isTextElement() || holdsText (*child))
            return true;

    return false;
}

void removeText (juce::XmlElement& xml)
{
    // This reaches direct children only, hence the recursion.
    xml.deleteAllTextElements();

    for (auto* child : xml.getChildIterator())
        removeText (*child);
}
} // namespace

std::unique_ptr<juce::XmlElement> createXml (const juce::ValueTree& tree)
{
    if (! holdsNaN (tree))
        return tree.createXml();

    // The text goes into a copy, so the caller's tree keeps its NaN values and its listeners hear
    // nothing.
    auto copy = tree.createCopy();
    writeNaNAsText (copy);
    return copy.createXml();
}

juce::ValueTree fromXml (const juce::XmlElement& xml)
{
    // holdsText and removeText look only at what is below an element, so a root that is itself
    // text is turned away here, as an invalid tree.
    if (xml.isTextElement())
        return {};

    if (! holdsText (xml))
        return juce::ValueTree::fromXml (xml);

    juce::XmlElement withoutText (xml);
    removeText (withoutText);
    return juce::ValueTree::fromXml (withoutText);
}

} // namespace taiv::ValueTreeConversion
