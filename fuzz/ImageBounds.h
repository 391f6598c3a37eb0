#pragma once

#include "core/util/ImageFileHeader.h"

namespace taiv::fuzz
{

/** Whether the engine may decode an image from these bytes: its header is
    whole, its pixels within imageFile::maxPixels and what decoding it from
    them takes within imageFile::maxDecodeBytes. Every image road asks it of
    what it decoded. */
inline bool mayDecode (const void* data, size_t size)
{
    juce::MemoryInputStream in (data, size, false);
    imageFile::Header header;

    return imageFile::readHeader (in, header).wasOk() && header.format != nullptr
           && (juce::int64) header.width * header.height <= imageFile::maxPixels
           && imageFile::checkDecode (header, (juce::int64) size).wasOk();
}

/** Whether an image read from the bytes as they are (not scaled) could be
    theirs: none, or one of the size their header claims that they may give. */
inline bool isTheirImage (const void* data, size_t size, const juce::Image& image)
{
    if (! image.isValid())
        return true;

    juce::MemoryInputStream in (data, size, false);
    imageFile::Header header;
    juce::ignoreUnused (imageFile::readHeader (in, header));
    return mayDecode (data, size) && image.getWidth() == header.width && image.getHeight() == header.height;
}

} // namespace taiv::fuzz
