/*
 * Runs the documentation download against two temporary folders, one reached as the server through
 * a file URL and one used as the local cache. The fixture fills both with small compressed trees
 * and hash files; a test then changes some of them, calls downloadFromServer() and reads back the
 * result code, the names inside the local blobs and the stored hashes. The later tests call static
 * helpers alone: result messages, hash parsing and the text fetcher. Trees shared through
 * DatabaseCrawler are not tied to a fixture, so they are cleared between cases.
 */
#include "codec/zstd/ZCompressor.h"
#include "tests/support/EndsInTime.h"
#include "tests/support/LogCapture.h"
#include "ui/documentation/DocUpdater.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace taiv::test
{
namespace
{

/** A cache folder for the documentation and a server folder reached as a file URL. */
struct ServerHolder : public MarkdownDatabaseHolder
{
    ServerHolder (const juce::File& c, const juce::File& s) : cache (c), server (s) { setForceCachedDataUse (true); }

    juce::URL getBaseURL() const override { return juce::URL (server); }
    void registerContentProcessor (MarkdownContentProcessor*) override {}
    void registerItemGenerators() override {}
    juce::File getCachedDocFolder() const override { return cache; }
    juce::File getDatabaseRootDirectory() const override { return cache; }

    juce::File cache, server;
};

// The name is the tree's one property, enough to tell an old blob from a new one. A gtest ASSERT
// needs a void function and returns from this helper alone, so a failed write is recorded while
// the caller goes on.
void writeBlob (const juce::File& f, const juce::String& name)
{
    f.getParentDirectory().createDirectory();
    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor (2, 19);
    juce::ValueTree tree ("Blob");
    tree.setProperty ("Name", name, nullptr);
    ASSERT_TRUE (compressor.compress (tree, f).wasOk());
}

void writeHash (const juce::File& f, juce::int64 content, juce::int64 images)
{
    f.getParentDirectory().createDirectory();
    f.replaceWithText ("{ \"content-hash\": " + juce::String (content) + ", \"image-hash\": " + juce::String (images) + " }");
}

// A tree that stays invalid has no properties and gives an empty name, so an unreadable blob shows
// up as a wrong name in the caller's check.
juce::String blobName (const juce::File& f)
{
    juce::ValueTree t;
    DatabaseCrawler::expandFile (f, t);
    return t["Name"].toString();
}

// Starts with equal hashes on both sides (11 for content, 22 for images) but different blob names,
// so a blob replaced without need is noticed.
struct DownloadFixture : public ::testing::Test
{
    DownloadFixture()
    {
        writeBlob (serverCache ("content.dat"), "new content");
        writeBlob (serverCache ("images.dat"), "new images");
        writeHash (serverCache ("hash.json"), 11, 22);
        writeBlob (local ("content.dat"), "old content");
        writeBlob (local ("images.dat"), "old images");
        writeHash (local ("hash.json"), 11, 22);
        // No cancel by default; a test that wants one replaces this callback.
        updater.shouldExit = [] { return false; };
    }

    ~DownloadFixture() override { DatabaseCrawler::clearSharedTrees(); }

    // The server's files lie in a "cache" folder below the base URL, the local ones directly in
    // the cache folder.
    juce::File serverCache (const juce::String& name) const { return serverDir.getFile().getChildFile ("cache/" + name); }
    juce::File local (const juce::String& name) const { return cacheDir.getFile().getChildFile (name); }

    // The order matters: members are built from top to bottom, the holder from the two folders and
    // the updater from the holder.
    juce::TemporaryFile cacheDir, serverDir;
    ServerHolder holder { cacheDir.getFile(), serverDir.getFile() };
    DocUpdater updater { holder };
};

} // namespace

// In the codes of this table 4 is the base, 2 stands for content, 1 for images and 8 for an error.
// Local hashes 1/22 against the server's 11/22 differ in the content only, which gives 4 + 2 = 6;
// with that blob corrupt it is 8 + 4 + 2 = 14.
TEST_F (DownloadFixture, ComparesHashesAndInstallsOnlyBlobsThatExpand)
{
    const struct
    {
        const char* name;
        juce::int64 localContent, localImages;
        // A missing images.dat has to be fetched even though the hashes are equal: that row
        // expects 5, not 4.
        bool removeLocalImages, corruptContent, corruptImages;
        int expected;
        const char* content;
        const char* images;
        // A hash takes the server's value only when its blob was installed. After a corrupt
        // content blob the stored hash is still 1, not 11, so the next download sees the
        // difference and tries again.
        juce::int64 storedContent, storedImages;
    } cases[] = {
        { "equal", 11, 22, false, false, false, 4, "old content", "old images", 11, 22 },
        { "equal but images missing", 11, 22, true, false, false, 5, "old content", "new images", 11, 22 },
        { "content changed", 1, 22, false, false, false, 6, "new content", "old images", 11, 22 },
        { "both changed", 1, 2, false, false, false, 7, "new content", "new images", 11, 22 },
        { "content corrupt", 1, 22, false, true, false, 14, "old content", "old images", 1, 22 },
        { "images corrupt", 11, 2, false, false, true, 13, "old content", "old images", 11, 2 },
        { "content valid, images corrupt", 1, 2, false, false, true, 15, "new content", "old images", 11, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // All rows share one fixture, so each first puts back what an earlier one may have
        // changed; otherwise an installed blob would be the next row's start. The server's hash
        // file stays at 11/22 throughout.
        DatabaseCrawler::clearSharedTrees();
        writeBlob (local ("content.dat"), "old content");
        writeBlob (local ("images.dat"), "old images");
        writeHash (local ("hash.json"), c.localContent, c.localImages);
        writeBlob (serverCache ("content.dat"), "new content");
        writeBlob (serverCache ("images.dat"), "new images");

        if (c.removeLocalImages)
            local ("images.dat").deleteFile();

        if (c.corruptContent)
            serverCache ("content.dat").replaceWithText ("no zstd frame");

        if (c.corruptImages)
            serverCache ("images.dat").replaceWithText ("no zstd frame");

        EXPECT_EQ (updater.downloadFromServer(), c.expected);
        // The two blobs are judged apart: in the last row the content is installed although the
        // images are corrupt, and the code 15 carries both bits and the error.
        EXPECT_EQ (blobName (local ("content.dat")), c.content);
        EXPECT_EQ (blobName (local ("images.dat")), c.images);
        EXPECT_FALSE (local ("temp.dat").exists());

        const auto stored = DocUpdater::readHashes (local ("hash.json").loadFileAsString());
        EXPECT_EQ (stored.first, c.storedContent) << "a corrupt blob keeps its old hash";
        EXPECT_EQ (stored.second, c.storedImages);
    }
}

TEST_F (DownloadFixture, NoAnswerOrACancelChangesNothing)
{
    serverCache ("hash.json").deleteFile();
    EXPECT_EQ (updater.downloadFromServer(), DocUpdater::CantConnect);
    EXPECT_EQ (DocUpdater::getResultMessage (8), "Can't connect to server");

    // 5 and 6 differ from the local 11 and 22, so a download is due and the replaced fetcher is
    // called.
    writeHash (serverCache ("hash.json"), 5, 6);
    int calls = 0;
    updater.fetchFile = [&] (const juce::URL& url, const juce::File& target)
    {
        ++calls;
        target.replaceWithText ("partial");
        juce::ignoreUnused (url);
        return true;
    };
    // The cancel comes only after the first fetch, when a file has already been written. It must
    // be dropped although the fetcher reported success.
    updater.shouldExit = [&] { return calls > 0; };

    EXPECT_EQ (updater.downloadFromServer(), DocUpdater::Aborted);
    EXPECT_EQ (blobName (local ("content.dat")), "old content");
    EXPECT_FALSE (local ("temp.dat").exists());
    EXPECT_EQ (DocUpdater::readHashes (local ("hash.json").loadFileAsString()).first, 11);
}

// A local documentation server's folder is read as any outside path: the
// fetcher copied a blob by name and waited in a pipe's open until a writer
// came (none does here), with the download and the dialog behind it.
TEST_F (DownloadFixture, APipeInTheServersFolderEndsTheDownloadAtOnceWithAReport)
{
    // The content differs (1 against 11) and the images match, so the pipe is the only blob that
    // has to be fetched.
    writeHash (local ("hash.json"), 1, 22);
    // mkfifo fails on a path that exists, so the fixture's blob has to go first.
    ASSERT_TRUE (serverCache ("content.dat").deleteFile());
    ASSERT_EQ (::mkfifo (serverCache ("content.dat").getFullPathName().toRawUTF8(), 0600), 0);

    juce::StringArray statuses;
    updater.onStatus = [&] (const juce::String& s) { statuses.add (s); };

    int code = 0;
    expectEndsInTime ("the download of a pipe", [&] { code = updater.downloadFromServer(); });

    EXPECT_EQ (code, DocUpdater::ContentCorrupt);
    // The code says only that the content is corrupt; the reason, with the path, comes through
    // onStatus.
    EXPECT_TRUE (statuses.contains (serverCache ("content.dat").getFullPathName().quoted() + " is not a regular file"))
        << statuses.joinIntoString (" | ");
    EXPECT_EQ (blobName (local ("content.dat")), "old content");
    EXPECT_FALSE (local ("temp.dat").exists());
}

// The codes with 8 in them are the errors: 13 is 8 + 4 + 1 and 24 is 16 + 8. 15 has no message of
// its own, so isError() is what tells a caller that it failed.
TEST (DocUpdaterResults, MessagesAndErrorBit)
{
    const std::tuple<int, const char*, bool> cases[] = {
        { 4, "Everything is up to date", false },  { 5, "Updated Image blob", false },
        { 6, "Updated Content blob", false },      { 7, "Updated Content and Image blob", false },
        { 8, "Can't connect to server", true },    { 13, "The Image.dat file is corrupt", true },
        { 14, "The Content.dat file is corrupt", true }, { 24, "Operation aborted by user", true },
        { 15, "", true },
    };

    for (const auto& [code, message, error] : cases)
    {
        EXPECT_EQ (DocUpdater::getResultMessage (code), message) << code;
        EXPECT_EQ (DocUpdater::isError (code), error) << code;
    }
}

TEST (DocUpdaterResults, HashTextsThatAreNotJsonReadAsZero)
{
    // 9007199254740993 is 2^53 + 1, which a double can't hold (it would come back ending in 992),
    // so the first row shows that whole numbers keep their 64 bits. A missing key gives 0 for that
    // hash alone.
    const std::tuple<const char*, juce::int64, juce::int64> cases[] = {
        { "{ \"content-hash\": 9007199254740993, \"image-hash\": -4 }", 9007199254740993LL, -4 },
        { "{ \"image-hash\": 3 }", 0, 3 },
        { "not json", 0, 0 },
        { "", 0, 0 },
        { "[1, 2]", 0, 0 },
    };

    for (const auto& [text, content, images] : cases)
    {
        const auto h = DocUpdater::readHashes (text);
        EXPECT_EQ (h.first, content) << text;
        EXPECT_EQ (h.second, images) << text;
    }
}

// A hash text the JSON reader refuses reads as no hashes, and the log says why.
TEST (DocUpdaterResults, AHashTextThatIsRefusedSaysWhy)
{
    taiv::test::LogCapture log;
    EXPECT_EQ (DocUpdater::readHashes ("{\"content-hash\": 1e2147483648}").first, 0);
    EXPECT_EQ (DocUpdater::readHashes ("").first, 0);
    // One line for two calls: the empty text also reads as 0 but adds nothing to the log.
    EXPECT_EQ (log.lines, juce::StringArray ("A documentation hash text is not read: The JSON text holds a number too large to read"));
}

TEST (DocUpdaterResults, HashNumbersBeyondTheIntRangesAreClampedNotCast)
{
    // The largest double below 2^63, where the int64 range ends for a double.
    constexpr juce::int64 top = 9223372036854774784LL;
    // Casting a double outside the int64 range is undefined in C++, so such numbers are limited
    // first: 1e300 gives top and -1e300 gives -top. 2147483648 and -2147483649 lie one step
    // outside the 32-bit range and must come back whole, while 2.75 loses its fraction.
    const std::tuple<const char*, juce::int64> cases[] = {
        { "1e300", top },
        { "-1e300", -top },
        { "99999999999999999999", 0 },          // more digits than JUCE's reader takes: the text is refused
        { "2147483648", 2147483648LL },
        { "-2147483649", -2147483649LL },
        { "2.75", 2 },
        { "\"12\"", 12 },
        { "null", 0 },
        { "{}", 0 },
    };

    for (const auto& [number, expected] : cases)
    {
        // Both keys get the same number, so each row checks the two hashes alike.
        const auto text = juce::String ("{ \"content-hash\": ") + number + ", \"image-hash\": " + number + " }";
        const auto h = DocUpdater::readHashes (text);
        EXPECT_EQ (h.first, expected) << number;
        EXPECT_EQ (h.second, expected) << number;
    }
}

TEST (DocUpdaterResults, OnlyLocalFilesAndHttpsAreFetched)
{
    auto fetch = DocUpdater::createDefaultTextFetcher();
    EXPECT_EQ (fetch (juce::URL ("http://127.0.0.1:1/cache/hash.json")), "") << "plain http is refused";
    EXPECT_EQ (fetch (juce::URL ("ftp://127.0.0.1/cache/hash.json")), "");

    // A local file goes through the same fetcher and comes back as its text; a refused address
    // gives an empty string.
    juce::TemporaryFile f;
    f.getFile().replaceWithText ("{}");
    EXPECT_EQ (fetch (juce::URL (f.getFile())), "{}");
}

} // namespace taiv::test
