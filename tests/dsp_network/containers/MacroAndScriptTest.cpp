/*
 * Builds small networks from value trees and checks two sides of a container: its macro
 * parameters, which pass a scaled value on to the parameters of other nodes, and the methods a
 * script calls by name on a node. A test changes the network through the value tree, a parameter
 * object or `call`, then reads back the tree, the node objects or the fields of a probe. Values
 * set on a macro are read from the probe after applyWaitingChanges has run, so that step has to
 * stay between setting and checking. Script errors arrive as a thrown juce::String.
 */
#include "tests/dsp_network/containers/ContainerFixture.h"

#include "core/util/NumberText.h"
#include "tests/support/JuceAssertionTrap.h"

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
using MacroParameters = ContainerTest;
using NodeScriptMethods = ContainerTest;

// Gives an entry with a range from 0 to maxValue and a stored value of 0. It has no Connections
// child, so a test that wants a target has to create that child itself.
juce::ValueTree macro (const juce::String& id, double maxValue = 1.0)
{
    juce::ValueTree p (ids::Parameter);
    p.setProperty (ids::ID, id, nullptr);
    p.setProperty (ids::MinValue, 0.0, nullptr);
    p.setProperty (ids::MaxValue, maxValue, nullptr);
    p.setProperty (ids::Value, 0.0, nullptr);
    return p;
}

TEST_F (MacroParameters, StoredEntriesBecomeConnectedMacrosInOrder)
{
    auto c = container ("c", "chain", { probe ("a") });
    auto params = c.getOrCreateChildWithName (ids::Parameters, nullptr);
    auto first = macro ("First", 10.0);
    // The connection is in the tree before build, so this covers loading a stored connection; the
    // next test covers adding one to a running network.
    first.getOrCreateChildWithName (ids::Connections, nullptr).addChild (connection ("a", "Mul"), -1, nullptr);
    params.addChild (first, -1, nullptr);
    params.addChild (macro ("Second"), -1, nullptr);

    auto* net = build ({ c }, 2, 64);
    auto* chain = net->findNodeById ("c");
    ASSERT_EQ (chain->getNumParameters(), 2);
    EXPECT_EQ (chain->getParameterFromIndex (0)->getId(), "First");
    EXPECT_EQ (chain->getParameterFromIndex (1)->getId(), "Second");

    // 5 of 0..10 is half way, which is 5 of the target's 0..10.
    chain->getParameterFromIndex (0)->setValueSync (5.0);
    applyWaitingChanges (*net);
    EXPECT_FLOAT_EQ (probeOf (net, "a")->mul, 5.0f);
}

TEST_F (MacroParameters, ConnectionsAndRangeRebuildValueDoesNot)
{
    auto* net = build ({ container ("c", "chain", { probe ("a"), probe ("b") }) }, 2, 64);
    auto* chain = net->findNodeById ("c");
    auto pTree = chain->getValueTree().getChildWithName (ids::Parameters);
    // The entry goes into the live tree and the lookup just below already expects a parameter for
    // it, so the container has to react to the tree change synchronously.
    pTree.addChild (macro ("Depth"), -1, nullptr);

    auto* m = dynamic_cast<NodeContainer::MacroParameter*> (chain->getParameterFromName ("Depth"));
    ASSERT_NE (m, nullptr);

    m->getConnectionTree().addChild (connection ("a", "Add"), -1, nullptr);
    m->setValueSync (1.0);
    applyWaitingChanges (*net);
    // The top of the macro's 0..1 range lands on the top of the target's range, which is 10 for
    // Add.
    EXPECT_FLOAT_EQ (probeOf (net, "a")->add, 10.0f);
    // Connecting also marks the target parameter's own tree as automated.
    EXPECT_TRUE ((bool) net->findNodeById ("a")->getParameterFromName ("Add")->data[ids::Automated]);

    // A second target joins the chain.
    m->getConnectionTree().addChild (connection ("b", "Add"), -1, nullptr);
    m->setValueSync (0.5);
    applyWaitingChanges (*net);
    // Half way gives 0 here, while the full value gave 10 on the other probe: the range of Add is
    // centred on zero, unlike Mul, where half way gives 5.
    EXPECT_FLOAT_EQ (probeOf (net, "b")->add, 0.0f);

    // The target object's identity shows whether the connection was rebuilt. Writing the value
    // must keep the same object; changing the range must replace it, because the scaling depends
    // on the range.
    auto* target = m->getTargetHolder()->getTarget();
    m->data.setProperty (ids::Value, 0.75, nullptr);
    EXPECT_EQ (m->getTargetHolder()->getTarget(), target);

    m->data.setProperty (ids::MaxValue, 2.0, nullptr);
    EXPECT_NE (m->getTargetHolder()->getTarget(), target);

    // Removing the entry removes the parameter; an unknown tree changes nothing.
    pTree.removeChild (m->data, nullptr);
    // The parameter is looked up through the container from here on, since `m` no longer belongs
    // to it once its entry is removed.
    EXPECT_EQ (chain->getParameterFromName ("Depth"), nullptr);
    EXPECT_EQ (chain->getNumParameters(), 0);
}

