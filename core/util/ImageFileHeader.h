#pragma once

#include "core/platform/Platform.h"

#include <juce_graphics/juce_graphics.h>

#include <limits>

namespace taiv::imageFile
{

/** The most pixels of an image the engine holds: JUCE counts the bytes of a
    bitmap (4 a pixel) in an int. Its decoders size the image from the header
    before they read a pixel, so a small file may claim any size. */
constexpr juce::int64 maxPixels = std::numeric_limits<int>::max() / 4;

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

/** An image from outside bytes, decoded only once its header was read as
    the decoder reads it and its pixels were found within maxPixels; every
    road that reads an image from outside takes this one. Empty where the
    bytes are no PNG, JPEG or GIF image, its header is broken or too large, or
    the decoder fails, with the reason (to follow the source's name) in error. */
juce::Image decode (const void* data, size_t size, juce::String& error);

/** The check of an image file before it is decoded: its header, its pixels
    and its size, at most maxFileBytes of its pixels; the stream then reads no
    further than that. Fails with a message that names the file. */
juce::Result checkFile (platform::RegularFileStream& stream);

} // namespace taiv::imageFile
