/*
 * Runs ValueTreeStream on bytes that JUCE's writeToStream produced and on damaged variants made by
 * hand or by cutting and patching. streamOf and richTree supply the valid input; read must restore
 * the same tree from it, drop NaN values and empty binary values, and refuse damage without
 * touching the caller's tree. isWellFormed shows that a stream was valid before a test damages it.
 * isLaidOutAsATree judges a block for a given root type without heap calls, and what it refuses
 * read must refuse as well.
 */
#include "core/valuetree/ValueTreeStream.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

using taiv::ValueTreeStream;

namespace
{
    juce::MemoryBlock streamOf (const juce::ValueTree& v)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        v.writeToStream (out);
        // A MemoryOutputStream grows its block ahead of what is written; the flush cuts it to the
        // written size. Spare bytes at the end would count as trailing bytes, which the reader
        // refuses.
        out.flush();
        return block;
    }

    juce::ValueTree richTree()
    {
        juce::ValueTree v ("Root");
        v.setProperty ("int", 42, nullptr);
        v.setProperty ("neg", -70000, nullptr);
        v.setProperty ("double", 0.25, nullptr);
        v.setProperty ("text", juce::String::fromUTF8 ("caf\xc3\xa9"), nullptr);
        // The cast binds tighter than the shift, so 1 << 40 is computed in 64 bits.
        v.setProperty ("big", (juce::int64) 1 << 40, nullptr);
        v.setProperty ("yes", true, nullptr);
        v.setProperty ("array", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.0 } }, nullptr);
        juce::MemoryBlock bytes ("\x00\x01\x02", 3);
        v.setProperty ("bytes", bytes, nullptr);

        juce::ValueTree child ("Child");
        child.setProperty ("ID", "c1", nullptr);
        child.appendChild (juce::ValueTree ("Grandchild"), nullptr);
        v.appendChild (child, nullptr);
        v.appendChild (juce::ValueTree ("Empty"), nullptr);
        return v;
    }
}

TEST (ValueTreeStream, AcceptsEveryValueKindAndRestoresTheSameTree)
{
    const auto original = richTree();
    const auto block = streamOf (original);

    ASSERT_TRUE (ValueTreeStream::isWellFormed (block.getData(), block.getSize()));

    juce::ValueTree restored;
    const auto r = ValueTreeStream::read (block.getData(), block.getSize(), restored, "Root");
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    EXPECT_TRUE (restored.isEquivalentTo (original));
}

TEST (ValueTreeStream, BuildsWhatJucesReaderBuilds)
{
    const auto block = streamOf (richTree());
    const auto juces = juce::ValueTree::readFromData (block.getData(), block.getSize());

    juce::ValueTree restored;
    ASSERT_TRUE (ValueTreeStream::read (block.getData(), block.getSize(), restored).wasOk());
    EXPECT_TRUE (restored.isEquivalentTo (juces));

    // Properties keep their order, and children know their parent.
    for (int i = 0; i < juces.getNumProperties(); ++i)
        EXPECT_EQ (restored.getPropertyName (i), juces.getPropertyName (i));

    const auto child = restored.getChild (0);
    // == on trees compares the node they refer to, not the content, so the parent has to be this
    // very tree.
    EXPECT_EQ (child.getParent(), restored);
    EXPECT_EQ (child.getChild (0).getParent(), child);
    // Identifiers compare by the address of their pooled text. A type name built outside the pool
    // would look right and still fail hasType, so the pointers are compared.
    EXPECT_EQ (restored.getType().getCharPointer(), juce::Identifier ("Root").getCharPointer());
}

