/*
 * Checks how a soft-bypass container is switched by a connection: where connectToBypass() stores
 * it, how a value decides between active and bypassed, and what getDynamicBypassSource() reports.
 * A source is named by a text such as macros.Param1 or by an object. If it resolves, an element is
 * added to the connection list of that source; if not, an existing connection is removed. The
 * fixture builds the same graph for each test, and the tests read the lists from the network's own
 * tree.
 */
#include "tests/dsp_network/connections/ConnectionTestDoubles.h"

#include <limits>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** A macro container "macros" (Param1, 0..10) beside a soft-bypass container
    "sb" and a node "xf" with three outputs. */
struct Bypass : public ConnectionFixture
{
    Bypass()
    {
        auto macros = makeNode ("macros", "container.macros");
        addMacro (macros, "Param1", 0.0, 10.0);
        // A gain node plays the source with several outputs; what makes it one is the
        // SwitchTargets child added below.
        auto xf = makeNode ("xf", "core.gain");
        juce::ValueTree outputs (ids::SwitchTargets);

        for (int i = 0; i < 3; ++i)
        {
            juce::ValueTree o (ids::SwitchTarget);
            o.addChild (juce::ValueTree (ids::Connections), -1, nullptr);
            outputs.addChild (o, -1, nullptr);
        }

        xf.addChild (outputs, -1, nullptr);
        network = build ({ macros, makeNode ("sb", "container.soft_bypass"), xf });
        sb = network->findNodeById ("sb");
    }

    // A ValueTree is a handle to shared data, so a test that edits the returned list changes the
    // connections of the network itself.
    juce::ValueTree macroList() const
    {
        return network->findNodeById ("macros")->getValueTree().getChildWithName (ids::Parameters).getChild (0)
                   .getChildWithName (ids::Connections);
    }

    juce::ValueTree outputList (int index) const
    {
        return network->findNodeById ("xf")->getValueTree().getChildWithName (ids::SwitchTargets).getChild (index)
                   .getChildWithName (ids::Connections);
    }

    static juce::var outputSource (int index)
    {
        // The var takes a counted reference, so nobody deletes the object by hand. The output
        // index travels as text in ParameterId, and the SwitchTarget property tells it from a
        // parameter name.
        auto* o = new juce::DynamicObject();
        o->setProperty ("ID", "xf");
        o->setProperty ("ParameterId", juce::String (index));
        o->setProperty ("SwitchTarget", true);
        return juce::var (o);
    }

    DspNetwork* network = nullptr;
    NodeBase* sb = nullptr;
};
} // namespace

TEST_F (Bypass, ThresholdsOfTheTarget)
{
    struct Case { double value; bool bypassed; };
    // The node is active from 0.5 to 1.0, both ends included. NaN fails any comparison with these
    // limits and so counts as bypassed.
    const Case cases[] = { { 0.49, true }, { 0.5, false }, { 0.75, false }, { 1.0, false }, { 1.01, true },
                           { -1.0, true }, { std::numeric_limits<double>::quiet_NaN(), true } };

    NodeBase::DynamicBypassParameter target (sb);

    for (const auto& c : cases)
    {
        target.call (c.value);
        EXPECT_EQ (sb->isBypassed(), c.bypassed) << c.value;
        EXPECT_EQ (target.isBypassed(), c.bypassed) << c.value;
    }
}

TEST_F (Bypass, ThroughAMacroTheNodeIsActiveFromFiveToTen)
{
    sb->connectToBypass ("macros.Param1");
    ASSERT_EQ (macroList().getNumChildren(), 1);
    EXPECT_EQ (macroList().getChild (0)[ids::NodeId].toString(), "sb");
    EXPECT_EQ (macroList().getChild (0)[ids::ParameterId].toString(), "Bypassed");

    // The chain converts the macro's 0 to 10 into 0 to 1 before the threshold applies: 4.9 becomes
    // 0.49 and stays bypassed, 5.0 becomes 0.5 and is active.
    auto chain = parameter::createChainForConnections (network->findNodeById ("macros"), macroList(), true);
    ASSERT_NE (chain, nullptr);

    struct Case { double value; bool bypassed; };
    const Case cases[] = { { 4.9, true }, { 5.0, false }, { 7.5, false }, { 10.0, false } };

    for (const auto& c : cases)
    {
        chain->call (c.value);
        EXPECT_EQ (sb->isBypassed(), c.bypassed) << c.value;
    }
}

