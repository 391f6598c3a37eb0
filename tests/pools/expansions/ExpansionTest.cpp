/*
 * Exercises expansions and their handler against real folders: a test lays out files below a
 * private root, lets an Expansion or the handler read them, then checks names, written files,
 * errors and dialogs. The fixture points the handler at that root and installs a scripted
 * answerer, so a question that would wait for a user is recorded in shared state instead. Tests
 * that expect a dialog or a delayed notification pump the message loop before they look. The later
 * tests write small archive heads by hand to see which folder an installation picks, and record
 * listener calls as strings to compare them whole.
 */
#include "controller/MainController.h"
#include "core/dialogs/DialogService.h"
#include "pools/Expansion.h"
#include "pools/ExpansionHandler.h"
#include "tests/modules/support/GeneratorTestDoubles.h"
#include "tests/support/ForeignNames.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/ScriptedDialogAnswerer.h"

#include <gtest/gtest.h>

namespace taiv::test
{
namespace
{

/** A handler over a private expansion root, in a controller whose dialogs a
    script answers. */
struct Expansions : public ::testing::Test
{
    Expansions()
    {
        answers = ScriptedDialogAnswerer::install (mc.getDialogService());
        handler.setExpansionType<Expansion>();
        handler.setExpansionRootFolder (root());
    }

    juce::File root() const { return folder.get(); }

    // A null infoFile leaves the folder bare, while a name with no text writes an empty file,
    // which is a different state on disk.
    juce::File makeFolder (const juce::String& name, const char* infoFile, const juce::String& infoText = {})
    {
        auto f = root().getChildFile (name);
        f.createDirectory();

        if (infoFile != nullptr)
            f.getChildFile (infoFile).replaceWithText (infoText);

        return f;
    }

    // Null when the file is missing or does not parse as XML.
    static std::unique_ptr<juce::XmlElement> readInfo (const juce::File& f)
    {
        return juce::XmlDocument::parse (f.getChildFile ("expansion_info.xml"));
    }

    // The order matters: the handler takes the controller's address, so it is built after mc and
    // destroyed before mc and the folder it scans.
    RootController mc;
    PrivateTempFolder folder;
    ExpansionHandler handler { &mc };
    std::shared_ptr<ScriptedDialogAnswerer::Shared> answers;
};

TEST_F (Expansions, AnEmptyFolderGetsItsInfoFileAndSevenSubFolders)
{
    const auto f = makeFolder ("Pads", nullptr);

    {
        // The inner scope destroys the expansion before the disk is read, so the checks after it
        // rest on the files alone.
        Expansion e (&mc, f);
        ASSERT_TRUE (e.initialise().wasOk());
        EXPECT_EQ (e.getName(), "Pads");
        EXPECT_EQ (e.getWildcard(), "{EXP::Pads}");
    }

    auto xml = readInfo (f);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "ExpansionInfo");

    // Compared by index below, so the order in which the attributes are written is checked as well
    // as their values.
    const char* expected[][2] = { { "Name", "Pads" }, { "Version", "1.0.0" }, { "ProjectName", "Quandrel ZARN" },
                                  { "ProjectVersion", "1.0.0" }, { "Tags", "" } };

    // The exact count catches a sixth attribute, which the loop over five would pass by.
    ASSERT_EQ (xml->getNumAttributes(), 5);

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (xml->getAttributeName (i), expected[i][0]);
        EXPECT_EQ (xml->getAttributeValue (i), expected[i][1]);
    }

    for (auto* sub : { "AdditionalSourceCode", "Images", "AudioFiles", "SampleMaps", "MidiFiles", "Samples", "UserPresets" })
        EXPECT_TRUE (f.getChildFile (sub).isDirectory()) << sub;

    // JUCE ends the lines of written text with CR LF unless told otherwise, so this fails if the
    // info file is written with the default.
    EXPECT_FALSE (f.getChildFile (Expansion::infoFileName).loadFileAsString().contains ("\r"));
}

// An info.zqy beside it marks the folder as packed: the expansion still takes the folder's name
// but writes no XML file. The content is filler and the result of initialise() is not looked at,
// as only the name and the absent file matter here.
TEST_F (Expansions, AnArchiveInfoFileKeepsTheXmlUnwritten)
{
    const auto f = makeFolder ("Keys", "info.zqy", "binary");
    Expansion e (&mc, f);
    e.initialise();

    EXPECT_EQ (e.getName(), "Keys");
    EXPECT_FALSE (f.getChildFile ("expansion_info.xml").exists());
}

