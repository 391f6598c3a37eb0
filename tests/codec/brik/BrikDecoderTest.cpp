/*
 * Feeds hand-assembled and damaged streams to the reader and compares what it decodes with values
 * worked out by hand. FileBuilder gathers block data and offsets, and build() puts the header and
 * offset table in front. The calls must follow the stream order: beginBlock(), channelBlock(),
 * then sub-blocks, each followed by its packed samples. In the intact files the sub-block counts
 * add up to 4096, the length of a block.
 */
#include "BrikTestHelpers.h"

// Files built byte by byte, for the cycle kinds the writer never produces
// and for damaged data.
namespace
{

using namespace brik::test;

// Offsets count from the first byte after the offset table, so build() can write them unchanged
// however many blocks there are. The channels field only reaches the header; the caller must
// append the data for each channel.
struct FileBuilder
{
    juce::MemoryOutputStream data;
    std::vector<juce::uint32> offsets;
    int version = 3;
    int channels = 1;

    void beginBlock() { offsets.push_back ((juce::uint32) data.getDataSize()); }

    // Version 2 has no normalisation word; writing one there would move everything after it by
    // four bytes.
    void channelBlock (juce::uint32 normalisationWord = 0)
    {
        if (version >= 3)
            data.writeInt ((int) normalisationWord);

        data.writeInt (0x03A81234);
    }

    // The high bits of h select the cycle kind and the low bits the sample width: 0x20 is a plain
    // cycle, 0x00 a delta against the stored cycle, 0xC0 a downsampled cycle. For the first two, w
    // is the sample count. For 0xC0 its low byte is the base-2 logarithm of the length and its
    // high byte the residual width.
    void subBlock (int h, int w, const std::vector<juce::uint8>& bytes = {})
    {
        data.writeByte ((char) h);
        data.writeShort ((short) w);

        if (! bytes.empty())
            data.write (bytes.data(), bytes.size());
    }

    void packed (int width, const std::vector<juce::int16>& samples)
    {
        brik::BitCompressors::Collection packers;
        std::vector<juce::uint8> bytes ((size_t) packers[width]->packedSize ((int) samples.size()));
        packers[width]->pack (bytes.data(), samples.data(), (int) samples.size());
        data.write (bytes.data(), bytes.size());
    }