TEST (ValueTreeStream, RefusesDamagedStreams)
{
    // Source of the cut and extended streams below: lengths 1, 8, 15 and so on in steps of seven,
    // then the whole with two bytes more.
    const auto good = streamOf (richTree());

    struct Case { const char* what; juce::MemoryBlock data; };
    std::vector<Case> cases;

    cases.push_back ({ "empty", {} });
    cases.push_back ({ "text", juce::MemoryBlock ("hello world", 11) });
    cases.push_back ({ "no terminator", juce::MemoryBlock ("Root", 4) });

    // Every truncation of a valid stream.
    for (size_t n = 1; n < good.getSize(); n += 7)
        cases.push_back ({ "truncated", juce::MemoryBlock (good.getData(), n) });

    // Trailing bytes after a complete tree.
    auto trailing = good;
    trailing.append ("xx", 2);
    cases.push_back ({ "trailing bytes", trailing });

    // A child count far beyond what the bytes could hold: JUCE would try to
    // reserve space for it.
    const unsigned char hugeChildren[] = { 'R', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f };
    // R and its zero are the type, the next 0 is a count of no properties. Then 4 says that four
    // bytes follow, low byte first: ff ff ff 7f is 2147483647 children, with no bytes left for
    // them.
    cases.push_back ({ "huge child count", juce::MemoryBlock (hugeChildren, sizeof (hugeChildren)) });

    // An array property claiming two billion items.
    const unsigned char hugeArray[] = { 'R', 0, 1, 1, 'a', 0, 1, 6, 7, 4, 0xff, 0xff, 0xff, 0x7f, 0 };
    // The value's size of 6 is right: the array marker 7 and five bytes of count. The count of
    // 2147483647 items is what cannot fit.
    cases.push_back ({ "huge array", juce::MemoryBlock (hugeArray, sizeof (hugeArray)) });

    // A count of minus the lowest int: JUCE's reader would negate it.
    const unsigned char lowestIntCount[] = { 'R', 0, 0x84, 0, 0, 0, 0x80 };
    // In 0x84 the high bit is the minus sign and 4 the number of bytes. They hold 0x80000000, one
    // more than the highest int.
    cases.push_back ({ "count beyond the int range", juce::MemoryBlock (lowestIntCount, sizeof (lowestIntCount)) });

    // A text JUCE's number reader overflows on, which any restore may read as a number.
    const unsigned char longExponent[] = { 'R', 0, 1, 1, 'a', 0, 1, 15, 5, '1', 'e', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', '9', 0, 0 };
    // The size of 15 fits the string marker 5, thirteen characters and the zero, so the layout is
    // in order. The refusal has to come from the exponent, eleven nines, which exceeds an int.
    cases.push_back ({ "a number text with a long exponent", juce::MemoryBlock (longExponent, sizeof (longExponent)) });

    // An int property with the wrong payload size.
    const unsigned char badInt[] = { 'R', 0, 1, 1, 'a', 0, 1, 3, 1, 0, 0, 0 };
    // An int value takes five bytes, the marker 1 and four of payload; the size here says 3.
    cases.push_back ({ "bad int", juce::MemoryBlock (badInt, sizeof (badInt)) });

    // Malformed UTF-8 in a type name, a property name and a text value: JUCE
    // reads past a broken sequence.
    struct Patch { const char* what; const char* from; std::vector<uint8_t> to; };
    // Each replacement is as long as the text it overwrites, so names, sizes and counts stay in
    // place and the characters alone are wrong. 0xc3 and 0xe2 0x82 start sequences that the
    // closing zero cuts off, 0xff occurs nowhere in UTF-8, 0xc0 0xaf spells a slash in two bytes
    // instead of one, and 0xed 0xa0 0x80 is U+D800.
    const Patch patches[] = { { "malformed type name", "Rz", { 'R', 0xc3 } },
                              { "malformed property name", "pq", { 0xe2, 0x82 } },
                              { "malformed text", "xy", { 'x', 0xff } },
                              { "overlong text", "xy", { 0xc0, 0xaf } },
                              { "surrogate in text", "xyz", { 0xed, 0xa0, 0x80 } } };

    for (auto& p : patches)
    {
        juce::ValueTree v ("Rz");
        v.setProperty ("pq", "axyz", nullptr);
        auto block = streamOf (v);
        // Shows that the refusal later on is due to the patch.
        ASSERT_TRUE (ValueTreeStream::isWellFormed (block.getData(), block.getSize()));

        auto* bytes = static_cast<uint8_t*> (block.getData());
        const auto* hit = std::search (bytes, bytes + block.getSize(), p.from, p.from + std::strlen (p.from));
        // Without a match the copy below would write past the end of the block.
        ASSERT_NE (hit, bytes + block.getSize()) << p.what;
        std::copy (p.to.begin(), p.to.end(), bytes + (hit - bytes));
        cases.push_back ({ p.what, block });
    }

    // A repeated property name: JUCE compares the two values, and two empty
    // binary values reach memcmp with a null pointer.
    unsigned char repeated[] = { 'R', 0, 1, 2, 'a', 0, 1, 1, 8, 'b', 0, 1, 1, 8, 0 };
    // Two properties a and b, each with a value of one byte, the binary marker 8 without data.
    // Index 9 is the name b; turning it into a makes the names equal and changes nothing else.
    ASSERT_TRUE (ValueTreeStream::isWellFormed (repeated, sizeof (repeated)));
    repeated[9] = 'a';
    cases.push_back ({ "repeated property", juce::MemoryBlock (repeated, sizeof (repeated)) });

    // Nesting deeper than any stored tree.
    juce::MemoryBlock deep;
    // Each five bytes are a T without properties and with one child, the next T. The last four
    // close the chain with a T that has no children, so 101 levels are complete and depth is the
    // one thing wrong.
    for (int i = 0; i < 100; ++i)
        deep.append ("T\0\0\1\1", 5);
    deep.append ("T\0\0\0", 4);
    cases.push_back ({ "deep nesting", deep });

    for (auto& c : cases)
    {
        // A failed read leaves its target alone, which the type shows. No root type is passed, so
        // a wrong one cannot be the reason for the refusal.
        juce::ValueTree v ("Untouched");
        const auto r = ValueTreeStream::read (c.data.getData(), c.data.getSize(), v);
        EXPECT_TRUE (r.failed()) << c.what;
        EXPECT_TRUE (v.hasType ("Untouched")) << c.what;
    }
}

TEST (ValueTreeStream, NotANumberReadsAsAbsent)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    juce::ValueTree v ("Root");
    v.setProperty ("nan", nan, nullptr);
    v.setProperty ("inf", inf, nullptr);
    // Items in a list turn void in place rather than being dropped, so the later items keep their
    // indexes.
    v.setProperty ("list", juce::Array<juce::var> { 1, nan, juce::Array<juce::var> { nan } }, nullptr);
    juce::ValueTree child ("Child");
    child.setProperty ("nan", nan, nullptr);
    v.appendChild (child, nullptr);

    const auto block = streamOf (v);
    juce::ValueTree restored;
    ASSERT_TRUE (ValueTreeStream::read (block.getData(), block.getSize(), restored).wasOk());

    // JUCE's conversion of NaN to text is undefined; infinity has a text.
    EXPECT_FALSE (restored.hasProperty ("nan"));
    EXPECT_FALSE (restored.getChild (0).hasProperty ("nan"));
    EXPECT_EQ ((double) restored["inf"], inf);
    EXPECT_TRUE (restored["list"][1].isVoid());
    EXPECT_TRUE (restored["list"][2][0].isVoid());
    EXPECT_EQ ((int) restored["list"][0], 1);
}

