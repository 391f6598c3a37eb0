#include "tests/scripting/objects/ObjectsFixture.h"

#include "scripting/objects/ScriptFile.h"
#include "tests/support/LargeDirectoryZip.h"
#include "tests/support/PrivateTempFolder.h"

#include <unistd.h>

namespace taiv::test
{
namespace
{
using ScriptingObjects::ScriptFile;

/** File objects of the interface processor whose content is larger than a
    bound on the cost of reading it. */
struct FileContent : public ApiFixture
{
    juce::ReferenceCountedObjectPtr<ScriptFile> make (const juce::String& name) const
    {
        return new ScriptFile (processor, temp.get().getChildFile (name));
    }

    static juce::var call (ApiClass& o, const char* method)
    {
        int slot = -1, numArgs = -1;
        EXPECT_TRUE (o.findFunction (method, slot, numArgs)) << method;
        return o.callFunction (slot, nullptr, 0);
    }

    PrivateTempFolder temp { "taiv_file_content" };
};
} // namespace

// The digest is that of the file's whole content, or none with a report:
// a hash reads at most a gigabyte (a terabyte once held the script thread
// for good). Past the bound the caller is told which file and which bound;
// below it, a file far larger than a text read whole hashes as its content.
// The files are holes, read as zeros. (A hash of a file of exactly 1 GB takes
// too long in a Debug build to run with every suite.)
TEST_F (FileContent, AHashPastItsBoundNamesTheBoundAndTheFile)
{
    const auto big = make ("long-sample.wav");
    ASSERT_TRUE (big->getFile().create());
    ASSERT_EQ (::truncate (big->getFile().getFullPathName().toRawUTF8(), (off_t) (((juce::int64) 1 << 30) + 1)), 0);

    reports.clear();
    EXPECT_EQ (call (*big, "getHash").toString(), juce::String::repeatedString ("0", 64));
    const auto said = reports.getReports().joinIntoString ("\n");
    EXPECT_TRUE (said.contains (big->getFile().getFullPathName().quoted()) && said.contains ("1.0 GB")) << said;

    const auto within = make ("sample.wav");
    ASSERT_TRUE (within->getFile().create());
    ASSERT_EQ (::truncate (within->getFile().getFullPathName().toRawUTF8(), (off_t) (16 * 1024 * 1024 + 1)), 0);

    reports.clear();
    EXPECT_EQ (call (*within, "getHash").toString(), "1003b1b5dc078189799a1216ce0f9fbcebb94e8b6b83c58c4b03345f07f94ced");
    EXPECT_TRUE (reports.getReports().isEmpty()) << reports.getReports().joinIntoString ("\n");
}

// An archive whose directory runs to more than 64 MB (1100 entries, each with
// a comment of 64000 bytes) holds its 1100 entries, as JUCE's own reader of
// the path counts them, not none.
TEST_F (FileContent, AZipWithALargeDirectoryCountsItsEntries)
{
    const auto archive = make ("commented.zip");
    ASSERT_TRUE (writeLargeDirectoryZip (archive->getFile(), 1100, 64000));
    ASSERT_GT (archive->getFile().getSize(), (juce::int64) 64 * 1024 * 1024);

    // JUCE's own reader of the path, the reference.
    juce::ZipFile reference (archive->getFile());
    ASSERT_EQ (reference.getNumEntries(), 1100);

    reports.clear();
    EXPECT_EQ ((int) call (*archive, "getNumZippedItems"), 1100);
}

// An archive of more entries than 16 bits count keeps its count in the 64-bit
// end record; 70,000 entries counted as 65,535 (the 16-bit record's 0xffff).
TEST_F (FileContent, AZipOfMoreThan65535EntriesCountsThemAll)
{
    const auto archive = make ("many.zip");
    ASSERT_TRUE (writeZip64Archive (archive->getFile(), 70000));

    reports.clear();
    EXPECT_EQ ((int) call (*archive, "getNumZippedItems"), 70000);
    EXPECT_TRUE (reports.getReports().isEmpty()) << reports.getReports().joinIntoString ("\n");
}

// An archive cut inside its directory counts no entries and says why, where
// it passed for an archive without entries.
TEST_F (FileContent, ACutZipCountsNoEntriesAndSaysWhy)
{
    juce::ZipFile::Builder builder;
    builder.addEntry (new juce::MemoryInputStream ("abc", 3, true), 0, "a.txt", {});
    juce::MemoryOutputStream bytes;
    builder.writeToStream (bytes, nullptr);

    const auto archive = make ("cut.zip");
    ASSERT_TRUE (archive->getFile().replaceWithData (bytes.getData(), bytes.getDataSize() - 10));

    reports.clear();
    EXPECT_EQ ((int) call (*archive, "getNumZippedItems"), 0);
    const auto said = reports.getReports().joinIntoString ("\n");
    EXPECT_TRUE (said.contains ("cut short") && said.contains (archive->getFile().getFullPathName())) << said;
}

} // namespace taiv::test
