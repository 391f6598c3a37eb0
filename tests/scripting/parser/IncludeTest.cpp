/*
 * Checks how include statements bring script text into a compile, from named scripts held in
 * memory and from files on disk. A test first fills `h.owner.scripts` or writes a real file,
 * because `h.run` resolves the includes as it works. It then compares the value returned by the
 * script's `test` function and the records in `h.data().includedFiles`. A name that finds nothing
 * is passed over without an error, so the record count has to be checked as well.
 */
#include "tests/scripting/ScriptHarness.h"
#include "scripting/engine/Parser.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/PrivateTempFolder.h"

namespace taiv::test
{

TEST (Includes, EmbeddedScriptsAreIncludedOnce)
{
    ParserHarness h;
    h.owner.scripts["lib.js"] = "const var LIB = 3;\ninline function twice(x) { return x * 2; }\nvar counter = 0;\ncounter += 1;";

    // twice(LIB) is 6, so the value is 6 * 10 + 1 = 61. The single record below is what shows that
    // the second include did nothing: running the text again would still leave counter at 1.
    auto r = h.run ("include(\"lib.js\");\ninclude(\"lib.js\");\nfunction test() { return twice(LIB) * 10 + counter; }");
    ASSERT_FALSE (r.failed) << r.error;
    EXPECT_TRUE (sameScriptValue (r.value, 61));

    ASSERT_EQ (h.data().includedFiles.size(), 1);
    EXPECT_EQ (h.data().includedFiles[0]->name, "lib.js");
    EXPECT_TRUE (h.data().includedFiles[0]->result.wasOk());
}

TEST (Includes, DeviceNameAndMissingScripts)
{
    ParserHarness h;
    h.owner.scripts["DesktopKeys.js"] = "var keys = 5;";

    // {DEVICE} is replaced before the name is looked up, here by Desktop, and the record keeps the
    // replaced name. nothing.js matches no script and yields neither an error nor a record.
    auto r = h.run ("include(\"{DEVICE}Keys.js\");\ninclude(\"nothing.js\");\nfunction test() { return keys; }");
    ASSERT_FALSE (r.failed) << r.error;
    EXPECT_TRUE (sameScriptValue (r.value, 5));
    ASSERT_EQ (h.data().includedFiles.size(), 1);
    EXPECT_EQ (h.data().includedFiles[0]->name, "DesktopKeys.js");
}

TEST (Includes, IncludeCyclesEndAndEachFileDeclaresOnce)
{
    ParserHarness h;
    h.owner.scripts["a.js"] = "include(\"b.js\");\nconst var A = 1;\nreg ra = 1;\ninline function fa() { return A; }";
    h.owner.scripts["b.js"] = "include(\"a.js\");\nconst var B = 2;\nnamespace NB { const var c = 3; }";

    // a.js and b.js include each other, yet each declares its names once: 1 + 2 + 3 + 1 = 7. A
    // second pass over a.js would show in the register and inline function counts below.
    auto r = h.run ("include(\"a.js\");\ninclude(\"b.js\");\ninclude(\"a.js\");\nfunction test() { return fa() + B + NB.c + ra; }");
    ASSERT_FALSE (r.failed) << r.error;
    EXPECT_TRUE (sameScriptValue (r.value, 7));
    EXPECT_EQ (h.data().includedFiles.size(), 2);
    EXPECT_EQ (h.data().registerLocations.size(), 1);
    EXPECT_EQ (h.data().inlineFunctions.size(), 1);
}

TEST (Includes, ErrorsNameTheIncludedFileAndAreKeptInItsRecord)
{
    ParserHarness h;
    h.owner.scripts["bad.js"] = "var ok = 1;\nvar = 2;";

    auto r = h.run ("include(\"bad.js\");");
    ASSERT_TRUE (r.failed);
    EXPECT_EQ (r.error, "Found '=' when expecting identifier");
    EXPECT_EQ (r.file, "bad.js");
    EXPECT_EQ (r.line, 2);
    ASSERT_EQ (h.data().includedFiles.size(), 1);
    EXPECT_EQ (h.data().includedFiles[0]->result.getErrorMessage(), r.error);
}

TEST (Includes, UnbalancedBraceEndsTheIncludedText)
{
    ParserHarness h;
    h.owner.scripts["half.js"] = "var before = 1;\n}\nvar after = 2;";

    // The stray brace ends the included text early without failing the outer script: before is
    // defined and after is not, so 1 * 10 + 0 = 10.
    auto r = h.run ("include(\"half.js\");\nfunction test() { return isDefined(before) * 10 + isDefined(after); }");
    ASSERT_FALSE (r.failed) << r.error;
    EXPECT_TRUE (sameScriptValue (r.value, 10));
}

TEST (Includes, FilesOnDiskByAbsolutePath)
{
    juce::TemporaryFile temp (".js");
    const auto file = temp.getFile();
    // loads counts how often this text ran: 1 when it was undefined, one more on each further run.
    // With DISK at 11, a single run gives 11 * 10 + 1 = 111.
    ASSERT_TRUE (file.replaceWithText ("const var DISK = 11;\nvar loads = isDefined(loads) ? loads + 1 : 1;"));

    const auto path = file.getFullPathName();
    ParserHarness h;

    auto r = h.run ("include(\"" + path + "\");\ninclude(\"" + path.toUpperCase() + "\");\n"
                    "include(\"'" + path + "'\");\nfunction test() { return DISK * 10 + loads; }");
    ASSERT_FALSE (r.failed) << r.error;
    EXPECT_TRUE (sameScriptValue (r.value, 111));
    ASSERT_EQ (h.data().includedFiles.size(), 1);
    EXPECT_EQ (h.data().includedFiles[0]->file, file);
    EXPECT_EQ (h.data().includedFiles[0]->name, path);

    auto missing = h.run ("include(\"" + path + ".missing\");\nfunction test() { return 1; }");
    ASSERT_FALSE (missing.failed) << missing.error;
    EXPECT_EQ (h.data().includedFiles.size(), 0);
}

// An absolute path whose ".." steps climb above the root names no file:
// JUCE took "/../name" as the working folder's "name", and included it.
TEST (Includes, APathThatClimbsAboveTheRootIncludesNothing)
{
    // The file has to exist in the working folder: without it, a path wrongly resolved there would
    // find nothing and the test would pass for the wrong reason.
    const auto beside = juce::File::getCurrentWorkingDirectory().getChildFile ("taiv_include_above_the_root.js");
    ASSERT_TRUE (beside.replaceWithText ("const var ABOVE = 5;"));
    ParserHarness h;
    JuceAssertionTrap assertions;

    auto r = h.run ("include(\"/../" + beside.getFileName() + "\");\nfunction test() { return isDefined(ABOVE) ? 1 : 0; }");
    // Deleted before the assertions, because a failing ASSERT_FALSE returns from the test and
    // would leave the file behind.
    beside.deleteFile();

    ASSERT_FALSE (r.failed) << r.error;
    EXPECT_TRUE (sameScriptValue (r.value, 0)) << "the working folder's file was included";
    EXPECT_EQ (h.data().includedFiles.size(), 0);

    const auto fired = assertions.takeFired();
    EXPECT_TRUE (fired.isEmpty()) << "JUCE's checks fired: " << fired.joinIntoString (", ");
}

TEST (Includes, OnlyRegularTextFilesOfALimitedSizeAreRead)
{
    PrivateTempFolder folder ("include");
    const auto binary = folder.getChildFile ("binary.js");
    // 0xc3 opens a two-byte UTF-8 sequence, but the newline after it is not a continuation byte,
    // so the text is invalid.
    const char bytes[] = { 'v', 'a', 'r', ' ', (char) 0xc3, '\n' };
    ASSERT_TRUE (binary.replaceWithData (bytes, sizeof (bytes)));

    // A sparse file: larger than the limit without writing megabytes.
    const auto huge = folder.getChildFile ("huge.js");
    {
        // The inner block closes the stream before the parser opens the file. Seeking to the limit
        // and writing one byte gives limit + 1 bytes, the smallest size above it.
        juce::FileOutputStream out (huge);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.setPosition (RO::Parser::maxIncludeBytes));
        out.writeByte (' ');
    }

