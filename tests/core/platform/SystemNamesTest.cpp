// Names from the system are bytes; each becomes a well-formed text that JUCE
// copies safely, and the text goes back to the system as those bytes, so a
// file whose name is no UTF-8 is listed, opened, renamed and deleted.
#include "core/platform/SystemNames.h"
#include "core/util/Utf8.h"
#include "tests/support/ForeignNames.h"
#include "tests/support/PrivateTempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace taiv::platform;

namespace
{
/** The text of the characters, as UTF-32. */
juce::String textOf (const std::u32string& characters)
{
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (characters.c_str())));
}

bool isWellFormed (const juce::String& text)
{
    return taiv::utf8::isValid (text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace

TEST (SystemNames, EveryNameReadsAsAWellFormedTextAndGoesBackAsItsBytes)
{
    const struct
    {
        const char* what;
        std::string bytes;
        std::u32string text;
    } cases[] = {
        { "ASCII", "Warm Pad.preset", U"Warm Pad.preset" },
        { "UTF-8", "Voil\xc3\xa0 \xe6\x97\xa5\xf0\x9f\x98\x80", U"Voil\u00e0 \u65e5\U0001f600" },
        { "a Latin-1 \"à\" (E0) before ASCII", "Voil\xe0 - Warm Pad.preset", U"Voil\U0010ffe0 - Warm Pad.preset" },
        { "C0 before ASCII", "\xc0" "bc", U"\U0010ffc0bc" },
        { "F0 before ASCII", "\xf0" "bc", U"\U0010fff0bc" },
        { "E0 at the end", "a\xe0", U"a\U0010ffe0" },
        { "a lone continuation", "a\x80z", U"a\U0010ff80z" },
        { "an overlong form of \"/\"", "\xc0\xaf", U"\U0010ffc0\U0010ffaf" },
        { "a surrogate", "\xed\xa0\x80", U"\U0010ffed\U0010ffa0\U0010ff80" },
        { "a sequence cut short", "\xf0\x9f\x98", U"\U0010fff0\U0010ff9f\U0010ff98" },
        { "above U+10FFFF", "\xf4\x90\x80\x80", U"\U0010fff4\U0010ff90\U0010ff80\U0010ff80" },
        { "bytes that begin nothing", "\xf8\xfe\xff", U"\U0010fff8\U0010fffe\U0010ffff" },
        { "a character that stands for a byte, itself", "\xf4\x8f\xbf\xa0", U"\U0010fff4\U0010ff8f\U0010ffbf\U0010ffa0" },
        { "the next character, U+10FF7F", "\xf4\x8f\xbd\xbf", U"\U0010ff7f" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto text = textOfSystemName (c.bytes.c_str());
        EXPECT_EQ (text, textOf (c.text));
        EXPECT_TRUE (isWellFormed (text));
        EXPECT_EQ (std::string (SystemName (text).get()), c.bytes);
        EXPECT_EQ (SystemName (text).size(), c.bytes.size());

        // JUCE's copy of a bare pointer to it is the text.
        EXPECT_EQ (juce::String (juce::CharPointer_UTF8 (text.toRawUTF8())), text);
    }

    EXPECT_EQ (textOfSystemName (nullptr), juce::String());
    EXPECT_EQ (textOfSystemName ("ab\0cd", 5), "ab") << "a name ends at a zero byte";
    EXPECT_EQ (textOfSystemName ("a\xe0" "bcd", 2), textOf (U"a\U0010ffe0")) << "and at its length";
}

// Each name is one file and each file one name: a text whose characters that
// stand for bytes make, with the rest, bytes that read as another text is the
// text of no name. Its bytes were "Café.preset", so a file written by it was
// listed as "Café.preset", and the user's own "Café.preset" answered to it.
TEST (SystemNames, ATextThatReadsAsAnotherNamesNoFile)
{
    const taiv::test::PrivateTempFolder temp;
    const auto own = temp.get().getChildFile (juce::CharPointer_UTF8 ("Caf\xc3\xa9.preset"));
    ASSERT_TRUE (own.replaceWithText ("the user's"));

    const struct
    {
        const char* what;
        std::u32string text;
    } others[] = {
        { "the two bytes of \"é\"", U"Caf\U0010ffc3\U0010ffa9.preset" },
        { "\"é\" after a byte that begins nothing", U"Caf\U0010ffff\U0010ffc3\U0010ffa9.preset" },
        { "the four bytes of a character that stands for a byte, beside \"é\"",
          U"\U0010fff4\U0010ff8f\U0010ffbf\U0010ffa0\U0010ffc3\U0010ffa9" },
    };

    for (const auto& c : others)
    {
        SCOPED_TRACE (c.what);
        const auto other = temp.get().getChildFile (textOf (c.text));
        EXPECT_FALSE (SystemName (other.getFullPathName()).namesAFile());
        EXPECT_FALSE (other.exists());
        EXPECT_FALSE (other.replaceWithText ("written by the other text"));
        other.deleteFile();
        EXPECT_TRUE (own.existsAsFile());
    }

    EXPECT_EQ (own.loadFileAsString(), "the user's");
    const auto listed = temp.get().findChildFiles (juce::File::findFiles, false, "*");
    ASSERT_EQ (listed.size(), 1);
    EXPECT_EQ (listed.getFirst(), own);

    // Texts that are names: each writes the file it is listed as.
    for (const auto& text : { std::u32string (U"Caf\U0010ffe9.preset"), std::u32string (U"\U0010ffc3 \U0010ffa9.preset"),
                              std::u32string (U"\U0010ff41\U0010ff7f.preset"), std::u32string (U"\U0010ffc3\U0010ff7f.preset") })
    {
        const auto file = temp.get().getChildFile (textOf (text));
        EXPECT_TRUE (SystemName (file.getFullPathName()).namesAFile());
        ASSERT_TRUE (file.replaceWithText ("x"));
        EXPECT_TRUE (temp.get().findChildFiles (juce::File::findFiles, false, "*").contains (file));
    }
}

// Names of every kind from the folders this system names (the names of the
// tests' files, fonts, folders) read as JUCE read them before.
TEST (SystemNames, AWellFormedNameIsHandedToTheSystemAsItIs)
{
    for (const auto& text : { juce::String ("/tmp/a b/c.wav"), juce::String (juce::CharPointer_UTF8 ("/home/Jos\xc3\xa9/\xe6\x97\xa5.preset")) })
    {
        EXPECT_EQ (textOfSystemName (text.toRawUTF8()), text);
        const SystemName name (text);
        EXPECT_EQ (name.get(), text.toRawUTF8()) << "no copy";
    }
}

// A folder of Latin-1 names, listed as JUCE lists it: every name, each once,
// and each file opens, reads, is renamed and deleted by the text it was
// listed as. JUCE's listing wrote past the text of each such name.
TEST (SystemNames, AFolderOfNamesThatAreNoUtf8IsListedAndEachOfItsFilesOpens)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const taiv::test::PrivateTempFolder temp;
    const auto names = taiv::test::namesThatAreNoUtf8 (".preset");

    EXPECT_EXIT (
        {
            bool ok = true;
            std::vector<std::string> all;

            for (const auto& name : names)
                ok = ok && taiv::test::writeFileNamed (temp.get(), name, name);

            const auto inner = taiv::test::makeFolderNamed (temp.get(), "Caf\xe9");
            ok = ok && inner.isDirectory() && taiv::test::writeFileNamed (inner, "N\xfc" "ance.preset", "inner");

            const auto listed = temp.get().findChildFiles (juce::File::findFiles, false, "*.preset");
            ok = ok && taiv::test::areTheFilesNamed (listed, temp.get(), names);

            // Each holds its own name's bytes.
            for (const auto& f : listed)
            {
                juce::MemoryBlock content;
                ok = ok && isWellFormed (f.getFullPathName()) && f.existsAsFile() && f.loadFileAsData (content)
                     && taiv::test::bytesOf (f).substr (taiv::test::bytesOf (temp.get()).size() + 1) == std::string (static_cast<const char*> (content.getData()), content.getSize())
                     && f.getSize() == (juce::int64) content.getSize();
            }

            // Recursively, into a folder whose name is none either, by every road JUCE lists.
            int numFound = 0;

            for (const auto& entry : juce::RangedDirectoryIterator (temp.get(), true, "*", juce::File::findFilesAndDirectories))
            {
                ++numFound;
                ok = ok && entry.getFile().exists() && entry.isDirectory() == (entry.getFile() == inner);
            }

            ok = ok && numFound == (int) names.size() + 2 && temp.get().getNumberOfChildFiles (juce::File::findDirectories) == 1;

            const auto innerFile = inner.getChildFile (textOfSystemName ("N\xfc" "ance.preset"));
            ok = ok && innerFile.loadFileAsString() == "inner";

            // Renamed, it keeps the bytes of its new name; deleted, it is gone.
            const auto renamed = inner.getChildFile (textOfSystemName ("Gr\xfc" "n.preset"));
            ok = ok && innerFile.moveFileTo (renamed) && taiv::test::bytesOf (renamed) == taiv::test::bytesOf (inner) + "/Gr\xfc" "n.preset"
                 && ::access ((taiv::test::bytesOf (inner) + "/Gr\xfc" "n.preset").c_str(), F_OK) == 0;
            ok = ok && renamed.deleteFile() && inner.deleteRecursively() && ! inner.exists();

            std::_Exit (ok ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

// The folders JUCE makes of the environment and the system (the home and
// temporary folders, the working folder, the program's file) keep their
// bytes, whatever they hold: a home folder whose path holds E0 and 60 more
// characters broke the heap as the plug-in was made.
TEST (SystemNames, TheFoldersOfTheEnvironmentAndTheSystemAreTheirBytes)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const taiv::test::PrivateTempFolder temp;

    EXPECT_EXIT (
        {
            const auto home = taiv::test::makeFolderNamed (temp.get(), "Jos\xe0" + std::string (60, 'x'));
            const auto homeBytes = taiv::test::bytesOf (temp.get()) + "/Jos\xe0" + std::string (60, 'x');
            ::setenv ("HOME", homeBytes.c_str(), 1);
            ::setenv ("TMPDIR", homeBytes.c_str(), 1);
            ::setenv ("TAIV_A_VALUE", "\xe0" "bc", 1);

            const auto special = [] (juce::File::SpecialLocationType type) { return juce::File::getSpecialLocation (type); };

            // Found from the working folder when the program was started by a relative path.
            const auto program = special (juce::File::currentExecutableFile);
            bool ok = isWellFormed (program.getFullPathName()) && program.existsAsFile();

            ok = ok && home.isDirectory() && ::chdir (homeBytes.c_str()) == 0;

            for (const auto& f : { special (juce::File::userHomeDirectory), special (juce::File::tempDirectory),
                                   juce::File::getCurrentWorkingDirectory(), juce::File ("~") })
                ok = ok && isWellFormed (f.getFullPathName()) && taiv::test::bytesOf (f) == homeBytes && f.isDirectory();

            ok = ok && juce::File ("~/a.preset").getParentDirectory() == home;
            ok = ok && juce::SystemStats::getEnvironmentVariable ("TAIV_A_VALUE", {}) == textOfSystemName ("\xe0" "bc");

            std::_Exit (ok ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}
