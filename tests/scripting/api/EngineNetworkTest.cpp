/*
 * Checks how scripts create and look up DSP networks, using script processors that are certain to
 * be network holders. The fixture owns a controller with a root MIDI chain; tests add processors
 * to it, and either compile a script on one or call ScriptingApi::Engine directly. Results come
 * back through Globals, through the holder's own list and active network, and through the recorded
 * reports.
 */
#include "dsp_network/DspNetwork.h"
#include "modules/MidiProcessorChain.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/api/ScriptingApi.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <type_traits>

// Kept apart from the generator doubles: the module layer's voice resetter and
// the network's are not one declaration yet.

namespace taiv::test
{
namespace
{

using scriptnode::DspNetwork;

// Empty base used when JavascriptMidiProcessor is a holder already. Deriving from
// DspNetwork::Holder a second time would make the conversion in holder() ambiguous.
struct NoNetworkHolder {};

/** A script MIDI processor that holds DSP networks, whether or not every
    script processor already is a holder. */
struct NetworkScriptProcessor
    : public JavascriptMidiProcessor,
      public std::conditional_t<std::is_base_of_v<DspNetwork::Holder, JavascriptMidiProcessor>, NoNetworkHolder,
                                DspNetwork::Holder>
{
    using JavascriptMidiProcessor::JavascriptMidiProcessor;

    // Converts to the one Holder base, inherited either directly or through
    // JavascriptMidiProcessor, so the tests need not know which.
    DspNetwork::Holder& holder() { return *this; }
};

// Owns the root chain. The destructor body releases it while the controller is still whole,
// because the chain was built with a pointer to this controller.
struct NetworkRootController : public MainController
{
    ~NetworkRootController() override { root = nullptr; }
    // Gives out a borrowed pointer, which is null until the fixture's constructor has set the root
    // and again once it is released.
    Processor* getRootProcessor() const override { return root.get(); }
    std::unique_ptr<MidiProcessorChain> root;
};

/** Script processors in a root MIDI chain, audio not started: compiles run at once. */
struct NetworkFixture : public ::testing::Test
{
    NetworkFixture()
    {
        JavascriptMidiProcessor::registerModuleCreator();
        mc.root = std::make_unique<MidiProcessorChain> (&mc, "Root", nullptr);
    }

    // The chain's handler takes the new processor, and the returned pointer is only borrowed. Ids
    // need not be unique; one test adds "FX" twice on purpose.
    NetworkScriptProcessor* addScriptProcessor (const juce::String& id)
    {
        auto* p = new NetworkScriptProcessor (&mc, id);
        mc.root->getHandler()->add (p, nullptr);
        return p;
    }

    // Replaces the whole onInit code, compiles it and returns the outcome. The callback writes
    // into a local variable by reference, so it has to run before this method returns.
    juce::Result compileOn (JavascriptMidiProcessor* p, const juce::String& code)
    {
        p->getSnippet (JavascriptMidiProcessor::onInit)->replaceContentWithoutUndo (code);
        // Starts as a failure, so a compile whose callback doesn't come counts as failed instead
        // of passing unnoticed.
        juce::Result r = juce::Result::fail ("not completed");
        p->compileScript ([&r] (const JavascriptProcessor::SnippetResult& result) { r = result.r; });
        pumpMessages();
        return r;
    }

    juce::var global (const char* name) const { return mc.getGlobalVariableObject()->getProperty (name); }

    // The first child of a network's tree is its root node. Without such a child the result is an
    // empty string, as JUCE gives an invalid tree no properties.
    static juce::String rootFactoryPath (DspNetwork* n)
    {
        return n->getValueTree().getChild (0).getProperty ("FactoryPath").toString();
    }

