/*
 * Checks how a monolith's files are named and found, and that samples packed back to back in one
 * file are read, preloaded and streamed from the right place. The first tests build small value
 * trees and need at most empty files, since names and messages are all they compare. The fixture
 * then writes one real file whose values follow from channel and frame, so any output can be
 * checked against monolithValue at the sample's offset plus the play position. A map and its files
 * go into BrikMonolithInfo, sounds are made from that, and voices render the sounds block by
 * block.
 */
#include "sampler/MonolithFileReference.h"
#include "sampler/StreamingSamplerVoice.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/PrivateTempFolder.h"

#include <gtest/gtest.h>

using namespace taiv;

namespace
{

// Builds a map with a single sample entry. Zero parts leaves the split property out altogether,
// and file children appear only with two or more mics, so one mic gives an entry without children.
juce::ValueTree makeMonolithMap (const juce::String& id, int micPositions, int parts)
{
    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", id, nullptr);

    if (parts > 0)
        map.setProperty ("MonolithSplitAmount", parts, nullptr);

    juce::ValueTree sample ("sample");

    for (int m = 0; m < micPositions && micPositions > 1; ++m)
        sample.appendChild (juce::ValueTree ("file").setProperty ("FileName", "mic" + juce::String (m), nullptr), nullptr);

    map.appendChild (sample, nullptr);
    return map;
}

TEST (MonolithFileReference, NamesFromIdMicsAndParts)
{
    struct Case
    {
        int mics, parts;
        std::vector<const char*> names;
    };

    // With one mic the number counts the parts (ch1 to ch3 for three parts). With two mics the
    // number is the mic and a letter is the part, so mic 2, part 1 of 2 ends in ch2a. The slash of
    // the ID becomes an underscore in each name.
    const Case cases[] = {
        { 1, 0, { "Strings_Legato.ch1" } },
        { 1, 3, { "Strings_Legato.ch1", "Strings_Legato.ch2", "Strings_Legato.ch3" } },
        { 2, 0, { "Strings_Legato.ch1", "Strings_Legato.ch2" } },
        { 2, 2, { "Strings_Legato.ch1a", "Strings_Legato.ch1b", "Strings_Legato.ch2a", "Strings_Legato.ch2b" } },
    };

    taiv::test::PrivateTempFolder folder;

    for (auto& c : cases)
    {
        MonolithFileReference ref (makeMonolithMap ("Strings/Legato", c.mics, c.parts));
        ref.sampleRoots.add (folder.get());

        for (auto* name : c.names)
            folder.get().getChildFile (name).create();

        const auto files = ref.getAllFiles();
        ASSERT_EQ (files.size(), (int) c.names.size()) << c.mics << " " << c.parts;

        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ (files[(int) i].getFileName(), juce::String (c.names[i]));
    }

    // Part 26 and beyond get the character after z.
    MonolithFileReference many (makeMonolithMap ("M", 2, 40));
    // The index counts from zero and the letter stops rising at 26: 'a' + 26 is 123, the code of
    // '{', and index 30 gives the same character.
    many.partIndex = 30;
    EXPECT_EQ (many.getFileName(), "M.ch1{");
}

TEST (MonolithFileReference, ReferenceBeatsIdAndFoldersAreSearchedInOrder)
{
    auto map = makeMonolithMap ("Piano/Soft", 1, 0);
    map.setProperty ("MonolithReference", "Shared/Piano", nullptr);
    EXPECT_EQ (MonolithFileReference (map).getFileName(), "Shared_Piano.ch1");

    taiv::test::PrivateTempFolder first, second;
    first.get().getChildFile ("Shared_Piano.ch1").createDirectory(); // a folder of that name is skipped
    second.get().getChildFile ("Shared_Piano.ch1").create();

    MonolithFileReference ref (map);
    ref.sampleRoots.add (first.get());
    ref.sampleRoots.add (second.get());
    EXPECT_EQ (ref.getFile(), second.get().getChildFile ("Shared_Piano.ch1"));

    // Takes the reference by value, so a caller can go on changing its own copy between checks.
    // The failure arrives as a thrown juce::Result, and the fixed text at the end marks a call
    // that did not throw.
    const auto failureOf = [] (MonolithFileReference r)
    {
        try
        {
            r.getFile();
        }
        catch (const juce::Result& result)
        {
            return result.getErrorMessage();
        }

        return juce::String ("no failure");
    };

    MonolithFileReference missing (makeMonolithMap ("Gone", 1, 0));
    missing.sampleRoots.add (first.get());
    missing.sampleRoots.add (second.get());
    // The message names the path in the last folder searched, not the first.
    EXPECT_EQ (failureOf (missing), second.get().getChildFile ("Gone.ch1").getFullPathName() + " can't be found");

    missing.sampleRoots.clear();
    EXPECT_EQ (failureOf (missing), "No sample directory specified");

    missing.sampleRoots.add (first.get());
    // With this flag a file that is nowhere gives an empty juce::File instead of a throw, so
    // callers that set it have to check the result.
    missing.fileNotFoundOk = true;
    EXPECT_EQ (missing.getFile(), juce::File());
}

TEST (MonolithFileReference, MappingDataAndIdMatch)
{
    juce::ValueTree sample ("sample");
    // A high velocity of 200 lies beyond the MIDI range on purpose: the data is expected back as
    // stored, without clamping.
    sample.setProperty ("LoKey", 10, nullptr).setProperty ("HiKey", 127, nullptr).setProperty ("LoVel", 0, nullptr);
    sample.setProperty ("HiVel", 200, nullptr).setProperty ("Root", 60, nullptr);
    const auto d = MonolithFileReference::getBasicMappingData (sample);
    EXPECT_EQ (d, (MonolithFileReference::MappingData { 10, 127, 0, 200, 60 }));

    // The ID comes from the file name alone: the extension goes and the underscore turns into a
    // slash. Matching accepts both spellings, as a file name cannot tell them apart.
    BrikMonolithInfo info (juce::Array<juce::File> { juce::File ("/tmp/Drums_Kick.ch1") });
    EXPECT_EQ (info.getId().toString(), "Drums/Kick");
    EXPECT_TRUE (info.matchesSampleMapId ("Drums_Kick"));
    EXPECT_TRUE (info.matchesSampleMapId ("Drums/Kick"));
    EXPECT_FALSE (info.matchesSampleMapId ("Drums/Snare"));
}

//==============================================================================
/** Exact 16-bit values, different per sample and channel. */
float monolithValue (int channel, int frame)
{
    // The numerator stays between -10000 and 9999, so it fits 16 bits. Frame 3000 gives 21000 %
    // 20000 - 10000 = -9000 on channel 0 and 9000 - 10000 = -1000 on channel 1, so swapped
    // channels or a wrong offset show up.
    return (float) (((frame * (channel == 0 ? 7 : 3)) % 20000) - 10000) / 32767.0f;
}

// Owns a two-sample monolith, its map and the running pool that fills streaming buffers. Members
// are destroyed in reverse order, so the pool goes before the folder that holds the file it reads.
struct MonolithFixture : public ::testing::Test
{
    MonolithFixture()
    {
        threadPool.startThread();

        // Two stereo samples of 3000 and 20000 frames back to back.
        juce::AudioBuffer<float> audio (2, total);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < total; ++i)
                audio.setSample (ch, i, monolithValue (ch, i));

