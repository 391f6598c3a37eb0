#include "codec/zstd/ZCompressor.h"
#include "plugin/EmbeddedProject.h"
#include "pools/PoolBase.h"
#include "tools/project_packer/ProjectPacker.h"

#include <gtest/gtest.h>

namespace pack = taiv::ProjectPacker;

namespace
{
    const juce::File projectFolder (TAIV_PROJECT_DIR);

    template <typename Provider>
    juce::ValueTree expandFile (const juce::File& file)
    {
        juce::MemoryBlock data;
        EXPECT_TRUE (file.loadFileAsData (data)) << file.getFullPathName();
        zstd::ZCompressor<Provider> compressor (2, 19);
        juce::ValueTree tree;
        EXPECT_TRUE (compressor.expand (data, tree).wasOk()) << file.getFileName();
        return tree;
    }

    struct PackedProject
    {
        juce::TemporaryFile folder;
        juce::Result result = pack::packProject (projectFolder, folder.getFile());
        juce::File get (const juce::String& name) const { return folder.getFile().getChildFile (name); }
    };
}

TEST (ProjectPacker, PackedBlocksExpandToTheAuthoredTrees)
{
    PackedProject packed;
    ASSERT_TRUE (packed.result.wasOk()) << packed.result.getErrorMessage();

    for (const auto& name : pack::getBlockFileNames())
        EXPECT_TRUE (packed.get (name).existsAsFile()) << name;

    juce::ValueTree moduleTree, scriptTree, presetTree;
    ASSERT_TRUE (pack::readModuleTree (projectFolder, moduleTree).wasOk());
    ASSERT_TRUE (pack::readScriptTree (projectFolder, scriptTree).wasOk());
    ASSERT_TRUE (pack::readUserPresetTree (projectFolder, presetTree).wasOk());

    EXPECT_TRUE (expandFile<taiv::PresetDictionaryProvider> (packed.get ("ModuleTree.dat")).isEquivalentTo (moduleTree));
    EXPECT_TRUE (expandFile<taiv::JavascriptDictionaryProvider> (packed.get ("ScriptTree.dat")).isEquivalentTo (scriptTree));
    EXPECT_TRUE (expandFile<taiv::UserPresetDictionaryProvider> (packed.get ("UserPresets.dat")).isEquivalentTo (presetTree));

    // The authored project: a root "SynthChain" and its factory bank.
    EXPECT_EQ (moduleTree.getProperty ("Type").toString(), "SynthChain");
    EXPECT_TRUE (scriptTree.getChildWithName ("Networks").isValid());
    EXPECT_TRUE (scriptTree.getChildWithName ("ExternalScripts").isValid());
    EXPECT_TRUE (scriptTree.getChildWithName ("CustomFonts").isValid());

    const auto bank = presetTree.getChildWithProperty ("FileName", "Factory");
    ASSERT_TRUE (bank.isValid());
    EXPECT_TRUE ((bool) bank.getProperty ("isDirectory"));
    ASSERT_GT (bank.getNumChildren(), 0);
    EXPECT_TRUE (bank.getChild (0).getChild (0).hasType ("Preset"));
}

TEST (ProjectPacker, FramesOnlyExpandWithTheirOwnDictionary)
{
    PackedProject packed;
    ASSERT_TRUE (packed.result.wasOk());

    juce::MemoryBlock data;
    ASSERT_TRUE (packed.get ("ModuleTree.dat").loadFileAsData (data));

    zstd::ZCompressor<taiv::JavascriptDictionaryProvider> wrong (2, 19);
    juce::ValueTree tree;
    EXPECT_TRUE (wrong.expand (data, tree).failed());
    EXPECT_FALSE (tree.isValid());
}

TEST (ProjectPacker, EmptyPoolStreamIsTheTwentyEightByteStream)
{
    const auto stream = pack::createEmptyPoolStream();
    ASSERT_EQ (stream.getSize(), 28u);

    const auto* bytes = static_cast<const unsigned char*> (stream.getData());
    const unsigned char header[] = { 20, 0, 0, 0, 0, 0, 0, 0, 0x28, 0xb5, 0x2f, 0xfd };

    for (size_t i = 0; i < sizeof (header); ++i)
        EXPECT_EQ (bytes[i], header[i]) << "byte " << i;

    taiv::PoolBase::DataProvider provider;
    const auto result = provider.restorePool (std::make_unique<juce::MemoryInputStream> (stream, false));
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_TRUE (provider.getMetadata().hasType ("PoolData"));
    EXPECT_EQ (provider.getMetadata().getNumChildren(), 0);
    EXPECT_EQ (provider.getMetadata().getNumProperties(), 0);
    EXPECT_EQ (provider.getDataStart(), 28);
}

