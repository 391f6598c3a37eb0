#include "core/audio/AudioFormats.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/WellFormedText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace taiv::test
{
namespace
{

/** 64 silent mono samples as JUCE writes them in the format. */
juce::MemoryBlock silentFile (juce::AudioFormat& format)
{
    juce::MemoryBlock bytes;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (new juce::MemoryOutputStream (bytes, false), 44100.0, 1, 16, {}, 0));
    juce::AudioBuffer<float> audio (1, 64);
    audio.clear();
    writer->writeFromAudioSampleBuffer (audio, 0, 64);
    writer.reset();
    return bytes;
}

struct CountedChunk
{
    const char* id;
    int claimed, size;
};

/** A short AIFF with whatever append() writes after its chunks, inside the form. */
juce::MemoryBlock aiffWith (const std::function<void (juce::MemoryOutputStream&)>& append)
{
    juce::AiffAudioFormat aiff;
    auto bytes = silentFile (aiff);

    {
        juce::MemoryOutputStream out (bytes, true);
        append (out);
    }

    // The outer size covers the appended chunks.
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    const auto formSize = (juce::uint32) bytes.getSize() - 8;

    for (int i = 0; i < 4; ++i)
        data[4 + i] = (juce::uint8) (formSize >> (24 - 8 * i));

    return bytes;
}

/** A short AIFF with chunks appended that each begin with a count claim. */
juce::MemoryBlock aiffWithChunks (std::initializer_list<CountedChunk> chunks)
{
    return aiffWith ([&] (juce::MemoryOutputStream& out)
    {
        for (const auto& c : chunks)
        {
            out.write (c.id, 4);
            out.writeIntBigEndian (c.size);
            out.writeShortBigEndian ((short) c.claimed);

            for (int i = 2; i < c.size; ++i)
                out.writeByte (0);
        }
    });
}

/** A category chunk: four bytes, one tag padded with zeros to the given
    size, then any bytes after it. */
void writeCategories (juce::OutputStream& out, const char* tag, int padded, const char* after = "")
{
    const auto tagBytes = (int) std::strlen (tag);
    const auto afterBytes = (int) std::strlen (after);
    out.write ("cate", 4);
    out.writeIntBigEndian (4 + padded + afterBytes);
    out.writeInt (0);
    out.write (tag, (size_t) tagBytes);
    out.writeRepeatedByte (0, (size_t) (padded - tagBytes));
    out.write (after, (size_t) afterBytes);

    if ((padded + afterBytes) % 2 != 0)
        out.writeByte (0);
}

/** Empty chunks, as many as asked. */
void writeEmptyChunks (juce::OutputStream& out, int count, bool bigEndian)
{
    for (int i = 0; i < count; ++i)
    {
        out.write ("JUNK", 4);
        bigEndian ? out.writeIntBigEndian (0) : out.writeInt (0);
    }
}

/** A short AIFF with a marker chunk of the given count claim and size appended. */
juce::MemoryBlock aiffWithMarkers (int claimedMarkers, int chunkSize)
{
    return aiffWithChunks ({ { "MARK", claimedMarkers, chunkSize } });
}

/** A short file in the format with the metadata JUCE's writer writes of
    `metadata`, each value "text" a placeholder of the bytes' length which
    is then replaced by the bytes, and what append() writes after it. */
juce::MemoryBlock withMetadataBytes (juce::AudioFormat& format, juce::StringPairArray metadata, const std::string& bytes,
                                     const std::function<void (juce::MemoryOutputStream&)>& append = {})
{
    const std::string placeholder (bytes.size(), 'Q');

    for (const auto& key : metadata.getAllKeys())
        if (metadata[key] == "text")
            metadata.set (key, placeholder);

    juce::MemoryBlock written;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (new juce::MemoryOutputStream (written, false), 44100.0, 1, 16, metadata, 0));
    juce::AudioBuffer<float> audio (1, 64);
    audio.clear();
    writer->writeFromAudioSampleBuffer (audio, 0, 64);
    writer.reset();

    std::string file (static_cast<const char*> (written.getData()), written.getSize());

    for (auto at = file.find (placeholder); at != std::string::npos; at = file.find (placeholder, at + bytes.size()))
        file.replace (at, bytes.size(), bytes);

    juce::MemoryOutputStream out;
    out.write (file.data(), file.size());

    if (append)
        append (out);

    // The outer size covers the appended chunks.
    auto block = out.getMemoryBlock();
    auto* data = static_cast<juce::uint8*> (block.getData());
    const auto formSize = (juce::uint32) block.getSize() - 8;
    const bool bigEndian = std::memcmp (data, "FORM", 4) == 0;

    for (int i = 0; i < 4; ++i)
        data[4 + i] = (juce::uint8) (formSize >> (bigEndian ? 24 - 8 * i : 8 * i));

    return block;
}

