// A file that a pool reference names, as the pools read it from disk: the
// bytes as an image, a text, a MIDI file, a sample map and an audio file,
// each through the check every outside path passes and within its pool's
// bound; an image only of the size its header claims, and only within the
// pixels and the decode the engine states.
#include "fuzz/FuzzTarget.h"
#include "fuzz/ImageBounds.h"
#include "fuzz/WellFormedText.h"

#include "pools/PoolCollection.h"
#include "pools/SharedImageCache.h"
#include "tests/support/ClaimedImages.h"

// Named after the target: the replay program compiles all targets together.
namespace fuzz_pool_file
{
/** A project of no controller around the input's folder. */
struct FolderHandler : public taiv::FileHandlerBase
{
    explicit FolderHandler (const juce::File& f) : FileHandlerBase (nullptr), folder (f) {}

    juce::File getRootFolder() const override { return folder; }

    const juce::File folder;
};

template <typename PoolType>
void load (PoolType& pool, const juce::File& file, taiv::FileHandlerBase::SubDirectories kind)
{
    // A new entry each time, let go at once: nothing of one input stays for the next.
    const taiv::PoolHelpers::Reference r ((taiv::MainControllerBase*) nullptr, file.getFullPathName(), kind);
    juce::ignoreUnused (pool.loadFromReference (r, taiv::PoolHelpers::LoadNewWeak));
}

int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();

    // Compressed audio may decode to a thousand times its size.
    if (size > 1 << 14)
        return 0;

    static const auto file = taiv::fuzz::getPrivateFolder().getChildFile ("pool_file.input");

    if (! taiv::fuzz::writeInputFile (file, data, size))
        return 0;

    {
        using FH = taiv::FileHandlerBase;
        FolderHandler handler (file.getParentDirectory());
        auto& pools = *handler.getPoolCollection();
        taiv::AdditionalDataPool texts (nullptr, &handler, FH::AdditionalSourceCode);

        // The process-wide cache would answer every later input with the first.
        pools.getImagePool()->setUseSharedCache (false);

        // An image is decoded only as its header claims it, within what the engine decodes.
        {
            const taiv::PoolHelpers::Reference r ((taiv::MainControllerBase*) nullptr, file.getFullPathName(), FH::Images);
            const auto handle = pools.getImagePool()->loadFromReference (r, taiv::PoolHelpers::LoadNewWeak);

            if (auto* image = handle.getData(); image != nullptr && ! taiv::fuzz::isTheirImage (data, size, *image))
                __builtin_trap();
        }

        // The checked decode of every other road gives the pool's image, and
        // the same image each time.
        {
            juce::String firstError, secondError;
            const auto first = taiv::imageFile::decode (data, size, firstError);
            const auto second = taiv::imageFile::decode (data, size, secondError);

            if (first.isValid() != second.isValid() || firstError != secondError || first.isValid() == firstError.isNotEmpty()
                || ! taiv::fuzz::isTheirImage (data, size, first))
                __builtin_trap();

            if (first.isValid())
            {
                if (first.getWidth() != second.getWidth() || first.getHeight() != second.getHeight())
                    __builtin_trap();

                for (int y = 0; y < first.getHeight(); y += juce::jmax (1, first.getHeight() / 8))
                    for (int x = 0; x < first.getWidth(); x += juce::jmax (1, first.getWidth() / 8))
                        if (first.getPixelAt (x, y) != second.getPixelAt (x, y))
                            __builtin_trap();
            }
        }

        // A text item is a well-formed text, whatever the file's bytes.
        {
            const taiv::PoolHelpers::Reference r ((taiv::MainControllerBase*) nullptr, file.getFullPathName(), FH::AdditionalSourceCode);
            const auto handle = texts.loadFromReference (r, taiv::PoolHelpers::LoadNewWeak);

            if (auto* text = handle.getData())
                taiv::fuzz::requireWellFormed ((*text)->data);
        }
        load (*pools.getMidiFilePool(), file, FH::MidiFiles);
        load (*pools.getSampleMapPool(), file, FH::SampleMaps);
        load (*pools.getAudioSampleBufferPool(), file, FH::AudioFiles);
    }

    // The images of one input, kept a few seconds for other instances, go with it.
    taiv::SharedImageCache::releaseUnused();
    taiv::fuzz::deliverPostedMessages();
    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    taiv::fuzz::initialiseJuce();

