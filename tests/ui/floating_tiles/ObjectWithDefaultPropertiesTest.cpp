#include "ui/floating_tiles/ObjectWithDefaultProperties.h"

#include <gtest/gtest.h>

using namespace taiv;

namespace
{

/** Keeps its values in the base's lists: two defaults and one value short. */
struct ListedProperties : public ObjectWithDefaultProperties
{
    ListedProperties()
    {
        juce::NamedValueSet defaults;
        defaults.set ("Width", 100);
        defaults.set ("Name", "none");
        defaults.set ("Extra", 5);
        setDefaultValues (defaults);
        setValueList ({ width, name });
    }

    juce::Value width { juce::var (100) }, name { juce::var ("none") };
};

} // namespace

TEST (ObjectWithDefaultProperties, TheBaseListsWriteOnlyWhatDiffersAndReadDefaults)
{
    ListedProperties p;
    EXPECT_EQ (p.getNumDefaultableProperties(), 3);
    EXPECT_EQ (p.getDefaultablePropertyId (1).toString(), "Name");
    EXPECT_FALSE (p.getDefaultablePropertyId (3).isValid());
    EXPECT_TRUE (p.getDefaultProperty (-1).isVoid());

    // Equal to their defaults: nothing written; the value beyond the list is
    // void, which differs from its default and is written.
    EXPECT_EQ (juce::JSON::toString (p.toDynamicObject(), true), R"({"Extra": null})");

    p.width = 250;
    EXPECT_EQ ((int) p.toDynamicObject()["Width"], 250);

    p.fromDynamicObject (juce::JSON::parse (R"({"Name": "set", "Extra": 9})"));
    EXPECT_EQ ((int) p.width.getValue(), 100);
    EXPECT_EQ (p.name.getValue().toString(), "set");

    p.fromDynamicObject (juce::var (3));
    EXPECT_EQ (p.name.getValue().toString(), "none");
}

TEST (ObjectWithDefaultProperties, StoringSkipsOnlyAGivenDefault)
{
    ListedProperties p;
    juce::var object (new juce::DynamicObject());

    p.storePropertyInObject (object, 0, 100, 100);
    EXPECT_FALSE (object.hasProperty ("Width"));

    p.storePropertyInObject (object, 0, 100);
    EXPECT_TRUE (object.hasProperty ("Width"));

    p.storePropertyInObject (object, 1, "x", juce::var::undefined());
    EXPECT_EQ (object["Name"].toString(), "x");

    // No object or no such property: nothing happens.
    p.storePropertyInObject (juce::var (1), 0, 5);
    p.storePropertyInObject (object, 7, 5);
    EXPECT_EQ (object.getDynamicObject()->getProperties().size(), 2);

    EXPECT_EQ ((int) p.getPropertyWithDefault (object, 0), 100);
    EXPECT_EQ ((int) p.getPropertyWithDefault (object, 2), 5);
    EXPECT_EQ ((int) p.getPropertyWithDefault (juce::var(), 2), 5);
}
