/*
 * Stores blocks of 16-bit samples in as few bits per sample as their largest magnitude allows, and
 * restores them. requiredBitDepth scans a block and gives a depth from 0 to 16, which is an index
 * into the packers that Collection builds. The chosen packer tells the packed size, packs, and
 * later unpacks. The packed bytes hold neither depth nor sample count, so the reader must know
 * both. No packer checks that the samples fit its width, so a depth lower than the scan gave loses
 * data.
 */
#include "codec/brik/BitCompressors.h"

namespace brik
{

// The depth is the bits of the largest magnitude plus one for the sign: { 3, -5 } has 5, three
// bits, so 4. An empty or silent block needs 0, and a block of only 0 and 1 needs 1, as it has no
// sign to keep; { 0, -1 } needs 2.
juce::uint8 requiredBitDepth (const juce::int16* samples, int numSamples) noexcept
{
    if (numSamples <= 0)
        return 0;

    int maxMagnitude = 0;
    bool onlyZeroOrOne = true;

    for (int i = 0; i < numSamples; ++i)
    {
        // Widened to int, because -(-32768) does not fit 16 bits.
        const int x = samples[i];
        onlyZeroOrOne = onlyZeroOrOne && (x == 0 || x == 1);
        maxMagnitude = std::max (maxMagnitude, x < 0 ? -x : x);
    }

    if (maxMagnitude == 0)
        return 0;

    if (onlyZeroOrOne)
        return 1;

    int bits = 0;

    for (int m = maxMagnitude; m != 0; m >>= 1)
        ++bits;

    // -32768 has a magnitude of 16 bits and would give 17; the plain 16-bit format holds it too,
    // so 16 is the limit.
    return (juce::uint8) std::min (bits + 1, 16);
}

namespace
{

// Packs groups of `GroupSize` codes of `Width` bits, most significant bit
// first, into little-endian 16-bit words; leftover samples follow as plain
// 16-bit values, then zero padding up to the packed size.
template <int Width, int GroupSize>
struct WordStreamPacker : BitCompressors::Base
{
    // Added before packing to make the codes non-negative. For 6 bits it is 31, so -31 to 31, all
    // that depth 6 allows, become 0 to 62.
    static constexpr int offset = (1 << (Width - 1)) - 1;
    // Must divide evenly, so that a group ends on a word boundary: 6 * 8 / 16 = 3 words.
    static constexpr int wordsPerGroup = Width * GroupSize / 16;
    static constexpr unsigned mask = (1u << Width) - 1u;

    int getBitWidth() const noexcept override { return Width; }

    // Ten samples of 6 bits give 60 / 8 = 7 bytes plus 4 for the two leftovers, so 11. Only 6 + 4
    // are filled with data and pack pads the last one. The size is never below what pack writes.
    int packedSize (int n) const noexcept override
    {
        if (n <= 0)
            return 0;

        const int r = n % GroupSize;

        if constexpr (GroupSize == 4)
            return (6 * n) / 4 + r;
        else
            return (Width * n) / 8 + 2 * r;
    }

    bool pack (juce::uint8* d, const juce::int16* s, int n) const noexcept override
    {
        const int size = packedSize (n);
        auto* const end = d + size;
        const int numGroups = n / GroupSize;

        for (int g = 0; g < numGroups; ++g)
        {
            // Holds at most 15 bits left from before plus one code of up to 14, so 32 bits are
            // enough.
            juce::uint32 acc = 0;
            int numBits = 0;

            for (int i = 0; i < GroupSize; ++i)
            {
                // With 6 bits, -5 becomes 26. A sample out of range wraps without a sign of it: 33
                // becomes 64, is masked to 0 and comes back as -31.
                const auto code = (juce::uint32) (juce::uint16) (s[i] + offset) & mask;
                acc = (acc << Width) | code;
                numBits += Width;

                if (numBits >= 16)
                {
                    // Takes the oldest 16 bits. With 6-bit codes the third makes 18 bits, so one
                    // word goes out and 2 bits wait for the next.
                    const auto word = (juce::uint16) (acc >> (numBits - 16));
                    *d++ = (juce::uint8) (word & 0xff);
                    *d++ = (juce::uint8) (word >> 8);
                    numBits -= 16;
                    acc &= (1u << numBits) - 1u;
                }
            }

            s += GroupSize;
        }

        // s already points at the first leftover after the groups; i only counts.
        for (int i = numGroups * GroupSize; i < n; ++i, ++s)
        {
            const auto v = (juce::uint16) *s;
            *d++ = (juce::uint8) (v & 0xff);
            *d++ = (juce::uint8) (v >> 8);
        }

        while (d < end)
            *d++ = 0;

        return true;
    }

