#include "tests/scripting/api/ApiFixture.h"

#include "controller/MainController.h"
#include "core/dialogs/DialogService.h"
#include "core/platform/Platform.h"
#include "pools/ExpansionHandler.h"
#include "scripting/api/ScriptingApiFileSystem.h"
#include "scripting/api/ScriptingApiSettings.h"
#include "scripting/objects/ScriptFile.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/ForeignNames.h"
#include "tests/support/ScriptedDialogAnswerer.h"

#include <unistd.h>

namespace taiv::test
{
namespace
{

struct ApiObjectCalls : public ApiFixture
{
    static juce::var call (ApiClass& o, const char* name, const std::vector<juce::var>& args = {})
    {
        int slot = -1, numArgs = -1;
        EXPECT_TRUE (o.findFunction (name, slot, numArgs)) << name;
        EXPECT_EQ (numArgs, (int) args.size()) << name;
        return o.callFunction (slot, args.data(), (int) args.size());
    }
};

//==============================================================================
using SettingsObject = ApiObjectCalls;

TEST_F (SettingsObject, WithoutSettingsOrDevicesEveryRowIsNeutral)
{
    juce::ReferenceCountedObjectPtr<ScriptingApi::Settings> settings (new ScriptingApi::Settings (processor));
    EXPECT_EQ (settings->getObjectName().toString(), "Settings");

    struct Case { const char* method; std::vector<juce::var> args; const char* expectedJson; };
    const Case cases[] = {
        { "getZoomLevel", {}, "1.0" },
        { "getDiskMode", {}, "0" },
        { "getAvailableDeviceTypes", {}, "[]" },
        { "getCurrentAudioDeviceType", {}, "\"\"" },
        { "getAvailableDeviceNames", {}, "[]" },
        { "getCurrentAudioDevice", {}, "\"\"" },
        { "getAvailableOutputChannels", {}, "[]" },
        { "getCurrentOutputChannel", {}, "-1" },
        { "getAvailableBufferSizes", {}, "[]" },
        { "getCurrentBufferSize", {}, "0" },
        { "getAvailableSampleRates", {}, "[]" },
        { "getCurrentSampleRate", {}, "-1.0" },
        { "getCurrentVoiceMultiplier", {}, "1" },
        { "isMidiInputEnabled", { "Any" }, "false" },
        { "isOpenGLEnabled", {}, "false" },
        { "isMidiChannelEnabled", { 0 }, "false" },
        { "isMidiChannelEnabled", { 17 }, "false" },
    };

    // Setters first: none of them may change what the getters answer.
    for (auto* setter : { "setZoomLevel", "setDiskMode", "setAudioDeviceType", "setAudioDevice", "setOutputChannel",
                          "setBufferSize", "setSampleRate", "setVoiceMultiplier", "setEnableOpenGL" })
        EXPECT_TRUE (call (*settings, setter, { 3 }).isUndefined()) << setter;

    call (*settings, "toggleMidiChannel", { 17, true });
    call (*settings, "toggleMidiInput", { "", true });

    for (const auto& c : cases)
    {
        const auto result = call (*settings, c.method, c.args);
        EXPECT_EQ (juce::JSON::toString (result, true), c.expectedJson) << c.method;
    }

    EXPECT_TRUE (call (*settings, "getUserDesktopSize").isArray());
    EXPECT_TRUE (call (*settings, "getMidiInputDevices").isArray());
}

TEST (SettingsChoices, BufferSizesSampleRatesAndOutputPairs)
{
    using S = ScriptingApi::Settings;

    EXPECT_EQ (S::chooseBufferSizes ({ 32, 64, 96, 128, 192, 256, 384, 512, 1024 }, 480, 512),
               juce::Array<int> ({ 64, 128, 256, 480, 512, 1024 }));

    // Eight sizes, only two of the usual ones: the full list stays.
    EXPECT_EQ (S::chooseBufferSizes ({ 32, 48, 64, 96, 128, 160, 192, 224 }, 64, 64),
               juce::Array<int> ({ 32, 48, 64, 96, 128, 160, 192, 224 }));

    EXPECT_EQ (S::chooseBufferSizes ({ 256, 128 }, 512, 128), juce::Array<int> ({ 128, 256, 512 }));

    EXPECT_EQ (S::chooseSampleRates ({ 22050.0, 44100.0, 96000.0 }), juce::Array<double> ({ 44100.0, 96000.0 }));

    juce::BigInteger outputs;
    EXPECT_EQ (S::getOutputPairIndex (outputs), -1);
    outputs.setRange (2, 2, true);
    EXPECT_EQ (S::getOutputPairIndex (outputs), 1);
}

TEST_F (SettingsObject, ScriptsOfTheInterfaceProcessorSeeIt)
{
    runInit ("Globals.zoom = Settings.getZoomLevel(); Globals.rate = Settings.getCurrentSampleRate();");
    EXPECT_EQ ((double) global ("zoom"), 1.0);
    EXPECT_EQ ((double) global ("rate"), -1.0);
}

//==============================================================================
struct FileSystemObject : public ApiObjectCalls
{
    FileSystemObject() { fs = new ScriptingApi::FileSystem (processor); }

