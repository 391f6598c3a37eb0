#include "tests/scripting/objects/ObjectsFixture.h"

#include "scripting/objects/ScriptFile.h"
#include "scripting/objects/ZipExtraction.h"
#include "tests/scripting/ScriptHarness.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"

#include <cstring>
#include <thread>
#include <vector>

namespace taiv::test
{
namespace
{
using ScriptingObjects::ZipExtraction;

/** Archives made here, extracted synchronously with the reports recorded. */
struct ZipExtractionTest : public ::testing::Test
{
    juce::File make (const juce::String& name, const juce::StringArray& entryNames, const juce::String& content = "data")
    {
        juce::ZipFile::Builder builder;

        for (const auto& entry : entryNames)
            builder.addEntry (new juce::MemoryInputStream (content.toRawUTF8(), content.getNumBytesAsUTF8(), true), 0, entry, {});

        const auto f = temp.get().getChildFile (name);
        f.deleteFile();
        juce::FileOutputStream out (f);
        builder.writeToStream (out, nullptr);
        return f;
    }

    juce::Array<juce::var> extract (const juce::File& archive, const juce::File& target, bool overwrite = true,
                                    std::function<void (const juce::var&)> onReport = {})
    {
        juce::Array<juce::var> reports;
        ZipExtraction extraction (archive, target, overwrite, [&] (const juce::var& status)
        {
            reports.add (status);

            if (onReport)
                onReport (status);
        });
        extraction.shouldStop = [] { return false; };
        extraction.run();
        return reports;
    }

    juce::File out() const { return temp.get().getChildFile ("out"); }

    PrivateTempFolder temp { "taiv_zip_extraction" };
};

juce::String keysOf (const juce::var& v)
{
    juce::StringArray keys;

    for (const auto& p : v.getDynamicObject()->getProperties())
        keys.add (p.name.toString());

    return keys.joinIntoString (" ");
}
} // namespace

TEST_F (ZipExtractionTest, ThreeEntriesGiveFiveReports)
{
    const auto r = extract (make ("three.zip", { "a.txt", "sub/b.txt", "c.txt" }), out());
    ASSERT_EQ (r.size(), 5);

    EXPECT_EQ (keysOf (r[0]), "Status Progress TotalBytesWritten Cancel Target CurrentFile Error");
    EXPECT_EQ ((int) r[0]["Status"], 0);
    EXPECT_EQ (r[0]["Target"].toString(), out().getFullPathName());

    const double progress[] = { 0.0, 1.0 / 3.0, 2.0 / 3.0 };
    const char* names[] = { "a.txt", "sub/b.txt", "c.txt" };

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ ((int) r[i + 1]["Status"], 1);
        EXPECT_DOUBLE_EQ ((double) r[i + 1]["Progress"], progress[i]);
        EXPECT_EQ (r[i + 1]["CurrentFile"].toString(), names[i]);
        EXPECT_EQ ((juce::int64) r[i + 1]["TotalBytesWritten"], (juce::int64) (4 * i));
    }

    EXPECT_EQ ((int) r[4]["Status"], 2);
    EXPECT_EQ ((double) r[4]["Progress"], 1.0);
    EXPECT_EQ ((juce::int64) r[4]["TotalBytesWritten"], 12);
    EXPECT_EQ (r[4]["Error"].toString(), "");
    EXPECT_EQ (out().getChildFile ("sub/b.txt").loadFileAsString(), "data");
}

TEST_F (ZipExtractionTest, LargeArchivesReportOnlyStartAndEnd)
{
    juce::StringArray names;

    for (int i = 0; i < 600; ++i)
        names.add ("f" + juce::String (i));

    const auto r = extract (make ("many.zip", names, "x"), out());
    ASSERT_EQ (r.size(), 2);
    EXPECT_EQ ((int) r[1]["Status"], 2);
    EXPECT_EQ (out().getNumberOfChildFiles (juce::File::findFiles), 600);
}

TEST_F (ZipExtractionTest, CancelOnAnEntryReportStopsTheRest)
{
    const auto r = extract (make ("three.zip", { "a.txt", "b.txt", "c.txt" }), out(), true, [] (const juce::var& status)
    {
        if (status["CurrentFile"].toString() == "a.txt")
            status.getDynamicObject()->setProperty ("Cancel", true);
    });

    ASSERT_EQ (r.size(), 4);
    EXPECT_EQ (r[2]["Error"].toString(), "User abort");
    EXPECT_EQ (r[3]["Error"].toString(), "User abort");
    EXPECT_EQ ((int) r[3]["Status"], 2);
    EXPECT_TRUE (out().getChildFile ("a.txt").existsAsFile());
    EXPECT_FALSE (out().getChildFile ("b.txt").exists());
}

