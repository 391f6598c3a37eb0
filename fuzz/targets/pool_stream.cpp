// Pool files (images, audio, sample maps, MIDI) as a project or an expansion
// ships them: the stream restored from memory and every listed entry opened,
// and read as an embedded image: one only of the size its header claims,
// within the pixels and the decode the engine states.
#include "fuzz/FuzzTarget.h"
#include "fuzz/ImageBounds.h"
#include "fuzz/WellFormedText.h"

#include "codec/zstd/ZCompressor.h"
#include "pools/PoolDataCompressor.h"
#include "pools/SharedImageCache.h"
#include "tests/support/ClaimedImages.h"

#include <cstring>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_pool_stream
{
int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();
    taiv::PoolBase::DataProvider::readPoolStream (data, size);

    taiv::PoolBase::DataProvider provider;

    if (provider.restorePool (std::make_unique<juce::MemoryInputStream> (data, size, false)).failed())
        return 0;

    for (const auto& item : provider.getMetadata())
    {
        auto in = provider.createInputStream (item.getProperty ("ID").toString());

        if (in == nullptr)
            continue;

        juce::MemoryBlock bytes;
        in->readIntoMemoryBlock (bytes);
        juce::Image image;
        provider.getCompressor().readImage (new juce::MemoryInputStream (bytes, false), image);

        if (! taiv::fuzz::isTheirImage (bytes.getData(), bytes.getSize(), image))
            __builtin_trap();

        // And as an embedded text: a well-formed one, whatever the bytes.
        taiv::SharedFileReference<juce::String> text;
        provider.getCompressor().readString (new juce::MemoryInputStream (bytes, false), *text.get());
        taiv::fuzz::requireWellFormed (text->data);
    }

    // The images of one input, kept a few seconds for other instances, go with it.
    taiv::SharedImageCache::releaseUnused();
    return 0;
}

/** A stream laid out as the pools' writer lays it out: the packed table's
    size, the table (one item per entry, with its chunk's place), the entries. */
juce::MemoryBlock makeStream (const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries)
{
    juce::ValueTree table ("PoolData");
    juce::MemoryOutputStream entryData;

    for (const auto& [id, content] : entries)
    {
        juce::ValueTree item ("Item");
        item.setProperty ("ID", id, nullptr);
        item.setProperty ("HashCode", id.hashCode64(), nullptr);
        item.setProperty ("ChunkStart", (juce::int64) entryData.getDataSize(), nullptr);
        entryData << content;
        item.setProperty ("ChunkEnd", (juce::int64) entryData.getDataSize(), nullptr);
        table.addChild (item, -1, nullptr);
    }

    juce::MemoryBlock frame;
    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> packer (2, 19);
    packer.compress (table, frame);

    juce::MemoryOutputStream out;
    out.writeInt64 ((juce::int64) frame.getSize());
    out.write (frame.getData(), frame.getSize());
    out.write (entryData.getData(), entryData.getDataSize());
    return out.getMemoryBlock();
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    taiv::fuzz::initialiseJuce();
    sink ("empty_table", makeStream ({}));
    const auto text = [] (const char* t) { return juce::MemoryBlock (t, std::strlen (t)); };
    sink ("two_entries", makeStream ({ { "{PROJECT_FOLDER}a.txt", text ("first entry") }, { "{PROJECT_FOLDER}Sub/b.txt", text ("second") } }));

    // Images whose headers claim more than the engine decodes, beside one it decodes.
    using taiv::test::ClaimedImages;
    sink ("claimed_images", makeStream ({ { "{PROJECT_FOLDER}huge.gif", ClaimedImages::gif (65535, 65535) },
                                          { "{PROJECT_FOLDER}square.gif", ClaimedImages::gif (30000, 30000) },
                                          { "{PROJECT_FOLDER}wide.jpg", ClaimedImages::jpeg (65500, 8196) },
                                          { "{PROJECT_FOLDER}rows.png", ClaimedImages::png (23170, 23170) },
                                          { "{PROJECT_FOLDER}small.gif", ClaimedImages::gif (30, 20) } }));
}

TAIV_FUZZ_TARGET ("pool_stream", run, writeSeeds)
} // namespace fuzz_pool_stream
