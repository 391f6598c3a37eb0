/*
 * Converts between an indexed property table and a JSON object, leaving out values that equal
 * their defaults and filling them in again on reading. Both directions go through the virtual
 * count, id and default methods, so a subclass that overrides these still works with the shared
 * store and lookup helpers. In the base behaviour, defaultValues and valueList are matched by
 * index alone.
 */
#include "ui/floating_tiles/ObjectWithDefaultProperties.h"

namespace taiv
{

juce::var ObjectWithDefaultProperties::toDynamicObject() const
{
    juce::var object (new juce::DynamicObject());

    // The count is asked again each step: a subclass may grow its table.
    for (int i = 0; i < getNumDefaultableProperties(); ++i)
    {
        // A value list shorter than the table is allowed: the missing entries count as void here
        // and are skipped on reading.
        const auto value = i < valueList.size() ? valueList.getReference (i).getValue() : juce::var();
        storePropertyInObject (object, i, value, getDefaultProperty (i));
    }

    return object;
}

void ObjectWithDefaultProperties::fromDynamicObject (const juce::var& object)
{
    for (int i = 0; i < getNumDefaultableProperties(); ++i)
    {
        if (i < valueList.size())
            valueList.getReference (i).setValue (getPropertyWithDefault (object, i));
    }
}

juce::var ObjectWithDefaultProperties::getDefaultProperty (int index) const
{
    if (juce::isPositiveAndBelow (index, defaultValues.size()))
        return *defaultValues.getVarPointerAt (index);

    return {};
}

int ObjectWithDefaultProperties::getNumDefaultableProperties() const
{
    return defaultValues.size();
}

juce::Identifier ObjectWithDefaultProperties::getDefaultablePropertyId (int index) const
{
    if (juce::isPositiveAndBelow (index, defaultValues.size()))
        return defaultValues.getName (index);

    return {};
}

juce::var ObjectWithDefaultProperties::getPropertyWithDefault (const juce::var& object, int index) const
{
    const auto id = getDefaultablePropertyId (index);

    // Presence decides, not content: a property stored as void is returned as void and does not
    // fall back to the default.
    if (auto* o = object.getDynamicObject(); o != nullptr && id.isValid() && o->hasProperty (id))
        return o->getProperty (id);

    return getDefaultProperty (index);
}

void ObjectWithDefaultProperties::storePropertyInObject (const juce::var& object, int index, const juce::var& value,
                                                         const juce::var& defaultValue) const
{
    auto* o = object.getDynamicObject();
    const auto id = getDefaultablePropertyId (index);

    if (o == nullptr || ! id.isValid())
        return;

    // The comparison is juce::var's loose one: with a default of 1, a value of 1.0 is left out and
    // reads back as 1.
    if (! defaultValue.isVoid() && ! defaultValue.isUndefined() && value == defaultValue)
        return;

    o->setProperty (id, value);
}

void ObjectWithDefaultProperties::setDefaultValues (const juce::NamedValueSet& defaults)
{
    defaultValues = defaults;
}

void ObjectWithDefaultProperties::setValueList (const juce::Array<juce::Value>& values)
{
    // Copies of a juce::Value share their source, so what fromDynamicObject sets here also reaches
    // the values handed in.
    valueList = values;
}

} // namespace taiv