bool readsAsAudio (const juce::MemoryBlock& bytes)
{
    juce::AudioFormatManager formats;
    audioformats::registerBasicFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (bytes, false)));
    return reader != nullptr;
}

TEST (AudioFormats, AnAiffWhoseMarkerCountItsChunkCannotHoldIsNoAudioFile)
{
    juce::AudioFormatManager formats;
    audioformats::registerBasicFormats (formats);

    juce::StringArray names;

    for (auto* f : formats)
        names.add (f->getFormatName());

    juce::AudioFormatManager basic;
    basic.registerBasicFormats();
    juce::StringArray basicNames;

    for (auto* f : basic)
        basicNames.add (f->getFormatName());

    EXPECT_EQ (names, basicNames) << "the same formats in JUCE's order";

    struct Case
    {
        int markers, chunkSize;
        bool readable;
    };

    // A marker holds at least eight bytes; 65535 markers in ten bytes took
    // JUCE's reader minutes.
    for (const auto& c : { Case { 0, 2, true }, Case { 1, 10, true }, Case { 2, 18, true }, Case { 2, 10, false },
                           Case { 65535, 10, false }, Case { 4097, 8 * 4097 + 2, false } })
    {
        const auto bytes = aiffWithMarkers (c.markers, c.chunkSize);
        juce::MemoryInputStream probe (bytes, false);
        EXPECT_EQ (audioformats::hasPlausibleAiffMarkers (probe), c.readable) << c.markers;
        EXPECT_EQ (probe.getPosition(), 0) << "the stream is where it was";

        std::unique_ptr<juce::AudioFormatReader> reader (
            formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (bytes, false)));
        EXPECT_EQ (reader != nullptr, c.readable) << c.markers;
    }

    // JUCE files each marker under six names; a thousand markers stay quick.
    EXPECT_TRUE (readsAsAudio (aiffWithMarkers (1024, 8 * 1024 + 2)));
    EXPECT_FALSE (readsAsAudio (aiffWithMarkers (1025, 8 * 1025 + 2)));
}

TEST (AudioFormats, EveryMetadataChunkOfAnAiffIsChecked)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool readable;
    };

    // JUCE reads a marker chunk after the first one too: 44100 markers in a
    // second chunk of 38 bytes kept its reader busy for seconds.
    const Case cases[] = {
        { "two plausible marker chunks", aiffWithChunks ({ { "MARK", 1, 10 }, { "MARK", 2, 18 } }), true },
        { "a second marker chunk claiming more", aiffWithChunks ({ { "MARK", 1, 10 }, { "MARK", 44100, 38 } }), false },
        { "a comment chunk claiming more", aiffWithChunks ({ { "COMT", 65535, 10 } }), false },
        { "a comment chunk", aiffWithChunks ({ { "COMT", 1, 10 } }), true },
        { "too many comments", aiffWithChunks ({ { "COMT", 1025, 8 * 1025 + 2 } }), false },
        // JUCE sizes its copy of an instrument chunk from the chunk's header.
        { "an instrument chunk", aiffWith ([] (auto& out) { out.write ("INST", 4); out.writeIntBigEndian (20); out.writeRepeatedByte (0, 20); }), true },
        { "an instrument chunk of 4 GB", aiffWith ([] (auto& out) { out.write ("INST", 4); out.writeIntBigEndian (-1); out.writeRepeatedByte (0, 20); }), false },
        { "a thousand empty chunks", aiffWith ([] (auto& out) { writeEmptyChunks (out, 1000, true); }), true },
        { "more chunks than any real file", aiffWith ([] (auto& out) { writeEmptyChunks (out, 1100, true); }), false },
        // JUCE's reader of the category chunk looks at three bytes wherever
        // its walk over the 50-byte tags stops, and reads a tag up to a zero.
        { "a category chunk", aiffWith ([] (auto& out) { writeCategories (out, "Bass", 50); }), true },
        { "a category tag one byte before the end", aiffWith ([] (auto& out) { writeCategories (out, "Bass", 50, "A"); }), false },
        { "a category tag cut in a sequence", aiffWith ([] (auto& out) { writeCategories (out, "Abc\xc3", 4); }), false },
        { "a category chunk of 2 bytes", aiffWith ([] (auto& out) { out.write ("cate", 4); out.writeIntBigEndian (2); out.writeShort (0); }), false },
    };

    for (const auto& c : cases)
    {
        juce::MemoryInputStream probe (c.bytes, false);
        EXPECT_EQ (audioformats::hasPlausibleAiffMarkers (probe), c.readable) << c.what;
        EXPECT_EQ (probe.getPosition(), 0) << c.what;
        EXPECT_EQ (readsAsAudio (c.bytes), c.readable) << c.what;
    }
}

