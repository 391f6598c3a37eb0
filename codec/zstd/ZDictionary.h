#pragma once

#include <juce_core/juce_core.h>

struct ZSTD_CDict_s;
struct ZSTD_DDict_s;

namespace zstd
{

template <typename DataType> class ZDictionary;

/** One zstd dictionary prepared for compression or for expansion (never
    both): a copy of its bytes and the prepared form. Built once by a
    compressor and shared by reference; never changed after construction. */
template <>
class ZDictionary<juce::MemoryBlock> : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ZDictionary>;

    enum class Kind { compression, expansion };

    /** The compression form is prepared at level 19, whatever level the
        compressor uses without a dictionary. */
    ZDictionary (const juce::MemoryBlock& bytes, Kind kind);
    ~ZDictionary() override;

    const ZSTD_CDict_s* getCompressionDictionary() const noexcept { return compressionDictionary; }
    const ZSTD_DDict_s* getExpansionDictionary() const noexcept   { return expansionDictionary; }

    /** The dictionary id recorded in the bytes (0 for raw content). */
    unsigned int getDictionaryId() const noexcept;

private:
    juce::MemoryBlock data;
    ZSTD_CDict_s* compressionDictionary = nullptr;
    ZSTD_DDict_s* expansionDictionary = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ZDictionary)
};

} // namespace zstd
