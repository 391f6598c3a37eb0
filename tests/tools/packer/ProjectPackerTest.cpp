/*
 * Packs the product's project, and small projects made on the spot, into folders of .dat blocks
 * and reads them back through the engine's expanders and pool reader. The results are compared
 * with the source trees, the image files and the blocks built into the plug-in. Further tests feed
 * in one flaw at a time and look for the part of the error message that names it. The last group
 * also runs the project check on packed output, first on the sound project and then on copies with
 * one text changed. The product's project folder is a shared input, so tests that need a change
 * work on a copy.
 */
#include "codec/zstd/ZCompressor.h"
#include "core/valuetree/ValueTreeStream.h"
#include "plugin/EmbeddedProject.h"
#include "pools/PoolBase.h"
#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/WellFormedText.h"
#include "tools/project_packer/ProjectCheck.h"
#include "tools/project_packer/ProjectPacker.h"

#include <gtest/gtest.h>

namespace pack = taiv::ProjectPacker;

namespace
{
    // The engine the check starts reads and writes its settings below the home folder.
    const taiv::test::TemporaryHome temporaryHome;

    // Shared by the tests as input; AlteredProject copies it before changing a file.
    const juce::File projectFolder (TAIV_PROJECT_DIR);

    // The images the build draws for the product.
    const juce::File faceImages (TAIV_FACE_IMAGE_DIR);

    // The provider selects the dictionary and has to be the one the block was packed with.
    // Failures are reported with EXPECT because gtest's ASSERT macros cannot be used in a function
    // that returns a value; the caller's comparison then runs on whatever tree is left.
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

    // Packs on construction, so a test has to look at the result before it reads a block. The
    // folder is declared ahead of the result because members are initialised in declaration order
    // and the packing call already uses the folder's path.
    struct PackedProject
    {
        juce::TemporaryFile folder;
        juce::Result result = pack::packProject (projectFolder, folder.getFile(), { faceImages });
        // Gives the path whether or not the file exists; loading it is what shows a missing block.
        juce::File get (const juce::String& name) const { return folder.getFile().getChildFile (name); }
    };
}

TEST (ProjectPacker, PackedBlocksExpandToTheAuthoredTrees)
{
    PackedProject packed;
    ASSERT_TRUE (packed.result.wasOk()) << packed.result.getErrorMessage();

    for (const auto& name : pack::getBlockFileNames())
        EXPECT_TRUE (packed.get (name).existsAsFile()) << name;

    // The expected side is read straight from the project's sources, without compression. Two
    // empty trees would also be equivalent, which is why named parts of the trees are checked
    // after the comparison.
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
    // Stops here when the bank is missing, since the properties and children read below would then
    // come from an invalid tree.
    ASSERT_TRUE (bank.isValid());
    EXPECT_TRUE ((bool) bank.getProperty ("isDirectory"));
    ASSERT_GT (bank.getNumChildren(), 0);
    EXPECT_TRUE (bank.getChild (0).getChild (0).hasType ("Preset"));
}

// Blocks of different kinds cannot be swapped unnoticed: a module tree opened with the script
// dictionary must give an error and leave the caller's tree invalid.
TEST (ProjectPacker, FramesOnlyExpandWithTheirOwnDictionary)
{
    PackedProject packed;
    ASSERT_TRUE (packed.result.wasOk());

    juce::MemoryBlock data;
    // Loading is asserted first, so that the failure expected below comes from the dictionary and
    // not from an empty block.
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

    // This compares the first twelve bytes. The other sixteen are covered by the size check above
    // and by reading the stream back below.
    for (size_t i = 0; i < sizeof (header); ++i)
        EXPECT_EQ (bytes[i], header[i]) << "byte " << i;

    taiv::PoolBase::DataProvider provider;
    // With false the input stream points into the block instead of copying it, so the block has to
    // outlive the stream. It is declared before the provider and therefore destroyed after it.
    const auto result = provider.restorePool (std::make_unique<juce::MemoryInputStream> (stream, false));
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_TRUE (provider.getMetadata().hasType ("PoolData"));
    EXPECT_EQ (provider.getMetadata().getNumChildren(), 0);
    EXPECT_EQ (provider.getMetadata().getNumProperties(), 0);
    // Entries would begin right after the metadata; with no entries that position is the stream's
    // end, 28.
    EXPECT_EQ (provider.getDataStart(), 28);
}

