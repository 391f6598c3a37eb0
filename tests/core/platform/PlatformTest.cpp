#include "core/platform/Platform.h"
#include "core/platform/LibraryNeeds.h"
#include "tests/support/ElfImage.h"
#include "tests/support/EndlessPipe.h"
#include "tests/support/ForeignNames.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/ResidentPages.h"
#include "tests/support/SwappedPath.h"
#include "tests/support/WellFormedText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <dlfcn.h>
#include <set>
#include <thread>
#include <vector>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace
{
/** The renames and sleeps the calling thread asked of the system. */
thread_local long renamesOfThisThread = 0, sleepsOfThisThread = 0;
} // namespace

// Every rename of the program passes here: JUCE's moves and std::rename both
// ask for it.
extern "C" int rename (const char* from, const char* to) noexcept
{
    using Rename = int (*) (const char*, const char*);
    static const auto real = reinterpret_cast<Rename> (dlsym (RTLD_NEXT, "rename"));

    ++renamesOfThisThread;
    return real (from, to);
}

// Every sleep of the program passes here: JUCE's Thread::sleep and the
// standard library's both ask for nanosleep.
extern "C" int nanosleep (const timespec* duration, timespec* left)
{
    using Sleep = int (*) (const timespec*, timespec*);
    static const auto real = reinterpret_cast<Sleep> (dlsym (RTLD_NEXT, "nanosleep"));

    ++sleepsOfThisThread;
    return real (duration, left);
}

using namespace taiv::platform;

TEST (Platform, OpenFileSoftLimit)
{
    struct Case
    {
        std::int64_t soft, hard, expected;
    };

    const Case cases[] = {
        { 1024, 524288, 200000 },   // raised to the wanted limit
        { 1024, 4096, 4096 },       // never above the hard limit
        { 1024, -1, 200000 },       // unlimited hard limit
        { 300000, 524288, 300000 }, // a higher soft limit is kept
        { 4096, 4096, 4096 },
    };

    for (auto& c : cases)
        EXPECT_EQ (chooseOpenFileSoftLimit (c.soft, c.hard), c.expected) << c.soft << " " << c.hard;
}

