#include "core/platform/OpenFolder.h"

#include "tests/support/ForeignNames.h"
#include "tests/support/PrivateTempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using taiv::platform::OpenFolder;

struct OpenFolderTest : public ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (target.createDirectory());
        ASSERT_TRUE (outside.createDirectory());
        ASSERT_TRUE (OpenFolder::open (target, folder).wasOk());

        if (const auto parent = taiv::test::otherFileSystemFolder(); parent != juce::File())
            otherFileSystem = std::make_unique<taiv::test::PrivateTempFolder> ("taiv_open_folder", parent);
    }

    /** Folders a file of the target moves into: the target's own, one beside it
        and, where the machine has one, one on another file system. */
    juce::Array<juce::File> moveDestinations() const
    {
        juce::Array<juce::File> folders { target, temp.getChildFile ("beside") };

        if (otherFileSystem != nullptr)
            folders.add (otherFileSystem->get());

        for (const auto& f : folders)
            f.createDirectory();

        return folders;
    }

    juce::String contentOf (const juce::File& f) const { return f.existsAsFile() ? f.loadFileAsString() : juce::String ("(none)"); }

    juce::Result write (const OpenFolder& into, const juce::String& name, const juce::String& text, bool& fileFailed)
    {
        return into.writeFile (name, [text] (juce::OutputStream& out)
        {
            return out.writeText (text, false, false, nullptr) ? juce::Result::ok() : juce::Result::fail ("refused");
        }, {}, fileFailed);
    }

    /** The names in a folder, hidden ones too. */
    static juce::StringArray namesIn (const juce::File& f)
    {
        juce::StringArray names;

        for (const auto& child : f.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (child.getFileName());

        names.sort (false);
        return names;
    }

    taiv::test::PrivateTempFolder temp { "taiv_open_folder" };
    const juce::File target = temp.getChildFile ("target"), outside = temp.getChildFile ("outside");
    OpenFolder folder;
    std::unique_ptr<taiv::test::PrivateTempFolder> otherFileSystem;
};
} // namespace

// A link on the way is never opened, wherever it leads, and nothing is made
// below it; a folder that exists already is as good as one made.
TEST_F (OpenFolderTest, FoldersOpenDownwardsWithoutFollowingALink)
{
    ASSERT_TRUE (outside.createSymbolicLink (target.getChildFile ("linked"), true));
    ASSERT_TRUE (target.getChildFile ("sub").createSymbolicLink (target.getChildFile ("inner"), true));
    ASSERT_TRUE (target.getChildFile ("file").replaceWithText ("x"));

    struct Case { juce::StringArray names; bool make; OpenFolder::Level level; juce::String reached; };
    const Case cases[] = {
        { { "linked" }, true, OpenFolder::Level::link, "linked" },
        { { "linked", "deeper" }, true, OpenFolder::Level::link, "linked" },
        { { "inner" }, true, OpenFolder::Level::link, "inner" },
        { { "file", "x" }, true, OpenFolder::Level::failed, "file" },
        { { "sub", "missing" }, false, OpenFolder::Level::missing, "sub" },
        { { "sub", "made", "deeper" }, true, OpenFolder::Level::opened, "sub/made/deeper" },
        { { "sub", "made" }, true, OpenFolder::Level::opened, "sub/made" },
        { {}, false, OpenFolder::Level::opened, "" },
    };

    for (const auto& c : cases)
    {
        OpenFolder opened;
        juce::String reached;
        const auto what = c.names.joinIntoString ("/");
        EXPECT_EQ (folder.openFolders (c.names, c.make, opened, reached), c.level) << what;
        EXPECT_EQ (reached, target.getFullPathName() + (c.reached.isEmpty() ? "" : "/" + c.reached)) << what;
        EXPECT_EQ (opened.isOpen(), c.level == OpenFolder::Level::opened) << what;
    }

    EXPECT_TRUE (namesIn (outside).isEmpty());
    EXPECT_TRUE (target.getChildFile ("sub/made/deeper").isDirectory());
    EXPECT_FALSE (target.getChildFile ("sub/missing").exists());
}

