/*
 * Pins down the byte layout that the encoder writes, so that a change to the stored form shows
 * even when the encoder and decoder still agree with each other. Most tests encode a small signal
 * and read single bytes and little-endian words at computed offsets: an 11-byte header, a table
 * with one 32-bit offset per block, then the blocks. The rest cover empty output, the EncodeMode
 * option and the uncompressed legacy form. Little-endian fields are read through u32At and u16At,
 * which leave it to the caller to stay inside the data.
 */
#include "BrikTestHelpers.h"

namespace
{

using namespace brik::test;

const juce::uint8* bytesOf (const juce::MemoryBlock& b) { return static_cast<const juce::uint8*> (b.getData()); }
juce::uint32 u32At (const juce::MemoryBlock& b, size_t i) { return juce::ByteOrder::littleEndianInt (bytesOf (b) + i); }
// The bytes are promoted to int, so the result is 0 to 65535; callers that expect a signed sample
// cast it to int16.
int u16At (const juce::MemoryBlock& b, size_t i) { return bytesOf (b)[i] | (bytesOf (b)[i + 1] << 8); }

TEST (BrikStoredForm, HeaderFields)
{
    struct Case { double rate; int channels; juce::uint8 formatByte; };
    // The top two bits of the format byte number the rate, from 0 for 44100 to 3 for 96000, and
    // the low part is channels * 4 + 1. So 48000 Hz mono is 0x40 + 5 = 0x45.
    const Case cases[] = { { 44100.0, 2, 0x09 }, { 48000.0, 1, 0x45 }, { 88200.0, 2, 0x89 },
                           { 96000.0, 1, 0xC5 }, { 22050.0, 1, 0x05 } };

    for (auto& c : cases)
    {
        juce::AudioBuffer<float> audio (c.channels, 100);
        audio.clear();
        const auto bytes = encode (audio, c.rate);
        EXPECT_EQ (bytesOf (bytes)[0], 3);
        EXPECT_TRUE (brik::Format::isValidCheckWord (u32At (bytes, 1)));
        EXPECT_EQ (bytesOf (bytes)[5], 0);
        EXPECT_EQ (bytesOf (bytes)[6], c.formatByte) << c.rate;
        EXPECT_EQ (u32At (bytes, 7), 1u);
        EXPECT_EQ (u32At (bytes, 11), 0u);

        auto reader = openReader (bytes);
        // 22050 has no code of its own: it is stored like 44100 and comes back as that rate.
        EXPECT_EQ (reader->sampleRate, c.rate == 22050.0 ? 44100.0 : c.rate);
    }
}

TEST (BrikStoredForm, CheckWordRule)
{
    EXPECT_FALSE (brik::Format::isValidCheckWord (0));
    EXPECT_TRUE (brik::Format::isValidCheckWord (0x03A81234));   // stored as 34 12 A8 03
    EXPECT_FALSE (brik::Format::isValidCheckWord (0x03A91234));

    // A fixed seed makes the thousand words the same in each run.
    juce::Random random (1);
    for (int i = 0; i < 1000; ++i)
    {
        const auto word = brik::Format::createCheckWord (random);
        ASSERT_TRUE (brik::Format::isValidCheckWord (word));
        ASSERT_GE (word & 0xffff, 2u);
        ASSERT_LE (word & 0xffff, 65534u);
    }
}

TEST (BrikStoredForm, SilentBlockIsFourEmptyPlainCycles)
{
    juce::AudioBuffer<float> audio (1, 4096);
    audio.clear();
    const auto bytes = encode (audio);
    const size_t data = 11 + 4;

    // One block: 15 bytes of header and table, 8 for the normalisation and check words, and four
    // cycles of 3 bytes with no sample data, 35 in all.
    ASSERT_EQ (bytes.getSize(), data + 8 + 4 * 3);
    EXPECT_EQ (u32At (bytes, data), 0u);
    EXPECT_TRUE (brik::Format::isValidCheckWord (u32At (bytes, data + 4)));

    for (size_t k = 0; k < 4; ++k)
    {
        EXPECT_EQ (bytesOf (bytes)[data + 8 + 3 * k], 0x20);
        EXPECT_EQ (u16At (bytes, data + 9 + 3 * k), 1024);
    }
}

TEST (BrikStoredForm, ShortLastBlockEndsWithAZeroCycle)
{
    const auto quiet = makeSignal (Signal::quietSine, 1, 5000);
    const auto bytes = encode (toFloatBuffer (quiet));
    ASSERT_EQ (u32At (bytes, 7), 2u);

    // Two blocks need two table entries of 4 bytes. The one at 15 is the second block's offset,
    // counted from the start of the block data and not of the file.
    const size_t data = 11 + 8;
    const auto secondBlock = data + u32At (bytes, 15);
    // normalisation word, check word, one plain cycle of 904, then the zero cycle of 3192
    EXPECT_EQ (bytesOf (bytes)[secondBlock + 8] & 0xE0, 0x20);
    // 5000 samples leave 5000 - 4096 = 904 for the second block, and the zero cycle fills up the
    // other 3192.
    EXPECT_EQ (u16At (bytes, secondBlock + 9), 904);
    EXPECT_EQ (bytesOf (bytes)[bytes.getSize() - 3], 0x20);
    EXPECT_EQ (u16At (bytes, bytes.getSize() - 2), 3192);
}

TEST (BrikStoredForm, NoiseIsStoredAsARawBlock)
{
    const auto noise = makeSignal (Signal::noise, 1, 8192);
    const auto bytes = encode (toFloatBuffer (noise));
    const size_t data = 11 + 8;

    // A raw block takes 3 bytes of sub-block header and 4096 * 2 bytes of samples, 8195, after the
    // two 32-bit words.
    EXPECT_EQ (u32At (bytes, 15), 8u + 8195u);
    EXPECT_EQ (bytesOf (bytes)[data + 8], 0x30);
    EXPECT_EQ (u16At (bytes, data + 9), 4096);
    EXPECT_EQ (u16At (bytes, data + 11), (int) (juce::uint16) noise[0][0]);
    EXPECT_EQ (bytes.getSize(), data + 2 * (8 + 8195));
}

TEST (BrikStoredForm, WriterWithoutSamplesWritesNothing)
{
    juce::MemoryBlock bytes;
    brik::TaivLosslessAudioFormat format;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (bytes, false),
                                                                                44100.0, 1, 16, {}, 0));
        EXPECT_TRUE (writer->flush());
    }
    // Checked after the scope has closed, because the memory stream trims its block to the written
    // size when it is destroyed.
    EXPECT_EQ (bytes.getSize(), 0u);

    // A write of 0 samples still makes a header with no blocks, written once.
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (bytes, false),
                                                                                44100.0, 1, 16, {}, 0));
        // JUCE expects a null-terminated list of channel pointers, so the second entry stays null
        // and the first must point to something even for 0 samples.
        float* none[2] = { nullptr, nullptr };
        float silence = 0.0f;
        none[0] = &silence;
        EXPECT_TRUE (writer->write (const_cast<const int**> (reinterpret_cast<int**> (none)), 0));
        EXPECT_TRUE (writer->flush());
        // The second flush must not add another header; the size has to stay at 11.
        EXPECT_TRUE (writer->flush());
    }
    EXPECT_EQ (bytes.getSize(), 11u);
    EXPECT_EQ (u32At (bytes, 7), 0u);
}