TEST (Platform, RaisingTheLimitKeepsTheHardLimit)
{
    rlimit before {};
    ASSERT_EQ (getrlimit (RLIMIT_NOFILE, &before), 0);

    EXPECT_TRUE (raiseOpenFileLimit());

    rlimit after {};
    ASSERT_EQ (getrlimit (RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ (after.rlim_max, before.rlim_max);
    EXPECT_GE (after.rlim_cur, before.rlim_cur);
}

TEST (Platform, AKeptLibraryStaysLoadedWhenItsOtherUserLetsGo)
{
    // One the test process has no use for itself, as JUCE's X libraries are to a
    // plug-in's host without a display.
    const char* name = "libXinerama.so.1";
    void* otherUser = dlopen (name, RTLD_LAZY | RTLD_LOCAL);

    if (otherUser == nullptr)
        GTEST_SKIP() << name << " is not installed";

    EXPECT_EQ (keepLibrariesLoaded ({ name, "libtaiv-nothing-by-this-name.so.7" }), 1);
    dlclose (otherUser);

    void* stillLoaded = dlopen (name, RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_NE (stillLoaded, nullptr);

    if (stillLoaded != nullptr)
        dlclose (stillLoaded);
}

// Paths of another system name no file here, nor do paths whose ".." steps
// climb above their root or their home folder (JUCE's File took them as
// below the working folder), and JUCE's File asserts on them all.
TEST (Platform, OnlyPathsOfThisSystemNameAFile)
{
    taiv::test::JuceAssertionTrap assertions;
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    const std::pair<const char*, juce::File> cases[] = {
        { "/Samples/a.wav", juce::File ("/Samples/a.wav") },
        { "/Samples/a\\b.wav", juce::File ("/Samples/a\\b.wav") },
        { "~/a.wav", home.getChildFile ("a.wav") },
        { "C:\\Samples\\a.wav", {} },
        { "~\\Samples\\a.wav", {} },
        { "\\\\server\\share\\a.wav", {} },
        { "Samples/a.wav", {} },
        { "", {} },
        { "/Samples/../a.wav", juce::File ("/a.wav") },
        { "/Samples/./x/../a.wav", juce::File ("/Samples/a.wav") },
        { "/Samples/../../a.wav", {} },
        { "/../etc/passwd", {} },
        { "/a/b/../../../../c", {} },
        { "~/../a.wav", {} },
        { "~/x/../a.wav", home.getChildFile ("a.wav") },
    };

    for (const auto& [path, file] : cases)
        EXPECT_EQ (fileOfAbsolutePath (path), file) << path;

    const auto fired = assertions.takeFired();
    EXPECT_TRUE (fired.isEmpty()) << fired.joinIntoString (", ");
}

// The real path of a link to a folder of a Latin-1 name is that folder's
// path, by its bytes: it broke the heap ("free(): invalid size").
TEST (Platform, TheRealPathOfALinkToAFolderOfAnyNameIsThatFoldersPath)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const taiv::test::PrivateTempFolder temp;
    const auto folder = taiv::test::makeFolderNamed (temp.get(), "Voil\xe0 - " + std::string (60, 'x'));
    ASSERT_NE (folder, juce::File());
    ASSERT_TRUE (taiv::test::writeFileNamed (folder, "\xe0" "bc.wav", "x"));
    const auto link = temp.get().getChildFile ("link");
    ASSERT_EQ (::symlink (taiv::test::bytesOf (folder).c_str(), taiv::test::bytesOf (link).c_str()), 0);

    // Where the temporary folder really is, as the system says.
    char buffer[PATH_MAX];
    ASSERT_NE (::realpath (taiv::test::bytesOf (temp.get()).c_str(), buffer), nullptr);
    const auto expected = std::string (buffer) + "/Voil\xe0 - " + std::string (60, 'x');

    EXPECT_EXIT (
        {
            const auto real = juce::File (realPath (link));
            const auto inner = juce::File (realPath (link.getChildFile (textOfSystemName ("\xe0" "bc.wav"))));
            std::_Exit (taiv::test::bytesOf (real) == expected && taiv::test::bytesOf (inner) == expected + "/\xe0" "bc.wav"
                           && isReallyWithin (inner, link) && inner.getSize() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

TEST (Platform, ProductDataFolderUnderTheUsersConfigFolder)
{
    juce::TemporaryFile tmp;
    const auto home = tmp.getFile();
    ASSERT_TRUE (home.createDirectory());

    const juce::String oldHome (std::getenv ("HOME"));
    const char* oldConfig = std::getenv ("XDG_CONFIG_HOME");
    const juce::String oldConfigValue (oldConfig != nullptr ? oldConfig : "");

    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_CONFIG_HOME");

    const auto folder = getProductDataFolder();

    setenv ("HOME", oldHome.toRawUTF8(), 1);

    if (oldConfig != nullptr)
        setenv ("XDG_CONFIG_HOME", oldConfigValue.toRawUTF8(), 1);

    EXPECT_EQ (folder, home.getChildFile (".config/Trelm Audio/Quandrel ZARN"));
    EXPECT_TRUE (folder.isDirectory());
    home.deleteRecursively();
}

TEST (Platform, DescribesTheRealSystem)
{
    const auto os = getOperatingSystemDescription();
    EXPECT_TRUE (os.startsWith ("Linux")) << os;
    EXPECT_FALSE (os.contains ("Mac"));
    EXPECT_TRUE (os.endsWith ("64bit"));
    EXPECT_FALSE (isSandboxed());
}

TEST (Platform, RevealGoesThroughTheHook)
{
    juce::Array<juce::File> revealed;
    setRevealFunction ([&] (const juce::File& f) { revealed.add (f); });

    const juce::File f ("/tmp/some/log.txt");
    revealInFileBrowser (f);
    setRevealFunction ({});

    ASSERT_EQ (revealed.size(), 1);
    EXPECT_EQ (revealed[0], f);
}

TEST (Platform, UniqueFilesAreNeverHandedOutTwiceAcrossThreads)
{
    juce::TemporaryFile tempFolder;
    const auto folder = tempFolder.getFile();
    ASSERT_TRUE (folder.createDirectory().wasOk());

    const auto first = createUniqueFile (folder, "Groove", ".mid");
    EXPECT_EQ (first, folder.getChildFile ("Groove.mid"));
    EXPECT_TRUE (first.existsAsFile());
    const auto second = createUniqueFile (folder, "Groove", ".mid");
    EXPECT_NE (second, first);
    EXPECT_TRUE (second.getFileName().startsWith ("Groove")) << second.getFullPathName();
    EXPECT_TRUE (second.existsAsFile());

    // Writers racing for the same free name each get a file of their own.
    constexpr int numThreads = 8, perThread = 10;
    std::vector<juce::File> made[numThreads];
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([&, t]
        {
            for (int i = 0; i < perThread; ++i)
                made[t].push_back (createUniqueFile (folder, "temp", ".mid"));
        });

    for (auto& t : threads)
        t.join();

    std::set<juce::String> names;

    for (auto& list : made)
        for (auto& f : list)
        {
            EXPECT_TRUE (f.existsAsFile());
            names.insert (f.getFileName());
        }

    EXPECT_EQ ((int) names.size(), numThreads * perThread);
    EXPECT_EQ (createUniqueFile (folder.getChildFile ("missing"), "x", ".mid"), juce::File());
    folder.deleteRecursively();
}

TEST (Platform, ATextFileIsReplacedWholeOrFailsAtOnceWithoutBreakingJucesContract)
{
    juce::TemporaryFile tempFolder;
    const auto folder = tempFolder.getFile();
    ASSERT_TRUE (folder.createDirectory().wasOk());

    const auto file = folder.getChildFile ("notes.txt");
    file.replaceWithText ("old");
    ASSERT_TRUE (writeTextFile (file, "one\r\ntwo\n").wasOk());
    EXPECT_EQ (file.loadFileAsString(), "one\ntwo\n");

    taiv::test::JuceAssertionTrap trap;
    const struct { const char* what; juce::File target; } refused[] = {
        { "a folder", folder },
        { "a file in a missing folder", folder.getChildFile ("missing").getChildFile ("x.txt") },
        { "a name longer than the file system takes", folder.getChildFile (juce::String::repeatedString ("n", 1000)) },
        { "no file", juce::File() },
    };

    for (const auto& c : refused)
    {
        const auto renamesBefore = renamesOfThisThread, sleepsBefore = sleepsOfThisThread;
        const auto r = writeTextFile (c.target, "text");
        EXPECT_TRUE (r.failed()) << c.what;
        EXPECT_LE (renamesOfThisThread - renamesBefore, 1) << c.what << " is tried again and again";
        EXPECT_EQ (sleepsOfThisThread - sleepsBefore, 0) << c.what << " is waited for between tries";
        EXPECT_TRUE (trap.takeFired().isEmpty()) << c.what;
    }

    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "no sibling stays behind";
    folder.deleteRecursively();
}

// Every reader of a path from outside makes this check: a device or a pipe
// "exists as a file", and a read of it never ends.
TEST (Platform, OnlyRegularFilesOfALimitedSizeAreOpenedForReading)
{
    taiv::test::PrivateTempFolder folder ("taiv_regular");
    const auto text = folder.getChildFile ("a.txt");
    const juce::String hello (juce::CharPointer_UTF8 ("h\xc3\xa9llo"));
    ASSERT_TRUE (text.replaceWithText (hello));

    // A sparse file: larger than the limit without writing it.
    const auto large = folder.getChildFile ("large.bin");
    {
        juce::FileOutputStream out (large);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.setPosition (4096));
        out.writeByte (1);
    }

    using Pipe = taiv::test::EndlessPipe;
    Pipe feeding (folder.getChildFile ("feeding"), Pipe::Kind::feeding), silent (folder.getChildFile ("silent"), Pipe::Kind::silent);
    ASSERT_TRUE (feeding.isReady() && silent.isReady());

    // Each read runs through the pipe that a waiting read of it needs let go.
    const struct { const char* what; juce::File file; const char* message; Pipe& pipe; } refused[] = {
        { "a device", juce::File ("/dev/zero"), "\"/dev/zero\" is not a regular file", feeding },
        { "a pipe that feeds zeros", feeding.getFile(), "feeding\" is not a regular file", feeding },
        { "a pipe nobody writes", silent.getFile(), "silent\" is not a regular file", silent },
        { "a folder", folder.get(), "is not a regular file", silent },
        { "nothing", folder.getChildFile ("missing"), "Can't open", silent },
        { "a file above the limit", large, "is larger than 4", silent },
    };

    for (const auto& c : refused)
    {
        std::unique_ptr<RegularFileStream> stream;
        juce::MemoryBlock bytes;
        juce::String string;
        juce::Result results[3] { juce::Result::ok(), juce::Result::ok(), juce::Result::ok() };

        EXPECT_TRUE (c.pipe.returnsInTime ([&]
        {
            results[0] = openRegularFile (c.file, 4096, stream);
            results[1] = readRegularFile (c.file, 4096, bytes);
            results[2] = loadFileAsString (c.file, 4096, string);
        })) << c.what;

        for (const auto& r : results)
            EXPECT_TRUE (r.getErrorMessage().contains (c.message)) << c.what << ": " << r.getErrorMessage();

        EXPECT_EQ (stream, nullptr) << c.what;
        EXPECT_TRUE (bytes.isEmpty()) << c.what;
    }

    std::unique_ptr<RegularFileStream> stream;
    ASSERT_TRUE (openRegularFile (text, 6, stream).wasOk());
    EXPECT_EQ (stream->readEntireStreamAsString(), hello);
    EXPECT_TRUE (openRegularFile (text, 5, stream).failed()) << "six bytes";

    juce::MemoryBlock bytes;
    ASSERT_TRUE (readRegularFile (large, 4097, bytes).wasOk());
    EXPECT_EQ (bytes.getSize(), 4097u);

    // Decoded as JUCE's own reader decodes: UTF-16 after its byte-order mark.
    const unsigned char utf16[] = { 0xff, 0xfe, 'o', 0, 'k', 0 };
    ASSERT_TRUE (text.replaceWithData (utf16, sizeof (utf16)));
    juce::String string;
    ASSERT_TRUE (loadFileAsString (text, 64, string).wasOk());
    EXPECT_EQ (string, "ok");
}

// A text file from outside reads as the text JUCE reads of it where that is
// well-formed (UTF-8, UTF-16 after its mark, Windows-1252 where the bytes are
// no UTF-8), and as a well-formed text where JUCE's was not: JUCE takes an
// overlong form or a surrogate as UTF-8 and keeps its bytes, and joins no
// UTF-16 surrogate pair; a copy of such a text wrote past its block.
TEST (Platform, ATextFileReadsAsAWellFormedTextAndWhatJuceReadsWellAsBefore)
{
    taiv::test::PrivateTempFolder folder ("taiv_text_file");
    const auto file = folder.getChildFile ("text.txt");
    using taiv::test::textOfCharacters;

    const struct
    {
        const char* what;
        std::string bytes;
        std::u32string text;
        bool asJuceReadsIt;
    } cases[] = {
        { "UTF-8", "caf\xc3\xa9 \xf0\x9f\x8e\xb5", U"caf\u00e9 \U0001f3b5", true },
        { "UTF-8 after its mark", "\xef\xbb\xbf" "ok", U"ok", true },
        // JUCE reads the byte after a mark that is all the file holds.
        { "a byte-order mark alone", "\xef\xbb\xbf", U"", false },
        { "Windows-1252", "caf\xe9 \x80", U"caf\u00e9 \u20ac", true },
        { "a sequence cut at the end, Windows-1252", "ab\xe2\x82", U"ab\u00e2\u201a", true },
        { "UTF-16 after its mark", std::string ("\xff\xfeo\0k\0", 6), U"ok", true },
        { "an overlong zero", "ab\xc0\x80" "cd", U"ab\ufffd\ufffdcd", false },
        { "an overlong three-byte zero", "ab\xe0\x80\x80" "cd", U"ab\ufffd\ufffd\ufffdcd", false },
        { "a surrogate half", "ab\xed\xa0\x80" "cd", U"ab\ufffd\ufffd\ufffdcd", false },
        { "a four-byte overlong", "ab\xf0\x80\x80\x80", U"ab\ufffd\ufffd\ufffd\ufffd", false },
        { "a UTF-16 surrogate pair", std::string ("\xff\xfe=\xd8\x00\xde!\0", 8), U"\U0001f600!", false },
        { "a big-endian UTF-16 surrogate pair", std::string ("\xfe\xff\xd8=\xde\x00", 6), U"\U0001f600", false },
        { "a lone UTF-16 half", std::string ("\xff\xfe\x00\xdc" "a\0\x00\xd8", 8), U"\ufffda\ufffd", false },
    };

    std::vector<juce::String> texts;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        juce::String text;
        ASSERT_TRUE (loadFileAsString (file, 4096, text).wasOk());
        EXPECT_EQ (text, textOfCharacters (c.text));
        EXPECT_TRUE (taiv::test::isWellFormed (text));

        if (c.asJuceReadsIt)
        {
            EXPECT_EQ (std::string (text.toRawUTF8()), file.loadFileAsString().toRawUTF8());
        }

        texts.push_back (text);
    }

    for (const auto& c : taiv::test::illFormedBytes())
    {
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        juce::String text;
        ASSERT_TRUE (loadFileAsString (file, 4096, text).wasOk());
        EXPECT_TRUE (taiv::test::isWellFormed (text)) << c.what;
        EXPECT_TRUE (text.endsWith (juce::String::repeatedString ("x", 300))) << c.what;
        texts.push_back (text);
    }

    taiv::test::expectCopiedSafely (texts);
}

// Another thread turns the path into a pipe and back: a reader that opens the
// path again by name after its check reads what it did not examine, or waits
// in the pipe's open for good.
TEST (Platform, AReadOfAPathThatBecomesAPipeReadsWhatWasExaminedOrRefuses)
{
    taiv::test::PrivateTempFolder folder ("taiv_swapped");
    const juce::String content ("what was examined");
    taiv::test::SwappedPath path (folder.getChildFile ("swapped.txt"), juce::MemoryBlock (content.toRawUTF8(), content.getNumBytesAsUTF8()));
    ASSERT_TRUE (path.isReady());

    const struct
    {
        const char* what;
        std::function<juce::Result (juce::String&)> read;
    } reads[] = {
        { "openRegularFile", [&] (juce::String& text)
          {
              std::unique_ptr<RegularFileStream> stream;
              const auto r = openRegularFile (path.getFile(), 1024, stream);

              if (r.wasOk())
                  text = stream->readEntireStreamAsString();

              return r;
          } },
        { "readRegularFile", [&] (juce::String& text)
          {
              juce::MemoryBlock bytes;
              const auto r = readRegularFile (path.getFile(), 1024, bytes);
              text = bytes.toString();
              return r;
          } },
        { "loadFileAsString", [&] (juce::String& text) { return loadFileAsString (path.getFile(), 1024, text); } },
        { "readTextFile", [&] (juce::String& text) { return readTextFile (path.getFile(), 1024, text); } },
    };

    for (const auto& c : reads)
    {
        int read = 0, refused = 0;
        juce::StringArray wrong;

        const auto held = path.readWhileSwapping (3000, [&]
        {
            juce::String text;
            const auto r = c.read (text);

            if (r.failed() && r.getErrorMessage().contains ("swapped.txt\" is not a regular file"))
                ++refused;
            else if (r.wasOk() && text == content)
                ++read;
            else if (wrong.size() < 3)
                wrong.add (r.wasOk() ? text.quoted() : r.getErrorMessage());
        }, [&] { return read > 0 && refused > 0; });

        EXPECT_FALSE (held) << c.what << " waited in the pipe's open after " << path.getCallsMade() << " calls";
        EXPECT_TRUE (wrong.isEmpty()) << c.what << ": " << wrong.joinIntoString ("; ");
        EXPECT_GT (read, 0) << c.what;
        EXPECT_GT (refused, 0) << c.what;
    }
}

// A file of /proc reports a size of 0 and holds a few lines or, as the page
// map, terabytes: the bound is on the bytes read, not on the size reported.
TEST (Platform, TheBoundIsOnTheBytesReadNotOnTheSizeAFileReports)
{
    const juce::File status ("/proc/self/status"), pagemap ("/proc/self/pagemap");
    ASSERT_EQ (status.getSize(), 0);
    ASSERT_EQ (pagemap.getSize(), 0);

    juce::String text;
    ASSERT_TRUE (loadFileAsString (status, 1 << 20, text).wasOk());
    EXPECT_TRUE (text.contains ("Name:")) << text.quoted();
    ASSERT_TRUE (readTextFile (status, 1 << 20, text).wasOk());
    EXPECT_TRUE (text.contains ("Name:")) << text.quoted();

    // Nor is the end where the size reported lies: a reader that asks the
    // stream whether it is over reads the lines of a file that reports none.
    {
        std::unique_ptr<RegularFileStream> lines;
        ASSERT_TRUE (openRegularFile (status, 1 << 20, lines).wasOk());
        EXPECT_FALSE (lines->isExhausted());
        juce::MemoryBlock read;
        char chunk[100];

        while (! lines->isExhausted())
            read.append (chunk, (size_t) lines->read (chunk, sizeof (chunk)));

        EXPECT_TRUE (read.toString().contains ("Name:"));
        EXPECT_TRUE (lines->isExhausted());
        EXPECT_TRUE (lines->setPosition (0));
        EXPECT_FALSE (lines->isExhausted()) << "looked at again from its start";
    }

    juce::MemoryBlock bytes;
    const auto r = readRegularFile (pagemap, 1 << 20, bytes);
    EXPECT_TRUE (r.getErrorMessage().contains ("pagemap\" is larger than 1.0 MB")) << r.getErrorMessage();
    EXPECT_TRUE (bytes.isEmpty());

    // A stream stops at the bound and says why.
    std::unique_ptr<RegularFileStream> stream;
    ASSERT_TRUE (openRegularFile (pagemap, 1 << 20, stream).wasOk());
    juce::MemoryBlock streamed;
    stream->readIntoMemoryBlock (streamed);
    EXPECT_EQ (streamed.getSize(), (size_t) 1 << 20);
    EXPECT_TRUE (stream->getStatus().getErrorMessage().contains ("is larger than 1.0 MB"));

    // Exactly the bound is no overrun.
    const auto exact = text.toRawUTF8();
    const auto exactSize = (juce::int64) std::strlen (exact);
    taiv::test::PrivateTempFolder folder ("taiv_bound");
    const auto copy = folder.getChildFile ("status.txt");
    ASSERT_TRUE (copy.replaceWithData (exact, (size_t) exactSize));
    ASSERT_TRUE (openRegularFile (copy, exactSize, stream).wasOk());
    EXPECT_EQ (stream->readEntireStreamAsString(), text);
    EXPECT_TRUE (stream->getStatus().wasOk());
}

// A reader that asks the stream whether it is over before each read (JUCE's
// WAV and AIFF readers, FLAC's end callback) takes the answer for the truth:
// where isExhausted() says over, it reads no further and asks for no status.
// So the answer must be over only where a read would give nothing, and where
// the look itself failed or met the bound with more behind it, the status
// must say so, or the reader takes a cut or unread file for a whole one.
TEST (Platform, TheStreamIsOverOnlyWhereAReadWouldGiveNothingAndSaysWhyItStopped)
{
    taiv::test::PrivateTempFolder folder ("taiv_exhausted");
    const auto ten = folder.getChildFile ("ten.bin"), empty = folder.getChildFile ("empty.bin");
    ASSERT_TRUE (ten.replaceWithText ("0123456789") && empty.create());

    struct Case
    {
        const char* what;
        juce::File file;
        juce::int64 bound;
        juce::int64 position;     // where the stream is set before it is asked
        bool readGivesBytes;      // what a read there gives
    };

    const Case cases[] {
        { "a regular file at its start", ten, 1 << 20, 0, true },
        { "a regular file within it", ten, 1 << 20, 3, true },
        { "a regular file at exactly its size", ten, 1 << 20, 10, false },
        { "a regular file past its size", ten, 1 << 20, 12, false },
        { "an empty regular file", empty, 1 << 20, 0, false },
        { "a regular file at its size, which is the bound", ten, 10, 10, false },
        // Reports no size and reads only in steps of 8 bytes.
        { "the page map at its start", juce::File ("/proc/self/pagemap"), 1 << 20, 0, true },
        { "/proc/self/status at its start", juce::File ("/proc/self/status"), 1 << 20, 0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::unique_ptr<RegularFileStream> asked, read;
        ASSERT_TRUE (openRegularFile (c.file, c.bound, asked).wasOk());
        ASSERT_TRUE (openRegularFile (c.file, c.bound, read).wasOk());
        asked->setPosition (c.position);
        read->setPosition (c.position);

        char bytes[64];
        ASSERT_EQ (read->read (bytes, sizeof (bytes)) > 0, c.readGivesBytes) << "the case's own premise";
        EXPECT_EQ (asked->isExhausted(), ! c.readGivesBytes) << "isExhausted() and a read disagree";
        EXPECT_TRUE (asked->getStatus().wasOk()) << asked->getStatus().getErrorMessage();
    }

    // A pipe or a socket never becomes a stream to ask: opening it fails at once.
    {
        const auto fifo = folder.getChildFile ("fifo"), socketFile = folder.getChildFile ("socket");
        ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
        const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE (fd, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy (address.sun_path, socketFile.getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);
        ASSERT_EQ (::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);

        for (const auto& f : { fifo, socketFile })
        {
            std::unique_ptr<RegularFileStream> none;
            const auto r = openRegularFile (f, 1 << 20, none);
            EXPECT_EQ (r.getErrorMessage(), f.getFullPathName().quoted() + " is not a regular file");
            EXPECT_EQ (none, nullptr);
        }

        ::close (fd);
    }

    // A read that fails is no end: /proc/self/mem reads nothing at address 0
    // but an error. Asked first, the stream says over, and all is well.
    {
        std::unique_ptr<RegularFileStream> mem;
        ASSERT_TRUE (openRegularFile (juce::File ("/proc/self/mem"), 1 << 20, mem).wasOk());
        const auto over = mem->isExhausted();
        EXPECT_TRUE (! over || mem->getStatus().failed()) << "a file no read succeeds on counted as read whole";
    }

    // A reader that reads while the stream is not over meets the bound of a
    // file that holds more: it stops there, and nothing tells it the file was cut.
    {
        std::unique_ptr<RegularFileStream> cut;
        ASSERT_TRUE (openRegularFile (juce::File ("/proc/self/status"), 64, cut).wasOk());
        juce::MemoryBlock got;
        char chunk[16];

        for (int steps = 0; ! cut->isExhausted() && steps < 100; ++steps)
            if (const auto n = cut->read (chunk, sizeof (chunk)); n > 0)
                got.append (chunk, (size_t) n);

        EXPECT_EQ (got.getSize(), (size_t) 64);
        EXPECT_TRUE (cut->getStatus().failed()) << "64 bytes of /proc/self/status taken for the whole of it";
    }
}

// The name of the descriptor reaches the file examined, not what took its path.
TEST (Platform, TheDescriptorsNameOpensTheFileExaminedWhateverTookItsPath)
{
    taiv::test::PrivateTempFolder folder ("taiv_descriptor");
    const auto file = folder.getChildFile ("a.txt"), other = folder.getChildFile ("b.txt");
    ASSERT_TRUE (file.replaceWithText ("examined") && other.replaceWithText ("put in its place"));

    std::unique_ptr<RegularFileStream> stream;
    ASSERT_TRUE (openRegularFile (file, 64, stream).wasOk());
    ASSERT_TRUE (other.moveFileTo (file));

    juce::FileInputStream byName (stream->getDescriptorFile());
    ASSERT_TRUE (byName.openedOk());
    EXPECT_EQ (byName.readEntireStreamAsString(), "examined");
    EXPECT_EQ (stream->readEntireStreamAsString(), "examined");
    EXPECT_EQ (stream->getFile(), file);
}

TEST (Platform, ADisplayNameWithoutAServerIsNoDesktop)
{
    // Before anything in this program has talked to a display: JUCE opens
    // its connection once.
    const auto display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    const auto wayland = juce::SystemStats::getEnvironmentVariable ("WAYLAND_DISPLAY", {});
    juce::ScopedJuceInitialiser_GUI gui;

    ::unsetenv ("WAYLAND_DISPLAY");
    ::unsetenv ("DISPLAY");
    EXPECT_FALSE (hasDesktop());

    ::setenv ("DISPLAY", ":59999", 1);
    EXPECT_FALSE (hasDesktop());

    if (display.isNotEmpty())
        ::setenv ("DISPLAY", display.toRawUTF8(), 1);
    else
        ::unsetenv ("DISPLAY");

    if (wayland.isNotEmpty())
        ::setenv ("WAYLAND_DISPLAY", wayland.toRawUTF8(), 1);
}


#if JUCE_LINUX
TEST (Platform, AZeroedTableHoldsOnlyThePagesWrittenToIt)
{
    struct Entry
    {
        std::int64_t a, b;
    };

    constexpr size_t size = 65536; // 1 MB of entries
    ZeroedTable<Entry> table (size);
    ASSERT_EQ (table.getSize(), size);
    EXPECT_EQ (taiv::test::residentPages (table.data(), size * sizeof (Entry)), 0u) << "made, nothing written";

    table[5] = { 1, 2 };
    table[size - 1] = { 3, 4 };
    EXPECT_EQ (taiv::test::residentPages (table.data(), size * sizeof (Entry)), 2u) << "the two pages written";

    EXPECT_EQ (table[5].b, 2);
    EXPECT_EQ (table[size - 1].a, 3);

    for (size_t i = 7; i < size - 1; i += 97)
        ASSERT_EQ (table[i].a + table[i].b, 0) << i;
}
#endif

// What a library needs is read from its bytes alone, in each class and byte
// order, the run path preferred to the older one it replaced.
TEST (LibraryNeeds, ReadsTheNeededLibrariesAndTheRunPathOfEachKindOfFile)
{
    struct Case
    {
        bool wide, bigEndian, oldRunPath;
        std::vector<std::string> needed;
        std::string runPath;
        juce::StringArray folders;
    };

    const Case cases[] = {
        { true, false, false, { "libdependency.so", "libc.so.6" }, "$ORIGIN::/usr/lib", { "$ORIGIN", "/usr/lib" } },
        { true, true, true, { "libdependency.so" }, "${ORIGIN}/lib", { "${ORIGIN}/lib" } },
        { false, false, true, { "libm.so.6" }, "$ORIGIN", { "$ORIGIN" } },
        { false, true, false, { "liba.so", "libb.so", "libc.so" }, "", {} },
        { true, false, false, {}, "", {} },
    };

    for (const auto& c : cases)
    {
        taiv::test::ElfImage image;
        image.wide = c.wide;
        image.bigEndian = c.bigEndian;
        image.oldRunPath = c.oldRunPath;
        image.needed = c.needed;
        image.runPath = c.runPath;
        const auto& bytes = image.write();

        LibraryNeeds needs;
        const auto result = readLibraryNeeds (bytes.getData(), bytes.getSize(), needs);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage() << " " << c.runPath;

        juce::StringArray expected;

        for (const auto& n : c.needed)
            expected.add (n);

        EXPECT_EQ (needs.needed, expected) << c.runPath;
        EXPECT_EQ (needs.runPath, c.folders) << c.runPath;
    }
}

// Bytes that cut a table short, point past their end or count more than they
// hold fail with a message, and leave nothing half read.
TEST (LibraryNeeds, MalformedBytesFailWithAMessageAndGiveNothing)
{
    using Image = taiv::test::ElfImage;

    struct Case
    {
        const char* what;
        std::function<void (Image&)> build;   // writes the image, then breaks it
        const char* message;
    };

    const auto normal = [] (Image& image) { image.write(); };
    const auto entry = [] (Image& image, std::uint64_t index) { return image.dynamicAt + index * image.entrySize; };
    const Case cases[] = {
        { "not ELF", [] (Image& image) { image.bytes.replaceAll ("MZ\x90\x00", 4); }, "no ELF header" },
        { "a header cut short", [normal] (Image& image) { normal (image); image.bytes.setSize (40); }, "cut short" },
        { "the identification alone", [normal] (Image& image) { normal (image); image.bytes.setSize (16); }, "cut short" },
        { "an unknown class", [normal] (Image& image) { normal (image); image.put (4, 1, 7); }, "class" },
        { "program headers past the end",
          [normal] (Image& image) { normal (image); image.putWord (image.segmentsField(), image.bytes.getSize() - 8); }, "program headers" },
        { "program headers at an offset that overflows",
          [normal] (Image& image) { normal (image); image.putWord (image.segmentsField(), ~std::uint64_t {} - 16); }, "program headers" },
        { "a huge count of program headers", [normal] (Image& image) { normal (image); image.put (image.numSegmentsField(), 2, 0xffff); }, "program headers" },
        { "a dynamic section past the end",
          [normal] (Image& image) { normal (image); image.putWord (image.dynamicSizeField(), std::uint64_t { 1 } << 62); }, "dynamic section" },
        { "a string table no segment loads",
          [normal, entry] (Image& image) { normal (image); image.putWord (entry (image, 2) + image.entrySize / 2, 0x7fff0000); }, "no loaded part" },
        { "a name offset past its table",
          [normal, entry] (Image& image) { normal (image); image.putWord (entry (image, 0) + image.entrySize / 2, 0x7fffffff); }, "past the end of its table" },
        { "a name that runs past its table's size",
          [normal, entry] (Image& image) { normal (image); image.putWord (entry (image, 3) + image.entrySize / 2, 3); }, "runs past the end" },
        { "a run path that is not UTF-8", [] (Image& image) { image.runPath = "$ORIGIN\xe2\x82"; image.write(); }, "not UTF-8" },
        { "a huge count of needed libraries",
          [] (Image& image) { image.needed.assign ((size_t) maxNeededLibraries + 1, "liba.so"); image.write(); }, "more than 1024 libraries" },
        { "a name longer than the bound",
          [] (Image& image) { image.needed = { std::string (maxLibraryNameBytes + 1, 'a') }; image.write(); }, "longer than" },
    };

    for (const auto& c : cases)
    {
        Image image;
        image.needed = { "libdependency.so" };
        image.runPath = "$ORIGIN";
        c.build (image);

        LibraryNeeds needs;
        needs.needed.add ("left over");
        needs.runPath.add ("left over");
        const auto result = readLibraryNeeds (image.bytes.getData(), image.bytes.getSize(), needs);

        EXPECT_TRUE (result.failed()) << c.what;
        EXPECT_TRUE (result.getErrorMessage().contains (c.message)) << c.what << ": " << result.getErrorMessage();
        EXPECT_TRUE (needs.needed.isEmpty() && needs.runPath.isEmpty()) << c.what;
    }
}