TEST (ProjectPacker, BrokenPoolStreamsLeaveThePoolEmpty)
{
    auto stream = pack::createEmptyPoolStream();
    const juce::MemoryBlock cases[] = { juce::MemoryBlock(), juce::MemoryBlock (stream.getData(), 10),
                                        juce::MemoryBlock (7, true) };

    for (const auto& c : cases)
    {
        taiv::PoolBase::DataProvider provider;
        EXPECT_TRUE (provider.restorePool (std::make_unique<juce::MemoryInputStream> (c, true)).failed());
        EXPECT_FALSE (provider.getMetadata().isValid());
    }

    taiv::PoolBase::DataProvider provider;
    EXPECT_TRUE (provider.restorePool (nullptr).failed());
}

TEST (ProjectPacker, EveryBuiltInBlockExpandsAndMatchesThePackedProject)
{
    PackedProject packed;
    ASSERT_TRUE (packed.result.wasOk());

    const auto project = taiv::EmbeddedProject::getBuiltIn();
    const std::pair<const taiv::EmbeddedProject::Block*, const char*> blocks[] = {
        { &project.moduleTree, "ModuleTree.dat" }, { &project.imagePool, "ImagePool.dat" },
        { &project.audioPool, "AudioPool.dat" }, { &project.sampleMapPool, "SampleMapPool.dat" },
        { &project.midiPool, "MidiPool.dat" }, { &project.scriptTree, "ScriptTree.dat" },
        { &project.userPresets, "UserPresets.dat" } };

    for (const auto& [block, name] : blocks)
    {
        juce::MemoryBlock file;
        ASSERT_TRUE (packed.get (name).loadFileAsData (file));
        EXPECT_EQ (juce::MemoryBlock (block->data, block->size), file) << name;
    }

    juce::ValueTree tree;
    EXPECT_TRUE (taiv::expandProjectBlock<taiv::PresetDictionaryProvider> (project.moduleTree, "module tree", tree).wasOk());
    EXPECT_TRUE (taiv::expandProjectBlock<taiv::JavascriptDictionaryProvider> (project.scriptTree, "script tree", tree).wasOk());
    EXPECT_TRUE (taiv::expandProjectBlock<taiv::UserPresetDictionaryProvider> (project.userPresets, "factory presets", tree).wasOk());

    for (const auto* pool : { &project.imagePool, &project.audioPool, &project.sampleMapPool, &project.midiPool })
    {
        taiv::PoolBase::DataProvider provider;
        EXPECT_TRUE (provider.restorePool (std::make_unique<juce::MemoryInputStream> (pool->data, pool->size, false)).wasOk());
    }
}

TEST (ProjectPacker, RefusesProjectsItCannotPack)
{
    juce::TemporaryFile folder;
    juce::TemporaryFile output;

    EXPECT_TRUE (pack::packProject (folder.getFile(), output.getFile()).getErrorMessage().contains ("No project folder"));

    ASSERT_TRUE (folder.getFile().createDirectory());
    EXPECT_TRUE (pack::packProject (folder.getFile(), output.getFile()).getErrorMessage().contains ("ModuleTree.xml"));

    folder.getFile().getChildFile ("ModuleTree.xml").replaceWithText ("<Processor Type=\"Reverb\"/>");
    EXPECT_TRUE (pack::packProject (folder.getFile(), output.getFile()).getErrorMessage().contains ("SynthChain"));

    folder.getFile().getChildFile ("ModuleTree.xml").replaceWithText ("<Processor Type=\"SynthChain\" ID=\"x\"/>");
    EXPECT_TRUE (pack::packProject (folder.getFile(), output.getFile()).wasOk());

    folder.getFile().getChildFile ("UserPresets/Bank/Broken.preset").create();
    EXPECT_TRUE (pack::packProject (folder.getFile(), output.getFile()).getErrorMessage().contains ("Broken.preset"));
}
