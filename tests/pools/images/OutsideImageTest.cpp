// An image read from outside bytes is decoded only once its header, read as
// the decoder reads it, shows pixels the engine can hold; a decoder's failure
// is an empty image and a reason, never a crash. Each broken file is decoded
// in a child process, so that a crash fails its test and not the program.
#include "core/util/ImageDecodeWork.h"
#include "core/util/ImageFileHeader.h"
#include "tests/support/AddressSpaceCap.h"
#include "tests/support/ClaimedImages.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/ShortStream.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include <jpeglib.h>

namespace
{
juce::MemoryBlock pngChunk (const char* type, const juce::MemoryBlock& data)
{
    juce::MemoryOutputStream out;
    out.writeIntBigEndian ((int) data.getSize());
    out.write (type, 4);
    out.write (data.getData(), data.getSize());
    auto crc = crc32 (0, reinterpret_cast<const Bytef*> (type), 4);

    if (! data.isEmpty())
        crc = crc32 (crc, static_cast<const Bytef*> (data.getData()), (uInt) data.getSize());

    out.writeIntBigEndian ((int) crc);
    return out.getMemoryBlock();
}

/** A PNG whose header claims width x height, with the rows of one pixel. */
juce::MemoryBlock pngClaiming (int width, int height)
{
    juce::MemoryOutputStream header;
    header.writeIntBigEndian (width);
    header.writeIntBigEndian (height);
    const juce::uint8 format[] { 8, 6, 0, 0, 0 };
    header.write (format, sizeof (format));

    const Bytef raw[] { 0, 1, 2, 3, 255 };
    Bytef packed[64];
    auto packedSize = (uLongf) sizeof (packed);
    compress (packed, &packedSize, raw, sizeof (raw));

    juce::MemoryBlock all;
    const juce::uint8 signature[] { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    all.append (signature, sizeof (signature));

    for (const auto& c : { pngChunk ("IHDR", header.getMemoryBlock()), pngChunk ("IDAT", juce::MemoryBlock (packed, packedSize)),
                           pngChunk ("IEND", {}) })
        all.append (c.getData(), c.getSize());

    return all;
}

juce::MemoryBlock goodJpeg()
{
    juce::Image image (juce::Image::RGB, 16, 16, true);
    image.clear (image.getBounds(), juce::Colours::orange);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

/** A JPEG whose frame header is good and whose Huffman table states more
    codes than a table holds: libjpeg stops at the table. */
juce::MemoryBlock jpegWithAnOverfullHuffmanTable()
{
    juce::MemoryOutputStream out;
    const juce::uint8 start[] { 0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 16, 0, 16, 1, 1, 0x11, 0 };
    out.write (start, sizeof (start));
    const int counts = 16 * 200;
    const juce::uint8 table[] { 0xFF, 0xC4, (juce::uint8) ((counts + 19) >> 8), (juce::uint8) ((counts + 19) & 0xff), 0x00 };
    out.write (table, sizeof (table));

    for (int i = 0; i < 16; ++i)
        out.writeByte ((char) 200);

    for (int i = 0; i < counts; ++i)
        out.writeByte ((char) (i & 0xff));

    const juce::uint8 end[] { 0xFF, 0xD9 };
    out.write (end, sizeof (end));
    return out.getMemoryBlock();
}

/** A GIF whose logical screen and first image are 1 x 1, where an empty
    graphic control block makes JUCE's reader take the first image's
    descriptor as data of the extension, and read a second one of 65535 x 65535. */
juce::MemoryBlock gifWhoseReaderSkipsItsFirstImage()
{
    juce::MemoryOutputStream out;
    out.write ("GIF89a", 6);
    out.writeShort (1);
    out.writeShort (1);
    const juce::uint8 screen[] { 0, 0, 0 };
    out.write (screen, sizeof (screen));
    const juce::uint8 control[] { '!', 0xf9, 0 };
    out.write (control, sizeof (control));
    const juce::uint8 first[] { ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0 };
    out.write (first, sizeof (first));

    // What the reader takes as the rest of the 44 bytes of its block, then its end.
    for (int i = 0; i < 44 - 14; ++i)
        out.writeByte (0x21);

    out.writeByte (0);
    const juce::uint8 second[] { ',', 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 2, 2, 0x44, 0x01, 0, ';' };
    out.write (second, sizeof (second));
    return out.getMemoryBlock();
}

juce::Image decodedByJuce (juce::ImageFileFormat& format, const juce::MemoryBlock& bytes)
{
    juce::MemoryInputStream in (bytes, false);
    return format.decodeImage (in);
}
} // namespace

TEST (OutsideImage, ABrokenJpegIsNoImageWithAReason)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto bytes = jpegWithAnOverfullHuffmanTable();

    EXPECT_EXIT (
        {
            juce::JPEGImageFormat jpeg;
            const bool none = ! decodedByJuce (jpeg, bytes).isValid();
            juce::String error;
            const bool noneChecked = ! taiv::imageFile::decode (bytes.getData(), bytes.getSize(), error).isValid();
            const auto good = goodJpeg();
            const bool nextLoads = decodedByJuce (jpeg, good).isValid();
            std::_Exit (none && noneChecked && error == "is not a valid JPEG image" && nextLoads ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");

    juce::String error;
    const auto good = goodJpeg();
    EXPECT_TRUE (taiv::imageFile::decode (good.getData(), good.getSize(), error).isValid()) << error;
    EXPECT_TRUE (error.isEmpty());
}

// A header that claims more pixels than an image can have is never given to a
// decoder; JUCE's PNG decoder, reached by itself, refuses to size its rows for it.
TEST (OutsideImage, AClaimOfMorePixelsThanAnImageHoldsIsRefusedBeforeAnyDecoder)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto huge = pngClaiming (100000, 100000);

    juce::String error;
    EXPECT_FALSE (taiv::imageFile::decode (huge.getData(), huge.getSize(), error).isValid());
    EXPECT_EQ (error, "is an image of 100000 x 100000 pixels, more than the " + juce::String (taiv::imageFile::maxPixels)
                          + " an image can have");

    EXPECT_EXIT (
        {
            juce::PNGImageFormat png;
            std::_Exit (decodedByJuce (png, huge).isValid() ? 1 : 0);
        },
        ::testing::ExitedWithCode (0), "");

    const auto small = pngClaiming (1, 1);
    EXPECT_TRUE (taiv::imageFile::decode (small.getData(), small.getSize(), error).isValid()) << error;
}

// The header is read as JUCE's GIF reader reads it: the size it finds is the
// image the reader would make, and so it is bounded.
TEST (OutsideImage, AGifsSizeIsTheOneItsReaderFinds)
{
    const auto gif = gifWhoseReaderSkipsItsFirstImage();
    juce::MemoryInputStream in (gif, false);
    taiv::imageFile::Header header;
    EXPECT_EQ (taiv::imageFile::readHeader (in, header).getErrorMessage(),
               "is an image of 65535 x 65535 pixels, more than the " + juce::String (taiv::imageFile::maxPixels) + " an image can have");

    juce::String error;
    EXPECT_FALSE (taiv::imageFile::decode (gif.getData(), gif.getSize(), error).isValid());
    EXPECT_TRUE (error.isNotEmpty());

    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
    } refused[] = {
        { "no PNG, JPEG or GIF", juce::MemoryBlock ("plain text, no image", 20) },
        { "nothing", juce::MemoryBlock() },
        { "a GIF that ends before its image", juce::MemoryBlock (gif.getData(), 20) },
    };

    for (const auto& c : refused)
    {
        EXPECT_FALSE (taiv::imageFile::decode (c.bytes.getData(), c.bytes.getSize(), error).isValid()) << c.what;
        EXPECT_TRUE (error.isNotEmpty()) << c.what;
    }
}

// A text chunk that claims 2 GB: libpng would make room for all of it before
// it read a byte; it takes at most its chunk bound, and the image still loads
// or fails with a reason.
TEST (OutsideImage, AChunkThatClaimsGigabytesTakesNoMoreThanTheChunkBound)
{
    auto bytes = pngClaiming (1, 1);
    const size_t afterHeader = 8 + 12 + 13;
    juce::MemoryOutputStream text;
    text.writeIntBigEndian (0x7ffffff0);
    text.write ("tEXt", 4);
    text.write ("Comment\0a few bytes", 19);

    juce::MemoryBlock withText (bytes.getData(), afterHeader);
    withText.append (text.getData(), text.getDataSize());
    withText.append (static_cast<const char*> (bytes.getData()) + afterHeader, bytes.getSize() - afterHeader);

    juce::String error;
    size_t largest = 0;

    {
        taiv::test::ScopedAllocationCounter counter;
        juce::ignoreUnused (taiv::imageFile::decode (withText.getData(), withText.getSize(), error));
        largest = counter.getLargestAllocation();
    }

    EXPECT_LT (largest, (size_t) 64 * 1024 * 1024) << "one request of " << largest << " bytes";
}


namespace
{
/** A progressive JPEG of the picture, every component sampled in full: its
    decoder keeps the coefficients of every block of them all. */
juce::MemoryBlock progressiveJpeg (const juce::Image& picture)
{
    jpeg_compress_struct c {};
    jpeg_error_mgr errors {};
    c.err = jpeg_std_error (&errors);
    jpeg_create_compress (&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest (&c, &out, &size);
    c.image_width = (JDIMENSION) picture.getWidth();
    c.image_height = (JDIMENSION) picture.getHeight();
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults (&c);
    jpeg_simple_progression (&c);

    for (int i = 0; i < c.num_components; ++i)
        c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;

    jpeg_start_compress (&c, TRUE);
    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);
    std::vector<JSAMPLE> row ((size_t) picture.getWidth() * 3);

    for (int y = 0; y < picture.getHeight(); ++y)
    {
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const auto colour = pixels.getPixelColour (x, y);
            row[(size_t) x * 3] = colour.getRed();
            row[(size_t) x * 3 + 1] = colour.getGreen();
            row[(size_t) x * 3 + 2] = colour.getBlue();
        }

        JSAMPROW line = row.data();
        jpeg_write_scanlines (&c, &line, 1);
    }

    jpeg_finish_compress (&c);
    jpeg_destroy_compress (&c);
    juce::MemoryBlock bytes (out, size);
    std::free (out);
    return bytes;
}

juce::int64 decodeBytesOf (const juce::MemoryBlock& bytes, juce::int64 inputBytes)
{
    juce::MemoryInputStream in (bytes, false);
    taiv::imageFile::Header header;
    juce::ignoreUnused (taiv::imageFile::readHeader (in, header));
    return taiv::imageFile::decodeBytes (header, inputBytes);
}
} // namespace

// A claim past the bounds is refused from the header, before a decoder makes
// room for it: the child's address space leaves far less than any of these
// images, and of what decoding one would take.
TEST (OutsideImage, AClaimPastTheBoundsIsRefusedBeforeTheDecoderMakesRoom)
{
    using taiv::test::ClaimedImages;
    const auto column = ClaimedImages::png (1, (juce::uint32) taiv::imageFile::maxPixels);
    const auto jpeg = ClaimedImages::jpeg (8192, 8192);
    constexpr juce::int64 streamSize = (juce::int64) 400 * 1024 * 1024;

    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
        juce::int64 streamSize; // what the stream reports; 0: the bytes' own size
        juce::String error;
    } cases[] = {
        { "a JPEG whose frame claims 65500 x 8196", ClaimedImages::jpeg (65500, 8196), 0, ClaimedImages::pastThePixelBound (65500, 8196) },
        { "a PNG that claims 23170 x 23170", ClaimedImages::png (23170, 23170), 0, ClaimedImages::pastThePixelBound (23170, 23170) },
        { "a GIF of a row more than the bound", ClaimedImages::gif (8192, 8193), 0, ClaimedImages::pastThePixelBound (8192, 8193) },
        { "a PNG of one column of the bound's pixels", column, 0, ClaimedImages::pastTheDecodeBound (column, (juce::int64) column.getSize()) },
        { "a JPEG of the bound's pixels in a stream of 400 MB", jpeg, streamSize, ClaimedImages::pastTheDecodeBound (jpeg, streamSize) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_LT (c.bytes.getSize(), 1024u);

        taiv::test::expectInCappedChild (128 << 20, [&c]
        {
            juce::String error;
            juce::Image image;

            if (c.streamSize > 0)
            {
                taiv::test::ShortStream in (c.bytes.getData(), c.bytes.getSize(), c.streamSize);
                image = taiv::imageFile::decode (in, error);
            }
            else
            {
                image = taiv::imageFile::decode (c.bytes.getData(), c.bytes.getSize(), error);
            }

            if (image.isValid() || error != c.error)
                std::cerr << "decoded " << image.getWidth() << " x " << image.getHeight() << ": " << error << "\n";

            return ! image.isValid() && error == c.error;
        });
    }
}

// The bound is what a decode takes: each decoder's image of a few million
// pixels decodes in a child whose address space leaves no more than the
// header's figure.
TEST (OutsideImage, ADecodeTakesNoMoreMemoryThanItsHeaderSays)
{
    juce::Image picture (juce::Image::ARGB, 3000, 2000, true);
    picture.clear ({ 0, 0, 1500, 2000 }, juce::Colours::orange);
    picture.clear ({ 1500, 0, 1500, 2000 }, juce::Colours::blue.withAlpha (0.5f));
    juce::MemoryOutputStream png, jpeg, column;
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, png));
    ASSERT_TRUE (juce::JPEGImageFormat().writeImageToStream (picture, jpeg));
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (juce::Image (juce::Image::ARGB, 1, 400000, true), column));

    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
        int width, height;
    } cases[] = {
        { "PNG", png.getMemoryBlock(), 3000, 2000 },
        { "JPEG", jpeg.getMemoryBlock(), 3000, 2000 },
        { "progressive JPEG", progressiveJpeg (picture), 3000, 2000 },
        { "GIF", taiv::test::ClaimedImages::gif (3000, 2000), 3000, 2000 },
        { "PNG of one column", column.getMemoryBlock(), 1, 400000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto need = decodeBytesOf (c.bytes, (juce::int64) c.bytes.getSize());
        ASSERT_GT (need, (juce::int64) c.width * c.height * 3);

        taiv::test::expectInCappedChild ((rlim_t) need, [&c]
        {
            juce::String error;
            const auto image = taiv::imageFile::decode (c.bytes.getData(), c.bytes.getSize(), error);

            if (image.getWidth() != c.width || image.getHeight() != c.height)
                std::cerr << "decoded " << image.getWidth() << " x " << image.getHeight() << ": " << error << "\n";

            return image.getWidth() == c.width && image.getHeight() == c.height;
        });
    }
}

