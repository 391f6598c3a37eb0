/*
 * Checks which expansions a plug-in finds in folders on disk, which one a restored state selects,
 * and where links redirect the expansion root and the sample folder. A plug-in starts with
 * expansions disabled, so a test that needs them sets the type "FilesOnly" before it looks. The
 * selection travels as the property "CurrentExpansion" of the state tree, written by hand for a
 * restore and read back from what the plug-in saves. Folders and link files are real ones on disk,
 * so what a test makes has to go again before another looks.
 */
#include "core/platform/Platform.h"
#include "controller/FrontendHandler.h"
#include "plugin/FrontendProcessor.h"
#include "pools/ExpansionHandler.h"
#include "tests/pools/pool/PoolTestHelpers.h"
#include "tests/support/AudioRoadFixtures.h"

#include <gtest/gtest.h>

using namespace taiv;

namespace
{
    /** Expansion folders below the product's expansion root, removed afterwards. */
    struct ExpansionFolders
    {
        // The plug-in asked for the root ends with this constructor, so it is gone before a test
        // lays out its folders.
        ExpansionFolders()
        {
            FrontendProcessor probe;
            root = probe.getExpansionHandler().getExpansionRootFolder();
        }

        // Deletes the folders noted by add() with their contents; the root itself stays.
        ~ExpansionFolders()
        {
            for (auto& f : made)
                f.deleteRecursively();
        }

        // The info file's name decides the content: "expansion_info.xml" gets a tag carrying the
        // name, another file gets just "x" and the name is dropped, and an empty one leaves the
        // folder bare. The name enters the attribute unescaped, so it must hold no quotes or other
        // XML markup.
        void add (const juce::String& folderName, const juce::String& infoFile, const juce::String& name)
        {
            auto f = root.getChildFile (folderName);
            f.createDirectory();
            made.add (f);

            if (infoFile == "expansion_info.xml")
                f.getChildFile (infoFile).replaceWithText ("<ExpansionInfo Name=\"" + name + "\"/>");
            else if (infoFile.isNotEmpty())
                f.getChildFile (infoFile).replaceWithText ("x");
        }

        juce::File root;
        juce::Array<juce::File> made;
    };

    // A state holding nothing but the expansion's name, in the binary form a host hands back.
    juce::MemoryBlock stateWithExpansion (const juce::String& name)
    {
        juce::ValueTree v ("ControlData");
        v.setProperty ("CurrentExpansion", name, nullptr);

        juce::MemoryBlock b;
        juce::MemoryOutputStream out (b, false);
        v.writeToStream (out);
        return b;
    }
}

TEST (ExpansionStartup, TheProductsTypeMakesNoExpansionsEvenFromValidFolders)
{
    // Declared before the plug-in, so the folder is there when the plug-in starts and is deleted
    // only after it has gone.
    ExpansionFolders folders;
    folders.add ("Pads", "expansion_info.xml", "Pads");

    FrontendProcessor p;
    auto& handler = p.getExpansionHandler();
    EXPECT_FALSE (handler.isEnabled());
    EXPECT_EQ (handler.getNumExpansions(), 0);
    EXPECT_FALSE (handler.createAvailableExpansions());

    // A state naming an expansion that does not exist leaves none current.
    const auto state = stateWithExpansion ("Pads");
    p.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (handler.getCurrentExpansion(), nullptr);

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    // The property must be missing altogether: an empty name would fail here too.
    EXPECT_FALSE (juce::ValueTree::readFromData (saved.getData(), saved.getSize()).hasProperty ("CurrentExpansion"));
}

TEST (ExpansionStartup, FileBasedExpansionsAreFoundOnceSortedAndSelectedByName)
{
    ExpansionFolders folders;
    // The folder Zeta is called Pads in its metadata, so the selections by "Pads" below go by that
    // name and not by the folder's.
    folders.add ("Zeta", "expansion_info.xml", "Pads");
    folders.add ("Alpha", "info.zqy", {});
    // Without an info file a folder is no expansion: three folders give two.
    folders.add ("Empty", {}, {});

    FrontendProcessor p;
    auto& handler = p.getExpansionHandler();
    handler.setExpansionTypeFromSetting ("FilesOnly");
    EXPECT_TRUE (handler.isEnabled());

    EXPECT_TRUE (handler.createAvailableExpansions());
    ASSERT_EQ (handler.getNumExpansions(), 2);
    EXPECT_EQ (handler.getExpansion (0)->getName(), "Alpha"); // no metadata file: the folder names it
    EXPECT_EQ (handler.getExpansion (1)->getName(), "Pads");
    // Looking again at the same folders adds nothing, hence false.
    EXPECT_FALSE (handler.createAvailableExpansions());

    const auto state = stateWithExpansion ("Pads");
    p.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_NE (handler.getCurrentExpansion(), nullptr);
    EXPECT_EQ (handler.getCurrentExpansion()->getName(), "Pads");

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    const auto tree = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    // Index 0 asks for more than presence: the name has to be the saved tree's first property.
    EXPECT_EQ (tree.getPropertyName (0).toString(), "CurrentExpansion");
    EXPECT_EQ (tree.getProperty ("CurrentExpansion").toString(), "Pads");

    // A failed selection also drops the current one: Pads before the call, none after.
    EXPECT_FALSE (handler.setCurrentExpansionByName ("Keys"));
    EXPECT_EQ (handler.getCurrentExpansion(), nullptr);

    // The unknown type setting changes nothing.
    handler.setExpansionTypeFromSetting ("Full");
    EXPECT_TRUE (handler.isEnabled());
}

