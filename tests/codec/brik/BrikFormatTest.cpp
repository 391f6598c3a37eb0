/*
 * Checks which files the brik format claims, what its memory-mapped and sub-section readers
 * return, and how its writer reports failure. The reader tests encode a generated signal in
 * memory, save it through writeToFile, then map the file and compare the samples with the source.
 * The writer tests use a stream with a byte budget and an output folder that vanishes, and expect
 * the failure to show in the returned values. Files go to a folder held for the whole process, and
 * each test deletes its own file after closing the reader or writer.
 */
#include "BrikTestHelpers.h"

#include "tests/support/PrivateTempFolder.h"

namespace
{

using namespace brik::test;

/** The test files of this process; other test processes run at the same time. */
juce::File privateFolder()
{
    // Being a function-local static, the folder is made on first use and then shared by the tests
    // until the process ends.
    static const taiv::test::PrivateTempFolder folder ("brik_test");
    return folder.get();
}

// Picks an unused name, so tests can run in sequence without overwriting each other's files. The
// caller deletes the file; a failed write is recorded but still returns the path.
juce::File writeToFile (const juce::MemoryBlock& bytes, const juce::String& extension)
{
    auto file = privateFolder().getNonexistentChildFile ("brik_test", extension);
    EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    return file;
}

// The names are only turned into paths, so no such files need to exist. The table fixes that
// matching is case-sensitive and that .ch6 is already outside the accepted range.
TEST (BrikFormat, ClaimsOnlyItsOwnExtensions)
{
    brik::TaivLosslessAudioFormat format;
    struct Case { const char* name; bool handled; };
    const Case cases[] = { { "a.brik", true }, { "a.ch1", true }, { "a.ch5", true }, { "a.ch3", true },
                           { "a.ch6", false }, { "a.patch", false }, { "a.chx", false }, { "a.BRIK", false },
                           { "a.wav", false }, { "a", false } };

    for (auto& c : cases)
        EXPECT_EQ (format.canHandleFile (juce::File::getCurrentWorkingDirectory().getChildFile (c.name)), c.handled) << c.name;

    EXPECT_EQ (format.getFormatName(), "BRIK");
    EXPECT_EQ (format.getPossibleBitDepths(), juce::Array<int> { 16 });
    EXPECT_EQ (format.getQualityOptions(), juce::StringArray { "EncodeMode" });
    // Refused: the caller keeps the stream.
    juce::MemoryOutputStream out;
    EXPECT_EQ (format.createWriterFor (&out, 44100.0, 3, 16, {}, 0), nullptr);
}

TEST (BrikMemoryMappedReader, ReadsTheSameAsTheStreamReader)
{
    const auto original = makeSignal (Signal::mixed, 2, 20000);
    const auto audio = toFloatBuffer (original);
    const auto file = writeToFile (encode (audio), ".ch1");

    brik::TaivLosslessAudioFormat format;
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> reader (format.createMemoryMappedReader (file));
    ASSERT_NE (reader, nullptr);
    // The length counts whole blocks of 4096: 20000 samples need five, which gives 20480.
    EXPECT_EQ (reader->lengthInSamples, 5 * 4096);

    // Nothing is read before the file is mapped.
    juce::AudioBuffer<float> out (2, 1000);
    // readSamples takes int pointers whatever the sample type is, so float buffers are passed by
    // reinterpreting their addresses.
    int* pointers[2] = { reinterpret_cast<int*> (out.getWritePointer (0)), reinterpret_cast<int*> (out.getWritePointer (1)) };
    EXPECT_FALSE (reader->readSamples (pointers, 2, 0, 0, 1000));

    ASSERT_TRUE (reader->mapEntireFile());
    EXPECT_EQ (reader->getMappedSection(), juce::Range<juce::int64> (0, reader->lengthInSamples));

    // The starts are out of order on purpose: 4095 begins one sample before a block boundary,
    // 19000 ends exactly at sample 20000, and 100 jumps back to the front.
    for (int start : { 0, 5000, 4095, 19000, 100 })
    {
        const int n = juce::jmin (1000, 20000 - start);
        EXPECT_TRUE (equalSamples (readFloat (*reader, start, n), 0, audio, start, n)) << start;
    }

    auto* mapped = static_cast<brik::BrikMemoryMappedAudioFormatReader*> (reader.get());
    // From here the reader stores 16-bit values through the int pointers, so 3000 int16 elements
    // are enough room. The range 7000 to 9999 crosses the boundary at 8192.
    mapped->setTargetIsFloat (false);
    std::vector<juce::int16> left (3000), right (3000);
    int* intPointers[2] = { reinterpret_cast<int*> (left.data()), reinterpret_cast<int*> (right.data()) };
    ASSERT_TRUE (reader->readSamples (intPointers, 2, 0, 7000, 3000));
    EXPECT_TRUE (std::equal (right.begin(), right.end(), original[1].begin() + 7000));

    // Sample 10 lies in the silent section of the mixed signal, so 5.0 must be replaced by 0. The
    // second entry has to keep its 7.0 although the file is stereo.
    float result[2] = { 5.0f, 7.0f };
    reader->getSample (10, result);
    EXPECT_EQ (result[0], 0.0f);
    EXPECT_EQ (result[1], 7.0f);

    // The mapping has to be released first, since Windows does not delete a file that is still
    // mapped.
    reader.reset();
    file.deleteFile();
}

// The old layout is one leading byte, 0 for stereo, followed by interleaved 16-bit samples. Here
// that is 1 + 300 * 4 = 1201 bytes, and the length is exactly 300 because nothing is padded to
// blocks.
TEST (BrikMemoryMappedReader, LegacyMonolith)
{
    juce::MemoryOutputStream bytes;
    bytes.writeByte (0);
    for (int i = 0; i < 300; ++i)
    {
        bytes.writeShort ((short) (i * 10));
        bytes.writeShort ((short) -i);
    }

    const auto file = writeToFile (bytes.getMemoryBlock(), ".ch2");
    brik::TaivLosslessAudioFormat format;
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> reader (format.createMemoryMappedReader (file));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->lengthInSamples, 300);
    ASSERT_TRUE (reader->mapEntireFile());