TEST_F (Bypass, ConnectingAddsWithoutRemovingFirst)
{
    sb->connectToBypass ("macros.Param1");
    sb->connectToBypass ("macros.Param1");
    EXPECT_EQ (macroList().getNumChildren(), 2);
    EXPECT_TRUE (macroList().getChild (0).isEquivalentTo (macroList().getChild (1)));

    // The object form names the same macro as the text form, and it appends a third element too.
    auto* o = new juce::DynamicObject();
    o->setProperty ("ID", "macros");
    o->setProperty ("ParameterId", "Param1");
    sb->connectToBypass (juce::var (o));
    EXPECT_EQ (macroList().getNumChildren(), 3);
}

TEST_F (Bypass, SourceTextsOfTheBypassConnection)
{
    EXPECT_EQ (sb->getDynamicBypassSource(), "");

    sb->connectToBypass (outputSource (2));
    EXPECT_EQ (outputList (2).getNumChildren(), 1);
    EXPECT_EQ (sb->getDynamicBypassSource(), "xf[2]");

    // Emptied first, so that the macro is the one source left to report.
    outputList (2).removeAllChildren (nullptr);
    sb->connectToBypass ("macros.Param1");
    EXPECT_EQ (sb->getDynamicBypassSource(), "macros.Param1");
}

TEST_F (Bypass, AnUnresolvableSourceRemovesTheExistingConnection)
{
    struct Case { const char* name; juce::var source; };
    // The rows fail to resolve for different reasons; xf has the outputs 0 to 2, so 7 lies beyond
    // them.
    const Case cases[] = {
        { "empty text", juce::var ("") },
        { "unknown id", juce::var ("nothing.Param1") },
        { "not a container", juce::var ("xf.Gain") },
        { "output beyond the node's outputs", outputSource (7) },
    };

    for (const auto& c : cases)
    {
        // Each round can start from empty lists, because the two failed connects of the round
        // before removed both connections.
        sb->connectToBypass ("macros.Param1");
        sb->connectToBypass (outputSource (1));
        ASSERT_EQ (macroList().getNumChildren(), 1) << c.name;

        // The first bypass connection found goes: the macro's, then the output's.
        sb->connectToBypass (c.source);
        EXPECT_EQ (macroList().getNumChildren(), 0) << c.name;
        EXPECT_EQ (outputList (1).getNumChildren(), 1) << c.name;

        sb->connectToBypass (c.source);
        EXPECT_EQ (outputList (1).getNumChildren(), 0) << c.name;
    }
}

TEST_F (Bypass, AConnectionInAModulationListIsNotRemovedThisWay)
{
    // This second network has its own sb. The fixture's members still refer to the first one, so
    // the test works with n and target.
    auto* n = build ({ makeNode ("mod", "core.mod"), makeNode ("sb", "container.soft_bypass") });
    auto list = n->findNodeById ("mod")->getValueTree().getChildWithName (ids::ModulationTargets);
    list.addChild (connection ("sb", "Bypassed"), -1, nullptr);

    auto* target = n->findNodeById ("sb");
    // A modulation source is reported by its node id alone, without a parameter name.
    EXPECT_EQ (target->getDynamicBypassSource(), "mod");
    target->connectToBypass ("");
    EXPECT_EQ (list.getNumChildren(), 1);
}

TEST_F (Bypass, TheTargetGivesTheSourceTextBackWhenItGoes)
{
    sb->connectToBypass ("macros.Param1");
    EXPECT_EQ (sb->getDynamicBypassSource(), "macros.Param1");

    {
        // The braces end the life of the target before the last check. It is built while the
        // connection still exists, and the connection goes while the target is alive.
        NodeBase::DynamicBypassParameter target (sb);
        macroList().removeAllChildren (nullptr);
        EXPECT_EQ (sb->getDynamicBypassSource(), "");
    }

    // The cache holds the text again; a new lookup finds nothing.
    EXPECT_EQ (sb->getDynamicBypassSource(), "");
}
