// A document, a folder or an address goes to the system's opener as one
// argument of its exact bytes, and a program gets the words of its
// parameters: JUCE's opener pasted them into a command for /bin/sh, which ran
// a command a name holds and changed the rest. Every road that opens
// something ends there (JUCE's Process::openDocument): a folder shown, a file
// shown in its folder, a document or a program launched, an address opened.
#include "core/platform/DocumentOpener.h"
#include "core/platform/Platform.h"
#include "tests/support/FakeOpener.h"
#include "tests/support/ForeignNames.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using taiv::test::FakeOpener;

namespace
{
using Call = std::vector<std::string>;

std::string printable (const Call& call)
{
    std::string s;

    for (const auto& word : call)
        s += "[" + word + "]";

    return s;
}
} // namespace

TEST (DocumentOpener, EveryRoadHandsTheOpenerTheNameAsItsExactBytesAndRunsNothing)
{
    FakeOpener opener;

    struct Road
    {
        const char* what;
        // Opens something of that name in the folder; the argument the opener gets.
        std::function<std::string (const juce::File& folder, const std::string& name)> open;
    };

    const Road roads[] = {
        { "a folder started as a process (JUCE's own road)",
          [] (const juce::File& folder, const std::string& name)
          {
              const auto f = taiv::test::makeFolderNamed (folder, name);
              EXPECT_TRUE (f.startAsProcess());
              return taiv::test::bytesOf (f);
          } },
        { "a folder shown in the file browser",
          [] (const juce::File& folder, const std::string& name)
          {
              const auto f = taiv::test::makeFolderNamed (folder, name);
              taiv::platform::revealInFileBrowser (f);
              return taiv::test::bytesOf (f);
          } },
        { "a file shown in its folder",
          [] (const juce::File& folder, const std::string& name)
          {
              const auto f = taiv::test::makeFolderNamed (folder, name);
              EXPECT_TRUE (f.getChildFile ("Kick.wav").create().wasOk());
              taiv::platform::revealInFileBrowser (f.getChildFile ("Kick.wav"));
              return taiv::test::bytesOf (f);
          } },
        { "a document launched",
          [] (const juce::File& folder, const std::string& name)
          {
              EXPECT_TRUE (taiv::test::writeFileNamed (folder, name + ".pdf", "%PDF"));
              const auto f = folder.getChildFile (taiv::platform::textOfSystemName ((name + ".pdf").c_str()));
              EXPECT_TRUE (taiv::platform::launchFile (f, "-x"));
              return taiv::test::bytesOf (f);
          } },
        { "an address opened in the browser",
          [] (const juce::File&, const std::string& name)
          {
              const juce::URL url ("https://example.org/" + taiv::platform::textOfSystemName (name.c_str()));
              EXPECT_TRUE (url.launchInDefaultBrowser());
              // An address goes without the blanks around it, as JUCE's.
              return std::string (taiv::platform::SystemName (url.toString (true).trim()).get());
          } },
    };

    for (const auto& road : roads)
    {
        for (const auto& name : FakeOpener::names())
        {
            SCOPED_TRACE (std::string (road.what) + ": " + name);
            const auto folder = opener.getFolder().getChildFile ("in");
            ASSERT_TRUE (folder.createDirectory().wasOk());

            const auto argument = road.open (folder, name);
            const auto call = opener.waitForCall();
            EXPECT_EQ (call, Call ({ "xdg-open", argument })) << printable (call);
            EXPECT_FALSE (opener.aCommandRan());

            ASSERT_TRUE (folder.deleteRecursively());
        }
    }
}

// A program of any name runs with the words of its parameters, quotes kept
// together and dropped, nothing in them expanded or run.
TEST (DocumentOpener, AProgramRunsWithTheWordsOfItsParameters)
{
    FakeOpener opener;

    struct Case
    {
        juce::String parameters;
        Call words;
    };

    const Case cases[] = {
        { "", {} },
        { "-a   -b\t-c", { "-a", "-b", "-c" } },
        { "--name \"two words\" 'single quoted'", { "--name", "two words", "single quoted" } },
        { "$HOME $5 $(echo ran >ran-by-the-name) `echo ran >ran-by-the-name`",
          { "$HOME", "$5", "$(echo", "ran", ">ran-by-the-name)", "`echo", "ran", ">ran-by-the-name`" } },
        { "a\\ b \"say \\\"hi\\\"\" 'it\\'", { "a b", "say \"hi\"", "it\\" } },
        { "; echo ran >ran-by-the-name | cat && false", { ";", "echo", "ran", ">ran-by-the-name", "|", "cat", "&&", "false" } },
        { "joined\"quoted part\"'and more'", { "joinedquoted partand more" } },
        { "''", { "" } },
    };

    for (const auto& name : FakeOpener::names())
    {
        const auto program = opener.makeProgram (name);
        ASSERT_TRUE (program.existsAsFile()) << name;
        const auto called = program.getFileName().toStdString();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (name + " " + c.parameters.toStdString());
            EXPECT_TRUE (taiv::platform::launchFile (program, c.parameters));

            auto expected = c.words;
            expected.insert (expected.begin(), taiv::platform::SystemName (program.getFileName()).get());
            const auto call = opener.waitForCall();
            EXPECT_EQ (call, expected) << printable (call);
            EXPECT_FALSE (opener.aCommandRan());
        }

        ASSERT_TRUE (program.deleteFile());
    }
}

// Where an opener cannot open what it is given, the next of the list is
// tried, as the shell's "||" tried them.
TEST (DocumentOpener, WhereTheFirstOpenerFailsTheNextIsTried)
{
    for (const auto& opener : taiv::platform::opener::openers())
        if (opener.front() == '/' && juce::File (opener).exists())
            GTEST_SKIP() << opener << " is a real browser on this machine, tried before the fake opener";

    FakeOpener opener;
    opener.setFailing ("xdg-open");
    const auto folder = taiv::test::makeFolderNamed (opener.getFolder(), "Kit$(echo ran >ran-by-the-name)");
    ASSERT_TRUE (folder.startAsProcess());

    const auto call = opener.waitForCall();
    EXPECT_EQ (call, Call ({ "firefox", taiv::test::bytesOf (folder) })) << printable (call);
    EXPECT_FALSE (opener.aCommandRan());
}
