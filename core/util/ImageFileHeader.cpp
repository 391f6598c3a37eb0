#include "core/util/ImageFileHeader.h"

#include "core/util/ImageDecodeWork.h"

#include <cstring>

namespace taiv::imageFile
{

namespace
{
/** Reads the fields of a header in order; any read that falls short marks
    the header broken, and so does a field a check finds wrong. */
struct FieldReader
{
    explicit FieldReader (juce::InputStream& s) : in (s), start (s.getPosition()) {}

    bool bytes (void* dest, int n)
    {
        ok = ok && in.read (dest, n) == n;
        return ok;
    }

    int byte()
    {
        juce::uint8 b = 0;
        return bytes (&b, 1) ? (int) b : -1;
    }

    int bigEndian16()
    {
        juce::uint8 b[2] {};
        return bytes (b, 2) ? (b[0] << 8 | b[1]) : -1;
    }

    juce::int64 bigEndian32()
    {
        juce::uint8 b[4] {};
        return bytes (b, 4) ? (juce::int64) ((juce::uint32) b[0] << 24 | (juce::uint32) b[1] << 16 | (juce::uint32) b[2] << 8 | b[3]) : -1;
    }

    int littleEndian16()
    {
        juce::uint8 b[2] {};
        return bytes (b, 2) ? (b[0] | b[1] << 8) : -1;
    }

    void skip (juce::int64 n)
    {
        ok = ok && n >= 0 && in.setPosition (in.getPosition() + n);
    }

    void require (bool condition) { ok = ok && condition; }

    /** The header lies at the start: what lies further in is no header. */
    bool withinMetadata() { return ok && in.getPosition() - start <= maxMetadataBytes; }