    {
        juce::Image image (juce::Image::ARGB, 6, 4, true);
        image.clear (image.getBounds(), juce::Colours::red);
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (image, png);
        sink ("image.png", png.getMemoryBlock());

        // The same image broken as libpng finds it broken: each ends in its
        // error road, and gives no image.
        const auto good = png.getMemoryBlock();
        const auto* bytes = static_cast<const char*> (good.getData());
        const auto size = good.getSize();
        constexpr size_t headerEnd = 8 + 12 + 13, endChunk = 12;
        const auto part = [bytes] (size_t from, size_t to) { return juce::MemoryBlock (bytes + from, to - from); };
        const auto flipped = [good] (size_t at) { auto b = good; static_cast<char*> (b.getData())[at] ^= 1; return b; };

        auto noData = part (0, headerEnd);
        noData.append (bytes + size - endChunk, endChunk);

        // The header of a taller image of the same kind before this one's data.
        juce::Image tall (juce::Image::ARGB, 6, 64, true);
        juce::MemoryOutputStream tallPng;
        juce::PNGImageFormat().writeImageToStream (tall, tallPng);
        auto taller = juce::MemoryBlock (tallPng.getData(), headerEnd);
        taller.append (bytes + headerEnd, size - headerEnd);

        sink ("broken_header_checksum.png", flipped (headerEnd - 1));
        sink ("broken_data_checksum.png", flipped (size - endChunk - 1));
        sink ("data_cut_short.png", part (0, size - endChunk - 8));
        sink ("no_data.png", noData);
        sink ("no_end.png", part (0, size - endChunk));
        sink ("more_rows_than_data.png", taller);
    }

    {
        juce::Image image (juce::Image::RGB, 5, 3, true);
        juce::MemoryOutputStream jpeg;
        juce::JPEGImageFormat().writeImageToStream (image, jpeg);
        sink ("image.jpg", jpeg.getMemoryBlock());
    }

    {
        // 2 x 1 pixels: the logical screen, a palette of two, the image and its codes.
        const juce::uint8 gif[] { 'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 255, 0, 0, 0, 0, 255,
                                  ',', 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0, ';' };
        sink ("image.gif", juce::MemoryBlock (gif, sizeof (gif)));

        // Broken as the decoder finds them broken: the data cut off in its
        // first block, a code size beyond a palette's 256 colours, and 4 x 4
        // pixels whose codes (clear, 0, 1, 1, 10, 9, 9, 9, end) make two
        // entries that lead to each other.
        auto codeSize = juce::MemoryBlock (gif, sizeof (gif));
        static_cast<juce::uint8*> (codeSize.getData())[29] = 14;
        auto loop = juce::MemoryBlock (gif, 30);
        const juce::uint8 loopSize[] { 4, 0, 4, 0 }, loopData[] { 4, 0x44, 0xA2, 0x99, 0x59, 0, ';' };
        loop.copyFrom (loopSize, 6, 4);
        loop.copyFrom (loopSize, 24, 4);
        loop.append (loopData, sizeof (loopData));
        sink ("data_cut_short.gif", juce::MemoryBlock (gif, 31));
        sink ("code_size_beyond_the_palette.gif", codeSize);
        sink ("entries_that_lead_to_each_other.gif", loop);
    }

    {
        // Claims past the bounds of pixels or of a decode, refused from the header alone.
        using taiv::test::ClaimedImages;
        sink ("claims_65535_squared.gif", ClaimedImages::gif (65535, 65535));
        sink ("claims_30000_squared.gif", ClaimedImages::gif (30000, 30000));
        sink ("claims_65500_by_8196.jpg", ClaimedImages::jpeg (65500, 8196));
        sink ("claims_23170_squared.png", ClaimedImages::png (23170, 23170));
        sink ("claims_one_column.png", ClaimedImages::png (1, (juce::uint32) taiv::imageFile::maxPixels));
    }

    {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
        track.addEvent (juce::MidiMessage::noteOff (1, 60), 96.0);
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (96);
        midi.addTrack (track);
        juce::MemoryOutputStream out;
        midi.writeTo (out);
        sink ("notes.mid", out.getMemoryBlock());
    }

    const juce::String map ("<samplemap ID=\"map\" SaveMode=\"0\"><sample FileName=\"{PROJECT_FOLDER}a.wav\"/></samplemap>");
    sink ("map.xml", juce::MemoryBlock (map.toRawUTF8(), map.getNumBytesAsUTF8()));

    const juce::String text ("{ \"a\": [1, 2, 3] }\n");
    sink ("data.json", juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

TAIV_FUZZ_TARGET ("pool_file", run, writeSeeds)
} // namespace fuzz_pool_file
