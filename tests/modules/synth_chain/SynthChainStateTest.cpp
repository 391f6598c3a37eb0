/*
 * Tests how a root chain's state is written to a juce::ValueTree and restored, including its child
 * generators and macro slots. The round-trip tests export from one fixture inside an inner block,
 * let it be destroyed, then restore into a fresh one, so state can only travel through the tree.
 * Root data ends up in the chain itself, in the controller's automation handler and in the MPE
 * data reached through that handler. Macros are exported with the rest but return through a
 * separate load call.
 */
#include "SynthChainTestHelpers.h"

#include "modules/MPEData.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "tests/support/MessageLoop.h"

using namespace taiv;
using namespace taiv::test;

namespace
{
// Owns a controller and a chain registered as its root, which is the role that makes an export
// include the package name, automation and MPE data.
struct StateRootFixture
{
    // Passing false keeps the factory the chain was built with, so that a restore can meet a type
    // it is unable to create.
    explicit StateRootFixture (bool withTestFactory = true)
    {
        chain = std::make_unique<ModulatorSynthChain> (&mc, "Master Chain", 256);
        mc.root = chain.get();

        if (withTestFactory)
            chain->setFactoryType (new TestGeneratorFactory (chain.get()));
    }

    ~StateRootFixture()
    {
        // The controller's root pointer does not own the chain, so it is cleared first and cannot
        // dangle while the chain is destroyed.
        mc.root = nullptr;
        chain.reset();
        pumpMessages();
    }

    // Declared before the chain, which is built with its address, so that it is destroyed after
    // it.
    RootController mc;
    std::unique_ptr<ModulatorSynthChain> chain;
};

// Holds one assignment, for controller number 74, which the tests count with getNumAssignments
// (74). Each call returns a new tree without a parent, so a test may append it to another tree.
juce::ValueTree makeAutomation()
{
    juce::ValueTree v ("MidiAutomation");
    juce::ValueTree c ("Controller");
    c.setProperty ("Controller", 74, nullptr);
    c.setProperty ("Processor", "Master Chain", nullptr);
    c.setProperty ("MacroIndex", -1, nullptr);
    c.setProperty ("End", 1.0, nullptr);
    c.setProperty ("Attribute", "Balance", nullptr);
    v.appendChild (c, nullptr);
    return v;
}

MidiControllerAutomationHandler& automationOf (RootController& mc)
{
    return mc.getMidiControllerAutomationHandler();
}

bool isMpeOn (RootController& mc)
{
    return mc.getMidiControllerAutomationHandler().getMPEData().isMpeEnabled();
}

// Lists the ids in handler order, where the first added generator has index 0. The same generator
// is child 4 for getChildProcessor.
juce::StringArray childIds (const ModulatorSynthChain& chain)
{
    juce::StringArray ids;

    for (int i = 0; i < chain.getHandler()->getNumProcessors(); ++i)
        ids.add (chain.getHandler()->getProcessor (i)->getId());

    return ids;
}
} // namespace

TEST (SynthChainState, OnlyTheRootWritesThePackageMacrosAutomationAndMpe)
{
    StateRootFixture f;
    // Shares the controller but is not its root, so its export must lack the root's parts.
    auto nested = std::make_unique<ModulatorSynthChain> (&f.mc, "Nested", 4);

    const auto root = f.chain->exportAsValueTree();
    EXPECT_EQ (root.getProperty ("Type").toString(), "SynthChain");
    EXPECT_TRUE (root.hasProperty ("packageName"));
    EXPECT_TRUE (root.getChildWithName ("macro_controls").isValid());
    EXPECT_TRUE (root.getChildWithName ("MidiAutomation").isValid());
    EXPECT_TRUE (root.getChildWithName ("MPEData").isValid());

    const auto inner = nested->exportAsValueTree();
    EXPECT_EQ (inner.getProperty ("Type").toString(), "SynthChain");
    EXPECT_FALSE (inner.hasProperty ("packageName"));

    for (auto* name : { "macro_controls", "MidiAutomation", "MPEData" })
        EXPECT_FALSE (inner.getChildWithName (name).isValid()) << name;
}