    juce::var file (const juce::File& f) { return juce::var (new ScriptingObjects::ScriptFile (processor, f)); }

    static juce::File fileOf (const juce::var& v)
    {
        auto* sf = dynamic_cast<ScriptingObjects::ScriptFile*> (v.getObject());
        return sf != nullptr ? sf->getFile() : juce::File();
    }

    juce::ReferenceCountedObjectPtr<ScriptingApi::FileSystem> fs;
    juce::TemporaryFile folder;
};

TEST_F (FileSystemObject, FoldersMustExist)
{
    EXPECT_TRUE (call (*fs, "getFolder", { 11 }).isVoid());
    EXPECT_TRUE (call (*fs, "getFolder", { -1 }).isVoid());
    EXPECT_EQ (fileOf (call (*fs, "getFolder", { (int) ScriptingApi::FileSystem::Temp })),
               juce::File::getSpecialLocation (juce::File::tempDirectory));

    const auto downloads = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Downloads");
    const auto result = call (*fs, "getFolder", { (int) ScriptingApi::FileSystem::Downloads });
    EXPECT_EQ (result.isVoid(), ! downloads.isDirectory());
}

// A project without expansions names their folder and no more: asking for it
// made the folder, and followed its link to wherever that named.
TEST_F (FileSystemObject, WithExpansionsOffTheExpansionFolderIsNeitherMadeNorFollowed)
{
    TemporaryHome home;
    ExpansionHandler expansions (&mc);
    expansions.setExpansionTypeFromSetting ("Disabled");
    const auto folder = platform::getProductDataFolder().getChildFile ("Expansions");

    EXPECT_TRUE (call (*fs, "getFolder", { (int) ScriptingApi::FileSystem::Expansions }).isVoid());
    EXPECT_FALSE (folder.exists()) << "asking made the folder";

    const auto elsewhere = home.home.getChildFile ("Elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory() && folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("LinkOSX").replaceWithText (elsewhere.getFullPathName()));
    EXPECT_EQ (fileOf (call (*fs, "getFolder", { (int) ScriptingApi::FileSystem::Expansions })), folder);

    // With expansions on, the link leads.
    ExpansionHandler on (&mc);
    EXPECT_EQ (on.getExpansionRootFolder(), elsewhere);
}

TEST_F (FileSystemObject, SizesAndAbsolutePaths)
{
    struct Case { juce::int64 bytes; const char* text; };
    const Case cases[] = { { 1, "1 byte" }, { 1023, "1023 bytes" }, { 1536, "1.5 KB" }, { 3 * 1024 * 1024, "3.0 MB" } };

    for (const auto& c : cases)
        EXPECT_EQ (call (*fs, "descriptionOfSizeInBytes", { c.bytes }).toString(), c.text);

    EXPECT_TRUE (call (*fs, "fromAbsolutePath", { "relative/path" }).isVoid());
    EXPECT_EQ (fileOf (call (*fs, "fromAbsolutePath", { "/no/such/file" })), juce::File ("/no/such/file"));
    EXPECT_EQ (fileOf (call (*fs, "fromAbsolutePath", { "~/x" })),
               juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("x"));

    // A path that climbs above the root names nothing: JUCE took "/../x" as
    // the working folder's "x", asserting.
    JuceAssertionTrap assertions;
    EXPECT_TRUE (call (*fs, "fromAbsolutePath", { "/../x" }).isVoid());
    EXPECT_TRUE (call (*fs, "fromAbsolutePath", { "/a/../../x" }).isVoid());
    EXPECT_EQ (fileOf (call (*fs, "fromAbsolutePath", { "/a/../x" })), juce::File ("/x"));
    const auto fired = assertions.takeFired();
    EXPECT_TRUE (fired.isEmpty()) << "JUCE's checks fired: " << fired.joinIntoString (", ");

    EXPECT_GT ((juce::int64) call (*fs, "getBytesFreeOnVolume", { (int) ScriptingApi::FileSystem::Temp }), 0);
    EXPECT_EQ ((juce::int64) call (*fs, "getBytesFreeOnVolume", { "text" }), 0);
}

TEST_F (FileSystemObject, FindFilesSearchesFoldersOnly)
{
    const auto root = folder.getFile();
    root.createDirectory();
    root.getChildFile ("a.wav").replaceWithText ("x");
    root.getChildFile (".hidden.wav").replaceWithText ("x");
    root.getChildFile ("sub").createDirectory();
    root.getChildFile ("sub/b.wav").replaceWithText ("x");
    root.getChildFile ("c.txt").replaceWithText ("x");

    auto names = [&] (const juce::var& list)
    {
        juce::StringArray n;

        for (const auto& v : *list.getArray())
            n.add (fileOf (v).getRelativePathFrom (root));

        n.sort (false);
        return n.joinIntoString (",");
    };

    EXPECT_EQ (names (call (*fs, "findFiles", { file (root), "*.wav", false })), ".hidden.wav,a.wav");
    EXPECT_EQ (names (call (*fs, "findFiles", { file (root), "*.wav", true })), ".hidden.wav,a.wav,sub/b.wav");
    EXPECT_EQ (names (call (*fs, "findFiles", { file (root), "*", false })), ".hidden.wav,a.wav,c.txt,sub");
    EXPECT_EQ (call (*fs, "findFiles", { file (root.getChildFile ("a.wav")), "*", true }).size(), 0);
    EXPECT_EQ (call (*fs, "findFiles", { "not a file", "*", true }).size(), 0);

    root.deleteRecursively();
}

// A recursive search walks each folder once and enters no link below its
// folder: a link to the root of the disk walked the disk, one to the folder
// above went round until the paths grew too long, one to a folder inside
// listed that folder again. The links are listed; a folder given as a link
// is searched where it leads.
TEST_F (FileSystemObject, FindFilesWalksEachFolderOnceAndEntersNoLink)
{
    const auto root = folder.getFile();
    ASSERT_TRUE (root.getChildFile ("a/b").createDirectory());
    root.getChildFile ("a/b/c.wav").replaceWithText ("x");
    root.getChildFile ("a/d.wav").replaceWithText ("x");

    const auto makeLink = [] (const char* target, const juce::File& at)
    {
        return ::symlink (target, at.getFullPathName().toRawUTF8()) == 0;
    };

    ASSERT_TRUE (makeLink ("/", root.getChildFile ("slash")));
    ASSERT_TRUE (makeLink ("..", root.getChildFile ("up")));
    ASSERT_TRUE (makeLink ("..", root.getChildFile ("a/loop")));
    ASSERT_TRUE (makeLink ("b", root.getChildFile ("a/alsoB")));

    const auto viaLink = root.getSiblingFile (root.getFileName() + "_link");
    ASSERT_TRUE (makeLink (root.getFullPathName().toRawUTF8(), viaLink));

    for (const auto& searched : { root, viaLink })
    {
        const auto found = call (*fs, "findFiles", { file (searched), "*", true });
        ASSERT_TRUE (found.isArray());
        juce::StringArray names;

        for (const auto& v : *found.getArray())
            names.add (fileOf (v).getRelativePathFrom (searched));

        names.sort (false);
        EXPECT_EQ (names.joinIntoString (","), "a,a/alsoB,a/b,a/b/c.wav,a/d.wav,a/loop,slash,up") << searched.getFullPathName();
    }

    EXPECT_EQ (call (*fs, "findFiles", { file (root), "*.wav", true }).size(), 2);
    viaLink.deleteFile();
    root.deleteRecursively();
}

// Files copied from an older system may carry Latin-1 names: a search lists
// each, in a folder of such a name too, as a file the script reads. JUCE's
// listing wrote past the text of each such name.
TEST_F (FileSystemObject, FindFilesListsFilesWhoseNamesAreNoUtf8)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto root = folder.getFile();
    ASSERT_TRUE (root.createDirectory());
    const auto sub = makeFolderNamed (root, "Caf\xe9");
    ASSERT_NE (sub, juce::File());

    for (const auto& name : namesThatAreNoUtf8 (".wav"))
        ASSERT_TRUE (writeFileNamed (root, name, name) && writeFileNamed (sub, name, name));

    EXPECT_EXIT (
        {
            juce::Array<juce::File> top;
            juce::Array<juce::File> inSub;
            bool ok = true;
            const auto found = call (*fs, "findFiles", { file (root), "*.wav", true });

            for (const auto& v : *found.getArray())
            {
                const auto f = fileOf (v);
                (f.getParentDirectory() == sub ? inSub : top).add (f);
                ok = ok && bytesOf (f).substr (bytesOf (f.getParentDirectory()).size() + 1).size() == (size_t) f.getSize();
            }

            ok = ok && areTheFilesNamed (top, root, namesThatAreNoUtf8 (".wav")) && areTheFilesNamed (inSub, sub, namesThatAreNoUtf8 (".wav"));
            std::_Exit (ok ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");

    root.deleteRecursively();
}

TEST (FileSystemRsa, TextsRoundTripWithAKeyPair)
{
    using FS = ScriptingApi::FileSystem;

    juce::RSAKey publicKey, privateKey;
    juce::RSAKey::createKeyPair (publicKey, privateKey, 256, nullptr, 0);

    for (auto text : { juce::String ("a"), juce::String ("hello world"), juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f" "e") })
    {
        const auto encrypted = FS::encryptWithRSA (text, privateKey.toString());
        EXPECT_NE (encrypted, text);
        EXPECT_EQ (FS::decryptWithRSA (encrypted, publicKey.toString()), text) << text;
    }

    EXPECT_EQ (FS::encryptWithRSA ("", privateKey.toString()), "0");
    EXPECT_EQ (FS::encryptWithRSA ("", "nonsense"), "0");

    // A zero key or one that does not parse leaves the number as it is.
    EXPECT_EQ (FS::encryptWithRSA ("A", "0,0"), "41");
    EXPECT_EQ (FS::encryptWithRSA ("A", "no key"), "41");
    EXPECT_EQ (FS::decryptWithRSA ("41", "0,0"), "");
    EXPECT_EQ (FS::encryptWithRSA ("A", "5,0"), "41");

    // A modulus of 1 is no key (JUCE would divide by it for ever).
    EXPECT_EQ (FS::encryptWithRSA ("A", "b1,1"), "41");
    EXPECT_EQ (FS::decryptWithRSA ("6f61", "0B1,\n01"), "");

    // Bytes that are not UTF-8 give nothing: JUCE's own check takes an
    // overlong form ("A" C0 80) and a surrogate ("A" ED A0 80).
    EXPECT_EQ (FS::decryptWithRSA ("ff", "1,100"), "");
    EXPECT_EQ (FS::decryptWithRSA ("80c041", "1,10000000000"), "");
    EXPECT_EQ (FS::decryptWithRSA ("80a0ed41", "1,10000000000"), "");
    EXPECT_EQ (FS::decryptWithRSA ("a9c341", "1,10000000000"), juce::String (juce::CharPointer_UTF8 ("A\xc3\xa9")));

    // Zero is a text of no bytes: nothing, without a look into a block there
    // is none of (strnlen was handed a null pointer).
    for (auto* zero : { "0", "00", "" })
        EXPECT_EQ (FS::decryptWithRSA (zero, "a,3"), "") << zero;
}

TEST (FileSystemRsa, TextsAndKeysTooLongToApplyInBoundedTimeGiveNothing)
{
    using FS = ScriptingApi::FileSystem;

    juce::RSAKey publicKey, privateKey;
    juce::RSAKey::createKeyPair (publicKey, privateKey, 128, nullptr, 0);
    const auto million = juce::String::repeatedString ("a", 1000000);

    // Each would divide a number of millions of bits once per key-sized chunk.
    EXPECT_EQ (FS::encryptWithRSA (million, privateKey.toString()), "");
    EXPECT_EQ (FS::encryptWithRSA (million, "no key"), "");
    EXPECT_EQ (FS::decryptWithRSA (million.replaceCharacter ('a', 'f'), publicKey.toString()), "");
    EXPECT_EQ (FS::encryptWithRSA ("a", "3," + million), "");
    EXPECT_EQ (FS::decryptWithRSA ("41", "3," + million), "");

    // A tiny key cuts a text of the longest length into too many chunks.
    const auto longest = juce::String::repeatedString ("a", 1024);
    EXPECT_EQ (FS::encryptWithRSA (longest, "3,5"), "");
    EXPECT_EQ (FS::encryptWithRSA (longest + "a", privateKey.toString()), "");

    // JUCE never reduces by a negative modulus: its numbers grow with each of
    // the exponent's bits. Such a key is no key.
    EXPECT_EQ (FS::encryptWithRSA ("A", "ffffffffff,-100000001"), "41");
    EXPECT_EQ (FS::decryptWithRSA ("41", "ffffffffff,-100000001"), "");
    EXPECT_EQ (FS::encryptWithRSA ("A", "-ffffffffff,100000001"), "41");
    EXPECT_EQ (FS::decryptWithRSA ("4119bbaf2a119bba5cff9a3040", "1aaf0a535b0a24b,-5c0b0cf401a5c0b0cfac6b17f417ac6b17f41"), "");

    // A modulus of 129 bits cuts the longest hexadecimal text into 254
    // chunks, each divided out of the rest of a number of 32768 bits.
    const auto key129 = "1" + juce::String::repeatedString ("0", 31) + "1";
    EXPECT_EQ (FS::decryptWithRSA (juce::String::repeatedString ("7", 8192), key129 + "," + key129), "");

    // Within the bounds texts still round-trip.
    const auto text = juce::String::repeatedString ("key ", 64);
    EXPECT_EQ (FS::decryptWithRSA (FS::encryptWithRSA (text, privateKey.toString()), publicKey.toString()), text);
}

TEST_F (FileSystemObject, ChoosersAskTheDialogServiceAndCallOnlyWhenConfirmed)
{
    auto answers = ScriptedDialogAnswerer::install (mc.getDialogService());
    const auto chosen = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("chosen.wav");
    answers->answers.push_back (ScriptedDialogAnswerer::ok ({}, chosen));
    answers->answers.push_back (ScriptedDialogAnswerer::cancel());
    answers->answers.push_back (ScriptedDialogAnswerer::ok ({}, chosen.getParentDirectory()));

    runInit ("Globals.calls = [];\n"
             "FileSystem.browse(FileSystem.Temp, true, \"*.wav\", function(f) { Globals.calls.push(f.toString(0)); });\n"
             "FileSystem.browse(FileSystem.Temp, false, \"*.wav\", function(f) { Globals.calls.push(\"cancelled\"); });\n"
             "FileSystem.browseForDirectory(FileSystem.Temp, function(f) { Globals.calls.push(f.toString(0)); });\n");
    pumpMessages();

    ASSERT_EQ (answers->asked.size(), 3u);
    EXPECT_EQ (answers->asked[0].title, "Save file");
    EXPECT_EQ (answers->asked[0].wildcard, "*.wav");
    EXPECT_EQ (answers->asked[0].initialLocation, juce::File::getSpecialLocation (juce::File::tempDirectory));
    EXPECT_EQ (answers->asked[1].title, "Open file");
    EXPECT_EQ (answers->asked[2].title, "Browse for directory");

    EXPECT_EQ (globalJson ("calls"), juce::JSON::toString (juce::Array<juce::var> { chosen.getFullPathName(), chosen.getParentDirectory().getFullPathName() }, true));
}

} // namespace
} // namespace taiv::test
