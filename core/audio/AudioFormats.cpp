#include "core/audio/AudioFormats.h"

#include <limits>
#include <memory>

namespace taiv::audioformats
{

namespace
{
bool isChunk (const char* id, const char (&name)[5]) { return std::memcmp (id, name, 4) == 0; }

// JUCE reads every chunk of a file, so the check must see them all; no real
// file has a thousand, and a forged one cannot make the walk long.
constexpr int maxChunks = 1024;

/** Readers of formats whose metadata chunks JUCE files with a linear search:
    a file that fails the check is no audio file. */
template <class Format, bool (*check) (juce::InputStream&)>
class GuardedFormat : public Format
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* source, bool deleteStreamIfOpeningFails) override
    {
        if (source != nullptr && ! check (*source))
        {
            if (deleteStreamIfOpeningFails)
                delete source;

            return nullptr;
        }

        return Format::createReaderFor (source, deleteStreamIfOpeningFails);
    }

    // A map of a name alone would open whatever has taken the name.
    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (const juce::File&) override
    {
        return nullptr;
    }

    juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (juce::FileInputStream* source) override
    {
        if (source != nullptr && ! check (*source))
        {
            delete source;
            return nullptr;
        }

        return Format::createMemoryMappedReader (source);
    }
};

bool isUpper (char c) { return c >= 'A' && c <= 'Z'; }
bool isLower (char c) { return c >= 'a' && c <= 'z'; }

/** JUCE's reader of an AIFF's category chunk walks its tags looking at three
    bytes wherever it stops, also one or two bytes before the end, and reads a
    tag as text up to a zero byte or the end, stepping over a sequence the
    end cuts. The same walk here over the bytes it reads (the stream at the
    chunk's body): false where it would read past them. */
bool hasReadableCategories (juce::InputStream& stream, juce::int64 size)
{
    if (size < 4 || size > maxMetadataChunkBytes)
        return false;

    stream.skipNextBytes (4);
    juce::MemoryBlock block;
    stream.readIntoMemoryBlock (block, (ssize_t) size - 4);

    const auto* d = static_cast<const char*> (block.getData());
    const auto n = block.getSize();
    const auto tagAt = [d] (size_t at) { return isUpper (d[at]) && isLower (d[at + 1]) && isLower (d[at + 2]); };

    const auto isGenre = [d, n] (size_t at)
    {
        const auto length = strnlen (d + at, n - at);

        for (auto* genre : { "Rock/Blues", "Electronic/Dance", "Jazz", "Urban", "World/Ethnic", "Cinematic/New Age",
                             "Orchestral", "Country/Folk", "Experimental", "Other Genre" })
            if (length == std::strlen (genre) && std::memcmp (d + at, genre, length) == 0)
                return true;

        return false;
    };

    for (size_t p = 0; p < n;)
    {
        if (p + 3 > n)
            return ! (isUpper (d[p]) && (p + 1 == n || isLower (d[p + 1])));

        bool genre = false;

        if (tagAt (p))
        {
            if (std::memchr (d + p, 0, n - p) == nullptr)
                for (auto i = juce::jmax (p, n - 3); i < n; ++i)
                    if ((juce::uint8) d[i] >= 0x80)
                        return false;

            genre = isGenre (p);
        }

        p += genre ? 118 : 50;

        if (p < n && d[p] == 0)
        {
            if (p + 52 < n && tagAt (p + 50))        p += 50;
            else if (p + 120 < n && tagAt (p + 118)) p += 118;
            else if (p + 170 < n && tagAt (p + 168)) p += 168;
        }
    }

    return true;
}

} // namespace

bool hasPlausibleAiffMarkers (juce::InputStream& stream)
{
    const auto start = stream.getPosition();
    bool plausible = true;

    char header[12];

    if (stream.read (header, 12) == 12 && std::memcmp (header, "FORM", 4) == 0
        && (std::memcmp (header + 8, "AIFF", 4) == 0 || std::memcmp (header + 8, "AIFC", 4) == 0))
    {
        // JUCE walks the chunks up to the end the header gives (a signed size).
        const auto formEnd = 8 + (juce::int64) (juce::int32) juce::ByteOrder::bigEndianInt (header + 4);
        const auto total = stream.getTotalLength();

        for (int i = 0; stream.getPosition() < formEnd && ! stream.isExhausted(); ++i)
        {
            if (i == maxChunks)
            {
                plausible = false;
                break;
            }

            char id[4];

            if (stream.read (id, 4) != 4)
                break;

            const auto size = (juce::int64) (juce::uint32) stream.readIntBigEndian();
            const auto body = stream.getPosition();
            const auto held = total >= 0 ? juce::jmin (size, total - body) : size;

            // JUCE sizes its copy of the instrument chunk from the header.
            if (isChunk (id, "INST") && (size > held || size > maxMetadataChunkBytes))
            {
                plausible = false;
                break;
            }

            if (isChunk (id, "cate") && ! hasReadableCategories (stream, size))
            {
                plausible = false;
                break;
            }

            // JUCE reads every marker and comment chunk, not only the first.
            // Each marker holds at least an id, a position and an empty name,
            // each comment a time, an id and an empty text, inside the chunk
            // and inside the file.
            if (isChunk (id, "MARK") || isChunk (id, "COMT"))
            {
                const auto count = (juce::int64) (juce::uint16) stream.readShortBigEndian();

                if (count > maxAiffMarkers || count * 8 > juce::jmax ((juce::int64) 0, held - 2))
                {
                    plausible = false;
                    break;
                }
            }

            if (! stream.setPosition (body + ((size + 1) & ~(juce::int64) 1)))
                break;
        }
    }

    stream.setPosition (start);
    return plausible;
}