    // Declared before the recorder and therefore destroyed after it.
    NetworkRootController mc;
    ScriptingApi::ScopedSoftReportRecorder reports;
};

TEST_F (NetworkFixture, CreateDspNetworkFindsOrMakesTheActiveNetwork)
{
    auto* fx = addScriptProcessor ("FX");

    // Creating "x", "x" and "y" must give two networks: the second call finds the first object
    // again. As the last one asked for, "y" ends up active.
    ASSERT_TRUE (compileOn (fx, "const a = Engine.createDspNetwork(\"x\");\n"
                                "Globals.same = a == Engine.createDspNetwork(\"x\");\n"
                                "const b = Engine.createDspNetwork(\"y\");\n"
                                "Globals.different = a != b;")
                     .wasOk());

    auto& holder = fx->holder();
    EXPECT_TRUE ((bool) global ("same"));
    EXPECT_TRUE ((bool) global ("different"));
    ASSERT_EQ (holder.getNumNetworks(), 2);
    ASSERT_NE (holder.getActiveNetwork(), nullptr);
    EXPECT_EQ (holder.getActiveNetwork()->getValueTree().getProperty ("ID").toString(), "y");
    // A new network starts with a chain as its root node, and that node carries the network's own
    // id.
    EXPECT_EQ (rootFactoryPath (holder.getActiveNetwork()), "container.chain");
    EXPECT_EQ (holder.getActiveNetwork()->getValueTree().getChild (0).getProperty ("ID").toString(), "y");

    // Asking again for the first makes it the active one, without a third.
    ASSERT_TRUE (compileOn (fx, "Engine.createDspNetwork(\"x\");").wasOk());
    // The count also shows that both networks outlived the second compile.
    EXPECT_EQ (holder.getNumNetworks(), 2);
    EXPECT_EQ (holder.getActiveNetwork()->getValueTree().getProperty ("ID").toString(), "x");
    EXPECT_TRUE (reports.getReports().isEmpty());
}

TEST_F (NetworkFixture, GetDspNetworkReferenceFindsExistingNetworksDepthFirstAndNeverCreates)
{
    // Two modules share the id "FX", so a lookup by module name can match more than one processor.
    auto* first = addScriptProcessor ("FX");
    auto* second = addScriptProcessor ("FX");
    auto* other = addScriptProcessor ("Other");

    first->holder().findOrCreateNetwork ("a");
    // "m" is made after "n", so "n" is not the active network of the second FX when the lookups
    // begin. "Other" has an "n" too, so the module id has to decide which one is returned.
    second->holder().findOrCreateNetwork ("n");
    second->holder().findOrCreateNetwork ("m");
    other->holder().findOrCreateNetwork ("n");

    // Belongs to the first FX, yet the lookups reach the other modules in the chain as well.
    ScriptingApi::Engine engine (first);

    // A null expectedHolder stands for a void result. expectedReports counts the modules whose id
    // matched but which lack the network: "missing" on "FX" gives 2, one per FX, and an unknown
    // module gives 0.
    struct Case
    {
        const char* module;
        const char* network;
        NetworkScriptProcessor* expectedHolder;
        int expectedReports;
    };

    const Case cases[] = {
        { "FX", "n", second, 1 },     // the first FX lacks it: reported, the walk goes on
        { "FX", "a", first, 0 },
        { "Other", "n", other, 0 },
        { "FX", "missing", nullptr, 2 },
        { "fx", "n", nullptr, 0 },    // module ids compare exactly
        { "Nobody", "n", nullptr, 0 },
    };

    for (const auto& c : cases)
    {
        // Cleared per row, so the count below belongs to this lookup alone.
        reports.clear();
        const auto result = engine.getDspNetworkReference (c.module, c.network);

        EXPECT_EQ (reports.getReports().size(), c.expectedReports) << c.module << "." << c.network;

        if (c.expectedHolder == nullptr)
        {
            EXPECT_TRUE (result.isVoid()) << c.module << "." << c.network;
            continue;
        }

        auto* n = dynamic_cast<DspNetwork*> (result.getObject());
        ASSERT_NE (n, nullptr) << c.module << "." << c.network;
        EXPECT_EQ (n->getValueTree().getProperty ("ID").toString(), c.network);
        EXPECT_EQ (c.expectedHolder->holder().getActiveNetwork(), n) << "the found network becomes active";
    }

    // Same numbers as before the loop: a failed lookup has left no new network behind.
    EXPECT_EQ (first->holder().getNumNetworks(), 1);
    EXPECT_EQ (second->holder().getNumNetworks(), 2);
    EXPECT_EQ (other->holder().getNumNetworks(), 1);
}

} // namespace
} // namespace taiv::test
