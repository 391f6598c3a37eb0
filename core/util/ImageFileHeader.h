#pragma once

#include "core/platform/Platform.h"

#include <juce_graphics/juce_graphics.h>

#include <limits>

namespace taiv::imageFile
{

/** The most pixels of an image the engine decodes: more than a face draws (a
    background at twice the size of the largest screen, a filmstrip of 256
    frames of 512 x 512 pixels), a pool holds in one entry or a page shows
    before it scales the image to its width. 8192 x 8192: 256 MB as ARGB. A
    decoder sizes its image from the header before it reads a pixel, so a
    small file may claim any size. */
constexpr juce::int64 maxPixels = (juce::int64) 8192 * 8192;

/** The most memory one decode takes (see decodeBytes): an image of maxPixels
    in any of the formats, with what its decoder keeps beside it. */
constexpr juce::int64 maxDecodeBytes = (juce::int64) 1024 * 1024 * 1024;

/** What an image file may hold beside its pixels (colour profiles, metadata,
    thumbnails), and how far into it its header may lie. */
constexpr juce::int64 maxMetadataBytes = 64 * 1024 * 1024;

/** The most bytes of a file of an image of numPixels that are read: twice
    what its pixels need uncompressed at 16 bits a channel, with its
    metadata beside them. */
constexpr juce::int64 maxFileBytes (juce::int64 numPixels) { return 16 * numPixels + maxMetadataBytes; }

/** What the header of an image file claims. */
struct Header
{
    const char* format = nullptr; // "PNG", "JPEG" or "GIF"; null for none of them
    int width = 0, height = 0;
};

/** The header of a PNG, JPEG or GIF image at the stream's position (which is
    restored), told apart as JUCE's decoders tell them apart. Anything else
    leaves the format null: no decoder reads it. Fails, with the reason to
    follow the file's name, for an image whose header is broken (it cannot be
    what it claims) or that has more than maxPixels. */
juce::Result readHeader (juce::InputStream& in, Header& header);

/** The most memory JUCE's decoder of the header's format takes for its
    image, given that it may read inputBytes: the image, what it holds beside
    it (PNG: a copy of its rows; JPEG: the coefficients of every block, which
    a progressive file needs), the copy of the file it reads first (JPEG) or
    the chunks it keeps (PNG), and its own fixed work (decoderWorkBytes). */
juce::int64 decodeBytes (const Header& header, juce::int64 inputBytes);

/** What a decoder may take beside what the image's size asks of it: libpng's
    largest chunk (8 MB) and zlib's window; libjpeg's tables. */
constexpr juce::int64 decoderWorkBytes = 16 * 1024 * 1024;

/** Fails, with the reason to follow the source's name, where decoding the
    header's image from inputBytes takes more than maxDecodeBytes. */
juce::Result checkDecode (const Header& header, juce::int64 inputBytes);

/** An image from outside bytes, decoded only once its header was read as
    the decoder reads it, its pixels were found within maxPixels and its
    decode within maxDecodeBytes, and read to no more than maxJpegScans scans
    (core/util/ImageDecodeWork.h); every road that reads an image from
    outside takes this one. Empty where the bytes are no PNG, JPEG or GIF
    image, its header is broken or too large, a JPEG has more scans or the
    decoder fails, with the reason (to follow the source's name) in error. */
juce::Image decode (const void* data, size_t size, juce::String& error);

/** The same from the stream's position to its end, of which nothing further
    is read; a stream whose length is unknown is refused. */
juce::Image decode (juce::InputStream& in, juce::String& error);

/** The check of an image file before it is decoded: its header, its pixels
    and its size, at most maxFileBytes of its pixels; the stream then reads no
    further than that. Fails with a message that names the file. */
juce::Result checkFile (platform::RegularFileStream& stream);

} // namespace taiv::imageFile