TEST (ProjectPacker, BrokenPoolStreamsLeaveThePoolEmpty)
{
    auto stream = pack::createEmptyPoolStream();
    // Nothing at all, the first 10 of the 28 valid bytes, and 7 zero bytes.
    const juce::MemoryBlock cases[] = { juce::MemoryBlock(), juce::MemoryBlock (stream.getData(), 10),
                                        juce::MemoryBlock (7, true) };

    for (const auto& c : cases)
    {
        // A fresh provider for each case, so that the metadata checked below cannot be left over
        // from an earlier one.
        taiv::PoolBase::DataProvider provider;
        // Read in place: JUCE's copy of an empty block hands memcpy a null pointer.
        EXPECT_TRUE (provider.restorePool (std::make_unique<juce::MemoryInputStream> (c, false)).failed());
        EXPECT_FALSE (provider.getMetadata().isValid());
    }

    taiv::PoolBase::DataProvider provider;
    // A missing stream is reported as a failure like a broken one, so a caller may pass on the
    // null it got.
    EXPECT_TRUE (provider.restorePool (nullptr).failed());
}

// Holds the plug-in's built-in blocks against a project packed while the test runs. A difference
// in a single byte fails, so the built-in data has to be made again whenever the project, the
// images or the packing change what is written.
TEST (ProjectPacker, EveryBuiltInBlockExpandsAndMatchesThePackedProject)
{
    PackedProject packed;
    ASSERT_TRUE (packed.result.wasOk());

    const auto project = taiv::EmbeddedProject::getBuiltIn();
    // The pairs hold pointers into the local project object, which must therefore stay alive until
    // the loop has ended.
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
    // The one tree is reused because the results are what counts here; the contents are compared
    // with the sources in the first test.
    EXPECT_TRUE (taiv::expandProjectBlock<taiv::PresetDictionaryProvider> (project.moduleTree, "module tree", tree).wasOk());
    EXPECT_TRUE (taiv::expandProjectBlock<taiv::JavascriptDictionaryProvider> (project.scriptTree, "script tree", tree).wasOk());
    EXPECT_TRUE (taiv::expandProjectBlock<taiv::UserPresetDictionaryProvider> (project.userPresets, "factory presets", tree).wasOk());

    for (const auto* pool : { &project.imagePool, &project.audioPool, &project.sampleMapPool, &project.midiPool })
    {
        taiv::PoolBase::DataProvider provider;
        EXPECT_TRUE (provider.restorePool (std::make_unique<juce::MemoryInputStream> (pool->data, pool->size, false)).wasOk());
    }
}