// What was opened is what is written into: a folder swapped for a link after
// its open still gets the file, and the link's folder nothing.
TEST_F (OpenFolderTest, AFolderOpenedIsWrittenIntoWhereverItWentSince)
{
    OpenFolder sub;
    juce::String reached;
    ASSERT_EQ (folder.openFolders ({ "sub" }, true, sub, reached), OpenFolder::Level::opened);
    ASSERT_TRUE (target.getChildFile ("sub").moveFileTo (target.getChildFile ("moved")));
    ASSERT_TRUE (outside.createSymbolicLink (target.getChildFile ("sub"), true));

    bool fileFailed = true;
    ASSERT_TRUE (write (sub, "a.txt", "content", fileFailed).wasOk());
    EXPECT_FALSE (fileFailed);
    EXPECT_EQ (target.getChildFile ("moved/a.txt").loadFileAsString(), "content");
    EXPECT_TRUE (namesIn (outside).isEmpty());
}

// A folder and a file whose names are no UTF-8 are opened and written by
// the bytes the system knows them by, as JUCE's listing gives their names.
TEST_F (OpenFolderTest, NamesThatAreNoUtf8AreOpenedAndWrittenByTheirBytes)
{
    const auto inner = taiv::test::makeFolderNamed (target, "Voil\xe0");
    ASSERT_NE (inner, juce::File());

    OpenFolder byPath;
    ASSERT_TRUE (OpenFolder::open (inner, byPath).wasOk());

    OpenFolder byLevel;
    juce::String reached;
    ASSERT_EQ (folder.openFolders ({ inner.getFileName() }, false, byLevel, reached), OpenFolder::Level::opened);

    for (const auto& name : taiv::test::namesThatAreNoUtf8 (".wav"))
    {
        const auto text = taiv::platform::textOfSystemName (name.c_str());
        bool fileFailed = true;
        ASSERT_TRUE (write (byLevel, text, "content", fileFailed).wasOk()) << text;
        EXPECT_EQ (byLevel.kindOf (text), OpenFolder::Kind::file) << text;
    }

    EXPECT_TRUE (taiv::test::areTheFilesNamed (inner.findChildFiles (juce::File::findFiles, false, "*"), inner,
                                               taiv::test::namesThatAreNoUtf8 (".wav")));
    EXPECT_EQ (byPath.kindOf (taiv::platform::textOfSystemName ("Voil\xe0 - Warm Pad.wav")), OpenFolder::Kind::file);
}

// A file is written whole or not at all, through a fresh file that fits any
// folder and that nothing of its name blocks; what takes the name's place
// replaces a link there, never what the link points to.
TEST_F (OpenFolderTest, AFileIsWrittenWholeOrNotAtAll)
{
    const auto longest = juce::String::repeatedString ("n", 251) + ".wav";
    ASSERT_EQ (longest.getNumBytesAsUTF8(), (size_t) 255);

    bool fileFailed = true;
    ASSERT_TRUE (write (folder, longest, "long", fileFailed).wasOk());
    EXPECT_EQ (target.getChildFile (longest).loadFileAsString(), "long");

    // The user's file stays as it was where the content does not come whole.
    ASSERT_TRUE (target.getChildFile ("kept.txt").replaceWithText ("the user's own"));
    const auto failed = folder.writeFile ("kept.txt", [] (juce::OutputStream& out)
    {
        out.writeText ("half", false, false, nullptr);
        return juce::Result::fail ("the data ended");
    }, {}, fileFailed);

    EXPECT_EQ (failed.getErrorMessage(), "the data ended");
    EXPECT_FALSE (fileFailed);
    EXPECT_EQ (target.getChildFile ("kept.txt").loadFileAsString(), "the user's own");

    // A link at the name is replaced; its file keeps its content.
    const auto linked = outside.getChildFile ("linked.txt");
    ASSERT_TRUE (linked.replaceWithText ("outside"));
    ASSERT_TRUE (linked.createSymbolicLink (target.getChildFile ("link.txt"), true));
    ASSERT_TRUE (write (folder, "link.txt", "new", fileFailed).wasOk());
    EXPECT_FALSE (target.getChildFile ("link.txt").isSymbolicLink());
    EXPECT_EQ (target.getChildFile ("link.txt").loadFileAsString(), "new");
    EXPECT_EQ (linked.loadFileAsString(), "outside");

    // A folder at the name fails as the file's failure, and leaves nothing.
    ASSERT_TRUE (target.getChildFile ("folder").createDirectory());
    EXPECT_TRUE (write (folder, "folder", "x", fileFailed).failed());
    EXPECT_TRUE (fileFailed);

    EXPECT_EQ (namesIn (target), juce::StringArray ("folder", "kept.txt", "link.txt", longest));
    EXPECT_EQ (namesIn (outside), juce::StringArray ({ "linked.txt" }));
}