TEST_F (MacroParameters, ConnectToAddsATargetToTheNamedMacro)
{
    auto* net = build ({ container ("c", "chain", { probe ("a") }) }, 2, 64);
    auto* chain = net->findNodeById ("c");
    // No macro of this name exists yet, so the call creates it. The returned var holds a reference
    // to the object, and `m` is taken from it below.
    auto gain = call (*chain, "getParameter", { "Gain" });
    auto* target = net->findNodeById ("a")->getParameterFromName ("Mul");
    call (*chain, "connectTo", { juce::var (target), "Gain" });

    auto* m = dynamic_cast<NodeContainer::MacroParameter*> (gain.getObject());
    ASSERT_NE (m, nullptr);
    EXPECT_EQ (m->getNumConnections(), 1);
    m->setValueSync (0.5);
    applyWaitingChanges (*net);
    // The new macro runs from 0 to 1 and Mul from 0 to 10, so 0.5 arrives as 5.
    EXPECT_FLOAT_EQ (probeOf (net, "a")->mul, 5.0f);

    // A number is not a parameter object, so the call returns void instead of connecting
    // something.
    EXPECT_TRUE (call (*chain, "connectTo", { 3, "Gain" }).isVoid());
}

TEST_F (NodeScriptMethods, GetParameterCreatesAMacroOnceOnContainers)
{
    auto* net = build ({ container ("c", "chain", { probe ("a") }) });
    auto* chain = net->findNodeById ("c");

    auto p = call (*chain, "getParameter", { "Gain" });
    auto* param = dynamic_cast<Parameter*> (p.getObject());
    ASSERT_NE (param, nullptr);
    // These are the defaults of a macro created by a script. Its value starts at 1, the top of the
    // range, not at 0.
    EXPECT_EQ ((double) param->data[ids::MinValue], 0.0);
    EXPECT_EQ ((double) param->data[ids::MaxValue], 1.0);
    EXPECT_EQ ((double) param->data[ids::StepSize], 0.0);
    EXPECT_EQ ((double) param->data[ids::SkewFactor], 1.0);
    EXPECT_EQ ((double) param->data[ids::Value], 1.0);
    // Asking again under the same name returns the same object, and the count stays at one.
    EXPECT_EQ (call (*chain, "getParameter", { "Gain" }).getObject(), param);
    EXPECT_EQ (chain->getNumParameters(), 1);

    auto three = call (*chain, "getParameter", { 3 });
    ASSERT_NE (dynamic_cast<Parameter*> (three.getObject()), nullptr);
    // On a container a number is taken as a name, so 3 creates a macro called "3" and is not read
    // as an index.
    EXPECT_EQ (dynamic_cast<Parameter*> (three.getObject())->getId(), "3");

    auto* a = net->findNodeById ("a");
    // On a node that is not a container a number is an index. An index outside the list or an
    // unknown name yields no object, and nothing is created.
    EXPECT_EQ (call (*a, "getParameter", { 1 }).getObject(), a->getParameterFromIndex (1));
    EXPECT_TRUE (call (*a, "getParameter", { 7 }).getObject() == nullptr);
    EXPECT_TRUE (call (*a, "getParameter", { -1 }).getObject() == nullptr);
    EXPECT_TRUE (call (*a, "getParameter", { "Nope" }).getObject() == nullptr);
}