    // n must be the count given to pack, since it decides where the groups end and the 16-bit
    // leftovers begin. Padding is not read.
    bool unpack (juce::int16* d, const juce::uint8* s, int n) const noexcept override
    {
        const int numGroups = n / GroupSize;

        for (int g = 0; g < numGroups; ++g)
        {
            juce::uint32 acc = 0;
            int numBits = 0;
            int produced = 0;

            for (int w = 0; w < wordsPerGroup; ++w)
            {
                const juce::uint32 word = (juce::uint32) s[0] | ((juce::uint32) s[1] << 8);
                s += 2;
                acc = (acc << 16) | word;
                numBits += 16;

                // One word can hold several codes: 16 bits give two of 6 bits, and the 4 left over
                // are joined to the next word.
                while (numBits >= Width && produced < GroupSize)
                {
                    const auto code = (acc >> (numBits - Width)) & mask;
                    *d++ = (juce::int16) (juce::uint16) (code - (juce::uint32) offset);
                    ++produced;
                    numBits -= Width;
                    acc &= (1u << numBits) - 1u;
                }
            }
        }

        for (int i = numGroups * GroupSize; i < n; ++i)
        {
            *d++ = (juce::int16) (juce::uint16) ((juce::uint32) s[0] | ((juce::uint32) s[1] << 8));
            s += 2;
        }

        return true;
    }
};

} // namespace

// Stores nothing. unpack leaves the destination as it was, so whoever needs the zeros must have
// cleared it.
struct BitCompressors::ZeroBit : Base
{
    int getBitWidth() const noexcept override { return 0; }
    int packedSize (int) const noexcept override { return 0; }
    bool pack (juce::uint8*, const juce::int16*, int) const noexcept override { return true; }
    bool unpack (juce::int16*, const juce::uint8*, int) const noexcept override { return true; }
};

struct BitCompressors::OneBit : Base
{
    int getBitWidth() const noexcept override { return 1; }
    int packedSize (int n) const noexcept override { return n <= 0 ? 0 : (n + 7) / 8; }

    bool pack (juce::uint8* d, const juce::int16* s, int n) const noexcept override
    {
        // The bits are merged with OR below, so old contents of the destination would show
        // through.
        for (int i = 0; i < packedSize (n); ++i)
            d[i] = 0;

        // The first sample goes into the lowest bit: sample 9 is bit 1 of byte 1.
        for (int i = 0; i < n; ++i)
            d[i >> 3] = (juce::uint8) (d[i >> 3] | ((s[i] & 1) << (i & 7)));

        return true;
    }

    bool unpack (juce::int16* d, const juce::uint8* s, int n) const noexcept override
    {
        for (int i = 0; i < n; ++i)
            d[i] = (juce::int16) ((s[i >> 3] >> (i & 7)) & 1);

        return true;
    }
};

struct BitCompressors::TwoBit : Base
{
    int getBitWidth() const noexcept override { return 2; }
    int packedSize (int n) const noexcept override { return n <= 0 ? 0 : (n + 3) / 4; }

    bool pack (juce::uint8* d, const juce::int16* s, int n) const noexcept override
    {
        for (int i = 0; i < packedSize (n); ++i)
            d[i] = 0;

        for (int i = 0; i < n; ++i)
        {
            // Bit 0 is the magnitude, bit 1 the sign: 1 gives 1 and -1 gives 3.
            const int code = (s[i] & 1) | (s[i] < 0 ? 2 : 0);
            d[i >> 2] = (juce::uint8) (d[i >> 2] | (code << (2 * (i & 3))));
        }

        return true;
    }

    bool unpack (juce::int16* d, const juce::uint8* s, int n) const noexcept override
    {
        for (int i = 0; i < n; ++i)
        {
            const int code = (s[i >> 2] >> (2 * (i & 3))) & 3;
            const int magnitude = code & 1;
            d[i] = (juce::int16) ((code & 2) != 0 ? -magnitude : magnitude);
        }

        return true;
    }
};

struct BitCompressors::FourBit : Base
{
    int getBitWidth() const noexcept override { return 4; }
    int packedSize (int n) const noexcept override { return n <= 0 ? 0 : n / 2 + (n & 1); }