// Walks one folder through a series of flaws, where each step relies on the state the step before
// it left. The message is checked as well as the failure, since a project refused for the wrong
// reason would otherwise pass.
TEST (ProjectPacker, RefusesProjectsItCannotPack)
{
    juce::TemporaryFile folder;
    juce::TemporaryFile output;

    // The temporary path has not been created yet, so this is the case of a missing folder.
    EXPECT_TRUE (pack::packProject (folder.getFile(), output.getFile()).getErrorMessage().contains ("No project folder"));

    ASSERT_TRUE (folder.getFile().createDirectory());
    EXPECT_TRUE (pack::packProject (folder.getFile(), output.getFile()).getErrorMessage().contains ("ModuleTree.xml"));

    folder.getFile().getChildFile ("ModuleTree.xml").replaceWithText ("<Processor Type=\"Reverb\"/>");
    EXPECT_TRUE (pack::packProject (folder.getFile(), output.getFile()).getErrorMessage().contains ("SynthChain"));

    // A module tree alone is enough to pack. This success shows that the refusals below come from
    // the files added afterwards.
    folder.getFile().getChildFile ("ModuleTree.xml").replaceWithText ("<Processor Type=\"SynthChain\" ID=\"x\"/>");
    EXPECT_TRUE (pack::packProject (folder.getFile(), output.getFile()).wasOk());

    // Creating the file also makes its parent folders, and leaves it empty, which is no readable
    // preset.
    folder.getFile().getChildFile ("UserPresets/Bank/Broken.preset").create();
    EXPECT_TRUE (pack::packProject (folder.getFile(), output.getFile()).getErrorMessage().contains ("Broken.preset"));
    // The flaw is taken away again, or its error could be reported in place of the next one.
    folder.getFile().getChildFile ("UserPresets").deleteRecursively();

    ASSERT_TRUE (folder.getFile().getChildFile ("Images/Fake.png").create());
    folder.getFile().getChildFile ("Images/Fake.png").replaceWithText ("no picture");
    EXPECT_TRUE (pack::packProject (folder.getFile(), output.getFile()).getErrorMessage().contains ("Fake.png"));
    folder.getFile().getChildFile ("Images").deleteRecursively();

    // Here the message is expected to name the folder rather than the file.
    folder.getFile().getChildFile ("AudioFiles/Loop.wav").create();
    EXPECT_TRUE (pack::packProject (folder.getFile(), output.getFile()).getErrorMessage().contains ("AudioFiles"));
}

// A project's texts are packed as the engine reads them: a script whose bytes
// are no UTF-8 is refused as an included script is, a page's text is
// well-formed. JUCE's reading kept an overlong form or a surrogate as its
// bytes, and the engine refused the packed tree that held them.
TEST (ProjectPacker, AProjectsTextsArePackedAsTheEngineReadsThem)
{
    const taiv::test::PrivateTempFolder folder ("taiv_packed_texts");
    const auto& project = folder.get();
    ASSERT_TRUE (project.getChildFile ("ModuleTree.xml").replaceWithText ("<Processor Type=\"SynthChain\" ID=\"x\"/>"));

    // Scripts and pages are treated differently: the same bytes make reading fail in a script,
    // while in a page they are repaired and the reading succeeds.
    for (const auto& bad : taiv::test::illFormedBytes())
    {
        SCOPED_TRACE (bad.what);
        const auto script = project.getChildFile ("Scripts/a.js");
        ASSERT_TRUE (script.getParentDirectory().createDirectory() && script.replaceWithData (bad.bytes.data(), bad.bytes.size()));
        juce::ValueTree refused;
        EXPECT_TRUE (pack::readScriptTree (project, refused).getErrorMessage().contains ("a.js\" is not UTF-8 text"));
        // A valid script has to replace the refused one first, because the next read of the
        // project goes through the scripts again and would fail there before the page could be
        // judged.
        ASSERT_TRUE (script.replaceWithText ("Content.makeFrontInterface (600, 400);"));

        const auto page = project.getChildFile ("Docs/page.md");
        ASSERT_TRUE (page.getParentDirectory().createDirectory() && page.replaceWithData (bad.bytes.data(), bad.bytes.size()));
        juce::ValueTree tree;
        ASSERT_TRUE (pack::readScriptTree (project, tree).wasOk());
        const auto content = tree.getChildWithName ("MarkdownDocs").getChild (0).getProperty ("Content").toString();
        EXPECT_TRUE (taiv::test::isWellFormed (content));
        // Empty text is well-formed too, so the readable beginning must still be there after the
        // repair.
        EXPECT_TRUE (content.startsWith ("Pad "));
        // The tree as a whole must survive being written and read again, not just the one text
        // looked at above.
        EXPECT_TRUE (taiv::ValueTreeStream::checkReadsBack (tree).wasOk());
    }
}

