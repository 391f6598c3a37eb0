#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace taiv
{

/** A fixed, indexed list of named properties with defaults, written to a JSON
    object and read back with missing values taken as their defaults.

    Subclasses either fill the default table and the value list in their
    constructor and keep the base behaviour, or keep their values in members
    and override the five property operations. Message thread. */
class ObjectWithDefaultProperties
{
public:
    virtual ~ObjectWithDefaultProperties() = default;

    /** A new object holding every value that differs from its default (and
        every value that has no default). */
    virtual juce::var toDynamicObject() const;

    /** Reads every property from the object; missing ones take their default. */
    virtual void fromDynamicObject (const juce::var& object);

    virtual juce::var getDefaultProperty (int index) const;
    virtual int getNumDefaultableProperties() const;
    virtual juce::Identifier getDefaultablePropertyId (int index) const;

    /** The object's value of the property, or its default when the object has
        none (or is no object). */
    juce::var getPropertyWithDefault (const juce::var& object, int index) const;

    /** Sets the property on the object, unless a default is given (neither void
        nor undefined) and the value equals it. */
    void storePropertyInObject (const juce::var& object, int index, const juce::var& value,
                                const juce::var& defaultValue = {}) const;

protected:
    /** For the base behaviour: one name and default per property, in index order. */
    void setDefaultValues (const juce::NamedValueSet& defaults);

    /** For the base behaviour: one live value per property, in index order. */
    void setValueList (const juce::Array<juce::Value>& values);

private:
    juce::NamedValueSet defaultValues;
    juce::Array<juce::Value> valueList;
};

} // namespace taiv
