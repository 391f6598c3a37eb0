// A PNG that libpng finds broken is an image that does not load: JUCE's
// decoder gives no image, the image pool refuses the file with the reason,
// and everything after it goes on. Its own program: where libpng's errors
// end the process, the other tests of the pools still run.
#include "tests/pools/pool/PoolTestHelpers.h"
#include "tests/support/AudioRoadFixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

using namespace taiv;
using namespace taiv::test;

namespace
{
// Shared by header() and rows(), so the two agree on the length of a row and can differ only in
// height, which is how one case claims too many rows.
constexpr int width = 4;
// Opaque, so premultiplying by alpha changes no channel and the decoded pixel can be compared
// exactly.
const juce::Colour pixel (0xff2040c0);

/** One chunk: length, type, data and its checksum, broken when asked. */
juce::MemoryBlock chunk (const char* type, const juce::MemoryBlock& data, bool brokenCrc = false)
{
    juce::MemoryOutputStream out;
    // The length counts the data alone: 13 for IHDR, 0 for IEND. A whole chunk is its data plus 12
    // bytes of length, type and checksum.
    out.writeIntBigEndian ((int) data.getSize());
    out.write (type, 4);
    out.write (data.getData(), data.getSize());

    // The checksum covers the type and the data but not the length, so it starts with the type's
    // four bytes.
    auto crc = crc32 (0, reinterpret_cast<const Bytef*> (type), 4);

    if (! data.isEmpty()) // zlib takes no data as a request for its first value
        crc = crc32 (crc, static_cast<const Bytef*> (data.getData()), (uInt) data.getSize());

    // Flipping the lowest bit always gives a value other than the right one, and leaves the
    // length, type and data as they were.
    out.writeIntBigEndian ((int) (brokenCrc ? crc ^ 1 : crc));
    return out.getMemoryBlock();
}

/** The header of a width x height image, 8 bits a channel, RGBA. */
juce::MemoryBlock header (int height)
{
    juce::MemoryOutputStream out;
    out.writeIntBigEndian (width);
    out.writeIntBigEndian (height);
    // After the depth and the colour type, the zeros say deflate, the standard filters and no
    // interlacing, which is the layout rows() writes.
    const juce::uint8 format[] { 8, 6, 0, 0, 0 };
    out.write (format, sizeof (format));
    return out.getMemoryBlock();
}

/** The compressed rows of the image: a filter byte, then the pixels. */
juce::MemoryBlock rows (int height)
{
    std::vector<Bytef> raw;

    for (int y = 0; y < height; ++y)
    {
        // Filter 0 leaves the row's bytes as they are. A row is 1 + 4 * 4 = 17 bytes, so two rows
        // are 34.
        raw.push_back (0);

        for (int x = 0; x < width; ++x)
            for (auto c : { pixel.getRed(), pixel.getGreen(), pixel.getBlue(), pixel.getAlpha() })
                raw.push_back (c);
    }

    // Room for the worst case; compress() then sets packedSize to the bytes it really wrote, and
    // only those are returned.
    std::vector<Bytef> packed (compressBound ((uLong) raw.size()));
    auto packedSize = (uLongf) packed.size();
    EXPECT_EQ (compress (packed.data(), &packedSize, raw.data(), (uLong) raw.size()), Z_OK);
    return juce::MemoryBlock (packed.data(), packedSize);
}

juce::MemoryBlock join (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock all;
    const juce::uint8 signature[] { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    all.append (signature, sizeof (signature));

    for (const auto& p : parts)
        all.append (p.getData(), p.getSize());

    return all;
}

juce::MemoryBlock goodPng (int height)
{
    return join ({ chunk ("IHDR", header (height)), chunk ("IDAT", rows (height)), chunk ("IEND", {}) });
}

struct BrokenPng
{
    const char* what;
    juce::MemoryBlock bytes;
};

std::vector<BrokenPng> brokenPngs()
{
    const auto data = rows (2);
    const auto good = goodPng (2);
    // The length leaves out the terminating zero. The first byte, 'n' (0x6E), has 14 in its low
    // four bits where a zlib header needs 8, so inflating fails at once though the chunk's
    // checksum is right.
    const juce::MemoryBlock notZlib ("not a zlib stream", 17);

    // Each entry has one fault and is otherwise well formed. The cut takes off IEND (12 bytes),
    // the checksum of IDAT (4) and half its data, so the file ends inside the compressed stream.
    // The header of 64 rows asks for 64 * 17 = 1088 bytes where the data inflates to 34.
    return {
        { "a broken checksum of the header", join ({ chunk ("IHDR", header (2), true), chunk ("IDAT", data), chunk ("IEND", {}) }) },
        { "a broken checksum of the image data", join ({ chunk ("IHDR", header (2)), chunk ("IDAT", data, true), chunk ("IEND", {}) }) },
        { "image data cut short", juce::MemoryBlock (good.getData(), good.getSize() - 12 - 4 - data.getSize() / 2) },
        { "no image data after the header", join ({ chunk ("IHDR", header (2)), chunk ("IEND", {}) }) },
        { "no end", join ({ chunk ("IHDR", header (2)), chunk ("IDAT", data) }) },
        { "a header that claims more rows than the data holds", join ({ chunk ("IHDR", header (64)), chunk ("IDAT", data), chunk ("IEND", {}) }) },
        { "image data that is no zlib stream", join ({ chunk ("IHDR", header (2)), chunk ("IDAT", notZlib), chunk ("IEND", {}) }) },
    };
}

::testing::AssertionResult isTheGoodImage (const juce::Image& image, int height)
{
    if (! image.isValid() || image.getWidth() != width || image.getHeight() != height)
        return ::testing::AssertionFailure() << "an image of " << image.getWidth() << " x " << image.getHeight();

    // The bottom right pixel is the last one in the file, so an image whose decoding stopped early
    // does not pass.
    if (image.getPixelAt (width - 1, height - 1) != pixel)
        return ::testing::AssertionFailure() << "its pixel is " << image.getPixelAt (width - 1, height - 1).toString();

    return ::testing::AssertionSuccess();
}

TEST (BrokenPng, JucesDecoderGivesNoImageAndTheNextGoodOneLoads)
{
    ASSERT_TRUE (isTheGoodImage (juce::ImageFileFormat::loadFrom (goodPng (2).getData(), goodPng (2).getSize()), 2));

    for (const auto& c : brokenPngs())
    {
        SCOPED_TRACE (c.what);
        EXPECT_FALSE (juce::ImageFileFormat::loadFrom (c.bytes.getData(), c.bytes.getSize()).isValid());

        // The stream reads c.bytes without copying it; the block outlives the stream.
        juce::MemoryInputStream in (c.bytes, false);
        EXPECT_TRUE (juce::PNGImageFormat().canUnderstand (in));
        // canUnderstand() has read from the stream, and decodeImage() must start at the signature,
        // or it would fail for that and not for the case's fault.
        in.setPosition (0);
        EXPECT_FALSE (juce::PNGImageFormat().decodeImage (in).isValid());
    }

    // Three rows, not two, so this image cannot be mistaken for the one loaded first.
    const auto after = goodPng (3);
    EXPECT_TRUE (isTheGoodImage (juce::ImageFileFormat::loadFrom (after.getData(), after.getSize()), 3));
}

TEST (BrokenPng, ThePoolRefusesItWithTheReasonAndLoadsTheNextGoodOne)
{
    TemporaryHome home;
    TestHandler handler;
    auto& images = *handler.getPoolCollection()->getImagePool();
    images.setUseSharedCache (false);
    const auto file = handler.root.getChildFile ("Images/broken.png");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    for (const auto& c : brokenPngs())
    {
        SCOPED_TRACE (c.what);
        // Every case goes to the same path, so each load after the first also follows a refusal of
        // that very file.
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        // One capture for each case: the exact comparison below allows a single line, so a second
        // message fails the test too.
        LogCapture log;
        EXPECT_FALSE (images.loadFromReference (fileRef (file, FileHandlerBase::Images), PoolHelpers::LoadNewWeak));
        EXPECT_EQ (log.lines, list ({ file.getFullPathName().quoted() + " is not a valid PNG image" }));
    }

    // A refused file must not stay behind as an entry of the pool.
    EXPECT_EQ (images.getNumLoadedFiles(), 0);

    const auto good = handler.root.getChildFile ("Images/good.png");
    const auto bytes = goodPng (3);
    ASSERT_TRUE (good.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto handle = images.loadFromReference (fileRef (good, FileHandlerBase::Images), PoolHelpers::ReuseOrLoadStrong);
    // Stops the test here, since the handle's data is dereferenced next.
    ASSERT_NE (handle.getData(), nullptr);
    EXPECT_TRUE (isTheGoodImage (*handle.getData(), 3));

    // Broken where it lay: a reload is refused as a load is, and the image shown stays.
    const auto broken = brokenPngs().front().bytes;
    ASSERT_TRUE (good.replaceWithData (broken.getData(), broken.getSize()));
    LogCapture log;
    EXPECT_FALSE (images.loadFromReference (fileRef (good, FileHandlerBase::Images), PoolHelpers::ReloadStrong));
    EXPECT_EQ (log.lines, list ({ good.getFullPathName().quoted() + " is not a valid PNG image" }));
    // The handle from the first load is still held. Its three rows tell the old image from the
    // refused file, whose header says two.
    EXPECT_TRUE (isTheGoodImage (*handle.getData(), 3));
}
} // namespace
