/*
 * Checks how a parameter's addConnectionFrom() turns a request into an entry in some source's
 * connection list, and how it removes that entry again. The fixture builds one small network with
 * undo enabled, and each test sends requests to the gain parameters and then reads the result back
 * from the value trees. The state that has to agree is the source's list, the target's Automated
 * flag and what findConnectionSourceTree() finds. Transactions are opened by hand before the steps
 * that are undone later, so one undo takes back exactly one request.
 */
#include "tests/dsp_network/connections/ConnectionTestDoubles.h"

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** A macro container "macros" (Param1), a modulation source "mod", the gains
    "a" and "b", a node "xf" with one output and a container "bare" that has
    no "Parameters" element. Undo is on. */
struct ConnectionRequests : public ConnectionFixture
{
    ConnectionRequests()
    {
        auto macros = makeNode ("macros", "container.macros");
        addMacro (macros, "Param1", 0.0, 10.0);

        // The output list sits at SwitchTargets, SwitchTarget, Connections, the same path the
        // lookup test walks to add its entry.
        auto xf = makeNode ("xf", "core.gain");
        juce::ValueTree outputs (ids::SwitchTargets);
        juce::ValueTree o (ids::SwitchTarget);
        o.addChild (juce::ValueTree (ids::Connections), -1, nullptr);
        outputs.addChild (o, -1, nullptr);
        xf.addChild (outputs, -1, nullptr);

        auto bare = makeNode ("bare", "container.chain");
        bare.removeChild (bare.getChildWithName (ids::Parameters), nullptr);

        network = build ({ macros, makeNode ("mod", "core.mod"), makeNode ("a", "core.gain"),
                           makeNode ("b", "core.gain"), xf, bare });
        network->setEnableUndoManager (true);
        // Starts from an empty history, so an undo in a test can only reach steps the test made
        // itself.
        undoManager().clearUndoHistory();
    }

    juce::UndoManager& undoManager() { return *network->getUndoManager(); }

    Parameter* gain (const juce::String& node) { return network->findNodeById (node)->getParameterFromName ("Gain"); }

    juce::ValueTree macroList() const
    {
        // Takes the first parameter element, so Param1 has to stay the first one in "macros".
        return network->findNodeById ("macros")->getValueTree().getChildWithName (ids::Parameters).getChild (0)
                   .getChildWithName (ids::Connections);
    }

    juce::ValueTree modList() const
    {
        return network->findNodeById ("mod")->getValueTree().getChildWithName (ids::ModulationTargets);
    }

    static juce::var request (const juce::String& id, const juce::var& parameterId = {}, bool automated = false)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("ID", id);

        // A void id leaves the property out altogether, so the request for "mod" carries no
        // ParameterId at all.
        if (! parameterId.isVoid())
            o->setProperty ("ParameterId", parameterId);

        if (automated)
            o->setProperty ("Automated", true);

        return juce::var (o);
    }

    // A missing property counts as false, so a parameter that was never connected reads as not
    // automated.
    static bool automated (Parameter* p) { return (bool) p->data.getProperty (ids::Automated, false); }

    // Set once by the constructor and not deleted here. GoogleTest creates a new fixture for every
    // test, so connections made in one test don't reach the next.
    DspNetwork* network = nullptr;
};
} // namespace

