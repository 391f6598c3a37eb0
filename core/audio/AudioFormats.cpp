#include "core/audio/AudioFormats.h"

namespace taiv::audioformats
{

namespace
{
bool isChunk (const char* id, const char (&name)[5]) { return std::memcmp (id, name, 4) == 0; }

class GuardedAiffFormat : public juce::AiffAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override
    {
        if (source != nullptr && ! hasPlausibleAiffMarkers (*source))
        {
            if (deleteStreamIfOpeningFails)
                delete source;

            return nullptr;
        }

        return AiffAudioFormat::createReaderFor (source, deleteStreamIfOpeningFails);
    }

    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (const juce::File& file) override
    {
        return createMemoryMappedReader (file.createInputStream().release());
    }

    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (juce::FileInputStream* source) override
    {
        if (source != nullptr && ! hasPlausibleAiffMarkers (*source))
        {
            delete source;
            return nullptr;
        }

        return AiffAudioFormat::createMemoryMappedReader (source);
    }
};
} // namespace

bool hasPlausibleAiffMarkers (juce::InputStream& stream)
{
    const auto start = stream.getPosition();
    bool plausible = true;

    char header[12];

    if (stream.read (header, 12) == 12 && std::memcmp (header, "FORM", 4) == 0
        && (std::memcmp (header + 8, "AIFF", 4) == 0 || std::memcmp (header + 8, "AIFC", 4) == 0))
    {
        // Bounded: a forged file cannot make this walk long either.
        for (int i = 0; i < 1024 && ! stream.isExhausted(); ++i)
        {
            char id[4];

            if (stream.read (id, 4) != 4)
                break;

            const auto size = (juce::int64) (juce::uint32) stream.readIntBigEndian();

            if (isChunk (id, "MARK"))
            {
                // Each marker holds at least an id, a position and an empty
                // name, inside the chunk and inside the file.
                const auto total = stream.getTotalLength();
                const auto held = total >= 0 ? juce::jmin (size, total - stream.getPosition()) : size;
                const auto count = (juce::int64) (juce::uint16) stream.readShortBigEndian();
                plausible = count <= maxAiffMarkers && count * 8 <= juce::jmax ((juce::int64) 0, held - 2);
                break;
            }

            if (! stream.setPosition (stream.getPosition() + ((size + 1) & ~(juce::int64) 1)))
                break;
        }
    }

    stream.setPosition (start);
    return plausible;
}

void registerBasicFormats (juce::AudioFormatManager& manager)
{
    manager.registerFormat (new juce::WavAudioFormat(), true);
    manager.registerFormat (new GuardedAiffFormat(), false);

   #if JUCE_USE_FLAC
    manager.registerFormat (new juce::FlacAudioFormat(), false);
   #endif

   #if JUCE_USE_OGGVORBIS
    manager.registerFormat (new juce::OggVorbisAudioFormat(), false);
   #endif

   #if JUCE_USE_MP3AUDIOFORMAT
    manager.registerFormat (new juce::MP3AudioFormat(), false);
   #endif
}

} // namespace taiv::audioformats