TEST_F (NodeScriptMethods, SetBypassedIsRuntimeOnly)
{
    auto* net = build ({ probe ("a") });
    auto* a = net->findNodeById ("a");
    call (*a, "setBypassed", { true });
    EXPECT_TRUE ((bool) call (*a, "isBypassed"));
    // The node is bypassed while its stored property stays false, so the script's change does not
    // end up in the saved tree.
    EXPECT_FALSE ((bool) a->getValueTree()[ids::Bypassed]);

    call (*a, "set", { "Bypassed", false });
    // Going through `set` with the property's name does not lift the bypass made by setBypassed;
    // the running state stays as it was.
    EXPECT_TRUE (a->isBypassed());
}

TEST_F (NodeScriptMethods, SetAndGet)
{
    auto* net = build ({ container ("c", "chain") });
    auto* c = net->findNodeById ("c");

    call (*c, "set", { "IsVertical", false });
    EXPECT_FALSE ((bool) call (*c, "get", { "IsVertical" }));
    call (*c, "set", { "Comment", "text" });
    EXPECT_EQ (c->getValueTree()[ids::Comment].toString(), "text");

    // A deep copy is compared afterwards, so an unknown property name that left a stray entry
    // anywhere in this node's tree would show up.
    auto before = c->getValueTree().createCopy();
    call (*c, "set", { "Unknown", 1 });
    EXPECT_TRUE (c->getValueTree().isEquivalentTo (before));
    EXPECT_TRUE (call (*c, "get", { "Unknown" }).isVoid());
}

TEST_F (NodeScriptMethods, SetParentMovesTheNode)
{
    auto* net = build ({ container ("c", "chain", { probe ("a") }), probe ("b") });
    auto* b = net->findNodeById ("b");
    auto* root = ContainerHelpers::asContainer (net->getRootNode());

    call (*b, "setParent", { "c", 0 });
    auto* c = nodeAs<ChainNode> (net, "c");
    EXPECT_EQ (c->getChild (0), b);
    EXPECT_EQ (b->findParentNode(), c);

    // Passing the network itself as the parent means its root container.
    call (*b, "setParent", { juce::var (net), 0 });
    EXPECT_EQ (root->getChild (0), b);

    try
    {
        call (*b, "setParent", { "ghost", 0 });
        // Reached when nothing was thrown; FAIL leaves the test at once, so the checks below can
        // rely on the error having happened.
        FAIL();
    }
    catch (juce::String& e)
    {
        EXPECT_EQ (e, "parent node ghost not found.");
    }

    // The unknown parent is reported after the node has been taken out of its old place. It is
    // left without a parent, yet the network still finds it by id, which is why it can be inserted
    // again below.
    EXPECT_FALSE (b->getValueTree().getParent().isValid());
    EXPECT_EQ (net->findNodeById ("b"), b);

    // An empty parent takes it out silently; it can come back.
    call (*b, "setParent", { juce::var (c), -1 });
    // Index -1 appends: "a" is child 0, so the node comes back as child 1.
    EXPECT_EQ (c->getChild (1), b);
    call (*b, "setParent", { "", 0 });
    EXPECT_EQ (c->getNumChildren(), 1);
}

// A node moved into itself or into a node inside it would make its tree its
// own ancestor: refused with a script error, before the node leaves its place.
TEST_F (NodeScriptMethods, SetParentRefusesTheNodeItselfAndEveryNodeInsideIt)
{
    auto* net = build ({ container ("c", "chain", { container ("inner", "chain", { probe ("a") }) }), probe ("b") });
    auto* root = net->getRootNode();
    auto* c = net->findNodeById ("c");
    auto* inner = net->findNodeById ("inner");
    // The expected messages below contain the root's id, so it is pinned down first.
    ASSERT_EQ (root->getId(), "n");

    struct Case
    {
        NodeBase* node;
        // May hold an id, the network or a node object; the cases use all three forms.
        juce::var parent;
        juce::String error;
    };

    const Case cases[] = {
        { root, "n", "node n cannot be its own parent." },
        { root, juce::var (net), "node n cannot be its own parent." },
        { root, juce::var (root), "node n cannot be its own parent." },
        { root, "inner", "parent node inner lies inside node n." },
        { c, "c", "node c cannot be its own parent." },
        { c, juce::var (inner), "parent node inner lies inside node c." },
        { c, "a", "parent node a lies inside node c." },
    };

    // Collects JUCE assertions, so that a refusal which first tripped one inside the tree code
    // does not pass unnoticed.
    taiv::test::JuceAssertionTrap trap;

    for (auto& k : cases)
    {
        SCOPED_TRACE (k.node->getId() + " into " + taiv::numberText::toText (k.parent));
        // Copied anew for each case, covering the whole network and not just the node being moved.
        const auto before = net->getValueTree().createCopy();

        try
        {
            call (*k.node, "setParent", { k.parent, 0 });
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        }
        catch (juce::String& e)
        {
            EXPECT_EQ (e, k.error);
        }

        EXPECT_TRUE (net->getValueTree().isEquivalentTo (before));
        // Taking the list here ties an assertion to the case that fired it.
        EXPECT_EQ (trap.takeFired().joinIntoString (", "), juce::String());
    }

    // The comparisons above look at the trees; these look at the parent links of the node objects,
    // which have to be untouched too.
    EXPECT_EQ (c->findParentNode(), root);
    EXPECT_EQ (inner->findParentNode(), c);
}