TEST (ProjectPacker, TheImagePoolHoldsEveryImageByItsProjectReference)
{
    PackedProject packed;
    ASSERT_TRUE (packed.result.wasOk()) << packed.result.getErrorMessage();

    taiv::PoolBase::DataProvider provider;
    ASSERT_TRUE (provider.restorePool (std::make_unique<juce::FileInputStream> (packed.get ("ImagePool.dat"))).wasOk());

    // Entries are matched by index, so this order, alphabetical by file name, is part of what is
    // tested.
    const juce::StringArray names { "Background.png", "Knob.png", "KnobPanel.png", "Logo.png", "MeterFace.png" };
    ASSERT_EQ (provider.getMetadata().getNumChildren(), names.size());

    for (int i = 0; i < names.size(); ++i)
    {
        SCOPED_TRACE (names[i]);
        const auto item = provider.getMetadata().getChild (i);
        // No separator stands between the wildcard and the name: Logo.png becomes
        // "{PROJECT_FOLDER}Logo.png". The hash is taken over this whole reference, not over the
        // bare file name.
        const auto id = "{PROJECT_FOLDER}" + names[i];
        EXPECT_EQ (item["ID"].toString(), id);
        EXPECT_EQ ((juce::int64) item["HashCode"], id.hashCode64());

        // The entry holds the file's own bytes.
        auto stream = provider.createInputStream (id);
        ASSERT_NE (stream, nullptr);
        juce::MemoryBlock entry, file;
        // Reads to the end of the entry's stream, so a stream that ran on into the following entry
        // would give extra bytes and fail the comparison.
        stream->readIntoMemoryBlock (entry);
        ASSERT_TRUE (faceImages.getChildFile (names[i]).loadFileAsData (file));
        EXPECT_EQ (entry, file);

        const auto image = juce::ImageFileFormat::loadFrom (entry.getData(), entry.getSize());
        // An image 600 wide and 400 high is described as "600 px x 400 px".
        EXPECT_EQ (item["Size"].toString(), juce::String (image.getWidth()) + " px x " + juce::String (image.getHeight()) + " px");
    }
}

// The two files have the same content as well as the same name, so the name alone is enough for
// the refusal.
TEST (ProjectPacker, ANameTwoImageFoldersShareIsRefused)
{
    juce::TemporaryFile a, b;
    juce::Image pixel (juce::Image::ARGB, 1, 1, true);

    for (auto* f : { &a, &b })
    {
        f->getFile().createDirectory();
        // The stream closes at the end of each pass, which puts the file on disk before the pool
        // is built from it.
        juce::FileOutputStream out (f->getFile().getChildFile ("Same.png"));
        juce::PNGImageFormat().writeImageToStream (pixel, out);
    }

    juce::MemoryBlock stream;
    // Either folder's picture is acceptable by itself; this success ties the refusal that follows
    // to the second folder.
    EXPECT_TRUE (pack::createImagePoolStream ({ a.getFile() }, stream).wasOk());
    const auto r = pack::createImagePoolStream ({ a.getFile(), b.getFile() }, stream);
    EXPECT_TRUE (r.getErrorMessage().contains ("Same.png")) << r.getErrorMessage();
}