namespace
{
/** A progressive JPEG of size x size grey pixels of one shade, its last scan
    written again until it has numScans: each such scan is a few bytes (its
    blocks hold no detail), and libjpeg reads it as any other. */
juce::MemoryBlock greyJpegOfScans (int size, int numScans)
{
    jpeg_compress_struct c {};
    jpeg_error_mgr errors {};
    c.err = jpeg_std_error (&errors);
    jpeg_create_compress (&c);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest (&c, &out, &outSize);
    c.image_width = c.image_height = (JDIMENSION) size;
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults (&c);
    jpeg_simple_progression (&c);
    const auto ownScans = c.num_scans;
    jpeg_start_compress (&c, TRUE);
    std::vector<JSAMPLE> row ((size_t) size, 0x80);

    for (int y = 0; y < size; ++y)
    {
        JSAMPROW line = row.data();
        jpeg_write_scanlines (&c, &line, 1);
    }

    jpeg_finish_compress (&c);
    jpeg_destroy_compress (&c);
    const juce::MemoryBlock written (out, outSize);
    std::free (out);

    // The last scan runs from its marker to the end's; a marker's byte never
    // follows 0xFF inside a scan's data.
    const auto* b = static_cast<const juce::uint8*> (written.getData());
    size_t last = 0;

    for (size_t i = 0; i + 1 < outSize; ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xDA)
            last = i;

    const auto end = outSize - 2;
    juce::MemoryBlock bytes (b, end);

    for (int i = ownScans; i < numScans; ++i)
        bytes.append (b + last, end - last);

    bytes.append (b + end, 2);
    return bytes;
}
} // namespace

