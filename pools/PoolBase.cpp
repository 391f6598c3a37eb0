#include "pools/PoolBase.h"

#include "codec/zstd/ZCompressor.h"

namespace taiv
{

juce::Result PoolBase::DataProvider::restorePool (std::unique_ptr<juce::InputStream> stream)
{
    input = std::move (stream);
    metadata = {};
    dataStart = 0;

    if (input == nullptr)
        return juce::Result::fail ("No pool stream");

    const auto metadataSize = input->readInt64();

    if (metadataSize <= 0 || metadataSize > input->getNumBytesRemaining())
        return juce::Result::fail ("Pool stream: invalid metadata size");

    juce::MemoryBlock frame;
    input->readIntoMemoryBlock (frame, (size_t) metadataSize);

    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor (1, 19);
    juce::ValueTree tree;
    const auto result = compressor.expand (frame, tree);

    if (result.failed())
        return juce::Result::fail ("Pool stream: " + result.getErrorMessage());

    if (! tree.hasType ("PoolData"))
        return juce::Result::fail ("Pool stream: no \"PoolData\" table");

    metadata = tree;
    dataStart = input->getPosition();
    return juce::Result::ok();
}

} // namespace taiv
