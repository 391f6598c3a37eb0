/*
 * Feeds paths that cannot be read normally to the code that opens audio files, instruments,
 * libraries, archives and documents, and checks that each call returns with the expected refusal
 * or content. Small helpers build valid file contents in memory or find a suitable system file,
 * and the fixture gives each test its own folder and audio formats. Three of the tests list their
 * readers as closures that turn a reader's own result or error text into a verdict, which a shared
 * loop or helper then runs. Those closures capture the test's locals by reference, so whatever
 * they use has to be declared outside them and outlive the run.
 */
#include "codec/brik/TaivLosslessAudioFormat.h"
#include "codec/zstd/ZCompressor.h"
#include "controller/MainController.h"
#include "core/audio/AudioFormats.h"
#include "core/util/Utf8.h"
#include "data/MultiChannelAudioBuffer.h"
#include "sampler/ModulatorSampler.h"
#include "sampler/SfzImporter.h"
#include "sampler/StreamingSamplerSound.h"
#include "scripting/objects/DspFactory.h"
#include "pools/PoolCollection.h"
#include "scripting/objects/ZipExtraction.h"
#include "tests/support/EndlessPipe.h"
#include "tests/support/EndsInTime.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/ShortStream.h"
#include "tests/support/SwappedPath.h"
#include "tests/support/TestAudioFiles.h"
#include "widgets/markdown_database/DatabaseCrawler.h"

#include <gtest/gtest.h>

#include <functional>

