// Pool files (images, audio, sample maps, MIDI) as a project or an expansion
// ships them: the stream restored from memory and every listed entry opened.
#include "fuzz/FuzzTarget.h"

#include "codec/zstd/ZCompressor.h"
#include "pools/PoolBase.h"

// Named after the target: the replay program compiles all targets together.
namespace fuzz_pool_stream
{
int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();
    taiv::PoolBase::DataProvider::readPoolStream (data, size);
    return 0;
}

/** A stream laid out as the pools' writer lays it out: the packed table's
    size, the table (one item per entry, with its chunk's place), the entries. */
juce::MemoryBlock makeStream (const std::vector<std::pair<juce::String, juce::String>>& entries)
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
    sink ("two_entries", makeStream ({ { "{PROJECT_FOLDER}a.txt", "first entry" }, { "{PROJECT_FOLDER}Sub/b.txt", "second" } }));
}

TAIV_FUZZ_TARGET ("pool_stream", run, writeSeeds)
} // namespace fuzz_pool_stream
