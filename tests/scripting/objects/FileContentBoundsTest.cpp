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

// The digest is the file's whole content whatever its size: a sample of more
// than a gigabyte has a hash as any other file (its read costs time, not
// memory). The file is a hole, read as zeros; the digest is that of
// 2^30 + 1 zero bytes.
TEST_F (FileContent, TheHashOfAFileAboveAGigabyteIsItsDigest)
{
    const auto big = make ("long-sample.wav");
    ASSERT_TRUE (big->getFile().create());
    ASSERT_EQ (::truncate (big->getFile().getFullPathName().toRawUTF8(), (off_t) (((juce::int64) 1 << 30) + 1)), 0);

    reports.clear();
    EXPECT_EQ (call (*big, "getHash").toString(), "6d9bfe50425f2dfe4e2ac07efee1f0bc9d567348ad4aed62704ffe6f5884e9a8");
    EXPECT_TRUE (reports.getReports().isEmpty()) << reports.getReports().joinIntoString ("\n");
}

// A zip archive is read by JUCE's reader: an archive whose directory runs to
// more than 64 MB (1100 entries, each with a comment of 64000 bytes) holds
// its 1100 entries, not none.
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

} // namespace taiv::test