TEST_F (Expansions, APartialInfoFileIsCompletedAndABrokenOneGetsDefaults)
{
    // One attribute goes in and five come out, with the given "Strings" winning over the folder's
    // name "A". The text in "B" does not parse, so there the folder's name is the fallback.
    const auto partial = makeFolder ("A", "expansion_info.xml", "<ExpansionInfo Name=\"Strings\"/>");
    const auto broken = makeFolder ("B", "expansion_info.xml", "<not xml");

    Expansion a (&mc, partial), b (&mc, broken);
    a.initialise();
    b.initialise();

    EXPECT_EQ (a.getName(), "Strings");
    EXPECT_EQ (readInfo (partial)->getNumAttributes(), 5);
    EXPECT_EQ (b.getName(), "B");
}

// Three outcomes without a question: an absolute path to an existing folder is followed, text that
// is no absolute path leaves the sub-folder itself in place, and Scripts gives the empty File.
TEST_F (Expansions, SubFoldersFollowTheirRedirects)
{
    PrivateTempFolder elsewhere;
    const auto f = makeFolder ("Pads", nullptr);
    f.getChildFile ("Samples").createDirectory();
    // The redirect is a small text file inside the sub-folder holding the target's path, not a
    // symbolic link.
    f.getChildFile ("Samples/LinkOSX").replaceWithText (elsewhere.get().getFullPathName());
    f.getChildFile ("Images").createDirectory();
    f.getChildFile ("Images/LinkOSX").replaceWithText ("relative/text");

    Expansion e (&mc, f);
    e.initialise();

    EXPECT_EQ (e.getSubDirectory (FileHandlerBase::Samples), elsewhere.get());
    EXPECT_EQ (e.getSubDirectory (FileHandlerBase::Images), f.getChildFile ("Images"));
    EXPECT_EQ (e.getSubDirectory (FileHandlerBase::Scripts), juce::File());
    EXPECT_TRUE (answers->asked.empty());
}

// A sub-folder's link to a folder whose name is no UTF-8 holds its bytes,
// and is followed: they were read as Windows-1252, which named no folder.
TEST_F (Expansions, ASubFoldersLinkToAFolderWhoseNameIsNoUtf8IsFollowed)
{
    PrivateTempFolder elsewhere;
    // In UTF-8 the byte 0xE9 opens a three-byte sequence, and here nothing follows it, so the name
    // cannot be decoded as UTF-8. The next assertion stops the test where the file system refuses
    // such a name.
    const auto samples = makeFolderNamed (elsewhere.get(), "Samples\xe9");
    ASSERT_TRUE (samples.isDirectory());
    const auto f = makeFolder ("Pads", nullptr);
    f.getChildFile ("Samples").createDirectory();
    const auto bytes = bytesOf (samples);
    // Written as raw bytes, because replaceWithText() would encode a String as UTF-8 and lose the
    // name's own bytes.
    ASSERT_TRUE (f.getChildFile ("Samples/LinkOSX").replaceWithData (bytes.data(), bytes.size()));

    Expansion e (&mc, f);
    e.initialise();
    // Without pumping, a question still waiting in the queue would go unnoticed and the check for
    // none would pass too early.
    pumpMessages();

    EXPECT_EQ (e.getSubDirectory (FileHandlerBase::Samples), samples);
    EXPECT_TRUE (answers->asked.empty()) << "no question for a folder that is there";
}

TEST_F (Expansions, AMissingRedirectAsksAndKeepsThePathOnCancel)
{
    const auto f = makeFolder ("Pads", nullptr);
    // Named but never created. One question is put, and afterwards the sub-folder still points at
    // this path instead of falling back to the local Samples folder.
    const auto missing = root().getChildFile ("gone");
    f.getChildFile ("Samples").createDirectory();
    f.getChildFile ("Samples/LinkOSX").replaceWithText (missing.getFullPathName());

    Expansion e (&mc, f);
    e.initialise();
    pumpMessages();

    EXPECT_EQ (e.getSubDirectory (FileHandlerBase::Samples), missing);
    ASSERT_EQ (answers->asked.size(), 1u);
    EXPECT_EQ (answers->asked[0].title, "Missing Sample Folder");
}