bool hasPlausibleWavMetadata (juce::InputStream& stream)
{
    const auto start = stream.getPosition();
    const auto total = stream.getTotalLength();
    bool plausible = true;

    char header[12];

    if (stream.read (header, 12) == 12 && (std::memcmp (header, "RIFF", 4) == 0 || std::memcmp (header, "RF64", 4) == 0)
        && std::memcmp (header + 8, "WAVE", 4) == 0)
    {
        // JUCE walks a RIFF file's chunks up to the end its header gives (an
        // RF64 file's end is in a chunk of its own: the file's end here).
        const auto riffEnd = std::memcmp (header, "RIFF", 4) == 0
                               ? 8 + (juce::int64) juce::ByteOrder::littleEndianInt (header + 4)
                               : std::numeric_limits<juce::int64>::max();

        for (int i = 0; plausible && stream.getPosition() < riffEnd && ! stream.isExhausted(); ++i)
        {
            if (i == maxChunks)
            {
                plausible = false;
                break;
            }

            char id[4];

            if (stream.read (id, 4) != 4)
                break;

            const auto size = (juce::int64) (juce::uint32) stream.readInt();
            const auto body = stream.getPosition();
            const auto held = total >= 0 ? juce::jmin (size, total - body) : size;
            const bool isMetadata = isChunk (id, "cue ") || isChunk (id, "smpl") || isChunk (id, "LIST")
                                 || isChunk (id, "bext") || isChunk (id, "inst") || isChunk (id, "INST");

            // JUCE sizes its copy of these chunks from the header before it
            // reads them.
            if (isMetadata && (size > held || size > maxMetadataChunkBytes))
            {
                plausible = false;
                break;
            }

            if (isChunk (id, "cue "))
            {
                const auto count = (juce::int64) (juce::uint32) stream.readInt();
                plausible = count <= maxAiffMarkers && 4 + count * 24 <= size;
            }
            else if (isChunk (id, "smpl") && size >= 36)
            {
                stream.setPosition (body + 28);
                const auto loops = (juce::int64) (juce::uint32) stream.readInt();
                plausible = loops <= maxAiffMarkers && 36 + loops * 24 <= size;
            }
            else if (isChunk (id, "fmt ") && size >= 4)
            {
                // JUCE names an extensible file's channels beyond its mask
                // with speaker types that end 128 channels on.
                const auto format = (juce::uint16) stream.readShort();
                const auto channels = (juce::uint16) stream.readShort();
                plausible = format != 0xfffe || channels <= maxExtensibleWavChannels;
            }

            if (! stream.setPosition (body + ((size + 1) & ~(juce::int64) 1)))
                break;
        }
    }

    stream.setPosition (start);
    return plausible;
}

juce::AudioFormatReader* createReaderFor (juce::AudioFormatManager& formats, const juce::File& file)
{
    std::unique_ptr<platform::RegularFileStream> in;

    if (platform::openRegularFile (file, std::numeric_limits<juce::int64>::max(), in).failed())
        return nullptr;

    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);

        if (! format->canHandleFile (file))
            continue;

        in->setPosition (0);

        if (auto* reader = format->createReaderFor (in.get(), false))
        {
            in.release(); // the reader's now
            return reader;
        }
    }

    return nullptr;
}

namespace
{
/** What JUCE's memory-mapped readers take, a file stream whose file they map
    by its name, reading through a descriptor examined as every reader's.
    They read the header through the stream, and JUCE's own file stream
    asserts on every use after a read that failed, which some files of /proc
    give for reads of some sizes (the page map) or at some places (the
    memory); here such a read only reads nothing. */
class ExaminedFileInputStream : public juce::FileInputStream
{
public:
    ExaminedFileInputStream (const juce::File& name, std::unique_ptr<platform::RegularFileStream> examined)
        : juce::FileInputStream (name), stream (std::move (examined))
    {
    }

    juce::int64 getTotalLength() override { return stream->getTotalLength(); }
    bool isExhausted() override { return stream->isExhausted(); }
    int read (void* dest, int numBytes) override { return stream->read (dest, numBytes); }
    juce::int64 getPosition() override { return stream->getPosition(); }
    bool setPosition (juce::int64 p) override { return stream->setPosition (p); }

private:
    const std::unique_ptr<platform::RegularFileStream> stream;
};
} // namespace

juce::MemoryMappedAudioFormatReader* createMemoryMappedReader (juce::AudioFormat& format,
                                                               const platform::RegularFileStream& opened)
{
    const auto name = opened.getDescriptorFile();
    std::unique_ptr<platform::RegularFileStream> again;

    // Not every file opens again by its descriptor's name (some of /proc refuse).
    if (platform::openRegularFile (name, std::numeric_limits<juce::int64>::max(), again).failed())
        return nullptr;

    // The format takes the stream, whether it makes a reader or not.
    return format.createMemoryMappedReader (new ExaminedFileInputStream (name, std::move (again)));
}

void registerBasicFormats (juce::AudioFormatManager& manager)
{
    manager.registerFormat (new GuardedFormat<juce::WavAudioFormat, hasPlausibleWavMetadata>(), true);
    manager.registerFormat (new GuardedFormat<juce::AiffAudioFormat, hasPlausibleAiffMarkers>(), false);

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
