/*
 * Checks what a script processor saves, restores and refuses: its script text, interface data,
 * control values, networks and shared data objects. The usual path exports a state as a ValueTree,
 * alters or builds one by hand, and passes it to restoreInto(), which adds a new processor to the
 * same generator and lets the compile that follows finish. All processors of a test share one
 * Globals object, so marks such as "loaded" and "control" are cleared before a restore whenever a
 * test wants to know who set them. The last test uses a processor outside any generator, where no
 * compile happens.
 */
#include "core/dialogs/DialogService.h"
#include "core/threads/CodeHandler.h"
#include "controller/UserPresetHandler.h"
#include "tests/scripting/processors/ScriptProcessorFixture.h"
#include "tests/support/ScriptedDialogAnswerer.h"

#include <thread>

namespace taiv::test
{
namespace
{

/** The ".cjs" form of a script: base-64 text of a zlib stream. */
juce::String makeCompressedScript (const juce::String& script)
{
    juce::MemoryOutputStream compressed;

    {
        // Window bits 0: the zlib form.
        juce::GZIPCompressorOutputStream zipper (compressed, 9);
        // The inner block has to end before the bytes are read: the compressor writes the
        // remainder of its stream when it is destroyed. writeString() stores UTF-8 with a closing
        // zero byte, so the expanded data is one byte longer than the text.
        zipper.writeString (script);
    }

    // This is JUCE's own notation, a byte count and a dot followed by the characters, and not the
    // common base-64 form. The "Forged.cjs" case below plays on that count.
    return compressed.getMemoryBlock().toBase64Encoding();
}

// Builds the layout the controller looks scripts up in: one "Script" child per file, with its name
// and its content as properties.
juce::ValueTree makeExternalScripts (const juce::String& fileName, const juce::String& content)
{
    juce::ValueTree scripts ("ExternalScripts");
    juce::ValueTree entry ("Script");
    entry.setProperty ("FileName", fileName, nullptr);
    entry.setProperty ("Content", content, nullptr);
    scripts.appendChild (entry, nullptr);
    return scripts;
}

// Holds every callback header in the order the parser expects. Three parts leave a trace: onInit
// sets "loaded" and makes the knob at index 0, onNoteOn has a body and so counts as active, and
// onControl stores the value it receives. The blanks after some closing braces matter, since the
// tests compare the saved text with this one character by character.
const juce::String wholeScript = "Globals.loaded = 1;\nconst knob = Content.addKnob(\"Knob\", 0, 0);\n"
                                 "function onNoteOn()\n{\n\tGlobals.notes = 1;\n}\n"
                                 "function onNoteOff()\n{\n\t\n}\n "
                                 "function onController()\n{\n\t\n}\n "
                                 "function onTimer()\n{\n\t\n}\n "
                                 "function onControl(number, value)\n{\n\tGlobals.control = value;\n}\n";

struct ScriptStateFixture : public ScriptProcessorFixture
{
    juce::var globalValue (const char* name) { return mc.getGlobalVariableObject()->getProperty (name); }

