/*
 * Checks expansions whose content is one packed info.zqy, and the default state kept for
 * full-instrument expansions. Packages are built in memory as value trees and packed to bytes,
 * then written into a folder below a private root or wrapped as an installer file, so a test can
 * damage them at a chosen spot. The handler or a single expansion reads them, and the tests look
 * at the presets written to disk, the pools' content and the error texts. A derived fixture adds a
 * real root chain, because the kept default is compared with that chain's exported state.
 */
#include "controller/MainController.h"
#include "codec/brik/BrikDecoder.h"
#include "codec/brik/HybridSampleBuffer.h"
#include "codec/brik/TaivLosslessAudioFormatReader.h"
#include "modules/ModulatorSynthChain.h"
#include "pools/ExpansionHandler.h"
#include "pools/FullInstrumentExpansion.h"
#include "pools/IntermediateExpansion.h"
#include "pools/PoolCollection.h"
#include "tests/modules/support/GeneratorTestDoubles.h"
#include "tests/pools/pool/PoolTestHelpers.h"
#include "tests/support/AddressSpaceCap.h"
#include "tests/support/ClaimedImages.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PackageWriter.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/ScriptedDialogAnswerer.h"

#include <gtest/gtest.h>

namespace taiv::test
{
namespace
{

/** A handler that reads packed folders, over a private expansion root. The
    packed expansion "Keys" carries a data file and two user presets. */
struct PackedExpansions : public ::testing::Test
{
    PackedExpansions()
    {
        answers = ScriptedDialogAnswerer::install (mc.getDialogService());
        handler.setExpansionType<IntermediateExpansion>();
        handler.setExpansionRootFolder (root.get());
    }

    static juce::ValueTree keysContent()
    {
        // The entry is stored under its full reference, wildcard included, which is the same text
        // loadData() is later given.
        const auto data = PackageWriter::createPoolStream ({ { "{EXP::Keys}data.json", PackageWriter::textItem ("{\"x\": 7}") } });
        // The two presets end up below a Bank folder, as UserPresets/Bank/Soft.preset and
        // Hard.preset.
        return PackageWriter::createContent ("Keys", PackageWriter::createPresetFolderTree ({ "Soft", "Hard" }),
                                             { { "AdditionalSourceCode", data } });
    }

    // Writing into an existing folder replaces its info.zqy and leaves everything else there, so
    // presets from an earlier load stay.
    juce::File writePackage (const juce::String& folderName, const juce::MemoryBlock& bytes)
    {
        const auto folder = root.get().getChildFile (folderName);
        folder.createDirectory();
        folder.getChildFile ("info.zqy").replaceWithData (bytes.getData(), bytes.getSize());
        return folder;
    }

    juce::String loadData (Expansion& e, const juce::String& reference)
    {
        auto* pool = e.getPoolCollection()->getAdditionalDataPool();
        const PoolHelpers::Reference r (&mc, reference, FileHandlerBase::AdditionalSourceCode);
        const auto entry = pool->loadFromReference (r, PoolHelpers::ReuseOrLoadStrong);
        auto* content = entry.getData();
        return content != nullptr && content->get() != nullptr ? content->get()->data : juce::String ("<none>");
    }