        file = folder.get().getChildFile ("Keys_Grand.ch1");
        brik::TaivLosslessAudioFormat format;
        // The writer takes over the released stream and deletes it.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (file.createOutputStream().release(), 44100.0, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, total);
        // Deleting the writer finishes and closes the file, which has to happen before a test
        // opens it.
        writer.reset();

        map = juce::ValueTree ("samplemap");
        map.setProperty ("ID", "Keys/Grand", nullptr);
        map.appendChild (sampleEntry ("a.wav", 0, 3000), nullptr);
        map.appendChild (sampleEntry ("b.wav", 3000, 20000), nullptr);
    }

    ~MonolithFixture() override { threadPool.stopThread (2000); }

    // Offset and length count frames, not bytes, and the offset is from the start of the whole
    // monolith.
    static juce::ValueTree sampleEntry (const juce::String& name, int offset, int length)
    {
        juce::ValueTree s ("sample");
        s.setProperty ("FileName", name, nullptr).setProperty ("MonolithOffset", offset, nullptr);
        s.setProperty ("MonolithLength", length, nullptr).setProperty ("SampleRate", 44100.0, nullptr);
        return s;
    }

    static juce::String loadingErrorOf (const juce::ValueTree& m, const juce::Array<juce::File>& files)
    {
        try
        {
            BrikMonolithInfo::create (m, files);
        }
        catch (const StreamingSamplerSound::LoadingError& e)
        {
            return e.fileName + ": " + e.errorDescription;
        }

        return "no error";
    }