    // The version is byte 0, the check word starts at byte 1, the block count at byte 7 and the
    // first offset at byte 11. Tests that patch a finished file depend on these positions.
    juce::MemoryBlock build (juce::uint32 checkWord = 0x03A81234) const
    {
        juce::MemoryOutputStream out;
        out.writeByte ((char) version);
        out.writeInt ((int) checkWord);
        out.writeByte (0);
        out.writeByte ((char) ((channels << 2) | 1));
        out.writeInt ((int) offsets.size());

        for (auto o : offsets)
            out.writeInt ((int) o);

        out.write (data.getData(), data.getDataSize());
        return out.getMemoryBlock();
    }
};

TEST (BrikDecoder, SilentPlainCycleKeepsTheCycleForADeltaCycle)
{
    FileBuilder f;
    f.beginBlock();
    f.channelBlock();
    f.subBlock (0x20 + 16, 4);
    f.packed (16, { 100, -200, 300, -400 });
    f.subBlock (0x20, 4);          // silence, cycle unchanged
    f.subBlock (0x00, 4);          // delta of width 0: the cycle again
    f.subBlock (0x04, 4);          // delta of width 4
    // Added to the kept cycle, not to the silence: 300 + 7 = 307 and -400 - 7 = -407.
    f.packed (4, { 1, -1, 7, -7 });
    f.subBlock (0x20, 4096 - 16);

    auto reader = openReader (f.build());
    const auto s = readInt16 (*reader, 0, 16, 1)[0];
    const std::vector<juce::int16> expected { 100, -200, 300, -400, 0, 0, 0, 0, 100, -200, 300, -400, 101, -201, 307, -407 };
    EXPECT_EQ (s, expected);
}

TEST (BrikDecoder, DownsampledCycleWithoutResidualsInterpolates)
{
    // n = 8: points x0, x4 and x7.
    FileBuilder f;
    f.beginBlock();
    f.channelBlock();
    // A w of 3 means 2^3 = 8 samples, and its zero high byte means no residuals. Eight samples
    // need 8 / 4 + 1 = 3 stored points, because the last sample is a point as well.
    f.subBlock (0xC0 + 16, 3);
    f.packed (16, { 0, 8, -1 });
    f.subBlock (0x20, 4096 - 8);

    auto reader = openReader (f.build());
    const auto s = readInt16 (*reader, 0, 8, 1)[0];
    // quarters to the second point, then thirds (truncating) ending on the last point
    const std::vector<juce::int16> expected { 0, 2, 4, 6, 8, (2 * 8 - 1) / 3, (8 - 2) / 3, -1 };
    EXPECT_EQ (s, expected);
}

TEST (BrikDecoder, DownsampledCycleResidualsCorrectTheOutline)
{
    FileBuilder f;
    f.beginBlock();
    f.channelBlock();
    f.subBlock (0xC0 + 16, (4 << 8) | 3);
    f.packed (16, { 0, 8, -1 });
    // Residuals are subtracted from the outline 0, 2, 4, 6, 8, 5, 2, -1: position 1 becomes 2 - 1
    // = 1 and position 5 becomes 5 - (-1) = 6. The three stored points take none, which leaves 8 -
    // 3 = 5 values.
    f.packed (4, { 1, 2, 3, -1, -2 });   // positions 1, 2, 3, 5, 6
    f.subBlock (0x20, 4096 - 8);

    auto reader = openReader (f.build());
    const std::vector<juce::int16> expected { 0, 1, 2, 3, 8, 6, 4, -1 };
    EXPECT_EQ (readInt16 (*reader, 0, 8, 1)[0], expected);
}

TEST (BrikDecoder, NormalisationWordScalesItsQuarter)
{
    FileBuilder f;
    f.beginBlock();
    // Bits 8 to 15 hold the shift for chunk 1, and a shift of 3 divides its samples by 2^3 = 8.
    // The other chunks keep a shift of 0.
    f.channelBlock (0x00000300);   // chunk 1 (samples 1024..2047) shifted by 3
    f.subBlock (0x20 + 16, 4096);
    std::vector<juce::int16> values (4096, 8000);
    f.packed (16, values);

    auto reader = openReader (f.build());
    const auto decoded = readFloat (*reader, 0, 4096);
    EXPECT_FLOAT_EQ (decoded.getSample (0, 0), 8000.0f / 32767.0f);
    EXPECT_FLOAT_EQ (decoded.getSample (0, 1024), (float) (8000.0 / (8.0 * 32767.0)));
    EXPECT_FLOAT_EQ (decoded.getSample (0, 2047), (float) (8000.0 / (8.0 * 32767.0)));
    EXPECT_FLOAT_EQ (decoded.getSample (0, 2048), 8000.0f / 32767.0f);

    // Read from inside the block: the grid offset keeps the quarters in place.
    const auto part = readFloat (*reader, 1000, 100);
    // Index 24 is sample 1000 + 24 = 1024, the first one of chunk 1.
    EXPECT_FLOAT_EQ (part.getSample (0, 23), 8000.0f / 32767.0f);
    EXPECT_FLOAT_EQ (part.getSample (0, 24), (float) (8000.0 / (8.0 * 32767.0)));
}

TEST (BrikDecoder, VersionTwoHasNoNormalisationWordAndLaterVersionsReadLikeThree)
{
    // Only the version 2 file is built without the normalisation word, yet all three must decode
    // alike. A reader that chose wrongly would look for the first sub-block four bytes off.
    for (int version : { 2, 3, 7 })
    {
        FileBuilder f;
        f.version = version;
        f.beginBlock();
        f.channelBlock();
        f.subBlock (0x20 + 8, 4);
        f.packed (8, { 1, 2, 3, 4 });
        f.subBlock (0x20, 4092);

        auto reader = openReader (f.build());
        EXPECT_EQ ((int) reader->numChannels, 1) << version;
        EXPECT_EQ (readInt16 (*reader, 0, 4, 1)[0], (std::vector<juce::int16> { 1, 2, 3, 4 })) << version;
        EXPECT_FLOAT_EQ (readFloat (*reader, 0, 1).getSample (0, 0), 1.0f / 32767.0f);
    }
}

TEST (BrikDecoder, FailedHeaderCheckGivesNoReader)
{
    FileBuilder f;
    f.beginBlock();
    f.channelBlock();
    f.subBlock (0x20, 4096);

    // The second value differs from the expected word in a single bit, so a near match has to fail
    // too.
    for (juce::uint32 check : { 0u, 0x03A91234u })
    {
        const auto bytes = f.build (check);
        // A directly opened reader still exists after the failure and reports it through zero
        // channels and length, whereas createReaderFor() returns null.
        auto reader = openReader (bytes);
        EXPECT_EQ (reader->numChannels, 0u);
        EXPECT_EQ (reader->lengthInSamples, 0);

        brik::TaivLosslessAudioFormat format;
        // Passing false leaves the stream with the caller on failure, hence the explicit delete;
        // passing true hands that duty to the format.
        auto* stream = new juce::MemoryInputStream (bytes, true);
        EXPECT_EQ (format.createReaderFor (stream, false), nullptr);
        EXPECT_EQ (stream->getPosition(), 0);   // handed back untouched
        delete stream;
        EXPECT_EQ (format.createReaderFor (new juce::MemoryInputStream (bytes, true), true), nullptr);
    }
}

TEST (BrikDecoder, LegacyMonoliths)
{
    juce::MemoryOutputStream mono;
    // Version 1 is followed by raw 16-bit samples of one channel. They scale by 32768, not by
    // 32767 as in block files, so 16384 gives exactly 0.5.
    mono.writeByte (1);
    for (short v : { 0, 16384, -32768, 100, -1 })
        mono.writeShort (v);

    auto reader = openReader (mono.getMemoryBlock());
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->lengthInSamples, 5);
    const auto samples = readFloat (*reader, 0, 7);   // two past the end read as zeros
    EXPECT_EQ (samples.getSample (0, 1), 0.5f);
    EXPECT_EQ (samples.getSample (0, 2), -1.0f);
    EXPECT_EQ (samples.getSample (0, 5), 0.0f);

