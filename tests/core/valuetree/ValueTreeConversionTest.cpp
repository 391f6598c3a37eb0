/*
 * Converts between juce::var objects, ValueTrees and XML and compares the results with the source
 * or with JUCE's own conversion. The helpers treeOf and objectOf each run one direction on a fresh
 * target, so a round trip is one call inside the other, judged as one-line JSON or with
 * isEquivalentTo. Other tests call the conversion directly, to see what it does to a tree that
 * already holds something.
 */
#include "core/util/NumberText.h"
#include "core/valuetree/ValueTreeConversion.h"
#include "tests/support/JuceAssertionTrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace taiv::test
{
namespace
{
juce::var parse (const char* json) { return juce::JSON::parse (json); }

// The one-line form keeps the order of the keys, so comparing two texts compares order as well as
// names and values.
juce::String asJson (const juce::var& v) { return juce::JSON::toString (v, true); }

juce::ValueTree treeOf (const juce::var& object)
{
    juce::ValueTree tree ("Root");
    ValueTreeConversion::fromDynamicObject (tree, object);
    return tree;
}

juce::var objectOf (const juce::ValueTree& tree)
{
    juce::var object (new juce::DynamicObject());
    ValueTreeConversion::toDynamicObject (object, tree);
    return object;
}
} // namespace

TEST (ValueTreeConversion, NestedObjectsBecomeChildrenAndComeBack)
{
    const auto source = parse (R"({"a": 1, "inner": {"b": "x"}})");
    const auto tree = treeOf (source);

    EXPECT_EQ (tree.getNumProperties(), 1);
    EXPECT_EQ ((int) tree["a"], 1);
    ASSERT_EQ (tree.getNumChildren(), 1);
    EXPECT_EQ (tree.getChild (0).getType().toString(), "inner");
    EXPECT_EQ (tree.getChild (0)["b"].toString(), "x");

    EXPECT_EQ (asJson (objectOf (tree)), asJson (source));
}

TEST (ValueTreeConversion, ArraysStayPropertiesUnlessTheyHoldObjects)
{
    const auto numbers = treeOf (parse (R"({"list": [1, 2, 3]})"));
    EXPECT_EQ (numbers.getNumChildren(), 0);
    ASSERT_TRUE (numbers["list"].isArray());
    EXPECT_EQ (numbers["list"].getArray()->size(), 3);
    EXPECT_EQ (asJson (objectOf (numbers)), asJson (parse (R"({"list": [1, 2, 3]})")));

    // Repeated children read as an array of objects; writing it back keeps every one.
    juce::ValueTree repeated ("Root");
    // An object cannot hold the key Item twice, so the two children have to share one array under
    // that name.
    repeated.appendChild (juce::ValueTree ("Item", { { "v", 1 } }), nullptr);
    repeated.appendChild (juce::ValueTree ("Item", { { "v", 2 } }), nullptr);
    const auto object = objectOf (repeated);
    ASSERT_TRUE (object["Item"].isArray());

    const auto back = treeOf (object);
    ASSERT_EQ (back.getNumChildren(), 2);
    EXPECT_TRUE (back.isEquivalentTo (repeated));

    // A mixed array is a value, not a list of children.
    const auto mixed = treeOf (parse (R"({"m": [1, {"x": 2}]})"));
    // The 1 has no properties to make a child from, so the whole array stays under m, its object
    // included.
    EXPECT_EQ (mixed.getNumChildren(), 0);
    EXPECT_TRUE (mixed["m"].isArray());
}

TEST (ValueTreeConversion, NoObjectOrNoTreeChangesNothing)
{
    // None of these holds a DynamicObject. The property set beforehand shows that the tree is
    // neither filled nor cleared.
    for (const auto& source : { juce::var(), juce::var (3), juce::var ("text"), parse ("[1, 2]") })
    {
        juce::ValueTree tree ("Root");
        tree.setProperty ("keep", 1, nullptr);
        ValueTreeConversion::fromDynamicObject (tree, source);
        EXPECT_EQ (tree.getNumProperties(), 1);
        EXPECT_EQ (tree.getNumChildren(), 0);
    }

    // A default ValueTree has no node behind it, so there is nowhere to store a and the handle
    // must stay invalid.
    juce::ValueTree invalid;
    ValueTreeConversion::fromDynamicObject (invalid, parse (R"({"a": 1})"));
    EXPECT_FALSE (invalid.isValid());
}

TEST (ValueTreeConversion, ExistingPropertiesAreReplacedAndChildrenAppended)
{
    juce::ValueTree tree ("Root");
    tree.setProperty ("a", 5, nullptr);
    tree.appendChild (juce::ValueTree ("old"), nullptr);

    // The key a overwrites 5 with 6, while inner becomes a child even though its object is empty.
    // It lands at index 1, behind the child that was there.
    ValueTreeConversion::fromDynamicObject (tree, parse (R"({"a": 6, "inner": {}})"));
    EXPECT_EQ ((int) tree["a"], 6);
    ASSERT_EQ (tree.getNumChildren(), 2);
    EXPECT_EQ (tree.getChild (1).getType().toString(), "inner");
}

} // namespace taiv::test

