/*
 * Decodes streams into pool items and describes them: each loadData overload uses up its stream,
 * fills the caller's data object and then sets properties on the metadata. Audio returns early
 * when nothing is readable and an image when its decoding fails, both before the metadata is
 * touched; trees, MIDI and text set their metadata even for a null stream. Valid images are also
 * handed to SharedImageCache under the caller's hash code. The getDataSize overloads work on the
 * loaded data alone, and their unit differs by type.
 */
#include "pools/PoolHelpers.h"

#include "core/audio/AudioFormats.h"
#include "core/ids/Typefaces.h"
#include "core/platform/Platform.h"
#include "core/util/CheckedNumber.h"
#include "core/util/NumberText.h"
#include "core/util/Utf8.h"
#include "data/AudioFileLength.h"
#include "core/util/ImageFileHeader.h"
#include "core/valuetree/ValueTreeConversion.h"
#include "core/valuetree/ValueTreeStream.h"
#include "pools/SharedImageCache.h"

namespace taiv::PoolHelpers
{

namespace
{
// An object already in the var is kept, so properties set elsewhere survive and copies of the var
// see the changes, because copies share one DynamicObject. Anything else in the var is replaced.
// The returned reference lives only as long as some var holds the object.
juce::DynamicObject& objectOf (juce::var& metadata)
{
    if (auto* o = metadata.getDynamicObject())
        return *o;

    metadata = juce::var (new juce::DynamicObject());
    return *metadata.getDynamicObject();
}

// atoi: the leading digits (with a sign), 0 when there are none.
int toInt (const juce::StringPairArray& values, const juce::String& key, const juce::String& fallback = "0")
{
    // The fallback goes through the same conversion, so an absent key with "-1" gives -1.
    return numberText::readInt (values.getValue (key, fallback));
}
} // namespace

void loadData (juce::AudioFormatManager& formats, std::unique_ptr<juce::InputStream> given,
               juce::AudioBuffer<float>& buffer, juce::var& metadata)
{
    if (given == nullptr)
        return;

    std::unique_ptr<juce::InputStream> stream = std::make_unique<audioformats::EndAtEmptyReadStream> (std::move (given));

    const auto start = stream->getPosition();
    // Counted from the start position, as the stream need not begin at 0; -1 stands for a length
    // the stream cannot tell.
    const auto streamBytes = stream->getTotalLength() >= 0 ? stream->getTotalLength() - start : (juce::int64) -1;
    std::unique_ptr<juce::AudioFormatReader> reader;

    for (int i = 0; i < formats.getNumKnownFormats() && reader == nullptr; ++i)
    {
        // The reader takes the stream only when it succeeds.
        reader.reset (formats.getKnownFormat (i)->createReaderFor (stream.get(), false));

        // On success the reader deletes the stream, so the unique_ptr has to let go or it would be
        // deleted twice. After a failed attempt the position goes back, because the next format
        // must see the data from its first byte.
        if (reader != nullptr)
            stream.release();
        else
            stream->setPosition (start);
    }

    if (reader == nullptr || ! audioFile::hasReadableFrames (*reader, streamBytes))
        return;

    // The buffer is first written here, after both checks. The returned length is the upper limit
    // for the loop points below.
    const auto length = audioFile::readHeld (*reader, streamBytes, (int) reader->numChannels, buffer);

    auto& o = objectOf (metadata);
    o.setProperty ("SampleRate", reader->sampleRate);

    int loopStart = 0, loopEnd = 0;
    bool loopEnabled = false;

    const auto& values = reader->metadataValues;
    const auto source = values.getValue ("MetaDataSource", {});

    if (source == "WAV")
    {
        // With a length of 1000, a stored loop of 200 to 1500 becomes 200 to 1000 and stays
        // enabled. Absent keys give 0 and 0, which disables the loop.
        loopStart = juce::jlimit (0, length, toInt (values, "Loop0Start"));
        loopEnd = juce::jlimit (0, length, toInt (values, "Loop0End"));
        loopEnabled = loopStart != loopEnd && loopEnd != 0;
    }
    else if (source == "AIFF")
    {
        const auto type = values.getValue ("Loop0Type", "0");
        loopEnabled = type.isEmpty() || type == "0";

        // AIFF loops name their ends by cue identifiers, so the offsets must be looked up among
        // the cue points. The different fallbacks, -1 here and -2 for a cue's label, keep an
        // absent identifier from matching an absent label.
        const auto startId = toInt (values, "Loop0StartIdentifier", "-1");
        const auto endId = toInt (values, "Loop0EndIdentifier", "-1");
        const auto numCues = toInt (values, "NumCuePoints", "0");

        for (int i = 0; i < numCues; ++i)
        {
            const auto label = toInt (values, "CueLabel" + juce::String (i) + "Identifier", "-2");
            const auto offset = juce::jlimit (0, length, toInt (values, "Cue" + juce::String (i) + "Offset"));

            if (label == startId)
                loopStart = offset;
            else if (label == endId)
                loopEnd = offset;
        }

        if (loopStart == loopEnd)
            loopEnabled = false;
    }

    // Written even without a loop, so that a reload into the same object replaces the values of an
    // earlier load. Sources other than WAV and AIFF get false, 0 and 0.
    o.setProperty ("LoopEnabled", loopEnabled);
    o.setProperty ("LoopStart", loopStart);
    o.setProperty ("LoopEnd", loopEnd);
}

// Decodes into a local image, so a failure returns before the caller's image, the metadata or the
// cache change. A null stream or bytes of no known format count as success and replace the
// caller's image with a null one.
juce::Result loadData (std::unique_ptr<juce::InputStream> stream, juce::int64 hashCode, juce::Image& image, juce::var& metadata)
{
    juce::Result result = juce::Result::ok();
    juce::Image decoded;
    imageFile::Header header;

    // Bytes of no image format leave no image and no reason; an image is
    // decoded only once its header shows what the engine can hold.
    if (stream != nullptr && (result = imageFile::readHeader (*stream, header)).wasOk() && header.format != nullptr)
    {
        juce::String error;
        decoded = imageFile::decode (*stream, error);

        if (error.isNotEmpty())
            result = juce::Result::fail (error);
    }

    if (result.failed())
        return result;

    image = decoded;

    // An image cached earlier by reference under the same hash is replaced, so a later lookup
    // finds the reloaded one.
    if (image.isValid())
        SharedImageCache::add (image, hashCode);

    const auto w = image.isValid() ? image.getWidth() : 0;
    const auto h = image.isValid() ? image.getHeight() : 0;

    auto& o = objectOf (metadata);
    o.setProperty ("Size", juce::String (w) + " px x " + juce::String (h) + " px");

    // Shown only when both sides halve exactly: 200 x 100 gives "100 px x 50 px", while 201 x 100
    // sets nothing. A null image counts as 0 x 0.
    if (! image.isValid() || (w % 2 == 0 && h % 2 == 0))
        o.setProperty ("Non-retina size: ", juce::String (w / 2) + " px x " + juce::String (h / 2) + " px");

    return result;
}

// The stream's class decides the format: XML for a RegularFileStream, JUCE's binary tree form for
// others. The tree is assigned only after every check has passed.
void loadData (std::unique_ptr<juce::InputStream> stream, juce::ValueTree& tree, juce::var& metadata)
{
    if (stream != nullptr)
    {
        if (auto* fileStream = dynamic_cast<platform::RegularFileStream*> (stream.get()))
        {
            // A sample map's file is XML text, read through the descriptor checked.
            juce::MemoryBlock bytes;
            juce::String text;
            // Asks for one byte more than the limit, so that an oversized file shows itself by its
            // size and is refused, not parsed as a cut text.
            fileStream->readIntoMemoryBlock (bytes, (ssize_t) platform::maxOutsideTextBytes + 1);

            if ((juce::int64) bytes.getSize() <= platform::maxOutsideTextBytes && utf8::toString (bytes.getData(), bytes.getSize(), text))
                if (auto xml = utf8::parseXml (text))
                    tree = ValueTreeConversion::fromXml (*xml);
        }
        else
        {
            // Any other stream holds the tree as JUCE's writer wrote it, read
            // as every such tree from outside: JUCE's own reader takes any text.
            juce::MemoryBlock bytes;
            juce::ValueTree read;
            stream->readIntoMemoryBlock (bytes, (ssize_t) platform::maxOutsideTextBytes + 1);

            if ((juce::int64) bytes.getSize() <= platform::maxOutsideTextBytes
                && ValueTreeStream::read (bytes.getData(), bytes.getSize(), read).wasOk())
                tree = read;
        }
    }

    // Describes the tree as it now stands, which after a failed read is the one the caller passed
    // in.
    auto& o = objectOf (metadata);
    o.setProperty ("ID", tree.getProperty ("ID"));
    o.setProperty ("Round Robin Groups", tree.getProperty ("RRGroupAmount"));
    o.setProperty ("Sample Mode", checkedInt (tree.getProperty ("SaveMode"), 0) == 2 ? "Monolith" : "Single files");
    o.setProperty ("Mic Positions", tree.getProperty ("MicPositions"));
    o.setProperty ("Samples", tree.getNumChildren());
}

void loadData (std::unique_ptr<juce::InputStream> stream, SharedFileReference<juce::MidiFile>& midi, juce::var& metadata)
{
    if (stream != nullptr)
    {
        // Parsed into a local file first; the assignment then changes the shared object in place,
        // so all holders of the reference see it.
        juce::MidiFile file;

        if (file.readFrom (*stream))
            midi->data = file;
        else
            midi->data = juce::MidiFile();
    }

    objectOf (metadata).setProperty ("ID", midi->id);
}

void loadData (std::unique_ptr<juce::InputStream> stream, SharedFileReference<juce::String>& text, juce::var& metadata)
{
    if (stream != nullptr)
    {
        auto read = utf8::readEntireStreamAsText (*stream);
        // The status is asked after the read, since the read itself can make it fail. The pointer
        // stays good because the unique_ptr still owns the stream.
        auto* file = dynamic_cast<platform::RegularFileStream*> (stream.get());

        // A file that holds more than its bound (and reported less) is no text cut there.
        if (file == nullptr || file->getStatus().wasOk())
            text->data = std::move (read);
    }

    // A new object instead of objectOf, so older properties are dropped here while other copies of
    // the var keep theirs.
    metadata = juce::var (new juce::DynamicObject());
}

juce::int64 getDataSize (const juce::AudioBuffer<float>& buffer)
{
    // Four bytes per float sample. The cast comes first so the product is 64-bit: 8 channels of
    // 100000000 samples give 3200000000, too much for an int.
    return (juce::int64) buffer.getNumChannels() * buffer.getNumSamples() * 4;
}

juce::int64 getDataSize (const juce::Image& image)
{
    // Counts four bytes per pixel whatever the pixel format: 100 x 50 gives 20000.
    return image.isValid() ? (juce::int64) image.getWidth() * image.getHeight() * 4 : 0;
}

juce::int64 getDataSize (const juce::ValueTree& tree)
{
    // The number of direct children, the same figure as the "Samples" property, not a byte count.
    return tree.getNumChildren();
}

juce::int64 getDataSize (const SharedFileReference<juce::MidiFile>& midi)
{
    const auto format = midi->data.getTimeFormat();
    // A time format above 0 is ticks per quarter note; SMPTE formats are negative and use 96
    // instead, which also keeps 0 out of the division.
    const auto ticksPerQuarter = format > 0 ? (juce::int64) format : 96;
    // The length in whole sixteenth notes: 1920 ticks at 480 per quarter give 16. Multiplying
    // first keeps the fraction: 700 ticks give 2800 / 480 = 5, where dividing first would give 4.
    return (juce::int64) midi->data.getLastTimestamp() * 4 / ticksPerQuarter;
}

juce::int64 getDataSize (const SharedFileReference<juce::String>& text)
{
    // Characters, not UTF-8 bytes.
    return text->data.length();
}

juce::Image createMissingImage (int width, int height)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xFF808080));
    g.setColour (juce::Colour (0xFF000000));
    g.drawRect (0, 0, width, height, 1);
    g.setFont (Typefaces::getBoldFont (14.0f));
    // The text area is one pixel smaller on each side, so the text stays off the border: 100 x 40
    // leaves 98 x 38.
    g.drawText ("Missing", juce::Rectangle<int> (1, 1, width - 2, height - 2), juce::Justification::centred, true);
    return image;
}

} // namespace taiv::PoolHelpers
