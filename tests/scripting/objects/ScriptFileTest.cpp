/*
 * Checks the script's File object against real files in a private folder, mostly by calling its
 * methods through the function table with the arguments a script would pass. Each refusal is
 * judged in three ways: the value the script gets, the text in the shared report list, and what is
 * left on disk. That is why the tests clear the reports before a call and count the folder's
 * entries after it. Several tests also measure how many bytes the calling thread read, to show
 * that a bound holds before the data is loaded. Starting and revealing files goes to replaced
 * hooks or a fake opener.
 */
#include "tests/scripting/objects/ObjectsFixture.h"

#include "core/platform/Platform.h"
#include "data/VariantBuffer.h"
#include "scripting/api/ScriptingApiFileSystem.h"
#include "scripting/objects/ScriptFile.h"
#include "scripting/objects/ScriptingMessageHolder.h"
#include "scripting/objects/ZipExtraction.h"
#include "tests/support/EndlessPipe.h"
#include "tests/support/FakeOpener.h"
#include "tests/support/ForeignNames.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/SparseFiles.h"
#include "tests/support/TestAudioFiles.h"
#include "tests/support/WellFormedText.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>

namespace taiv::test
{
namespace
{
using ScriptingObjects::ScriptFile;
using ScriptingObjects::ScriptingMessageHolder;

/** File objects of the interface processor in a private folder. */
struct FileObject : public ApiFixture
{
    // Creates a new object for the path but nothing on disk, so make can be called again with the
    // same name to get a second object for one file.
    juce::ReferenceCountedObjectPtr<ScriptFile> make (const juce::String& relativePath) const
    {
        return new ScriptFile (processor, temp.get().getChildFile (relativePath));
    }

    // Looks up the method by name and calls it by its slot. The registered argument count is
    // handed on to callFunction, so args has to hold exactly that many values; a missing method or
    // a wrong count is reported with the method's name.
    static juce::var call (ApiClass& o, const char* method, juce::Array<juce::var> args = {})
    {
        int slot = -1, numArgs = -1;
        EXPECT_TRUE (o.findFunction (method, slot, numArgs)) << method;
        EXPECT_EQ (numArgs, args.size()) << method;
        return o.callFunction (slot, args.begin(), numArgs);
    }

    // Gives a readable placeholder for a value that is no File object, so a wrong return type
    // shows up as a failed comparison and not as a null access.
    static juce::String path (const juce::var& fileObject)
    {
        auto* f = dynamic_cast<ScriptFile*> (fileObject.getObject());
        return f != nullptr ? f->getFile().getFullPathName() : juce::String ("<none>");
    }