TEST_F (ConnectionRequests, ObjectsConnectToTheSourceTheyName)
{
    struct Case
    {
        const char* name;
        juce::var request;
        bool connects;
        int macroConnections, modConnections;
    };

    // The rows share one network. A connecting row undoes its own work at the end, which is why
    // the later rows can expect both lists to be empty.
    const Case cases[] = {
        { "macro parameter", request ("macros", "Param1"), true, 1, 0 },
        { "modulation output", request ("mod", {}, true), true, 0, 1 },
        { "a source that is no modulation source falls back to a macro", request ("macros", "Param1", true), true, 1, 0 },
        { "the parameter itself", request ("a", "Gain"), false, 0, 0 },
        { "an unknown node", request ("nobody", "Param1"), false, 0, 0 },
        { "an unknown modulation source", request ("nobody", {}, true), false, 0, 0 },
        { "a macro that does not exist", request ("macros", "NoSuch"), false, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* p = gain ("a");
        // Separates this connect from the disconnect below. In one shared transaction, a single
        // undo would revert both.
        undoManager().beginNewTransaction();
        const auto result = p->addConnectionFrom (c.request);

        EXPECT_EQ (result.isObject(), c.connects);
        EXPECT_EQ (automated (p), c.connects) << "Automated is set only once the source holds the connection";
        EXPECT_EQ (macroList().getNumChildren(), c.macroConnections);
        EXPECT_EQ (modList().getNumChildren(), c.modConnections);
        EXPECT_EQ (p->findConnectionSourceTree().isValid(), c.connects);

        if (c.connects)
        {
            undoManager().beginNewTransaction();
            EXPECT_TRUE (p->addConnectionFrom (juce::var()).isVoid());
            EXPECT_FALSE (automated (p));
            EXPECT_EQ (macroList().getNumChildren() + modList().getNumChildren(), 0);

            // For the first row the macro list goes from 1 to 0 on the disconnect, back to 1 with
            // this undo, and to 0 again with the next one.
            EXPECT_TRUE (network->undo());
            EXPECT_TRUE (automated (p)) << "the disconnect is undone as one step";
            EXPECT_EQ (macroList().getNumChildren(), c.macroConnections);
            EXPECT_EQ (modList().getNumChildren(), c.modConnections);

            EXPECT_TRUE (network->undo());
            EXPECT_FALSE (automated (p)) << "the connect is undone as one step";
            EXPECT_EQ (macroList().getNumChildren() + modList().getNumChildren(), 0);
        }
    }
}

TEST_F (ConnectionRequests, AParameterHasOneSourceAtMost)
{
    ASSERT_TRUE (gain ("a")->addConnectionFrom (request ("macros", "Param1")).isObject());
    // The second source is refused while the first is connected; it doesn't take over, so the
    // modulation list stays empty.
    EXPECT_TRUE (gain ("a")->addConnectionFrom (request ("mod", {}, true)).isVoid());
    EXPECT_EQ (modList().getNumChildren(), 0);

    EXPECT_TRUE (gain ("b")->addConnectionFrom (request ("a", "Gain")).isVoid())
        << "a gain is no container: nothing connects";
    EXPECT_FALSE (automated (gain ("b")));
}

TEST_F (ConnectionRequests, AnythingButAnObjectDisconnects)
{
    for (const juce::var& r : { juce::var(), juce::var ("a.Gain"), juce::var (3) })
    {
        SCOPED_TRACE (r.toString());
        // Reconnecting on every pass also proves that the previous disconnect freed the parameter,
        // because one that still had a source would refuse the request.
        ASSERT_TRUE (gain ("a")->addConnectionFrom (request ("macros", "Param1")).isObject());
        EXPECT_TRUE (gain ("a")->addConnectionFrom (r).isVoid());
        EXPECT_FALSE (automated (gain ("a")));
        EXPECT_EQ (macroList().getNumChildren(), 0);
        EXPECT_FALSE (gain ("a")->sourceConnection.isValid());
    }
}

TEST_F (ConnectionRequests, ADisconnectClearsAStaleFlag)
{
    // Sets the flag with no entry in any list, so the disconnect has to clear it even though there
    // is no source to remove.
    gain ("a")->data.setProperty (ids::Automated, true, nullptr);
    gain ("a")->addConnectionFrom (juce::var());
    EXPECT_FALSE (automated (gain ("a")));
}

TEST_F (ConnectionRequests, TheLookupFindsOutputConnectionsAndChangesNothing)
{
    auto output = network->findNodeById ("xf")->getValueTree().getChildWithName (ids::SwitchTargets).getChild (0)
                      .getChildWithName (ids::Connections);
    auto c = connection ("b", "Gain");
    // Written straight into the tree, bypassing addConnectionFrom(), so only a search of the
    // output lists can find it. ValueTree equality compares the shared underlying object, so the
    // checks below demand this very element and not a copy with equal properties.
    output.addChild (c, -1, nullptr);

    // Has to come before the lookups, so that canUndo() at the end reports on them alone.
    undoManager().clearUndoHistory();
    EXPECT_EQ (gain ("b")->findConnectionSourceTree(), c);
    EXPECT_EQ (gain ("b")->sourceConnection, c);
    EXPECT_FALSE (gain ("a")->findConnectionSourceTree().isValid());

    EXPECT_FALSE (network->findNodeById ("bare")->getValueTree().getChildWithName (ids::Parameters).isValid())
        << "a lookup adds no elements";
    EXPECT_FALSE (undoManager().canUndo()) << "and no undo steps";
}

TEST_F (ConnectionRequests, ScriptsReachTheRequestAsAMethod)
{
    auto* p = gain ("a");
    juce::var args[] = { request ("macros", "Param1") };
    int slot = -1, numArguments = -1;
    // Fills in the slot that the call below needs; the assertion ends the test before a slot of -1
    // could be used.
    ASSERT_TRUE (p->findFunction ("addConnectionFrom", slot, numArguments));
    auto result = p->callFunction (slot, args, 1);
    EXPECT_TRUE (result.isObject());
    EXPECT_TRUE (automated (p));
}
