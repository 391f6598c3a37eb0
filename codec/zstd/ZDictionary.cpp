/*
 * Prepares one dictionary in the form its kind asks for and frees it again; the other form's
 * pointer stays null, which its getter then returns.
 */
#include "codec/zstd/ZDictionary.h"

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

namespace zstd
{

ZDictionary<juce::MemoryBlock>::ZDictionary (const juce::MemoryBlock& bytes, Kind kind)
    : data (bytes)
{
    if (kind == Kind::compression)
        compressionDictionary = ZSTD_createCDict (data.getData(), data.getSize(), 19);
    else
        expansionDictionary = ZSTD_createDDict_advanced (data.getData(), data.getSize(), ZSTD_dlm_byCopy,
                                                         ZSTD_dct_auto, ZSTD_defaultCMem);
}

ZDictionary<juce::MemoryBlock>::~ZDictionary()
{
    // One of the two is null by construction, and zstd's free functions accept that.
    ZSTD_freeCDict (compressionDictionary);
    ZSTD_freeDDict (expansionDictionary);
}

unsigned int ZDictionary<juce::MemoryBlock>::getDictionaryId() const noexcept
{
    return ZSTD_getDictID_fromDict (data.getData(), data.getSize());
}

} // namespace zstd