    static constexpr int total = 23000;
    taiv::test::PrivateTempFolder folder;
    juce::File file;
    juce::ValueTree map;
    SampleThreadPool threadPool;
};

TEST_F (MonolithFixture, SubsectionReadersReadOneSample)
{
    auto info = BrikMonolithInfo::create (map, { file });
    ASSERT_EQ (info->getNumSamples(), 2);
    EXPECT_EQ (info->getFileName (1, 0), "b.wav");

    std::unique_ptr<juce::AudioFormatReader> reader (info->createSubsectionReader (1, 0));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 20000);

    juce::AudioBuffer<float> b (2, 100);
    reader->read (&b, 0, 100, 10, true, true);
    // Reading starts at frame 10 of the second sample, which begins at 3000, so the buffer holds
    // file frames 3010 to 3109.
    EXPECT_NEAR (b.getSample (0, 0), monolithValue (0, 3010), 1.0e-6f);
    EXPECT_NEAR (b.getSample (1, 99), monolithValue (1, 3109), 1.0e-6f);

    // An index outside the samples or the mics gives a null reader rather than a throw.
    EXPECT_EQ (info->createSubsectionReader (2, 0), nullptr);
    EXPECT_EQ (info->createSubsectionReader (-1, 0), nullptr);
    EXPECT_EQ (info->createSubsectionReader (0, 1), nullptr);
}

TEST_F (MonolithFixture, FaultyMapsAndFilesFail)
{
    // A ValueTree copy made by assignment would share its data with the fixture's map, hence the
    // deep copy before a property is removed.
    auto broken = map.createCopy();
    broken.getChild (1).removeProperty ("MonolithOffset", nullptr);
    EXPECT_EQ (loadingErrorOf (broken, { file }), "b.wav: \nhas no monolith metadata (probably an export error)");

    const auto empty = folder.get().getChildFile ("Empty.ch1");
    empty.create();
    EXPECT_EQ (loadingErrorOf (map, { empty }), "Empty.ch1: File is corrupt");
    EXPECT_EQ (loadingErrorOf (map, { folder.get().getChildFile ("None.ch1") }), "None.ch1: File is corrupt");
}