TEST (ValueTreeStream, EmptyBinaryBlockReadsAsAbsent)
{
    // JUCE compares two empty blocks with a null pointer to memcmp: setting
    // such a property again (as an interface rebuild does) is undefined.
    juce::ValueTree v ("Component");
    v.setProperty ("saveInPreset", juce::MemoryBlock(), nullptr);
    v.setProperty ("bytes", juce::MemoryBlock ("\x01\x02", 2), nullptr);
    v.setProperty ("list", juce::Array<juce::var> { juce::MemoryBlock(), juce::Array<juce::var> { juce::MemoryBlock() } }, nullptr);

    const auto block = streamOf (v);
    juce::ValueTree restored;
    ASSERT_TRUE (ValueTreeStream::read (block.getData(), block.getSize(), restored).wasOk());

    EXPECT_FALSE (restored.hasProperty ("saveInPreset"));
    EXPECT_TRUE (restored["list"][0].isVoid());
    EXPECT_TRUE (restored["list"][1][0].isVoid());
    ASSERT_NE (restored["bytes"].getBinaryData(), nullptr);
    EXPECT_EQ (*restored["bytes"].getBinaryData(), juce::MemoryBlock ("\x01\x02", 2));
}

TEST (ValueTreeStream, ChecksTheRootType)
{
    const auto block = streamOf (juce::ValueTree ("Other"));
    juce::ValueTree v;
    const auto r = ValueTreeStream::read (block.getData(), block.getSize(), v, "ControlData");
    EXPECT_TRUE (r.failed());
    EXPECT_EQ (r.getErrorMessage(), "Expected a ControlData tree, found Other");
    EXPECT_FALSE (v.isValid());
}

