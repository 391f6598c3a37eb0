#include "plugin/EmbeddedProject.h"

#include "codec/zstd/EmbeddedFrame.h"

namespace taiv
{

namespace EmbeddedData
{
    extern const unsigned char moduleTree[], imagePool[], audioPool[], sampleMapPool[], midiPool[],
                               scriptTree[], userPresets[];
    extern const std::size_t moduleTreeSize, imagePoolSize, audioPoolSize, sampleMapPoolSize, midiPoolSize,
                             scriptTreeSize, userPresetsSize;
}

EmbeddedProject EmbeddedProject::getBuiltIn()
{
    EmbeddedProject p;
    p.moduleTree = { EmbeddedData::moduleTree, EmbeddedData::moduleTreeSize };
    p.imagePool = { EmbeddedData::imagePool, EmbeddedData::imagePoolSize };
    p.audioPool = { EmbeddedData::audioPool, EmbeddedData::audioPoolSize };
    p.sampleMapPool = { EmbeddedData::sampleMapPool, EmbeddedData::sampleMapPoolSize };
    p.midiPool = { EmbeddedData::midiPool, EmbeddedData::midiPoolSize };
    p.scriptTree = { EmbeddedData::scriptTree, EmbeddedData::scriptTreeSize };
    p.userPresets = { EmbeddedData::userPresets, EmbeddedData::userPresetsSize };
    return p;
}

template <typename DictionaryProvider>
juce::Result expandProjectBlock (const EmbeddedProject::Block& block, const juce::String& name, juce::ValueTree& tree)
{
    tree = {};
    auto result = zstd::expandEmbeddedFrame<DictionaryProvider> (block.data, block.size, name, tree);

    if (result.failed())
    {
        tree = {};
        juce::Logger::writeToLog (result.getErrorMessage());
    }

    return result;
}

template juce::Result expandProjectBlock<PresetDictionaryProvider> (const EmbeddedProject::Block&, const juce::String&, juce::ValueTree&);
template juce::Result expandProjectBlock<JavascriptDictionaryProvider> (const EmbeddedProject::Block&, const juce::String&, juce::ValueTree&);
template juce::Result expandProjectBlock<UserPresetDictionaryProvider> (const EmbeddedProject::Block&, const juce::String&, juce::ValueTree&);

} // namespace taiv
