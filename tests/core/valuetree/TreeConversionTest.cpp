/*
 * Checks three conversions of juce trees: to compressed base64 text, into the properties of a
 * script object, and from an array of objects to child nodes. The text is decoded here step by
 * step with juce's own classes, which pins its format and not just a round trip. The other two
 * tests also pass a value of the wrong kind and expect no failure from it.
 */
#include "core/valuetree/TreeConversion.h"

#include <gtest/gtest.h>

using namespace taiv;

TEST (TreeConversion, CompressedTextReadsBackAsTheTree)
{
    juce::ValueTree tree ("Matrix");
    tree.setProperty ("NumSourceChannels", 2, nullptr);
    tree.appendChild (juce::ValueTree ("Channel").setProperty ("Index", 1, nullptr), nullptr);

    // The second round takes an invalid tree, which must also give well-formed text and read back
    // as an invalid tree.
    for (const auto& t : { tree, juce::ValueTree() })
    {
        const auto text = TreeConversion::treeToCompressedBase64 (t);
        ASSERT_TRUE (text.containsChar ('.'));

        juce::MemoryBlock bytes;
        ASSERT_TRUE (bytes.fromBase64Encoding (text));
        // The number before the dot is the size in bytes of the compressed data, not of the tree
        // or the text.
        EXPECT_EQ (text.upToFirstOccurrenceOf (".", false, false).getIntValue(), (int) bytes.getSize());

        // The stream reads the block in place without copying it, so the block has to outlive it.
        juce::MemoryInputStream in (bytes, false);
        juce::GZIPDecompressorInputStream unzipped (in);
        const auto back = juce::ValueTree::readFromStream (unzipped);
        EXPECT_TRUE (back.isEquivalentTo (t));
    }
}

TEST (TreeConversion, PropertiesGoIntoAScriptObject)
{
    juce::ValueTree tree ("Item");
    tree.setProperty ("a", 1, nullptr);
    tree.setProperty ("b", "text", nullptr);
    tree.appendChild (juce::ValueTree ("Child"), nullptr);

    juce::var object (new juce::DynamicObject());
    object.getDynamicObject()->setProperty ("a", 7);
    object.getDynamicObject()->setProperty ("kept", true);
    TreeConversion::copyTreePropertiesToObject (tree, object);

    const auto& props = object.getDynamicObject()->getProperties();
    // Three properties are left: a is overwritten, b is added and kept stays. Child nodes are not
    // copied.
    EXPECT_EQ (props.size(), 3);
    EXPECT_EQ ((int) props["a"], 1);
    EXPECT_EQ (props["b"].toString(), "text");
    EXPECT_TRUE ((bool) props["kept"]);
    EXPECT_FALSE (props.contains ("Child"));

    // A var that holds no object is left as it was.
    juce::var notAnObject (5);
    TreeConversion::copyTreePropertiesToObject (tree, notAnObject);
    EXPECT_EQ ((int) notAnObject, 5);
}

TEST (TreeConversion, ObjectArraysBecomeChildren)
{
    auto* first = new juce::DynamicObject();
    first->setProperty ("x", 1);
    first->setProperty ("y", "two");

    // The vars take shared ownership of the raw object pointers. The number and the empty object
    // each still give an empty child, so a child's index matches its element's.
    juce::Array<juce::var> elements { juce::var (first), juce::var (3), juce::var (new juce::DynamicObject()) };
    const auto tree = TreeConversion::objectArrayToTree (juce::var (elements), "List", "Entry");

    EXPECT_EQ (tree.getType().toString(), "List");
    ASSERT_EQ (tree.getNumChildren(), 3);
    EXPECT_EQ (tree.getChild (0).getType().toString(), "Entry");
    // Properties keep the order in which the object received them.
    EXPECT_EQ (tree.getChild (0).getPropertyName (0).toString(), "x");
    EXPECT_EQ (tree.getChild (0).getPropertyName (1).toString(), "y");
    EXPECT_EQ (tree.getChild (0)["y"].toString(), "two");
    EXPECT_EQ (tree.getChild (1).getNumProperties(), 0);
    EXPECT_EQ (tree.getChild (2).getNumProperties(), 0);

    // Anything but an array gives a valid root of the asked type without children.
    const auto none = TreeConversion::objectArrayToTree (juce::var ("not an array"), "List", "Entry");
    EXPECT_EQ (none.getType().toString(), "List");
    EXPECT_EQ (none.getNumChildren(), 0);
}