TEST (ProjectPacker, APresetTableBecomesAFolderOfPresets)
{
    juce::ValueTree folder ("Bank");
    // Comment and blank lines give no presets, so two of the five lines become children. A header
    // cell may carry a component type after a colon: "Link:ScriptButton" gives a ScriptButton, and
    // plain "Input" gives a ScriptSlider.
    const auto r = pack::PresetTable::parse ("# comment\n"
                                             "Name\tInput\tLink:ScriptButton\n"
                                             "\n"
                                             "Soft\t-1.5\t0\n"
                                             "Hard Knee\t9\t1\n",
                                             folder);
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
    ASSERT_EQ (folder.getNumChildren(), 2);

    // The second row is examined, which also shows that rows keep their order: "Hard Knee", 9, 1
    // becomes a file of that name with Input at 9.0.
    const auto file = folder.getChild (1);
    EXPECT_TRUE (file.hasType ("PresetFile"));
    EXPECT_EQ (file["FileName"].toString(), "Hard Knee");
    EXPECT_FALSE ((bool) file["isDirectory"]);

    const auto preset = file.getChild (0);
    EXPECT_TRUE (preset.hasType ("Preset"));
    EXPECT_EQ (preset["Version"].toString(), "1.0.0");
    // The children are read by position below: Content first, then MidiAutomation, then MPEData.
    ASSERT_EQ (preset.getNumChildren(), 3);

    const auto content = preset.getChild (0);
    EXPECT_TRUE (content.hasType ("Content"));
    EXPECT_EQ (content["Processor"].toString(), "Interface");
    ASSERT_EQ (content.getNumChildren(), 2);
    EXPECT_EQ (content.getChild (0)["type"].toString(), "ScriptSlider");
    EXPECT_EQ (content.getChild (0)["id"].toString(), "Input");
    EXPECT_EQ ((double) content.getChild (0)["value"], 9.0);
    EXPECT_EQ (content.getChild (1)["type"].toString(), "ScriptButton");

    EXPECT_TRUE (preset.getChild (1).hasType ("MidiAutomation"));
    EXPECT_EQ (preset.getChild (1).getNumChildren(), 0);
    EXPECT_TRUE (preset.getChild (2).hasType ("MPEData"));
    EXPECT_EQ (preset.getChild (2)["Enabled"].toString(), "0");
}

TEST (ProjectPacker, ABrokenPresetTableNamesItsLine)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };

    const Case cases[] = {
        { "", "no header" },
        { "Title\tInput\n", "line 1" },
        { "Name\tInput\tInput\n", "line 1" },
        { "Name\tInput\nA\t1\t2\n", "line 2: expected 2 cells" },
        { "Name\tInput\nA\tloud\n", "line 2: Input" },
        { "Name\tInput\nA\tnan\n", "line 2: Input" },
        { "Name\tInput\nA/B\t1\n", "line 2" },
        { "Name\tInput\nA\t1\nA\t2\n", "line 3" },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree folder ("Bank");
        const auto r = pack::PresetTable::parse (c.text, folder);
        // A successful result has an empty message, so a broken table that was accepted fails here
        // as well.
        EXPECT_TRUE (r.getErrorMessage().contains (c.expected)) << c.text << " -> " << r.getErrorMessage();
    }
}

TEST (ProjectPacker, TheFactoryTableIsTheFactoryBank)
{
    juce::ValueTree presets;
    ASSERT_TRUE (pack::readUserPresetTree (projectFolder, presets).wasOk());

    const auto bank = presets.getChildWithProperty ("FileName", "Factory");
    ASSERT_TRUE (bank.isValid());
    // The count and the first and last names are fixed here, so adding, removing or reordering
    // presets at either end means changing these lines too.
    EXPECT_EQ (bank.getNumChildren(), 16);
    EXPECT_EQ (bank.getChild (0)["FileName"].toString(), "Drum Bus Glue");
    EXPECT_EQ (bank.getChild (15)["FileName"].toString(), "Warm Drive");
}

namespace
{
    /** A copy of the product's project with one file's text changed. */
    struct AlteredProject
    {
        // The text to replace must occur in the file. Otherwise the copy would stay sound and the
        // test would say nothing about the flaw it meant to plant. Where the text occurs more than
        // once, each occurrence is replaced.
        AlteredProject (const juce::String& file, const juce::String& from, const juce::String& to)
        {
            projectFolder.copyDirectoryTo (folder.getFile());
            const auto target = folder.getFile().getChildFile (file);
            const auto text = target.loadFileAsString();
            EXPECT_TRUE (text.contains (from)) << file;
            target.replaceWithText (text.replace (from, to));
        }