TEST (SynthChainState, ARoundTripKeepsTheRootsOwnState)
{
    // A ValueTree is a reference-counted handle, so the exported data stays alive after the chain
    // that wrote it is gone.
    juce::ValueTree saved;

    {
        StateRootFixture f;
        f.chain->setPackageName ("Quandrel ZARN");
        automationOf (f.mc).restoreFromValueTree (makeAutomation());
        automationOf (f.mc).getMPEData().setMpeMode (true);

        // Slots count from 0, so index 2 is the slot that is named "Macro 3" by default.
        auto* macro = f.chain->getMacroControlData (2);
        macro->name = "Drive";
        macro->midiController = 21;
        f.chain->setMacroControl (2, 64.0f, juce::dontSendNotification);

        f.chain->getHandler()->add (new TestGenerator (&f.mc, "Osc"), nullptr);
        f.chain->setAttribute (ModulatorSynth::Balance, 0.5f, juce::dontSendNotification);

        saved = f.chain->exportAsValueTree();
    }

    StateRootFixture f;
    const auto r = Processor::restoreWithResult (*f.chain, saved);
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();

    EXPECT_EQ (f.chain->getPackageName(), "Quandrel ZARN");
    EXPECT_TRUE (automationOf (f.mc).exportAsValueTree().isEquivalentTo (saved.getChildWithName ("MidiAutomation")));
    EXPECT_EQ (automationOf (f.mc).getNumAssignments (74), 1);
    EXPECT_TRUE (isMpeOn (f.mc));
    EXPECT_EQ (childIds (*f.chain), juce::StringArray ({ "Osc" }));
    EXPECT_FLOAT_EQ (f.chain->getAttribute (ModulatorSynth::Balance), 0.5f);
    // Gain was not set before the export, so it must come back as 1.0 and not pick up the 0.5
    // given to Balance.
    EXPECT_FLOAT_EQ (f.chain->getAttribute (ModulatorSynth::Gain), 1.0f);

    // The macros come back through the controller's macro load, not the restore.
    EXPECT_EQ (f.chain->getMacroControlData (2)->name, "Macro 3");
    f.chain->loadMacroTree (saved, false);
    EXPECT_EQ (f.chain->getMacroControlData (2)->name, "Drive");
    EXPECT_EQ (f.chain->getMacroControlData (2)->midiController, 21);
    EXPECT_FLOAT_EQ (f.chain->getMacroControlData (2)->value, 64.0f);

    // Has to follow loadMacroTree, because the export contains the macros: before it, slot 2 would
    // still be written as "Macro 3" and the trees would differ.
    EXPECT_TRUE (f.chain->exportAsValueTree().isEquivalentTo (saved));
}

// Each gap in the tree has its own rule: a missing packageName empties the name, a missing
// MidiAutomation keeps the current assignments, and a missing MPEData switches MPE off.
TEST (SynthChainState, MissingPartsOfTheTreeFallBackAsTheFormatSays)
{
    StateRootFixture f;
    f.chain->setPackageName ("Old");
    automationOf (f.mc).restoreFromValueTree (makeAutomation());
    automationOf (f.mc).getMPEData().setMpeMode (true);

    auto bare = f.chain->exportAsValueTree();
    bare.removeProperty ("packageName", nullptr);
    bare.removeChild (bare.getChildWithName ("MidiAutomation"), nullptr);
    bare.removeChild (bare.getChildWithName ("MPEData"), nullptr);

    f.chain->restoreFromValueTree (bare);

    EXPECT_EQ (f.chain->getPackageName(), "");
    EXPECT_EQ (automationOf (f.mc).getNumAssignments (74), 1);
    EXPECT_FALSE (isMpeOn (f.mc));
}

// While the controller is flagged as building the module tree, a root restore skips the
// automation. Restoring the same tree with the flag cleared yields one assignment, which shows
// that the earlier 0 came from the flag and not from the tree.
TEST (SynthChainState, APresetRebuildLeavesTheAutomationToTheController)
{
    StateRootFixture f;
    auto withAutomation = f.chain->exportAsValueTree();
    // A root export already has this child and getChildWithName returns the first match, so the
    // old one must go before the new one is appended.
    withAutomation.removeChild (withAutomation.getChildWithName ("MidiAutomation"), nullptr);
    withAutomation.appendChild (makeAutomation(), nullptr);

    f.mc.setBuildingModuleTree (true);
    f.chain->restoreFromValueTree (withAutomation);
    EXPECT_EQ (automationOf (f.mc).getNumAssignments (74), 0);

    f.mc.setBuildingModuleTree (false);
    f.chain->restoreFromValueTree (withAutomation);
    EXPECT_EQ (automationOf (f.mc).getNumAssignments (74), 1);
}

