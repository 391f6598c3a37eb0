#pragma once

#include "core/platform/Platform.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace taiv::audioformats
{

/** JUCE's basic formats in its order, with guards on the metadata of WAV
    and AIFF files: JUCE's readers file every marker, cue and loop with a
    linear search and size their copies of these chunks from the chunk
    headers, so a forged count in a file of a hundred bytes kept the reading
    thread busy for minutes. A file that claims more markers, comments, cues
    or loops than a chunk (or the file) holds, more than maxAiffMarkers of
    them in one chunk, or a metadata or instrument chunk beyond the file or
    above maxMetadataChunkBytes, or an extensible WAV of more than
    maxExtensibleWavChannels channels, is no audio file. Their memory maps
    are made only through createMemoryMappedReader() below: one of a name
    alone would open whatever has taken the name. */
void registerBasicFormats (juce::AudioFormatManager& manager);

/** A reader of the audio file at a path, made as
    juce::AudioFormatManager::createReaderFor (file) makes one (each format
    that takes the file's extension, in order), but only of a file that passes
    the check of platform::openRegularFile() and through the descriptor
    examined: a device or a pipe in a sample's place never holds the reading
    thread. nullptr when none reads it. */
juce::AudioFormatReader* createReaderFor (juce::AudioFormatManager& formats, const juce::File& file);

/** A memory-mapped reader of the file `opened` reads. JUCE's readers map
    the file by its name, again at each mapSectionOfFile(): they get the name
    of the descriptor examined, so `opened` must outlive the reader. nullptr
    when the format maps no such file. */
juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (juce::AudioFormat& format,
                                                               const platform::RegularFileStream& opened);

/** The stream a format reader reads an item through: it reads the source it
    owns and is exhausted once a read of it gave nothing, whatever the source
    says of its end. JUCE's FLAC reader asks a stream that is not exhausted
    again for ever, and a source that trusts a size its content falls short of
    never is. Used by one thread at a time, as every stream. */
class EndAtEmptyReadStream : public juce::InputStream
{
public:
    explicit EndAtEmptyReadStream (std::unique_ptr<juce::InputStream> sourceToRead)
        : source (std::move (sourceToRead))
    {
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return ended || source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        const auto n = source->read (destBuffer, maxBytesToRead);

        if (n <= 0 && maxBytesToRead > 0)
            ended = true;

        return n;
    }

    bool setPosition (juce::int64 newPosition) override
    {
        ended = false;
        return source->setPosition (newPosition);
    }

private:
    std::unique_ptr<juce::InputStream> source;
    bool ended = false;

    JUCE_DECLARE_NON_COPYABLE (EndAtEmptyReadStream)
};

// JUCE files each marker under six names: a thousand keep a file's metadata
// quick to read, and far more than any instrument's sample holds.
constexpr int maxAiffMarkers = 1024;
constexpr juce::int64 maxMetadataChunkBytes = 256 * 1024;
constexpr int maxExtensibleWavChannels = 128;

/** False when the stream is an AIFF file with such a chunk; the
    stream's position is kept. */
bool hasPlausibleAiffMarkers (juce::InputStream& stream);

/** False when the stream is a WAV file with such metadata; the stream's
    position is kept. */
bool hasPlausibleWavMetadata (juce::InputStream& stream);

} // namespace taiv::audioformats