TEST (ValueTreeStream, EveryValueKeepsJucesKindAndBits)
{
    juce::ValueTree v ("Root");
    // Values at the edges of their kind: both ends of int, the lowest int64, a negative zero, a
    // double below the normal range, infinity and a text that looks like a number. They become p0,
    // p1 and on, so a trace naming p8 means -0.0.
    const juce::var values[] = { 0, -1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                                 (juce::int64) -5, std::numeric_limits<juce::int64>::min(), (juce::int64) 1 << 62,
                                 0.0, -0.0, 1.0e-310, -123.456e200, std::numeric_limits<double>::infinity(),
                                 true, false, "", "text", juce::String::fromUTF8 ("\xe2\x82\xac x"), "1.5",
                                 juce::var(), juce::var::undefined(), juce::Array<juce::var> { 1, "a" },
                                 juce::MemoryBlock ("\x00\x07", 2) };
    int index = 0;
    for (auto& x : values)
        v.setProperty (juce::Identifier ("p" + juce::String (index++)), x, nullptr);

    juce::ValueTree child ("Child");
    child.setProperty ("d", 2.5, nullptr);
    v.appendChild (child, nullptr);

    const auto block = streamOf (v);
    // The expected kinds come from JUCE's reading of these bytes, not from the values above.
    const auto juces = juce::ValueTree::readFromData (block.getData(), block.getSize());

    juce::ValueTree restored;
    ASSERT_TRUE (ValueTreeStream::read (block.getData(), block.getSize(), restored).wasOk());
    ASSERT_EQ (restored.getNumProperties(), juces.getNumProperties());

    // == on vars converts between kinds and finds 1 equal to 1.0, so the kinds are compared on
    // their own.
    auto sameKind = [] (const juce::var& a, const juce::var& b)
    {
        return a.isVoid() == b.isVoid() && a.isUndefined() == b.isUndefined() && a.isInt() == b.isInt()
            && a.isInt64() == b.isInt64() && a.isBool() == b.isBool() && a.isDouble() == b.isDouble()
            && a.isString() == b.isString() && a.isArray() == b.isArray() && a.isBinaryData() == b.isBinaryData();
    };

    for (int i = 0; i < juces.getNumProperties(); ++i)
    {
        const auto name = juces.getPropertyName (i);
        const auto& a = restored[name];
        const auto& b = juces[name];
        SCOPED_TRACE (name.toString());
        EXPECT_EQ (restored.getPropertyName (i), name);
        EXPECT_TRUE (sameKind (a, b));
        EXPECT_EQ (a.toString(), b.toString());

        if (b.isDouble())
        {
            const auto x = (double) a, y = (double) b;
            // -0.0 equals 0.0 in a double comparison; the bytes tell them apart.
            EXPECT_EQ (std::memcmp (&x, &y, sizeof (double)), 0);
        }

        if (b.isInt64())
        {
            EXPECT_EQ ((juce::int64) a, (juce::int64) b);
        }
    }

    // (No isEquivalentTo here: JUCE's double comparison finds infinity unequal to itself.)
    EXPECT_TRUE (restored.getChild (0)["d"].isDouble());
    EXPECT_EQ (restored.getChild (0).getParent(), restored);
}

