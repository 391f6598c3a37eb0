/*
 * Feeds NaN, infinity, mistyped values and numbers too large for an int to the readers of stored
 * links, tree items and page headers. Each reader has to come back with a fallback or a clamped
 * value, because converting such a double straight to int is undefined in C++.
 */
#include "widgets/markdown_database/MarkdownDataBase.h"

#include <gtest/gtest.h>

#include <limits>

namespace taiv::test
{

TEST (StoredNumbers, ALinkTypeIsOneOfTheTypesOrTheFallback)
{
    // Types run from 0 to 9, so 10 and -1 take the fallback. A string is read as a number first:
    // "4" gives PageFolder, while "x" reads as 0 and so gives NoLink, not the fallback. An empty
    // var is not taken as 0.
    const struct
    {
        juce::var stored;
        DocLink::LinkType expected;
    } cases[] = {
        { 0, DocLink::NoLink },
        { 1, DocLink::Unresolved },
        { 3, DocLink::PageFile },
        { 9, DocLink::VectorImage },
        { 10, DocLink::Unresolved },
        { -1, DocLink::Unresolved },
        { "4", DocLink::PageFolder },
        { "x", DocLink::NoLink },
        { std::numeric_limits<double>::quiet_NaN(), DocLink::Unresolved },
        { std::numeric_limits<double>::infinity(), DocLink::Unresolved },
        { 1e300, DocLink::Unresolved },
        { -2147483649.0, DocLink::Unresolved },
        { 2147483648.0, DocLink::Unresolved },
        { juce::var(), DocLink::Unresolved },
    };

    for (const auto& c : cases)
        EXPECT_EQ (DocLink::linkTypeFromVar (c.stored, DocLink::Unresolved), c.expected) << c.stored.toString();
}

TEST (StoredNumbers, WeightsAndIndexesOfAStoredItemAreClamped)
{
    for (const auto value : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300,
                              -1e300, 2147483648.0, -2147483649.0 })
    {
        SCOPED_TRACE (value);
        juce::ValueTree v ("Item");
        v.setProperty ("URL", "/page", nullptr);
        v.setProperty ("LinkType", value, nullptr);
        v.setProperty ("DeltaWeight", value, nullptr);
        v.setProperty ("AbsoluteWeight", value, nullptr);
        v.setProperty ("Index", value, nullptr);
        // The child stores no weights, so the sum checked below comes from what its parent was
        // loaded with.
        v.appendChild (juce::ValueTree ("Item"), nullptr);

        MarkdownDataBase::Item item;
        item.fromValueTree (v);

        EXPECT_EQ (item.url.getType(), DocLink::Unresolved);
        EXPECT_LE (std::abs (item.deltaWeight), 1000000);
        EXPECT_LE (std::abs (item.absoluteWeight), 1000000);
        ASSERT_EQ (item.children.size(), 1u);
        EXPECT_LE (std::abs (item.children[0].getWeight()), 3000000) << "summed down the tree without overflowing";
    }

    // A page header's weight is a number of any length.
    auto header = [] (const char* key, const char* value)
    {
        MarkdownParser::HeaderItem h;
        h.key = key;
        h.values.add (value);
        return juce::Array<MarkdownParser::HeaderItem> { h };
    };

    // One item serves all three calls. A trailing "!" sends the number to absoluteWeight, and
    // without it deltaWeight is set. Weights stop at one million in both directions, an index at
    // the largest int.
    MarkdownDataBase::Item fromHeader;
    fromHeader.setWeightFromHeader (header ("weight", "99999999999999999999999!"));
    EXPECT_EQ (fromHeader.absoluteWeight, 1000000);
    fromHeader.setWeightFromHeader (header ("weight", "-99999999999999999999999"));
    EXPECT_EQ (fromHeader.deltaWeight, -1000000);
    fromHeader.setIndexFromHeader (header ("index", "99999999999999999999999"));
    EXPECT_EQ (fromHeader.index, std::numeric_limits<int>::max());
}

} // namespace taiv::test