    struct Case { juce::String path; const char* message; };
    const Case cases[] = { { "/dev/zero", "\"/dev/zero\" is not a regular file" },
                           { folder.get().getFullPathName(), "is not a regular file" },
                           { binary.getFullPathName(), "is not UTF-8 text" },
                           { huge.getFullPathName(), "is larger than" } };

    for (auto& c : cases)
    {
        ParserHarness h;
        auto r = h.run ("var a = 1;\ninclude(\"" + c.path + "\");\nfunction test() { return 1; }");
        ASSERT_TRUE (r.failed) << c.path;
        EXPECT_TRUE (r.error.contains (c.message)) << r.error;
        EXPECT_EQ (r.line, 2) << c.path;
    }
}

} // namespace taiv::test

namespace taiv::test
{

TEST (Includes, LongIncludeChainsEndWithAnError)
{
    ParserHarness h;

    for (int i = 0; i < 100; ++i)
        h.owner.scripts["chain" + juce::String (i) + ".js"] = "include(\"chain" + juce::String (i + 1) + ".js\");";

    h.owner.scripts["chain100.js"] = "var end = 1;";

    // The outer script brings in chain0.js as level 1, so chain63.js is level 64 and its own
    // include would be level 65. The error is therefore reported in chain63.js.
    auto r = h.run ("include(\"chain0.js\");");
    ASSERT_TRUE (r.failed);
    EXPECT_EQ (r.error, "Includes nested too deeply: more than 64 levels");
    EXPECT_EQ (r.file, "chain63.js");
}

} // namespace taiv::test