// Writers at once each write through a file of their own; the last rename wins whole.
TEST_F (OpenFolderTest, WritersAtOnceEachReplaceTheFileWhole)
{
    std::vector<std::thread> threads;
    std::atomic<int> failures { 0 };

    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([&, t]
        {
            for (int i = 0; i < 50; ++i)
            {
                bool fileFailed = false;

                if (write (folder, "shared.txt", juce::String::repeatedString (juce::String (t), 1000), fileFailed).failed())
                    ++failures;
            }
        });

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (failures.load(), 0);
    const auto content = target.getChildFile ("shared.txt").loadFileAsString();
    EXPECT_EQ (content.length(), 1000);
    EXPECT_EQ (content, juce::String::repeatedString (content.substring (0, 1), 1000));
    EXPECT_EQ (namesIn (target), juce::StringArray ({ "shared.txt" }));
}

// What a writer cut off (a crash) left is removed; a fresh file a writer
// still fills, here or in another process (a lock held), stays, and so does
// every name of another form.
TEST_F (OpenFolderTest, LeftoversOfACutOffWriteAreRemovedAndAFileBeingFilledIsKept)
{
    const juce::StringArray others { ".taiv-0123456789abcde.part", ".taiv-0123456789ABCDEF.part", "a.part",
                                     ".taiv-0123456789abcdef.part.txt" };

    for (const auto& name : others)
        ASSERT_TRUE (target.getChildFile (name).replaceWithText ("the user's"));

    ASSERT_TRUE (target.getChildFile (".taiv-0123456789abcdef.part").replaceWithText ("cut off"));
    const auto held = target.getChildFile (".taiv-fedcba9876543210.part");
    ASSERT_TRUE (held.replaceWithText ("being filled"));
    const int heldFile = ::open (held.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE (heldFile, 0);
    ASSERT_EQ (::flock (heldFile, LOCK_EX), 0);

    // Removed from within a write into the same folder, by another descriptor of it.
    OpenFolder again;
    ASSERT_TRUE (OpenFolder::open (target, again).wasOk());
    juce::StringArray whileWriting;
    bool fileFailed = true;
    const auto written = folder.writeFile ("new.txt", [&] (juce::OutputStream& out)
    {
        again.removeLeftovers();
        whileWriting = namesIn (target);
        return out.writeText ("whole", false, false, nullptr) ? juce::Result::ok() : juce::Result::fail ("refused");
    }, {}, fileFailed);

    EXPECT_TRUE (written.wasOk()) << written.getErrorMessage();
    EXPECT_EQ (target.getChildFile ("new.txt").loadFileAsString(), "whole");
    EXPECT_FALSE (whileWriting.contains (".taiv-0123456789abcdef.part"));
    EXPECT_EQ (whileWriting.size(), others.size() + 2) << whileWriting.joinIntoString (" ");
    EXPECT_EQ (held.loadFileAsString(), "being filled");

    ::close (heldFile);
    folder.removeLeftovers();
    auto expected = others;
    expected.add ("new.txt");
    expected.sort (false);
    EXPECT_EQ (namesIn (target), expected);
}

// Writers at once while leftovers are removed again and again: no writer's
// own fresh file is taken from it.
TEST_F (OpenFolderTest, WritersAtOnceWithLeftoversRemovedMeanwhileAllComplete)
{
    std::vector<std::thread> threads;
    std::atomic<int> failures { 0 }, writersDone { 0 };
    constexpr int numWriters = 4;

    for (int t = 0; t < numWriters; ++t)
        threads.emplace_back ([&, t]
        {
            for (int i = 0; i < 200; ++i)
            {
                bool fileFailed = false;

                if (write (folder, "file" + juce::String (t) + ".txt", juce::String (i), fileFailed).failed())
                    ++failures;
            }

            ++writersDone;
        });

    threads.emplace_back ([&]
    {
        OpenFolder sweeper;
        OpenFolder::open (target, sweeper);

        while (writersDone.load() < numWriters)
            sweeper.removeLeftovers();
    });

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (failures.load(), 0);
    EXPECT_EQ (namesIn (target), juce::StringArray ({ "file0.txt", "file1.txt", "file2.txt", "file3.txt" }));
}

// A move replaces the file of the new name at once, within a folder, into
// another and onto another file system alike (there by a copy made whole
// first), and keeps the file's time.
TEST_F (OpenFolderTest, AFileMovesWholeWithinAFolderAndIntoAnother)
{
    const auto time = juce::Time (2021, 2, 3, 4, 5, 6);

    for (const auto& destination : moveDestinations())
    {
        SCOPED_TRACE (destination.getFullPathName());
        OpenFolder into;
        ASSERT_TRUE (OpenFolder::open (destination, into).wasOk());
        ASSERT_TRUE (destination.getChildFile ("info.zqy").replaceWithText ("old"));

        bool fileFailed = true;
        ASSERT_TRUE (folder.writeFile ("header.dat", [] (juce::OutputStream& out)
        {
            return out.writeText ("new", false, false, nullptr) ? juce::Result::ok() : juce::Result::fail ("refused");
        }, time, fileFailed).wasOk());

        ASSERT_TRUE (folder.moveFile ("header.dat", into, "info.zqy").wasOk());
        EXPECT_EQ (contentOf (destination.getChildFile ("info.zqy")), "new");
        EXPECT_EQ (destination.getChildFile ("info.zqy").getLastModificationTime(), time);
        EXPECT_EQ (folder.kindOf ("header.dat"), OpenFolder::Kind::none);
        EXPECT_EQ (namesIn (destination), juce::StringArray ({ "info.zqy" }));
        destination.getChildFile ("info.zqy").deleteFile();
    }

    EXPECT_TRUE (namesIn (target).isEmpty());
}

// What was opened is what is moved between: a file is never taken from nor
// put where a link swapped in for either folder leads, and a removal never
// reaches there either.
TEST_F (OpenFolderTest, AMoveNeverReadsNorWritesThroughAFolderSwappedForALink)
{
    for (const auto& destination : moveDestinations())
    {
        SCOPED_TRACE (destination.getFullPathName());
        const auto from = target.getChildFile ("from"), to = destination.getChildFile ("to");
        const auto fromOutside = outside.getChildFile ("from"), toOutside = outside.getChildFile ("to");
        ASSERT_TRUE (from.createDirectory() && to.createDirectory() && fromOutside.createDirectory() && toOutside.createDirectory());

        OpenFolder source, into;
        ASSERT_TRUE (OpenFolder::open (from, source).wasOk());
        ASSERT_TRUE (OpenFolder::open (to, into).wasOk());
        ASSERT_TRUE (from.getChildFile ("header.dat").replaceWithText ("ours"));
        ASSERT_TRUE (from.getChildFile ("damaged.dat").replaceWithText ("ours"));

        for (const auto& [swapped, link] : { std::pair (from, fromOutside), std::pair (to, toOutside) })
        {
            ASSERT_TRUE (swapped.moveFileTo (swapped.getSiblingFile (swapped.getFileName() + ".moved")));
            ASSERT_TRUE (link.createSymbolicLink (swapped, true));
        }

        ASSERT_TRUE (fromOutside.getChildFile ("header.dat").replaceWithText ("planted"));
        ASSERT_TRUE (fromOutside.getChildFile ("damaged.dat").replaceWithText ("planted"));

        ASSERT_TRUE (source.moveFile ("header.dat", into, "info.zqy").wasOk());
        ASSERT_TRUE (source.removeFile ("damaged.dat").wasOk());

        EXPECT_EQ (contentOf (destination.getChildFile ("to.moved/info.zqy")), "ours");
        EXPECT_TRUE (namesIn (target.getChildFile ("from.moved")).isEmpty());
        EXPECT_EQ (namesIn (fromOutside), juce::StringArray ({ "damaged.dat", "header.dat" }));
        EXPECT_EQ (contentOf (fromOutside.getChildFile ("header.dat")), "planted");
        EXPECT_TRUE (namesIn (toOutside).isEmpty());

        for (const auto& f : { from, to, from.getSiblingFile ("from.moved"), to.getSiblingFile ("to.moved"), fromOutside, toOutside })
            ASSERT_TRUE (f.isSymbolicLink() ? f.deleteFile() : f.deleteRecursively());
    }
}

// A move that cannot be made leaves the file of the new name as it was and
// the source where it is; only a regular file moves, never a link, a folder
// or a pipe, and the new name's place keeps a folder there.
TEST_F (OpenFolderTest, AFailedMoveLeavesTheOldFileWhole)
{
    const auto linked = outside.getChildFile ("linked.dat");
    ASSERT_TRUE (linked.replaceWithText ("outside"));
    ASSERT_TRUE (linked.createSymbolicLink (target.getChildFile ("link.dat"), true));
    ASSERT_TRUE (target.getChildFile ("folder.dat").createDirectory());
    ASSERT_EQ (::mkfifo (target.getChildFile ("pipe.dat").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (target.getChildFile ("file.dat").replaceWithText ("new"));

    struct Case { const char* name; const char* newName; };
    const Case cases[] = {
        { "missing.dat", "info.zqy" },
        { "link.dat", "info.zqy" },
        { "folder.dat", "info.zqy" },
        { "pipe.dat", "info.zqy" },
        { "file.dat", "taken" },
    };

    for (const auto& destination : moveDestinations())
    {
        OpenFolder into;
        ASSERT_TRUE (OpenFolder::open (destination, into).wasOk());
        ASSERT_TRUE (destination.getChildFile ("info.zqy").replaceWithText ("old"));
        ASSERT_TRUE (destination.getChildFile ("taken").createDirectory());
        const auto before = namesIn (destination);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (destination.getFullPathName() + ": " + c.name);
            EXPECT_TRUE (folder.moveFile (c.name, into, c.newName).failed());
            EXPECT_EQ (contentOf (destination.getChildFile ("info.zqy")), "old");
            EXPECT_TRUE (destination.getChildFile ("taken").isDirectory());
            EXPECT_EQ (namesIn (destination), before);
        }
    }

    EXPECT_EQ (namesIn (target), juce::StringArray ("file.dat", "folder.dat", "info.zqy", "link.dat", "pipe.dat", "taken"));
    EXPECT_EQ (contentOf (target.getChildFile ("file.dat")), "new");
    EXPECT_TRUE (target.getChildFile ("link.dat").isSymbolicLink());
    EXPECT_EQ (contentOf (linked), "outside");
}

// A removal takes the name, a link's own included, never what a link leads
// to; nothing there is as good.
TEST_F (OpenFolderTest, ARemovalTakesTheNameNeverWhatALinkLeadsTo)
{
    const auto linked = outside.getChildFile ("linked.dat");
    ASSERT_TRUE (linked.replaceWithText ("outside"));
    ASSERT_TRUE (linked.createSymbolicLink (target.getChildFile ("link.dat"), true));
    ASSERT_TRUE (target.getChildFile ("file.dat").replaceWithText ("x"));
    ASSERT_TRUE (target.getChildFile ("folder").createDirectory());

    for (const auto* name : { "file.dat", "link.dat", "missing.dat" })
        EXPECT_TRUE (folder.removeFile (name).wasOk()) << name;

    EXPECT_TRUE (folder.removeFile ("folder").failed());
    EXPECT_EQ (namesIn (target), juce::StringArray ({ "folder" }));
    EXPECT_EQ (contentOf (linked), "outside");
}

TEST (OpenFolderPaths, RelativePathsSplitIntoTheirLevels)
{
    struct Case { const char* text; bool climbing, ok; juce::StringArray levels; };
    const Case cases[] = {
        { "a/b/c.txt", false, true, { "a", "b", "c.txt" } },
        { "a//./b/", false, true, { "a", "b" } },
        { "./~x", false, true, { "~x" } },
        { "a/../b", false, false, {} },
        { "a/../b", true, true, { "b" } },
        { "a/..", true, true, {} },
        { "a/../../b", true, false, {} },
        { "/etc/passwd", true, false, {} },
        { "~/x", true, false, {} },
        { "", true, true, {} },
    };

    for (const auto& c : cases)
    {
        juce::StringArray levels { "left over" };
        EXPECT_EQ (OpenFolder::splitRelativePath (c.text, c.climbing, levels), c.ok) << c.text;

        if (c.ok)
            EXPECT_EQ (levels, c.levels) << c.text;
    }
}