// Missing MPEData switches MPE off on a root. A nested chain that followed the same rule would
// undo the root's setting when its own subtree is restored.
TEST (SynthChainState, TheRootsMpeDataOutlivesItsNestedChainsRestore)
{
    juce::ValueTree saved;

    {
        StateRootFixture f;
        auto* nested = new ModulatorSynthChain (&f.mc, "Nested", 4);
        nested->setFactoryType (new TestGeneratorFactory (nested));
        nested->getHandler()->add (new TestGenerator (&f.mc, "Deep"), nullptr);
        f.chain->getHandler()->add (nested, nullptr);
        automationOf (f.mc).getMPEData().setMpeMode (true);

        saved = f.chain->exportAsValueTree();
    }

    // Child 4 is the nested chain. If its subtree carried MPEData, the check after the restore
    // would no longer cover the missing case.
    ASSERT_FALSE (saved.getChildWithName ("ChildProcessors").getChild (4).getChildWithName ("MPEData").isValid());

    StateRootFixture f;
    const auto r = Processor::restoreWithResult (*f.chain, saved);
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();

    // A new object, made by the root's factory during the restore. That factory also hands the
    // nested chain a factory of its own, which is how "Deep" can be created inside it.
    auto* nested = dynamic_cast<ModulatorSynthChain*> (f.chain->getChildProcessor (4));
    ASSERT_NE (nested, nullptr);
    EXPECT_EQ (childIds (*nested), juce::StringArray ({ "Deep" }));

    EXPECT_TRUE (isMpeOn (f.mc));

    // A nested chain restored on its own leaves the controller's trees alone.
    nested->restoreFromValueTree (nested->exportAsValueTree());
    EXPECT_TRUE (isMpeOn (f.mc));
}

TEST (SynthChainState, ChildGeneratorsAreRestoredInOrderThroughTheFactory)
{
    juce::ValueTree saved;

    {
        StateRootFixture f;

        for (auto* id : { "First", "Second", "Third" })
        {
            auto* g = new TestGenerator (&f.mc, id);
            f.chain->getHandler()->add (g, nullptr);
        }

        auto* second = f.chain->getHandler()->getProcessor (1);
        second->setAttribute (ModulatorSynth::Gain, 0.5f, juce::dontSendNotification);
        second->setBypassed (true, juce::dontSendNotification);

        saved = f.chain->exportAsValueTree();
    }

    StateRootFixture f;
    // Must be gone afterwards, since a restore replaces the generators already present instead of
    // adding to them.
    f.chain->getHandler()->add (new TestGenerator (&f.mc, "Replaced"), nullptr);
    // Has to come before the restore, because the last checks expect the new children to have been
    // prepared with this block size.
    f.chain->prepareToPlay (44100.0, 256);

    const auto r = Processor::restoreWithResult (*f.chain, saved);
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();

    EXPECT_EQ (childIds (*f.chain), juce::StringArray ({ "First", "Second", "Third" }));
    // Four other children come before the generators, so handler index 1 is child 4 + 1 = 5.
    auto* second = dynamic_cast<TestGenerator*> (f.chain->getChildProcessor (5));
    ASSERT_NE (second, nullptr);
    EXPECT_FLOAT_EQ (second->getAttribute (ModulatorSynth::Gain), 0.5f);
    EXPECT_TRUE (second->isBypassed());
    EXPECT_EQ (second->getParent(), f.chain.get());

    // Restored into a prepared chain, each child arrives prepared.
    ASSERT_FALSE (second->preparations.isEmpty());
    EXPECT_EQ (second->preparations[0].blockSize, 256);
}

// The failure must name the unknown type and leave the old generators in place, so the children
// may not be cleared before the saved types are known to be creatable.
TEST (SynthChainState, AGeneratorTypeThisBuildCannotMakeLeavesTheChildrenAsTheyWere)
{
    juce::ValueTree saved;

    {
        StateRootFixture f;
        f.chain->getHandler()->add (new TestGenerator (&f.mc, "Osc"), nullptr);
        saved = f.chain->exportAsValueTree();
    }

    // The chain's own factory builds no generator type yet.
    StateRootFixture f (false);
    // Added straight to the handler, so this generator does not depend on the factory.
    f.chain->getHandler()->add (new TestGenerator (&f.mc, "Kept"), nullptr);

    const auto r = Processor::restoreWithResult (*f.chain, saved);
    EXPECT_TRUE (r.failed());
    EXPECT_TRUE (r.getErrorMessage().contains ("TestSynth")) << r.getErrorMessage();
    EXPECT_EQ (childIds (*f.chain), juce::StringArray ({ "Kept" }));
}

