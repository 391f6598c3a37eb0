/*
 * Saves a product's controller automation, macro connections and MPE setting as host state, loads
 * them into fresh products and compares what arrives. The helpers turn a product's state block
 * into a ValueTree and back, so a test can inspect a saved state or hand in one built by hand. One
 * test follows a full round trip, with front-end macros switched on and then off; the other feeds
 * indices that match no parameter or macro through three ways of restoring and expects them to be
 * dropped while the valid entry stays.
 */
#include "modules/MPEData.h"
#include "modules/MacroControlBroadcaster.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "core/events/TaivEvent.h"
#include "modules/ModulatorSynthChain.h"
#include "plugin/EmbeddedProject.h"
#include "plugin/FrontendProcessor.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace taiv;

namespace
{
std::unique_ptr<FrontendProcessor> createProduct (bool withFrontendMacros)
{
    // Static, so the products of both tests share one preset path for the life of the process.
    static juce::TemporaryFile presets;
    auto p = createFrontendProcessor (EmbeddedProject::getBuiltIn(), presets.getFile());
    // Set before the caller can save or restore, since the flag decides whether macro data takes
    // part in either.
    p->getMacroLearnState().frontendMacrosEnabled = withFrontendMacros;
    return p;
}

juce::ValueTree controlDataOf (FrontendProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return juce::ValueTree::readFromData (b.getData(), b.getSize());
}

void restore (FrontendProcessor& p, const juce::ValueTree& v)
{
    juce::MemoryBlock b;
    {
        // The stream trims the block to the bytes written when it is destroyed, so it has to go
        // out of scope before getSize is read below.
        juce::MemoryOutputStream out (b, false);
        v.writeToStream (out);
    }
    p.setStateInformation (b.getData(), (int) b.getSize());
}

// Builds one saved assignment. The attribute is given as text, either a name such as "Balance" or
// an index such as "0"; the default macro of -1 makes the controller drive the parameter itself.
juce::ValueTree learned (int controller, const juce::String& module, const juce::String& attribute, int macro = -1)
{
    juce::ValueTree c ("Controller");
    c.setProperty ("Controller", controller, nullptr);
    c.setProperty ("Processor", module, nullptr);
    c.setProperty ("MacroIndex", macro, nullptr);
    c.setProperty ("Start", 0.0, nullptr);
    c.setProperty ("End", 1.0, nullptr);
    c.setProperty ("Attribute", attribute, nullptr);
    return c;
}
} // namespace

TEST (ControlDataAutomation, ARoundTripKeepsTheAutomationTheMacrosAndTheMpeData)
{
    juce::ValueTree saved;

    {
        auto p = createProduct (true);
        auto* root = p->getRootContainer();
        const auto rootId = root->getId();

        juce::ValueTree automation ("MidiAutomation");
        automation.appendChild (learned (7, rootId, "Balance"), nullptr);
        automation.appendChild (learned (8, rootId, "0", 3), nullptr);
        p->getMidiControllerAutomationHandler().restoreFromValueTree (automation);

        // Macro 3 covers only 0 to 0.5 of the gain, so the check below can tell a value that went
        // through the macro from one set directly. Controller 8 at 127 puts the macro at its top,
        // which gives 0.5, not 1.
        ASSERT_TRUE (root->addControlledParameter (3, rootId, 0, "Gain", { 0.0, 0.5 }));
        root->getMacroControlData (3)->name = "Level";
        p->getMidiControllerAutomationHandler().getMPEData().setMpeMode (true);

        // The learned controller drives the macro, the macro the root's gain.
        p->getMidiControllerAutomationHandler().applyControllerEvent (TaivEvent (TaivEvent::Type::Controller, 1, 8, 127));
        EXPECT_FLOAT_EQ (root->getAttribute (0), 0.5f);

        saved = controlDataOf (*p);
    }

    ASSERT_TRUE (saved.hasType ("ControlData"));
    EXPECT_EQ (saved.getChildWithName ("MidiAutomation").getNumChildren(), 2);
    EXPECT_TRUE ((bool) saved.getChildWithName ("MPEData")["Enabled"]);
    ASSERT_TRUE (saved.getChildWithName ("macro_controls").isValid());
    EXPECT_EQ (saved.getChildWithName ("macro_controls").getChild (3)["name"].toString(), "Level");
    // The one child is the gain connection added to macro 3 above.
    EXPECT_EQ (saved.getChildWithName ("macro_controls").getChild (3).getNumChildren(), 1);

    auto other = createProduct (true);
    restore (*other, saved);

    // Saving again has to give an equal tree, so a property lost or added on the way in or out
    // fails here, even one not checked by name.
    EXPECT_TRUE (controlDataOf (*other).isEquivalentTo (saved));
    EXPECT_EQ (other->getMidiControllerAutomationHandler().getNumAssignments (7), 1);
    EXPECT_TRUE (other->getMidiControllerAutomationHandler().getMPEData().isMpeEnabled());
    EXPECT_EQ (other->getRootContainer()->getMacroControlData (3)->getNumParameters(), 1);

    // Without front-end macros the block neither carries nor loads them.
    auto plain = createProduct (false);
    restore (*plain, saved);
    EXPECT_FALSE (controlDataOf (*plain).getChildWithName ("macro_controls").isValid());
    EXPECT_EQ (plain->getRootContainer()->getMacroControlData (3)->getNumParameters(), 0);
    // Controller 8 stays assigned although it points at macro 3: the flag holds back the macro
    // data, not the automation list.
    EXPECT_EQ (plain->getMidiControllerAutomationHandler().getNumAssignments (8), 1);

    taiv::test::pumpMessages();
}