    const auto s = readFloat (*reader, 100, 250);   // 50 beyond the end read as zeros
    // Legacy samples are scaled by 32768, not by the 32767 of the block form. Index 0 is frame
    // 100, stored as 100 * 10 = 1000; index 199 is frame 299, the last one.
    EXPECT_EQ (s.getSample (0, 0), 1000.0f / 32768.0f);
    EXPECT_EQ (s.getSample (1, 199), -299.0f / 32768.0f);
    EXPECT_EQ (s.getSample (0, 200), 0.0f);

    reader.reset();
    file.deleteFile();
}

// A position p in the section is position 5000 + p in the source. Reading 500 samples from 2800
// therefore yields source samples 7800 to 7999, then 300 zeros, although the source itself goes on
// after the section.
TEST (BrikSubSectionReader, ExposesARange)
{
    const auto original = makeSignal (Signal::loudSine, 1, 20000);
    const auto audio = toFloatBuffer (original);
    const auto file = writeToFile (encode (audio), ".ch1");

    brik::TaivLosslessAudioFormat format;
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> source (format.createMemoryMappedReader (file));
    ASSERT_TRUE (source->mapEntireFile());

    brik::BrikSubSectionReader section (*static_cast<brik::BrikMemoryMappedAudioFormatReader*> (source.get()), 5000, 3000);
    EXPECT_EQ (section.lengthInSamples, 3000);
    EXPECT_EQ (section.numChannels, 1u);

    juce::AudioBuffer<float> out (1, 500);
    out.clear();
    // A non-zero marker in the last slot shows that the reader itself clears the part beyond the
    // end; the cleared buffer alone would hide a missing clear.
    out.setSample (0, 499, 9.0f);
    int* pointers[1] = { reinterpret_cast<int*> (out.getWritePointer (0)) };
    ASSERT_TRUE (section.readSamples (pointers, 1, 0, 2800, 500));   // 300 beyond the end

    EXPECT_EQ (out.getSample (0, 0), audio.getSample (0, 7800));
    EXPECT_EQ (out.getSample (0, 199), audio.getSample (0, 7999));
    EXPECT_EQ (out.getSample (0, 200), 0.0f);
    EXPECT_EQ (out.getSample (0, 499), 0.0f);

    auto stream = openReader (encode (audio));
    // The requested range would end at 24000, but the source has 20480 samples, so the section is
    // cut to 1480.
    brik::BrikSubSectionReader streamSection (*stream, 19000, 5000);
    EXPECT_EQ (streamSection.lengthInSamples, 20480 - 19000);

    source.reset();
    file.deleteFile();
}