// XML from outside may hold text, which no tree can: it is left out, as
// JUCE's conversion leaves it out after asserting on each piece; the rest
// reads as JUCE reads it.
TEST (ValueTreeConversion, TheTreeOfXmlLeavesItsTextOutWithoutJuceAsserting)
{
    // Each pair holds the XML to convert and the same XML with its text removed. The last pair has
    // no text: its base64: attribute, which JUCE reads as binary data, must come through like
    // JUCE's.
    const struct
    {
        const char* xml;
        const char* withoutText;
    } cases[] = {
        { "<Preset a=\"1\"><Content>text<Knob id=\"K\"/>more</Content>tail</Preset>",
          "<Preset a=\"1\"><Content><Knob id=\"K\"/></Content></Preset>" },
        { "<A>only text</A>", "<A/>" },
        { "<A><B><C>deep</C></B></A>", "<A><B><C/></B></A>" },
        { "<A base64:data=\"AAEC\" x=\"y\"><B/></A>", "<A base64:data=\"AAEC\" x=\"y\"><B/></A>" } };

    // Created before the conversions, so it watches JUCE's fromXml as well. That one gets the XML
    // without text, on which it has no text to assert.
    taiv::test::JuceAssertionTrap assertions;

    for (const auto& c : cases)
    {
        const auto xml = juce::parseXML (c.xml);
        const auto expected = juce::parseXML (c.withoutText);
        ASSERT_NE (xml, nullptr) << c.xml;
        ASSERT_NE (expected, nullptr) << c.withoutText;

        const auto tree = ValueTreeConversion::fromXml (*xml);
        EXPECT_TRUE (tree.isEquivalentTo (juce::ValueTree::fromXml (*expected))) << c.xml << " read as " << tree.toXmlString();
    }

    // The caller owns the raw pointer createTextElement returns. A text element alone has no type
    // to name a tree after.
    const std::unique_ptr<juce::XmlElement> text (juce::XmlElement::createTextElement ("text"));
    EXPECT_FALSE (ValueTreeConversion::fromXml (*text).isValid());

    const auto fired = assertions.takeFired();
    EXPECT_TRUE (fired.isEmpty()) << "JUCE's checks fired: " << fired.joinIntoString (", ");
}

TEST (ValueTreeConversion, XmlOfTreesWithNumbersThatAreNoFiniteNumbers)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    juce::ValueTree preset ("Preset");
    preset.setProperty ("Value", nan, nullptr);
    preset.setProperty ("Gain", 0.5, nullptr);
    juce::ValueTree control ("Control");
    // Negating a NaN changes its sign bit at most; the XML must say nan all the same, without a
    // minus.
    control.setProperty ("value", -nan, nullptr);
    control.setProperty ("max", inf, nullptr);
    control.setProperty ("min", -inf, nullptr);
    control.setProperty ("id", "Knob", nullptr);
    preset.appendChild (control, nullptr);

    const auto xml = taiv::ValueTreeConversion::createXml (preset);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("Value"), "nan");
    EXPECT_EQ (xml->getStringAttribute ("Gain"), "0.5");
    auto* c = xml->getChildByName ("Control");
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->getStringAttribute ("value"), "nan");
    EXPECT_EQ (c->getStringAttribute ("max"), "inf");
    EXPECT_EQ (c->getStringAttribute ("min"), "-inf");
    EXPECT_EQ (c->getStringAttribute ("id"), "Knob");

    // The tree itself keeps its numbers, and reading back gives a NaN again.
    EXPECT_TRUE (preset["Value"].isDouble());
    // A NaN is unequal to itself, so isnan is the test that works here.
    EXPECT_TRUE (std::isnan (taiv::numberText::readDouble (juce::ValueTree::fromXml (*xml)["Value"].toString())));

    // A tree without a NaN is written as JUCE writes it.
    juce::ValueTree plain ("Plain");
    plain.setProperty ("Gain", 0.25, nullptr);
    // With false, the order of the attributes has to match too.
    EXPECT_TRUE (taiv::ValueTreeConversion::createXml (plain)->isEquivalentTo (plain.createXml().get(), false));
}
