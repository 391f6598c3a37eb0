/*
 * Checks the packers that store 16-bit samples in fewer bits: measuring the depth, choosing a
 * packer for it, byte sizes, exact stored bytes and round trips. Several tests go through the
 * local pack(), which sizes its buffer with packedSize(), so a size that is too small shows up as
 * overwritten guard bytes. Packers are looked up by depth; tests that index a Collection by width
 * rely on 1 and the even widths mapping to themselves.
 */
#include "codec/brik/BitCompressors.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using brik::BitCompressors;

// The depth is the bit length of the largest magnitude plus a sign bit, capped at 16: -7 takes 3 +
// 1 = 4, while -8 takes 4 + 1 = 5. Samples that are all 0 or 1 need no sign and fit in one bit.
TEST (RequiredBitDepth, Table)
{
    struct Case { std::vector<juce::int16> samples; int depth; };
    const Case cases[] = {
        { {}, 0 },
        { { 0, 0, 0 }, 0 },
        { { 0, 1, 1, 0 }, 1 },
        { { 0, -1 }, 2 },
        { { 1, -1, 0 }, 2 },
        { { 2 }, 3 },
        { { 3 }, 3 },
        { { 4 }, 4 },
        { { -7 }, 4 },
        { { -8 }, 5 },
        { { 31 }, 6 },
        { { 32 }, 7 },
        { { 511 }, 10 },
        { { 16383 }, 15 },
        { { -16384 }, 16 },
        { { 32767 }, 16 },
        { { -32768 }, 16 },
    };

    for (auto& c : cases)
        EXPECT_EQ (brik::requiredBitDepth (c.samples.data(), (int) c.samples.size()), c.depth)
            << "first sample " << (c.samples.empty() ? 0 : c.samples[0]);
}

TEST (BitCompressors, CollectionPicksThePackerForEachDepth)
{
    BitCompressors::Collection packers;
    // Indexed by depth. Above 1, an odd depth rounds up to the next even width, so depth 5 gets 6
    // bits.
    const int widths[17] = { 0, 1, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12, 12, 14, 14, 16, 16 };

    for (int depth = 0; depth <= 16; ++depth)
    {
        ASSERT_NE (packers[depth], nullptr);
        EXPECT_EQ (packers[depth]->getBitWidth(), widths[depth]) << depth;
    }

    EXPECT_NE (packers[3], packers[4]);   // separate objects of one kind
    EXPECT_EQ (packers[17], nullptr);
    EXPECT_EQ (packers[-1], nullptr);
}

TEST (BitCompressors, PackedSizes)
{
    BitCompressors::Collection packers;
    struct Case { int width, n, size; };
    // Sizes are not simply n * width / 8 rounded up: 9 samples at width 6 take 6 bytes for a group
    // of eight plus 2 for the one left over, 8 rather than 7.
    const Case cases[] = {
        { 0, 100, 0 },   { 1, 1, 1 },     { 1, 8, 1 },     { 1, 9, 2 },
        { 2, 4, 1 },     { 2, 5, 2 },     { 4, 3, 2 },     { 4, 4, 2 },
        { 6, 8, 6 },     { 6, 9, 8 },     { 8, 7, 7 },     { 10, 8, 10 },
        { 10, 767, 972 }, { 12, 6, 11 },  { 12, 4, 6 },    { 14, 8, 14 },
        { 14, 1023, 1804 }, { 16, 5, 10 }, { 10, 0, 0 },
    };

    for (auto& c : cases)
        EXPECT_EQ (packers[c.width]->packedSize (c.n), c.size) << "width " << c.width << " n " << c.n;
}

