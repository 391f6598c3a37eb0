/*
 * Checks where a holder looks up a network that a saved state names but does not contain. The
 * project and an expansion both embed a network called "comp", told apart by the id of its gain
 * node. The same state is restored before and after the expansion becomes current, and the node
 * found shows which source was used.
 */
#include "controller/SampleManager.h"
#include "pools/ExpansionHandler.h"
#include "tests/dsp_network/model/NetworkTestDoubles.h"
#include "tests/support/PrivateTempFolder.h"

#include <gtest/gtest.h>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** An expansion with embedded networks of its own, unlike the product's. */
struct NetworkExpansion : public taiv::Expansion
{
    using Expansion::Expansion;

    juce::ValueTree getEmbeddedNetwork (const juce::String& id) override
    {
        return id == "comp" ? makeNetwork ("comp", { makeNode ("expansionGain", "core.gain") }) : juce::ValueTree();
    }
};

TEST (HolderExpansions, AChildlessEntryAsksTheCurrentExpansionFirst)
{
    ScopedTestFactories factories;
    taiv::MainController mc;
    taiv::test::PrivateTempFolder root;
    taiv::ExpansionHandler handler (&mc);
    handler.setExpansionType<NetworkExpansion>();
    handler.setExpansionRootFolder (root.get());
    // The folder and its info file have to exist before the handler creates expansions from the
    // root.
    root.get().getChildFile ("Strings").createDirectory();
    root.get().getChildFile ("Strings/expansion_info.xml").replaceWithText ("<ExpansionInfo Name=\"Strings\"/>");
    ASSERT_TRUE (handler.createAvailableExpansions());

    juce::ValueTree embedded ("Networks");
    embedded.addChild (makeNetwork ("comp", { makeNode ("projectGain", "core.gain") }), -1, nullptr);
    mc.getSampleManager().getProjectHandler().setNetworks (embedded);

    // Each call uses a fresh holder, so a network from the first restore can't answer for the
    // second.
    auto restore = [&mc]
    {
        TestHolder holder { &mc };
        juce::ValueTree state ("Processor"), list ("Networks"), ref (ids::Network);
        ref.setProperty (ids::ID, "comp", nullptr);
        list.addChild (ref, -1, nullptr);
        state.addChild (list, -1, nullptr);
        holder.restoreNetworks (state);
        return holder.getNetwork (0)->findNodeById ("expansionGain") != nullptr ? "expansion" : "project";
    };

    EXPECT_STREQ (restore(), "project");
    // Creating the expansions selects none of them, which is why the project answered above.
    handler.setCurrentExpansion (handler.getExpansion (0), juce::dontSendNotification);
    EXPECT_STREQ (restore(), "expansion");
}
} // namespace