TEST_F (MonolithFixture, SoundsPreloadAndStreamSixteenBitData)
{
    auto info = BrikMonolithInfo::create (map, { file });
    // The sound takes the mic position first and the sample second, the reverse of getFileName and
    // createSubsectionReader above: 0, 1 is mic 0 of b.wav.
    StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (info, 0, 1));
    // 8192 of 20000 frames are preloaded, so the voice has to stream the remaining 11808.
    sound->setPreloadSize (8192);
    EXPECT_FALSE (sound->getPreloadBuffer().isFloatingPoint());
    EXPECT_TRUE (sound->isStereo());
    EXPECT_EQ (sound->getSampleLength(), 20000);
    EXPECT_EQ (sound->getFileName(), "b.wav");

    // 2 bytes per sample and channel.
    EXPECT_EQ (sound->getActualPreloadSize(), 8192 * 2 * 2);

    // A sample index of -1 still builds a sound, which reports itself as missing.
    StreamingSamplerSound::Ptr missing (new StreamingSamplerSound (info, 0, -1));
    EXPECT_TRUE (missing->isMissing());

    constexpr int blockSize = 128;
    StreamingSamplerVoice voice (&threadPool);
    voice.prepare (44100.0, blockSize);
    // The streaming buffers are set to the same integer format as the preload buffer.
    voice.getLoader().setStreamingBufferDataType (false);
    voice.setPitchFactor (1.0);
    voice.startNote (60, 1.0f, sound.get(), 0);

    juce::AudioBuffer<float> out (2, blockSize);
    int position = 0;

    // Opened after the note start and the output buffer, so only what happens inside the loop
    // counts.
    taiv::test::ScopedAllocationCounter counter;

    while (voice.isActive())
    {
        out.clear();
        voice.renderNextBlock (out, 0, blockSize);

        // The loop renders faster than real time. Without this wait the voice could reach a buffer
        // that is still being filled and the comparison would fail by chance.
        while (voice.getLoader().isQueued())
            juce::Thread::yield();

        // Frames up to 19998 are compared; the sample's last frame and whatever follows it in the
        // block are left out.
        for (int i = 0; i < blockSize && position + i < 19999; ++i)
        {
            ASSERT_NEAR (out.getSample (0, i), monolithValue (0, 3000 + position + i), 1.0e-6f) << position + i;
            ASSERT_NEAR (out.getSample (1, i), monolithValue (1, 3000 + position + i), 1.0e-6f) << position + i;
        }

        position += blockSize;
        // Ends the test if the voice never stops. 157 blocks reach 20096, just past the sample's
        // end, so 30000 leaves ample room.
        ASSERT_LT (position, 30000);
    }

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
    EXPECT_GE (position, 20000);
}

// A monolith sample held whole is 16-bit data the voice converts as it reads:
// far above eight samples per output sample the block still never touches
// the heap, and every output sample is the converted sample at its position.
TEST_F (MonolithFixture, WholeSixteenBitSamplesPlayAtHighRatesWithoutTheHeap)
{
    auto info = BrikMonolithInfo::create (map, { file });
    StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (info, 0, 1));
    // A size of -1 holds the whole sample in memory, so this test needs no waiting for the loader.
    sound->setPreloadSize (-1);
    ASSERT_TRUE (sound->isEntireSampleLoaded());
    ASSERT_FALSE (sound->getPreloadBuffer().isFloatingPoint());

    constexpr int blockSize = 128;

    // Whole-number rates land on stored frames, so no interpolation enters the comparison and the
    // cast to int is exact. Rate 16 uses 2048 source frames per block; at 16384 only outputs 0 and
    // 1 fall inside the sample.
    for (const double rate : { 16.0, 100.0, 16384.0 })
    {
        StreamingSamplerVoice voice (&threadPool);
        voice.prepare (44100.0, blockSize);
        voice.setPitchFactor (rate);
        voice.startNote (60, 1.0f, sound.get(), 0);

        juce::AudioBuffer<float> out (2, blockSize);
        int position = 0;
        size_t heapCalls = 0;

        while (voice.isActive())
        {
            out.clear();

            {
                taiv::test::ScopedAllocationCounter counter;
                voice.renderNextBlock (out, 0, blockSize);
                heapCalls += counter.getNumHeapCalls();
            }

            for (int i = 0; i < blockSize; ++i, position += (int) rate)
            {
                // The position moves on in the loop header, so outputs past the end still advance
                // it and the guard below sees the full distance.
                if (position >= 19999)
                    continue;

                ASSERT_NEAR (out.getSample (0, i), monolithValue (0, 3000 + position), 1.0e-6f) << rate << ": " << position;
                ASSERT_NEAR (out.getSample (1, i), monolithValue (1, 3000 + position), 1.0e-6f) << rate << ": " << position;
            }

            ASSERT_LT (position, 20000 + 2 * blockSize * (int) rate);
        }

        EXPECT_EQ (heapCalls, 0u) << rate;
    }
}

} // namespace