    // Each test has its own fixture and so its own folder, which lets tests reuse names such as
    // a.txt and count the folder's entries.
    PrivateTempFolder temp { "taiv_script_file" };
};

} // namespace

TEST_F (FileObject, AudioOfNoReadableFrameFormatIsRefused)
{
    const auto f = make ("bad.aiff");

    for (const auto& c : unreadableFrameFormats)
    {
        for (const bool dataFirst : { false, true })
        {
            // The header claims 0x7fffffff frames over a few bytes of data, so a reader that
            // trusted it would ask for a huge buffer. Both chunk orders are tried because the
            // format may only be known after the data has been passed.
            const auto bytes = aiffOf (c.channels, 0x7fffffff, c.bits, c.dataBytes, dataFirst);
            ASSERT_TRUE (f->getFile().replaceWithData (bytes.getData(), bytes.getSize()));

            // The loader reports by throwing a juce::String. A normal return is therefore the
            // failure here, and it needs an explicit ADD_FAILURE to be noticed.
            try
            {
                juce::ignoreUnused (f->loadAsAudioFile());
                ADD_FAILURE() << c.what << " was read";
            }
            catch (const juce::String& error)
            {
                EXPECT_EQ (error, "File bad.aiff has an invalid sample format") << c.what << (dataFirst ? ", data first" : "");
            }
        }
    }

    // JUCE's reader itself refuses a header of no channels.
    const auto none = aiffOf (0, 16, 16, 64);
    // Only the type of the exception is checked, as this refusal doesn't come from the format
    // check above.
    ASSERT_TRUE (f->getFile().replaceWithData (none.getData(), none.getSize()));
    EXPECT_THROW (f->loadAsAudioFile(), juce::String);

    // A long claim of a sane format reads what the file holds.
    const auto bytes = aiffOf (1, 0x7fffffff, 16, 64);
    ASSERT_TRUE (f->getFile().replaceWithData (bytes.getData(), bytes.getSize()));
    const auto samples = f->loadAsAudioFile();
    ASSERT_NE (juce::VariantBuffer::fromVar (samples), nullptr);
    // 64 bytes of 16 bit mono are 64 / 2 = 32 samples, the least that must arrive. The upper limit
    // is the whole file, header included, taken as samples, which is far below the claimed length.
    EXPECT_GE (juce::VariantBuffer::fromVar (samples)->size, 32);
    EXPECT_LE (juce::VariantBuffer::fromVar (samples)->size, (int) bytes.getSize() / 2);
}

// A device such as /dev/zero or a pipe exists "as a file": each reader once
// waited in its open or read on for ever. The pipes stand for both here, since
// a read still going is let go; /dev/zero is refused by the same check, tested
// with the platform.
TEST_F (FileObject, ReadsOfADeviceOrAPipeEndAtOnceWithAReport)
{
    const auto zeros = juce::String::repeatedString ("0", 64);
    // Each method has its own way to say that nothing was read, so each case carries its own test
    // of the result: an empty text, void, 64 zeros for a hash, an item count of 0, an empty event
    // list or an error text.
    const struct
    {
        const char* method;
        juce::Array<juce::var> args;
        std::function<bool (const juce::var&)> isRefusal;
    } cases[] = {
        { "loadAsString", {}, [] (const juce::var& v) { return v.toString().isEmpty(); } },
        { "loadAsObject", {}, [] (const juce::var& v) { return v.isVoid(); } },
        { "loadFromXmlFile", {}, [] (const juce::var& v) { return v.isVoid(); } },
        { "loadEncryptedObject", { "key" }, [] (const juce::var& v) { return v.isVoid(); } },
        { "getHash", {}, [zeros] (const juce::var& v) { return v.toString() == zeros; } },
        { "getNumZippedItems", {}, [] (const juce::var& v) { return (int) v == 0; } },
        { "loadAsMidiFile", { 0 }, [] (const juce::var& v) { return v["Events"].isArray() && v["Events"].getArray()->isEmpty(); } },
        { "loadAsAudioFile", {}, [] (const juce::var& v) { return v.toString() == "File device.mid can not be opened"; } },
    };

    for (const auto kind : { EndlessPipe::Kind::feeding, EndlessPipe::Kind::silent })
    {
        const auto kindName = kind == EndlessPipe::Kind::feeding ? "a pipe that feeds zeros" : "a pipe nobody writes";

        for (const auto& c : cases)
        {
            reports.clear();
            // The name ends in .mid for all methods and turns up in the expected error of
            // loadAsAudioFile as well as in the report.
            const auto f = make ("device.mid");
            EndlessPipe pipe (f->getFile(), kind);
            ASSERT_TRUE (pipe.isReady());

            juce::var result;
            const bool inTime = pipe.returnsInTime ([&]
            {
                // A thrown text is stored as the result, so loadAsAudioFile can be judged by
                // isRefusal like the methods that return a value. It also keeps the exception from
                // leaving the function that is being timed.
                try
                {
                    result = call (*f, c.method, c.args);
                }
                catch (const juce::String& error)
                {
                    result = error;
                }
            });

            EXPECT_TRUE (inTime) << c.method << " waits on " << kindName;
            EXPECT_TRUE (c.isRefusal (result)) << c.method << " on " << kindName << " gave " << juce::JSON::toString (result, true);
            EXPECT_TRUE (reports.getReports().joinIntoString ("\n").contains ("device.mid\" is not a regular file"))
                << c.method << " on " << kindName << ": " << reports.getReports().joinIntoString ("\n");
        }
    }
}

// A file of /proc reports a size of 0 and holds a few lines or, as the page
// map, terabytes: each read goes on to the file's end, within its bound. A
// text read once gave "", a hash that of no bytes, a MIDI read 200 MB in 21 s.
TEST_F (FileObject, AFileThatReportsNoSizeIsReadToItsEndWithinTheBound)
{
    // The premise of this test: a read that trusted the reported size would stop before the first
    // byte.
    ASSERT_EQ (juce::File ("/proc/self/status").getSize(), 0);
    const juce::ReferenceCountedObjectPtr<ScriptFile> status (new ScriptFile (processor, juce::File ("/proc/self/status")));
    EXPECT_TRUE (call (*status, "loadAsString").toString().contains ("Name:"));

    // The stream reads to the end without asking for a size and gives the expected bytes. The
    // argument list separates its entries with zero bytes, so the hash is taken over
    // cmdline.size() and not up to the first zero.
    std::ifstream in ("/proc/self/cmdline", std::ios::binary);
    const std::string cmdline ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE (cmdline.empty());
    const juce::ReferenceCountedObjectPtr<ScriptFile> arguments (new ScriptFile (processor, juce::File ("/proc/self/cmdline")));
    EXPECT_EQ (call (*arguments, "getHash").toString(), juce::SHA256 (cmdline.data(), cmdline.size()).toHexString());

    const auto pagemap = make ("pagemap.mid");
    // The link gives the page map a name in the private folder, and the report has to show this
    // name and not the link's target.
    ASSERT_TRUE (juce::File ("/proc/self/pagemap").createSymbolicLink (pagemap->getFile(), false));
    reports.clear();
    // The counter covers the calling thread only, so the read has to happen on this thread to be
    // measured.
    const auto before = bytesReadByThisThread();
    const auto midi = call (*pagemap, "loadAsMidiFile", { 0 });
    const auto readBytes = bytesReadByThisThread() - before;

    // The extra 1 MB leaves room for reads beside the file's own data. The point is that reading
    // stops near the bound, however much more the file would deliver.
    EXPECT_LE (readBytes, platform::maxMidiFileBytes + 1024 * 1024);
    EXPECT_TRUE (midi["Events"].isArray() && midi["Events"].getArray()->isEmpty());
    EXPECT_TRUE (reports.getReports().joinIntoString ("\n").contains ("pagemap.mid\" is larger than " + juce::File::descriptionOfSizeInBytes (platform::maxMidiFileBytes)))
        << reports.getReports().joinIntoString ("\n");
}

// A file that is no archive was read whole into memory to look for a directory
// at its start (3 GB took 5.9 s and 3.2 GB), and a hash ran through any size:
// a zip is read through its directory, a hash stops at its bound.
TEST_F (FileObject, AZipIsReadThroughItsDirectoryAndAHashWithinItsBound)
{
    const auto big = make ("big.zip");
    // A sparse file has the size without the data on disk, so 256 MB cost next to nothing. Against
    // the limit of 2 MB below, any pass through the whole file would stand out clearly.
    ASSERT_TRUE (makeSparseFile (big->getFile(), (juce::int64) 256 * 1024 * 1024));

    auto before = bytesReadByThisThread();
    EXPECT_EQ ((int) call (*big, "getNumZippedItems"), 0);
    EXPECT_LT (bytesReadByThisThread() - before, (juce::int64) 2 * 1024 * 1024) << "getNumZippedItems";

    // The extraction's task, run here as the loading thread would.
    juce::var last;
    // The task is run directly and not queued, because bytes read on another thread would be
    // missing from this thread's count. shouldStop has to be set before run, and each report
    // replaces the one before, so last ends up with the final state.
    ScriptingObjects::ZipExtraction extraction (big->getFile(), temp.get().getChildFile ("out"), true,
                                                [&] (const juce::var& report) { last = report; });
    extraction.shouldStop = [] { return false; };
    before = bytesReadByThisThread();
    extraction.run();
    EXPECT_LT (bytesReadByThisThread() - before, (juce::int64) 2 * 1024 * 1024) << "extractZipFile";
    // A file without an archive directory still ends in a final report, with an empty error text.
    EXPECT_EQ ((int) last["Status"], 2);
    EXPECT_EQ (last["Error"].toString(), "");

    const auto huge = make ("huge.bin");
    // One byte more than 1 GB, the smallest size over the bound. The cast comes before the shift
    // so that the sum is done in 64 bits.
    ASSERT_TRUE (makeSparseFile (huge->getFile(), ((juce::int64) 1 << 30) + 1));
    reports.clear();
    before = bytesReadByThisThread();
    EXPECT_EQ (call (*huge, "getHash").toString(), juce::String::repeatedString ("0", 64));
    // Less than 1 MB read means that the size is refused up front and not after hashing the first
    // gigabyte.
    EXPECT_LT (bytesReadByThisThread() - before, (juce::int64) 1024 * 1024) << "getHash";
    EXPECT_TRUE (reports.getReports().joinIntoString ("\n").contains ("huge.bin\" is larger than 1.0 GB"))
        << reports.getReports().joinIntoString ("\n");
}

// JUCE's moves delete what lies at the target first, and an empty folder goes
// with a plain delete: a write or a rename onto one took its place.
TEST_F (FileObject, NoWriteOrRenameTakesThePlaceOfAFolder)
{
    juce::ReferenceCountedObjectPtr<ScriptingMessageHolder> note (new ScriptingMessageHolder (processor));
    note->setMessage (TaivEvent (TaivEvent::Type::NoteOn, 1, 60, 100));
    const juce::Array<juce::var> events { juce::var (note.get()) };
    // The plain pointers are owned by the vars in the writers table below. The table lives to the
    // end of the test, so signature can be wrapped again in the last calls.
    auto* signature = new juce::DynamicObject();
    signature->setProperty ("NumBars", 1);

    auto* fields = new juce::DynamicObject();
    fields->setProperty ("a", 1);

    const struct
    {
        const char* method;
        juce::Array<juce::var> args;
    } writers[] = {
        { "writeString", { "text" } },
        { "writeObject", { juce::var (fields) } },
        { "writeEncryptedObject", { juce::var (fields), "key" } },
        { "writeAsXmlFile", { juce::var (fields), "Root" } },
        { "writeAudioFile", { juce::Array<juce::var> { 0.0, 0.5 }, 44100.0, 16 } },
        { "writeMidiFile", { events, juce::var (signature) } },
    };

    // Records JUCE assertions, so a writer that returns false but hits an assertion on the way
    // fails too. takeFired is asked once per writer to tie an assertion to its method.
    JuceAssertionTrap trap;

    for (const auto& w : writers)
    {
        reports.clear();
        const auto folder = temp.get().getChildFile ("target.wav");
        ASSERT_TRUE (folder.createDirectory().wasOk());

        // The same .wav name is used for all writers: the check for a folder mustn't depend on the
        // file type.
        EXPECT_FALSE ((bool) call (*make ("target.wav"), w.method, w.args)) << w.method;
        EXPECT_TRUE (folder.isDirectory()) << w.method << " replaced the folder";
        EXPECT_TRUE (reports.getReports().joinIntoString ("\n").contains ("a folder is there")) << w.method << ": "
                                                                                                << reports.getReports().joinIntoString ("\n");
        // The folder itself is the single entry, so a higher count means that a temporary file was
        // left beside it.
        EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << w.method << " left a file behind";
        EXPECT_TRUE (trap.takeFired().isEmpty()) << w.method;
        folder.deleteRecursively();
    }

    // A file and a folder renamed onto an empty folder: both stay as they are.
    for (const auto* source : { "a.txt", "dir.txt" })
    {
        reports.clear();
        auto from = make (source);

        // The source is once a folder and once a file with content, since the two may be moved in
        // different ways.
        if (juce::String (source) == "dir.txt")
            ASSERT_TRUE (from->getFile().createDirectory().wasOk());
        else
            ASSERT_TRUE (from->writeString ("keep"));

        const auto folder = temp.get().getChildFile ("b.txt");
        ASSERT_TRUE (folder.createDirectory().wasOk());

        // Rename keeps the source's extension, so "b" becomes b.txt, the name of the empty folder,
        // for both sources.
        EXPECT_FALSE ((bool) call (*from, "rename", { "b" })) << source;
        EXPECT_TRUE (folder.isDirectory()) << source << " took the folder's place";
        EXPECT_TRUE (from->getFile().exists()) << source;
        EXPECT_TRUE (reports.getReports().joinIntoString ("\n").contains ("a folder is there")) << source;
        from->getFile().deleteRecursively();
        folder.deleteRecursively();
    }

    // Onto a file they go on as before.
    auto a = make ("a.txt");
    // The refusal concerns folders only: an existing file at the target is replaced, and the
    // content "new" shows which of the two survived.
    ASSERT_TRUE (a->writeString ("new"));
    ASSERT_TRUE (make ("b.txt")->writeString ("old"));
    EXPECT_TRUE ((bool) call (*a, "rename", { "b" }));
    EXPECT_EQ (temp.get().getChildFile ("b.txt").loadFileAsString(), "new");
    EXPECT_TRUE ((bool) call (*make ("song.mid"), "writeMidiFile", { events, juce::var (signature) }));
    EXPECT_TRUE ((bool) call (*make ("song.mid"), "writeMidiFile", { events, juce::var (signature) })) << "over its own file";
}

// Every writer writes a file of the longest name its folder takes, and over
// it again: their temporary files beside it were named after it, longer than
// any folder takes (JUCE's from 242 bytes on).
TEST_F (FileObject, EveryWriterWritesAFileOfTheLongestNameItsFolderTakes)
{
    juce::ReferenceCountedObjectPtr<ScriptingMessageHolder> note (new ScriptingMessageHolder (processor));
    note->setMessage (TaivEvent (TaivEvent::Type::NoteOn, 1, 60, 100));
    auto* signature = new juce::DynamicObject();
    signature->setProperty ("NumBars", 1);
    auto* fields = new juce::DynamicObject();
    fields->setProperty ("a", 1);

    // Each writer gets the extension of its own format, as the name's length is worked out with
    // the extension included.
    const struct
    {
        const char* method;
        const char* extension;
        juce::Array<juce::var> args;
    } writers[] = {
        { "writeString", ".txt", { "text" } },
        { "writeObject", ".json", { juce::var (fields) } },
        { "writeEncryptedObject", ".dat", { juce::var (fields), "key" } },
        { "writeAsXmlFile", ".xml", { juce::var (fields), "Root" } },
        { "writeAudioFile", ".wav", { juce::Array<juce::var> { 0.0, 0.5 }, 44100.0, 16 } },
        { "writeMidiFile", ".mid", { juce::Array<juce::var> { juce::var (note.get()) }, juce::var (signature) } },
    };

    for (const auto& w : writers)
    {
        reports.clear();
        // 255 bytes is the usual limit for one name on Linux. For .txt that is 255 - 4 = 251 times
        // x plus the extension, for .json 250, so a temporary name built by adding anything to it
        // would be too long.
        const auto name = juce::String::repeatedString ("x", 255 - (int) std::strlen (w.extension)) + w.extension;
        const auto file = temp.get().getChildFile (name);

        EXPECT_TRUE ((bool) call (*make (name), w.method, w.args)) << w.method << ": " << reports.getReports().joinIntoString ("\n");
        EXPECT_TRUE (file.existsAsFile()) << w.method;
        const auto size = file.getSize();
        EXPECT_GT (size, 0) << w.method;

        EXPECT_TRUE ((bool) call (*make (name), w.method, w.args)) << w.method << " over its own file";
        // The same arguments have to give the same size again. A larger file would mean that the
        // second write was appended, a smaller one that it was cut short.
        EXPECT_EQ (file.getSize(), size) << w.method;
        EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << w.method << " left a file behind";
        file.deleteFile();
    }
}

TEST_F (FileObject, TableAndConstants)
{
    auto f = make ("a.txt");
    EXPECT_EQ (f->getObjectName().toString(), "File");

    // Runs in parallel with counts, entry by entry, in the order of registration. A new method
    // needs an entry in both arrays and a higher loop limit, because the comparison by argument
    // count below covers the full list of names.
    const char* methods[] = { "getParentDirectory", "getChildFile", "createDirectory", "getSize", "getHash", "toString", "isFile",
                              "getBytesFreeOnVolume", "setExecutePermission", "startAsProcess", "isDirectory",
                              "deleteFileOrDirectory", "hasWriteAccess", "writeObject", "writeString", "writeEncryptedObject",
                              "writeAudioFile", "loadAsString", "loadAsObject", "loadAsAudioFile", "loadEncryptedObject", "rename",
                              "show", "getNonExistentSibling", "extractZipFile", "getNumZippedItems", "setReadOnly",
                              "toReferenceString", "getRelativePathFrom", "loadFromXmlFile", "writeAsXmlFile", "loadAsMidiFile",
                              "writeMidiFile" };
    const int counts[] = { 0, 1, 1, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 1, 1, 2, 3, 0, 0, 0, 1, 1, 0, 0, 3, 0, 2, 1, 1, 0, 2, 1, 2 };

    // One list per argument count. Adding the methods in array order keeps the registration order
    // within each list, which the joined texts then compare.
    juce::StringArray expected[6];

    for (int i = 0; i < 33; ++i)
    {
        int slot = -1, n = -1;
        EXPECT_TRUE (f->findFunction (methods[i], slot, n)) << methods[i];
        EXPECT_EQ (n, counts[i]) << methods[i];
        expected[counts[i]].add (methods[i]);
    }

    for (int n = 0; n < 4; ++n)
        EXPECT_EQ (functionNames (*f, n), expected[n].joinIntoString (" ")) << "registration order, " << n << " arguments";

    const char* constants[] = { "FullPath", "NoExtension", "Extension", "Filename" };

    // The constants are numbered 0 to 3 in this order, the values toString takes as its format.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ ((int) f->getConstantValue (f->getConstantIndex (constants[i])), i);

    EXPECT_EQ (f->getDebugValue(), f->getFile().getFullPathName());
}

TEST_F (FileObject, NamesAndExtensions)
{
    struct Case
    {
        const char* relative;
        int format;
        const char* expected;
    };

    // Only the last dot of the file name counts: x.tar.gz has the extension .gz and is x.tar
    // without it. In b.c/d the dot belongs to the folder, so the extension is empty. Format 7
    // stands for a number outside the constants and gives an empty text.
    const Case cases[] = { { "x.tar.gz", ScriptFile::Extension, ".gz" },
                           { "b.c/d", ScriptFile::Extension, "" },
                           { "noext", ScriptFile::Extension, "" },
                           { "x.tar.gz", ScriptFile::NoExtension, "x.tar" },
                           { "x.tar.gz", ScriptFile::Filename, "x.tar.gz" },
                           { "x.tar.gz", 7, "" } };

    for (auto& c : cases)
        EXPECT_EQ (make (c.relative)->toString (c.format), c.expected) << c.relative << " " << c.format;

    EXPECT_EQ (make ("x")->toString (ScriptFile::FullPath), temp.get().getChildFile ("x").getFullPathName());
}

TEST_F (FileObject, HashOfMissingAndEmptyFiles)
{
    // 64 zeros mean that nothing could be hashed. An empty file has a real digest, so a script can
    // tell the two apart.
    EXPECT_EQ (make ("missing")->getHash(), juce::String::repeatedString ("0", 64));

    auto empty = make ("empty");
    empty->getFile().create();
    EXPECT_EQ (empty->getHash(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F (FileObject, RenameKeepsTheExtensionAndTheObjectsPath)
{
    auto a = make ("a.txt");
    a->writeString ("x");

    // The extension in the argument is dropped in favour of the file's own: a.txt renamed to
    // "b.json" becomes b.txt.
    EXPECT_TRUE ((bool) call (*a, "rename", { "b.json" }));
    EXPECT_TRUE (temp.get().getChildFile ("b.txt").existsAsFile());
    EXPECT_FALSE (temp.get().getChildFile ("a.txt").exists());
    // The object doesn't follow the file. It still points to a.txt, so the second rename finds
    // nothing to move.
    EXPECT_EQ (a->getFile().getFileName(), "a.txt");
    EXPECT_FALSE ((bool) call (*a, "rename", { "c" })) << "nothing at the old path any more";
}

TEST_F (FileObject, TextAndJson)
{
    auto f = make ("t.txt");
    // Each carriage return is removed, not turned into a line feed: \r\n becomes \n, and the lone
    // \r between b and c vanishes, which gives "a\nbc".
    EXPECT_TRUE (f->writeString ("a\r\nb\rc"));
    juce::MemoryBlock bytes;
    // The raw bytes are loaded, so no conversion of line ends while reading can hide what was
    // written.
    f->getFile().loadFileAsData (bytes);
    EXPECT_EQ (bytes.toString(), "a\nbc");

    EXPECT_TRUE ((bool) call (*f, "writeObject", { juce::JSON::parse ("{\"a\": [1, 2.5]}") }));
    EXPECT_EQ (juce::JSON::toString (call (*f, "loadAsObject"), true), "{\"a\": [1, 2.5]}");

    // Malformed JSON gives void, while a missing file read as text gives an empty string, so the
    // latter looks the same as an empty file.
    f->writeString ("not json {");
    EXPECT_TRUE (call (*f, "loadAsObject").isVoid());
    EXPECT_EQ (call (*make ("missing"), "loadAsString").toString(), "");
}

// A script reads a text file of any bytes as a well-formed text: JUCE's
// reading kept an overlong form or a surrogate as its bytes, which the
// script's next copy of the text wrote past its block.
TEST_F (FileObject, ATextFileOfAnyBytesReadsAsAWellFormedText)
{
    auto f = make ("bytes.txt");
    std::vector<juce::String> texts;

    for (const auto& bad : illFormedBytes())
    {
        ASSERT_TRUE (f->getFile().replaceWithData (bad.bytes.data(), bad.bytes.size()));
        const auto text = call (*f, "loadAsString").toString();
        EXPECT_TRUE (isWellFormed (text)) << bad.what;
        // The samples begin with valid text, which has to come through unchanged: a reader that
        // dropped the whole content would also be well-formed.
        EXPECT_TRUE (text.startsWith ("Pad ")) << bad.what;
        texts.push_back (text);
    }

    // The texts are kept and copied together at the end, as the harm of a malformed text shows in
    // a later copy and not in the read.
    expectCopiedSafely (texts);
}

namespace
{
/** An object of numNames numbers named n0, n1 ... */
juce::var objectOfNames (int numNames)
{
    // The returned var becomes the owner. Since the names are numbered and distinct, the object
    // holds exactly numNames of them.
    auto* o = new juce::DynamicObject();

    for (int i = 0; i < numNames; ++i)
        o->setProperty ("n" + juce::String (i), i);

    return juce::var (o);
}

/** Bytes as writeEncryptedObject encrypts the bytes of its JSON text. */
juce::String encryptedBytes (const std::string& text, const juce::String& key)
{
    // The size includes the terminating zero. The text comes as a std::string so that malformed
    // bytes reach the cipher as they are, without passing through a juce::String.
    juce::MemoryBlock data (text.c_str(), text.size() + 1);
    // Padding takes 1 to 8 bytes, each holding the number of bytes added. "[1]" with its zero is 4
    // bytes and gets four bytes of value 4; a size that is already a multiple of 8 gets a full
    // block of 8, so the last byte can always be read as the count.
    const auto padding = (uint8_t) (8 - data.getSize() % 8);

    for (uint8_t i = 0; i < padding; ++i)
        data.append (&padding, 1);

    // The key bytes come from ScriptFile itself, so the helper and the object can't drift apart in
    // how a key is derived.
    const auto keyBytes = ScriptFile::createKeyBytes (key);
    const juce::BlowFish bf (keyBytes.getData(), (int) keyBytes.getSize());
    auto* bytes = static_cast<uint8_t*> (data.getData());

    // Blowfish works on blocks of 8 bytes, taken as two 32 bit halves. The padding made the size a
    // multiple of 8, so the last block is complete and i + 4 stays inside the data.
    for (size_t i = 0; i < data.getSize(); i += 8)
    {
        auto l = juce::ByteOrder::littleEndianInt (bytes + i);
        auto r = juce::ByteOrder::littleEndianInt (bytes + i + 4);
        bf.encrypt (l, r);
        std::memcpy (bytes + i, &l, 4);
        std::memcpy (bytes + i + 4, &r, 4);
    }

    // This is JUCE's own base-64 form, which puts the decoded size and a dot before the data.
    return data.toBase64Encoding();
}

/** A text as writeEncryptedObject encrypts its JSON text. */
juce::String encrypted (const juce::String& text, const juce::String& key)
{
    return encryptedBytes (text.toStdString(), key);
}
} // namespace

// What a File object writes as JSON its readers read back: a value they
// would refuse (10,001 names, nesting past theirs, undefined) is not written,
// the file keeps what it held and the script hears why. The writers wrote
// such values and returned true; the readers gave nothing.
TEST_F (FileObject, AnObjectIsWrittenOnlyWhereItIsReadBack)
{
    // 1001 arrays around a number, one level more than the 1000 the reader accepts.
    juce::var deep (1);

    for (int i = 0; i < 1001; ++i)
        deep = juce::Array<juce::var> { deep };

    auto* withUndefined = new juce::DynamicObject();
    withUndefined->setProperty ("a", juce::var::undefined());

    struct Case { juce::var value; const char* reason; };
    // A null reason marks a value that has to be written and read back. 10000 and 10001 names lie
    // on the two sides of the limit.
    const Case cases[] = {
        { objectOfNames (10000), nullptr },
        { objectOfNames (10001), "The JSON text holds more than 10000 names in one object" },
        { deep, "The JSON text is nested deeper than 1000 levels" },
        { juce::var (withUndefined), "The value holds what JSON has no text for (undefined, a function or an object of the engine)" },
    };

    for (const auto& c : cases)
    {
        for (const bool encrypt : { false, true })
        {
            reports.clear();
            auto f = make ("object.json");
            // The known content shows whether a refused write touched the file at all.
            ASSERT_TRUE (f->writeString ("held"));

            const auto written = encrypt ? (bool) call (*f, "writeEncryptedObject", { c.value, "key" })
                                         : (bool) call (*f, "writeObject", { c.value });
            // After a refusal this reads the text "held", which is neither JSON nor an encrypted
            // object, and that can add a report. The check for the reason therefore looks for its
            // entry and doesn't compare the full list.
            const auto back = encrypt ? call (*f, "loadEncryptedObject", { "key" }) : call (*f, "loadAsObject");

            if (c.reason == nullptr)
            {
                EXPECT_TRUE (written) << encrypt;
                EXPECT_EQ (juce::JSON::toString (back, true), juce::JSON::toString (c.value, true)) << encrypt;
                EXPECT_TRUE (reports.getReports().isEmpty()) << reports.getReports().joinIntoString ("\n");
                continue;
            }

            EXPECT_FALSE (written) << c.reason << encrypt;
            EXPECT_EQ (f->getFile().loadFileAsString(), "held") << c.reason << encrypt;
            EXPECT_TRUE (reports.getReports().contains ("Not written, the engine would not read it back: "
                                                         + f->getFile().getFullPathName().quoted() + ": " + c.reason))
                << encrypt << ": " << reports.getReports().joinIntoString ("\n");
        }
    }
}

// A text the JSON readers refuse reaches the script as nothing, and the
// script hears why: the reason names the file and the bound.
TEST_F (FileObject, AJsonTextThatIsRefusedIsReportedWithItsReason)
{
    auto f = make ("refused.json");
    const auto path = f->getFile().getFullPathName().quoted();
    const auto tooMany = juce::JSON::toString (objectOfNames (10001), true);

    struct Case { juce::String fileText; const char* method; juce::Array<juce::var> args; juce::String report; };
    // An empty report marks a text that is accepted, as with "[1] x", where the rest after the
    // complete value is ignored. Positions are line and column counted from 1: in {"a": 1 "b": 2}
    // the quote before b is the ninth character, hence 1:9, and in [1 2] the 2 is the fourth,
    // hence 1:4.
    const Case cases[] = {
        { tooMany, "loadAsObject", {}, path + ": The JSON text holds more than 10000 names in one object" },
        { "{\"a\": 1 \"b\": 2}", "loadAsObject", {}, path + ": 1:9: error: Expected ',' or '}'" },
        { encrypted (tooMany, "key"), "loadEncryptedObject", { "key" }, path + ": The JSON text holds more than 10000 names in one object" },
        { encrypted ("[1] x", "key"), "loadEncryptedObject", { "key" }, {} },
        { encrypted ("[1 2]", "key"), "loadEncryptedObject", { "key" }, path + ": 1:4: error: Expected ',' or ']'" },
        { encrypted ("[1]", "key"), "loadEncryptedObject", { "other key" }, path + ": the key decrypts it to no text" },
        // JUCE's own check of the bytes takes an overlong form and a surrogate.
        { encryptedBytes ("[\"\xc0\x80\"]", "key"), "loadEncryptedObject", { "key" }, path + ": the key decrypts it to no text" },
        { encryptedBytes ("[\"\xed\xa0\x80\"]", "key"), "loadEncryptedObject", { "key" }, path + ": the key decrypts it to no text" },
        { "no base-64 text", "loadEncryptedObject", { "key" }, path + ": no encrypted object" },
    };

    for (const auto& c : cases)
    {
        reports.clear();
        ASSERT_TRUE (f->writeString (c.fileText));
        const auto value = call (*f, c.method, c.args);

        if (c.report.isEmpty())
        {
            EXPECT_FALSE (value.isVoid()) << c.method;
            EXPECT_TRUE (reports.getReports().isEmpty()) << reports.getReports().joinIntoString ("\n");
            continue;
        }

        EXPECT_TRUE (value.isVoid()) << c.report;
        // The joined reports have to equal the expected text, so a second message for the same
        // failure would be noticed as well.
        EXPECT_EQ (reports.getReports().joinIntoString ("\n"), c.report);
    }
}

TEST_F (FileObject, XmlAttributesReadByTheirCharacters)
{
    auto f = make ("a.xml");
    f->writeString ("<?xml version=\"1.0\"?>\n<R e=\"\" o=\"007\" d=\"1.5\" v=\"1.2.3\" m=\"-3\" x=\"x\"/>");

    // The characters of the value choose its type. Digits alone give an int, so "007" is 7; digits
    // with a dot give a double, so "1.2.3" is read as 1.2 up to the second dot. The minus sign
    // isn't among these characters, so "-3" stays a string, and an empty value reads as 0.
    const auto v = call (*f, "loadFromXmlFile");
    EXPECT_EQ ((int) v["e"], 0);
    EXPECT_TRUE (v["o"].isInt());
    EXPECT_EQ ((int) v["o"], 7);
    EXPECT_EQ ((double) v["d"], 1.5);
    EXPECT_EQ ((double) v["v"], 1.2);
    EXPECT_TRUE (v["m"].isString());
    EXPECT_EQ (v["m"].toString(), "-3");
    EXPECT_EQ (v["x"].toString(), "x");

    make ("bad.xml")->writeString ("<<<");
    EXPECT_TRUE (call (*make ("bad.xml"), "loadFromXmlFile").isVoid());

    // Malformed UTF-8 is refused before JUCE's parser walks past the bytes.
    const char broken[] = { '<', 'R', ' ', 'a', '=', '"', '\xc3', '"', '/', '>', '\xbc', '\x77', '\xec' };
    // \xc3 announces a second byte, but a quote follows. The array has no terminating zero, so
    // sizeof gives exactly the bytes listed, and the file ends in \xec, the start of yet another
    // incomplete character.
    ASSERT_TRUE (make ("broken.xml")->getFile().replaceWithData (broken, sizeof (broken)));
    EXPECT_TRUE (call (*make ("broken.xml"), "loadFromXmlFile").isVoid());
}

// An XML file loadFromXmlFile would refuse (an attribute of a number JUCE's
// readers fault on) is not written, and the script hears why; one it
// refuses gives nothing, with the reason. The file was written, and read
// back as nothing without a word.
TEST_F (FileObject, AnXmlFileIsWrittenOnlyWhereItIsReadBack)
{
    auto* o = new juce::DynamicObject();
    // The var owns the object and o stays usable for setting properties, since both refer to the
    // same object.
    const juce::var object (o);
    o->setProperty ("gain", "-2147483648");

    auto f = make ("w.xml");
    ASSERT_TRUE (f->writeString ("held"));
    // Reader and writer give the same reason; the writer only puts its own sentence in front.
    // Building it once checks that the two agree.
    const auto reason = f->getFile().getFullPathName().quoted()
                        + ": The XML attribute gain of \"Root\" holds the text \"-2147483648\", a number JUCE's readers fault on";

    reports.clear();
    EXPECT_FALSE ((bool) call (*f, "writeAsXmlFile", { object, "Root" }));
    EXPECT_EQ (f->getFile().loadFileAsString(), "held");
    EXPECT_EQ (reports.getReports(), juce::StringArray ("Not written, the engine would not read it back: " + reason));

    reports.clear();
    // writeString puts the text on disk without the check of writeAsXmlFile, which is the way to
    // get a file that the reader has to refuse by itself.
    ASSERT_TRUE (f->writeString ("<Root gain=\"-2147483648\"/>"));
    EXPECT_TRUE (call (*f, "loadFromXmlFile").isVoid());
    EXPECT_EQ (reports.getReports(), juce::StringArray (reason));
}

// An XML file past what loadFromXmlFile reads (64 MB) is not written, and the
// script hears why; one of the most it reads is written and read back. The
// file was written, and read back as nothing.
TEST_F (FileObject, AnXmlFileIsWrittenOnlyWithinItsReadersBound)
{
    auto f = make ("big.xml");
    auto* o = new juce::DynamicObject();
    const juce::var object (o);
    o->setProperty ("a", "x");
    ASSERT_TRUE ((bool) call (*f, "writeAsXmlFile", { object, "Root" }));
    // Measures the bytes around the value: the file is written with a value of one character, and
    // that one is subtracted. The test then needs no knowledge of the header or the line ends in
    // the XML text.
    const auto framing = f->getFile().getSize() - 1;
    const auto bound = platform::maxOutsideTextBytes;

    // One byte too many: framing + (bound - framing + 1) = bound + 1. x takes one byte and needs
    // no escaping, so characters and bytes are the same number here.
    o->setProperty ("a", juce::String::repeatedString ("x", (int) (bound - framing + 1)));
    ASSERT_TRUE (f->writeString ("held"));
    reports.clear();
    EXPECT_FALSE ((bool) call (*f, "writeAsXmlFile", { object, "Root" }));
    EXPECT_EQ (f->getFile().loadFileAsString(), "held");
    EXPECT_EQ (reports.getReports(), juce::StringArray ("Not written, the engine would not read it back: " + f->getFile().getFullPathName().quoted()
                                                        + ": The XML text would take more than " + juce::String (bound) + " bytes"));

    // Now framing + (bound - framing) = bound, the largest file allowed. The size on disk is
    // checked too, to confirm that the measured framing was right.
    o->setProperty ("a", juce::String::repeatedString ("x", (int) (bound - framing)));
    reports.clear();
    EXPECT_TRUE ((bool) call (*f, "writeAsXmlFile", { object, "Root" }));
    EXPECT_EQ (f->getFile().getSize(), bound);
    EXPECT_EQ (call (*f, "loadFromXmlFile")["a"].toString().length(), (int) (bound - framing));
    EXPECT_TRUE (reports.getReports().isEmpty()) << reports.getReports().joinIntoString ("\n");
}

TEST_F (FileObject, XmlWriteKeepsPropertyOrder)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("text", "hi");
    o->setProperty ("count", 3);
    o->setProperty ("ratio", 0.5);
    o->setProperty ("flag", true);

    auto f = make ("w.xml");
    EXPECT_TRUE ((bool) call (*f, "writeAsXmlFile", { juce::var (o), "Root" }));

    // Parsed with JUCE directly, so the attributes are seen as they stand in the file, before
    // loadFromXmlFile turns them into typed values.
    auto xml = juce::parseXML (f->getFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Root");
    ASSERT_EQ (xml->getNumAttributes(), 4);
    EXPECT_EQ (xml->getAttributeName (0), "text");
    EXPECT_EQ (xml->getAttributeName (3), "flag");
    EXPECT_EQ (xml->getAttributeValue (1), "3");
    // The flag has to be stored as a number: the word true would read as 0.0 here.
    EXPECT_EQ (xml->getDoubleAttribute ("flag"), 1.0);
}

TEST_F (FileObject, EncryptedObjectsNeedTheSameKey)
{
    auto f = make ("secret");
    const auto value = juce::JSON::parse ("{\"user\": \"me\", \"n\": [1, 2, 3]}");

    EXPECT_TRUE (f->writeEncryptedObject (value, "key one"));
    EXPECT_EQ (juce::JSON::toString (f->loadEncryptedObject ("key one"), true), juce::JSON::toString (value, true));
    // A wrong key gives void and not a garbled object, the same answer as for a missing file.
    EXPECT_TRUE (f->loadEncryptedObject ("key two").isVoid());
    EXPECT_TRUE (make ("missing")->loadEncryptedObject ("key one").isVoid());

    // Only the first 72 characters count.
    const auto longKey = juce::String::repeatedString ("k", 72);
    // Both keys are 73 characters long and differ only in the last one, so they act as the same
    // key.
    f->writeEncryptedObject (value, longKey + "A");
    EXPECT_FALSE (f->loadEncryptedObject (longKey + "B").isVoid());

    // An empty key has no cipher: refused, not a crash.
    EXPECT_FALSE (f->writeEncryptedObject (value, ""));
    EXPECT_TRUE (f->loadEncryptedObject ("").isVoid());

    // A forged count is refused before JUCE's decoder sizes a block from it.
    for (const char* forged : { "-8.AAAA", "2000000000.AAAA" })
    {
        // The number before the dot is the size the decoder would allocate. One case is negative,
        // the other asks for 2 GB while only four characters follow.
        ASSERT_TRUE (f->writeString (forged));
        EXPECT_TRUE (f->loadEncryptedObject ("key one").isVoid()) << forged;
    }
}

TEST_F (FileObject, FoldersDeletionAndSiblings)
{
    auto dir = make ("d");
    // Neither d nor sub exists yet, so the call has to create the whole chain of folders. It
    // returns the innermost one.
    const auto child = call (*dir, "createDirectory", { "sub/inner" });
    EXPECT_TRUE (temp.get().getChildFile ("d/sub/inner").isDirectory());
    EXPECT_EQ (path (child), temp.get().getChildFile ("d/sub/inner").getFullPathName());

    auto file = make ("d/file.txt");
    file->writeString ("keep");
    // With the name of an existing file no folder is made, and the returned object points to that
    // file. A script can't take the result as proof of a folder.
    const auto same = call (*dir, "createDirectory", { "file.txt" });
    EXPECT_TRUE (temp.get().getChildFile ("d/file.txt").existsAsFile()) << "an existing file stays untouched";
    EXPECT_EQ (path (same), file->getFile().getFullPathName());

    // file.txt exists, so the number 2 goes between name and extension. free.txt is not there yet
    // and comes back unchanged.
    EXPECT_EQ (path (call (*file, "getNonExistentSibling")), temp.get().getChildFile ("d/file2.txt").getFullPathName());
    EXPECT_EQ (path (call (*make ("free.txt"), "getNonExistentSibling")), temp.get().getChildFile ("free.txt").getFullPathName());
    EXPECT_EQ (path (call (*file, "getParentDirectory")), dir->getFile().getFullPathName());
    EXPECT_EQ (call (*file, "getRelativePathFrom", { juce::var (dir.get()) }).toString(), "file.txt");
    // An argument that is no File object gives an empty text.
    EXPECT_EQ (call (*file, "getRelativePathFrom", { "text" }).toString(), "");

    EXPECT_FALSE ((bool) call (*make ("nothing"), "deleteFileOrDirectory"));
    // The folder still holds sub/inner and file.txt, so this succeeds only if the deletion is
    // recursive. For a path with nothing there the result is false.
    EXPECT_TRUE ((bool) call (*dir, "deleteFileOrDirectory"));
    EXPECT_FALSE (temp.get().getChildFile ("d").exists());
}

TEST_F (FileObject, PermissionsZipAndReferences)
{
    auto f = make ("run.sh");
    f->writeString ("#!/bin/sh");
    EXPECT_TRUE ((bool) call (*f, "setExecutePermission", { true }));
    // Asks the system itself whether the file may be executed, so the check doesn't depend on
    // JUCE's view of the permissions.
    EXPECT_EQ (::access (f->getFile().getFullPathName().toRawUTF8(), X_OK), 0);
    EXPECT_TRUE ((bool) call (*f, "setExecutePermission", { false }));
    EXPECT_NE (::access (f->getFile().getFullPathName().toRawUTF8(), X_OK), 0);
    EXPECT_FALSE ((bool) call (*make ("missing"), "setExecutePermission", { true }));

    // A file that is no archive counts as one with no items.
    EXPECT_EQ ((int) call (*f, "getNumZippedItems"), 0);

    // A slash at the end of the folder name makes no difference, but the case does: "images" is
    // not recognised and gives an empty text, as does "Sounds".
    EXPECT_EQ (f->toReferenceString ("Images"), f->toReferenceString ("Images/"));
    EXPECT_EQ (f->toReferenceString ("images"), "");
    EXPECT_EQ (f->toReferenceString ("Sounds"), "");
}

TEST_F (FileObject, LaunchAndRevealGoThroughThePlatformHooks)
{
    juce::StringArray launched, revealed;
    // The hooks record the calls, so no program starts and no file manager opens. They hold
    // references to the two local lists and must be taken out again before the test returns.
    platform::setLaunchFunction ([&] (const juce::File& f, const juce::String& p) { launched.add (f.getFileName() + " " + p); return true; });
    platform::setRevealFunction ([&] (const juce::File& f) { revealed.add (f.getFileName()); });

    auto f = make ("app");
    // Refused before the hook is reached: the list of launches ends up with the second call only.
    EXPECT_FALSE ((bool) call (*f, "startAsProcess", { "-x" })) << "nothing there";
    f->writeString ("x");
    EXPECT_TRUE ((bool) call (*f, "startAsProcess", { "-x" }));

    EXPECT_TRUE (call (*f, "show").isUndefined());
    EXPECT_TRUE (revealed.isEmpty()) << "posted to the message thread";
    // The messages have to be delivered while the hook is still installed, otherwise the reveal
    // would go past the list.
    pumpMessages();

    platform::setLaunchFunction ({});
    platform::setRevealFunction ({});

    EXPECT_EQ (launched, juce::StringArray ("app -x"));
    EXPECT_EQ (revealed, juce::StringArray ("app"));
}

// A script's file of any name is shown and started through the system's
// opener as its exact bytes, a program with the words of its parameters, and
// nothing a name holds runs: JUCE's opener pasted them into a shell command.
TEST_F (FileObject, AFileOfAnyNameIsShownAndStartedAsItsBytesAndRunsNothing)
{
    FakeOpener opener;
    using Call = std::vector<std::string>;

    for (const auto& name : FakeOpener::names())
    {
        SCOPED_TRACE (name);
        const auto folder = makeFolderNamed (opener.getFolder(), name);
        ASSERT_TRUE (folder.isDirectory());
        // The path is compared as raw bytes, since a name need not be valid text and a converted
        // copy could differ from what is on disk.
        const auto bytes = bytesOf (folder);

        juce::ReferenceCountedObjectPtr<ScriptFile> shown (new ScriptFile (processor, folder));
        call (*shown, "show");
        pumpMessages();
        // A recorded call is the program's name followed by its arguments. The path has to be one
        // single argument, whatever spaces or quotes the name holds.
        EXPECT_EQ (opener.waitForCall(), Call ({ "xdg-open", bytes })) << "a folder shown";

        ASSERT_TRUE (folder.getChildFile ("Manual.pdf").replaceWithText ("%PDF"));
        juce::ReferenceCountedObjectPtr<ScriptFile> document (new ScriptFile (processor, folder.getChildFile ("Manual.pdf")));
        // Showing a file opens the folder it lies in, so the expected call is the same as for the
        // folder itself.
        call (*document, "show");
        pumpMessages();
        EXPECT_EQ (opener.waitForCall(), Call ({ "xdg-open", bytes })) << "a file shown in its folder";
        // A document goes to the opener, which takes just the path: the parameter "$5" doesn't
        // appear in the call.
        EXPECT_TRUE ((bool) call (*document, "startAsProcess", { "$5" }));
        EXPECT_EQ (opener.waitForCall(), Call ({ "xdg-open", bytes + "/Manual.pdf" })) << "a document started";

        const auto program = opener.makeProgram (name + " tool");
        ASSERT_TRUE (program.existsAsFile());
        juce::ReferenceCountedObjectPtr<ScriptFile> tool (new ScriptFile (processor, program));
        // The parameters are split at spaces, and a quoted part stays one word without its quotes.
        // As no shell is involved, $(echo and >ran-by-the-name) arrive as plain words.
        EXPECT_TRUE ((bool) call (*tool, "startAsProcess", { "-n \"two words\" $(echo ran >ran-by-the-name)" }));
        EXPECT_EQ (opener.waitForCall(), Call ({ name + " tool", "-n", "two words", "$(echo", "ran", ">ran-by-the-name)" }))
            << "a program started";

        // Checked for each name, after all four calls, so a command hidden in the name or in the
        // parameters is traced to the name that set it off.
        EXPECT_FALSE (opener.aCommandRan());
        ASSERT_TRUE (folder.deleteRecursively());
        ASSERT_TRUE (program.deleteFile());
    }
}

TEST_F (FileObject, FileSystemFolders)
{
    // 42 is none of the constants and has to give void instead of some default folder.
    runInit ("Globals.temp = FileSystem.getFolder(FileSystem.Temp);\n"
             "Globals.home = FileSystem.getFolder(FileSystem.UserHome);\n"
             "Globals.none = FileSystem.getFolder(42);\n"
             "Globals.tempIndex = FileSystem.Temp;");

    EXPECT_EQ (path (global ("temp")), juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName());
    EXPECT_EQ (path (global ("home")), juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName());
    EXPECT_TRUE (global ("none").isVoid());
    EXPECT_EQ ((int) global ("tempIndex"), 10);

    ScriptingApi::FileSystem fs (processor);
    // The position in this array is the expected value of the constant, from AudioFiles at 0 to
    // Temp at 10, so the order matters.
    const char* names[] = { "AudioFiles", "Expansions", "Samples", "UserPresets", "AppData", "UserHome",
                            "Documents", "Desktop", "Downloads", "Applications", "Temp" };

    for (int i = 0; i < 11; ++i)
        EXPECT_EQ ((int) fs.getConstantValue (fs.getConstantIndex (names[i])), i) << names[i];
}

} // namespace taiv::test