TEST_F (Expansions, HandlerScansOncePerFolderSortedByName)
{
    // The folder Zeta names itself "Alpha" and comes first, so the sorting goes by the expansion's
    // name; by folder name Keys would precede it. "Empty" has no info file and is not counted, and
    // the second scan returns false because it finds nothing new.
    makeFolder ("Zeta", "expansion_info.xml", "<ExpansionInfo Name=\"Alpha\"/>");
    makeFolder ("Keys", "info.zqy", "x");
    makeFolder ("Empty", nullptr);

    EXPECT_TRUE (handler.createAvailableExpansions());
    ASSERT_EQ (handler.getNumExpansions(), 2);
    EXPECT_EQ (handler.getExpansion (0)->getName(), "Alpha");
    EXPECT_EQ (handler.getExpansion (1)->getName(), "Keys");
    EXPECT_FALSE (handler.createAvailableExpansions());
    EXPECT_EQ (handler.getNumExpansions(), 2);

    auto* pads = handler.getExpansion (0);
    // The reference is built from the expansion's name, and a sample map loses its extension:
    // "a/b.xml" becomes "{EXP::Alpha}a/b". The lookup below goes the other way by the wildcard
    // alone, as no x.png was ever written.
    EXPECT_EQ (pads->createReferenceForFile ("a/b.xml", FileHandlerBase::SampleMaps).getReferenceString(), "{EXP::Alpha}a/b");
    EXPECT_EQ (handler.findExpansionForReference ("{EXP::Alpha}x.png"), pads);
}

TEST_F (Expansions, ARefusedTypeFailsOnceAndIsNotRetried)
{
    makeFolder ("Pads", "expansion_info.xml", "<ExpansionInfo/>");
    // The list leaves out the file-based type. Two scans follow and one error remains, so a
    // refused folder is remembered and not tried again.
    handler.setAllowedExpansionTypes ({ 5 });

    EXPECT_FALSE (handler.createAvailableExpansions());
    EXPECT_FALSE (handler.createAvailableExpansions());
    EXPECT_EQ (handler.getNumExpansions(), 0);
    ASSERT_EQ (handler.getErrors().size(), 1);
    EXPECT_TRUE (handler.getErrors()[0].contains ("Trying to load a FileBased expansion"));
}

TEST_F (Expansions, NewExpansionsOnlyDirectlyBelowTheRoot)
{
    const auto good = root().getChildFile ("New");
    handler.createNewExpansion (good);
    EXPECT_TRUE (good.getChildFile ("expansion_info.xml").existsAsFile());
    EXPECT_EQ (handler.getNumExpansions(), 1);

    const auto deep = root().getChildFile ("A/B");
    // This folder exists before the call, so its refusal comes from lying two levels below the
    // root. The accepted one above was not there beforehand.
    deep.createDirectory();
    handler.createNewExpansion (deep);
    pumpMessages();

    EXPECT_FALSE (deep.getChildFile ("expansion_info.xml").exists());
    ASSERT_EQ (answers->asked.size(), 1u);
    EXPECT_EQ (answers->asked[0].title, "Invalid location");
    EXPECT_EQ (answers->asked[0].icon, (int) DialogService::Error);
}

TEST_F (Expansions, TheDisabledTypeFindsNothing)
{
    // A folder the plain type would load is present, so the zero below comes from the disabled
    // type and not from an empty root.
    makeFolder ("Pads", "expansion_info.xml", "<ExpansionInfo/>");
    handler.setExpansionType<ExpansionHandler::Disabled>();
    EXPECT_FALSE (handler.createAvailableExpansions());
    EXPECT_EQ (handler.getNumExpansions(), 0);
}

//==============================================================================
juce::File writeArchiveHead (const juce::File& f, const juce::String& json, int endFlag = 1)
{
    // A juce::FileOutputStream opens an existing file at its end, so without the deletion a second
    // head would land behind the first.
    f.deleteFile();
    juce::FileOutputStream out (f);
    // The layout is a 32-bit zero, the JSON as UTF-8, a zero byte and a 32-bit flag. The byte
    // count leaves out the terminator, hence the separate zero byte. For {"ZqyName": "Pads"} that
    // is 4 + 19 + 1 + 4 = 28 bytes.
    out.writeInt (0);
    out.write (json.toRawUTF8(), json.getNumBytesAsUTF8());
    out.writeByte (0);
    out.writeInt (endFlag);
    return f;
}

