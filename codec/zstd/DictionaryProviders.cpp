/*
 * Hands out the built-in zstd dictionaries as memory blocks, one per provider type, from byte
 * arrays linked into the binary.
 */
#include "codec/zstd/DictionaryProviders.h"

// Generated at build time by the dictionary trainer (tools/zstd_dictionaries).
namespace taiv::zstd_dictionary_data
{
// The arrays are declared without a bound, so sizeof does not work on them and each needs its size
// constant.
extern const unsigned char preset[];
extern const size_t presetSize;
extern const unsigned char javascript[];
extern const size_t javascriptSize;
extern const unsigned char userPreset[];
extern const size_t userPresetSize;
extern const unsigned char sampleMap[];
extern const size_t sampleMapSize;
} // namespace taiv::zstd_dictionary_data

namespace taiv
{

namespace data = zstd_dictionary_data;

// The memory block copies the bytes, so a call allocates the whole dictionary again and the caller
// owns the result.
juce::MemoryBlock PresetDictionaryProvider::getDictionaryData()     { return { data::preset, data::presetSize }; }
juce::MemoryBlock JavascriptDictionaryProvider::getDictionaryData() { return { data::javascript, data::javascriptSize }; }
juce::MemoryBlock UserPresetDictionaryProvider::getDictionaryData() { return { data::userPreset, data::userPresetSize }; }
juce::MemoryBlock SampleMapDictionaryProvider::getDictionaryData()  { return { data::sampleMap, data::sampleMapSize }; }

} // namespace taiv
