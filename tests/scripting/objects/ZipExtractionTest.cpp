/*
 * Builds zip archives, whole or changed byte by byte, extracts them and checks the reports, the
 * files written and the files that must not appear. An archive goes into a private temp folder,
 * and extract() runs the extraction on the calling thread and returns its status reports in order.
 * Small archives give a start report (Status 0), one report before each entry is written, one more
 * after an entry that fails, and an end report (Status 2), and the tests index the list by that
 * order. Damaged archives come from patching fields at the offsets directoryRecords() finds, and
 * forms the JUCE builder does not write are put together field by field. The last tests go through
 * the script method and the message thread instead.
 */
#include "tests/scripting/objects/ObjectsFixture.h"

#include "scripting/objects/ScriptFile.h"
#include "scripting/objects/ZipExtraction.h"
#include "tests/scripting/ScriptHarness.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/LargeDirectoryZip.h"
#include "tests/support/LongestNames.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/SwappedFolder.h"

#include <zlib.h>

#include <cstring>
#include <thread>
#include <vector>

namespace taiv::test
{
namespace
{
using ScriptingObjects::ZipArchive;
using ScriptingObjects::ZipExtraction;

/** Archives made here, extracted synchronously with the reports recorded. */
struct ZipExtractionTest : public ::testing::Test
{
    // Writes an archive whose entries share one content, in the order given. Tests rely on that
    // order to tell what was extracted before and after the entry they are about.
    juce::File make (const juce::String& name, const juce::StringArray& entryNames, const juce::String& content = "data")
    {
        juce::ZipFile::Builder builder;

        // The builder owns the streams. Level 0 stores the bytes as they are, so names and
        // contents can be found and replaced in the finished file.
        for (const auto& entry : entryNames)
            builder.addEntry (new juce::MemoryInputStream (content.toRawUTF8(), content.getNumBytesAsUTF8(), true), 0, entry, {});

        const auto f = temp.get().getChildFile (name);
        // A FileOutputStream appends to a file that exists, and several tests reuse one archive
        // name in a loop, so an earlier archive has to go first.
        f.deleteFile();
        juce::FileOutputStream out (f);
        builder.writeToStream (out, nullptr);
        return f;
    }

    // Each status is recorded before onReport sees it. A status holds a reference-counted object,
    // so a property that onReport sets, such as "Cancel", reaches the extraction and also shows in
    // the recorded report.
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
        // No stop is asked for from outside, so a run ends by its entries, by "Cancel" or by an
        // error.
        extraction.shouldStop = [] { return false; };
        extraction.run();
        return reports;
    }

    juce::File out() const { return temp.get().getChildFile ("out"); }

    PrivateTempFolder temp { "taiv_zip_extraction" };
};

// Joins the property names in the order they were set, so a comparison pins the order as well as
// the names.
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

    // An entry's report comes before it is written: Progress is the share of entries already done,
    // 0, 1/3 and 2/3, and the byte count is 4 times the entries before it, as "data" has 4 bytes.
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
    // Three entries of 4 bytes each. The end report is the first to include the last entry.
    EXPECT_EQ ((juce::int64) r[4]["TotalBytesWritten"], 12);
    EXPECT_EQ (r[4]["Error"].toString(), "");
    EXPECT_EQ (out().getChildFile ("sub/b.txt").loadFileAsString(), "data");
}

TEST_F (ZipExtractionTest, LargeArchivesReportOnlyStartAndEnd)
{
    juce::StringArray names;

    for (int i = 0; i < 600; ++i)
        names.add ("f" + juce::String (i));

    // With 600 entries the reports for single entries are left out, so r[1] is already the end
    // report.
    const auto r = extract (make ("many.zip", names, "x"), out());
    ASSERT_EQ (r.size(), 2);
    EXPECT_EQ ((int) r[1]["Status"], 2);
    // Counting the files shows that just the reports were left out, not the entries.
    EXPECT_EQ (out().getNumberOfChildFiles (juce::File::findFiles), 600);
}

TEST_F (ZipExtractionTest, CancelOnAnEntryReportStopsTheRest)
{
    const auto r = extract (make ("three.zip", { "a.txt", "b.txt", "c.txt" }), out(), true, [] (const juce::var& status)
    {
        // The flag is set while a.txt is being announced. That entry is still written, and the
        // extraction stops before b.txt is announced.
        if (status["CurrentFile"].toString() == "a.txt")
            status.getDynamicObject()->setProperty ("Cancel", true);
    });

    // Start, a.txt, the abort, and the end, which repeats the abort's text.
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

    // Keeping a file that is already there counts as success, so the end report carries no error.
    auto r = extract (archive, out(), false);
    EXPECT_EQ (r.getLast()["Error"].toString(), "");
    EXPECT_EQ (out().getChildFile ("a.txt").loadFileAsString(), "old");

    r = extract (archive, out(), true);
    EXPECT_EQ (out().getChildFile ("a.txt").loadFileAsString(), "new");
}

TEST_F (ZipExtractionTest, NoArchiveGivesStartAndEndWithoutError)
{
    // Plain text with no zip record in it is taken as an archive without entries. A zip that was
    // cut short is told apart from this and does end with an error, see
    // AnArchiveCutShortEndsWithAnError.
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
    // The refusal comes before the target folder is made.
    EXPECT_FALSE (out().exists());
}

TEST_F (ZipExtractionTest, EntriesOutsideTheTargetAreRefused)
{
    // Three ways out of the target: straight up, up after first going down into a subfolder, and
    // an absolute path. "sub/../../escaped.txt" comes out beside the target folder, which is where
    // escaped.txt is looked for below.
    for (auto* escaping : { "../escaped.txt", "sub/../../escaped.txt", "/tmp/taiv_zip_absolute_escape.txt" })
    {
        const auto r = extract (make ("escape.zip", { "first.txt", escaping, "third.txt" }), out());
        // Start, first entry, the refused entry, its error, the end.
        ASSERT_EQ (r.size(), 5) << escaping << " " << juce::JSON::toString (juce::var (r));
        EXPECT_TRUE (r[3]["Error"].toString().contains (escaping)) << r[3]["Error"].toString();
        EXPECT_EQ (r[4]["Error"].toString(), r[3]["Error"].toString());
        EXPECT_EQ ((int) r[4]["Status"], 2);
        EXPECT_TRUE (out().getChildFile ("first.txt").existsAsFile());
        // A refused entry ends the extraction, unlike an entry that merely fails to be written:
        // the entry before it stays, the one after it is not reached.
        EXPECT_FALSE (out().getChildFile ("third.txt").exists());
        EXPECT_FALSE (temp.get().getChildFile ("escaped.txt").exists());
        EXPECT_FALSE (juce::File ("/tmp/taiv_zip_absolute_escape.txt").exists());
    }
}