TEST_F (Expansions, ArchiveNamesMustBeOnePlainFolderName)
{
    PrivateTempFolder other;
    const auto archive = other.get().getChildFile ("pack.pz1");

    struct Case { const char* json; const char* expectedName; };
    // A null expectation means refusal, seen as the empty File. The last case is escaped twice:
    // the C++ literal gives a\\b in the JSON, which decodes to a\b, a separator on Windows.
    const Case cases[] = {
        { "{\"ZqyName\": \"Pads\"}", "Pads" },
        { "{\"ZqyName\": \"\"}", nullptr },
        { "{}", nullptr },
        { "{\"ZqyName\": \"../outside\"}", nullptr },
        { "{\"ZqyName\": \"..\"}", nullptr },
        { "{\"ZqyName\": \"/etc\"}", nullptr },
        { "{\"ZqyName\": \"a/b\"}", nullptr },
        { "{\"ZqyName\": \"a\\\\b\"}", nullptr },
    };

    for (const auto& c : cases)
    {
        writeArchiveHead (archive, c.json);
        const auto target = handler.getInstallTargetFolder (archive);

        if (c.expectedName == nullptr)
            EXPECT_EQ (target, juce::File()) << c.json;
        else
            EXPECT_EQ (target, root().getChildFile (c.expectedName)) << c.json;
    }

    // The name is the accepted one, but the flag is 7 instead of 1, and that alone leaves the
    // archive without a target.
    writeArchiveHead (archive, "{\"ZqyName\": \"Pads\"}", 7);
    EXPECT_EQ (handler.getInstallTargetFolder (archive), juce::File());

    EXPECT_FALSE (handler.installFromResourceFile (other.get().getChildFile ("missing.pz1"), other.get()));

    // With expansions off a package still unpacks; no expansion is made of it.
    writeArchiveHead (archive, "{\"ZqyName\": \"Pads\"}");
    handler.setExpansionType<ExpansionHandler::Disabled>();
    // The archive ends right after its flag and carries no samples, yet the call succeeds and the
    // Samples folder is made.
    EXPECT_TRUE (handler.installFromResourceFile (archive, other.get()));
    EXPECT_TRUE (root().getChildFile ("Pads").getChildFile ("Samples").isDirectory());
    EXPECT_EQ (handler.getNumExpansions(), 0);
}

} // namespace
} // namespace taiv::test

