// JUCE's GIF decoder, as the image pool compiles it, decodes GIFs written
// here code by code: their pixels are known without any encoder, so the
// decoder must give exactly them, wherever the codes fall among the blocks.
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <malloc.h>
#include <vector>

namespace
{
/** An LZW code of the image data and its width in bits. */
struct Code
{
    int value, bits;
};

const std::vector<juce::uint32> colours { 0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffffff };
constexpr int minCodeSize = 2; // four colours: clear is 4, end is 5
constexpr int clearCode = 4, endCode = 5;

/** Codes that give the pixels as they are, one literal each: groups of a
    clear and three literals, so that the widths stay known. After a clear,
    the decoder adds an entry with each literal but the first; the third
    fills the 3-bit codes, so what follows it has 4 bits. */
std::vector<Code> literals (const std::vector<int>& pixels)
{
    std::vector<Code> codes;

    for (size_t i = 0; i < pixels.size(); ++i)
    {
        if (i % 3 == 0)
            codes.push_back ({ clearCode, i == 0 ? 3 : 4 });

        codes.push_back ({ pixels[i], 3 });
    }

    codes.push_back ({ endCode, pixels.size() % 3 == 0 ? 4 : 3 });
    return codes;
}

/** The codes packed as a GIF packs them, lowest bit first. */
std::vector<juce::uint8> pack (const std::vector<Code>& codes)
{
    std::vector<juce::uint8> bytes;
    int bit = 0;

    for (const auto& c : codes)
        for (int b = 0; b < c.bits; ++b, ++bit)
        {
            if (bit % 8 == 0)
                bytes.push_back (0);

            bytes.back() |= (juce::uint8) (((c.value >> b) & 1) << (bit % 8));
        }

    return bytes;
}

/** Whether a code has bits in two data blocks of blockSize bytes. */
bool aCodeCrossesABlock (const std::vector<Code>& codes, int blockSize)
{
    int bit = 0;

    for (const auto& c : codes)
    {
        if (bit / (8 * blockSize) != (bit + c.bits - 1) / (8 * blockSize))
            return true;

        bit += c.bits;
    }

    return false;
}

struct Gif
{
    int width, height;
    std::vector<Code> codes;
    int blockSize = 255;
    bool interlaced = false;
    int transparent = -1; // the palette index a graphic control extension makes transparent
};

/** Where the code size lies in a GIF's bytes without an extension: after the
    header, the logical screen, the palette and the image's descriptor. */
constexpr size_t codeSizeAt = 6 + 7 + 3 * 4 + 10;

/** The GIF's bytes: a logical screen with the four colours as its palette,
    its extension, one image whose data blocks hold the packed codes, the
    end block and the trailer. */
juce::MemoryBlock bytesOf (const Gif& g)
{
    juce::MemoryOutputStream out;
    out.write ("GIF89a", 6);
    out.writeShort ((short) g.width);
    out.writeShort ((short) g.height);
    const juce::uint8 screen[] { 0x80 | 0x01, 0, 0 }; // a global palette of 2 << 1 colours
    out.write (screen, sizeof (screen));

    for (auto c : colours)
        for (auto shift : { 16, 8, 0 })
            out.writeByte ((char) ((c >> shift) & 0xff));

    if (g.transparent >= 0)
    {
        const juce::uint8 control[] { '!', 0xf9, 4, 1, 0, 0, (juce::uint8) g.transparent, 0 };
        out.write (control, sizeof (control));
    }

    out.writeByte (',');
    out.writeShort (0);
    out.writeShort (0);
    out.writeShort ((short) g.width);
    out.writeShort ((short) g.height);
    out.writeByte (g.interlaced ? 0x40 : 0);
    out.writeByte (minCodeSize);

    const auto data = pack (g.codes);

    for (size_t at = 0; at < data.size(); at += (size_t) g.blockSize)
    {
        const auto n = juce::jmin ((size_t) g.blockSize, data.size() - at);
        out.writeByte ((char) n);
        out.write (data.data() + at, n);
    }

    out.writeByte (0);
    out.writeByte (';');
    return out.getMemoryBlock();
}

juce::Image decode (const juce::MemoryBlock& bytes)
{
    juce::MemoryInputStream in (bytes, false);
    return juce::GIFImageFormat().decodeImage (in);
}

/** The pixels of the image's rows as palette indices, or the first that has
    none (as its colour). */
std::vector<int> indicesOf (const juce::Image& image, int transparent)
{
    std::vector<int> indices;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto argb = image.getPixelAt (x, y).getARGB();
            const auto found = std::find (colours.begin(), colours.end(), argb);

            if (found != colours.end())
                indices.push_back ((int) (found - colours.begin()));
            else if (transparent >= 0 && argb == 0)
                indices.push_back (transparent);
            else
                return { (int) argb };
        }

