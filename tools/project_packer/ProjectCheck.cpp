/*
 * Starts the engine from a finished set of packed blocks and gathers what is wrong with it as
 * lines of text. checkPackedProject drives the run: PackedBlocks::load reads the files into
 * memory, a processor is built on them, and findFaults and findFaceFaults inspect it before any
 * audio is processed. One silent block is then rendered and findFaults runs a second time. The
 * check functions append to string lists instead of stopping, so a single run can report many
 * problems; an empty list means success.
 */
#include "tools/project_packer/ProjectCheck.h"

#include "core/threads/CodeHandler.h"
#include "modules/ModulatorSynthChain.h"
#include "modules/ModuleTreeWalker.h"
#include "plugin/FrontendProcessor.h"
#include "scripting/api/ScriptingApiContent.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "tools/project_packer/ProjectPacker.h"

#include <functional>

namespace taiv::ProjectCheck
{

// Fills project with pointers into the memory that data owns, so this object has to outlive
// whatever reads through project. Use project only after an ok result: a failure part-way leaves
// the later blocks unset.
juce::Result PackedBlocks::load (const juce::File& packFolder)
{
    data.clear();
    // Paired by index with ProjectPacker::getBlockFileNames(): entry 1 there is "ImagePool.dat",
    // so entry 1 here must be the image pool. Reorder or extend both lists together, because the
    // assertion compares only their lengths.
    EmbeddedProject::Block* blocks[] = { &project.moduleTree, &project.imagePool, &project.audioPool,
                                         &project.sampleMapPool, &project.midiPool, &project.scriptTree,
                                         &project.userPresets };
    const auto names = ProjectPacker::getBlockFileNames();
    jassert (names.size() == (int) std::size (blocks));

    for (int i = 0; i < names.size(); ++i)
    {
        auto* block = data.add (new juce::MemoryBlock());

        if (! packFolder.getChildFile (names[i]).loadFileAsData (*block))
            return juce::Result::fail ("Can't read " + packFolder.getChildFile (names[i]).getFullPathName());

        *blocks[i] = { block->getData(), block->getSize() };
    }

    return juce::Result::ok();
}

// Walks the processors below the root container and looks at each one both as a script and as a
// network holder. The two casts are separate tests, not alternatives, since one processor may be
// both.
juce::StringArray findFaults (FrontendProcessor& processor)
{
    juce::StringArray faults;

    ModuleTreeWalker<Processor> walker (processor.getRootContainer());

    while (auto* p = walker.getNextProcessor())
    {
        if (auto* script = dynamic_cast<JavascriptProcessor*> (p); script != nullptr && ! script->compiledOk())
            faults.add (p->getId() + ": the script does not compile: " + script->getLastResult().getErrorMessage());

        if (auto* holder = dynamic_cast<scriptnode::DspNetwork::Holder*> (p))
        {
            for (int i = 0; i < holder->getNumNetworks(); ++i)
            {
                auto* network = holder->getNetwork (i);

                // A missing root does not end the checks for this network; its described nodes and
                // its error list are still examined below.
                if (network->getRootNode() == nullptr)
                    faults.add (p->getId() + ": the network " + network->getId() + " has no nodes");

                // A node type the engine does not know is left out (and reported to the console).
                std::function<void (const juce::ValueTree&)> findMissing = [&] (const juce::ValueTree& t)
                {
                    // Compares the description with what was built: a "Node" element whose ID the
                    // network can't find was dropped. The recursion visits all children, so nodes
                    // nested inside containers are covered too.
                    if (t.hasType ("Node") && network->findNodeById (t["ID"].toString()) == nullptr)
                        faults.add (p->getId() + ": " + network->getId() + ": the node " + t["ID"].toString()
                                    + " (" + t["FactoryPath"].toString() + ") was not built");

                    for (const auto& c : t)
                        findMissing (c);
                };

                findMissing (network->getValueTree());

                auto& errors = network->getErrorList();

                for (int e = 0; e < errors.getNumErrors(); ++e)
                    faults.add (p->getId() + ": " + network->getId() + ": " + errors.getErrorText (e));
            }
        }
    }

    processor.getCodeHandler().takePendingMessages ([&faults] (CodeHandler::ConsoleMessage& m)
    {
        if (m.level > 0)
            faults.add ("Console: " + m.message);
    });

    return faults;
}

// Checks the face in three passes: the ordered list of names, then type and parent per component,
// then the preset menu against the factory bank.
juce::StringArray findFaceFaults (FrontendProcessor& processor, const juce::ValueTree& userPresets)
{
    struct Expected
    {
        const char* name;
        const char* type;
        const char* parent;
    };

    // The face in creation order: what sessions, presets and host parameters
    // (the first four sliders) rely on.
    static const Expected face[] = {
        { "Background", "ScriptImage", "" },  { "Logo", "ScriptImage", "" },          { "Input", "ScriptSlider", "" },
        { "Release", "ScriptSlider", "" },     { "Mix", "ScriptSlider", "" },          { "Output", "ScriptSlider", "" },
        { "MeterFace", "ScriptImage", "" },    { "Meter", "ScriptPanel", "" },         { "PresetMenu", "ScriptPanel", "" },
        { "Settings", "ScriptButton", "" },    { "SettingsPage", "ScriptPanel", "" },
        { "Drive", "ScriptSlider", "SettingsPage" }, { "SidechainHPF", "ScriptSlider", "SettingsPage" },
        { "Link", "ScriptButton", "SettingsPage" },  { "PresetFolder", "ScriptButton", "SettingsPage" },
    };

    juce::StringArray faults;
    auto* script = JavascriptMidiProcessor::findFrontInterfaceProcessor (processor.getRootContainer());
    auto* content = script != nullptr ? script->getScriptingContent() : nullptr;

    // Everything below reads from content, so this is the one fault that ends the check early.
    if (content == nullptr)
        return { "Face: no front interface" };

    juce::StringArray names;

    for (int i = 0; i < content->getNumComponents(); ++i)
        names.add (content->getComponent (i)->getName().toString());

    juce::StringArray expectedNames;

    for (const auto& e : face)
        expectedNames.add (e.name);

    // The comparison includes the order. Swapping "Mix" and "Output" would leave each type and
    // parent correct, and only this test would notice.
    if (names != expectedNames)
        faults.add ("Face: the components are " + names.joinIntoString (", ") + ", not " + expectedNames.joinIntoString (", "));

    for (const auto& e : face)
    {
        auto* c = content->getComponentWithName (e.name);

        // A missing component already shows up in the list comparison above.
        if (c == nullptr)
            continue;

        if (c->getObjectName().toString() != e.type)
            faults.add (juce::String ("Face: ") + e.name + " is a " + c->getObjectName().toString() + ", not a " + e.type);

        if (c->getScriptObjectProperty ("parentComponent").toString() != e.parent)
            faults.add (juce::String ("Face: ") + e.name + " is not on " + (juce::String (e.parent).isEmpty() ? "the face" : e.parent));
    }

    // The menu must name exactly the factory bank's presets, each once.
    juce::StringArray bank;

    // Without a "Factory" child the lookup gives an invalid tree, the loop runs zero times and the
    // empty bank is reported below. Only direct children are listed, so a category inside the bank
    // would count under its folder name.
    for (const auto& preset : userPresets.getChildWithProperty ("FileName", "Factory"))
        bank.add (preset["FileName"].toString());

    juce::StringArray menu;

    if (auto* presetMenu = content->getComponentWithName ("PresetMenu"))
        for (const auto& item : juce::StringArray::fromLines (presetMenu->getScriptObjectProperty ("popupMenuItems").toString()))
            if (item.isNotEmpty())
                menu.add (item.fromFirstOccurrenceOf ("::", false, false));

    auto sortedCopy = [] (juce::StringArray a) { a.sort (false); return a; };

    // Sorting makes the menu's order irrelevant but keeps repeats: a menu of A, A, B differs from
    // a bank of A, B.
    if (bank.isEmpty() || sortedCopy (menu) != sortedCopy (bank))
        faults.add ("Face: the preset menu lists " + menu.joinIntoString (", ") + "; the factory bank holds "
                    + bank.joinIntoString (", "));

    return faults;
}

// Only a block file that can't be read ends the run at once; later problems are collected and
// returned together, one per line.
juce::Result checkPackedProject (const juce::File& packFolder)
{
    PackedBlocks blocks;

    if (auto r = blocks.load (packFolder); r.failed())
        return r;

    juce::TemporaryFile presetRoot;
    presetRoot.getFile().createDirectory();

    juce::StringArray faults;

    {
        // The inner scope destroys the processor before its preset folder is deleted, and blocks,
        // declared further out, outlives it.
        auto processor = createFrontendProcessor (blocks.project, presetRoot.getFile().getChildFile ("User Presets"));
        faults = findFaults (*processor);

        juce::ValueTree presets;

        // A failure here is recorded and the face check still runs.
        if (auto r = expandProjectBlock<UserPresetDictionaryProvider> (blocks.project.userPresets, "factory presets", presets); r.failed())
            faults.add (r.getErrorMessage());

        faults.addArray (findFaceFaults (*processor, presets));

        // Some faults only show once the network knows its rate and block size.
        processor->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        faults.addArray (findFaults (*processor));
    }

    presetRoot.getFile().deleteRecursively();
    // The second findFaults pass meets the same scripts and networks, so a lasting fault would
    // otherwise be listed twice.
    faults.removeDuplicates (false);

    return faults.isEmpty() ? juce::Result::ok() : juce::Result::fail (faults.joinIntoString ("\n"));
}

} // namespace taiv::ProjectCheck