    /** A second processor in the same generator, restored from a state. */
    JMP* restoreInto (const juce::ValueTree& state, const juce::String& id = "Restored")
    {
        auto* p = new JMP (&mc, id);
        // Adding comes before restoring: a processor that is not in the generator's tree keeps the
        // script text but does not compile it.
        synth->getMidiProcessorChain()->getHandler()->add (p, nullptr);
        p->restoreFromValueTree (state);
        // The restore may leave its compile to the message queue, so the queue is run here and
        // callers can check the outcome straight away.
        pumpMessages();
        return p;
    }
};

TEST_F (ScriptStateFixture, TheStateHoldsCountsNetworksInterfaceAndScriptInThatOrder)
{
    ASSERT_TRUE (processor->parseSnippetsFromString (wholeScript));
    // Asking for an object creates it. Indices 0 and 1 make two slider packs and one call makes
    // one table, which are the counts expected in the state.
    processor->getSliderPack (0);
    processor->getSliderPack (1);
    processor->getTable (0);
    ASSERT_TRUE (compile().r.wasOk());

    const auto v = processor->exportAsValueTree();

    EXPECT_EQ ((int) v.getProperty ("NumTables"), 1);
    EXPECT_EQ ((int) v.getProperty ("NumSliderPacks"), 2);
    // A data type without objects leaves out its count altogether instead of writing 0.
    EXPECT_FALSE (v.hasProperty ("NumAudioFiles"));
    EXPECT_FALSE (v.hasProperty ("NumFilters"));
    EXPECT_FALSE (v.hasProperty ("NumDisplayBuffers"));

    // The content values come before the script's own entries; "UIData" is appended last.
    EXPECT_TRUE (v.getChildWithName ("Content").isValid());
    EXPECT_EQ (v.getChild (v.getNumChildren() - 1).getType().toString(), "UIData");
    EXPECT_FALSE (v.getChildWithName ("Networks").isValid()) << "no networks, no element";

    const auto ui = v.getChildWithName ("UIData");
    ASSERT_EQ (ui.getNumChildren(), 1);
    EXPECT_EQ (ui.getChild (0).getProperty ("DeviceType").toString(), "Desktop");
    EXPECT_EQ (ui.getChild (0).getChild (0).getProperty ("id").toString(), "Knob");

    // The script is cut into snippets when parsed and joined again when saved; the two steps
    // together must give back the text unchanged.
    EXPECT_EQ (v.getProperty ("Script").toString(), wholeScript);
}

TEST_F (ScriptStateFixture, AStateRoundTripGivesTheSameScriptInterfaceValuesAndData)
{
    ASSERT_TRUE (processor->parseSnippetsFromString (wholeScript));
    ASSERT_TRUE (compile().r.wasOk());
    processor->setControlValue (0, 0.8f);
    processor->getTable (2); // one table at index 0, none returned

    // The network is added to the exported tree by hand, since the first processor has none. The
    // nesting is Networks, then Network, then its root Node, and network and root node carry the
    // same ID.
    auto state = processor->exportAsValueTree();
    juce::ValueTree networks ("Networks");
    juce::ValueTree rootNode ("Node");
    rootNode.setProperty ("ID", "comp", nullptr).setProperty ("FactoryPath", "container.chain", nullptr);
    networks.appendChild (juce::ValueTree ("Network").setProperty ("ID", "comp", nullptr), nullptr);
    networks.getChild (0).appendChild (rootNode, nullptr);
    state.appendChild (networks, nullptr);

    // The first processor's onControl may already have stored 0.8 in the shared Globals. Resetting
    // it means that the 0.8 read later must come from the restored processor.
    mc.getGlobalVariableObject()->setProperty ("control", 0);
    auto* restored = restoreInto (state);

    for (int i = 0; i < processor->getNumSnippets(); ++i)
    {
        // A restore keeps the texts without making code documents; one made
        // later for an editor holds the same text.
        auto* snippet = restored->getSnippet (i);
        // This check has to precede getDocument(), which creates the document it asks about.
        EXPECT_FALSE (snippet->hasDocument()) << i;
        EXPECT_EQ (snippet->getAllContent(), processor->getSnippet (i)->getAllContent()) << i;
        EXPECT_EQ (snippet->getDocument().getAllContent(), processor->getSnippet (i)->getAllContent()) << i;
    }

    // The callback's header is present but its body is empty, so it does not count as active.
    EXPECT_FALSE (restored->getSnippet (JMP::onNoteOff)->isActive());
    EXPECT_TRUE (restored->compiledOk());
    EXPECT_EQ (restored->getNumDataObjects (snex::ExternalData::DataType::Table), 1);
    EXPECT_FLOAT_EQ (restored->getAttribute (0), 0.8f);
    EXPECT_FLOAT_EQ ((float) globalValue ("control"), 0.8f);

    // Saving the restored processor once more shows that nothing was lost on the way in, as a loss
    // there would be missing from this second state.
    const auto again = restored->exportAsValueTree();
    EXPECT_EQ (again.getProperty ("Script"), state.getProperty ("Script"));
    // The holder's network writes its default options into the tree it keeps.
    const auto savedNetworks = again.getChildWithName ("Networks");
    ASSERT_EQ (savedNetworks.getNumChildren(), 1);
    EXPECT_EQ (savedNetworks.getChild (0).getProperty ("ID").toString(), "comp");
    EXPECT_EQ (savedNetworks.getChild (0).getChild (0).getProperty ("FactoryPath").toString(), "container.chain");
    EXPECT_EQ (restored->getNetworkIds(), juce::StringArray ({ "comp" }));
    EXPECT_TRUE (again.getChildWithName ("UIData").isEquivalentTo (state.getChildWithName ("UIData")));
}

// A script module the project stores with presets takes its bypass state and
// control values from a preset or a state, but never a script, component
// properties or a network: those stay as the project made them.
TEST_F (ScriptStateFixture, AStoredScriptModuleTakesValuesFromAPresetButNeverCode)
{
    ASSERT_TRUE (processor->parseSnippetsFromString (wholeScript));
    ASSERT_TRUE (compile().r.wasOk());
    // Differs from the 0.8 carried by the preset, so the final value tells whether the preset was
    // applied.
    processor->setControlValue (0, 0.2f);
    auto& presets = mc.getUserPresetHandler();
    presets.addStoredModuleData ("Interface", processor);

    const auto own = processor->exportAsValueTree();
    // A ValueTree refers to shared data, so a plain assignment would let the edits below reach
    // "own" too, and the comparison at the end would prove nothing.
    auto carried = own.createCopy();
    carried.setProperty ("Bypassed", true, nullptr);
    carried.getChildWithName ("Content").getChildWithProperty ("id", "Knob").setProperty ("value", 0.8, nullptr);

    // This script is complete, with all callback headers in order. If it is not taken over, the
    // reason cannot be that the parser refused it.
    carried.setProperty ("Script", "Globals.carried = 1;\nconst other = Content.addKnob(\"Other\", 0, 0);\n"
                                   "function onNoteOn()\n{\n}\nfunction onNoteOff()\n{\n}\nfunction onController()\n{\n}\n"
                                   "function onTimer()\n{\n}\nfunction onControl(number, value)\n{\n}\n", nullptr);
    carried.getChildWithName ("UIData").getChild (0).getChild (0).setProperty ("id", "Other", nullptr);
    juce::ValueTree network ("Network");
    network.setProperty ("ID", "carried", nullptr);
    juce::ValueTree node ("Node");
    node.setProperty ("ID", "carried", nullptr).setProperty ("FactoryPath", "container.chain", nullptr);
    network.appendChild (node, nullptr);
    juce::ValueTree networks ("Networks");
    networks.appendChild (network, nullptr);
    carried.appendChild (networks, nullptr);

    juce::ValueTree preset ("Preset");
    juce::ValueTree modules ("Modules");
    modules.appendChild (carried, nullptr);
    preset.appendChild (modules, nullptr);

    presets.restoreModuleStates (synth.get(), preset);
    pumpMessages();

    // Bypass state and knob value follow the preset. The unset "carried" mark and the empty
    // network list show that neither the foreign script nor the foreign network got in.
    EXPECT_TRUE (processor->isBypassed());
    EXPECT_FLOAT_EQ (processor->getAttribute (0), 0.8f);
    EXPECT_TRUE (globalValue ("carried").isVoid());
    EXPECT_TRUE (processor->getNetworkIds().isEmpty());

    const auto after = processor->exportAsValueTree();
    EXPECT_EQ (after.getProperty ("Script").toString(), wholeScript);
    EXPECT_TRUE (after.getChildWithName ("UIData").isEquivalentTo (own.getChildWithName ("UIData")));
    // Takes back the registration made above while the processor it points to still exists.
    presets.clearStoredModuleData();
}

TEST_F (ScriptStateFixture, AnExternalScriptIsReadFromTheEmbeddedScriptsAndCompiledAfterTheRestore)
{
    struct Case
    {
        const char* fileName;
        juce::String content;
        bool loads;
    };

    // Only the first two cases load, one as plain text and one compressed. "Missing.js" does have
    // an entry, but an empty one. The blanks of "Bomb.cjs" come to 17 * 1048576 = 17825792
    // characters before compression, though the stored text is tiny.
    const Case cases[] = {
        { "Interface.js", wholeScript, true },
        { "Interface.cjs", makeCompressedScript (wholeScript), true },
        { "Broken.cjs", "this is not base 64 of a zlib stream", false },
        { "Forged.cjs", "-8.AAAA", false },   // a count JUCE's decoder would size 2^64 bytes from
        { "Bomb.cjs", makeCompressedScript (juce::String::repeatedString (" ", 17 << 20)), false },   // expands beyond any script
        { "Missing.js", {}, false },
    };

    for (const auto& c : cases)
    {
        mc.setExternalScriptData (makeExternalScripts (c.fileName, c.content));
        // The first two cases set this mark. Left in place, it would make each later case look as
        // if its script had run.
        mc.getGlobalVariableObject()->removeProperty ("loaded");

        juce::ValueTree state ("Processor");
        state.setProperty ("Type", "ScriptProcessor", nullptr);
        state.setProperty ("ID", "External", nullptr);
        // The prefix marks the rest of the property as a file name to look up in the embedded
        // scripts, rather than as script text.
        state.setProperty ("Script", juce::String ("{EXTERNAL_SCRIPT}") + c.fileName, nullptr);

        auto* p = restoreInto (state, juce::String ("External") + c.fileName);

        // The reference is kept even when the content cannot be read, so saving such a processor
        // does not lose its link to the file.
        EXPECT_EQ (p->getConnectedFileReference(), c.fileName);
        // A loaded script sets the mark in onInit and has an onNoteOn body; a refused one does
        // neither, so both checks follow the same flag.
        EXPECT_EQ (globalValue ("loaded").isVoid(), ! c.loads) << c.fileName;
        EXPECT_EQ (p->getSnippet (JMP::onNoteOn)->isActive(), c.loads) << c.fileName;

        // The reference, never the text, is saved.
        EXPECT_EQ (p->exportAsValueTree().getProperty ("Script").toString(), juce::String ("{EXTERNAL_SCRIPT}") + c.fileName);
    }
}

TEST_F (ScriptStateFixture, AScriptMissingACallbackHeaderIsRefusedFromThatCallbackDown)
{
    ASSERT_TRUE (processor->parseSnippetsFromString (wholeScript));
    // The old texts are kept for comparison, because a refused script replaces some snippets and
    // leaves others.
    const auto oldInit = processor->getSnippet (JMP::onInit)->getAllContent();
    const auto oldNoteOn = processor->getSnippet (JMP::onNoteOn)->getAllContent();

    // onNoteOff's header comes after onNoteOn's: onNoteOff takes both, then onNoteOn is missing.
    const juce::String swapped = "Globals.other = 1;\n"
                                 "function onNoteOff()\n{\n}\nfunction onNoteOn()\n{\n}\n"
                                 "function onController()\n{\n}\nfunction onTimer()\n{\n}\n"
                                 "function onControl(number, value)\n{\n}\n";

    // Headers are looked up from the last callback to the first, and each snippet takes the text
    // from its header to the end of what is left. onControl, onTimer, onController and onNoteOff
    // are found and replaced; onNoteOn is then missing, so it and onInit keep their old texts.
    // What was already replaced is not rolled back.
    EXPECT_FALSE (processor->parseSnippetsFromString (swapped));
    EXPECT_EQ (processor->getSnippet (JMP::onNoteOff)->getAllContent(), "function onNoteOff()\n{\n}\nfunction onNoteOn()\n{\n}\n");
    EXPECT_EQ (processor->getSnippet (JMP::onNoteOn)->getAllContent(), oldNoteOn);
    EXPECT_EQ (processor->getSnippet (JMP::onInit)->getAllContent(), oldInit);

    // An empty script changes nothing at all.
    EXPECT_FALSE (processor->parseSnippetsFromString ({}));
    // The text is still the one from the swapped script, so the empty script has neither restored
    // nor cleared it.
    EXPECT_EQ (processor->getSnippet (JMP::onControl)->getAllContent(), "function onControl(number, value)\n{\n}\n");
}

TEST_F (ScriptStateFixture, TextOutsideAsciiIsCutIntoCallbacksWhole)
{
    // The three special characters take 2, 3 and 4 bytes in UTF-8, which makes this text 6 bytes
    // longer than its number of characters. A cut that mixed up bytes and characters would land 6
    // places off, inside the next callback.
    const auto init = juce::String::fromUTF8 ("Globals.name = \"K\xc3\xa4lte \xe2\x82\xac\xf0\x9f\x8e\xb9\";\n");
    // The literal is split after \xbc because a hex escape takes in every hex digit that follows,
    // and the "b" and "e" of the next word are hex digits.
    const auto noteOn = juce::String::fromUTF8 ("function onNoteOn()\n{\n\t// \xc3\xbc" "ber \xe2\x86\x92\n}\n");
    const juce::String rest = "function onNoteOff()\n{\n}\nfunction onController()\n{\n}\n"
                              "function onTimer()\n{\n}\nfunction onControl(number, value)\n{\n}\n";

    ASSERT_TRUE (processor->parseSnippetsFromString (init + noteOn + rest));
    EXPECT_EQ (processor->getSnippet (JMP::onInit)->getAllContent(), init);
    EXPECT_EQ (processor->getSnippet (JMP::onNoteOn)->getAllContent(), noteOn);
    EXPECT_EQ (processor->getSnippet (JMP::onControl)->getAllContent(), "function onControl(number, value)\n{\n}\n");
}

TEST_F (ScriptStateFixture, ARefusedScriptIsShownInAWindowOrWrittenToTheConsole)
{
    // The answerer must be in place before the first refusal, as it records the window's title,
    // message and icon in "asked" instead of leaving the test with an open dialog.
    auto dialogs = ScriptedDialogAnswerer::install (mc.getDialogService());
    // The script below has no callback header at all. The search starts with the last callback, so
    // onControl is the one the message names.
    const juce::String expected ("The script you are trying to load is not a valid TAIV script file.\n"
                                 "The callback function onControl( is not defined.");

    // Empties the console first, so that what is collected at the end was written during this
    // test.
    mc.getCodeHandler().takePendingMessages ([] (CodeHandler::ConsoleMessage&) {});
    EXPECT_FALSE (processor->parseSnippetsFromString ("Globals.x = 1;\n"));
    pumpMessages();

    ASSERT_EQ (dialogs->asked.size(), 1u);
    EXPECT_EQ (dialogs->asked[0].title, "Invalid script");
    EXPECT_EQ (dialogs->asked[0].message, expected);
    EXPECT_EQ (dialogs->asked[0].icon, (int) DialogService::Error);

    // Off the message thread no window appears; the console gets the text.
    std::thread restorer ([&] { EXPECT_FALSE (processor->parseSnippetsFromString ("Globals.x = 1;\n")); });
    restorer.join();
    pumpMessages();
    // The count is still 1 after the queue has run, so the second refusal did not open a window
    // late either.
    EXPECT_EQ (dialogs->asked.size(), 1u);

    juce::StringArray console;
    mc.getCodeHandler().takePendingMessages ([&] (CodeHandler::ConsoleMessage& m)
    {
        console.add (m.message);
        // Each message names the processor it came from, here the one whose script was refused.
        EXPECT_EQ (m.processor.get(), processor);
    });
    EXPECT_TRUE (console.contains ("Invalid script: " + expected)) << console.joinIntoString ("|");
}

TEST_F (ScriptStateFixture, OlderAndPartialInterfaceDataIsReadAsDesktopData)
{
    struct Case
    {
        const char* name;
        juce::ValueTree state;
        const char* expectedDevice;
        const char* expectedFirstComponent;
    };

    // "x" is deliberately a string, as in data read from text. The last check of the loop wants it
    // back as a double, 12.5 and not "12.5".
    auto component = [] (const char* id)
    {
        juce::ValueTree c ("Component");
        c.setProperty ("id", id, nullptr);
        c.setProperty ("type", "ScriptSlider", nullptr);
        c.setProperty ("x", "12.5", nullptr);
        return c;
    };

    // The older layout: one ContentProperties element directly below the processor, without UIData
    // around it and without a device type. It comes back as the "Desktop" entry.
    juce::ValueTree legacy ("Processor"), oldDefinition ("ContentProperties");
    oldDefinition.appendChild (component ("Old"), nullptr);
    legacy.appendChild (oldDefinition, nullptr);

    // Here UIData exists but holds only an iPad entry. That entry is used for the interface and
    // keeps its own device type.
    juce::ValueTree noDesktop ("Processor"), ui ("UIData"), tablet ("ContentProperties");
    tablet.setProperty ("DeviceType", "iPad", nullptr);
    tablet.appendChild (component ("Tablet"), nullptr);
    ui.appendChild (tablet, nullptr);
    noDesktop.appendChild (ui, nullptr);

    const Case cases[] = {
        { "a single old definition", legacy, "Desktop", "Old" },
        { "no Desktop entry", noDesktop, "iPad", "Tablet" },
    };

    int n = 0;

    for (const auto& c : cases)
    {
        // The copy keeps the script property out of the table's tree, which would otherwise change
        // through the shared data although the case is const.
        auto state = c.state.createCopy();
        state.setProperty ("Script", wholeScript, nullptr);
        // The counter gives each processor an ID of its own, "Device0" and "Device1", as both end
        // up in the same chain.
        auto* p = restoreInto (state, "Device" + juce::String (n++));

        const auto data = p->getInterfaceData();
        ASSERT_EQ (data.getNumChildren(), 1) << c.name;
        EXPECT_EQ (data.getChild (0).getProperty ("DeviceType").toString(), c.expectedDevice) << c.name;

        auto* content = p->getScriptingContent();
        // The script adds its own knob as well, so the number of components is only checked from
        // below and the stored one is expected at index 0.
        ASSERT_GE (content->getNumComponents(), 1) << c.name;
        EXPECT_EQ (content->getComponent (0)->getName().toString(), c.expectedFirstComponent) << c.name;
        EXPECT_TRUE (data.getChild (0).getChild (0).getProperty ("x").isDouble()) << "numbers sanitised: " << c.name;
    }
}

TEST_F (ScriptStateFixture, ScriptDataObjectsAreMadeOnDemandCountedAndShared)
{
    // A call creates at most one object, at the next free index. With no tables yet, asking for
    // index 2 makes table 0 and returns null, as 2 is still out of range; the later request for
    // index 1 makes the second table.
    EXPECT_EQ (processor->getTable (2), nullptr);
    EXPECT_EQ (processor->getNumDataObjects (snex::ExternalData::DataType::Table), 1);
    EXPECT_EQ (processor->getTable (0), processor->getTable (0));
    EXPECT_NE (processor->getTable (1), nullptr);
    EXPECT_EQ (processor->getTable (-1), nullptr);

    juce::ValueTree counts ("Processor");
    counts.setProperty ("NumSliderPacks", 2, nullptr);
    // The count is a minimum: missing objects are added up to 2. A state without the property
    // changes nothing, so the packs stay.
    processor->restoreComplexDataTypes (counts);
    EXPECT_EQ (processor->getNumDataObjects (snex::ExternalData::DataType::SliderPack), 2);
    processor->restoreComplexDataTypes (juce::ValueTree ("Processor"));
    EXPECT_EQ (processor->getNumDataObjects (snex::ExternalData::DataType::SliderPack), 2) << "a restore never removes";

    JMP other (&mc, "Other");
    // Four calls in rising order are needed to have index 3, because each adds a single table.
    for (int i = 0; i < 4; ++i)
        other.getTable (i);

    // The arguments read: type, source processor, source index, own index. Afterwards table 0 here
    // is the very object at index 3 there, not a copy of it.
    processor->linkTo (snex::ExternalData::DataType::Table, other, 3, 0);
    EXPECT_EQ (processor->getTable (0), other.getTable (3));

    // Own index 5 does not exist with two tables, and linking does not create it: the count
    // remains 2.
    processor->linkTo (snex::ExternalData::DataType::Table, other, 3, 5);
    EXPECT_EQ (processor->getNumDataObjects (snex::ExternalData::DataType::Table), 2);
}

TEST_F (ScriptStateFixture, WhileAPresetLoadsTheRestoreKeepsTheValuesForTheCompileThatFollows)
{
    ASSERT_TRUE (processor->parseSnippetsFromString (wholeScript));
    ASSERT_TRUE (compile().r.wasOk());
    processor->setControlValue (0, 0.4f);
    const auto state = processor->exportAsValueTree();

    // The first processor's compile has set this mark, so it is removed to make a compile during
    // the load visible.
    mc.getGlobalVariableObject()->removeProperty ("loaded");
    mc.setLoadingPreset (true);
    // restoreInto() also runs the message queue while the flag is still set, so a compile that was
    // merely postponed by the restore would show up as well.
    auto* p = restoreInto (state);
    mc.setLoadingPreset (false);

    EXPECT_TRUE (globalValue ("loaded").isVoid()) << "no compile during the load";
    // While this flag is set, the restored values are waiting for a compile. The compile below
    // applies them, which gives 0.4, and clears the flag.
    EXPECT_TRUE (p->restoredFromState);

    mc.recompileScriptProcessors();
    pumpMessages();
    EXPECT_EQ ((int) globalValue ("loaded"), 1);
    EXPECT_FLOAT_EQ (p->getAttribute (0), 0.4f);
    EXPECT_FALSE (p->restoredFromState);
}

TEST (ScriptState, AProcessorOutsideTheTreeNeitherCompilesNorKeepsValues)
{
    RootController mc;
    // Neither added to a generator nor given a root controller with one, this processor has the
    // controller but no place in a tree.
    JavascriptMidiProcessor p (&mc, "Loose");

    juce::ValueTree state ("Processor");
    state.setProperty ("Script", wholeScript, nullptr);
    p.restoreFromValueTree (state);
    pumpMessages();

    // The text is parsed into snippets all the same; only the compile is left out, as the missing
    // "loaded" mark confirms.
    EXPECT_TRUE (p.getSnippet (JavascriptMidiProcessor::onNoteOn)->getAllContent().contains ("Globals.notes"));
    EXPECT_FALSE (p.compiledOk());
    EXPECT_TRUE (mc.getGlobalVariableObject()->getProperty ("loaded").isVoid());
}

} // namespace
} // namespace taiv::test