    return indices;
}

/** Pixels of width x height in a pattern that no two neighbours share. */
std::vector<int> pattern (int width, int height)
{
    std::vector<int> pixels;

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back ((x + 2 * y) % 4);

    return pixels;
}

TEST (GifDecode, GivesThePixelsItsCodesSayWhereverTheyFallAmongTheBlocks)
{
    // The four colours: 0, 1 and 2 in 3 bits, which fills the codes of 3
    // bits, then 3 and the end in 4.
    const std::vector<Code> fourColours { { clearCode, 3 }, { 0, 3 }, { 1, 3 }, { 2, 3 }, { 3, 4 }, { endCode, 4 } };

    // One colour four times: 1, then the entry that code makes (two of 1)
    // before it is made, then 1 again.
    const std::vector<Code> runOfOne { { clearCode, 3 }, { 1, 3 }, { 6, 3 }, { 1, 3 }, { endCode, 4 } };

    const auto large = pattern (30, 16);

    const struct
    {
        const char* what;
        Gif gif;
        std::vector<int> rows; // the palette indices, row by row
    } cases[] = {
        { "four colours in one block", { 2, 2, fourColours }, { 0, 1, 2, 3 } },
        { "four colours a byte a block, codes across two blocks", { 2, 2, fourColours, 1 }, { 0, 1, 2, 3 } },
        { "an entry used as it is made", { 4, 1, runOfOne }, { 1, 1, 1, 1 } },
        { "an entry used as it is made, a byte a block", { 4, 1, runOfOne, 1 }, { 1, 1, 1, 1 } },
        { "480 pixels in blocks of 254 bytes, a code across two", { 30, 16, literals (large), 254 }, large },
        { "480 pixels in blocks of 255 bytes", { 30, 16, literals (large) }, large },
        { "four rows interlaced: 0, 2, 1, 3", { 1, 4, literals ({ 0, 2, 1, 3 }), 255, true }, { 0, 1, 2, 3 } },
        { "a transparent colour", { 2, 2, fourColours, 1, false, 2 }, { 0, 1, 2, 3 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if (c.gif.blockSize < 255)
        {
            ASSERT_TRUE (aCodeCrossesABlock (c.gif.codes, c.gif.blockSize));
        }

        const auto image = decode (bytesOf (c.gif));
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.gif.width);
        EXPECT_EQ (image.getHeight(), c.gif.height);
        EXPECT_EQ (image.hasAlphaChannel(), c.gif.transparent >= 0);
        EXPECT_EQ (indicesOf (image, c.gif.transparent), c.rows);
    }
}

// Data cut short where a block should be: the pixels before the cut are the
// codes', and nothing outside the decoder's buffer is read for the block
// that never came.
TEST (GifDecode, DataCutShortGivesThePixelsBeforeTheCut)
{
    const auto pixels = pattern (3, 2);
    Gif gif { 3, 2, literals (pixels), 1 };
    const auto whole = bytesOf (gif);
    const auto dataStart = codeSizeAt + 1;

    // The first 3 pixels and the clear after them fill two blocks of a byte.
    for (const auto kept : { 0, 2, 4, 5, 6 })
    {
        SCOPED_TRACE (kept);
        const auto image = decode (juce::MemoryBlock (whole.getData(), dataStart + (size_t) kept));
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 3);

        for (int x = 0; kept >= 4 && x < 3; ++x)
            EXPECT_EQ (image.getPixelAt (x, 0).getARGB(), colours[(size_t) pixels[(size_t) x]]) << x;
    }
}
// Codes no encoder writes end the image where they stand, and the decoder
// reads and writes nothing outside its palette, table and stack for them.
TEST (GifDecode, CodesNoEncoderWritesEndTheImage)
{
    // Codes of a code size of 9 (clear, 300, end) under the size given.
    const auto withCodeSize = [] (int size)
    {
        auto bytes = bytesOf ({ 4, 4, { { 512, 10 }, { 300, 10 }, { 513, 10 } } });
        static_cast<juce::uint8*> (bytes.getData())[codeSizeAt] = (juce::uint8) size;
        return bytes;
    };

    // 9 and 10 lead to each other: 10 is read before it is made (so 9,
    // made next, leads to it), then 9 as it is made, which makes 10 lead to 9.
    const Gif loop { 4, 4, { { clearCode, 3 }, { 0, 3 }, { 1, 3 }, { 2, 3 }, { 10, 4 }, { 9, 4 }, { 9, 4 }, { 9, 4 }, { endCode, 4 } } };

    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
    } cases[] = {
        { "a code size of 9, for colours beyond the palette's 256", withCodeSize (9) },
        { "a code size of 14, for a table of more codes than 12 bits have", withCodeSize (14) },
        { "a code size of 40", withCodeSize (40) },
        { "two entries that lead to each other", bytesOf (loop) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto image = decode (c.bytes);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 4);
        EXPECT_EQ (image.getHeight(), 4);
    }
}
// A file that ends right after its code size, or inside its first data
// block, gives no pixel from beyond what it holds, and the pixels it gives
// none are black; a code after a clear that is none of the palette's colours
// ends the image.
TEST (GifDecode, AFileThatEndsInItsDataOrACodeBeyondThePaletteEndsTheImage)
{
    const auto whole = bytesOf ({ 4, 4, literals (pattern (4, 4)) });

    for (const auto kept : { codeSizeAt + 1, codeSizeAt + 2, codeSizeAt + 3 })
    {
        SCOPED_TRACE (kept);
        const auto image = decode (juce::MemoryBlock (whole.getData(), kept));
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 4);

        // No pixel came: each is black, never what memory held before.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ (image.getPixelAt (x, y).getARGB(), 0xff000000u) << x << " " << y;
    }

    // A code size of 8: clear (256), then 480, no colour of a palette's 256
    // (the undefined-behaviour build sees its index leave the palette). With
    // a transparent colour the image starts cleared: nothing is written.
    Gif gif { 2, 1, { { 256, 9 }, { 480, 9 }, { 1, 9 }, { 257, 9 } } };
    gif.transparent = 3;
    auto beyond = bytesOf (gif);
    static_cast<juce::uint8*> (beyond.getData())[codeSizeAt + 8] = 8;
    const auto image = decode (beyond);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), 0u) << "nothing written for it";
    EXPECT_EQ (image.getPixelAt (1, 0).getARGB(), 0u) << "the image ends there";
}