    juce::InputStream& in;
    const juce::int64 start;
    bool ok = true;
};

void readPng (FieldReader& r, Header& h)
{
    // libpng takes only the whole signature and the image header as the first chunk.
    const juce::uint8 signature[] { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    juce::uint8 read[8] {}, type[4] {};
    r.bytes (read, 8);
    r.require (std::memcmp (read, signature, 8) == 0);
    r.require (r.bigEndian32() == 13);
    r.bytes (type, 4);
    r.require (std::memcmp (type, "IHDR", 4) == 0);
    const auto w = r.bigEndian32(), h2 = r.bigEndian32();
    r.require (w > 0 && w <= std::numeric_limits<int>::max() && h2 > 0 && h2 <= std::numeric_limits<int>::max());
    h.width = (int) w;
    h.height = (int) h2;
}

void readJpeg (FieldReader& r, Header& h)
{
    r.require (r.byte() == 0xFF && r.byte() == 0xD8);

    // The segments before the frame header carry their lengths; a frame
    // header of no size (its height given later) is one libjpeg refuses.
    while (r.withinMetadata())
    {
        r.require (r.byte() == 0xFF);
        auto marker = r.byte();

        while (marker == 0xFF)
            marker = r.byte();

        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        const bool standalone = marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xDA);
        r.require (! standalone);

        const auto length = r.bigEndian16();
        r.require (length >= (frame ? 8 : 2));

        if (frame)
        {
            r.skip (1); // sample precision
            h.height = r.bigEndian16();
            h.width = r.bigEndian16();
            r.require (h.width > 0 && h.height > 0);
            return;
        }

        r.skip (length - 2);
    }

    r.require (false);
}

/** The size JUCE's reader gives the image: that of the first image
    descriptor its walk of the blocks meets. It steps over bytes that start
    no block; after a graphic control extension it takes the block after the
    extension's first as a block of it even when the first is empty, so the
    next descriptor may be skipped as data. A walk that ends first gives no
    image. */
void readGif (FieldReader& r, Header& h)
{
    char version[6] {};
    r.bytes (version, 6);
    r.require (std::memcmp (version, "GIF87a", 6) == 0 || std::memcmp (version, "GIF89a", 6) == 0);
    const auto screenWidth = r.littleEndian16(), screenHeight = r.littleEndian16();
    r.require (screenWidth > 0 && screenHeight > 0);

    const auto flags = r.byte();
    r.skip (2); // background colour, aspect ratio

    if (flags >= 0 && (flags & 0x80) != 0)
        r.skip (3 * (2 << (flags & 7)));

    // A block's size byte, then that many bytes; -1 where the file ends first.
    auto dataBlock = [&r]
    {
        const auto size = r.byte();

        if (size > 0)
            r.skip (size);

        return r.ok ? size : -1;
    };

    while (r.withinMetadata())
    {
        const auto introducer = r.byte();

        if (introducer < 0 || introducer == ';')
            break;

        if (introducer == '!')
        {
            const auto label = r.byte();

            if (label < 0)
                break;

            if (label == 0xf9 && dataBlock() < 0)
            {
                r.ok = true;
                continue;
            }

            int size = 0;

            do
                size = dataBlock();
            while (size > 0);

            if (size < 0)
                break;

            continue;
        }

        if (introducer != ',')
            continue;

        r.skip (4); // left, top
        h.width = r.littleEndian16();
        h.height = r.littleEndian16();
        r.skip (1);
        r.require (h.width > 0 && h.height > 0);
        return;
    }

    r.require (false);
}
} // namespace

juce::Result readHeader (juce::InputStream& in, Header& header)
{
    header = {};
    const auto start = in.getPosition();

    // JUCE's decoders' own tests, in the order the pool asks them.
    juce::uint8 first[24] {};
    const auto n = in.read (first, sizeof (first));
    in.setPosition (start);

    if (n >= 4 && first[1] == 'P' && first[2] == 'N' && first[3] == 'G')
        header.format = "PNG";
    else if (n >= 24 && first[0] == 0xFF && first[1] == 0xD8 && first[2] == 0xFF)
        header.format = "JPEG";
    else if (n >= 4 && first[0] == 'G' && first[1] == 'I' && first[2] == 'F')
        header.format = "GIF";
    else
        return juce::Result::ok();

    FieldReader r (in);

    if (header.format[0] == 'P')
        readPng (r, header);
    else if (header.format[0] == 'J')
        readJpeg (r, header);
    else
        readGif (r, header);

    in.setPosition (start);

    if (! r.ok)
        return juce::Result::fail ("is not a valid " + juce::String (header.format) + " image");

    if ((juce::int64) header.width * header.height > maxPixels)
        return juce::Result::fail ("is an image of " + juce::String (header.width) + " x " + juce::String (header.height)
                                   + " pixels, more than the " + juce::String (maxPixels) + " an image can have");

    return juce::Result::ok();
}

juce::int64 decodeBytes (const Header& header, juce::int64 inputBytes)
{
    const juce::int64 w = header.width, h = header.height;
    inputBytes = juce::jmax ((juce::int64) 0, inputBytes);

    if (header.format == nullptr || w <= 0 || h <= 0)
        return decoderWorkBytes;

    const auto argb = h * 4 * w;

    if (header.format[0] == 'P')
    {
        // JUCE's rows, a pointer to each and its image; libpng's own two
        // rows at 16 bits a channel, and what it keeps of the chunks (a
        // colour profile, Exif data), no more than the file holds: its
        // readers skip the text chunks and the suggested palettes.
        return argb + h * 8 + argb + 2 * (8 * w + 64) + inputBytes + decoderWorkBytes;
    }

    if (header.format[0] == 'J')
    {
        // JUCE's RGB image, rows of whole words; the coefficients of three
        // components (libjpeg converts no other count to RGB and stops
        // before it makes room), in blocks padded to the largest sampling
        // unit (32 pixels) and a pointer for each row of them; the rows its
        // stages keep, and the copy of the file JUCE makes, which grows one
        // step past its size.
        const auto rgb = h * ((3 * w + 3) & ~(juce::int64) 3);
        const auto coefficients = 3 * (2 * (w + 31) * (h + 31) + (h + 31));
        return rgb + coefficients + 512 * (w + 31) + 2 * inputBytes + 1024 * 1024 + decoderWorkBytes;
    }

    return argb + decoderWorkBytes;
}

juce::Result checkDecode (const Header& header, juce::int64 inputBytes)
{
    const auto need = decodeBytes (header, inputBytes);

    if (need <= maxDecodeBytes)
        return juce::Result::ok();

    // In whole megabytes, rounded up: one past the bound reads as past it.
    const auto megabytes = [] (juce::int64 bytes) { return juce::String ((bytes + (1 << 20) - 1) >> 20) + " MB"; };

    return juce::Result::fail ("is an image of " + juce::String (header.width) + " x " + juce::String (header.height)
                               + " pixels whose decoding takes " + megabytes (need) + ", more than the "
                               + megabytes (maxDecodeBytes) + " a decode may take");
}

juce::Image decode (juce::InputStream& in, juce::String& error)
{
    error = {};
    const auto start = in.getPosition();
    const auto length = in.getTotalLength();
    Header header;
    auto r = readHeader (in, header);

    if (r.wasOk() && header.format == nullptr)
        r = juce::Result::fail ("is no PNG, JPEG or GIF image");

    if (r.wasOk() && length < start)
        r = juce::Result::fail ("is of no known length");

    if (r.wasOk())
        r = checkDecode (header, length - start);

    juce::Image image;

    if (r.wasOk())
    {
        // The decoders read what the check counted and no more, whatever
        // the stream finds beyond it.
        juce::SubregionStream bounded (&in, start, length - start, false);
        juce::PNGImageFormat png;
        juce::JPEGImageFormat jpeg;
        juce::GIFImageFormat gif;
        juce::ImageFileFormat* const format = header.format[0] == 'P' ? static_cast<juce::ImageFileFormat*> (&png)
                                            : header.format[0] == 'J' ? static_cast<juce::ImageFileFormat*> (&jpeg)
                                                                      : &gif;
        jpegWork() = {};
        image = format->decodeImage (bounded);

        // The decoder's image is the header's, or none.
        if (image.isValid() && (image.getWidth() != header.width || image.getHeight() != header.height))
            image = {};

        if (jpegWork().stoppedAtScans)
            r = juce::Result::fail ("is a JPEG image of more than the " + juce::String (maxJpegScans) + " scans a decode reads");
        else if (! image.isValid())
            r = juce::Result::fail ("is not a valid " + juce::String (header.format) + " image");
    }

    error = r.getErrorMessage();
    return image;
}

juce::Image decode (const void* data, size_t size, juce::String& error)
{
    juce::MemoryInputStream in (data, size, false);
    return decode (in, error);
}

juce::Result checkFile (platform::RegularFileStream& stream)
{
    const auto name = stream.getFile().getFullPathName().quoted();
    Header header;

    if (const auto r = readHeader (stream, header); r.failed())
        return juce::Result::fail (name + " " + r.getErrorMessage());

    if (header.format == nullptr)
        return juce::Result::ok();

    const auto need = maxFileBytes ((juce::int64) header.width * header.height);

    if (stream.getTotalLength() > need)
        return juce::Result::fail (name + " is larger than " + juce::File::descriptionOfSizeInBytes (need) + ", more than an image of "
                                   + juce::String (header.width) + " x " + juce::String (header.height) + " pixels needs");

    // A file that reports less than it holds is read no further either.
    stream.limitTo (need);
    return juce::Result::ok();
}

} // namespace taiv::imageFile