TEST_F (ZipExtractionTest, LinkEntriesAreRefused)
{
    // The content becomes the path a link would lead to once the entry is marked as one.
    auto archive = make ("link.zip", { "link" }, "/etc/passwd");

    // Mark the entry as a link: the type bits of its central directory record.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (archive.loadFileAsData (bytes));
    auto* raw = static_cast<juce::uint8*> (bytes.getData());
    bool marked = false;

    // 46 is the length of a directory record's fixed part. Staying that far from the end keeps the
    // write at offset 38, the external attributes, inside the block.
    for (size_t i = 0; i + 46 < bytes.getSize(); ++i)
    {
        if (juce::ByteOrder::littleEndianInt (raw + i) == 0x02014b50)
        {
            // The upper 16 bits hold the Unix mode: 0xA000 is the type of a symbolic link and
            // 0x01FF its permissions (octal 777). The value is stored in little-endian order on
            // any machine.
            const juce::uint32 linkAttributes = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0xA1FF0000u);
            std::memcpy (raw + i + 38, &linkAttributes, 4);
            marked = true;
        }
    }

    ASSERT_TRUE (marked);
    ASSERT_TRUE (archive.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto r = extract (archive, out());
    // Start, the link's entry, its error, the end.
    ASSERT_EQ (r.size(), 4);
    EXPECT_TRUE (r[2]["Error"].toString().contains ("link")) << r[2]["Error"].toString();
    EXPECT_FALSE (out().getChildFile ("link").exists());
    // exists() follows a link and is false for a dangling one, so a link made by mistake needs
    // this check of its own.
    EXPECT_FALSE (out().getChildFile ("link").isSymbolicLink());
}

namespace
{
// Reads byte by byte in little-endian order, as zip fields are stored, so neither alignment nor
// the machine's byte order matters. Both bytes from `at` have to lie inside the block; nothing
// here checks that.
juce::uint32 get16 (const juce::MemoryBlock& b, size_t at)
{
    const auto* p = static_cast<const juce::uint8*> (b.getData()) + at;
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8);
}

juce::uint32 get32 (const juce::MemoryBlock& b, size_t at) { return get16 (b, at) | (get16 (b, at + 2) << 16); }

// Writes the low 16 bits and drops the rest, which lets put32 pass its value unmasked.
void put16 (juce::MemoryBlock& b, size_t at, juce::uint32 v)
{
    auto* p = static_cast<juce::uint8*> (b.getData()) + at;
    p[0] = (juce::uint8) v;
    p[1] = (juce::uint8) (v >> 8);
}

// The low half goes first: 0x7fff0000 is written as the bytes 00 00 ff 7f.
void put32 (juce::MemoryBlock& b, size_t at, juce::uint32 v)
{
    put16 (b, at, v);
    put16 (b, at + 2, v >> 16);
}

/** The places of the directory records in an archive's bytes, in their order. */
/** An archive in memory of the named entries, each with its content. */
juce::MemoryBlock zipOf (const std::vector<std::pair<juce::String, juce::String>>& entries, int compression)
{
    // Unlike make(), each entry has its own content and the compression is chosen: 0 stores the
    // data, 9 deflates it. The block is returned for patching before it goes to a file.
    juce::ZipFile::Builder builder;

    for (const auto& [name, content] : entries)
        builder.addEntry (new juce::MemoryInputStream (content.toRawUTF8(), content.getNumBytesAsUTF8(), true), compression, name, {});

    juce::MemoryOutputStream written;
    builder.writeToStream (written, nullptr);
    return written.getMemoryBlock();
}

// Finds the records by looking for their signature at each offset, not by following the end
// record. Content that happened to hold the same four bytes would be counted as a record, so the
// tests check the number found before they index it. A block shorter than 46 bytes gives an empty
// list.
std::vector<size_t> directoryRecords (const juce::MemoryBlock& b)
{
    std::vector<size_t> records;

    for (size_t i = 0; i + 46 <= b.getSize(); ++i)
        if (get32 (b, i) == 0x02014b50)
            records.push_back (i);

    return records;
}
} // namespace