namespace taiv::test
{
namespace
{

struct RecordingListener : public ExpansionHandler::Listener
{
    // Calls are kept as strings in order of arrival, so comparing the whole list catches an extra
    // or repeated call as well as a missing one.
    void expansionPackCreated (Expansion* e) override { calls.add ("created:" + name (e)); }
    void expansionPackLoaded (Expansion* e) override { calls.add ("loaded:" + name (e)); }
    void logMessage (const juce::String& text, bool critical) override { calls.add ((critical ? "critical:" : "log:") + text); }
    static juce::String name (Expansion* e) { return e != nullptr ? e->getName() : juce::String ("null"); }
    juce::StringArray calls;
};

TEST_F (Expansions, ListenersHearListAndCurrentChanges)
{
    RecordingListener listener;
    handler.addListener (&listener);

    makeFolder ("Pads", "expansion_info.xml", "<ExpansionInfo/>");
    makeFolder ("Keys", "expansion_info.xml", "<ExpansionInfo/>");

    // On the message thread the scan tells at once.
    EXPECT_TRUE (handler.createAvailableExpansions());
    // One scan made two expansions, but the listener hears a single call, with a null expansion.
    EXPECT_EQ (listener.calls, juce::StringArray ("created:null"));
    listener.calls.clear();

    // Unlike the scan, a change by name is told later: nothing has arrived until the message loop
    // runs.
    EXPECT_TRUE (handler.setCurrentExpansionByName ("Pads"));
    EXPECT_TRUE (listener.calls.isEmpty());
    pumpMessages();
    EXPECT_EQ (listener.calls, juce::StringArray ("loaded:Pads"));
    listener.calls.clear();

    // Setting the expansion that is already current is no change, so even a synchronous
    // notification tells nobody.
    handler.setCurrentExpansion (handler.getCurrentExpansion(), juce::sendNotificationSync);
    EXPECT_TRUE (listener.calls.isEmpty());

    // A name nobody has: none current, nobody told.
    EXPECT_FALSE (handler.setCurrentExpansionByName ("Nope"));
    EXPECT_EQ (handler.getCurrentExpansion(), nullptr);
    pumpMessages();
    EXPECT_TRUE (listener.calls.isEmpty());

    // Two changes before the loop runs end in one call, which reports the final state, null, and
    // never mentions Keys.
    handler.setCurrentExpansionByName ("Keys");
    EXPECT_TRUE (handler.setCurrentExpansionByName (""));
    pumpMessages();
    EXPECT_EQ (listener.calls, juce::StringArray ("loaded:null"));

    // With none current the empty name matches no expansion that has a name.
    listener.calls.clear();
    EXPECT_FALSE (handler.setCurrentExpansionByName (""));
    EXPECT_EQ (handler.getCurrentExpansion(), nullptr);
    pumpMessages();
    EXPECT_TRUE (listener.calls.isEmpty());
    // The listener lives on the test's stack while the handler belongs to the fixture and outlives
    // it, so it is taken off first.
    handler.removeListener (&listener);
}

TEST_F (Expansions, UnloadedExpansionsLeaveTheListAndTheCurrentSlot)
{
    makeFolder ("Pads", "expansion_info.xml", "<ExpansionInfo/>");
    handler.createAvailableExpansions();
    auto* pads = handler.getExpansion (0);
    // Made current silently and before the listener is added, so the one call recorded below can
    // only come from unloading.
    handler.setCurrentExpansion (pads, juce::dontSendNotification);

    RecordingListener listener;
    handler.addListener (&listener);
    handler.unloadExpansion (pads);

    EXPECT_EQ (handler.getNumExpansions(), 0);
    EXPECT_EQ (handler.getCurrentExpansion(), nullptr);
    EXPECT_EQ (listener.calls, juce::StringArray ("loaded:null"));
    // The pointer is read after unloading, so the object has to outlive its place in the list.
    EXPECT_EQ (pads->getName(), "Pads");
    handler.removeListener (&listener);
}

TEST_F (Expansions, ReinitialisingMovesExpansionsBetweenTheLists)
{
    makeFolder ("Pads", "expansion_info.xml", "<ExpansionInfo/>");
    handler.createAvailableExpansions();
    ASSERT_EQ (handler.getNumExpansions(), 1);

    // Type 3 is not the file-based one, so Pads moves from the list to the errors, and allowing
    // its type again moves it back. The return value tells whether anything moved: the third call
    // changes nothing and gives false.
    handler.setAllowedExpansionTypes ({ 3 });
    EXPECT_TRUE (handler.initialiseExpansions());
    EXPECT_EQ (handler.getNumExpansions(), 0);
    EXPECT_EQ (handler.getErrors().size(), 1);

    handler.setAllowedExpansionTypes ({ Expansion::fileBasedType });
    EXPECT_TRUE (handler.initialiseExpansions());
    EXPECT_EQ (handler.getNumExpansions(), 1);
    EXPECT_TRUE (handler.getErrors().isEmpty());
    EXPECT_FALSE (handler.initialiseExpansions());

    // A null entry gives an empty name and is not skipped, so positions in the names match
    // positions in the list.
    juce::Array<Expansion*> list { handler.getExpansion (0), nullptr };
    EXPECT_EQ (juce::JSON::toString (ExpansionHandler::getExpansionNames (list), true), "[\"Pads\", \"\"]");
}

// A package whose metadata is refused is no package to install, and the
// handler's listeners hear why.
TEST_F (Expansions, APackageWhoseMetadataIsRefusedSaysWhy)
{
    PrivateTempFolder other;
    // The name alone would be accepted. The exponent 2147483648 is one more than the largest
    // signed 32-bit integer, and that number gets the whole metadata refused.
    const auto archive = writeArchiveHead (other.get().getChildFile ("pack.pz1"), "{\"ZqyName\": \"Pads\", \"n\": 1e2147483648}");
    RecordingListener listener;
    handler.addListener (&listener);

    EXPECT_EQ (handler.getInstallTargetFolder (archive), juce::File());
    EXPECT_EQ (listener.calls, juce::StringArray ("critical:" + archive.getFullPathName().quoted()
                                                  + ": its metadata is not read: The JSON text holds a number too large to read"));
    handler.removeListener (&listener);
}

} // namespace
} // namespace taiv::test