TEST_F (NodeScriptMethods, SetComplexDataIndex)
{
    auto a = probe ("a");
    auto tables = a.getOrCreateChildWithName (ids::ComplexData, nullptr).getOrCreateChildWithName ("Tables", nullptr);

    for (int i = 0; i < 2; ++i)
    {
        juce::ValueTree t (ids::Table);
        t.setProperty (ids::Index, -1, nullptr);
        tables.addChild (t, -1, nullptr);
    }

    auto* net = build ({ a });
    auto* node = net->findNodeById ("a");
    // Fetched again from the node, so the checks read the tree the node holds, whether or not
    // build copied the one made above.
    tables = node->getValueTree().getChildWithName (ids::ComplexData).getChildWithName ("Tables");
    EXPECT_TRUE ((bool) call (*node, "setComplexDataIndex", { "Table", 1, 3 }));
    EXPECT_EQ ((int) tables.getChild (1)[ids::Index], 3);
    // Slot 2 lies past the two tables, and the node has no slider packs at all; both calls report
    // false.
    EXPECT_FALSE ((bool) call (*node, "setComplexDataIndex", { "Table", 2, 3 }));
    EXPECT_FALSE ((bool) call (*node, "setComplexDataIndex", { "SliderPack", 0, 3 }));
}

TEST_F (NodeScriptMethods, GetChildNodes)
{
    auto* net = build ({ container ("c", "chain", { container ("a", "chain", { probe ("inner") }), probe ("b") }) });
    auto* c = net->findNodeById ("c");

    // Relies on the call returning an array of nodes, as neither the array nor the cast is
    // checked.
    auto names = [] (const juce::var& list)
    {
        juce::StringArray s;

        for (auto& v : *list.getArray())
            s.add (dynamic_cast<NodeBase*> (v.getObject())->getId());

        return s;
    };

    EXPECT_EQ (names (call (*c, "getChildNodes", { false })), juce::StringArray ({ "a", "b" }));
    // The recursive list is depth first with a parent ahead of its children: "inner" comes
    // directly after "a" and before "b".
    EXPECT_EQ (names (call (*c, "getChildNodes", { true })), juce::StringArray ({ "a", "inner", "b" }));
    // A node without children still returns an array, an empty one, and not void.
    EXPECT_EQ (call (*net->findNodeById ("b"), "getChildNodes", { true }).getArray()->size(), 0);
}

TEST_F (NodeScriptMethods, ResetTakesTheWriteScope)
{
    auto* net = build ({ container ("c", "chain", { probe ("a") }) }, 2, 64);
    auto* c = net->findNodeById ("c");
    // Building and preparing may already have reset the probe, so the check counts from here.
    auto resets = probeOf (net, "a")->numResets;

    {
        // A block in flight holds the read side; the reset must wait for it, so
        // it is tried here from the writing thread itself (the scope nests).
        taiv::ReadWriteSpinLock::ScopedWriteLock sl (holder.getNetworkLock());
        // If the lock did not nest, this call would wait for its own thread and the test would
        // hang instead of failing.
        call (*c, "reset");
    }

    EXPECT_EQ (probeOf (net, "a")->numResets, resets + 1);
}
} // namespace