TEST (ExpansionStartup, LinksMoveTheExpansionRootAndTheSampleFolderToFoldersThatAreThere)
{
    FrontendProcessor p;
    const auto expansions = p.getExpansionHandler().getExpansionRootFolder();
    ASSERT_TRUE (expansions.createDirectory()) << "the product, without expansions, names the folder and makes none";
    const juce::TemporaryFile targets;
    const auto movedExpansions = targets.getFile().getChildFile ("Moved Expansions");
    const auto movedSamples = targets.getFile().getChildFile ("Moved Samples");
    // The temporary file's path serves as a folder here, made as the parent of both targets.
    ASSERT_TRUE (movedExpansions.createDirectory() && movedSamples.createDirectory());

    const auto expansionLink = expansions.getChildFile ("LinkOSX");
    const auto sampleLink = taiv::platform::getProductDataFolder().getChildFile ("LinkOSX");
    // A link is a text file whose content is the target's full path.
    ASSERT_TRUE (expansionLink.replaceWithText (movedExpansions.getFullPathName()));
    ASSERT_TRUE (sampleLink.replaceWithText (movedSamples.getFullPathName()));

    // A new handler resolves its root anew; the product's own keeps the one it found.
    ExpansionHandler fresh (&p);
    EXPECT_EQ (fresh.getExpansionRootFolder(), movedExpansions);
    EXPECT_EQ (p.getExpansionHandler().getExpansionRootFolder(), expansions);
    // The sample folder's link is looked up at each call: the target now, an empty File once the
    // link is deleted below.
    EXPECT_EQ (FrontendHandler::getLinkedSampleFolder(), movedSamples);

    expansionLink.deleteFile();
    sampleLink.deleteFile();
    EXPECT_EQ (FrontendHandler::getLinkedSampleFolder(), juce::File());
    // A TemporaryFile can't delete a folder that still has content, so the targets are removed
    // here.
    targets.getFile().deleteRecursively();
}

// A link names a folder that must be there: one to a missing folder made it,
// with its parents, at every start, though the product has no expansions.
TEST (ExpansionStartup, ALinkToAMissingFolderIsReportedAndIgnoredAndAStartWithoutExpansionsNeverLooks)
{
    taiv::test::TemporaryHome home;
    const auto expansions = taiv::platform::getProductDataFolder().getChildFile ("Expansions");
    // Two levels are missing, so checking "gone" also catches a start that made only the parent.
    const auto missing = home.home.getChildFile ("gone/Expansions");
    ASSERT_TRUE (expansions.createDirectory());
    ASSERT_TRUE (expansions.getChildFile ("LinkOSX").replaceWithText (missing.getFullPathName()));

    {
        FrontendProcessor p;
        EXPECT_FALSE (p.getExpansionHandler().isEnabled());
        EXPECT_FALSE (home.home.getChildFile ("gone").exists()) << "a start made the folder the link names";
    }

    taiv::test::LogCapture log;
    FrontendProcessor p;
    ExpansionHandler enabled (&p);
    // Once expansions are enabled the link is examined and refused, and the root falls back to the
    // folder that holds the link.
    enabled.setExpansionTypeFromSetting ("FilesOnly");
    EXPECT_EQ (enabled.getExpansionRootFolder(), expansions);
    EXPECT_FALSE (home.home.getChildFile ("gone").exists());
    EXPECT_TRUE (log.lines.contains (expansions.getChildFile ("LinkOSX").getFullPathName().quoted() + " names "
                                     + missing.getFullPathName().quoted() + ", which is no folder: the link is ignored"))
        << log.lines.joinIntoString ("\n");
}
