#include "tools/project_packer/ProjectCheck.h"

#include "core/threads/CodeHandler.h"
#include "modules/ModulatorSynthChain.h"
#include "modules/ModuleTreeWalker.h"
#include "plugin/FrontendProcessor.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "tools/project_packer/ProjectPacker.h"

#include <functional>

namespace taiv::ProjectCheck
{

juce::Result PackedBlocks::load (const juce::File& packFolder)
{
    data.clear();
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

                if (network->getRootNode() == nullptr)
                    faults.add (p->getId() + ": the network " + network->getId() + " has no nodes");

                // A node type the engine does not know is left out (and reported to the console).
                std::function<void (const juce::ValueTree&)> findMissing = [&] (const juce::ValueTree& t)
                {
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

juce::Result checkPackedProject (const juce::File& packFolder)
{
    PackedBlocks blocks;

    if (auto r = blocks.load (packFolder); r.failed())
        return r;

    juce::TemporaryFile presetRoot;
    presetRoot.getFile().createDirectory();

    juce::StringArray faults;

    {
        auto processor = createFrontendProcessor (blocks.project, presetRoot.getFile().getChildFile ("User Presets"));
        faults = findFaults (*processor);

        // Some faults only show once the network knows its rate and block size.
        processor->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        faults.addArray (findFaults (*processor));
    }

    presetRoot.getFile().deleteRecursively();
    faults.removeDuplicates (false);

    return faults.isEmpty() ? juce::Result::ok() : juce::Result::fail (faults.joinIntoString ("\n"));
}

} // namespace taiv::ProjectCheck