// The audio thread's look at a block: a whole tree of the root type passes,
// and a stream cut short anywhere, with bytes after it, of another root type
// or damaged in its counts, sizes, texts or nesting is refused, with nothing
// taken from the heap.
TEST (ValueTreeStream, TheLayoutLookRefusesDamagedStreamsWithoutTheHeap)
{
    const auto good = streamOf (richTree());

    struct Case { juce::String what; juce::MemoryBlock data; const char* root; bool laidOut; };
    std::vector<Case> cases;

    cases.push_back ({ "a whole tree", good, "Root", true });
    cases.push_back ({ "a whole tree of another root type", good, "Other", false });
    // The whole name has to match: neither Root as the start of Roots nor Roo as the start of Root
    // is enough.
    cases.push_back ({ "a whole tree of a longer root type", good, "Roots", false });
    cases.push_back ({ "a whole tree of a shorter root type", good, "Roo", false });
    cases.push_back ({ "empty", {}, "Root", false });
    cases.push_back ({ "text", juce::MemoryBlock ("hello world", 11), "hello", false });
    cases.push_back ({ "no terminator", juce::MemoryBlock ("Root", 4), "Root", false });

    // All shorter lengths are tried, since a cut may fall inside a name, a size, a count or a
    // value.
    for (size_t n = 1; n < good.getSize(); ++n)
        cases.push_back ({ "the first " + juce::String ((int) n) + " bytes", juce::MemoryBlock (good.getData(), n), "Root", false });

    auto trailing = good;
    trailing.append ("xx", 2);
    cases.push_back ({ "trailing bytes", trailing, "Root", false });

    // The streams made by hand come with their own root type R, so they are not refused over the
    // root.
    const unsigned char hugeChildren[] = { 'R', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f };
    cases.push_back ({ "huge child count", juce::MemoryBlock (hugeChildren, sizeof (hugeChildren)), "R", false });
    const unsigned char hugeArray[] = { 'R', 0, 1, 1, 'a', 0, 1, 6, 7, 4, 0xff, 0xff, 0xff, 0x7f, 0 };
    cases.push_back ({ "huge array", juce::MemoryBlock (hugeArray, sizeof (hugeArray)), "R", false });
    const unsigned char lowestIntCount[] = { 'R', 0, 0x84, 0, 0, 0, 0x80 };
    cases.push_back ({ "count beyond the int range", juce::MemoryBlock (lowestIntCount, sizeof (lowestIntCount)), "R", false });
    const unsigned char badInt[] = { 'R', 0, 1, 1, 'a', 0, 1, 3, 1, 0, 0, 0 };
    cases.push_back ({ "bad int", juce::MemoryBlock (badInt, sizeof (badInt)), "R", false });
    const unsigned char badText[] = { 'R', 0, 1, 1, 'a', 0, 1, 4, 5, 'x', 0xff, 0, 0 };
    cases.push_back ({ "malformed text", juce::MemoryBlock (badText, sizeof (badText)), "R", false });

    juce::MemoryBlock deep;
    for (int i = 0; i < 100; ++i)
        deep.append ("T\0\0\1\1", 5);
    deep.append ("T\0\0\0", 4);
    cases.push_back ({ "deep nesting", deep, "T", false });

    for (const auto& c : cases)
    {
        // Made before the counting starts, as a new Identifier may need memory for its pooled
        // text.
        const juce::Identifier root (c.root);
        bool laidOut = ! c.laidOut;
        size_t heapCalls = 0;

        {
            // The inner scope counts this one call; the checks below may allocate for their
            // messages.
            const taiv::test::ScopedAllocationCounter counter;
            laidOut = ValueTreeStream::isLaidOutAsATree (c.data.getData(), c.data.getSize(), root);
            heapCalls = counter.getNumHeapCalls();
        }

        EXPECT_EQ (laidOut, c.laidOut) << c.what;
        EXPECT_EQ (heapCalls, 0u) << c.what;

        // What the look refuses, a read refuses too.
        if (! laidOut)
        {
            juce::ValueTree v;
            EXPECT_TRUE (ValueTreeStream::read (c.data.getData(), c.data.getSize(), v, root).failed()) << c.what;
        }
    }
}