std::vector<juce::uint8> pack (int width, const std::vector<juce::int16>& samples)
{
    BitCompressors::Collection packers;
    std::vector<juce::uint8> bytes ((size_t) packers[width]->packedSize ((int) samples.size()) + 8, 0xEE);
    EXPECT_TRUE (packers[width]->pack (bytes.data(), samples.data(), (int) samples.size()));
    // Nothing is written beyond the packed size.
    for (size_t i = bytes.size() - 8; i < bytes.size(); ++i)
        EXPECT_EQ (bytes[i], 0xEE);
    // Callers compare whole vectors, so the guard bytes have to go first.
    bytes.resize (bytes.size() - 8);
    return bytes;
}

TEST (BitCompressors, StoredBytesOfTheExamples)
{
    struct Case { int width; std::vector<juce::int16> samples; std::vector<juce::uint8> bytes; };
    // Widths 1, 2 and 4 fill a byte from its low bits; width 4 keeps sign and magnitude, so -2 is
    // 0xA. Width 10 adds 511 and runs its codes from the high bit down through little-endian
    // 16-bit words.
    const Case cases[] = {
        { 1, { 1, 0, 0, 0, 0, 0, 0, 1 }, { 0x81 } },
        { 2, { 1, -1, 0, 1 }, { 0x4D } },
        { 4, { 1, -2, 7 }, { 0xA1, 0x07 } },
        { 8, { -1, 5, -128 }, { 0xFF, 0x05, 0x80 } },
        { 16, { 0x1234, -2 }, { 0x34, 0x12, 0xFE, 0xFF } },
        // TenBit: codes 0, 1023, 511, ... give the first word 0x003F.
        { 10, { -511, 512, 0, 0, 0, 0, 0, 0 }, { 0x3F, 0x00, 0xFD, 0xF7, 0x7F, 0xFF, 0xF7, 0xDF, 0xFF, 0xFD } },
        // TwelveBit with 6 samples: one group, two plain leftovers, one padding byte.
        { 12, { 0, 0, 0, 0, 5, -6 }, { 0xF7, 0x7F, 0x7F, 0xFF, 0xFF, 0xF7, 0x05, 0x00, 0xFA, 0xFF, 0x00 } },
    };

    for (auto& c : cases)
        EXPECT_EQ (pack (c.width, c.samples), c.bytes) << "width " << c.width;
}

TEST (BitCompressors, EveryPackerRestoresItsValueRange)
{
    BitCompressors::Collection packers;
    struct Range { int width, low, high; };
    // Widths 6, 10, 12 and 14 reach one further up than down, so 32 fits width 6 although
    // requiredBitDepth() asks for 7.
    const Range ranges[] = { { 1, 0, 1 },       { 2, -1, 1 },        { 4, -7, 7 },       { 6, -31, 32 },
                             { 8, -128, 127 },  { 10, -511, 512 },   { 12, -2047, 2048 }, { 14, -8191, 8192 },
                             { 16, -32768, 32767 } };
    juce::Random random (42);

    for (auto& r : ranges)
    {
        for (int n : { 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 767, 1023, 1024, 4096 })
        {
            std::vector<juce::int16> samples ((size_t) n);

            for (int i = 0; i < n; ++i)
                samples[(size_t) i] = (juce::int16) (i < 2 ? (i == 0 ? r.low : r.high) : r.low + random.nextInt (r.high - r.low + 1));

            const auto bytes = pack (r.width, samples);
            // The filler lies outside every range but the 16-bit one, so a skipped sample cannot
            // pass for a restored one.
            std::vector<juce::int16> restored ((size_t) n, 12345);
            ASSERT_TRUE (packers[r.width]->unpack (restored.data(), bytes.data(), n));
            EXPECT_EQ (restored, samples) << "width " << r.width << " n " << n;
        }
    }

    // Width 0 stores nothing and unpack() leaves the destination alone, so a caller that wants
    // zeros must write them itself.
    std::vector<juce::int16> zeros (10, 0), untouched (10, 7);
    EXPECT_EQ (packers[0]->packedSize (10), 0);
    EXPECT_TRUE (packers[0]->unpack (untouched.data(), nullptr, 10));
    EXPECT_EQ (untouched, std::vector<juce::int16> (10, 7));
}

} // namespace