// Every text of a WAV's or an AIFF's metadata reads as a well-formed text,
// whatever bytes the file holds, and a well-formed one as before: JUCE's
// readers kept the bytes as they were, which a copy of the text wrote past,
// and parsed an XML chunk's text read so, stepping over a sequence cut at its
// end.
TEST (AudioFormats, EveryTextOfAFilesMetadataReadsAsAWellFormedText)
{
    juce::AudioFormatManager formats;
    audioformats::registerBasicFormats (formats);
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;

    juce::StringPairArray wavTexts;

    for (const auto& [key, value] : { std::pair { juce::WavAudioFormat::bwavDescription, "text" },
                                      std::pair { juce::WavAudioFormat::bwavCodingHistory, "text" },
                                      std::pair { juce::WavAudioFormat::riffInfoTitle, "text" },
                                      std::pair { juce::WavAudioFormat::tracktionLoopInfo, "text" },
                                      std::pair { "NumCuePoints", "1" }, std::pair { "Cue0Identifier", "1" },
                                      std::pair { "Cue0Offset", "0" }, std::pair { "NumCueLabels", "1" },
                                      std::pair { "CueLabel0Identifier", "1" }, std::pair { "CueLabel0Text", "text" },
                                      std::pair { "NumCueNotes", "1" }, std::pair { "CueNote0Identifier", "1" },
                                      std::pair { "CueNote0Text", "text" }, std::pair { "NumCueRegions", "1" },
                                      std::pair { "CueRegion0Identifier", "1" }, std::pair { "CueRegion0SampleLength", "8" },
                                      std::pair { "CueRegion0Text", "text" } })
        wavTexts.set (key, value);

    juce::StringPairArray aiffTexts;

    for (const auto& [key, value] : { std::pair { "NumCuePoints", "1" }, std::pair { "Cue0Identifier", "1" },
                                      std::pair { "Cue0Offset", "0" }, std::pair { "NumCueLabels", "1" },
                                      std::pair { "CueLabel0Identifier", "1" }, std::pair { "CueLabel0Text", "text" },
                                      std::pair { "NumCueNotes", "1" }, std::pair { "CueNote0Text", "text" } })
        aiffTexts.set (key, value);

    auto cases = illFormedBytes();
    cases.push_back ({ "well-formed UTF-8", "Pad \xc3\xa9 \xe2\x82\xac" + std::string (300, 'x') });
    std::vector<juce::String> texts;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto bytes = c.bytes.substr (0, 120);

        // An XML chunk as another program writes it, without padding: once
        // ending in a lead byte, once holding the bytes (the one read last).
        const auto appendXml = [&bytes] (juce::MemoryOutputStream& out)
        {
            for (const auto& text : { "<BWFXML><ASWG><project>" + bytes + "\xf0",
                                      "<BWFXML><ASWG><project>" + bytes + "</project></ASWG></BWFXML>" })
            {
                out.write ("iXML", 4);
                out.writeInt ((int) text.size());
                out.write (text.data(), text.size());

                if (text.size() % 2 != 0)
                    out.writeByte (' ');
            }
        };

        const std::pair<juce::MemoryBlock, std::vector<const char*>> files[] = {
            { withMetadataBytes (wav, wavTexts, bytes, appendXml),
              { juce::WavAudioFormat::bwavDescription, juce::WavAudioFormat::bwavCodingHistory, juce::WavAudioFormat::riffInfoTitle,
                juce::WavAudioFormat::tracktionLoopInfo, "CueLabel0Text", "CueNote0Text", "CueRegion0Text", "project" } },
            { withMetadataBytes (aiff, aiffTexts, bytes, [&bytes] (auto& out) { writeCategories (out, bytes.c_str(), 120); }),
              { "CueLabel0Text", "CueNote0Text" } },
        };

        for (const auto& [file, keys] : files)
        {
            std::unique_ptr<juce::AudioFormatReader> reader (
                formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (file, false)));
            ASSERT_NE (reader, nullptr);
            const auto& metadata = reader->metadataValues;

            for (const auto* key : keys)
            {
                EXPECT_TRUE (metadata[key].startsWith ("Pad ")) << key;

                if (utf8::isValid (bytes.data(), bytes.size()))
                {
                    EXPECT_EQ (metadata[key], juce::String::fromUTF8 (bytes.data(), (int) bytes.size())) << key;
                }
            }

            for (int i = 0; i < metadata.size(); ++i)
            {
                EXPECT_TRUE (isWellFormed (metadata.getAllValues()[i])) << metadata.getAllKeys()[i];
                texts.push_back (metadata.getAllValues()[i]);
            }
        }
    }

    expectCopiedSafely (texts);
}

