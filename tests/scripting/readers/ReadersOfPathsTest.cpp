#include "codec/brik/TaivLosslessAudioFormat.h"
#include "codec/zstd/ZCompressor.h"
#include "core/audio/AudioFormats.h"
#include "core/util/Utf8.h"
#include "data/MultiChannelAudioBuffer.h"
#include "sampler/ModulatorSampler.h"
#include "sampler/SfzImporter.h"
#include "sampler/StreamingSamplerSound.h"
#include "scripting/objects/DspFactory.h"
#include "scripting/objects/ZipExtraction.h"
#include "tests/support/EndlessPipe.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/SwappedPath.h"
#include "widgets/markdown_database/DatabaseCrawler.h"

#include <gtest/gtest.h>

#include <functional>

namespace taiv::test
{
namespace
{
using ScriptingObjects::ZipExtraction;

juce::MemoryBlock wavBytes (int numSamples)
{
    juce::MemoryBlock bytes;
    juce::AudioBuffer<float> audio (1, numSamples);

    for (int i = 0; i < numSamples; ++i)
        audio.setSample (0, i, 0.25f);

    // The writer owns its stream and completes the header when it goes.
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), 44100.0, 1, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, numSamples);
    writer.reset();
    return bytes;
}

juce::MemoryBlock zipBytes (const juce::String& entryName, const juce::String& content)
{
    juce::ZipFile::Builder builder;
    builder.addEntry (new juce::MemoryInputStream (content.toRawUTF8(), content.getNumBytesAsUTF8(), true), 0, entryName, {});
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

juce::String finalError (const juce::File& archive, const juce::File& target)
{
    juce::var last;
    ZipExtraction extraction (archive, target, true, [&] (const juce::var& status) { last = status; });
    extraction.shouldStop = [] { return false; };
    extraction.run();
    return last["Error"].toString();
}

/** The readers of a path that comes from outside (a sample map, a script, a
    project), each in a folder of its own. */
struct Readers : public ::testing::Test
{
    PrivateTempFolder temp { "taiv_readers" };
    juce::AudioFormatManager formats;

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

    const std::vector<PipeRead> reads {
        { "a sampler sound's file handles", temp.getChildFile ("sample.wav"), [&]
          {
              StreamingSamplerSound sound (temp.getChildFile ("sample.wav"), &soundPool);
              sound.openFileHandles();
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
    enum class Outcome { read, refused, wrong };

    const auto out = temp.getChildFile ("out");
    const auto entry = out.getChildFile ("entry.txt");
    juce::MemoryBlock library;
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

              return code == DynamicDspFactory::MissingLibrary || code == DynamicDspFactory::NoValidLibrary ? Outcome::refused
                                                                                                           : Outcome::wrong;
          } },
        { "an SFZ instrument", "swapped.sfz", juce::MemoryBlock (sfz.toRawUTF8(), sfz.getNumBytesAsUTF8()), [&] (const juce::File& f)
          {
              const auto map = SfzImporter (f).convertToSampleMap();
              return map.getNumChildren() == 1 ? Outcome::read : map.getNumChildren() == 0 ? Outcome::refused : Outcome::wrong;
          } },
        { "a zip archive", "swapped.zip", zipBytes ("entry.txt", "from the archive"), [&] (const juce::File& f)
          {
              entry.deleteFile();
              const auto error = finalError (f, out);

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

        const auto held = path.readWhileSwapping (2000, [&]
        {
            switch (r.read (path.getFile()))
            {
                case Outcome::read: ++read; break;
                case Outcome::refused: ++refused; break;
                case Outcome::wrong: ++wrong; break;
            }
        });

        EXPECT_FALSE (held) << r.what << " waited in the pipe's open after " << path.getCallsMade() << " calls";
        EXPECT_EQ (wrong, 0) << r.what;
        EXPECT_GT (read, 0) << r.what;
        EXPECT_GT (refused, 0) << r.what;
    }
}

} // namespace taiv::test