    juce::MemoryOutputStream stereo;
    // Version 0 interleaves two channels, so six values make three frames. Reading from frame 1
    // starts with 3 in channel 0 and ends with 6 in channel 1.
    stereo.writeByte (0);
    for (short v : { 1, 2, 3, 4, 5, 6 })
        stereo.writeShort (v);

    reader = openReader (stereo.getMemoryBlock());
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->lengthInSamples, 3);
    const auto s = readFloat (*reader, 1, 2);
    EXPECT_EQ (s.getSample (0, 0), 3.0f / 32768.0f);
    EXPECT_EQ (s.getSample (1, 1), 6.0f / 32768.0f);
}

// Damaged files: every truncation and random damage must leave the reader
// within its buffers, and nothing may make it allocate what the file claims.
TEST (BrikDecoder, TruncatedAndCorruptedFilesDoNotCrash)
{
    // 14000 samples occupy four blocks of 4096, which is the bound readAll() puts on the reported
    // length.
    const auto original = makeSignal (Signal::mixed, 2, 14000);
    const auto good = encode (toFloatBuffer (original));
    juce::Random random (11);

    auto readAll = [] (const juce::MemoryBlock& bytes)
    {
        auto reader = openReader (bytes);
        EXPECT_LE (reader->lengthInSamples, (juce::int64) 4096 * 4);

        if (reader->numChannels == 0)
            return;

        readFloat (*reader, 0, 16384);
        readInt16 (*reader, 5000, 3000, (int) reader->numChannels);
        readFloat (*reader, 12000, 4384);
    };

    // The step yields roughly 300 cuts spread over the file, beginning with an empty stream.
    for (size_t size = 0; size < good.getSize(); size += 1 + good.getSize() / 300)
        readAll (juce::MemoryBlock (good.getData(), size));

    for (int round = 0; round < 300; ++round)
    {
        // Each round damages a fresh copy, so errors do not pile up, and the fixed seed makes a
        // failing round repeatable.
        auto damaged = good;

        for (int k = 1 + random.nextInt (8); --k >= 0;)
        {
            const auto at = (size_t) random.nextInt ((int) damaged.getSize());
            damaged[at] = (char) random.nextInt (256);
        }

        readAll (damaged);
    }
}