TEST (ControlDataAutomation, EveryRestoreEntryPointDropsIndicesThatNameNothing)
{
    auto p = createProduct (true);
    auto* root = p->getRootContainer();
    const auto rootId = root->getId();

    juce::ValueTree state ("ControlData");
    juce::ValueTree automation ("MidiAutomation");
    automation.appendChild (learned (1, rootId, "0"), nullptr);
    // Three entries that differ in one respect each: controller 1 is valid, controller 2 asks for
    // attribute 9, which the root does not have, and controller 3 asks for macro 12, past the
    // eight built below.
    automation.appendChild (learned (2, rootId, "9"), nullptr);
    automation.appendChild (learned (3, rootId, "0", 12), nullptr);
    state.appendChild (automation, nullptr);

    juce::ValueTree macros ("macro_controls");

    for (int i = 0; i < 8; ++i)
        macros.appendChild (juce::ValueTree ("macro"), nullptr);

    juce::ValueTree bad ("controlled_parameter");
    bad.setProperty ("id", rootId, nullptr);
    bad.setProperty ("parameter", 40, nullptr);
    bad.setProperty ("parameter_name", "Nothing", nullptr);
    macros.getChild (0).appendChild (bad, nullptr);
    state.appendChild (macros, nullptr);

    // The host state, the root chain's own restore and the handlers themselves.
    restore (*p, state);
    EXPECT_EQ (p->getMidiControllerAutomationHandler().getNumAssignments (1), 1);
    EXPECT_EQ (p->getMidiControllerAutomationHandler().getNumAssignments (2), 0);
    EXPECT_EQ (p->getMidiControllerAutomationHandler().getNumAssignments (3), 0);
    EXPECT_EQ (root->getMacroControlData (0)->getNumParameters(), 0);

    auto tree = root->exportAsValueTree();
    tree.removeChild (tree.getChildWithName ("MidiAutomation"), nullptr);
    // A ValueTree node can have one parent only, and automation already belongs to state, so a
    // copy is attached. The tree exported by the root is otherwise left as it was, which makes the
    // bad entries the only change.
    tree.appendChild (automation.createCopy(), nullptr);
    root->restoreFromValueTree (tree);
    EXPECT_EQ (p->getMidiControllerAutomationHandler().getNumAssignments (2), 0);

    // Reads the macros from the same state without the processor's state restore around it, so the
    // bad parameter 40 has to be refused in the loading itself.
    root->loadMacroTree (state, true);
    EXPECT_EQ (root->getMacroControlData (0)->getNumParameters(), 0);

    taiv::test::pumpMessages();
}