// A JPEG's decode reads no more scans than an image may have, on every road
// (the checked decode and JUCE's reader by itself): each scan went over every
// block of the image however few bytes it took, so a file of 1,000 scans
// decoded in ten times the work of one of 100 (an 8192 x 8192 one of 72 KB
// took a minute). The work is counted in libjpeg's steps, a row of blocks
// each: past the bound a decode stops where one of a scan more stops.
TEST (OutsideImage, AJpegsDecodeReadsNoMoreScansThanAnImageMayHave)
{
    using taiv::imageFile::maxJpegScans;
    const auto work = [] (const juce::MemoryBlock& bytes, juce::String& error)
    {
        const auto image = taiv::imageFile::decode (bytes.getData(), bytes.getSize(), error);
        auto done = taiv::imageFile::jpegWork();
        done.stoppedAtScans = done.stoppedAtScans && ! image.isValid();
        return std::pair { image, done };
    };

    juce::String error;
    const auto [atTheBound, workAtTheBound] = work (greyJpegOfScans (64, maxJpegScans), error);
    ASSERT_TRUE (atTheBound.isValid()) << error;
    EXPECT_EQ (workAtTheBound.scans, maxJpegScans);
    EXPECT_EQ (atTheBound.getPixelAt (40, 20), juce::Colour (0xff808080));

    const auto reason = "is a JPEG image of more than the " + juce::String (maxJpegScans) + " scans a decode reads";
    const auto [pastIt, workPastIt] = work (greyJpegOfScans (64, maxJpegScans + 1), error);
    EXPECT_FALSE (pastIt.isValid());
    EXPECT_EQ (error, reason);
    EXPECT_TRUE (workPastIt.stoppedAtScans);

    const auto thousand = greyJpegOfScans (64, 1000);
    const auto [far, workFar] = work (thousand, error);
    EXPECT_FALSE (far.isValid());
    EXPECT_EQ (error, reason);
    EXPECT_EQ (workFar.scans, maxJpegScans + 1);
    EXPECT_EQ (workFar.steps, workPastIt.steps);
    EXPECT_GT (workFar.steps, (juce::int64) maxJpegScans * (64 / 8));

    juce::JPEGImageFormat jpeg;
    EXPECT_FALSE (decodedByJuce (jpeg, thousand).isValid());
    EXPECT_TRUE (decodedByJuce (jpeg, greyJpegOfScans (64, maxJpegScans)).isValid());
}

