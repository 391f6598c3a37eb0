/*
 * Runs small script snippets and compares what each operator gives, in value and in kind. Most
 * tests pass a table of expressions to one helper, which evaluates them through the engine; tests
 * that need constants, several statements or a failure text drive a harness themselves. The
 * comparison keeps 32-bit integers, 64-bit integers and doubles apart, so the C++ type of an
 * expected value is part of the expectation. The last test parses expressions directly and works
 * on the tree instead of a compiled callback.
 */
#include "tests/scripting/ScriptHarness.h"

#include <limits>

namespace taiv::test
{
namespace
{

const juce::var inf (std::numeric_limits<double>::infinity());
// A plain C++ int would make a 32-bit var, which the comparison tells apart from the 64-bit
// integers that script literals and integer arithmetic give.
juce::var opInt64 (juce::int64 v) { return juce::var (v); }

struct ValueCase
{
    const char* expression;
    juce::var expected;
};

void expectValues (std::initializer_list<ValueCase> cases)
{
    // One engine serves a whole table, so a case that changes engine state could affect the cases
    // after it.
    ScriptHarness h;

    for (auto& c : cases)
        EXPECT_TRUE (sameValue (h.eval (c.expression), c.expected)) << c.expression;
}

TEST (Operators, Arithmetic)
{
    // Two integers give a 64-bit integer for + and %, while / gives a double. With a double
    // operand % works on rounded integers and gives a 32-bit result: 7.5 becomes 8, so 7.5 % 2 is
    // 0 and not 1, and 0.4 becomes 0, which ends in infinity like other zero divisors.
    expectValues ({
        { "1 + 2", opInt64 (3) },
        { "undefined + 1", opInt64 (1) },
        { "7 / 2", 3.5 },
        { "7 / 0", inf },
        { "0 / 0", inf },
        { "-7 / 0", inf },
        { "1.5 * 2", 3.0 },
        { "-7 % 2", opInt64 (-1) },
        { "7 % 0", inf },
        { "7.5 % 2", 0 },
        { "-7.5 % 2", 0 },
        { "7 % 2.5", 1 },
        { "7.5 % 0.4", inf },
        { "5 % -1", opInt64 (0) },
        { "9223372036854775807 + 1", opInt64 (std::numeric_limits<juce::int64>::min()) },
        { "\"a\" + 1", "a1" },
        { "1 + \"a\"", "1a" },
    });
}

TEST (Operators, ShiftsAndBits)
{
    // Shifts work on 32 bits and give 32-bit results, while &, | and ^ give 64-bit ones. The shift
    // count wraps at 32, so 1 << 32 is 1 << 0; 4294967296 + 5 keeps its low 32 bits, which are 5.
    // The smallest int is written as a subtraction because 2147483648 does not fit an int.
    expectValues ({
        { "1 << 31", -2147483647 - 1 },
        { "1 << 32", 1 },
        { "-1 >>> 0", -1 },
        { "-1 >>> 28", 15 },
        { "(4294967296 + 5) >> 0", 5 },
        { "-8 >> 1", -4 },
        { "6 & 3", opInt64 (2) },
        { "6 | 3", opInt64 (7) },
        { "6 ^ 3", opInt64 (5) },
        { "true & 1", opInt64 (1) },
    });
}

TEST (Operators, Comparisons)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    juce::ignoreUnused (nan);

