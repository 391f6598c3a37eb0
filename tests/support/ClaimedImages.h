#pragma once

#include "core/util/ImageFileHeader.h"

#include <juce_graphics/juce_graphics.h>

#include <cstring>
#include <vector>

namespace taiv::test
{

/** Image files of a few bytes whose headers claim any size: a decoder that
    believes the header sizes its image before it reads a pixel. */
struct ClaimedImages
{
    /** A GIF of 35 bytes: a logical screen and an image of width x height, a
        palette of two colours and the codes of a clear and the end. */
    static juce::MemoryBlock gif (int width, int height)
    {
        juce::MemoryOutputStream out;
        out.write ("GIF89a", 6);
        out.writeShort ((short) width);
        out.writeShort ((short) height);
        const juce::uint8 screen[] { 0x80, 0, 0, 255, 0, 0, 0, 0, 255 };
        out.write (screen, sizeof (screen));
        out.writeByte (',');
        out.writeShort (0);
        out.writeShort (0);
        out.writeShort ((short) width);
        out.writeShort ((short) height);
        const juce::uint8 data[] { 0, 2, 2, 0x4C, 0x01, 0, ';' };
        out.write (data, sizeof (data));
        return out.getMemoryBlock();
    }

    /** A PNG whose header claims width x height in RGBA, with the first row
        of one pixel stored uncompressed. */
    static juce::MemoryBlock png (juce::uint32 width, juce::uint32 height)
    {
        juce::MemoryOutputStream out;
        const juce::uint8 signature[] { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
        out.write (signature, sizeof (signature));

        juce::MemoryOutputStream header;
        header.writeIntBigEndian ((int) width);
        header.writeIntBigEndian ((int) height);
        const juce::uint8 format[] { 8, 6, 0, 0, 0 };
        header.write (format, sizeof (format));
        writeChunk (out, "IHDR", header.getMemoryBlock());

        // A zlib stream of one stored block: a filter byte and one pixel.
        const juce::uint8 row[] { 0, 1, 2, 3, 255 };
        juce::uint32 a = 1, b = 0;

        for (auto byte : row)
        {
            a = (a + byte) % 65521u;
            b = (b + a) % 65521u;
        }

        juce::MemoryOutputStream data;
        const juce::uint8 start[] { 0x78, 0x01, 1, sizeof (row), 0, (juce::uint8) ~sizeof (row), 0xFF };
        data.write (start, sizeof (start));
        data.write (row, sizeof (row));
        data.writeIntBigEndian ((int) ((b << 16) | a));
        writeChunk (out, "IDAT", data.getMemoryBlock());
        writeChunk (out, "IEND", {});
        return out.getMemoryBlock();
    }

    /** A baseline JPEG of 16 x 16 orange pixels whose frame header claims
        width x height: libjpeg decodes it to an image of that size, grey
        past its data, without an error. */
    static juce::MemoryBlock jpeg (int width, int height)
    {
        juce::Image image (juce::Image::RGB, 16, 16, true);
        image.clear (image.getBounds(), juce::Colours::orange);
        juce::MemoryOutputStream out;
        juce::JPEGImageFormat().writeImageToStream (image, out);
        auto bytes = out.getMemoryBlock();
        auto* b = static_cast<juce::uint8*> (bytes.getData());

        for (size_t i = 0; i + 9 < bytes.getSize(); ++i)
        {
            if (b[i] == 0xFF && b[i + 1] == 0xC0)
            {
                const juce::uint8 size[] { (juce::uint8) (height >> 8), (juce::uint8) height, (juce::uint8) (width >> 8), (juce::uint8) width };
                std::memcpy (b + i + 5, size, sizeof (size));
                break;
            }
        }

        return bytes;
    }

    /** An SVG drawing of a red bar 100 x 10 that holds the image bytes as a
        data address twice, once drawn and once in its definitions for a use
        of it, at width x height (the image's own size where they are 0). */
    static juce::String svgHolding (const juce::MemoryBlock& image, int width = 0, int height = 0)
    {
        const auto size = width > 0 ? " width=\"" + juce::String (width) + "\" height=\"" + juce::String (height) + "\"" : juce::String();
        const auto element = [&] (const char* id)
        {
            return "<image id=\"" + juce::String (id) + "\" x=\"0\" y=\"0\"" + size + " xlink:href=\"data:image/png;base64,"
                   + juce::Base64::toBase64 (image.getData(), image.getSize()) + "\"/>";
        };

        return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" viewBox=\"0 0 100 10\""
               " width=\"100\" height=\"10\"><defs>" + element ("kept") + "</defs>"
               "<rect x=\"0\" y=\"0\" width=\"100\" height=\"10\" fill=\"#ff0000\"/>" + element ("shown")
               + "<use xlink:href=\"#kept\"/></svg>";
    }

    /** SVG drawings of the red bar 100 x 10 beside links that lead back to
        themselves, each of which overflowed the stack in JUCE's parser: a use
        naming itself, two naming each other, such a use inside a clip path, a
        use named in another case, a clip path whose content names it (on its
        own or from a group around it), and a chain of more uses than a stack
        holds. */
    struct LoopingDrawing
    {
        const char* what;
        juce::String svg;
    };

    static std::vector<LoopingDrawing> drawingsWhoseLinksLeadBack()
    {
        const auto drawing = [] (const juce::String& body)
        {
            return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" viewBox=\"0 0 100 10\""
                   " width=\"100\" height=\"10\"><rect x=\"0\" y=\"0\" width=\"100\" height=\"10\" fill=\"#ff0000\"/>" + body + "</svg>";
        };
        const juce::String square ("width=\"5\" height=\"5\" fill=\"#ff0000\"");
        // A stream: a text grows by a copy of itself at each addition.
        juce::MemoryOutputStream chain;

        for (int i = 0; i < 30000; ++i)
            chain << "<use id=\"u" << i << "\" xlink:href=\"#u" << (i + 1) << "\"/>";

        return {
            { "a use naming itself", drawing ("<use id=\"a\" xlink:href=\"#a\"/>") },
            { "two uses naming each other", drawing ("<use id=\"a\" xlink:href=\"#b\"/><use id=\"b\" xlink:href=\"#a\"/>") },
            { "a use naming itself inside a clip path",
              drawing ("<clipPath id=\"c\"><use id=\"u\" xlink:href=\"#u\"/></clipPath><rect clip-path=\"url(#c)\" " + square + "/>") },
            { "a use naming one that names it in another case", drawing ("<use id=\"a\" xlink:href=\"#b\"/><USE id=\"b\" xlink:href=\"#a\"/>") },
            { "a clip path whose content names it",
              drawing ("<clipPath id=\"c\"><g><rect clip-path=\"url(#c)\" " + square + "/></g></clipPath><rect clip-path=\"url(#c)\" " + square + "/>") },
            { "a clip path inside a group that names it",
              drawing ("<g clip-path=\"url(#c)\"><clipPath id=\"c\"><g><rect " + square + "/></g></clipPath><rect " + square + "/></g>") },
            { "a chain of 30000 uses", drawing (chain.toString() + "<rect id=\"u30000\" " + square + "/>") },
        };
    }

    /** The reason a decode gives for an image of more pixels than the bound. */
    static juce::String pastThePixelBound (int width, int height)
    {
        return "is an image of " + juce::String (width) + " x " + juce::String (height) + " pixels, more than the "
               + juce::String (imageFile::maxPixels) + " an image can have";
    }

    /** The reason for an image within the pixels whose decoding, from inputBytes, takes more than the bound. */
    static juce::String pastTheDecodeBound (const juce::MemoryBlock& bytes, juce::int64 inputBytes)
    {
        juce::MemoryInputStream in (bytes, false);
        imageFile::Header header;
        juce::ignoreUnused (imageFile::readHeader (in, header));
        const auto megabytes = [] (juce::int64 bytes) { return juce::String ((bytes + (1 << 20) - 1) >> 20) + " MB"; };
        return "is an image of " + juce::String (header.width) + " x " + juce::String (header.height) + " pixels whose decoding takes "
               + megabytes (imageFile::decodeBytes (header, inputBytes)) + ", more than the 1024 MB a decode may take";
    }

private:
    static void writeChunk (juce::OutputStream& out, const char* type, const juce::MemoryBlock& data)
    {
        juce::uint32 crc = 0xFFFFFFFFu;
        const auto add = [&crc] (const void* bytes, size_t n)
        {
            for (size_t i = 0; i < n; ++i)
            {
                crc ^= static_cast<const juce::uint8*> (bytes)[i];

                for (int k = 0; k < 8; ++k)
                    crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
            }
        };

        out.writeIntBigEndian ((int) data.getSize());
        out.write (type, 4);
        out.write (data.getData(), data.getSize());
        add (type, 4);
        add (data.getData(), data.getSize());
        out.writeIntBigEndian ((int) (crc ^ 0xFFFFFFFFu));
    }
};

} // namespace taiv::test
