#include "tests/scripting/ScriptHarness.h"

namespace taiv::test
{
namespace
{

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

    if (active != nullptr)
        p.activeNamespace = active;

    p.parsedCallbackName = callback;
    holder = p.readExpression();
    return dynamic_cast<NodeType*> (holder.get());
}

TEST (NameResolution, EarlierKindsWin)
{
    ScriptHarness h;
    h.engine->addCallback ("onControl", 2, 11.6);
    auto* cb = h.data().findCallback ("onControl");
    cb->parameterNames[0] = "g";
    cb->parameterNames[1] = "p";
    cb->locals.set ("loc", juce::var());

    juce::DynamicObject::Ptr globals (new juce::DynamicObject());
    globals->setProperty ("g", 1);
    globals->setProperty ("Api", 2);
    h.engine->attachGlobals (globals.get());

    juce::ReferenceCountedObjectPtr<Named> api (new Named ("Api"));
    h.engine->addApiObject (api.get());

    h.data().registers.addRegister ("both", 0);
    h.data().constObjects.set ("both", 1);

    RO::ExpPtr e;
    EXPECT_NE (parsedAs<RO::GlobalReference> (h, "g", e, nullptr, "onControl"), nullptr);
    EXPECT_NE (parsedAs<RO::CallbackParameterReference> (h, "p", e, nullptr, "onControl"), nullptr);
    EXPECT_NE (parsedAs<RO::CallbackLocalReference> (h, "loc", e, nullptr, "onControl"), nullptr);
    EXPECT_NE (parsedAs<RO::UnqualifiedName> (h, "p", e), nullptr);
    EXPECT_NE (parsedAs<RO::ApiConstant> (h, "Api.ID", e), nullptr);
    EXPECT_NE (parsedAs<RO::ConstReference> (h, "both", e), nullptr);
    EXPECT_NE (parsedAs<RO::UnqualifiedName> (h, "elsewhere", e), nullptr);
}

TEST (NameResolution, NamespacesQualifyTheirMembers)
{
    ScriptHarness h;
    RO::JavascriptNamespace::Ptr ns (new RO::JavascriptNamespace ("N"));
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

    auto* fromRoot = parsedAs<RO::ConstReference> (h, "y", e, ns.get());
    ASSERT_NE (fromRoot, nullptr);
    EXPECT_EQ (fromRoot->ns, &h.data());

    auto* outside = parsedAs<RO::ConstReference> (h, "N.x", e);
    ASSERT_NE (outside, nullptr);
    EXPECT_EQ (outside->ns, ns.get());

    auto* rootQualified = parsedAs<RO::ConstReference> (h, "root.x", e, ns.get());
    ASSERT_NE (rootQualified, nullptr);
    EXPECT_EQ (rootQualified->ns, &h.data());

    auto* reg = parsedAs<RO::RegisterName> (h, "N.r", e);
    ASSERT_NE (reg, nullptr);
    EXPECT_EQ (reg->slot, ns->registers.getSlot (0));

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
    EXPECT_EQ (post->childAt (1), nullptr);

    auto* pre = parsedAs<RO::SelfAssignment> (h, "++a.b", e);
    ASSERT_NE (pre, nullptr);
    EXPECT_NE (dynamic_cast<RO::DotOperator*> (pre->target), nullptr);

    auto* compound = parsedAs<RO::SelfAssignment> (h, "x += 2", e);
    ASSERT_NE (compound, nullptr);
    EXPECT_NE (dynamic_cast<RO::AdditionOp*> (compound->newValue.get()), nullptr);

    auto* minus = parsedAs<RO::SubtractionOp> (h, "-1", e);
    ASSERT_NE (minus, nullptr);
    EXPECT_TRUE (sameValue (dynamic_cast<RO::LiteralValue*> (minus->lhs.get())->value, 0));

    auto* chain = parsedAs<RO::Assignment> (h, "a = b = c", e);
    ASSERT_NE (chain, nullptr);
    EXPECT_NE (dynamic_cast<RO::Assignment*> (chain->newValue.get()), nullptr);

    auto* array = parsedAs<RO::ArrayDeclaration> (h, "[1, 2,]", e);
    ASSERT_NE (array, nullptr);
    EXPECT_EQ (array->values.size(), 2);

    // The array literal hands a replaced element back to the caller.
    auto* first = array->childAt (0);
    RO::StatementPtr holder (new RO::LiteralValue (array->location, 9));
    EXPECT_TRUE (array->swapChild (holder, first));
    EXPECT_EQ (holder.get(), first);
    EXPECT_FALSE (array->swapChild (holder, first));

    // A block removes a statement when offered nothing.
    RO::Parser p ("var a = 1; var b = 2;", {}, h.data());
    auto block = p.readBlock();
    ASSERT_EQ (block->statements.size(), 2);
    RO::StatementPtr none;
    EXPECT_TRUE (block->swapChild (none, block->statements[0]));
    EXPECT_EQ (block->statements.size(), 1);
}

TEST (NameResolution, LiteralFailures)
{
    ScriptHarness h;

    struct Case { const char* code; const char* message; };

    const Case cases[] = {
        { "var o = {1: 2};", "Found literal when expecting identifier" },
        { "var o = {a 2};", "Found literal when expecting ':'" },
        { "var a = [1 2];", "Found literal when expecting ','" },
        { "var a = isDefined 1;", "Found literal when expecting '('" },
        { "var a = (1;", "Found ';' when expecting ')'" },
    };

    for (auto& c : cases)
        EXPECT_EQ (h.engine->executeSnippet (c.code, true, "onInit").getErrorMessage(), c.message) << c.code;
}

} // namespace
} // namespace taiv::test