// A PNG's suggested palettes, which JUCE never reads, are skipped as they are
// read: libpng kept each at 10/6 of its size, beside a copy it made, so 12 MB
// of them took 36 MB of the heap where the decode's reckoning is 28.8 MB.
TEST (OutsideImage, APngsSuggestedPalettesAreSkippedWithinTheDecodesReckoning)
{
    const auto image = pngClaiming (1, 1);
    const size_t afterHeader = 8 + 12 + 13;
    juce::MemoryBlock bytes (image.getData(), afterHeader);

    // Two palettes of a million colours of 8 bits, each 6 MB: a name, the depth, then each colour and its frequency.
    for (const char* name : { "first", "second" })
    {
        juce::MemoryOutputStream palette;
        palette.write (name, std::strlen (name) + 1);
        palette.writeByte (8);

        for (int i = 0; i < 1 << 20; ++i)
        {
            const juce::uint8 entry[] { (juce::uint8) i, (juce::uint8) (i >> 8), (juce::uint8) (i >> 16), 255, 0, 1 };
            palette.write (entry, sizeof (entry));
        }

        const auto chunk = pngChunk ("sPLT", palette.getMemoryBlock());
        bytes.append (chunk.getData(), chunk.getSize());
    }

    bytes.append (static_cast<const char*> (image.getData()) + afterHeader, image.getSize() - afterHeader);

    juce::String error;
    juce::Image decoded;
    std::ptrdiff_t most = 0;

    {
        taiv::test::ScopedAllocationCounter counter;
        decoded = taiv::imageFile::decode (bytes.getData(), bytes.getSize(), error);
        most = counter.getMostBytesHeld();
    }

    ASSERT_TRUE (decoded.isValid()) << error;
    EXPECT_EQ (decoded.getWidth(), 1);
    EXPECT_LE (most, decodeBytesOf (bytes, (juce::int64) bytes.getSize()));
    EXPECT_LT (most, (std::ptrdiff_t) bytes.getSize()) << "the palettes were kept";
}