// A pixel whose index lies past the colours the file gave, and any pixel of
// a file that gives none, is transparent black (black in an image without a
// transparent colour), whatever the memory under the reader held before:
// JUCE's palette was that memory.
TEST (GifDecode, APixelPastThePalettesColoursIsTransparentBlackWhateverMemoryHeld)
{
    // A code size of 3 with the palette's four colours: 4 to 7 name none of them.
    const auto pastThePalette = [] (int transparent)
    {
        Gif gif { 4, 1, { { 8, 4 }, { 5, 4 }, { 6, 4 }, { 7, 4 }, { 4, 4 }, { 9, 4 } } };
        gif.transparent = transparent;
        auto bytes = bytesOf (gif);
        static_cast<juce::uint8*> (bytes.getData())[codeSizeAt + (transparent >= 0 ? 8 : 0)] = 3;
        return bytes;
    };

    // The same codes, 0 to 3, in a file without a palette.
    const auto withoutAPalette = []
    {
        auto bytes = bytesOf ({ 4, 1, literals ({ 0, 1, 2, 3 }) });
        auto* b = static_cast<juce::uint8*> (bytes.getData());
        b[10] = 0; // no global palette, and its 12 bytes gone
        juce::MemoryBlock without (b, 13);
        without.append (b + 25, bytes.getSize() - 25);
        return without;
    };

    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
        juce::uint32 colour;
    } cases[] = {
        { "indices past the palette", pastThePalette (-1), 0xff000000 },
        { "indices past the palette, with a transparent colour", pastThePalette (0), 0 },
        { "no palette", withoutAPalette(), 0xff000000 },
    };

    for (const auto& c : cases)
    {
        // glibc fills each block it hands out with the inverse of this byte.
        for (const int fill : { 0x11, 0x5a })
        {
            SCOPED_TRACE (juce::String (c.what) + ", memory filled with " + juce::String::toHexString (~fill & 0xff));
            ::mallopt (M_PERTURB, fill);
            const auto image = decode (c.bytes);
            ::mallopt (M_PERTURB, 0);

            ASSERT_TRUE (image.isValid());
            ASSERT_EQ (image.getWidth(), 4);

            for (int x = 0; x < 4; ++x)
                EXPECT_EQ (image.getPixelAt (x, 0).getARGB(), c.colour) << x;
        }
    }
}

