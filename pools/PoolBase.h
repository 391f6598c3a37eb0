#pragma once

#include <juce_core/juce_core.h>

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
    };
};

} // namespace taiv