TEST_F (ZipExtractionTest, OverwriteFlagKeepsOrReplaces)
{
    const auto archive = make ("one.zip", { "a.txt" }, "new");
    out().createDirectory();
    out().getChildFile ("a.txt").replaceWithText ("old");

    auto r = extract (archive, out(), false);
    EXPECT_EQ (r.getLast()["Error"].toString(), "");
    EXPECT_EQ (out().getChildFile ("a.txt").loadFileAsString(), "old");

    r = extract (archive, out(), true);
    EXPECT_EQ (out().getChildFile ("a.txt").loadFileAsString(), "new");
}

TEST_F (ZipExtractionTest, NoArchiveGivesStartAndEndWithoutError)
{
    const auto notZip = temp.get().getChildFile ("plain.zip");
    notZip.replaceWithText ("no archive");

    const auto r = extract (notZip, out());
    ASSERT_EQ (r.size(), 2);
    EXPECT_EQ ((juce::int64) r[1]["TotalBytesWritten"], 0);
    EXPECT_EQ (r[1]["Error"].toString(), "");
}

TEST_F (ZipExtractionTest, AnArchiveThatIsAFolderEndsWithAnError)
{
    const auto folder = temp.get().getChildFile ("folder.zip");
    folder.createDirectory();
    folder.getChildFile ("inside.txt").replaceWithText ("inside");

    const auto r = extract (folder, out());
    ASSERT_EQ (r.size(), 2);
    EXPECT_EQ ((int) r[1]["Status"], 2);
    EXPECT_EQ (r[1]["Error"].toString(), "The archive is no file");
    EXPECT_FALSE (out().exists());
}

TEST_F (ZipExtractionTest, EntriesOutsideTheTargetAreRefused)
{
    for (auto* escaping : { "../escaped.txt", "sub/../../escaped.txt", "/tmp/taiv_zip_absolute_escape.txt" })
    {
        const auto r = extract (make ("escape.zip", { "first.txt", escaping, "third.txt" }), out());
        // Start, first entry, the refused entry, its error, the end.
        ASSERT_EQ (r.size(), 5) << escaping << " " << juce::JSON::toString (juce::var (r));
        EXPECT_TRUE (r[3]["Error"].toString().contains (escaping)) << r[3]["Error"].toString();
        EXPECT_EQ (r[4]["Error"].toString(), r[3]["Error"].toString());
        EXPECT_EQ ((int) r[4]["Status"], 2);
        EXPECT_TRUE (out().getChildFile ("first.txt").existsAsFile());
        EXPECT_FALSE (out().getChildFile ("third.txt").exists());
        EXPECT_FALSE (temp.get().getChildFile ("escaped.txt").exists());
        EXPECT_FALSE (juce::File ("/tmp/taiv_zip_absolute_escape.txt").exists());
    }
}

TEST_F (ZipExtractionTest, LinkEntriesAreRefused)
{
    auto archive = make ("link.zip", { "link" }, "/etc/passwd");

    // Mark the entry as a link: the type bits of its central directory record.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (archive.loadFileAsData (bytes));
    auto* raw = static_cast<juce::uint8*> (bytes.getData());
    bool marked = false;

    for (size_t i = 0; i + 46 < bytes.getSize(); ++i)
    {
        if (juce::ByteOrder::littleEndianInt (raw + i) == 0x02014b50)
        {
            const juce::uint32 linkAttributes = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0xA1FF0000u);
            std::memcpy (raw + i + 38, &linkAttributes, 4);
            marked = true;
        }
    }

    ASSERT_TRUE (marked);
    ASSERT_TRUE (archive.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto r = extract (archive, out());
    ASSERT_EQ (r.size(), 4);
    EXPECT_TRUE (r[2]["Error"].toString().contains ("link")) << r[2]["Error"].toString();
    EXPECT_FALSE (out().getChildFile ("link").exists());
    EXPECT_FALSE (out().getChildFile ("link").isSymbolicLink());
}