TEST (BrikDecoder, HeaderCountsAreCheckedAgainstTheStreamLength)
{
    FileBuilder f;
    f.beginBlock();
    f.channelBlock();
    f.subBlock (0x20, 4096);
    auto bytes = f.build();

    // A count of 2 must fail although its 8-byte table would fit in this 26-byte file, so checking
    // the table alone is not enough. For 0x40000000, four bytes per offset come to 2^32, which
    // wraps to 0 in 32-bit arithmetic.
    for (juce::uint32 count : { 2u, 1000000u, 0x40000000u, 0xffffffffu })
    {
        auto claimed = bytes;
        juce::ByteOrder::littleEndianInt (claimed.getData());
        auto* b = static_cast<juce::uint8*> (claimed.getData());
        for (int i = 0; i < 4; ++i)
            b[7 + i] = (juce::uint8) (count >> (8 * i));

        auto reader = openReader (claimed);
        EXPECT_EQ (reader->lengthInSamples, 0) << count;
        EXPECT_EQ (reader->numChannels, 0u) << count;
    }

    // Block offsets pointing beyond the data decode nothing.
    auto farOffset = bytes;
    // Byte 12 is the second byte of the little-endian offset, which turns 0 into 0x7f00 = 32512,
    // far past the 11 bytes of block data. The length still follows the block count and stays at
    // 4096.
    static_cast<juce::uint8*> (farOffset.getData())[12] = 0x7f;
    auto reader = openReader (farOffset);
    EXPECT_EQ (reader->lengthInSamples, 4096);
    const auto s = readInt16 (*reader, 100, 10, 1);
    EXPECT_EQ (s[0][0], 0x5555);
}

TEST (BrikDecoder, BadSubBlockHeadersStopTheBlock)
{
    struct Case { const char* name; int h, w; };
    // Each header breaks one limit: widths end at 16, a count must be positive and fit the samples
    // left in the block, and a downsampled length can be neither 2 nor 8192. The last case has a
    // valid length, 2^10 = 1024, so only its residual width is wrong.
    const Case cases[] = {
        { "width 17", 0x20 + 17, 10 },
        { "count 0", 0x20 + 8, 0 },
        { "count beyond the block", 0x20 + 8, 5000 },
        { "downsampled 2^13", 0xC0 + 8, 13 },
        { "downsampled 2^1", 0xC0 + 8, 1 },
        { "residual width 20", 0xC0 + 8, (20 << 8) | 10 },
    };

    for (auto& c : cases)
    {
        FileBuilder f;
        f.beginBlock();
        f.channelBlock();
        f.subBlock (0x20 + 8, 4);
        f.packed (8, { 9, 9, 9, 9 });
        f.subBlock (c.h, c.w);
        // Enough bytes follow even for 5000 one-byte samples, so decoding must stop because of the
        // header and not because the data ran out.
        f.data.writeRepeatedByte (0, 9000);

        auto reader = openReader (f.build());
        const auto s = readInt16 (*reader, 0, 8, 1)[0];
        EXPECT_EQ (s[0], 9) << c.name;
        EXPECT_EQ (s[4], 0x5555) << c.name;   // nothing written for the damaged part
    }
}

} // namespace
