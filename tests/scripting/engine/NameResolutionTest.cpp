/*
 * Checks what the parser makes of names and expressions, mostly by looking at the node type it
 * builds and not by running anything. The tests put clashing names into the harness's root data,
 * parse one expression through parsedAs and see which kind of reference results. Two tests go
 * through the engine instead: one compares the values of snippets, the other the exact messages of
 * parse errors. Names are bound while parsing, so the registrations must be in place before
 * parsedAs is called.
 */
#include "tests/scripting/ScriptHarness.h"

#include <limits>

namespace taiv::test
{
namespace
{

// An API object with a chosen name and one constant, ID, holding that name. The name member is set
// before the constructor body runs, so the body can read it.
struct Named : public ApiClass
{
    explicit Named (const char* n) : ApiClass (1), name (n) { storeConstant ("ID", name.toString()); }
    juce::Identifier getObjectName() const override { return name; }
    juce::Identifier name;
};

/** Parses one expression against the harness's root data. */
template <typename NodeType>
NodeType* parsedAs (ScriptHarness& h, const juce::String& code, RO::ExpPtr& holder,
                    RO::JavascriptNamespace* active = nullptr, const juce::Identifier& callback = {})
{
    RO::Parser p (code, {}, h.data());

    // With no namespace given, the parser keeps the one it starts with.
    if (active != nullptr)
        p.activeNamespace = active;

    // Must be set before reading: a callback's parameters and locals are found only while its name
    // is known to the parser.
    p.parsedCallbackName = callback;
    // The holder owns the tree and the returned pointer only looks into it. Parsing again with the
    // same holder frees the previous tree, so callers must finish with one node before asking for
    // the next.
    holder = p.readExpression();
    // A node of another type gives null, which is how the callers detect a wrong resolution.
    return dynamic_cast<NodeType*> (holder.get());
}

TEST (NameResolution, EarlierKindsWin)
{
    ScriptHarness h;
    h.engine->addCallback ("onControl", 2, 11.6);
    auto* cb = h.data().findCallback ("onControl");
    // The name g is a parameter here and also a global below; the global is expected to win.
    cb->parameterNames[0] = "g";
    cb->parameterNames[1] = "p";
    cb->locals.set ("loc", juce::var());

    juce::DynamicObject::Ptr globals (new juce::DynamicObject());
    globals->setProperty ("g", 1);
    // Clashes with the API object of the same name; Api.ID must still become an API constant.
    globals->setProperty ("Api", 2);
    h.engine->attachGlobals (globals.get());

    juce::ReferenceCountedObjectPtr<Named> api (new Named ("Api"));
    h.engine->addApiObject (api.get());

    // The same name as a register and as a constant: the constant is expected to win.
    h.data().registers.addRegister ("both", 0);
    h.data().constObjects.set ("both", 1);

    RO::ExpPtr e;
    EXPECT_NE (parsedAs<RO::GlobalReference> (h, "g", e, nullptr, "onControl"), nullptr);
    EXPECT_NE (parsedAs<RO::CallbackParameterReference> (h, "p", e, nullptr, "onControl"), nullptr);
    EXPECT_NE (parsedAs<RO::CallbackLocalReference> (h, "loc", e, nullptr, "onControl"), nullptr);
    // The same p as above, but outside the callback, so the parameter is not seen.
    EXPECT_NE (parsedAs<RO::UnqualifiedName> (h, "p", e), nullptr);
    EXPECT_NE (parsedAs<RO::ApiConstant> (h, "Api.ID", e), nullptr);
    EXPECT_NE (parsedAs<RO::ConstReference> (h, "both", e), nullptr);
    // An unknown name is not a parse error; it stays unqualified.
    EXPECT_NE (parsedAs<RO::UnqualifiedName> (h, "elsewhere", e), nullptr);
}

TEST (NameResolution, NamespacesQualifyTheirMembers)
{
    ScriptHarness h;
    RO::JavascriptNamespace::Ptr ns (new RO::JavascriptNamespace ("N"));
    // x exists here and in the root, y only in the root, so the ns field of the parsed node tells
    // which one was found.
    ns->constObjects.set ("x", 1);
    ns->registers.addRegister ("r", 2);
    h.data().namespaces.add (ns);
    h.data().constObjects.set ("x", 10);
    h.data().constObjects.set ("y", 20);

    RO::ExpPtr e;

    auto* inside = parsedAs<RO::ConstReference> (h, "x", e, ns.get());
    ASSERT_NE (inside, nullptr);
    EXPECT_EQ (inside->ns, ns.get());

    auto* qualified = parsedAs<RO::ConstReference> (h, "N.x", e, ns.get());
    ASSERT_NE (qualified, nullptr);
    EXPECT_EQ (qualified->ns, ns.get());

    // N has no y, so the search falls back to the root.
    auto* fromRoot = parsedAs<RO::ConstReference> (h, "y", e, ns.get());
    ASSERT_NE (fromRoot, nullptr);
    EXPECT_EQ (fromRoot->ns, &h.data());

    auto* outside = parsedAs<RO::ConstReference> (h, "N.x", e);
    ASSERT_NE (outside, nullptr);
    EXPECT_EQ (outside->ns, ns.get());

    // The root prefix reaches past the active namespace, whose own x would otherwise win.
    auto* rootQualified = parsedAs<RO::ConstReference> (h, "root.x", e, ns.get());
    ASSERT_NE (rootQualified, nullptr);
    EXPECT_EQ (rootQualified->ns, &h.data());

    auto* reg = parsedAs<RO::RegisterName> (h, "N.r", e);
    ASSERT_NE (reg, nullptr);
    EXPECT_EQ (reg->slot, ns->registers.getSlot (0));

    // Without the prefix or an active namespace, N's register is not found.
    EXPECT_NE (parsedAs<RO::UnqualifiedName> (h, "r", e), nullptr);
}

TEST (NameResolution, TreeShapes)
{
    ScriptHarness h;
    RO::ExpPtr e;

    // x++ is a post-assignment whose value node owns the target.
    auto* post = parsedAs<RO::PostAssignment> (h, "x++", e);
    ASSERT_NE (post, nullptr);
    EXPECT_EQ (post->childAt (0)->childAt (0), post->target);
    // The target is not listed as a second child, so a walk over the children meets it once.
    EXPECT_EQ (post->childAt (1), nullptr);

    auto* pre = parsedAs<RO::SelfAssignment> (h, "++a.b", e);
    ASSERT_NE (pre, nullptr);
    EXPECT_NE (dynamic_cast<RO::DotOperator*> (pre->target), nullptr);

    auto* compound = parsedAs<RO::SelfAssignment> (h, "x += 2", e);
    ASSERT_NE (compound, nullptr);
    EXPECT_NE (dynamic_cast<RO::AdditionOp*> (compound->newValue.get()), nullptr);

    // Negation is built as a subtraction from zero: -1 becomes 0 - 1.
    auto* minus = parsedAs<RO::SubtractionOp> (h, "-1", e);
    ASSERT_NE (minus, nullptr);
    EXPECT_TRUE (sameValue (dynamic_cast<RO::LiteralValue*> (minus->lhs.get())->value, 0));

    auto* chain = parsedAs<RO::Assignment> (h, "a = b = c", e);
    ASSERT_NE (chain, nullptr);
    // Assignment groups to the right, as a = (b = c).
    EXPECT_NE (dynamic_cast<RO::Assignment*> (chain->newValue.get()), nullptr);

    auto* array = parsedAs<RO::ArrayDeclaration> (h, "[1, 2,]", e);
    ASSERT_NE (array, nullptr);
    // The trailing comma adds no element.
    EXPECT_EQ (array->values.size(), 2);

    // The array literal hands a replaced element back to the caller.
    auto* first = array->childAt (0);
    RO::StatementPtr holder (new RO::LiteralValue (array->location, 9));
    EXPECT_TRUE (array->swapChild (holder, first));
    EXPECT_EQ (holder.get(), first);
    // The first element is no longer in the array, so a second swap finds nothing to replace and
    // reports false.
    EXPECT_FALSE (array->swapChild (holder, first));

    // A block removes a statement when offered nothing.
    RO::Parser p ("var a = 1; var b = 2;", {}, h.data());
    auto block = p.readBlock();
    ASSERT_EQ (block->statements.size(), 2);
    RO::StatementPtr none;
    EXPECT_TRUE (block->swapChild (none, block->statements[0]));
    EXPECT_EQ (block->statements.size(), 1);
}

// Statements compute number-like arithmetic trees in place, reading every
// kind of name directly; anything else must still go through the nodes.
TEST (NameResolution, ArithmeticReadsEveryKindOfName)
{
    // Expected values follow from the operators. In the first case f (1) gives y = 1 * 3 - 1 = 2
    // and returns 3, and the outer x adds 10 for 13. In the short-circuit case only b = 1 &&
    // bump() needs its right side, so n ends at 1. A name that was never defined counts as zero in
    // never + 1.
    const SnippetCase cases[] = {
        // A parameter shadows the top-level name of the same name.
        { "return f (1) + x;", "var x = 10; var f = function (x) { var y = x * 3 - 1; return y + x; };", juce::var ((juce::int64) 13) },
        // A name defined only after the function that reads it.
        { "var later = 4; return f();", "var f = function () { return later * 2 + 1; };", juce::var ((juce::int64) 9) },
        // Recursion: the call in the tree runs once, through the nodes.
        { "return f (5);", "var f = function (n) { if (n <= 1) return 1; return n * f (n - 1); };", juce::var ((juce::int64) 120) },
        { "var a = 0; var b = 0; var c = 0; var d = 0; var e = 0;"
          "a = 1 && 2; b = 0 || 0.5 > 0; c = 3 / z; d = 7 % 4 - 1; e = (5 >> 1) + (1 << 3); return [a, b, c, d, e];", "var z = 0;",
          juce::Array<juce::var> { true, true, std::numeric_limits<double>::infinity(), juce::var ((juce::int64) 2), juce::var ((juce::int64) 10) } },
        // A right side that runs code is not run when the left side decides, and runs once otherwise.
        { "var a = 0; var b = 0; var c = 0; a = 0 && bump(); b = 1 && bump(); c = 1 || bump(); return [a, b, c, n];", "var n = 0; var bump = function () { n++; return 1; };",
          juce::Array<juce::var> { false, true, true, juce::var ((juce::int64) 1) } },
        // Strings in the tree go through the operators.
        { "var t = \"a\"; var u = 0; t = t + 1 * 2; u = 1 + 2 + \"b\"; return [t, u];", "", juce::Array<juce::var> { "a2", "3b" } },
        { "var v = 0; v = never + 1; return v;", "", juce::var ((juce::int64) 1) },
        { "return f (3);", "const var K = 1;\ninline function f (p) { local l = p * 2; return l + p - K; }", juce::var ((juce::int64) 8) },
        { "r = r * 2 + 1; return r;", "reg r = 3;", juce::var ((juce::int64) 7) },
    };

    expectSnippetValues (cases);
}

TEST (NameResolution, LiteralFailures)
{
    ScriptHarness h;

    struct Case { const char* code; const char* message; };

    // Numbers are reported as a literal, without their value. In the last case the bracket is
    // still open when the semicolon comes, so that is the token named.
    const Case cases[] = {
        { "var o = {1: 2};", "Found literal when expecting identifier" },
        { "var o = {a 2};", "Found literal when expecting ':'" },
        { "var a = [1 2];", "Found literal when expecting ','" },
        { "var a = isDefined 1;", "Found literal when expecting '('" },
        { "var a = (1;", "Found ';' when expecting ')'" },
    };

    // Compares the whole message, so any added text, such as a position, would fail here.
    for (auto& c : cases)
        EXPECT_EQ (h.engine->executeSnippet (c.code, true, "onInit").getErrorMessage(), c.message) << c.code;
}

} // namespace
} // namespace taiv::test