TEST_F (ZipExtractionTest, EntryNamesOfMalformedTextAreRefused)
{
    // Each name replaces "NAME" in both headers of the second entry, byte for byte.
    const std::vector<std::vector<juce::uint8>> names {
        { 'a', '/', 0xF0, 'x' },        // a lead byte that swallows what follows
        { 0xC0, 0xAF, '.', '.' },       // an overlong "/"
        { 0xED, 0xA0, 0x80, 'z' },      // a surrogate
        { 'b', 0xFF, 'c', 'd' },        // no lead byte at all
    };

    for (const auto& name : names)
    {
        const auto archive = make ("malformed.zip", { "first.txt", "NAME", "third.txt" });
        juce::MemoryBlock bytes;
        ASSERT_TRUE (archive.loadFileAsData (bytes));
        auto* raw = static_cast<juce::uint8*> (bytes.getData());
        int replaced = 0;

        for (size_t i = 0; i + 4 <= bytes.getSize(); ++i)
        {
            if (std::memcmp (raw + i, "NAME", 4) == 0)
            {
                std::memcpy (raw + i, name.data(), 4);
                ++replaced;
            }
        }

        ASSERT_EQ (replaced, 2);
        ASSERT_TRUE (archive.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto r = extract (archive, out());
        const auto what = ::testing::PrintToString (name);
        // Start, first entry, the refused entry, its error, the end.
        ASSERT_EQ (r.size(), 5) << what;
        EXPECT_TRUE (r[2]["CurrentFile"].toString().isEmpty()) << what;
        EXPECT_TRUE (r[3]["Error"].toString().contains ("no valid text")) << what << r[3]["Error"].toString();
        EXPECT_EQ ((int) r[4]["Status"], 2);
        EXPECT_TRUE (out().getChildFile ("first.txt").existsAsFile());
        EXPECT_FALSE (out().getChildFile ("third.txt").exists());
        out().deleteRecursively();
    }
}

TEST_F (ZipExtractionTest, ATargetThatIsNoAbsolutePathEndsWithAnError)
{
    EXPECT_EQ (ZipExtraction::targetFolderFor ("relative/folder"), juce::File());
    EXPECT_EQ (ZipExtraction::targetFolderFor (5), juce::File());
    EXPECT_EQ (ZipExtraction::targetFolderFor ("/abs").getFullPathName(), "/abs");
    EXPECT_EQ (ZipExtraction::targetFolderFor ("~/x"), juce::File ("~/x"));

    const auto r = extract (make ("three.zip", { "a.txt" }), juce::File());
    ASSERT_EQ (r.size(), 2);
    EXPECT_EQ ((int) r[1]["Status"], 2);
    EXPECT_FALSE (r[1]["Error"].toString().isEmpty());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("a.txt").exists());
}

} // namespace taiv::test

namespace taiv::test
{
namespace
{
/** The script method: the task runs on the loading thread, the reports reach the script. */
struct ScriptZipExtraction : public ApiFixture
{
    PrivateTempFolder temp { "taiv_script_zip" };
};
} // namespace

TEST_F (ScriptZipExtraction, ReportsReachTheScriptCallback)
{
    const auto archive = temp.get().getChildFile ("one.zip");

    {
        juce::ZipFile::Builder builder;
        builder.addEntry (new juce::MemoryInputStream ("abc", 3, true), 0, "a.txt", {});
        juce::FileOutputStream out (archive);
        builder.writeToStream (out, nullptr);
    }

    const auto target = temp.get().getChildFile ("out");
    mc.getGlobalVariableObject()->setProperty ("f", juce::var (new ScriptingObjects::ScriptFile (processor, archive)));
    runInit ("Globals.reports = [];\n"
             "Globals.f.extractZipFile(\"" + target.getFullPathName() + "\", true, function(s) { Globals.reports.push(s.Status); });");

    // The loading thread runs the task; the callback tasks reach the script afterwards.
    for (int i = 0; i < 200000 && global ("reports").size() < 3; ++i)
    {
        pumpMessages();
        std::this_thread::yield();
    }

    EXPECT_TRUE (sameValues (global ("reports"), juce::Array<juce::var> { 0, 1, 2 })) << juce::JSON::toString (global ("reports"));
    EXPECT_EQ (target.getChildFile ("a.txt").loadFileAsString(), "abc");
}

} // namespace taiv::test

namespace taiv::test
{
TEST_F (ScriptZipExtraction, APartUpdaterTicksOnTheMessageThreadUntilDestroyed)
{
    int ticks = 0;
    auto updater = std::make_unique<PartUpdater> ([&] { ++ticks; }, 1);

    for (int i = 0; i < 1000000 && ticks < 2; ++i)
    {
        pumpMessages();
        std::this_thread::yield();
    }

    EXPECT_GE (ticks, 2);
    updater.reset();
    const auto afterDestruction = ticks;

    for (int i = 0; i < 1000; ++i)
        pumpMessages();

    EXPECT_EQ (ticks, afterDestruction);
}
} // namespace taiv::test