// The option is given to one of two writers. The decoded samples and the sizes are compared, not
// the bytes themselves.
TEST (BrikStoredForm, EncodeModeDoesNotChangeTheData)
{
    const auto audio = toFloatBuffer (makeSignal (Signal::mixed, 1, 9000));
    juce::MemoryBlock a, b;
    brik::TaivLosslessAudioFormat format;
    juce::StringPairArray block;
    block.set ("EncodeMode", "Block");

    for (auto* target : { &a, &b })
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (*target, false),
                                                                                44100.0, 1, 16, target == &a ? block : juce::StringPairArray(), 0));
        // There is no flush here, so destroying the writer at the end of each pass has to complete
        // the data.
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, 9000));
    }

    auto ra = openReader (a), rb = openReader (b);
    EXPECT_EQ (readInt16 (*ra, 0, 9000, 1), readInt16 (*rb, 0, 9000, 1));
    EXPECT_EQ (a.getSize(), b.getSize());
}

TEST (BrikStoredForm, UncompressedModeWritesTheLegacyForm)
{
    brik::EncoderSettings plain;
    plain.compressionEnabled = false;

    for (int channels : { 1, 2 })
    {
        juce::AudioBuffer<float> audio (channels, 3);
        for (int ch = 0; ch < channels; ++ch)
        {
            // The three values test scaling and clipping: 0.5 becomes 16384, -2.0 is held at
            // -32768, and 1.0, which would be 32768, is held at 32767.
            audio.setSample (ch, 0, 0.5f);
            audio.setSample (ch, 1, -2.0f);
            audio.setSample (ch, 2, 1.0f);
        }

        const auto bytes = encode (audio, 44100.0, 0, &plain);
        // One leading byte, then 3 samples of 2 bytes per channel: 7 bytes for mono and 13 for
        // stereo. Sample k of the first channel is at 1 + 2 * k * channels.
        ASSERT_EQ (bytes.getSize(), 1u + 3u * 2u * (size_t) channels);
        EXPECT_EQ (bytesOf (bytes)[0], channels == 2 ? 0 : 1);
        EXPECT_EQ ((juce::int16) u16At (bytes, 1), 16384);
        EXPECT_EQ ((juce::int16) u16At (bytes, 1 + 2 * (size_t) channels), -32768);
        EXPECT_EQ ((juce::int16) u16At (bytes, 1 + 4 * (size_t) channels), 32767);

        auto reader = openReader (bytes);
        EXPECT_EQ (reader->lengthInSamples, 3);
        EXPECT_EQ ((int) reader->numChannels, channels);
        EXPECT_EQ (readFloat (*reader, 0, 3).getSample (channels - 1, 0), 0.5f);
    }
}

} // namespace