TEST (AudioFormats, AWavIsWalkedUpToTheEndItsHeaderGives)
{
    juce::WavAudioFormat wav;

    // Zeros after the RIFF chunk read as empty chunks, but JUCE stops before them.
    auto padded = silentFile (wav);
    padded.append (juce::MemoryBlock (16384, true).getData(), 16384);
    EXPECT_TRUE (readsAsAudio (padded));

    auto crowded = silentFile (wav);

    {
        juce::MemoryOutputStream out (crowded, true);
        writeEmptyChunks (out, 1100, false);
    }

    const auto riffSize = (juce::uint32) crowded.getSize() - 8;
    std::memcpy (static_cast<char*> (crowded.getData()) + 4, &riffSize, 4);
    EXPECT_FALSE (readsAsAudio (crowded)) << "more chunks than any real file";
}

TEST (AudioFormats, AnExtensibleWavOfMoreChannelsThanJuceCanNameIsNoAudioFile)
{
    // JUCE names the channels beyond the mask with speaker types that run
    // out 128 channels on: a cast beyond the type's range.
    for (const auto& [channels, readable] : { std::pair { 2, true }, std::pair { 128, true }, std::pair { 129, false },
                                               std::pair { 13054, false } })
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt (0);
        out.write ("WAVE", 4);
        out.write ("fmt ", 4);
        out.writeInt (40);
        out.writeShort ((short) 0xfffe);
        out.writeShort ((short) channels);
        out.writeInt (44100);
        out.writeInt (44100 * 2 * channels);
        out.writeShort ((short) (2 * channels));
        out.writeShort (16);
        out.writeShort (22);
        out.writeShort (16);
        out.writeInt (0); // no speakers in the mask
        const juce::uint8 pcm[16] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
        out.write (pcm, sizeof (pcm));
        out.write ("data", 4);
        out.writeInt (2 * channels);
        out.writeRepeatedByte (0, (size_t) (2 * channels));

        auto bytes = out.getMemoryBlock();
        const auto riffSize = (juce::uint32) bytes.getSize() - 8;
        std::memcpy (static_cast<char*> (bytes.getData()) + 4, &riffSize, 4);

        juce::MemoryInputStream probe (bytes, false);
        EXPECT_EQ (audioformats::hasPlausibleWavMetadata (probe), readable) << channels;
        EXPECT_EQ (readsAsAudio (bytes), readable) << channels;
    }
}