// A stream that accepts a fixed number of bytes, then refuses every write.
struct FailingStream : juce::OutputStream
{
    explicit FailingStream (size_t allowed) : remaining (allowed) {}
    bool write (const void*, size_t n) override
    {
        // A write is taken whole or not at all. With 20 bytes allowed, a write of 11 leaves 9, and
        // a following write of 15 is refused without changing the budget or the position.
        if (n > remaining) return false;
        remaining -= n; position += (juce::int64) n; return true;
    }
    void flush() override {}
    // Seeking succeeds and gives no budget back, so bytes written again at an earlier position are
    // charged a second time.
    bool setPosition (juce::int64 p) override { position = p; return true; }
    juce::int64 getPosition() override { return position; }
    size_t remaining;
    juce::int64 position = 0;
};

// Writing must succeed even when the stream takes 0 bytes, so the refusal has to surface in flush.
// The largest budget, 100 bytes, is still far below what 5000 loud samples need.
TEST (BrikWriter, FailuresAreReported)
{
    const auto audio = toFloatBuffer (makeSignal (Signal::loudSine, 1, 5000));
    brik::TaivLosslessAudioFormat format;

    for (size_t allowed : { (size_t) 0, (size_t) 5, (size_t) 20, (size_t) 100 })
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new FailingStream (allowed), 44100.0, 1, 16, {}, 0));
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, 5000));
        EXPECT_FALSE (writer->flush()) << allowed;
    }

    // The encoded data going to a temporary file that cannot be created: the
    // folder of the output disappears while the writer is open.
    const auto folder = privateFolder().getNonexistentChildFile ("brik_gone", "");
    ASSERT_TRUE (folder.createDirectory());
    // The folder must exist until this stream is open and be gone before the first write. The
    // writer takes over the released stream.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (folder.getChildFile ("out.brik").createOutputStream().release(),
                                                                            44100.0, 1, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (folder.deleteRecursively());
    static_cast<brik::TaivLosslessAudioFormatWriter*> (writer.get())->useTemporaryFile();
    // Unlike with the failing stream, the write itself is already expected to fail here, and flush
    // must report the failure as well.
    EXPECT_FALSE (writer->writeFromAudioSampleBuffer (audio, 0, 5000));
    EXPECT_FALSE (writer->flush());
}

// The 9000 samples cover the silent, sine and noise sections. The final search matches every file
// whose name starts with the target's own stem, so a count of 1 means that only the target is
// there.
TEST (BrikWriter, TemporaryFileStoreGivesTheSameFile)
{
    const auto original = makeSignal (Signal::mixed, 2, 9000);
    const auto audio = toFloatBuffer (original);
    const auto target = privateFolder().getNonexistentChildFile ("brik_tmp", ".brik");
    brik::TaivLosslessAudioFormat format;
    {
        // The inner scope destroys the writer and closes its stream before the file is loaded
        // again.
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (target.createOutputStream().release(), 44100.0, 2, 16, {}, 0));
        static_cast<brik::TaivLosslessAudioFormatWriter*> (writer.get())->useTemporaryFile();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, 9000));
        ASSERT_TRUE (writer->flush());
    }

    juce::MemoryBlock bytes;
    target.loadFileAsData (bytes);
    auto reader = openReader (bytes);
    EXPECT_EQ (readInt16 (*reader, 0, 9000, 2), original);
    // No temporary file is left behind.
    EXPECT_EQ (target.getParentDirectory().findChildFiles (juce::File::findFiles, false, target.getFileNameWithoutExtension() + "*").size(), 1);
    target.deleteFile();
}

} // namespace
