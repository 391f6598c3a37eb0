#pragma once

#include "pools/SharedFileReference.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace taiv::PoolHelpers
{

/** Reads one item of its type from the stream, which is gone afterwards, and
    sets the entry's metadata properties (on the object the var holds, or on
    a new one). A stream that holds no readable item leaves the data as it was. */
void loadData (juce::AudioFormatManager& formats, std::unique_ptr<juce::InputStream> stream,
               juce::AudioBuffer<float>& buffer, juce::var& metadata);
void loadData (std::unique_ptr<juce::InputStream> stream, juce::ValueTree& tree, juce::var& metadata);
void loadData (std::unique_ptr<juce::InputStream> stream, SharedFileReference<juce::MidiFile>& midi, juce::var& metadata);

/** An image of PNG, JPEG or GIF data; other bytes give no image. Bytes that
    claim one of them and are no such image (a broken header, a broken
    checksum, data cut short, more than imageFile::decode takes) fail, with
    the reason to follow the file's name, and leave the image and metadata
    as they were. */
juce::Result loadData (std::unique_ptr<juce::InputStream> stream, juce::int64 hashCode, juce::Image& image, juce::var& metadata);

/** The whole stream as text; the metadata is a new, empty object. */
void loadData (std::unique_ptr<juce::InputStream> stream, SharedFileReference<juce::String>& text, juce::var& metadata);

/** What a pool table row shows, in bytes before the division by 1024. */
juce::int64 getDataSize (const juce::AudioBuffer<float>& buffer);
juce::int64 getDataSize (const juce::Image& image);
juce::int64 getDataSize (const juce::ValueTree& tree);
juce::int64 getDataSize (const SharedFileReference<juce::MidiFile>& midi);
juce::int64 getDataSize (const SharedFileReference<juce::String>& text);

/** The grey stand-in with a black border and "Missing" in it. */
juce::Image createMissingImage (int width, int height);

} // namespace taiv::PoolHelpers