    RootController mc;
    // Kept apart so that scans of the root meet neither the installed samples nor the installer
    // files. The handler is declared after the folders and the controller, and is therefore
    // destroyed before them.
    PrivateTempFolder root, samples, packages;
    ExpansionHandler handler { &mc };
    std::shared_ptr<ScriptedDialogAnswerer::Shared> answers;
};

TEST_F (PackedExpansions, APackedFolderGivesItsMetadataPresetsAndPooledData)
{
    const auto keys = writePackage ("Keys", PackageWriter::packContent (keysContent()));
    // A plain folder beside the packed one: the handler set to the packed type still loads it, as
    // a file-based expansion. Sorted by name, Keys is 0 and Pads is 1.
    const auto pads = root.get().getChildFile ("Pads");
    pads.createDirectory();
    pads.getChildFile ("expansion_info.xml").replaceWithText ("<ExpansionInfo Name=\"Pads\"/>");

    ASSERT_TRUE (handler.createAvailableExpansions());
    ASSERT_EQ (handler.getNumExpansions(), 2) << handler.getErrors().joinIntoString ("\n");

    auto* e = handler.getExpansion (0);
    EXPECT_EQ (e->getName(), "Keys");
    EXPECT_EQ (e->getExpansionType(), IntermediateExpansion::intermediateType);
    EXPECT_EQ (e->getData()->getVersion(), "3.0.0");
    EXPECT_EQ (handler.getExpansion (1)->getExpansionType(), Expansion::fileBasedType);

    // Its content is the package: no info file and none of the plain folders.
    EXPECT_FALSE (keys.getChildFile ("expansion_info.xml").exists());
    EXPECT_FALSE (keys.getChildFile ("Images").exists());
    EXPECT_TRUE (keys.getChildFile ("Samples").isDirectory());
    EXPECT_TRUE (keys.getChildFile ("UserPresets/Bank/Soft.preset").existsAsFile());
    EXPECT_TRUE (keys.getChildFile ("UserPresets/Bank/Hard.preset").existsAsFile());
    EXPECT_EQ (e->getSubDirectory (FileHandlerBase::UserPresets), keys.getChildFile ("UserPresets"));

    EXPECT_EQ (loadData (*e, "{EXP::Keys}data.json"), "{\"x\": 7}");
    // Exactly one reference, so the package's data file is listed once and nothing else joins it.
    EXPECT_EQ (e->getPoolCollection()->getAdditionalDataPool()->getListOfAllReferences (true).size(), 1);
}

TEST_F (PackedExpansions, PresetsAreWrittenOnceUnlessOverwritingIsAsked)
{
    writePackage ("Keys", PackageWriter::packContent (keysContent()));
    handler.createAvailableExpansions();
    auto* e = dynamic_cast<IntermediateExpansion*> (handler.getExpansion (0));
    ASSERT_NE (e, nullptr);

    const auto soft = root.get().getChildFile ("Keys/UserPresets/Bank/Soft.preset");
    // The edit serves as a marker: it survives another initialise(), which must not overwrite a
    // user's changes, and disappears only when extraction is asked to overwrite.
    soft.replaceWithText ("edited");
    ASSERT_TRUE (e->initialise().wasOk());
    EXPECT_EQ (soft.loadFileAsString(), "edited");

    juce::ValueTree content;
    // The tree is read from the package again, as extractUserPresets() works on the content it is
    // handed.
    ASSERT_TRUE (e->readContentTree (content).wasOk());
    ASSERT_TRUE (e->extractUserPresets (content, true).wasOk());
    EXPECT_NE (soft.loadFileAsString(), "edited");
}

// The presets are written through the folders opened from the expansion's
// folder down: a folder link in it (the user's, or another program's) is not
// written through, the failure names it, and every other preset is written.
TEST_F (PackedExpansions, PresetsAreNeverWrittenThroughAFolderLinkInTheExpansionsFolder)
{
    auto presets = PackageWriter::createPresetFolderTree ({ "Soft", "Hard" });
    // Top sits directly in UserPresets, next to Bank, so it can tell a link at Bank from a link at
    // UserPresets itself.
    juce::ValueTree top ("PresetFile");
    top.setProperty ("FileName", "Top", nullptr);
    top.setProperty ("isDirectory", false, nullptr);
    top.addChild (juce::ValueTree ("Preset"), -1, nullptr);
    presets.addChild (top, -1, nullptr);
    const auto keys = writePackage ("Keys", PackageWriter::packContent (PackageWriter::createContent ("Keys", presets, {})));
    handler.createAvailableExpansions();
    auto* e = dynamic_cast<IntermediateExpansion*> (handler.getExpansion (0));
    ASSERT_NE (e, nullptr);
    juce::ValueTree content;
    ASSERT_TRUE (e->readContentTree (content).wasOk());

    struct Case { const char* link; bool topWritten; };
    // With Bank linked, Top.preset lies outside the link and is still written. With UserPresets
    // linked, every preset would pass through the link, so Top is not written either.
    const Case cases[] = { { "UserPresets/Bank", true }, { "UserPresets", false } };

    for (const auto& c : cases)
    {
        PrivateTempFolder elsewhere;
        ASSERT_TRUE (keys.getChildFile ("UserPresets").deleteRecursively());
        // A link needs a real parent folder: for "UserPresets/Bank" this makes UserPresets again
        // after the deletion above, and for "UserPresets" the parent is the expansion's folder,
        // which is already there.
        ASSERT_TRUE (keys.getChildFile (c.link).getParentDirectory().createDirectory());
        ASSERT_TRUE (elsewhere.get().createSymbolicLink (keys.getChildFile (c.link), true));

        const auto r = e->extractUserPresets (content, true);
        // Only the text before " is not" is compared, which is the part that names the link.
        EXPECT_EQ (r.getErrorMessage().upToFirstOccurrenceOf (" is not", false, false),
                   "The folder link " + keys.getChildFile (c.link).getFullPathName().quoted()) << c.link;
        // The decisive check: nothing, neither a file nor a folder, has reached the link's target.
        EXPECT_EQ (elsewhere.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << c.link;
        EXPECT_EQ (keys.getChildFile ("UserPresets/Top.preset").existsAsFile(), c.topWritten) << c.link;
        EXPECT_TRUE (keys.getChildFile (c.link).isSymbolicLink());
        // Deleting the link removes the link and not its target, so the next round starts its
        // recursive deletion on a real folder.
        ASSERT_TRUE (keys.getChildFile (c.link).deleteFile());
    }
}

// A write cut off (a crash) leaves its part file among the presets; the next
// extraction into that folder removes it, and nothing of the user's.
TEST_F (PackedExpansions, RebuiltPresetsRemoveThePartFilesAnEarlierWriteLeft)
{
    writePackage ("Keys", PackageWriter::packContent (keysContent()));
    handler.createAvailableExpansions();
    auto* e = dynamic_cast<IntermediateExpansion*> (handler.getExpansion (0));
    ASSERT_NE (e, nullptr);

    const auto bank = root.get().getChildFile ("Keys/UserPresets/Bank");
    // Mine.preset is neither in the package nor named like a part file, so it must survive even an
    // extraction that overwrites.
    const auto leftover = bank.getChildFile (".taiv-00c0ffee00c0ffee.part"), mine = bank.getChildFile ("Mine.preset");
    ASSERT_TRUE (leftover.replaceWithText ("cut off"));
    ASSERT_TRUE (mine.replaceWithText ("the user's"));

    juce::ValueTree content;
    ASSERT_TRUE (e->readContentTree (content).wasOk());
    ASSERT_TRUE (e->extractUserPresets (content, true).wasOk());
    EXPECT_FALSE (leftover.exists());
    EXPECT_EQ (mine.loadFileAsString(), "the user's");
    EXPECT_TRUE (bank.getChildFile ("Soft.preset").loadFileAsString().contains ("<Preset"));
}

TEST_F (PackedExpansions, ADamagedPackageFailsWithItsReasonAndLeavesThePoolsAlone)
{
    const auto content = keysContent();
    const auto packed = PackageWriter::packContent (content);

    // Swaps one child of the content for a new one with the given data and packs the result. The
    // deep copy is needed because a juce::ValueTree shares its data, so editing it directly would
    // change the content for later cases. If there is no child of that type, JUCE removes nothing
    // and the new one is simply added.
    auto withChild = [&content] (const juce::String& type, const juce::String& data)
    {
        auto copy = content.createCopy();
        copy.removeChild (copy.getChildWithName (type), nullptr);
        juce::ValueTree child (type);
        child.setProperty ("Data", data, nullptr);
        copy.addChild (child, -1, nullptr);
        return PackageWriter::packContent (copy);
    };

    auto cut = packed;
    cut.setSize (packed.getSize() / 2);

    struct Case { const char* name; juce::MemoryBlock bytes; const char* reason; };
    // The cases fail at successive stages: the file, the packed frame, the text of a block, then
    // the decoded block. JUCE's text form of a MemoryBlock is a byte count, a dot and characters
    // of its own alphabet, so "12.@@@@" starts well but @ is no such character. The blocks after
    // it decode properly and fail on their content.
    const Case cases[] = {
        { "empty", {}, "The expansion package is empty" },
        { "missing", {}, "The expansion has no package" },
        { "cut short", cut, "The expansion package is damaged" },
        { "no frame", juce::MemoryBlock ("not a package", 13), "The expansion package is damaged" },
        { "pool text", withChild ("Images", "12.@@@@"), "The Images of the package are no base-64 text" },
        { "pool stream", withChild ("Images", juce::MemoryBlock ("0123456789abcdef", 16).toBase64Encoding()),
          "The Images of the package are damaged" },
        { "presets", withChild ("UserPresets", juce::MemoryBlock ("nope", 4).toBase64Encoding()),
          "The user presets of the package are damaged" },
    };

    for (const auto& c : cases)
    {
        // Each round first loads an intact package and damages it afterwards, because the failed
        // second initialise() must leave the pool with the entry of the first.
        const auto folder = writePackage ("Keys", packed);
        IntermediateExpansion e (&mc, folder);
        ASSERT_TRUE (e.initialise().wasOk()) << c.name;

        // Presets already on disk are kept, so the folder goes to make the second initialise()
        // extract them again and meet the damaged block.
        folder.getChildFile ("UserPresets").deleteRecursively();
        const auto info = folder.getChildFile ("info.zqy");
        info.deleteFile();

        // "empty" and "missing" both carry zero bytes, and only the file's existence tells them
        // apart. Appending zero bytes writes nothing, so create() is what leaves the empty file.
        if (juce::String (c.name) != "missing")
        {
            info.create();
            info.appendData (c.bytes.getData(), c.bytes.getSize());
        }
        const auto r = e.initialise();

        EXPECT_TRUE (r.failed()) << c.name;
        // Compared by its start only, so a reason may go on with details.
        EXPECT_TRUE (r.getErrorMessage().startsWith (c.reason)) << c.name << ": " << r.getErrorMessage();
        EXPECT_EQ (e.getPoolCollection()->getAdditionalDataPool()->getListOfAllReferences (true).size(), 1) << c.name;
        // Clears the root for the next round, and after the last one for the handler's scan below.
        folder.deleteRecursively();
    }

    // Through the handler: the broken one waits with its error, the others load.
    writePackage ("Keys", cut);
    EXPECT_FALSE (handler.createAvailableExpansions());
    EXPECT_EQ (handler.getNumExpansions(), 0);
    ASSERT_EQ (handler.getErrors().size(), 1);
    EXPECT_TRUE (handler.getErrors()[0].contains ("The expansion package is damaged")) << handler.getErrors()[0];
}

// A package's images come from outside: one whose header claims more than the
// engine decodes is refused, named with its reason, before a decoder makes
// room for it (the child's address space leaves far less than its 17 GB);
// the package's other images load.
TEST_F (PackedExpansions, AnEmbeddedImagePastTheBoundsIsRefusedWithItsReason)
{
    const auto images = PackageWriter::createPoolStream ({ { "{EXP::Keys}huge.gif", ClaimedImages::gif (65535, 65535) },
                                                           { "{EXP::Keys}small.gif", ClaimedImages::gif (30, 20) } });
    writePackage ("Keys", PackageWriter::packContent (PackageWriter::createContent ("Keys", {}, { { "Images", images } })));
    ASSERT_TRUE (handler.createAvailableExpansions()) << handler.getErrors().joinIntoString ("\n");
    auto* pool = handler.getExpansion (0)->getPoolCollection()->getImagePool();
    pool->setUseSharedCache (false);

    // An entry without data gives an empty rectangle, which is how a refused image shows to the
    // callers.
    const auto load = [this, pool] (const char* reference)
    {
        const auto entry = pool->loadFromReference (PoolHelpers::Reference (&mc, reference, FileHandlerBase::Images),
                                                    PoolHelpers::LoadNewWeak);
        return entry.getData() != nullptr ? entry.getData()->getBounds() : juce::Rectangle<int>();
    };

    // The cap is 256 << 20 = 268435456 bytes, whereas 65535 x 65535 pixels of four bytes each need
    // 17179344900. An attempt to make room for the image would therefore fail there instead of
    // passing unnoticed on a large machine.
    expectInCappedChild (256 << 20, [&load]
    {
        // Captured inside the child, where the load runs and its message is logged; the single
        // bool returned covers both the empty image and the reason.
        LogCapture log;
        const auto huge = load ("{EXP::Keys}huge.gif");
        return huge.isEmpty()
               && log.lines.contains ("\"{EXP::Keys}huge.gif\" " + ClaimedImages::pastThePixelBound (65535, 65535));
    });

    EXPECT_EQ (load ("{EXP::Keys}small.gif"), juce::Rectangle<int> (0, 0, 30, 20));
}

TEST_F (PackedExpansions, RefusedPackedTypesNameTheirKind)
{
    writePackage ("Keys", PackageWriter::packContent (keysContent()));
    // Leaves out the packed type, so an intact package is refused for its kind alone, and the
    // error has to name that kind.
    handler.setAllowedExpansionTypes ({ Expansion::fileBasedType });
    handler.createAvailableExpansions();

    EXPECT_EQ (handler.getNumExpansions(), 0);
    ASSERT_EQ (handler.getErrors().size(), 1);
    EXPECT_TRUE (handler.getErrors()[0].contains ("Trying to load a Intermediate expansion")) << handler.getErrors()[0];

    // Every kind is allowed at first.
    ExpansionHandler fresh (&mc);
    // Asked of a new handler, since the allowed types of the fixture's own were narrowed above.
    EXPECT_EQ (fresh.getAllowedExpansionTypes(), juce::Array<int> ({ 0, 1 }));
}

TEST_F (PackedExpansions, AnInstallMakesAPackedExpansionFromItsHeader)
{
    // The installer file lies outside the expansion root. No scan follows the installation, so the
    // expansion counted below was added by the installation itself.
    const auto package = PackageWriter::write (packages.get().getChildFile ("Keys.pz1"),
                                               PackageWriter::createPacked ("Keys", keysContent(), 1));
    ASSERT_TRUE (handler.installFromResourceFile (package, samples.get()));

    ASSERT_EQ (handler.getNumExpansions(), 1);
    EXPECT_EQ (handler.getExpansion (0)->getExpansionType(), IntermediateExpansion::intermediateType);
    EXPECT_EQ (handler.getExpansion (0)->getName(), "Keys");
    EXPECT_TRUE (root.get().getChildFile ("Keys/UserPresets/Bank/Soft.preset").existsAsFile());
}

TEST_F (PackedExpansions, FullDynamicsStoreQuietSamplesNormalised)
{
    // Replaces the packed type set by the fixture, as this archive is to become a plain expansion.
    handler.setExpansionType<Expansion>();
    const auto quiet = PackageWriter::createArchive ("{\"ZqyName\": \"Pads\"}", { "Quiet.ch1" }, juce::MemoryBlock ("h", 1),
                                                     4096, 0.001f);
    const auto package = PackageWriter::write (packages.get().getChildFile ("Pads.pz1"), quiet);

    // Whether the stored file carries stretches kept at a raised level.
    auto installNormalised = [&] (bool fullDynamics, const juce::String& folderName)
    {
        // Set before each installation, because it decides how the samples are stored while they
        // are unpacked.
        handler.setInstallFullDynamics (fullDynamics);
        // Each run gets a folder of its own, so the second never meets the file the first one
        // wrote.
        const auto folder = samples.get().getChildFile (folderName);
        folder.createDirectory();
        EXPECT_TRUE (handler.installFromResourceFile (package, folder));

        juce::MemoryBlock bytes;
        folder.getChildFile ("Quiet.ch1").loadFileAsData (bytes);
        // Given true, the stream keeps its own copy of the bytes. The later stream is given false
        // and only points at them, so bytes has to stay alive and unchanged until decoding is
        // done.
        brik::TaivLosslessAudioFormatReader reader (new juce::MemoryInputStream (bytes, true));
        EXPECT_TRUE (reader.isValid()) << folderName;

        juce::AudioBuffer<float> target (1, 4096);
        // Decoded by hand because the normalised stretches are noted on this buffer, and they are
        // what the test asks for. It is built over target, which is therefore declared first.
        brik::HybridSampleBuffer buffer (target);
        juce::MemoryInputStream in (bytes, false);
        // The encoded samples begin behind the header, and its size is taken from the reader,
        // which has already parsed it.
        in.setPosition (reader.getCore().header.headerSize);
        brik::BrikDecoder decoder;
        // The working buffers and the version are set before decode() is called.
        decoder.setupBuffers();
        decoder.version = 3;
        decoder.decode (buffer, false, in, 0, 4096);
        return buffer.getNormalisedRanges().size() > 0;
    };

    // The same package is installed twice and only the flag differs, so the raised level can come
    // from nothing else.
    EXPECT_FALSE (installNormalised (false, "plain"));
    EXPECT_TRUE (installNormalised (true, "full"));
}

/** A real root chain whose state a full-instrument project keeps as its default. */
struct FullInstrumentDefaults : public PackedExpansions
{
    FullInstrumentDefaults()
    {
        // The chain is made the controller's root before any expansion can become current, since
        // its state is what the default is taken from.
        chain = std::make_unique<ModulatorSynthChain> (&mc, "Master Chain", 8);
        mc.root = chain.get();
        // Overrides the packed type chosen by the base fixture's constructor, which has already
        // run at this point.
        handler.setExpansionTypeFromSetting ("Full");
        handler.setExpansionRootFolder (root.get());

        // Created as Pads, then Keys, but listed by name, so in the tests below index 0 is Keys
        // and index 1 is Pads.
        for (auto* name : { "Pads", "Keys" })
        {
            const auto f = root.get().getChildFile (name);
            f.createDirectory();
            f.getChildFile ("expansion_info.xml").replaceWithText ("<ExpansionInfo Name=\"" + juce::String (name) + "\"/>");
        }

        handler.createAvailableExpansions();
    }

    ~FullInstrumentDefaults() override
    {
        // The chain is a member of this derived fixture and is destroyed before the base's handler
        // and controller. Both are made to let go of what belongs to it here, and pumping lets
        // waiting messages run while it still exists.
        handler.setDefaultHandler (nullptr);
        mc.root = nullptr;
        pumpMessages();
    }

    std::unique_ptr<ModulatorSynthChain> chain;
};

TEST_F (FullInstrumentDefaults, TheFirstExpansionMadeCurrentKeepsTheRootChainsState)
{
    EXPECT_EQ (handler.getExpansionTypeSetting(), "Full");
    EXPECT_EQ (handler.getDefaultHandler(), nullptr);

    ASSERT_TRUE (handler.setCurrentExpansionByName ("Keys"));
    // There was no default handler before this first switch, so it was made by the step from no
    // expansion to Keys.
    auto* first = dynamic_cast<FullInstrumentExpansion::DefaultHandler*> (handler.getDefaultHandler());
    ASSERT_NE (first, nullptr);
    // Compares the trees by content, as exporting the chain again gives a new tree object.
    EXPECT_TRUE (first->getDefaultState().isEquivalentTo (chain->exportAsValueTree()));
    EXPECT_EQ (FullInstrumentExpansion::getCurrentFullExpansion (&mc), handler.getExpansion (0));

    // Switching between expansions keeps the project's state as the default.
    ASSERT_TRUE (handler.setCurrentExpansionByName ("Pads"));
    // Index 0 is Keys, so this goes back to the first expansion. The same pointer after two
    // switches shows that the default was not taken anew from an expansion's state.
    handler.setCurrentExpansion (handler.getExpansion (0), juce::sendNotificationSync);
    EXPECT_EQ (handler.getDefaultHandler(), first);

    // Back to none and on to one again: a fresh default.
    handler.setCurrentExpansion (nullptr, juce::dontSendNotification);
    handler.setCurrentExpansion (handler.getExpansion (1), juce::dontSendNotification);
    EXPECT_NE (handler.getDefaultHandler(), nullptr);
    EXPECT_NE (handler.getDefaultHandler(), first);
}

TEST_F (FullInstrumentDefaults, OtherSettingsKeepNoDefault)
{
    // The lower-case "full" is among them: the setting is matched by exact case and is not taken
    // for "Full".
    for (auto* setting : { "FilesOnly", "full", "Disabled" })
    {
        handler.setExpansionTypeFromSetting (setting);
        // The plain type is put back in each round, so the rounds differ in the setting's text
        // alone.
        handler.setExpansionType<Expansion>();
        // Going to none first makes the next call a real step from none to one, the very step that
        // creates a default under "Full".
        handler.setCurrentExpansion (nullptr, juce::dontSendNotification);
        handler.setCurrentExpansion (handler.getExpansion (0), juce::dontSendNotification);
        EXPECT_EQ (handler.getDefaultHandler(), nullptr) << setting;
    }
}

} // namespace
} // namespace taiv::test