TEST (AudioFormats, AWavWhoseCuesLoopsOrChunkSizesItCannotHoldIsNoAudioFile)
{
    juce::AudioFormatManager formats;
    audioformats::registerBasicFormats (formats);

    struct Case
    {
        const char* chunk;
        juce::uint32 claimedSize, count;
        int written;
        bool readable;
    };

    // A cue takes 24 bytes, a loop 24 after the sampler chunk's 36. JUCE sizes
    // its copies of the instrument and broadcast chunks from their headers.
    for (const auto& c : { Case { "cue ", 28, 1, 28, true }, Case { "cue ", 28, 65535, 28, false },
                           Case { "cue ", 0x7ffffff0, 1, 28, false }, Case { "smpl", 60, 1, 60, true },
                           Case { "smpl", 60, 4000, 60, false }, Case { "LIST", 300000, 0, 300000, false },
                           Case { "LIST", 12, 0, 12, true }, Case { "inst", 0xffffffff, 0, 7, false },
                           Case { "INST", 7, 0, 7, true }, Case { "bext", 0x7ffffff0, 0, 602, false },
                           Case { "bext", 602, 0, 602, true } })
    {
        juce::WavAudioFormat wav;
        auto bytes = silentFile (wav);

        {
            juce::MemoryOutputStream out (bytes, true);
            out.write (c.chunk, 4);
            out.writeInt ((int) c.claimedSize);
            juce::MemoryBlock body ((size_t) c.written, true);

            if (std::strcmp (c.chunk, "cue ") == 0)
                std::memcpy (body.getData(), &c.count, 4);
            else if (std::strcmp (c.chunk, "smpl") == 0)
                std::memcpy (static_cast<char*> (body.getData()) + 28, &c.count, 4);
            else
                std::memcpy (body.getData(), "INFO", 4);

            out.write (body.getData(), body.getSize());
        }

        auto* data = static_cast<juce::uint8*> (bytes.getData());
        const auto riffSize = (juce::uint32) bytes.getSize() - 8;
        std::memcpy (data + 4, &riffSize, 4);

        juce::MemoryInputStream probe (bytes, false);
        EXPECT_EQ (audioformats::hasPlausibleWavMetadata (probe), c.readable) << c.chunk << " " << c.count;
        std::unique_ptr<juce::AudioFormatReader> reader (
            formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (bytes, false)));
        EXPECT_EQ (reader != nullptr, c.readable) << c.chunk << " " << c.count;
    }
}

// A memory map of a sample is made of the file its check opened: JUCE's
// readers map by name, again at each section, and the path may name another
// file by then.
TEST (AudioFormats, AMemoryMapReadsTheFileItsCheckOpenedWhateverTookThePath)
{
    PrivateTempFolder folder ("taiv_mapped");
    juce::AudioFormatManager formats;
    audioformats::registerBasicFormats (formats);

    for (auto* name : { "a.wav", "a.aiff" })
    {
        const auto file = folder.getChildFile (name), other = folder.getChildFile (juce::String ("other_") + name);
        auto* format = formats.findFormatForFileExtension (file.getFileExtension());
        ASSERT_NE (format, nullptr) << name;

        juce::MemoryBlock bytes;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format->createWriterFor (new juce::MemoryOutputStream (bytes, false), 44100.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> audio (1, 64);
        audio.clear();
        audio.setSample (0, 10, 0.5f);
        writer->writeFromAudioSampleBuffer (audio, 0, 64);
        writer.reset();
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        std::unique_ptr<platform::RegularFileStream> opened;
        ASSERT_TRUE (platform::openRegularFile (file, 1 << 20, opened).wasOk());
        EXPECT_EQ (format->createMemoryMappedReader (file), nullptr) << name << ": a map of the name alone";

        ASSERT_TRUE (other.replaceWithData (silentFile (*format).getData(), silentFile (*format).getSize()));
        ASSERT_TRUE (other.moveFileTo (file));

        std::unique_ptr<juce::MemoryMappedAudioFormatReader> reader (audioformats::createMemoryMappedReader (*format, *opened));
        ASSERT_NE (reader, nullptr) << name;
        ASSERT_TRUE (reader->mapSectionOfFile ({ 0, 64 })) << name;
        float sample[2] = {};
        reader->getSample (10, sample);
        EXPECT_NEAR (sample[0], 0.5f, 1.0e-4f) << name;
    }
}

} // namespace
} // namespace taiv::test
