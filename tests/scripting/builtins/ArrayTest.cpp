/*
 * Calls the script engine's Array methods as native functions, without running a script, and
 * checks both the return value and the array left behind. The harness finds a method on the root's
 * class object and passes the test's array as the this-object. Copies of such a var share one
 * array, so changes made by a call show in the test's own variable. Errors arrive here as a thrown
 * juce::String, since no script expression surrounds the call.
 */
#include "tests/scripting/builtins/BuiltinsHarness.h"

namespace taiv::test
{
namespace
{

juce::String text (const juce::var& v) { return juce::JSON::toString (v, true); }

TEST (ArrayClass, PushPopInsert)
{
    ScriptHarness h;
    auto a = makeArray ({ 3, 1, 2 });
    // The result is the new length: three elements plus two pushed makes 5.
    EXPECT_TRUE (sameValue (callBuiltin (h, "Array", "push", a, { 4, 5 }), 5));
    EXPECT_EQ (text (a), "[3, 1, 2, 4, 5]");
    EXPECT_TRUE (sameValue (callBuiltin (h, "Array", "pop", a), 5));

    // The first argument is the index and the rest are values inserted in their given order, so {
    // 1, 8, 9 } puts 8 at index 1 and 9 at index 2. An index past the end or below zero appends.
    const std::pair<juce::Array<juce::var>, const char*> inserts[] = {
        { { 1, 8, 9 }, "[1, 8, 9, 2, 3]" },
        { { 3, 7 }, "[1, 2, 3, 7]" },
        { { 10, 7, 8 }, "[1, 2, 3, 7, 8]" },
        { { -1, 7 }, "[1, 2, 3, 7]" },
    };

    for (auto& c : inserts)
    {
        auto b = makeArray ({ 1, 2, 3 });
        EXPECT_TRUE (callBuiltin (h, "Array", "insert", b, c.first).isVoid());
        EXPECT_EQ (text (b), c.second);
    }

    auto empty = makeArray ({});
    EXPECT_TRUE (callBuiltin (h, "Array", "pop", empty).isVoid());
    EXPECT_EQ (empty.size(), 0);
    // A this-object that is not an array gives a void result instead of an error.
    EXPECT_TRUE (callBuiltin (h, "Array", "push", 5, { 1 }).isVoid());
}

TEST (ArrayClass, SearchingAndRemoving)
{
    ScriptHarness h;

    auto ones = makeArray ({ 1, 2, 1, 1.0 });
    // All matches go, and 1.0 counts as equal to 1, which leaves the 2.
    callBuiltin (h, "Array", "remove", ones, { 1 });
    EXPECT_EQ (text (ones), "[2]");

    auto half = makeArray ({ 0.5 });
    // The two searches differ in what they call equal: contains matches 0.5 with true, indexOf
    // does not.
    EXPECT_TRUE (sameValue (callBuiltin (h, "Array", "contains", half, { true }), true));
    EXPECT_TRUE (sameValue (callBuiltin (h, "Array", "indexOf", half, { true }), -1));

    auto mixed = makeArray ({ 1.0, 1 });
    // The arguments after the value are the start index and a flag for strict types. With the flag
    // set, 1 passes over 1.0 and is found at index 1; without it, 1.0 at index 0 already matches.
    EXPECT_TRUE (sameValue (callBuiltin (h, "Array", "indexOf", mixed, { 1, 0, 1 }), 1));
    EXPECT_TRUE (sameValue (callBuiltin (h, "Array", "indexOf", mixed, { 1 }), 0));
    EXPECT_TRUE (sameValue (callBuiltin (h, "Array", "indexOf", mixed, { 1, 5 }), -1));
    EXPECT_TRUE (sameValue (callBuiltin (h, "Array", "indexOf", mixed, { 1, -3 }), 0));
    EXPECT_TRUE (sameValue (callBuiltin (h, "Array", "contains", 5, { 5 }), false));

    EXPECT_TRUE (sameValue (callBuiltin (h, "Array", "isArray", mixed, { 5 }), false));
    EXPECT_TRUE (sameValue (callBuiltin (h, "Array", "isArray", 5, { mixed }), true));
}

TEST (ArrayClass, JoinConcatReverseReserveClear)
{
    ScriptHarness h;
    EXPECT_EQ (callBuiltin (h, "Array", "join", makeArray ({}), { "," }).toString(), "");
    EXPECT_EQ (callBuiltin (h, "Array", "join", makeArray ({ 1, 2 })).toString(), "12");
    EXPECT_EQ (callBuiltin (h, "Array", "join", makeArray ({ 1, "a" }), { ", " }).toString(), "1, a");

    auto a = makeArray ({ 1 });
    // Elements of array arguments are appended in place, while the plain 7 is skipped.
    EXPECT_TRUE (callBuiltin (h, "Array", "concat", a, { makeArray ({ 4 }), makeArray ({ 5, 6 }), 7 }).isVoid());
    EXPECT_EQ (text (a), "[1, 4, 5, 6]");

    // With itself: the array's elements as they were before the call, once.
    auto self = makeArray ({ 1, 2 });
    // Two elements plus two copies of the original pair make six. Reading the grown array for the
    // second argument would give eight.
    callBuiltin (h, "Array", "concat", self, { self, self });
    EXPECT_EQ (text (self), "[1, 2, 1, 2, 1, 2]");

    callBuiltin (h, "Array", "reverse", a);
    EXPECT_EQ (text (a), "[6, 5, 4, 1]");
    callBuiltin (h, "Array", "reserve", a, { 100 });
    // Neither a size beyond the int range nor a negative one may disturb the contents.
    callBuiltin (h, "Array", "reserve", a, { 1e12 });
    callBuiltin (h, "Array", "reserve", a, { -4 });
    EXPECT_EQ (text (a), "[6, 5, 4, 1]");
    callBuiltin (h, "Array", "clear", a);
    EXPECT_EQ (a.size(), 0);
}

TEST (ArrayClass, Sorting)
{
    ScriptHarness h;
    auto a = makeArray ({ 3, 1.5, 2, -1 });
    callBuiltin (h, "Array", "sort", a);
    EXPECT_EQ (text (a), "[-1, 1.5, 2, 3]");

    // Runs of digits compare as numbers and case is ignored, so 2 comes before 10.
    auto natural = makeArray ({ "item10", "Item2", "item1" });
    callBuiltin (h, "Array", "sortNatural", natural);
    EXPECT_EQ (text (natural), R"(["item1", "Item2", "item10"])");

    auto arrays = makeArray ({ makeArray ({ 1 }), makeArray ({ 2 }) });
    EXPECT_THROW (callBuiltin (h, "Array", "sort", arrays), juce::String);

    // The check above proves that something is thrown; this second call reads the message. Alone
    // it would also pass if nothing were thrown.
    try { callBuiltin (h, "Array", "sort", arrays); }
    catch (const juce::String& s) { EXPECT_EQ (s, "Can't compare arrays or objects"); }
}

TEST (ArrayClass, SortKeepsEveryElementWhateverTheComparisonSays)
{
    ScriptHarness h;

    // Texts compare equal to everything while numbers do not: no consistent order.
    juce::Array<juce::var> items;
    juce::Random r (42);

    for (int i = 0; i < 300; ++i)
        items.add (i % 3 == 0 ? juce::var (juce::String (i)) : juce::var (r.nextInt (50)));

    // The var gets its own copy of the array, so items keeps the unsorted elements for the
    // comparison below.
    juce::var a (items);
    callBuiltin (h, "Array", "sort", a);
    ASSERT_EQ (a.size(), items.size());

    // Numbers repeat, as 200 draws share 50 possible values. Comparing how often an item occurs
    // before and after therefore catches a lost element as well as a doubled one.
    for (auto& item : items)
    {
        int expected = 0, found = 0;

        for (auto& x : items) expected += RO::TypeEqualsOp::areTypeEqual (x, item) ? 1 : 0;
        for (auto& x : *a.getArray()) found += RO::TypeEqualsOp::areTypeEqual (x, item) ? 1 : 0;

        EXPECT_EQ (found, expected);
    }

    // A comparison that fails part-way leaves the array as it was.
    auto object = juce::var (new juce::DynamicObject());
    auto failing = makeArray ({ 5, 4, object, 3, 2, 1 });
    const auto before = text (failing);
    EXPECT_THROW (callBuiltin (h, "Array", "sort", failing), juce::String);
    EXPECT_EQ (text (failing), before);
}

} // namespace
} // namespace taiv::test