        // A packing failure is returned as it is, and the check runs only on a project that
        // packed. The message a test looks for may therefore come from either step.
        juce::Result check()
        {
            const auto packed = pack::packProject (folder.getFile(), output.getFile(), { faceImages });
            return packed.failed() ? packed : taiv::ProjectCheck::checkPackedProject (output.getFile());
        }

        juce::TemporaryFile folder, output;
    };
}

// The unchanged project has to pass, or the failures expected of its altered copies below would
// prove nothing.
TEST (ProjectCheck, TheProductsProjectIsSound)
{
    PackedProject packed;
    ASSERT_TRUE (packed.result.wasOk());
    const auto r = taiv::ProjectCheck::checkPackedProject (packed.folder.getFile());
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
}

TEST (ProjectCheck, AFaceThatLostAComponentOrAPresetFailsTheCheck)
{
    // In each case the first pair is the text to find and its replacement, the second pair two
    // pieces the message must contain. Renaming "Kick Punch" to "Kick Punched" in the script's
    // list must give a message about the preset menu that also quotes the new name.
    const std::pair<const char*, const char*> cases[][2] = {
        { { "Content.addImage(name, x, y)", "Content.addImage(name + \"X\", x, y)" }, { "Face: the components are", "" } },
        { { "\"Drums\", \"Kick Punch\"", "\"Drums\", \"Kick Punched\"" }, { "Face: the preset menu lists", "Kick Punched" } },
        { { "c.set(\"parentComponent\", \"SettingsPage\");", "" }, { "Face: Drive is not on SettingsPage", "" } },
    };

    for (const auto& c : cases)
    {
        // A new copy for each case keeps the alterations from adding up.
        AlteredProject project ("Scripts/Interface.js", c[0].first, c[0].second);
        const auto r = project.check();
        EXPECT_TRUE (r.getErrorMessage().contains (c[1].first)) << r.getErrorMessage();
        EXPECT_TRUE (r.getErrorMessage().contains (c[1].second)) << r.getErrorMessage();
    }
}

TEST (ProjectCheck, ABrokenScriptOrNetworkFailsTheCheck)
{
    struct Case
    {
        const char* file;
        const char* from;
        const char* to;
        const char* expected;
    };

    // The search texts must match the files character for character. The module tree holds its
    // script inside XML, so the quotes there are written as &quot; entities. The cases cover an
    // unknown function, a syntax error and two unknown node paths, one for a container and one for
    // a node.
    const Case cases[] = {
        { "ModuleTree.xml", "createDspNetwork(&quot;MAINCOMP&quot;);", "createDspNetwork(&quot;MAINCOMP&quot;); noSuchFunction();",
          "CompFX: the script does not compile" },
        { "Scripts/Interface.js", "Content.makeFrontInterface(813, 306);", "Content.makeFrontInterface(813, 306) +;",
          "Interface: the script does not compile" },
        { "DspNetworks/MAINCOMP.xml", "<Node ID=\"MAINCOMP1\" FactoryPath=\"container.chain\"",
          "<Node ID=\"MAINCOMP1\" FactoryPath=\"container.nowhere\"", "MAINCOMP" },
        { "DspNetworks/MAINCOMP.xml", "FactoryPath=\"math.clear\"", "FactoryPath=\"math.nowhere\"", "MAINCOMP" },
    };

    for (const auto& c : cases)
    {
        AlteredProject project (c.file, c.from, c.to);
        const auto r = project.check();
        EXPECT_TRUE (r.failed()) << c.to;
        EXPECT_TRUE (r.getErrorMessage().contains (c.expected)) << r.getErrorMessage();
    }
}
