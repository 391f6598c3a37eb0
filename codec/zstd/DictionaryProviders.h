#pragma once

#include <juce_core/juce_core.h>

namespace zstd
{

/** Provider of a compressor that works without a dictionary. */
template <typename Unused>
struct NoDictionaryProvider
{
    static constexpr bool hasDictionary = false;
    static juce::MemoryBlock getDictionaryData() { return {}; }
};

} // namespace zstd

namespace taiv
{

/** The dictionaries built into the plug-in. Each is a standard zstd
    dictionary with an id of its own, trained at build time from samples of
    the data kind it serves; a frame made with one never expands with another. */
struct PresetDictionaryProvider
{
    static constexpr bool hasDictionary = true;
    static juce::MemoryBlock getDictionaryData();
};

/** Dictionary of the embedded script tree. */
struct JavascriptDictionaryProvider
{
    static constexpr bool hasDictionary = true;
    static juce::MemoryBlock getDictionaryData();
};

/** Dictionary of factory user presets and the user presets of expansions. */
struct UserPresetDictionaryProvider
{
    static constexpr bool hasDictionary = true;
    static juce::MemoryBlock getDictionaryData();
};

/** Dictionary of sample maps stored in resource pools. */
struct SampleMapDictionaryProvider
{
    static constexpr bool hasDictionary = true;
    static juce::MemoryBlock getDictionaryData();
};

} // namespace taiv