// A code is read from the bytes of the blocks that hold it, however short
// they are: an empty first block ends the image with no pixel, and a code of
// 9 bits after a block of one byte takes its last bit from the next block.
// JUCE's reader took the bits past a block's end from its buffer as memory
// held it, so the same 32 bytes were white or black with the heap's bytes.
TEST (GifDecode, ACodePastAShortBlockIsReadFromTheNextWhateverMemoryHeld)
{
    // A code size of 8: clear (256), the colours 1, 2 and 3, the end (257).
    const auto nineBits = []
    {
        auto bytes = bytesOf ({ 3, 1, { { 256, 9 }, { 1, 9 }, { 2, 9 }, { 3, 9 }, { 257, 9 } }, 1 });
        static_cast<juce::uint8*> (bytes.getData())[codeSizeAt] = 8;
        return bytes;
    };

    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
        std::vector<juce::uint32> pixels;
    } cases[] = {
        { "an empty first block", bytesOf ({ 3, 1, {} }), { 0xff000000, 0xff000000, 0xff000000 } },
        { "codes of 9 bits in blocks of a byte", nineBits(), { colours[1], colours[2], colours[3] } },
    };

    for (const auto& c : cases)
    {
        ASSERT_LT (c.bytes.getSize(), 64u);

        // glibc fills each block it hands out with the inverse of this byte.
        for (const int fill : { 0xff, 0x01, 0x5a })
        {
            SCOPED_TRACE (juce::String (c.what) + ", memory filled with " + juce::String::toHexString (~fill & 0xff));
            ::mallopt (M_PERTURB, fill);
            const auto image = decode (c.bytes);
            ::mallopt (M_PERTURB, 0);

            ASSERT_TRUE (image.isValid());
            ASSERT_EQ (image.getWidth(), 3);

            for (int x = 0; x < 3; ++x)
                EXPECT_EQ (image.getPixelAt (x, 0).getARGB(), c.pixels[(size_t) x]) << x;
        }
    }
}

} // namespace