// An entry whose data is not what its record says was written as an empty
// file, or as all its data inflated to, with no error: now it ends the
// extraction with an error that names it and leaves no file. The second of
// three entries is changed in each case.
TEST_F (ZipExtractionTest, AnEntryWhoseDataIsNotWhatItsRecordSaysEndsTheExtraction)
{
    using Patch = std::function<void (juce::MemoryBlock&, size_t record)>;

    // Gives a patch that reads a field of the directory record, changes it and writes it back.
    // `field` and `change` are captured by value because the patch is run long after this call has
    // returned.
    const auto field32 = [] (size_t field, std::function<juce::uint32 (juce::uint32)> change) -> Patch
    {
        return [field, change] (juce::MemoryBlock& b, size_t record) { put32 (b, record + field, change (get32 (b, record + field))); };
    };

    // A fixed value is a change that ignores the old one.
    const auto set32 = [field32] (size_t field, juce::uint32 v) { return field32 (field, [v] (juce::uint32) { return v; }); };

    // The first bytes of the entry's data, found through its local record.
    const Patch damageData = [] (juce::MemoryBlock& b, size_t record)
    {
        // The directory record holds the local record's offset at 42. The data follows the local
        // record's 30 fixed bytes, its name (length at 26) and its extra field (length at 28).
        // With the 10 bytes of "second.txt" and no extra field it begins at local + 40.
        const auto local = (size_t) get32 (b, record + 42);
        const auto data = local + 30 + get16 (b, local + 26) + get16 (b, local + 28);
        // The lowest three bits of 0xff read as "last block" and block type 3, which deflate
        // reserves, so inflating fails at the first byte.
        static_cast<juce::uint8*> (b.getData())[data] = 0xff; // a block of the type no stream has
    };

    // Plain ASCII, so length() is also the number of bytes, and the expected messages below can be
    // put together from it.
    const juce::String second ("second content, long enough to be packed by the deflater");

    struct Case
    {
        const char* what;
        int compression;
        Patch patch;
        juce::String error;
    };

    // Offsets in a directory record: 8 flags, 10 method, 16 check sum, 20 packed size, 24 unpacked
    // size, 42 place of the local record. The second case points the entry at the first directory
    // record, which lies inside the file but has another signature. Bit 0 of the flags marks
    // encryption. Stored data must have two equal sizes, so adding 1 to one of them is enough. The
    // check sum has a single bit flipped, so it is sure to differ while the data still inflates to
    // the stated size.
    const Case cases[] = {
        { "data outside the file", 0, set32 (42, 0x7fff0000), "its data lies outside the archive" },
        { "no local record there", 0,
          [] (juce::MemoryBlock& b, size_t r) { put32 (b, r + 42, (juce::uint32) directoryRecords (b)[0]); },
          "its data lies outside the archive" },
        { "an unknown method", 0, [] (juce::MemoryBlock& b, size_t r) { put16 (b, r + 10, 99); }, "unknown method (99)" },
        { "encrypted", 9, [] (juce::MemoryBlock& b, size_t r) { put16 (b, r + 8, get16 (b, r + 8) | 1); }, "it is encrypted" },
        { "data that does not inflate", 9, damageData, "its data does not inflate" },
        { "fewer bytes stated", 9, set32 (24, 5), "its data inflates to more than the 5 bytes it states" },
        { "more bytes stated", 9, field32 (24, [] (juce::uint32 v) { return v + 10; }),
          "its data comes to " + juce::String (second.length()) + " bytes, not the " + juce::String (second.length() + 10) + " it states" },
        { "stored sizes that differ", 0, field32 (24, [] (juce::uint32 v) { return v + 1; }), "its data is not of the size it states" },
        { "another check sum", 9, field32 (16, [] (juce::uint32 v) { return v ^ 1; }), "its data does not match its check sum" },
    };

    for (const auto& c : cases)
    {
        auto bytes = zipOf ({ { "first.txt", "first content" }, { "second.txt", second }, { "third.txt", "third content" } },
                            c.compression);
        // Offsets are taken from the freshly built bytes, and the count is checked first, as
        // records[1] is what the patch changes.
        const auto records = directoryRecords (bytes);
        ASSERT_EQ (records.size(), (size_t) 3) << c.what;
        c.patch (bytes, records[1]);

        const auto archive = temp.get().getChildFile ("damaged.zip");
        ASSERT_TRUE (archive.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto r = extract (archive, out());
        // Start, first entry, the damaged entry, its error, the end.
        ASSERT_EQ (r.size(), 5) << c.what;
        // The error comes in a report of its own, after the one that announced the entry.
        const auto error = r[3]["Error"].toString();
        EXPECT_TRUE (error.contains (c.error) && error.contains ("second.txt")) << c.what << ": " << error;
        EXPECT_EQ (r[4]["Error"].toString(), error) << c.what;
        // What was written before the damaged entry stays; nothing is undone.
        EXPECT_EQ (out().getChildFile ("first.txt").loadFileAsString(), "first content") << c.what;
        EXPECT_FALSE (out().getChildFile ("second.txt").exists()) << c.what;
        EXPECT_FALSE (out().getChildFile ("third.txt").exists()) << c.what;
        // The next case needs an empty target, or a file left by this one could pass for its
        // result.
        out().deleteRecursively();
    }
}

// With overwrite on, a damaged entry leaves the user's file at its place as it
// was, and no part of the entry beside it.
TEST_F (ZipExtractionTest, ADamagedEntryLeavesTheFileItWouldReplaceAsItWas)
{
    // Level 9, since the damage below makes deflated data unreadable, which stored data would not
    // be.
    auto bytes = zipOf ({ { "kept.txt", "the entry's content, long enough to be packed by the deflater" } }, 9);
    const auto records = directoryRecords (bytes);
    ASSERT_EQ (records.size(), (size_t) 1);
    const auto local = (size_t) get32 (bytes, records[0] + 42);
    // The same way to the data's first byte as damageData takes in the test above.
    static_cast<juce::uint8*> (bytes.getData())[local + 30 + get16 (bytes, local + 26) + get16 (bytes, local + 28)] = 0xff;

    const auto archive = temp.get().getChildFile ("damaged.zip");
    ASSERT_TRUE (archive.replaceWithData (bytes.getData(), bytes.getSize()));
    ASSERT_TRUE (out().createDirectory());
    ASSERT_TRUE (out().getChildFile ("kept.txt").replaceWithText ("the user's own"));

    const auto r = extract (archive, out(), true);
    EXPECT_TRUE (r.getLast()["Error"].toString().contains ("kept.txt")) << juce::JSON::toString (juce::var (r));
    // The old text can survive only if the entry is unpacked elsewhere and put in place once it is
    // known to be whole. Writing straight into kept.txt would have emptied or changed it.
    EXPECT_EQ (out().getChildFile ("kept.txt").loadFileAsString(), "the user's own");
    // Hidden files are counted as well, so a part file whose name begins with a dot would make
    // this 2.
    EXPECT_EQ (out().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // A whole entry replaces it.
    extract (make ("good.zip", { "kept.txt" }, "new"), out(), true);
    // The same target with a good archive: the way to put a new file in place does work, and it
    // too leaves no part file.
    EXPECT_EQ (out().getChildFile ("kept.txt").loadFileAsString(), "new");
    EXPECT_EQ (out().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// A folder link in the target is the user's (the archive makes none): an
// entry below it is not written through it, the link is named, and every
// other entry is extracted.
TEST_F (ZipExtractionTest, AFolderLinkInTheTargetIsNotWrittenThroughAndTheRestIsExtracted)
{
    // Lies beside the target within the temp folder, so anything written through the link can be
    // found and counted.
    const auto elsewhere = temp.get().getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    ASSERT_TRUE (out().createDirectory());
    const auto link = out().getChildFile ("linked");
    ASSERT_TRUE (elsewhere.createSymbolicLink (link, true));

    // An entry directly below the link, one that would need a new folder below it, and a folder
    // entry that names the link itself.
    for (auto* entry : { "linked/escaped.txt", "linked/deeper/escaped.txt", "linked/" })
    {
        // The link's entry fails without ending the extraction, so third.txt is still expected.
        // This differs from an entry whose own path leads out of the target.
        const auto r = extract (make ("link.zip", { "first.txt", entry, "third.txt" }), out());
        const auto error = r.getLast()["Error"].toString();
        EXPECT_TRUE (error.contains ("The folder link " + link.getFullPathName().quoted() + " in the target is not written through"))
            << entry << ": " << error;
        EXPECT_TRUE (error.contains (entry)) << error;
        EXPECT_EQ ((int) r.getLast()["Status"], 2);
        EXPECT_TRUE (out().getChildFile ("first.txt").existsAsFile()) << entry;
        EXPECT_TRUE (out().getChildFile ("third.txt").existsAsFile()) << entry;
        // The link was not replaced by a real folder either.
        EXPECT_TRUE (link.isSymbolicLink());
        EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << entry;
        // Only the two extracted files are removed: the link has to stay for the next entry, and
        // the checks for first.txt and third.txt have to start afresh.
        out().getChildFile ("first.txt").deleteFile();
        out().getChildFile ("third.txt").deleteFile();
    }
}

// A writer cut off mid-write (a crash) leaves its part file; the next
// extraction into that folder removes it, and nothing else of the user's.
TEST_F (ZipExtractionTest, AnExtractionRemovesThePartFilesAnEarlierOneLeftInItsFolders)
{
    // The form that is cleared: ".taiv-", 16 hexadecimal digits, ".part". One lies in the target
    // and one in a subfolder, and the archive writes into both.
    const char* leftovers[] = { ".taiv-0123456789abcdef.part", "sub/.taiv-fedcba9876543210.part" };
    // Near misses in order: too few digits, no prefix, a "g" that is no hexadecimal digit, and a
    // name of the right form in a folder that no entry goes into.
    const char* kept[] = { ".taiv-0123.part", "mine.part", "sub/.taiv-0123456789abcdeg.part", "other/.taiv-0123456789abcdef.part" };

    for (auto* folder : { "sub", "other" })
        ASSERT_TRUE (out().getChildFile (folder).createDirectory());

    for (auto* name : leftovers)
        ASSERT_TRUE (out().getChildFile (name).replaceWithText ("cut off"));

    for (auto* name : kept)
        ASSERT_TRUE (out().getChildFile (name).replaceWithText ("the user's"));

    const auto r = extract (make ("two.zip", { "a.txt", "sub/b.txt" }), out());
    EXPECT_EQ (r.getLast()["Error"].toString(), "");
    EXPECT_EQ (out().getChildFile ("sub/b.txt").loadFileAsString(), "data");

    for (auto* name : leftovers)
        EXPECT_FALSE (out().getChildFile (name).exists()) << name;

    // The folder no entry went into is not the extraction's to clear.
    for (auto* name : kept)
        EXPECT_EQ (out().getChildFile (name).loadFileAsString(), "the user's") << name;
}

// An entry that names the target itself makes nothing and stops nothing.
TEST_F (ZipExtractionTest, AnEntryThatNamesTheTargetItselfExtractsTheRest)
{
    // Both paths come out at the target folder itself, the second by going into "sub" and back.
    for (auto* first : { "./", "sub/../" })
    {
        const auto r = extract (make ("dot.zip", { first, "a.txt", "sub/b.txt" }), out());
        EXPECT_EQ (r.getLast()["Error"].toString(), "") << first;
        EXPECT_EQ (out().getChildFile ("a.txt").loadFileAsString(), "data") << first;
        EXPECT_EQ (out().getChildFile ("sub/b.txt").loadFileAsString(), "data") << first;
        out().deleteRecursively();
    }
}

// An archive whose records share data, state more than it can inflate to,
// or hold fewer records than its end record counts, is refused whole, with
// an error that names it: nothing is extracted.
TEST_F (ZipExtractionTest, AnArchiveThatStatesWhatItCannotHoldIsRefusedWhole)
{
    using Patch = std::function<void (juce::MemoryBlock&, const std::vector<size_t>& records)>;

    // An end record without a comment has 22 bytes, so it can begin no later than that far from
    // the end, and the search goes backwards from there. It gives 0 if no signature is found;
    // testing for 0 before the next step keeps the unsigned index from wrapping. The block has to
    // have at least 22 bytes.
    const auto endRecord = [] (const juce::MemoryBlock& b)
    {
        for (auto i = b.getSize() - 22;; --i)
            if (get32 (b, i) == 0x06054b50 || i == 0)
                return i;
    };

    struct Case
    {
        const char* what;
        int compression;
        Patch patch;
        juce::String error;
    };

    // Offsets as in the test of damaged entries; in the end record 8 and 10 hold the number of
    // entries and 16 the directory's place. 0x00ffff packed bytes reach far past the next record.
    // The stored case changes both sizes so that they stay equal, the deflated one just the packed
    // size. A record moved by 4 bytes no longer points at a local signature, yet sharing is the
    // error expected: the archive is judged as a whole before its entries are looked at one by
    // one.
    const Case cases[] = {
        { "two records of one data", 0, [] (juce::MemoryBlock& b, auto& r) { put32 (b, r[2] + 42, get32 (b, r[1] + 42)); },
          "share their data" },
        { "records whose data overlaps", 0, [] (juce::MemoryBlock& b, auto& r) { put32 (b, r[2] + 42, get32 (b, r[1] + 42) + 4); },
          "share their data" },
        { "data that runs over the next record", 0, [] (juce::MemoryBlock& b, auto& r) { put32 (b, r[1] + 20, 0x00ffff); put32 (b, r[1] + 24, 0x00ffff); },
          "share their data" },
        { "deflated data that runs over the next record", 9, [] (juce::MemoryBlock& b, auto& r) { put32 (b, r[1] + 20, 0x00ffff); },
          "share their data" },
        { "a size beyond what the archive inflates to", 9, [] (juce::MemoryBlock& b, auto& r) { put32 (b, r[1] + 24, 0x7fffffff); },
          "more than an archive of" },
        { "fewer records than the end counts", 0,
          [endRecord] (juce::MemoryBlock& b, auto&) { const auto e = endRecord (b); put16 (b, e + 8, 5); put16 (b, e + 10, 5); },
          "holds 3 of the 5 entries its end record states" },
        { "a directory that lies past the file", 0,
          [endRecord] (juce::MemoryBlock& b, auto&) { put32 (b, endRecord (b) + 16, 0x7fff0000); },
          "holds 0 of the 3 entries its end record states" },
    };

    for (const auto& c : cases)
    {
        // Three equal contents, so the entries differ in name and place alone.
        const juce::String content ("the content of an entry, long enough to be packed by the deflater");
        auto bytes = zipOf ({ { "first.txt", content }, { "second.txt", content }, { "third.txt", content } }, c.compression);
        const auto records = directoryRecords (bytes);
        ASSERT_EQ (records.size(), (size_t) 3) << c.what;
        c.patch (bytes, records);

        const auto archive = temp.get().getChildFile ("stated.zip");
        ASSERT_TRUE (archive.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto r = extract (archive, out());
        // The number of reports is left open. The last one has to carry the error.
        ASSERT_GE (r.size(), 1) << c.what;
        const auto error = r.getLast()["Error"].toString();
        // The message names the archive, not an entry, as the whole archive is refused.
        EXPECT_TRUE (error.contains (c.error) && error.contains (archive.getFullPathName())) << c.what << ": " << error;
        // The first entry is not patched in these cases, so its absence shows that the refusal
        // came before the first write.
        EXPECT_FALSE (out().getChildFile ("first.txt").exists()) << c.what;
        out().deleteRecursively();
    }

    // The last entry's data running past the end of the file is that entry's error.
    auto bytes = zipOf ({ { "first.txt", "first.txt" }, { "last.txt", "last.txt" } }, 0);
    const auto records = directoryRecords (bytes);
    ASSERT_EQ (records.size(), (size_t) 2);
    // No record follows this entry, so the 65535 bytes overlap no other data; they just run past
    // the end of the file. Both sizes are set alike, so the entry is not refused for a difference
    // between them.
    put32 (bytes, records[1] + 20, 0x00ffff);
    put32 (bytes, records[1] + 24, 0x00ffff);
    const auto archive = temp.get().getChildFile ("past.zip");
    ASSERT_TRUE (archive.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto r = extract (archive, out());
    EXPECT_TRUE (r.getLast()["Error"].toString().contains ("last.txt: its data runs past the end of the archive"))
        << r.getLast()["Error"].toString();
    // Nothing is wrong with the archive as a whole here, so the entry before the bad one is
    // extracted.
    EXPECT_TRUE (out().getChildFile ("first.txt").existsAsFile());
    EXPECT_FALSE (out().getChildFile ("last.txt").exists());
}

namespace
{
/** A zip archive put together record by record, for the forms no writer makes. */
struct HandMadeZip
{
    // What finish() needs for the directory record. The offset is counted from the start of
    // `bytes`; a test that copies a local record into other data has to correct it before calling
    // finish().
    struct Entry
    {
        juce::String name;
        juce::int64 offset;
        int method;
        juce::uint32 crc, compressedSize, size;
    };

    /** A local record at the end so far: its name, an extra field of extraBytes
        that the bytes written next lie inside, and the data given. */
    Entry local (const juce::String& name, int method, const juce::MemoryBlock& data, juce::uint32 size, int extraBytes,
                 const juce::MemoryBlock& compressed = {})
    {
        // An empty `compressed` means that the data is stored as it is.
        const auto& packed = compressed.isEmpty() ? data : compressed;
        // The offset is taken before the signature is written, so it points at the record's start.
        // The check sum is over the unpacked data, as the format asks, while the packed size comes
        // from what will really be written.
        Entry e { name, bytes.getPosition(), method, (juce::uint32) crc32 (0, static_cast<const Bytef*> (data.getData()), (uInt) data.getSize()),
                  (juce::uint32) packed.getSize(), size };
        bytes.writeInt (0x04034b50);
        // Only the length of the extra field is written here. The caller's next bytes fill it, and
        // the data follows them; the caller also writes the data.
        writeFields (e, extraBytes);
        bytes.write (name.toRawUTF8(), name.getNumBytesAsUTF8());
        return e;
    }

    // The 26 bytes that local and directory records have in common: version, flags, method, time
    // and date, check sum, packed and unpacked size, and the lengths of name and extra field. With
    // the signature they make a local record's 30 fixed bytes.
    void writeFields (const Entry& e, int extraBytes)
    {
        bytes.writeShort (20);
        bytes.writeShort (0);
        bytes.writeShort ((short) e.method);
        bytes.writeInt (0);
        bytes.writeInt ((int) e.crc);
        bytes.writeInt ((int) e.compressedSize);
        bytes.writeInt ((int) e.size);
        bytes.writeShort ((short) e.name.getNumBytesAsUTF8());
        // The format has 16 bits for this length, so extraBytes must not pass 65535; the cast
        // would cut a larger number.
        bytes.writeShort ((short) extraBytes);
    }

    void write (const juce::MemoryBlock& b) { bytes.write (b.getData(), b.getSize()); }

    // Appends a directory record for each given entry and then the end record. It is called last,
    // as the directory's place is the position reached so far. The entries are listed in the order
    // given, whatever their offsets are.
    juce::MemoryBlock finish (const std::vector<Entry>& entries)
    {
        const auto directoryStart = bytes.getPosition();

        for (const auto& e : entries)
        {
            bytes.writeInt (0x02014b50);
            bytes.writeShort (20);
            // The directory states no extra field even where the local record has one, so a reader
            // learns where the data begins from the local record alone.
            writeFields (e, 0);
            bytes.writeShort (0);
            bytes.writeShort (0);
            bytes.writeShort (0);
            bytes.writeInt (0);
            bytes.writeInt ((int) e.offset);
            bytes.write (e.name.toRawUTF8(), e.name.getNumBytesAsUTF8());
        }

        const auto directoryEnd = bytes.getPosition();
        bytes.writeInt (0x06054b50);
        bytes.writeShort (0);
        bytes.writeShort (0);
        bytes.writeShort ((short) entries.size());
        bytes.writeShort ((short) entries.size());
        // The directory's size and then its place, both needed to find the records from the end.
        bytes.writeInt ((int) (directoryEnd - directoryStart));
        bytes.writeInt ((int) directoryStart);
        // No comment follows, so the end record has the smallest size, 22 bytes.
        bytes.writeShort (0);
        return bytes.getMemoryBlock();
    }

    juce::MemoryOutputStream bytes;
};
} // namespace

// An entry's data starts after its local record's name and extra field:
// data that runs over the records after it by their length was taken to end
// before them, and entries lying inside another's data were extracted whole.
TEST_F (ZipExtractionTest, EntriesWhoseDataRunsIntoTheRecordsAfterThemAreRefusedWhole)
{
    // The archive is built by a function, so each case can keep its steps and working values to
    // itself.
    struct Case { const char* what; std::function<juce::MemoryBlock()> make; };

    const Case cases[] = {
        { "a second entry inside the first's data", []
          {
              // b.txt's record and data, which are also the end of a.txt's data.
              HandMadeZip inner;
              // 24 characters and the closing zero byte.
              const juce::MemoryBlock b ("the second entry's data.", 25);
              auto second = inner.local ("b.txt", 0, b, 25, 0);
              inner.write (b);

              HandMadeZip zip;
              juce::MemoryBlock a (40, true);
              // 40 zero bytes, then b.txt's record (30 + 5 bytes) and its 25 bytes of data:
              // a.txt's data has 100 bytes.
              a.append (inner.bytes.getData(), inner.bytes.getDataSize());
              const auto first = zip.local ("a.txt", 0, a, (juce::uint32) a.getSize(), 100);
              zip.write (juce::MemoryBlock (100, true));
              // The record and name of a.txt take 35 bytes and its extra field 100, so its data
              // covers 135 to 235. b.txt's record lies 40 bytes into that, at 175, and its data
              // ends at 235 too. A reader that overlooked the extra field would place a.txt's data
              // at 35 to 135, clear of b.txt.
              second.offset = zip.bytes.getPosition() + 40;
              zip.write (a);
              return zip.finish ({ first, second });
          } },
        { "sixty records whose extra fields step over those after them to one kernel", []
          {
              // 200 KB of zeros, deflated to a few hundred bytes.
              const juce::MemoryBlock zeros (200000, true);
              juce::MemoryOutputStream packedOut;

              {
                  // Raw deflate without a zlib header is what method 8 of a zip holds. The inner
                  // scope matters: the stream has to be finished before packedOut holds the
                  // complete data.
                  juce::GZIPCompressorOutputStream deflater (packedOut, 9, juce::GZIPCompressorOutputStream::windowBitsRaw);
                  deflater.write (zeros.getData(), zeros.getSize());
              }

              const auto kernel = packedOut.getMemoryBlock();
              const int numRecords = 60, nameBytes = 7;
              // A record, its name ("f00.txt" has 7 bytes) and a filler as long as the kernel. The
              // shared kernel comes after sixty of these, at 60 * spacing.
              const auto spacing = 30 + nameBytes + (int) kernel.getSize();
              const auto kernelAt = numRecords * spacing;
              HandMadeZip zip;
              std::vector<HandMadeZip::Entry> entries;

              for (int i = 0; i < numRecords; ++i)
              {
                  const auto name = "f" + juce::String (i).paddedLeft ('0', 2) + ".txt";
                  // The extra field reaches from the end of this record's name to the kernel, so
                  // each entry's data begins at kernelAt. For the last record that is spacing -
                  // 37, just its own filler; for the one before it, a whole spacing more. Sixty
                  // entries thus state 12,000,000 bytes that rest on one kernel.
                  entries.push_back (zip.local (name, 8, zeros, (juce::uint32) zeros.getSize(), kernelAt - (i * spacing + 30 + nameBytes), kernel));
                  // The filler stands where the data would be if there were no extra field. To a
                  // reader that overlooks the field, the entries lie neatly side by side.
                  zip.write (juce::MemoryBlock (kernel.getSize(), true));
              }

              zip.write (kernel);
              return zip.finish (entries);
          } },
    };

    for (const auto& c : cases)
    {
        const auto bytes = c.make();
        const auto archive = temp.get().getChildFile ("overlapping.zip");
        ASSERT_TRUE (archive.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto r = extract (archive, out());
        const auto error = r.getLast()["Error"].toString();
        EXPECT_TRUE (error.contains ("share their data") && error.contains (archive.getFullPathName())) << c.what << ": " << error;
        // The target folder itself may have been made, but it has to be empty.
        EXPECT_FALSE (out().exists() && out().getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0) << c.what;
        out().deleteRecursively();
    }
}

// An archive cut inside its directory or its end record is no archive
// without entries: its extraction ends with an error that names it.
TEST_F (ZipExtractionTest, AnArchiveCutShortEndsWithAnError)
{
    const auto whole = zipOf ({ { "first.txt", "first content" }, { "second.txt", "second content" } }, 0);
    const auto records = directoryRecords (whole);
    ASSERT_EQ (records.size(), (size_t) 2);

    struct Case { const char* what; size_t length; };
    // The first cut leaves 10 of the 46 fixed bytes of the second directory record. The next
    // leaves the directory complete but takes off the whole end record of 22 bytes. The last
    // leaves 17 bytes of the end record, with its signature.
    const Case cases[] = {
        { "inside the directory", records[1] + 10 },
        { "after the directory", whole.getSize() - 22 },
        { "inside the end record", whole.getSize() - 5 },
    };

    for (const auto& c : cases)
    {
        const auto archive = temp.get().getChildFile ("cut.zip");
        ASSERT_TRUE (archive.replaceWithData (whole.getData(), c.length));

        const auto r = extract (archive, out());
        // Start and end: the error stands in the end report, and no entry is announced.
        ASSERT_EQ (r.size(), 2) << c.what;
        const auto error = r[1]["Error"].toString();
        EXPECT_TRUE (error.contains (archive.getFullPathName()) && error.contains ("cut short")) << c.what << ": " << error;
        EXPECT_FALSE (out().getChildFile ("first.txt").exists()) << c.what;
    }
}

// "TotalBytesWritten" counts what was written: an entry kept as the user's
// file, or refused, is not.
TEST_F (ZipExtractionTest, TotalBytesWrittenCountsOnlyWhatWasWritten)
{
    ASSERT_TRUE (out().createDirectory());
    ASSERT_TRUE (out().getChildFile ("kept.txt").replaceWithText ("old"));

    auto r = extract (make ("kept.zip", { "a.txt", "kept.txt", "c.txt" }), out(), false);
    ASSERT_EQ (r.size(), 5);
    // The report for c.txt: a.txt's 4 bytes are counted and those of kept.txt are not. The end
    // report adds c.txt and comes to 8, not 12.
    EXPECT_EQ ((juce::int64) r[3]["TotalBytesWritten"], 4);
    EXPECT_EQ ((juce::int64) r[4]["TotalBytesWritten"], 8);
    EXPECT_EQ (out().getChildFile ("kept.txt").loadFileAsString(), "old");

    r = extract (make ("refused.zip", { "first.txt", "../escaped.txt" }), out());
    EXPECT_FALSE (r.getLast()["Error"].toString().isEmpty());
    // first.txt was written before the refusal, so its 4 bytes stay in the count.
    EXPECT_EQ ((juce::int64) r.getLast()["TotalBytesWritten"], 4);
}

// An entry of a name any folder takes is extracted: 253 bytes once failed on
// its part file's name, and a dangling link named like that blocked it. An
// entry that cannot be written where it goes is reported, and the entries
// after it are still extracted; the final report names it.
TEST_F (ZipExtractionTest, AnEntryOfALegalNameIsExtractedAndOneThatFailsLosesNoOther)
{
    // Common file systems take names of up to 255 bytes. Adding ".part" to 253 bytes would give
    // 258, so the part file's name cannot be made from the entry's.
    const auto japanese = japaneseNameOf253Bytes (".wav");
    ASSERT_EQ (japanese.getNumBytesAsUTF8(), (size_t) 253);
    ASSERT_TRUE (out().createDirectory());
    // The link's aim, "gone", does not exist. It occupies the name that a part file called after
    // a.txt would have.
    ASSERT_TRUE (temp.get().getChildFile ("gone").createSymbolicLink (out().getChildFile ("a.txt.part"), true));

    // The long name is tried in the target itself and in a subfolder that the extraction has to
    // make.
    auto r = extract (make ("names.zip", { japanese, "a.txt", "sub/" + japanese }), out());
    EXPECT_EQ (r.getLast()["Error"].toString(), "");
    EXPECT_EQ (out().getChildFile (japanese).loadFileAsString(), "data");
    EXPECT_EQ (out().getChildFile ("a.txt").loadFileAsString(), "data");
    EXPECT_EQ (out().getChildFile ("sub").getChildFile (japanese).loadFileAsString(), "data");
    out().deleteRecursively();

    // `prepare` puts the obstacle into the target. It runs after the target has been made and
    // before the extraction.
    struct Case { const char* what; juce::String entry; std::function<void()> prepare; };
    const Case cases[] = {
        { "a name longer than a folder takes", juce::String::repeatedString ("n", 300), [] {} },
        { "a folder at the file's place", "blocked", [this] { out().getChildFile ("blocked").createDirectory(); } },
        { "a file at a folder's place", "file/b.txt", [this] { out().getChildFile ("file").replaceWithText ("mine"); } },
    };

    for (const auto& c : cases)
    {
        // The target is deleted at the end of each round, and the obstacles need it to be there.
        ASSERT_TRUE (out().createDirectory());
        c.prepare();
        r = extract (make ("failing.zip", { "first.txt", c.entry, "third.txt" }), out());

        // Start, first entry, the failing entry, its error, the third entry, the end.
        ASSERT_EQ (r.size(), 6) << c.what << " " << juce::JSON::toString (juce::var (r));
        const auto error = r[3]["Error"].toString();
        EXPECT_TRUE (error.startsWith ("Failed to ")) << c.what << ": " << error;
        EXPECT_EQ (r[4]["CurrentFile"].toString(), "third.txt") << c.what;
        // The end report is checked for containing the error, not for being equal to it, so it may
        // say more.
        EXPECT_TRUE (r[5]["Error"].toString().contains (error)) << c.what << ": " << r[5]["Error"].toString();
        // first.txt and third.txt with 4 bytes each; the failed entry adds nothing.
        EXPECT_EQ ((juce::int64) r[5]["TotalBytesWritten"], 8) << c.what;
        EXPECT_EQ (out().getChildFile ("third.txt").loadFileAsString(), "data") << c.what;
        out().deleteRecursively();
    }
}

// Two extractions into one folder at once: neither fails on a folder the
// other has just made.
TEST_F (ZipExtractionTest, TwoExtractionsIntoOneFolderAtOnceBothComplete)
{
    // The two archives have the same folders but no file in common, so the threads can meet only
    // in making folders.
    const juce::File archives[] = { make ("one.zip", { "a/b/c/x.txt", "a/b/d/x.txt", "a/e/x.txt", "f/x.txt" }),
                                    make ("two.zip", { "a/b/c/y.txt", "a/b/d/y.txt", "a/e/y.txt", "f/y.txt" }) };

    for (int round = 0; round < 40; ++round)
    {
        // Without this the folders would be there from the second round on, and nothing would be
        // left to compete for.
        out().deleteRecursively();
        juce::Array<juce::var> reports[2];
        std::thread threads[2];

        // `t` is captured by value, as the loop changes it while the threads run. Each thread
        // fills its own element of `reports`, which is read after both joins.
        for (int t = 0; t < 2; ++t)
            threads[t] = std::thread ([&, t] { reports[t] = extract (archives[t], out()); });

        for (auto& t : threads)
            t.join();

        for (const auto& r : reports)
            ASSERT_EQ (r.getLast()["Error"].toString(), "") << "round " << round;
    }

    EXPECT_EQ (out().getChildFile ("a/b/c/y.txt").loadFileAsString(), "data");
}

// Another program swaps a folder of the target for a link to a folder beside
// it and back, again and again, while archives are extracted: whatever each
// extraction reports, nothing is ever written where the link leads, and no
// part file stays anywhere.
TEST_F (ZipExtractionTest, AFolderSwappedForALinkIsNeverWrittenThrough)
{
    const auto outside = temp.get().getChildFile ("outside");
    ASSERT_TRUE (outside.createDirectory());
    ASSERT_TRUE (out().getChildFile ("sub").createDirectory());
    const auto archive = make ("swapped.zip", { "sub/a.txt", "sub/deeper/b.txt", "sub/c.txt", "sub/d.txt" });

    {
        // The block ends this object's life before the folders are checked below.
        SwappedFolder swapped (out().getChildFile ("sub"), outside);
        ASSERT_TRUE (swapped.isReady());

        // At least until one extraction found the folder at its place: the
        // swapper may sit in either state for a while.
        for (int i = 0; i < 60 || (! out().getChildFile ("sub/a.txt").existsAsFile() && i < 20000); ++i)
            extract (archive, out());

        // Without a swap the checks below would hold for no reason.
        EXPECT_GT (swapped.getNumSwaps(), 0);
    }

    EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0)
        << outside.findChildFiles (juce::File::findFilesAndDirectories, true, "*").getFirst().getFullPathName();

    // A part file left behind would show here, as its name is none of the four.
    for (const auto& f : out().findChildFiles (juce::File::findFiles, true, "*"))
        EXPECT_TRUE (juce::StringArray ({ "a.txt", "b.txt", "c.txt", "d.txt" }).contains (f.getFileName())) << f.getFullPathName();

    EXPECT_EQ (out().getChildFile ("sub/a.txt").loadFileAsString(), "data");
}

// Two entries whose 64-bit sizes add up past what 64 bits hold: the total
// is limited, not wrapped, and the archive is refused whole.
TEST_F (ZipExtractionTest, SizesWhoseTotalPassesWhat64BitsHoldAreRefusedWhole)
{
    // Written by hand, as both the 64-bit sizes and the false numbers in them have to be set
    // directly.
    juce::MemoryOutputStream bytes;
    juce::Array<juce::int64> places;
    const int crc = (int) 0x8cdc1683; // CRC-32 of "x"

    for (auto* name : { "a.txt", "b.txt" })
    {
        // Noted before the signature is written, as the directory record has to give the local
        // record's start.
        places.add (bytes.getPosition());
        bytes.writeInt (0x04034b50);
        // 45 is the version of the format that brought in the 64-bit fields.
        bytes.writeShort (45);
        bytes.writeShort (0);
        bytes.writeShort (0);
        bytes.writeInt (0);
        bytes.writeInt (crc);
        // The local record tells the truth, one byte stored as one byte. The huge size is stated
        // in the directory alone.
        bytes.writeInt (1);
        bytes.writeInt (1);
        bytes.writeShort (5);
        bytes.writeShort (0);
        bytes.write (name, 5);
        bytes.writeByte ('x');
    }

    const auto directoryStart = bytes.getPosition();

    for (int i = 0; i < 2; ++i)
    {
        bytes.writeInt (0x02014b50);
        bytes.writeShort (45);
        bytes.writeShort (45);
        bytes.writeShort (0);
        bytes.writeShort (0);
        bytes.writeInt (0);
        bytes.writeInt (crc);
        bytes.writeInt (1);          // compressed
        // Written as 0xffffffff, the format's mark for a size that is found in the 64-bit extra
        // field.
        bytes.writeInt (-1);         // uncompressed: in the extra field
        bytes.writeShort (5);
        // The extra field's length: 2 bytes of tag, 2 of length and one 8-byte size.
        bytes.writeShort (12);
        bytes.writeShort (0);
        bytes.writeShort (0);
        bytes.writeShort (0);
        bytes.writeInt (0);
        bytes.writeInt ((int) places[i]);
        bytes.write (i == 0 ? "a.txt" : "b.txt", 5);
        // The tag of the 64-bit extra field. Only the unpacked size was marked above, so that is
        // the one value it holds.
        bytes.writeShort (0x0001);
        bytes.writeShort (8);
        // Each size still fits in a signed 64-bit number, but their sum does not: twice (2^63 -
        // 11) is 2^64 - 22, which would wrap to -22 and pass any check for being too large.
        bytes.writeInt64 (std::numeric_limits<juce::int64>::max() - 10);
    }

    const auto directoryEnd = bytes.getPosition();
    bytes.writeInt (0x06054b50);
    bytes.writeShort (0);
    bytes.writeShort (0);
    bytes.writeShort (2);
    bytes.writeShort (2);
    bytes.writeInt ((int) (directoryEnd - directoryStart));
    bytes.writeInt ((int) directoryStart);
    bytes.writeShort (0);

    const auto archive = temp.get().getChildFile ("total.zip");
    ASSERT_TRUE (archive.replaceWithData (bytes.getData(), bytes.getDataSize()));

    const auto r = extract (archive, out());
    const auto error = r.getLast()["Error"].toString();
    // The same error as for a single size that the archive cannot inflate to, so the limited total
    // goes through the same check.
    EXPECT_TRUE (error.contains ("more than an archive of") && error.contains (archive.getFullPathName())) << error;
    EXPECT_FALSE (out().getChildFile ("a.txt").exists());
}

// An archive of more entries than 16 bits count keeps its count in the
// 64-bit end record: 70,000 entries were counted and extracted as 65,535.
TEST_F (ZipExtractionTest, AnArchiveOfMoreThan65535EntriesIsExtractedWhole)
{
    const auto archive = temp.get().getChildFile ("many.zip");
    ASSERT_TRUE (writeZip64Archive (archive, 70000));

    std::unique_ptr<ZipArchive> zip;
    // The count is read from the opened archive first, so a wrong count is told apart from entries
    // lost during the extraction.
    ASSERT_TRUE (ZipArchive::open (archive, zip).wasOk());
    EXPECT_EQ (zip->getNumEntries(), 70000);

    const auto r = extract (archive, out());
    // Start and end alone, as for the other archive of many entries.
    ASSERT_EQ (r.size(), 2);
    EXPECT_EQ (r[1]["Error"].toString(), "");
    // The single byte is the "x" of last.txt, so the other entries hold no data.
    EXPECT_EQ ((juce::int64) r[1]["TotalBytesWritten"], 1);
    EXPECT_TRUE (out().getChildFile ("d").isDirectory());
    EXPECT_EQ (out().getChildFile ("last.txt").loadFileAsString(), "x");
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
        // "NAME" has four bytes like each of the replacements, so no length or offset in the
        // archive changes. The archive is made anew for each name, as the file is overwritten
        // below.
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

        // One in the local record and one in the directory record. Any other number would mean
        // that the scan hit something else or missed a header.
        ASSERT_EQ (replaced, 2);
        ASSERT_TRUE (archive.replaceWithData (bytes.getData(), bytes.getSize()));

        // JUCE asserted on making a text of such a name, before the refusal.
        JuceAssertionTrap assertions;
        // The trap has to exist before the extraction and is read right after it, so that what it
        // caught belongs to this run.
        const auto r = extract (archive, out());
        const auto what = ::testing::PrintToString (name);
        const auto fired = assertions.takeFired();
        EXPECT_TRUE (fired.isEmpty()) << what << ": " << fired.joinIntoString (", ");
        // Start, first entry, the refused entry, its error, the end.
        ASSERT_EQ (r.size(), 5) << what;
        // The entry is announced with an empty name, since no text can be made of its bytes.
        EXPECT_TRUE (r[2]["CurrentFile"].toString().isEmpty()) << what;
        EXPECT_TRUE (r[3]["Error"].toString().contains ("no valid text")) << what << r[3]["Error"].toString();
        EXPECT_EQ ((int) r[4]["Status"], 2);
        EXPECT_TRUE (out().getChildFile ("first.txt").existsAsFile());
        EXPECT_FALSE (out().getChildFile ("third.txt").exists());
        out().deleteRecursively();
    }
}

// Older tools wrote names in the DOS code page 437 and no UTF-8 flag: such a
// name is read as that code page; one without the flag that is UTF-8 is read
// as UTF-8, as many writers leave the flag off.
TEST_F (ZipExtractionTest, ANameWithoutTheUtf8FlagIsReadAsTheDosCodePageWhereItIsNoUtf8)
{
    struct Case { std::vector<juce::uint8> bytes; const char* name; };
    // Each name has 8 bytes, the length of "NAME.txt" that it replaces, which is why two of them
    // end in ".tx". In the first, 0x82 alone is no valid UTF-8 and is read by the code page as an
    // e with an acute accent. In the last, 0xc3 0xa9 is valid UTF-8 and gives that same letter; by
    // the code page it would have become two characters.
    const Case cases[] = {
        { { 'C', 'a', 'f', 0x82, '.', 't', 'x', 't' }, "Caf\xc3\xa9.txt" },
        { { 0x8e, 0x99, 0x9a, 0xe1, '.', 't', 'x', 't' }, "\xc3\x84\xc3\x96\xc3\x9c\xc3\x9f.txt" },
        { { 'd', '/', 0xb3, 0xc4, 0xf4, '.', 't', 'x' }, "d/\xe2\x94\x82\xe2\x94\x80\xe2\x8c\xa0.tx" },
        { { 'C', 'a', 'f', 0xc3, 0xa9, '.', 't', 'x' }, "Caf\xc3\xa9.tx" },
    };

    for (const auto& c : cases)
    {
        const auto archive = make ("dos.zip", { "first.txt", "NAME.txt", "third.txt" });
        juce::MemoryBlock bytes;
        ASSERT_TRUE (archive.loadFileAsData (bytes));
        auto* raw = static_cast<juce::uint8*> (bytes.getData());
        int replaced = 0;

        for (size_t i = 0; i + 8 <= bytes.getSize(); ++i)
        {
            if (std::memcmp (raw + i, "NAME.txt", 8) == 0)
            {
                std::memcpy (raw + i, c.bytes.data(), 8);
                ++replaced;
            }

            // Each record's UTF-8 flag taken off: bit 11 of the local and the directory record's flags.
            const auto signature = (juce::uint32) raw[i] | ((juce::uint32) raw[i + 1] << 8) | ((juce::uint32) raw[i + 2] << 16)
                                   | ((juce::uint32) raw[i + 3] << 24);

            // The flags stand at offset 6 in a local record and at 8 in a directory record, low
            // byte first. Bit 11 is therefore bit 3 (0x08) of the byte after that, at 7 and at 9.
            if (signature == 0x04034b50)
                raw[i + 7] &= (juce::uint8) ~0x08;
            else if (signature == 0x02014b50)
                raw[i + 9] &= (juce::uint8) ~0x08;
        }

        ASSERT_EQ (replaced, 2);
        ASSERT_TRUE (archive.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto name = juce::String::fromUTF8 (c.name);
        const auto r = extract (archive, out());
        // Start, three entries and the end: no report of an error in between.
        ASSERT_EQ (r.size(), 5) << name;
        EXPECT_EQ (r[2]["CurrentFile"].toString(), name);
        EXPECT_EQ (r.getLast()["Error"].toString(), "") << name;
        EXPECT_EQ (out().getChildFile (name).loadFileAsString(), "data") << name;
        EXPECT_TRUE (out().getChildFile ("third.txt").existsAsFile()) << name;
        out().deleteRecursively();
    }
}

TEST_F (ZipExtractionTest, ATargetThatIsNoAbsolutePathEndsWithAnError)
{
    // What cannot serve as an absolute path, a relative one or a number, gives the empty
    // juce::File, which the extraction below is then given as its target.
    EXPECT_EQ (ZipExtraction::targetFolderFor ("relative/folder"), juce::File());
    EXPECT_EQ (ZipExtraction::targetFolderFor (5), juce::File());
    EXPECT_EQ (ZipExtraction::targetFolderFor ("/abs").getFullPathName(), "/abs");
    // "~" counts as absolute, since juce::File resolves it to the user's home folder.
    EXPECT_EQ (ZipExtraction::targetFolderFor ("~/x"), juce::File ("~/x"));

    const auto r = extract (make ("three.zip", { "a.txt" }), juce::File());
    ASSERT_EQ (r.size(), 2);
    EXPECT_EQ ((int) r[1]["Status"], 2);
    EXPECT_FALSE (r[1]["Error"].toString().isEmpty());
    // The working folder is where a path without a root would have led.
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
    // The script writes below this folder, so its files stay apart from other tests.
    PrivateTempFolder temp { "taiv_script_zip" };
};
} // namespace

TEST_F (ScriptZipExtraction, ReportsReachTheScriptCallback)
{
    const auto archive = temp.get().getChildFile ("one.zip");

    {
        // The inner block closes the file, which writes out what the stream still holds, before
        // the script opens the archive.
        juce::ZipFile::Builder builder;
        builder.addEntry (new juce::MemoryInputStream ("abc", 3, true), 0, "a.txt", {});
        juce::FileOutputStream out (archive);
        builder.writeToStream (out, nullptr);
    }

    const auto target = temp.get().getChildFile ("out");
    // Set before the script is compiled, because its init code calls Globals.f at once.
    mc.getGlobalVariableObject()->setProperty ("f", juce::var (new ScriptingObjects::ScriptFile (processor, archive)));
    runInit ("Globals.reports = [];\n"
             "Globals.f.extractZipFile(\"" + target.getFullPathName() + "\", true, function(s) { Globals.reports.push(s.Status); });");

    // The loading thread runs the task; the callback tasks reach the script afterwards.
    for (int i = 0; i < 200000 && global ("reports").size() < 3; ++i)
    {
        // The callbacks reach the script through the message loop, so waiting alone would not
        // bring the reports. The number of rounds is limited, so a missing report fails the check
        // below instead of hanging the test.
        pumpMessages();
        std::this_thread::yield();
    }

    // The start, the one entry and the end, in the order in which the script received them.
    EXPECT_TRUE (sameValues (global ("reports"), juce::Array<juce::var> { 0, 1, 2 })) << juce::JSON::toString (global ("reports"));
    EXPECT_EQ (target.getChildFile ("a.txt").loadFileAsString(), "abc");
}

} // namespace taiv::test

namespace taiv::test
{
TEST_F (ScriptZipExtraction, APartUpdaterTicksOnTheMessageThreadUntilDestroyed)
{
    // Declared before the updater, whose callback refers to it, so it is still there whenever a
    // tick comes.
    int ticks = 0;
    auto updater = std::make_unique<PartUpdater> ([&] { ++ticks; }, 1);

    for (int i = 0; i < 1000000 && ticks < 2; ++i)
    {
        // The ticks are delivered in here, on the test's own thread, which is why a plain int will
        // do.
        pumpMessages();
        std::this_thread::yield();
    }

    EXPECT_GE (ticks, 2);
    updater.reset();
    // A tick still waiting when the updater was destroyed would arrive during the pumping below
    // and change the count.
    const auto afterDestruction = ticks;

    for (int i = 0; i < 1000; ++i)
        pumpMessages();

    EXPECT_EQ (ticks, afterDestruction);
}
} // namespace taiv::test
