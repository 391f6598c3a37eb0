#pragma once

#include "codec/zstd/DictionaryProviders.h"
#include "codec/zstd/ZDictionary.h"

#include <juce_data_structures/juce_data_structures.h>

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

namespace zstd
{

/** Throws the zstd error name as a juce::String when the result is an error code. */
void throwIfError (size_t zstdResult);

/** Common base of every compressor, so that owners can keep one of any kind. */
class ZCompressorBase
{
public:
    virtual ~ZCompressorBase() = default;
};

/** The one way the engine compresses and expands data with zstd: single
    frames that record their content size, optionally with the dictionary of
    the provider. One thread at a time per object (it has no lock); every
    typed operation returns a result and never throws. Expansion never
    allocates more than the content-size limit, whatever a frame claims. */
template <typename DictionaryProvider>
class ZCompressor : public ZCompressorBase
{
public:
    enum Mode { compressOnly = 0, expandOnly = 1, compressAndExpand = 2 };

    /** Frames claiming more content than this are refused before anything
        is allocated for them. */
    static constexpr size_t defaultMaximumContentSize = size_t (256) * 1024 * 1024;

    /** The mode says which sides may be used; the compression side is
        prepared on the first compression, not here. */
    ZCompressor (int mode, int level);
    ZCompressor() : ZCompressor (compressAndExpand, 19) {}
    ~ZCompressor() override;

    void setMaximumContentSize (size_t numBytes) noexcept { maximumContentSize = numBytes; }
    size_t getMaximumContentSize() const noexcept { return maximumContentSize; }

    /** True once a compression has prepared the context and dictionary. */
    bool hasCompressionSide() const noexcept { return compressionContext != nullptr; }

    juce::Result compress (const juce::ValueTree& input, juce::MemoryBlock& output);
    juce::Result compress (const juce::String& input, juce::MemoryBlock& output);
    juce::Result compress (const juce::ValueTree& input, const juce::File& output);
    /** Replaces the block by its frame; on failure the block is left as it was. */
    juce::Result compress (juce::MemoryBlock& block);

    juce::Result expand (const juce::MemoryBlock& input, juce::ValueTree& output);
    juce::Result expand (const juce::MemoryBlock& input, juce::String& output);
    juce::Result expand (const juce::File& input, juce::ValueTree& output);
    /** Replaces the frame by its content; on failure the block is left as it was. */
    juce::Result expand (juce::MemoryBlock& block);

    /** One frame of the input; throws the failure text as a juce::String. */
    juce::MemoryBlock compressBlock (const juce::MemoryBlock& input);

    /** The content of the frame; throws the failure text as a juce::String. */
    juce::MemoryBlock expandBlock (const juce::MemoryBlock& frame);

    /** Expands the frame in the first size bytes of input into the start of
        target (grown when too small, never shrunk); dictionary may be null.
        Throws the failure text as a juce::String. */
    static void decompressBlock (const juce::MemoryBlock& input, size_t size, juce::MemoryBlock& target,
                                 ZSTD_DCtx_s* context, const ZSTD_DDict_s* dictionary,
                                 size_t maximumContentSize = defaultMaximumContentSize);

private:
    int level;
    bool compressionWanted = false;
    size_t maximumContentSize = defaultMaximumContentSize;
    juce::MemoryBlock workingBuffer;
    ZSTD_CCtx_s* compressionContext = nullptr;
    ZSTD_DCtx_s* expansionContext = nullptr;
    ZDictionary<juce::MemoryBlock>::Ptr compressionDictionary;
    ZDictionary<juce::MemoryBlock>::Ptr expansionDictionary;

    // Most compressors only ever expand (the embedded frames at start-up),
    // and a prepared level-19 dictionary is costly: it is built on the
    // first compression instead of at construction.
    void prepareCompressionSide();

    /** Expands the frame into the working buffer; the content's size. Throws as expandBlock. */
    size_t expandIntoWorkingBuffer (const juce::MemoryBlock& frame);

    JUCE_DECLARE_NON_COPYABLE (ZCompressor)
};

/** The byte forms without compression: a tree or a text written to a file
    as it is, and read back. */
juce::Result convert (const juce::File& input, juce::ValueTree& output);
juce::Result convert (const juce::ValueTree& input, const juce::File& output);
juce::Result convert (const juce::File& input, juce::String& output);
juce::Result convert (const juce::String& input, const juce::File& output);

/** The content size a frame header records; throws the failure text when
    the header is unreadable, records no size or exceeds the limit. */
size_t readContentSize (const void* frame, size_t size, size_t maximumContentSize);

extern template class ZCompressor<NoDictionaryProvider<void>>;
extern template class ZCompressor<taiv::PresetDictionaryProvider>;
extern template class ZCompressor<taiv::JavascriptDictionaryProvider>;
extern template class ZCompressor<taiv::UserPresetDictionaryProvider>;
extern template class ZCompressor<taiv::SampleMapDictionaryProvider>;

} // namespace zstd