    // Arrays compare by content with ==, objects by identity. Text is ordered by character code,
    // so "B" (66) comes before "a" (97).
    expectValues ({
        { "undefined == 0", true },
        { "undefined == false", true },
        { "undefined == undefined", true },
        { "1 == \"1\"", true },
        { "\"B\" < \"a\"", true },
        { "\"\" < \"a\"", true },
        { "\"b\" >= \"b\"", true },
        { "2 <= 1.5", false },
        { "[1, 2] == [1, 2]", true },
        { "[1, 2] == [1, 3]", false },
        { "{a: 1} == {a: 1}", false },
        { "{a: 1} != {a: 1}", true },
        { "1 === 1.0", false },
        { "1 === 1", true },
        { "true === 1", true },   // true is the integer 1, as wide as the literal
        { "false === 0", true },
        { "true !== 1", false },
        { "true === 1.0", false },
        { "true === (1 << 0)", false },
        // 32- and 64-bit integers are different kinds to ===, not to ==.
        { "Math.round(3) === 3", false },
        { "Math.round(3) !== 3", true },
        { "(1 << 0) === 1", false },
        { "\"abc\".length === 3", false },
        { "Math.round(3) == 3", true },
        { "\"abc\".length == 3", true },
        { "Math.round(3) === Math.round(3.2)", true },
        { "typeof true", "number" },
        { "undefined === undefined", true },
        { "null === undefined", false },
        { "1 !== 1.0", true },
    });
}

TEST (Operators, NotANumberComparisons)
{
    ScriptHarness h;
    // Handed in as a constant so that the snippets can name the value directly.
    h.data().constObjects.set ("NAN", std::numeric_limits<double>::quiet_NaN());

    for (auto* op : { "<", "<=", ">", ">=", "==" })
        EXPECT_TRUE (sameValue (h.eval (juce::String ("NAN ") + op + " 1.0"), false)) << op;

    EXPECT_TRUE (sameValue (h.eval ("NAN != 1.0"), true));
}

TEST (Operators, NotANumberJoinsTextAsAWord)
{
    ScriptHarness h;
    h.data().constObjects.set ("NAN", std::numeric_limits<double>::quiet_NaN());

    // This helper builds its own harness, where NAN is not defined; only the cases evaluated
    // through `h` can use that name.
    expectValues ({ { "\"a\" + 7 / 0", "ainf" } });
    EXPECT_TRUE (sameValue (h.eval ("\"a\" + NAN"), "anan"));
    EXPECT_TRUE (sameValue (h.eval ("NAN + \"b\""), "nanb"));
    EXPECT_TRUE (sameValue (h.eval ("\"x\" + Math.sqrt(-1)"), "xnan"));
}

TEST (Operators, LogicalAndConditional)
{
    ScriptHarness h;
    // && and || give a truth value and not an operand, so 2 && 3 is true and not 3. The
    // assignments to `calls` sit on right-hand sides that must be skipped; if either ran, `calls`
    // would no longer be 0.
    auto o = h.run ("var calls = 0;"
                    "var r = [0 && (calls = 1), 1 || (calls = 2), 2 && 3, 0 || 0, 1 ? 10 : 20, 0 ? 10 : 20];"
                    "return [r, calls];");
    ASSERT_FALSE (o.failed) << o.error;

    auto* r = o.value[0].getArray();
    ASSERT_NE (r, nullptr);
    EXPECT_TRUE (sameValue (r->getReference (0), false));
    EXPECT_TRUE (sameValue (r->getReference (1), true));
    EXPECT_TRUE (sameValue (r->getReference (2), true));
    EXPECT_TRUE (sameValue (r->getReference (3), false));
    EXPECT_TRUE (sameValue (r->getReference (4), opInt64 (10)));
    EXPECT_TRUE (sameValue (r->getReference (5), opInt64 (20)));
    EXPECT_TRUE (sameValue (o.value[1], opInt64 (0)));
}

TEST (Operators, PrecedenceFollowsTheDialect)
{
    // The usual grouping would show in the results: 1 || (0 && 0) would be true, and 4 | (1 ^ 5)
    // would be 4.
    expectValues ({
        { "1 || 0 && 0", false },   // (1 || 0) && 0
        { "4 | 1 ^ 5", opInt64 (0) },   // (4 | 1) ^ 5
        { "1 & 2 == 2", opInt64 (1) },  // 1 & (2 == 2)
        { "1 << 1 == 1", 2 },       // 1 << (1 == 1)
        { "1 + 1 << 1", 4 },        // (1 + 1) << 1
        { "-1", opInt64 (-1) },
        { "!0", true },
        { "!5", false },
        { "0 ? 1 : 0 ? 2 : 3", opInt64 (3) },
    });
}

TEST (Operators, Assignments)
{
    ScriptHarness h;
    // x goes 5, 6, 7, 6, then 16, 15, 30. The postfix form gives the old value (a is 5), the
    // prefix forms the new one (c is 7, d is 6).
    auto o = h.run ("var x = 5; var a = x++; var b = x; var c = ++x; var d = --x; x += 10; x -= 1; x *= 2;"
                    "var y = 7; y %= 4; var z = 1; z <<= 3; var p; var q; p = q = 4;"
                    "return [a, b, c, d, x, y, z, p, q];");
    ASSERT_FALSE (o.failed) << o.error;

    // The 8 stays a plain int because <<= gives a 32-bit result like <<.
    const juce::var expected[] = { opInt64 (5), opInt64 (6), opInt64 (7), opInt64 (6), opInt64 (30), opInt64 (3), 8, opInt64 (4), opInt64 (4) };

    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE (sameValue (o.value[i], expected[i])) << i;
}

TEST (Operators, ConditionalAsAssignmentTarget)
{
    ScriptHarness h;
    // Only the chosen branch is written: `a` gets 4 while c is 1, then `b` gets 5 and `a` keeps
    // its 4. The leading `r =` is needed, since a statement that starts with "(" cannot go on with
    // "=".
    auto o = h.run ("var a = 0; var b = 0; var c = 1; var r = (c ? a : b) = 4; c = 0; r = (c ? a : b) = 5; return [a, b];");
    ASSERT_FALSE (o.failed) << o.error;
    EXPECT_TRUE (sameValue (o.value[0], opInt64 (4)));
    EXPECT_TRUE (sameValue (o.value[1], opInt64 (5)));
}

TEST (Operators, IsDefined)
{
    expectValues ({
        { "isDefined(undefined)", false },
        { "isDefined(null)", false },
        { "isDefined(0)", true },
        { "isDefined(\"\")", true },
    });
}

TEST (Operators, UnsupportedOperandKinds)
{
    struct Case { const char* body; const char* message; };

    const Case cases[] = {
        { "return 1.5 | 0;", "'|' is not allowed on the Double type" },
        { "return \"a\" * 2;", "'*' is not allowed on the String type" },
        { "return [1] + 1;", "'+' is not allowed on the Array type" },
        { "return {} < 1;", "'<' is not allowed on the Object type" },
        { "return \"a\" - \"b\";", "'-' is not allowed on the String type" },
        { "return 2.0 >>> 1;", "'>>>' is not allowed on the Double type" },
        { "5 = 3;", "Cannot assign to this expression!" },
        { "var x = (1 + 2) = 3;", "Cannot assign to this expression!" },
        { "(1 + 2) = 3;", "Found '=' when expecting ';'" }, // a statement that starts with "(" is one primary
    };

    for (auto& c : cases)
    {
        // A new engine for each case keeps a failed snippet from influencing the next one.
        ScriptHarness h;
        // The streamed text is built only when the check fails, so the snippet normally runs once.
        EXPECT_TRUE (h.errorOf (c.body).contains (c.message)) << c.body << ": " << h.errorOf (c.body);
    }
}

TEST (Operators, SubscriptTargetIsReachedOncePerReadAndWrite)
{
    ScriptHarness h;
    // Multiplying by 0 keeps the index at 0 while `n` counts its evaluations. The compound form
    // takes two, one to read and one to write; the postfix form takes three, moving `n` from 2 to
    // 5, yet raises a[0] by just one.
    auto o = h.run ("var n = 0; var a = [0, 0]; var k = {get: 0};"
                    "a[(n += 1) * 0] += 1; var afterCompound = n;"
                    "a[(n += 1) * 0]++; return [afterCompound, n, a[0]];");
    ASSERT_FALSE (o.failed) << o.error;
    EXPECT_TRUE (sameValue (o.value[0], opInt64 (2)));
    EXPECT_TRUE (sameValue (o.value[1], opInt64 (5)));
    EXPECT_TRUE (sameValue (o.value[2], opInt64 (2)));
}

TEST (Operators, CompileTimeConstantsAndChildren)
{
    ScriptHarness h;
    RO::Parser p ("1 + 2 * 3", {}, h.data());
    auto e = p.readExpression();

    EXPECT_TRUE (e->isCompileTimeConstant());
    ASSERT_NE (e->childAt (0), nullptr);
    ASSERT_NE (e->childAt (1), nullptr);
    // A null child marks the end of the operands.
    EXPECT_EQ (e->childAt (2), nullptr);

    // Replacing the product by a literal hands the old child back.
    auto* product = e->childAt (1);
    RO::StatementPtr holder (new RO::LiteralValue (e->location, 10));
    EXPECT_TRUE (e->swapChild (holder, product));
    // After the swap `holder` owns the product, so the raw pointer stays valid; the tree now reads
    // 1 + 10.
    EXPECT_EQ (holder.get(), product);

    RO::ExecutionScope scope (nullptr, &h.root(), &h.root());
    EXPECT_TRUE (sameValue (e->evaluate (scope), opInt64 (11)));

    // A statement that is not an expression is refused for an operand slot.
    RO::StatementPtr notAnExpression (new RO::Statement (e->location));
    EXPECT_FALSE (e->swapChild (notAnExpression, e->childAt (0)));

    RO::Parser q ("x = 1", {}, h.data());
    // An assignment has an effect, so it is no constant even though its right side is one.
    EXPECT_FALSE (q.readExpression()->isCompileTimeConstant());
}

} // namespace
} // namespace taiv::test