namespace taiv::test
{
namespace
{
using ScriptingObjects::ZipExtraction;

// Builds a mono 16-bit WAV in memory with a constant signal. The length matters to the caller:
// wavBytes (64) gives 64 sample frames, which is the count the data slot reader must report for
// its read to pass as complete.
juce::MemoryBlock wavBytes (int numSamples)
{
    juce::MemoryBlock bytes;
    juce::AudioBuffer<float> audio (1, numSamples);

    for (int i = 0; i < numSamples; ++i)
        audio.setSample (0, i, 0.25f);

    // The writer owns its stream and completes the header when it goes.
    juce::WavAudioFormat wav;
    // The writer takes over the raw stream pointer, so nothing here deletes it. The false makes
    // the stream start the block afresh instead of appending to it.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), 44100.0, 1, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, numSamples);
    // Must come before the return. The stream writes into the local block and trims it to the
    // written length only when it is destroyed, so returning while the writer lives could hand out
    // a block with spare bytes and an unfinished header.
    writer.reset();
    return bytes;
}

juce::MemoryBlock zipBytes (const juce::String& entryName, const juce::String& content)
{
    juce::ZipFile::Builder builder;
    // The builder owns the input stream and reads it only in writeToStream(), hence the true: the
    // stream keeps its own copy of the text. Level 0 stores the entry without compression.
    builder.addEntry (new juce::MemoryInputStream (content.toRawUTF8(), content.getNumBytesAsUTF8(), true), 0, entryName, {});
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

// Runs an extraction on the calling thread and returns the error of its last status. Each status
// overwrites the one before, so only the final one counts. An empty result means that no error was
// reported, which is also what comes back if no status arrived at all; a caller that needs proof
// of success has to look at the extracted file too.
juce::String finalError (const juce::File& archive, const juce::File& target)
{
    juce::var last;
    ZipExtraction extraction (archive, target, true, [&] (const juce::var& status) { last = status; });
    extraction.shouldStop = [] { return false; };
    extraction.run();
    return last["Error"].toString();
}

/** A file of /sys that reports more bytes than it holds (4096 for a line),
    and its content; an empty file where none is readable. */
std::pair<juce::File, juce::MemoryBlock> fileHoldingLessThanItReports()
{
    for (auto* path : { "/sys/kernel/mm/transparent_hugepage/enabled", "/sys/devices/system/cpu/online",
                        "/sys/kernel/profiling", "/sys/kernel/kexec_loaded" })
    {
        const juce::File f (path);
        juce::FileInputStream in (f);

        // Not every system has each of these files or lets the user read them, so a failed open
        // moves on to the next candidate.
        if (! in.openedOk())
            continue;

        juce::MemoryBlock content;
        char chunk[256];

        // The content is measured by reading until the stream gives nothing more, not by asking
        // for its size. The cap keeps the loop finite: nothing is appended once 65536 bytes are
        // held.
        for (int n; (n = in.read (chunk, sizeof (chunk))) > 0 && content.getSize() < 65536;)
            content.append (chunk, (size_t) n);

        // A line of 20 bytes in a file that reports 4096 qualifies. An empty read does not, since
        // there would be no content to compare a reader's result with.
        if (! content.isEmpty() && f.getSize() > (juce::int64) content.getSize())
            return { f, content };
    }

    // The default file equals juce::File(), which the test below uses to tell that no candidate
    // was found.
    return {};
}

/** The readers of a path that comes from outside (a sample map, a script, a
    project), each in a folder of its own. */
struct Readers : public ::testing::Test
{
    PrivateTempFolder temp { "taiv_readers" };
    juce::AudioFormatManager formats;

    // Googletest constructs the fixture anew for each test, so no test sees formats or files left
    // by another.
    Readers() { audioformats::registerBasicFormats (formats); }
};
} // namespace

// Every reader of such a path, given a pipe (which stands for a device such as
// /dev/zero as well: one feeds zeros without end), ends at once and reads
// nothing: each once waited in the open or read on for ever.
TEST_F (Readers, EveryReaderOfAPathRefusesAPipeAtOnce)
{
    StreamingSamplerSoundPool soundPool;
    const auto out = temp.getChildFile ("out");
    const auto libraries = temp.getChildFile ("lib");
    ASSERT_TRUE (libraries.createDirectory());

    // Each entry holds a label, the path concerned and a closure that reads this path and returns
    // true if the reader refused it. Nothing is read while the table is built.
    const std::vector<PipeRead> reads {
        { "a sampler sound's file handles", temp.getChildFile ("sample.wav"), [&]
          {
              StreamingSamplerSound sound (temp.getChildFile ("sample.wav"), &soundPool);
              sound.openFileHandles();
              // Taken before the handles are closed, so that it describes the sound as
              // openFileHandles() left it. Both signs are required: no length and no reader.
              const bool refused = sound.getFileLength() == 0 && sound.createReader() == nullptr;
              sound.closeFileHandles();
              return refused;
          } },
        { "a lossless sample's memory map", temp.getChildFile ("sample.ch1"), [&]
          {
              brik::TaivLosslessAudioFormat format;
              std::unique_ptr<juce::MemoryMappedAudioFormatReader> reader (format.createMemoryMappedReader (temp.getChildFile ("sample.ch1")));
              return reader == nullptr;
          } },
        { "a sample file's metadata", temp.getChildFile ("metadata.wav"), [&]
          { return ! ModulatorSampler::parseSampleFile (nullptr, temp.getChildFile ("metadata.wav")).isValid(); } },
        { "an audio file of a data slot", temp.getChildFile ("slot.wav"), [&]
          {
              const auto r = MultiChannelAudioBuffer::DataProvider::loadAbsoluteFile (formats, temp.getChildFile ("slot.wav"), "slot");
              return r->errorMessage == "slot.wav can't be loaded";
          } },
        { "an SFZ instrument", temp.getChildFile ("instrument.sfz"), [&]
          { return SfzImporter (temp.getChildFile ("instrument.sfz")).convertToSampleMap().getNumChildren() == 0; } },
        { "a DSP library", libraries.getChildFile ("piped" + DynamicDspFactory::getLibraryExtension()), [&]
          {
              // The factory gets the name without its extension and the folder, and works out the
              // file itself, so the entry's path above has to match that name. The var holds the
              // reference that keeps the factory alive until the closure returns.
              const juce::var factory (new DynamicDspFactory ("piped", libraries));
              return (int) dynamic_cast<DynamicDspFactory*> (factory.getObject())->getErrorCode() != DynamicDspFactory::LoadingSuccessful;
          } },
        { "a zip archive", temp.getChildFile ("archive.zip"), [&]
          { return finalError (temp.getChildFile ("archive.zip"), out) == "The archive is no file"; } },
        { "a compressed file", temp.getChildFile ("tree.zst"), [&]
          {
              zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor;
              juce::ValueTree tree;
              const auto r = compressor.expand (temp.getChildFile ("tree.zst"), tree);
              // The text shows that the file was turned down for its kind and not for bad data.
              // The tree must also have stayed invalid.
              return r.getErrorMessage().contains ("is not a regular file") && ! tree.isValid();
          } },
        { "a documentation blob", temp.getChildFile ("content.dat"), [&]
          {
              juce::ValueTree tree;
              return DatabaseCrawler::expandFile (temp.getChildFile ("content.dat"), tree).getErrorMessage().contains ("is not a regular file");
          } },
        { "an XML file", temp.getChildFile ("settings.xml"), [&]
          {
              std::unique_ptr<juce::XmlElement> xml;
              return utf8::parseXmlFile (temp.getChildFile ("settings.xml"), 1 << 20, xml).getErrorMessage().contains ("is not a regular file");
          } },
    };

    expectEveryPipeRefused (reads);
}

// Another thread turns the path into a pipe and back by renames: a reader that
// checks the path and then opens it again by name reads what it did not
// examine, or waits in the pipe's open for good.
TEST_F (Readers, AReaderOpensWhatItCheckedWhileAnotherThreadSwapsThePathForAPipe)
{
    // A call may see the file or the pipe, so both a full read and the expected refusal are right.
    // Anything else, such as partial content or another error, is wrong.
    enum class Outcome { read, refused, wrong };

    const auto out = temp.getChildFile ("out");
    const auto entry = out.getChildFile ("entry.txt");
    juce::MemoryBlock library;
    // The real library's bytes are needed here, because the factory can report a successful load
    // only for a file that the system's loader accepts.
    ASSERT_TRUE (juce::File (TAIV_TEST_DSP_LIBRARY).loadFileAsData (library));
    const juce::String sfz ("<region> sample=a.wav lokey=60 hikey=60\n");

    const struct
    {
        const char* what;
        juce::String fileName;
        juce::MemoryBlock content;
        std::function<Outcome (const juce::File&)> read;
    } readers[] = {
        { "an audio file of a data slot", "swapped.wav", wavBytes (64), [&] (const juce::File& f)
          {
              const auto r = MultiChannelAudioBuffer::DataProvider::loadAbsoluteFile (formats, f, "swapped");

              // The exact length is checked so that a shortened read falls through to the error
              // text below and counts as wrong.
              if (r->isOk() && r->buffer.getNumSamples() == 64)
                  return Outcome::read;

              return r->errorMessage == "swapped.wav can't be loaded" ? Outcome::refused : Outcome::wrong;
          } },
        { "a DSP library", "swapped" + DynamicDspFactory::getLibraryExtension(), library, [&] (const juce::File& f)
          {
              const juce::var factory (new DynamicDspFactory ("swapped", f.getParentDirectory()));
              const auto code = (int) dynamic_cast<DynamicDspFactory*> (factory.getObject())->getErrorCode();

              if (code == DynamicDspFactory::LoadingSuccessful)
                  return Outcome::read;

              // Either code counts as a refusal, as the path can fail at different stages of the
              // load. Any other code fails the test.
              return code == DynamicDspFactory::MissingLibrary || code == DynamicDspFactory::NoValidLibrary ? Outcome::refused
                                                                                                           : Outcome::wrong;
          } },
        { "an SFZ instrument", "swapped.sfz", juce::MemoryBlock (sfz.toRawUTF8(), sfz.getNumBytesAsUTF8()), [&] (const juce::File& f)
          {
              const auto map = SfzImporter (f).convertToSampleMap();
              // The text has a single region, so one child is a full read and none is a refusal.
              // Two or more would be wrong.
              return map.getNumChildren() == 1 ? Outcome::read : map.getNumChildren() == 0 ? Outcome::refused : Outcome::wrong;
          } },
        { "a zip archive", "swapped.zip", zipBytes ("entry.txt", "from the archive"), [&] (const juce::File& f)
          {
              // The target folder is shared by all calls of this reader. Without the deletion, an
              // entry left by an earlier extraction would pass for the result of this one.
              entry.deleteFile();
              const auto error = finalError (f, out);

              // An empty error alone proves little, so the extracted text is compared as well. No
              // error but a missing or different entry ends as wrong below.
              if (error.isEmpty() && entry.loadFileAsString() == "from the archive")
                  return Outcome::read;

              return error == "The archive is no file" ? Outcome::refused : Outcome::wrong;
          } },
    };

    for (const auto& r : readers)
    {
        SwappedPath path (temp.getChildFile (r.fileName), r.content);
        ASSERT_TRUE (path.isReady()) << r.what;
        int read = 0, refused = 0, wrong = 0;

        // The last closure turns true once both outcomes have been seen, for example after three
        // reads and one refusal.
        const auto held = path.readWhileSwapping (2000, [&]
        {
            switch (r.read (path.getFile()))
            {
                case Outcome::read: ++read; break;
                case Outcome::refused: ++refused; break;
                case Outcome::wrong: ++wrong; break;
            }
        }, [&] { return read > 0 && refused > 0; });

        EXPECT_FALSE (held) << r.what << " waited in the pipe's open after " << path.getCallsMade() << " calls";
        EXPECT_EQ (wrong, 0) << r.what;
        // Both counts must be above zero. Otherwise a run in which the reader met only the file,
        // or only the pipe, would pass without having tested the swap.
        EXPECT_GT (read, 0) << r.what;
        EXPECT_GT (refused, 0) << r.what;
    }
}

// A file of /sys reports 4096 bytes and holds a line. The checked stream took
// the size for the end, so JUCE's FLAC reader, trying every file that no
// other format took, asked it for the rest for ever at full speed: the
// loading thread never came back from the pool, whose lock it held.
TEST_F (Readers, AFileThatHoldsLessThanItReportsEndsEveryAudioReader)
{
    const auto found = fileHoldingLessThanItReports();
    const auto& file = found.first;
    const auto& content = found.second;

    struct Read
    {
        const char* what;
        // True if the read ended as expected. For most entries that means no audio; for the
        // checked stream it means that the file's exact bytes came back.
        std::function<bool()> endsWithNoAudio;
    };

    // The reading of a pooled audio file, whatever stream it is given.
    std::vector<Read> reads { { "a pooled audio file's reading of a stream that reports more than it holds", [&]
    {
        const char line[] = "always [madvise] never\n";
        juce::AudioBuffer<float> audio;
        juce::var metadata;
        // The size leaves out the string's closing null, so the stream holds 23 bytes while it
        // reports 4096.
        PoolHelpers::loadData (formats, std::make_unique<ShortStream> (line, sizeof (line) - 1, 4096), audio, metadata);
        return audio.getNumSamples() == 0;
    } } };

    // Declared outside the block below because the pool's closure uses it by reference and runs
    // only in the loop at the end.
    MainController mc;

    if (file != juce::File())
    {
        reads.push_back ({ "the checked stream", [&]
        {
            std::unique_ptr<platform::RegularFileStream> stream;

            if (platform::openRegularFile (file, 1 << 20, stream).failed())
                return false;

            juce::MemoryBlock read;
            char chunk[64];

            // Read as a reader that believes isExhausted() reads.
            while (! stream->isExhausted())
                if (const auto n = stream->read (chunk, sizeof (chunk)); n > 0)
                    read.append (chunk, (size_t) n);

            // Both parts matter: the bytes must match what was measured beforehand, and ending
            // before the reported size must not be taken for an error.
            return read == content && stream->getStatus().wasOk();
        } });

        reads.push_back ({ "an audio file of a data slot", [&]
        {
            const auto r = MultiChannelAudioBuffer::DataProvider::loadAbsoluteFile (formats, file, "short");
            return r->errorMessage == file.getFileName() + " can't be loaded";
        } });

        reads.push_back ({ "the audio-file pool (a script's load into buffers, an audio file's load)", [&]
        {
            auto* pool = mc.getProjectFileHandler().getPoolCollection()->getAudioSampleBufferPool();
            const PoolHelpers::Reference r (&mc, file.getFullPathName(), FileHandlerBase::AudioFiles);
            const auto handle = pool->loadFromReference (r, PoolHelpers::ReuseOrLoadStrong);
            // The pool is expected to return an entry with an empty buffer, not a null handle.
            return handle.getData() != nullptr && handle.getData()->getNumSamples() == 0;
        } });
    }

    for (const auto& r : reads)
    {
        // Starts as false, so a read that never gives its verdict fails the check too.
        bool endsWithNoAudio = false;
        expectEndsInTime (r.what, [&] { endsWithNoAudio = r.endsWithNoAudio(); });
        EXPECT_TRUE (endsWithNoAudio) << r.what;
    }

    // Comes after the loop so that the check on the stream's double still counts where no system
    // file was found.
    if (file == juce::File())
        GTEST_SKIP() << "no file of /sys here holds less than it reports; only the stream's double ran";
}

// The header's frame format is taken as JUCE's readers take it: the pool's
// reading and a data slot's sized their buffers by a channel count read from
// a negative field, or read frames of no bytes.
TEST_F (Readers, AnAudioFileOfNoReadableFrameFormatLoadsAsNoAudio)
{
    MainController mc;
    auto* pool = mc.getProjectFileHandler().getPoolCollection()->getAudioSampleBufferPool();
    const auto file = temp.getChildFile ("bad.aiff");

    for (const auto& c : unreadableFrameFormats)
    {
        // Each format is tried with both chunk orders, since a reader may meet the sample data
        // before or after the fields that describe it.
        for (const bool dataFirst : { false, true })
        {
            const auto what = juce::String (c.what) + (dataFirst ? ", data first" : "");
            const auto bytes = aiffOf (c.channels, 0x7fffffff, c.bits, c.dataBytes, dataFirst);
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

            const auto slot = MultiChannelAudioBuffer::DataProvider::loadAbsoluteFile (formats, file, "bad");
            EXPECT_EQ (slot->errorMessage, "bad.aiff can't be loaded") << what;

            const PoolHelpers::Reference r (&mc, file.getFullPathName(), FileHandlerBase::AudioFiles);
            // The path stays the same while its bytes change each round, so a reload is asked for
            // here. An entry kept from an earlier round would say nothing about the current bytes.
            const auto handle = pool->loadFromReference (r, PoolHelpers::ReloadStrong);
            // An assertion, not an expectation, as the next line dereferences the pointer.
            ASSERT_NE (handle.getData(), nullptr) << what;
            EXPECT_EQ (handle.getData()->getNumSamples(), 0) << what;
        }
    }
}

} // namespace taiv::test