//==============================================================================
TEST (SynthChainMacros, EightSlotsWrittenAsMacroControls)
{
    StateRootFixture f;
    // Valid slots are 0 to 7; an index on either side gives a null pointer.
    EXPECT_EQ (f.chain->getMacroControlData (-1), nullptr);
    EXPECT_EQ (f.chain->getMacroControlData (8), nullptr);

    juce::ValueTree v ("Test");
    f.chain->writeMacroTree (v);
    const auto macros = v.getChildWithName ("macro_controls");
    ASSERT_EQ (macros.getNumChildren(), 8);

    for (int i = 0; i < 8; ++i)
    {
        const auto m = macros.getChild (i);
        EXPECT_EQ (m.getType(), juce::Identifier ("macro"));
        EXPECT_EQ (m.getProperty ("name").toString(), "Macro " + juce::String (i + 1));
        // Would also pass for a numeric property, hence the separate type check on the next line.
        EXPECT_EQ (m.getProperty ("value").toString().getDoubleValue(), 0.0);
        EXPECT_TRUE (m.getProperty ("value").isString()); // numbers are stored as text
        EXPECT_EQ (m.getProperty ("midi_cc").toString(), "-1");
    }
}

TEST (SynthChainMacros, LoadTakesOnlyAFullSetOfSlotsAndKeepsTheirConnections)
{
    StateRootFixture f;
    f.chain->getHandler()->add (new TestGenerator (&f.mc, "Comp"), nullptr);

    juce::ValueTree v ("Test");
    f.chain->writeMacroTree (v);
    auto macros = v.getChildWithName ("macro_controls");

    // Copying a ValueTree shares its data, so edits made through this handle also change v.
    auto first = macros.getChild (0);
    first.setProperty ("name", "Mix", nullptr);
    first.setProperty ("value", "100", nullptr);
    juce::ValueTree connection ("controlled_parameter");
    connection.setProperty ("id", "Comp", nullptr);
    connection.setProperty ("parameter", "3", nullptr);
    connection.setProperty ("parameter_name", "KillFadeTime", nullptr);
    first.appendChild (connection, nullptr);

    // This copy is deep, so removing its eighth slot leaves v complete for the later load.
    auto partial = v.createCopy();
    partial.getChildWithName ("macro_controls").removeChild (7, nullptr);
    f.chain->loadMacroTree (partial, false);
    // With seven slots the whole load is refused: the tree names slot 0 "Mix", yet the slot keeps
    // its default name.
    EXPECT_EQ (f.chain->getMacroControlData (0)->name, "Macro 1");

    f.chain->loadMacroTree (v, false);
    EXPECT_EQ (f.chain->getMacroControlData (0)->name, "Mix");
    EXPECT_FLOAT_EQ (f.chain->getMacroControlData (0)->value, 100.0f);
    ASSERT_EQ (f.chain->getMacroControlData (0)->getNumParameters(), 1);

    juce::ValueTree again ("Test");
    f.chain->writeMacroTree (again);
    const auto written = again.getChildWithName ("macro_controls").getChild (0);
    EXPECT_EQ (written.getProperty ("name").toString(), "Mix");
    ASSERT_EQ (written.getNumChildren(), 1);
    EXPECT_EQ (written.getChild (0).getProperty ("id").toString(), "Comp");
    EXPECT_EQ (written.getChild (0).getProperty ("parameter").toString(), "3");
    EXPECT_EQ (written.getChild (0).getProperty ("parameter_name").toString(), "KillFadeTime");

    // What it writes it reads back unchanged.
    f.chain->loadMacroTree (again, false);
    juce::ValueTree third ("Test");
    f.chain->writeMacroTree (third);
    // Compares two written trees and not v, whose connection was built by hand with just three
    // properties.
    EXPECT_TRUE (third.isEquivalentTo (again));

    // Clears the whole slot: "Mix" returns to "Macro 1", 100 to 0, and the connection is dropped.
    f.chain->resetMacroSlot (0);
    EXPECT_EQ (f.chain->getMacroControlData (0)->name, "Macro 1");
    EXPECT_FLOAT_EQ (f.chain->getMacroControlData (0)->value, 0.0f);
    EXPECT_EQ (f.chain->getMacroControlData (0)->getNumParameters(), 0);
}

TEST (SynthChainMacros, LoadingValuesSetsOnlyTheValues)
{
    StateRootFixture f;
    f.chain->getMacroControlData (1)->name = "Keep";

    juce::ValueTree v ("Test");
    f.chain->writeMacroTree (v);
    auto second = v.getChildWithName ("macro_controls").getChild (1);
    second.setProperty ("value", "42.5", nullptr);
    second.setProperty ("name", "Other", nullptr);

    // Takes 42.5 from the tree but ignores "Other", where loadMacroTree would have taken the name
    // too.
    f.chain->loadMacroValues (v);
    EXPECT_FLOAT_EQ (f.chain->getMacroControlData (1)->value, 42.5f);
    EXPECT_EQ (f.chain->getMacroControlData (1)->name, "Keep");
}
