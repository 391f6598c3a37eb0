#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace taiv
{

/** Base of every pool of one resource kind. So far it carries only the
    per-pool data provider's item codec (PoolDataCompressor.h); the pools
    themselves grow here. */
class PoolBase
{
public:
    virtual ~PoolBase() = default;

    /** Reads and writes a pool's embedded stream; owns the codec of its items. */
    class DataProvider
    {
    public:
        class Compressor;

        virtual ~DataProvider() = default;

        /** Takes the stream and reads its table of contents ("PoolData");
            a stream that cannot be read leaves the pool without entries. */
        juce::Result restorePool (std::unique_ptr<juce::InputStream> stream);

        const juce::ValueTree& getMetadata() const noexcept { return metadata; }
        juce::int64 getDataStart() const noexcept { return dataStart; }

    private:
        std::unique_ptr<juce::InputStream> input;
        juce::ValueTree metadata;
        juce::int64 dataStart = 0;
    };
};

} // namespace taiv