    // Sign and magnitude, with 8 as the sign bit: -5 becomes 13 and decode turns it back. Only -7
    // to 7 survive.
    static int encode (int x) noexcept { return x < 0 ? ((-x) & 7) | 8 : (x & 7); }
    static int decode (int c) noexcept { return (c & 8) != 0 ? -(c & 7) : (c & 7); }

    bool pack (juce::uint8* d, const juce::int16* s, int n) const noexcept override
    {
        for (int i = 0; i < n; i += 2)
        {
            const int low = encode (s[i]);
            // With an odd count the last byte's upper half is 0; unpack stops at n and does not
            // read it.
            const int high = i + 1 < n ? encode (s[i + 1]) : 0;
            *d++ = (juce::uint8) (low | (high << 4));
        }

        return true;
    }

    bool unpack (juce::int16* d, const juce::uint8* s, int n) const noexcept override
    {
        for (int i = 0; i < n; ++i)
            d[i] = (juce::int16) decode ((i & 1) == 0 ? (s[i >> 1] & 0x0f) : (s[i >> 1] >> 4));

        return true;
    }
};

struct BitCompressors::EightBit : Base
{
    int getBitWidth() const noexcept override { return 8; }
    int packedSize (int n) const noexcept override { return juce::jmax (0, n); }

    bool pack (juce::uint8* d, const juce::int16* s, int n) const noexcept override
    {
        for (int i = 0; i < n; ++i)
            d[i] = (juce::uint8) (s[i] & 0xff);

        return true;
    }

    bool unpack (juce::int16* d, const juce::uint8* s, int n) const noexcept override
    {
        // The cast to int8 brings the sign back: -3 is stored as 253 and would otherwise be read
        // as 253.
        for (int i = 0; i < n; ++i)
            d[i] = (juce::int16) (juce::int8) s[i];

        return true;
    }
};

struct BitCompressors::SixteenBit : Base
{
    int getBitWidth() const noexcept override { return 16; }
    int packedSize (int n) const noexcept override { return juce::jmax (0, 2 * n); }

    bool pack (juce::uint8* d, const juce::int16* s, int n) const noexcept override
    {
        for (int i = 0; i < n; ++i)
        {
            // Written byte by byte, low byte first, so the data is the same whatever the machine's
            // byte order.
            const auto v = (juce::uint16) s[i];
            d[2 * i] = (juce::uint8) (v & 0xff);
            d[2 * i + 1] = (juce::uint8) (v >> 8);
        }

        return true;
    }

    bool unpack (juce::int16* d, const juce::uint8* s, int n) const noexcept override
    {
        for (int i = 0; i < n; ++i)
            d[i] = (juce::int16) (juce::uint16) ((juce::uint32) s[2 * i] | ((juce::uint32) s[2 * i + 1] << 8));

        return true;
    }
};

struct BitCompressors::SixBit : WordStreamPacker<6, 8> {};
struct BitCompressors::TenBit : WordStreamPacker<10, 8> {};
// Four codes of 12 bits already fill three whole words; the other widths need eight codes to end
// on a word.
struct BitCompressors::TwelveBit : WordStreamPacker<12, 4> {};
struct BitCompressors::FourteenBit : WordStreamPacker<14, 8> {};

BitCompressors::Collection::Collection()
{
    packers[0] = std::make_unique<ZeroBit>();
    packers[1] = std::make_unique<OneBit>();
    packers[2] = std::make_unique<TwoBit>();

    for (int depth = 3; depth <= 16; ++depth)
    {
        std::unique_ptr<Base> p;

        // Odd depths share the packer of the next even one: 3 and 4 give 2, 13 and 14 give 7, and
        // 15 and 16 give 8, the default. So getBitWidth can be one more than the index.
        switch ((depth + 1) / 2)
        {
            case 2:  p = std::make_unique<FourBit>(); break;
            case 3:  p = std::make_unique<SixBit>(); break;
            case 4:  p = std::make_unique<EightBit>(); break;
            case 5:  p = std::make_unique<TenBit>(); break;
            case 6:  p = std::make_unique<TwelveBit>(); break;
            case 7:  p = std::make_unique<FourteenBit>(); break;
            default: p = std::make_unique<SixteenBit>(); break;
        }

        packers[(size_t) depth] = std::move (p);
    }
}

BitCompressors::Collection::~Collection() = default;

} // namespace brik
